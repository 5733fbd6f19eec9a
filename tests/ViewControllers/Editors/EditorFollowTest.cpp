// An open editor and a change stored to its record meanwhile (a sync): the fields the user has
// not touched show the stored values, what the user typed stays, and OK writes only that.

#include "../Pickers/PickersFixture.h"

#include "Controls/MSDCustomButton.h"
#include "Core/Records/Board.h"
#include "Core/Records/Employee.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/Tag.h"
#include "Core/Records/User.h"
#include "Core/Utils/ColorUtils.h"
#include "ViewControllers/Editors/EditBoardMVC.h"
#include "ViewControllers/Editors/EditMarkerMVC.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Editors/EditTagMVC.h"
#include "ViewControllers/Editors/EditorColorWell.h"
#include "ViewControllers/Editors/EditorMembersModel.h"
#include "ViewControllers/Editors/EditorMembersView.h"
#include "ViewControllers/Editors/UserEditMVC.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks that an editor left open while its record is changed in the database follows that change:
// fields the user has not touched take the stored values, the user's edits stay, and OK writes
// only the user's edits. The fixture builds on PickersFixture, installs record hooks whose first
// function counts calls in syncs, and stores three employees. The first test is table-driven: for
// each FollowCase it stores a record, opens and shows the editor, waits until it is loaded, acts
// as the user, writes the change with plain SQL, waits for the fields, presses OK, and reads the
// stored row back. The second test renders a board's and a project's member list each time the
// editor emits followed, and compares the picture taken after a rename with the one taken before
// it.
class EditorFollow : public PickersFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: it makes the queue that the employees are inserted
        // through below.
        PickersFixture::SetUp();
        // Scoped keeps the hooks in place until the pointer is reset in TearDown, so they are
        // active throughout each test.
        hooks = std::make_unique<RecordHooks::Scoped>(
            RecordHooks::Functions { [this](bool) { ++syncs; }, {}, {}, {} });
        for (const char *email : { "me@x.com", "e@x.com", "r@x.com" }) {
            Employee e(QString::fromLatin1(email), QString::fromLatin1(email).section('@', 0, 0),
                QLatin1String(email) == QLatin1String("me@x.com"), std::nullopt);
            // An ASSERT in SetUp only returns from SetUp, so a failed insert leaves the test
            // running with fewer employees.
            ASSERT_TRUE(e.insertToDB(*queue));
        }
    }
    void TearDown() override
    {
        // Events that are still queued run here, while the hooks and the fixture's queue still
        // exist. The hooks are then dropped before the base fixture tears down.
        drainEvents();
        hooks.reset();
        PickersFixture::TearDown();
    }
    // Runs the statement synchronously on the queue and returns its first value. When the fetch
    // gives no value it returns an empty QVariant, whose string is empty, so the comparison that
    // follows fails instead of crashing.
    QVariant value(const QString &sql)
    {
        return queue->sync([&](Database &db) { return db.fetchValue(sql).valueOr(QVariant()); });
    }

    // Kept as a pointer so it can be made after the base SetUp and destroyed before the base
    // TearDown.
    std::unique_ptr<RecordHooks::Scoped> hooks;
    int syncs = 0;
};

QStringList memberLogins(const EditorMembersModel &model)
{
    QStringList logins;
    for (int i = 0; i < model.rowCount(); ++i)
        logins << model.index(i).data(EditorMembersModel::LoginRole).toString();
    return logins;
}

// One editor: its record stored, the editor open and read, what the user does in it, the change
// stored meanwhile, what the fields show then, and what OK stores.
struct FollowCase
{
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char *name;
    // Inserts the record before the editor opens. Each case uses its own uid, so the cases can
    // share one database.
    std::function<void(DbQueue &)> store;
    // Returns a new editor; the loop owns it through a unique_ptr.
    std::function<SDViewControllerWithPopover *(DbQueue &)> open;
    std::function<bool(SDViewControllerWithPopover *)> loaded;
    // Makes the user's edit before the stored change arrives. The colleague case does nothing
    // here.
    std::function<void(SDViewControllerWithPopover *)> userActs;
    // Written with exec while the editor is open and already edited.
    QString storedChange;
    // Polled until it holds, since the editor picks up the stored change asynchronously.
    std::function<bool(SDViewControllerWithPopover *)> shows;
    std::function<QWidget *(SDViewControllerWithPopover *)> okButton;
    // True once the save started by OK has ended. The colleague case uses okEnabled instead of
    // isSaving.
    std::function<bool(SDViewControllerWithPopover *)> idle;
    // Joins the columns with spaces, so a single string compare covers the user's fields and the
    // stored ones.
    QString storedAfter;
    QString expectedAfter;
};

