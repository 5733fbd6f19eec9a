// A title or description the database refuses on a full disk stays: on the panel, in the list
// of kept edits, and over the stored task when the panel comes back to it after showing
// another; it is stored once there is room, unless dropped or its task is gone meanwhile.

#include "TaskPanelFixture.h"

#include "Controls/KeptEditsBar.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"

#include "support/FullDisk.h"

#include <QPushButton>
#include <QTest>

namespace velmora::test {
namespace {

class TaskPanelKeptText : public TaskPanelFixture
{
protected:
    void SetUp() override
    {
        TaskPanelFixture::SetUp();
        TaskMVC::setChatFactory([](QWidget *parent) { return new FakeChatPane(parent); });
        kept = std::make_unique<KeptEdits>(&drain);
        kept->setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
        bar = std::make_unique<KeptEditsBar>(*kept);
    }

    void TearDown() override
    {
        screen.reset();
        TaskMVC::setChatFactory({});
        TaskPanelFixture::TearDown();
        // The keeper's attempt lets go of its ticket of the drain only after its answer is on
        // its way: the keeper and the drain go once it has.
        EXPECT_TRUE(waitUntil([&] { return drain.pending() == 0; }));
        bar.reset();
        kept.reset();
    }

    TaskMVC &keepingPanel()
    {
        TaskPanelServices services = makeServices();
        services.keptEdits = kept.get();
        screen = std::make_unique<TaskMVC>(services);
        screen->resize(360, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return *screen;
    }

    // Types at the end of a field, then leaves it (the list taking the focus).
    static void typeAndLeave(MSDCustomTextView *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, text);
        field->clearFocus();
    }

    // The "Discard" button on the row of the strip that names `what`.
    QPushButton *discardOf(const QString &what)
    {
        const QStringList texts = bar->texts();
        const QList<QPushButton *> discards
            = bar->findChildren<QPushButton *>(QStringLiteral("keptEditDiscard"));
        QList<QPushButton *> shown;
        for (QPushButton *button : discards)
            if (!button->isHidden())
                shown << button;
        for (qsizetype i = 0; i < texts.size() && i < shown.size(); ++i)
            if (texts[i].contains(what))
                return shown[i];
        return nullptr;
    }

    WriteDrain drain;
    std::unique_ptr<KeptEdits> kept;
    std::unique_ptr<KeptEditsBar> bar;
};

TEST_F(TaskPanelKeptText, TextsTypedOnAFullDiskSurviveAMoveToAnotherTaskAndAreStoredLater)
{
    insertTask(QStringLiteral("A"), { { QStringLiteral("name"), QStringLiteral("Alpha") },
                                        { QStringLiteral("comment"), QStringLiteral("Notes") } });
    insertTask(QStringLiteral("B"), { { QStringLiteral("name"), QStringLiteral("Beta") } });
    loadCache();
    TaskMVC &s = keepingPanel();
    ASSERT_TRUE(show(QStringLiteral("A")));
    ASSERT_TRUE(fillTheDisk(*queue));
    // Longer than the room a filled page has left.
    const QString long300(300, QLatin1Char('x'));
    const QString title = QStringLiteral("Alpha on a full disk ") + long300;
    const QString comment = QStringLiteral("Notes typed on a full disk ") + long300;

    typeAndLeave(s.titleView(), QStringLiteral(" on a full disk ") + long300);
    typeAndLeave(s.commentView(), QStringLiteral(" typed on a full disk ") + long300);
    // The panel turns to another task while both writes are on their way.
    ASSERT_TRUE(show(QStringLiteral("B")));
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 2; }));
    EXPECT_TRUE(seen.errors.isEmpty());
    EXPECT_EQ(s.titleView()->toPlainText(), QStringLiteral("Beta"));
    const QString diskFull = SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");
    for (const KeptEdits::Shown &edit : kept->edits())
        EXPECT_EQ(edit.reason, diskFull);
    const QStringList listed = bar->texts();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].contains(KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), title)));
    EXPECT_TRUE(listed[1].contains(KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), title)));

    // Back on the first task: what was typed, not what is stored.
    ASSERT_TRUE(show(QStringLiteral("A")));
    EXPECT_EQ(s.titleView()->toPlainText(), title);
    EXPECT_EQ(s.commentView()->toPlainText(), comment);
    EXPECT_EQ(column(QStringLiteral("A"), QStringLiteral("name")).toString(), QStringLiteral("Alpha"));

    // The person drops the description: the panel shows the stored one again.
    QPushButton *discard = discardOf(KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), title));
    ASSERT_NE(discard, nullptr);
    QTest::mouseClick(discard, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.commentView()->toPlainText() == QStringLiteral("Notes"); }));
    EXPECT_EQ(kept->edits().size(), 1u);

    ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("A"), QStringLiteral("name")).toString(), title);
    EXPECT_EQ(column(QStringLiteral("A"), QStringLiteral("comment")).toString(), QStringLiteral("Notes"));
    EXPECT_EQ(s.titleView()->toPlainText(), title);
    EXPECT_TRUE(waitUntil([&] { return syncRequests.load() > 0; }));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// A title kept by another screen (renamed in the list while the panel shows its task) shows on
// the panel too, until it is dropped.
TEST_F(TaskPanelKeptText, ATitleKeptByAnotherScreenShowsOnThePanelOfItsTask)
{
    insertTask(QStringLiteral("A"), { { QStringLiteral("name"), QStringLiteral("Alpha") } });
    loadCache();
    TaskMVC &s = keepingPanel();
    ASSERT_TRUE(show(QStringLiteral("A")));
    const QString renamed = QStringLiteral("Alpha renamed in the list");
    KeptEdits::Edit edit;
    edit.kind = QStringLiteral("task");
    edit.uid = QStringLiteral("A");
    edit.field = QStringLiteral("name");
    edit.text = renamed;
    edit.what = KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), renamed);
    // The cause never clears here.
    EditOutcome busy;
    busy.kind = EditOutcome::Kind::Failed;
    busy.mayClear = true;
    edit.write = [busy](const KeptEdits::Wanted &) { return busy; };
    kept->keep(edit, busy);

    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == renamed; }));
    EXPECT_EQ(column(QStringLiteral("A"), QStringLiteral("name")).toString(), QStringLiteral("Alpha"));
    QPushButton *discard = discardOf(edit.what);
    ASSERT_NE(discard, nullptr);
    QTest::mouseClick(discard, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Alpha"); }));
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// A kept title whose task a sync deleted meanwhile cannot be stored: the person is told which
// change was lost and why, once.
TEST_F(TaskPanelKeptText, AKeptTitleWhoseTaskIsGoneIsToldAndLetGo)
{
    insertTask(QStringLiteral("A"), { { QStringLiteral("name"), QStringLiteral("Alpha") } });
    loadCache();
    TaskMVC &s = keepingPanel();
    ASSERT_TRUE(show(QStringLiteral("A")));
    ASSERT_TRUE(fillTheDisk(*queue));
    const QString renamed = QStringLiteral(" renamed ") + QString(300, QLatin1Char('x'));
    typeAndLeave(s.titleView(), renamed);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));

    exec(QStringLiteral("delete from Tasks where uid = 'A'"));
    ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && alerts.requests.size() == 1; }));
    const QString text = alerts.requests.front().messageText;
    EXPECT_TRUE(text.contains(KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(),
        QStringLiteral("Alpha") + renamed)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(EditOutcome::goneMessage())) << text.toStdString();
    EXPECT_TRUE(seen.errors.isEmpty());
}

} // namespace
} // namespace velmora::test
