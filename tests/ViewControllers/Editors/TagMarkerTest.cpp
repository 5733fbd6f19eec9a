// The tag and marker editors' saves: colour texts, defaults, and other users' records; the
// project, tag and marker editors when their write fails.

#include "../Pickers/PickersFixture.h"
#include "support/RecordingAlertPresenter.h"

#include "Controls/MSDPopover.h"
#include "Core/Localization/SDLocalization.h"

#include "Core/Records/Marker.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/Tag.h"
#include "Core/Utils/ColorUtils.h"
#include "ViewControllers/Editors/EditMarkerLogic.h"
#include "ViewControllers/Editors/EditMarkerMVC.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Editors/EditTagLogic.h"
#include "ViewControllers/Editors/EditTagMVC.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>

using namespace velmora;
using namespace velmora::test;

namespace {

// Fixture that adds a sync-request counter and a list of posted events to the picker fixture, and
// gives the tests synchronous single-value queries.
class TagMarker : public PickersFixture
{
protected:
    void SetUp() override
    {
        PickersFixture::SetUp();
        // Of the four hook functions, only the first is set: each call adds one to syncs and
        // ignores its flag, so a test can count how many saves asked for a sync.
        hooks = std::make_unique<RecordHooks::Scoped>(
            RecordHooks::Functions { [this](bool) { ++syncs; }, {}, {}, {} });
        // Each event posted through the editor services is kept as "event:argument", for example
        // "add_tag:Child" when TagSaves inserts a tag.
        services.postEvent = [this](const QString &e, const QString &a, bool) { events << e + u':' + a; };
    }
    void TearDown() override
    {
        // The hooks capture this, so they are dropped before the base fixture tears down.
        hooks.reset();
        PickersFixture::TearDown();
    }
    QVariant value(const QString &sql, const QVariantList &args)
    {
        // Runs the query on the database queue and waits for it; a failed fetch yields an invalid
        // QVariant, which reads as "" through toString and as 0 through toInt.
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    std::unique_ptr<RecordHooks::Scoped> hooks;
    EditorServices services;
    int syncs = 0;
    QStringList events;
};

} // namespace

TEST_F(TagMarker, TagSaves)
{
    // Mine starts with no colour, Theirs belongs to another creator, and Upper keeps an upper-case
    // colour text, so each can test one rule of the table below.
    Tag mine(QStringLiteral("Mine"), std::nullopt);
    Tag theirs(QStringLiteral("Theirs"), QStringLiteral("#123456"));
    theirs.setCreatorIsCurrentUser(false);
    Tag upper(QStringLiteral("Upper"), QStringLiteral("#ABCDEF"));
    for (Tag *t : { &mine, &theirs, &upper })
        ASSERT_TRUE(t->insertToDB(*queue));
    // A non-zero usn marks all three tags as already synced before the cases begin.
    exec(QStringLiteral("update tags set usn = 2"));
    struct Case
    {
        const char *name;
        std::optional<QString> uid;
        QString newName;
        std::optional<QColor> color; // none: the well as it opened
        EditTagLogic::SaveResult result;
        QString storedColor;
    };
    // Only what the user changed in the editor is written: a colour the well shows but the user
    // never touched stays as stored, whatever its form.
    const Case cases[] = {
        { "no colour: grey in the well, nothing written", mine.uid(), "Mine", std::nullopt,
            EditTagLogic::SaveResult::NoChange, "" },
        { "the grey it shows chosen again: nothing written", mine.uid(), "Mine", QColor(0x7f, 0x7f, 0x7f),
            EditTagLogic::SaveResult::NoChange, "" },
        { "a colour chosen is stored", mine.uid(), "Mine", QColor(0x12, 0x34, 0x56),
            EditTagLogic::SaveResult::Updated, "#123456" },
        { "then unchanged: nothing written", mine.uid(), "Mine", std::nullopt,
            EditTagLogic::SaveResult::NoChange, "#123456" },
        { "another creator's tag is not rewritten", theirs.uid(), "Theirs", QColor(Qt::red),
            EditTagLogic::SaveResult::NotAllowed, "#123456" },
        { "an upper-case text the user did not touch stays", upper.uid(), "Upper", std::nullopt,
            EditTagLogic::SaveResult::NoChange, "#ABCDEF" },
        { "empty name stops", mine.uid(), "", QColor(Qt::red), EditTagLogic::SaveResult::EmptyName,
            "#123456" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("update tags set usn = 2")); // each case starts from a synced tag
        EditTagLogic logic(*queue, c.uid, std::nullopt, services);
        ASSERT_TRUE(logic.hasTag());
        // When a case gives no colour, the editor's own opening well colour is passed back, which
        // stands for a well the user never touched.
        EXPECT_EQ(logic.save(c.newName, c.color.value_or(logic.wellColor())), c.result);
        // The backColor read back is what the save left in storage; for Mine with no colour stored
        // it reads as "".
        EXPECT_EQ(value(QStringLiteral("select backColor from tags where uid = ?"), { *c.uid }).toString(),
            c.storedColor);
    }
    // Of the seven cases, only "a colour chosen is stored" returns Updated, so exactly one sync
    // request is expected.
    EXPECT_EQ(syncs, 1);

    // With no uid but a parent uid, the editor creates a new tag under Mine instead of editing
    // one.
    EditTagLogic created(*queue, std::nullopt, mine.uid(), services);
    EXPECT_EQ(created.save(QStringLiteral("Child"), QColor(0x11, 0x22, 0x33)),
        EditTagLogic::SaveResult::Inserted);
    EXPECT_EQ(value(QStringLiteral("select parentUid from tags where name = 'Child'"), {}).toString(),
        mine.uid());
    // Only the insert posted an event; none of the updates above did.
    EXPECT_EQ(events, QStringList { "add_tag:Child" });
}

TEST_F(TagMarker, MarkerSaves)
{
    {
        SCOPED_TRACE("a new marker: white on black, next order, one event");
        // A stored marker with order 5, so the new marker is expected to take the next order, 6.
        Marker old(QStringLiteral("Old"), false, QStringLiteral("#000000"), QStringLiteral("#ffffff"));
        old.setOrder(5);
        ASSERT_TRUE(old.insertToDB(*queue));
        EditMarkerLogic logic(*queue, std::nullopt, services);
        // A new marker's editor opens with a white background and black text, the same colours the
        // save below passes.
        EXPECT_EQ(logic.marker().backColor(), "#ffffff");
        EXPECT_EQ(logic.marker().textColor(), "#000000");
        EXPECT_EQ(logic.save(QStringLiteral("New"), Qt::white, Qt::black, false),
            EditMarkerLogic::SaveResult::Inserted);
        EXPECT_EQ(value(QStringLiteral("select orderInt from markers where name = 'New'"), {}).toInt(), 6);
        EXPECT_EQ(events, QStringList { "add_color:New" });
    }
    Marker theirs(QStringLiteral("Theirs"), false, QStringLiteral("#111111"), QStringLiteral("#222222"));
    theirs.setCreatorIsCurrentUser(false);
    Marker mine(QStringLiteral("Mine"), false, QStringLiteral("#111111"), QStringLiteral("#222222"));
    ASSERT_TRUE(theirs.insertToDB(*queue));
    ASSERT_TRUE(mine.insertToDB(*queue));
    // A non-zero usn on both markers makes the reset to 0 after a real update visible.
    exec(QStringLiteral("update markers set usn = 3"));
    // The sync count before these edits; a save that changes nothing must leave it as it is.
    const int before = syncs;
    {
        SCOPED_TRACE("another creator's marker is not rewritten");
        EditMarkerLogic logic(*queue, theirs.uid(), services);
        EXPECT_FALSE(logic.canEdit());
        EXPECT_EQ(logic.save(QStringLiteral("X"), Qt::red, Qt::blue, true),
            EditMarkerLogic::SaveResult::NotAllowed);
        EXPECT_EQ(value(QStringLiteral("select name from markers where uid = ?"), { theirs.uid() }).toString(),
            "Theirs");
    }
    {
        SCOPED_TRACE("unchanged: nothing; capitals only: one counter");
        EditMarkerLogic same(*queue, mine.uid(), services);
        // Same name and the same colours as stored, with capitals off: NoChange, and no sync is
        // requested.
        EXPECT_EQ(same.save(QStringLiteral("Mine"), QColor(0x11, 0x11, 0x11), QColor(0x22, 0x22, 0x22), false),
            EditMarkerLogic::SaveResult::NoChange);
        EXPECT_EQ(syncs, before);
        EditMarkerLogic caps(*queue, mine.uid(), services);
        // Only the capitals flag differs: the save reports Updated, sets isUppercaseUsn to 1 and
        // drops the marker's usn from 3 to 0.
        EXPECT_EQ(caps.save(QStringLiteral("Mine"), QColor(0x11, 0x11, 0x11), QColor(0x22, 0x22, 0x22), true),
            EditMarkerLogic::SaveResult::Updated);
        EXPECT_EQ(value(QStringLiteral("select isUppercaseUsn from markers where uid = ?"), { mine.uid() }).toInt(), 1);
        EXPECT_EQ(value(QStringLiteral("select usn from markers where uid = ?"), { mine.uid() }).toInt(), 0);
    }
}

TEST_F(TagMarker, AFailedSaveShowsAnErrorAndKeepsTheEditorOpenWithWhatWasTyped)
{
    struct Case
    {
        const char *table;
        std::function<SDViewControllerWithPopover *()> make;
        std::function<QLineEdit *(SDViewControllerWithPopover *)> name;
        std::function<void(SDViewControllerWithPopover *)> ok;
        // Read, and no save on its way (both run on a worker).
        std::function<bool(SDViewControllerWithPopover *)> idle;
    };
    // A generic lambda, so each case can call isLoaded and isSaving on its own concrete editor
    // type.
    const auto idle = [](auto *editor) { return editor->isLoaded() && !editor->isSaving(); };
    const Case cases[] = {
        { "projects",
            [&] { return new EditProjectMVC(*queue, QStringLiteral("me@x.com"), std::nullopt, std::nullopt, nullptr, services); },
            [](SDViewControllerWithPopover *e) { return static_cast<EditProjectMVC *>(e)->tf_name(); },
            [](SDViewControllerWithPopover *e) { static_cast<EditProjectMVC *>(e)->saveDidClick(); },
            [&](SDViewControllerWithPopover *e) { return idle(static_cast<EditProjectMVC *>(e)); } },
        { "tags", [&] { return new EditTagMVC(*queue, std::nullopt, std::nullopt, nullptr, services); },
            [](SDViewControllerWithPopover *e) { return static_cast<EditTagMVC *>(e)->tf_name(); },
            [](SDViewControllerWithPopover *e) { static_cast<EditTagMVC *>(e)->ok(); },
            [&](SDViewControllerWithPopover *e) { return idle(static_cast<EditTagMVC *>(e)); } },
        { "markers", [&] { return new EditMarkerMVC(*queue, std::nullopt, services); },
            [](SDViewControllerWithPopover *e) { return static_cast<EditMarkerMVC *>(e)->tf_name(); },
            [](SDViewControllerWithPopover *e) { static_cast<EditMarkerMVC *>(e)->ok(); },
            [&](SDViewControllerWithPopover *e) { return idle(static_cast<EditMarkerMVC *>(e)); } },
    };
    const QString saveFailed = SDLocalization::localizedStringForKey(QStringLiteral("STR_SAVE_FAILED"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        const QString count = QStringLiteral("select count(*) from %1 where name = 'Typed'").arg(table);
        // The trigger aborts every insert into this case's table with "disk full", so the editor's
        // write fails while the editor stays fully working.
        exec(QStringLiteral("create trigger refuse_insert before insert on %1 "
                            "begin select raise(abort, 'disk full'); end").arg(table));
        RecordingAlertPresenter alerts;
        QWidget window;
        window.resize(600, 600);
        window.show();
        SDViewControllerWithPopover *editor = c.make();
        // The QPointer turns null if the popover is deleted, so the checks below can tell a closed
        // popover from a deleted one.
        QPointer<MSDPopover> popover = new MSDPopover(editor, &window, MSDPopover::Kind::Editor);
        // The editor keeps its popover so it can close it after a successful save.
        editor->popover = popover;
        popover->showAt(window.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(popover->isVisible());
        // The name is typed only once the editor has finished loading and is not saving.
        ASSERT_TRUE(waitUntil([&] { return c.idle(editor); }));
        c.name(editor)->setText(QStringLiteral("Typed"));

        c.ok(editor);
        // The save runs on a worker, so waiting for idle again means its failure has come back to
        // the editor.
        ASSERT_TRUE(waitUntil([&] { return c.idle(editor); }));
        ASSERT_EQ(alerts.requests.size(), 1) << "the failure is told";
        EXPECT_EQ(alerts.requests.front().messageText, saveFailed);
        EXPECT_TRUE(popover && popover->isVisible()) << "the editor stays open";
        EXPECT_EQ(c.name(editor)->text(), "Typed");
        // The trigger kept the typed row out of the table.
        EXPECT_EQ(value(count, {}).toInt(), 0);

        // Once the write can succeed, the same OK stores it and closes the editor.
        exec(QStringLiteral("drop trigger refuse_insert"));
        c.ok(editor);
        // A successful save may hide the popover or delete it; either one ends the wait.
        ASSERT_TRUE(waitUntil([&] { return !popover || !popover->isVisible(); }));
        // The second save raised no alert, so the count is still the single alert from the
        // failure.
        EXPECT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(value(count, {}).toInt(), 1);
        EXPECT_FALSE(popover && popover->isVisible());
        // The popover is deleted and deferred deletions are flushed, so the next case starts with
        // no popover left over from this one.
        if (popover)
            popover->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