// An unchecked cast; each case casts only to the type its own open function creates.
template <typename E>
E *as(SDViewControllerWithPopover *editor)
{
    return static_cast<E *>(editor);
}

} // namespace

TEST_F(EditorFollow, UntouchedFieldsShowAStoredChangeAndOkWritesOnlyWhatTheUserChanged)
{
    const FollowCase rows[] = {
        { "tag: the name typed, the colour stored",
            [](DbQueue &q) {
                // Name "Tag", colour #111111. The user types X, giving "TagX". The stored change
                // sets name Server and colour #222222, so "TagX #222222" is expected: the typed
                // name and the stored colour.
                Tag tag(QStringLiteral("Tag"), QStringLiteral("#111111"));
                tag.setUid(QStringLiteral("TG"));
                ASSERT_TRUE(tag.insertToDB(q));
            },
            [](DbQueue &q) { return new EditTagMVC(q, QStringLiteral("TG"), std::nullopt); },
            [](SDViewControllerWithPopover *e) { return as<EditTagMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *e) { QTest::keyClicks(as<EditTagMVC>(e)->tf_name(), "X"); },
            QStringLiteral("update tags set name = 'Server', backColor = '#222222' where uid = 'TG'"),
            [](SDViewControllerWithPopover *e) {
                return as<EditTagMVC>(e)->tf_name()->text() == QLatin1String("TagX")
                    && ColorUtils::toHexString(as<EditTagMVC>(e)->cw_color()->color()) == QLatin1String("#222222");
            },
            [](SDViewControllerWithPopover *e) -> QWidget * { return as<EditTagMVC>(e)->b_ok(); },
            [](SDViewControllerWithPopover *e) { return !as<EditTagMVC>(e)->isSaving(); },
            QStringLiteral("select name || ' ' || backColor from tags where uid = 'TG'"),
            QStringLiteral("TagX #222222") },
        { "marker: the name typed, the letters and capitals stored",
            [](DbQueue &q) {
                // The record starts with isUppercase false. The stored change renames it, sets
                // textColor #ff0000 and turns isUppercase on. The expected row "MarkX #ff0000 1
                // #ffffff" keeps the typed name and the stored letters and capitals, and the back
                // colour is still the value the record was inserted with.
                Marker marker(QStringLiteral("Mark"), false, QStringLiteral("#ffffff"),
                    QStringLiteral("#000000"));
                marker.setUid(QStringLiteral("MK"));
                ASSERT_TRUE(marker.insertToDB(q));
            },
            [](DbQueue &q) { return new EditMarkerMVC(q, QStringLiteral("MK")); },
            [](SDViewControllerWithPopover *e) { return as<EditMarkerMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *e) { QTest::keyClicks(as<EditMarkerMVC>(e)->tf_name(), "X"); },
            QStringLiteral("update markers set name = 'Server', textColor = '#ff0000', isUppercase = 1 "
                           "where uid = 'MK'"),
            [](SDViewControllerWithPopover *e) {
                EditMarkerMVC *m = as<EditMarkerMVC>(e);
                return m->tf_name()->text() == QLatin1String("MarkX") && m->b_isUppercased()->isChecked()
                    && ColorUtils::toHexString(m->cw_lettersColor()->color()) == QLatin1String("#ff0000");
            },
            [](SDViewControllerWithPopover *e) -> QWidget * { return as<EditMarkerMVC>(e)->b_ok(); },
            [](SDViewControllerWithPopover *e) { return !as<EditMarkerMVC>(e)->isSaving(); },
            QStringLiteral("select name || ' ' || textColor || ' ' || isUppercase || ' ' || backColor "
                           "from markers where uid = 'MK'"),
            QStringLiteral("MarkX #ff0000 1 #ffffff") },
        { "project: the switch set, the name and a member stored",
            [](DbQueue &q) {
                Project project(QStringLiteral("Project"));
                project.setUid(QStringLiteral("PR"));
                ASSERT_TRUE(project.insertToDB(q));
            },
            [](DbQueue &q) {
                return new EditProjectMVC(q, QStringLiteral("me@x.com"), QStringLiteral("PR"), std::nullopt);
            },
            [](SDViewControllerWithPopover *e) { return as<EditProjectMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *e) {
                QCheckBox *quiet = as<EditProjectMVC>(e)->sw_doNotTrackChanges();
                // Clicks 6 pixels in from the box's left edge, at half its height.
                QTest::mouseClick(quiet, Qt::LeftButton, {}, QPoint(6, quiet->height() / 2));
            },
            QStringLiteral("update projects set name = 'Server', sharedUsers = 'me@x.com..e@x.com' "
                           "where uid = 'PR'"),
            [](SDViewControllerWithPopover *e) {
                EditProjectMVC *p = as<EditProjectMVC>(e);
                return p->tf_name()->text() == QLatin1String("Server") && p->sw_doNotTrackChanges()->isChecked()
                    && memberLogins(*p->members()) == QStringList { "me@x.com", "e@x.com" };
            },
            [](SDViewControllerWithPopover *e) -> QWidget * { return as<EditProjectMVC>(e)->b_save(); },
            [](SDViewControllerWithPopover *e) { return !as<EditProjectMVC>(e)->isSaving(); },
            QStringLiteral("select name || ' ' || isQuiet || ' ' || sharedUsers from projects where uid = 'PR'"),
            QStringLiteral("Server 1 me@x.com..e@x.com") },
        { "board: the name typed, a reader stored",
            [](DbQueue &q) {
                Board board(QStringLiteral("Board"));
                board.setUid(QStringLiteral("BD"));
                board.setCreatorEmail(QStringLiteral("me@x.com"));
                board.setCreatorIsCurrentUser(true);
                ASSERT_TRUE(board.insertToDB(q));
            },
            [](DbQueue &q) {
                return new EditBoardMVC(q, QStringLiteral("me@x.com"), QStringLiteral("BD"), std::nullopt);
            },
            [](SDViewControllerWithPopover *e) { return as<EditBoardMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *e) { QTest::keyClicks(as<EditBoardMVC>(e)->tf_name(), "X"); },
            QStringLiteral("update Boards set name = 'Server', reads = 'r@x.com' where uid = 'BD'"),
            [](SDViewControllerWithPopover *e) {
                EditBoardMVC *b = as<EditBoardMVC>(e);
                return b->tf_name()->text() == QLatin1String("BoardX")
                    && memberLogins(*b->members()) == QStringList { "me@x.com", "r@x.com" };
            },
            [](SDViewControllerWithPopover *e) -> QWidget * { return as<EditBoardMVC>(e)->b_save(); },
            [](SDViewControllerWithPopover *e) { return !as<EditBoardMVC>(e)->isSaving(); },
            QStringLiteral("select name || ' ' || reads from Boards where uid = 'BD'"),
            QStringLiteral("BoardX r@x.com") },
        { "colleague: the name untouched shows the stored one, and OK writes nothing",
            [](DbQueue &q) {
                // The user edits nothing here. The field shows the stored title "Server", and the
                // row still reads "Server 7" after OK, which means OK wrote back neither the old
                // title nor its counter.
                User user(QStringLiteral("CU"), QStringLiteral("c@x.com"), QStringLiteral("Colleague"));
                ASSERT_TRUE(user.insertToDB(q));
            },
            [](DbQueue &q) {
                UserEditLogic::Dependencies deps;
                deps.queue = &q;
                return new UserEditMVC(deps, QStringLiteral("CU"));
            },
            [](SDViewControllerWithPopover *e) { return as<UserEditMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *) {},
            QStringLiteral("update users set title = 'Server', titleUsn = 7 where uid = 'CU'"),
            [](SDViewControllerWithPopover *e) {
                return as<UserEditMVC>(e)->tf_name()->text() == QLatin1String("Server");
            },
            [](SDViewControllerWithPopover *e) -> QWidget * { return as<UserEditMVC>(e)->b_ok(); },
            [](SDViewControllerWithPopover *e) { return as<UserEditMVC>(e)->logic().okEnabled(); },
            QStringLiteral("select title || ' ' || titleUsn from users where uid = 'CU'"),
            QStringLiteral("Server 7") },
    };
    for (const FollowCase &row : rows) {
        SCOPED_TRACE(row.name);
        row.store(*queue);
        // Each editor is destroyed at the end of its iteration, before the next case stores its
        // own record.
        std::unique_ptr<SDViewControllerWithPopover> editor(row.open(*queue));
        editor->show();
        ASSERT_TRUE(waitUntil([&] { return row.loaded(editor.get()); }));
        // Events left over from the load run before the user acts, so the user's edit lands on a
        // settled editor.
        drainEvents();
        row.userActs(editor.get());
        exec(row.storedChange);
        // An EXPECT, so OK is still pressed and the stored row still checked even when the fields
        // do not match.
        EXPECT_TRUE(waitUntil([&] { return row.shows(editor.get()); }));

        QTest::mouseClick(row.okButton(editor.get()), Qt::LeftButton);
        // The stored row is read only after the save has ended and its queued events have run.
        ASSERT_TRUE(waitUntil([&] { return row.idle(editor.get()); }));
        drainEvents();
        EXPECT_EQ(value(row.storedAfter).toString(), row.expectedAfter);
    }
}

// A stored change that leaves the members as they were (a rename from another computer) keeps
// the member list on screen: the list was reset at each stored change and painted no rows until
// the view laid it out again.
TEST_F(EditorFollow, AStoredChangeThatKeepsTheMembersKeepsTheirRowsOnScreen)
{
    Board board(QStringLiteral("Board"));
    board.setUid(QStringLiteral("BD"));
    board.setCreatorEmail(QStringLiteral("me@x.com"));
    board.setCreatorIsCurrentUser(true);
    board.setReads(QStringLiteral("r@x.com"));
    ASSERT_TRUE(board.insertToDB(*queue));
    Project project(QStringLiteral("Project"));
    project.setUid(QStringLiteral("PR"));
    project.setSharedUsers(QStringLiteral("me@x.com..e@x.com"));
    ASSERT_TRUE(project.insertToDB(*queue));

    using OnFollowed = std::function<void(SDViewControllerWithPopover *, std::function<void()>)>;
    struct Case
    {
        const char *name;
        std::function<SDViewControllerWithPopover *()> open;
        std::function<bool(SDViewControllerWithPopover *)> loaded;
        std::function<EditorMembersView *(SDViewControllerWithPopover *)> list;
        OnFollowed onFollowed;
        QString storedChange;
    };
    const Case cases[] = {
        { "board",
            [&] { return new EditBoardMVC(*queue, QStringLiteral("me@x.com"), QStringLiteral("BD"), std::nullopt); },
            [](SDViewControllerWithPopover *e) { return as<EditBoardMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *e) { return as<EditBoardMVC>(e)->tableView(); },
            [](SDViewControllerWithPopover *e, std::function<void()> f) {
                // The editor is the connection's context, so the handler is disconnected when the
                // editor is destroyed at the end of its case.
                QObject::connect(as<EditBoardMVC>(e), &EditBoardMVC::followed, e, std::move(f));
            },
            QStringLiteral("update Boards set name = 'Server' where uid = 'BD'") },
        { "project",
            [&] { return new EditProjectMVC(*queue, QStringLiteral("me@x.com"), QStringLiteral("PR"), std::nullopt); },
            [](SDViewControllerWithPopover *e) { return as<EditProjectMVC>(e)->isLoaded(); },
            [](SDViewControllerWithPopover *e) { return as<EditProjectMVC>(e)->tableView(); },
            [](SDViewControllerWithPopover *e, std::function<void()> f) {
                QObject::connect(as<EditProjectMVC>(e), &EditProjectMVC::followed, e, std::move(f));
            },
            QStringLiteral("update projects set name = 'Server' where uid = 'PR'") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SDViewControllerWithPopover> editor(c.open());
        EditorMembersView *list = c.list(editor.get());
        // The list as painted the moment each stored change has reached it, before any other
        // event runs.
        const auto paint = [list] {
            // The image is filled white before rendering, so areas the list leaves unpainted are
            // equal in both pictures.
            QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            list->render(&image);
            return image;
        };
        std::vector<QImage> painted;
        // Each followed emission adds a picture. The waits expect one emission by the time the
        // editor is loaded, and exactly one more for the stored change.
        c.onFollowed(editor.get(), [&] { painted.push_back(paint()); });
        editor->show();
        ASSERT_TRUE(waitUntil([&] { return c.loaded(editor.get()) && !painted.empty(); }));
        drainEvents();
        ASSERT_EQ(list->model()->rowCount(), 2);
        // The reference picture, taken after every pending event has run.
        const QImage shown = paint();

        // A rename only, so the members are the same as before.
        exec(c.storedChange);
        ASSERT_TRUE(waitUntil([&] { return painted.size() == 2; }));
        // The picture taken inside the followed handler, before any layout event has run, must
        // equal the settled one.
        EXPECT_TRUE(painted.back() == shown) << "the member rows stayed on screen";
    }
}
