/*
 * Supplies the editor rows of the read-and-write sync test: each row stores one record the user
 * owns at usn 1, builds a server change to one field, opens the matching editor, changes a
 * different field and saves, then reads both fields back. The tag, marker, project and board rows
 * share editAndSave for the wait, arm, change, save and wait sequence. The colleague row writes
 * that sequence out itself, because its save is seen through the logic's OK state rather than a
 * saved signal. stored() reads single values for the checks.
 */
#include "SyncBetweenRows.h"

#include "Core/Records/Board.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Records/User.h"
#include "ViewControllers/Editors/EditBoardMVC.h"
#include "ViewControllers/Editors/EditMarkerMVC.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Editors/EditTagMVC.h"
#include "ViewControllers/Editors/UserEditMVC.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

namespace velmora::test {
namespace {


// Runs the query on the database queue and waits for it; a failed or empty fetch yields a null
// QVariant, so the check compares an empty string or 0 and fails instead of crashing.
QVariant stored(EditsFixture &f, const QString &sql)
{
    return f.queue->sync([&](Database &db) { return db.fetchValue(sql).valueOr(QVariant()); });
}

// The editor open, read and following its record, the user's change made in its fields, then
// OK: the editor read the record when it opened and writes it at OK. (The harness's change lands
// before OK's write, not racing the editor's own first reads.)
template <typename Editor, typename Result>
void editAndSave(Editor &editor, const std::function<void()> &arm,
    const std::function<void(Editor &)> &change, void (Editor::*ok)(),
    void (Editor::*saved)(Result))
{
    // The spy exists before the wait so a followed signal emitted while the editor loads is still
    // counted; both conditions must hold, so the editor has read the record and follows it before
    // anything is armed.
    QSignalSpy following(&editor, &Editor::followed);
    ASSERT_TRUE(waitUntil([&] { return editor.isLoaded() && following.count() > 0; }));
    drainEvents();
    // Attached before OK so a saved signal emitted during the ok call itself is not missed.
    QSignalSpy done(&editor, saved);
    arm();
    change(editor);
    (editor.*ok)();
    // Both are required: the saved signal alone may come while the editor still reports saving,
    // and the check must not read the table before the write ends.
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0 && !editor.isSaving(); }));
    drainEvents();
}

} // namespace

// Each editor opens on a record of the user's, reads it, and saves one field the user changed,
// while the server changes another field of the same record.
std::vector<SyncCase> editorSyncCases()
{
    // Captured by value into the project and board lambdas, which outlive this function inside the
    // returned vector.
    const QString me = QString::fromLatin1(EditsFixture::kMe);
    // Each braced row fills SyncCase in order: name, arrange, server document, skip, act, check,
    // and for the board row an arrival mode; skip is 0 in every row here.
    return {
        { "tag editor renames a tag the server recolours",
            [](EditsFixture &f) {
                Tag tag(QStringLiteral("Tag"), QStringLiteral("#111111"));
                tag.setUid(QStringLiteral("TG"));
                ASSERT_TRUE(tag.insertToDB(*f.queue));
                // With one tag in the table, the unqualified update marks just it as known to the
                // server (usn 1) and created by the user.
                f.exec(QStringLiteral("update tags set usn = 1, creatorEmail = ?"),
                    { QString::fromLatin1(EditsFixture::kMe) });
            },
            [](EditsFixture &f) {
                // The server changes only the colour, which the rename leaves alone, so the check
                // expects the new name and #222222 side by side.
                return f.sync->recordChange(QStringLiteral("tags"), QStringLiteral("tags"),
                    QStringLiteral("TG"),
                    { { QStringLiteral("BackColor"), QStringLiteral("#222222"),
                        QStringLiteral("usn_backcolor"), QStringLiteral("backColorUsn") } });
            },
            0,
            [](EditsFixture &f, const std::function<void()> &arm) {
                EditTagMVC editor(*f.queue, QStringLiteral("TG"), std::nullopt);
                // The template arguments are given explicitly because a lambda cannot deduce
                // Editor through the std::function parameter.
                editAndSave<EditTagMVC, EditTagLogic::SaveResult>(
                    editor, arm, [](EditTagMVC &e) { e.tf_name()->setText(QStringLiteral("Renamed")); },
                    &EditTagMVC::ok, &EditTagMVC::saved);
            },
            [](EditsFixture &f) {
                EXPECT_EQ(stored(f, QStringLiteral("select name from tags where uid = 'TG'")).toString(),
                    QStringLiteral("Renamed"));
                EXPECT_EQ(stored(f, QStringLiteral("select backColor from tags where uid = 'TG'")).toString(),
                    QStringLiteral("#222222"));
            } },
        { "marker editor switches capitals on a marker the server recolours",
            [](EditsFixture &f) {
                Marker marker(QStringLiteral("Marker"), false, QStringLiteral("#ffffff"),
                    QStringLiteral("#000000"));
                marker.setUid(QStringLiteral("MK"));
                ASSERT_TRUE(marker.insertToDB(*f.queue));
                f.exec(QStringLiteral("update markers set usn = 1, creatorEmail = ?"),
                    { QString::fromLatin1(EditsFixture::kMe) });
            },
            [](EditsFixture &f) {
                return f.sync->recordChange(QStringLiteral("markers"), QStringLiteral("markers"),
                    QStringLiteral("MK"),
                    { { QStringLiteral("Forecolor"), QStringLiteral("#ff0000"),
                        QStringLiteral("usn_forecolor"), QStringLiteral("textColorUsn") } });
            },
            0,
            [](EditsFixture &f, const std::function<void()> &arm) {
                EditMarkerMVC editor(*f.queue, QStringLiteral("MK"));
                // The user's edit is the capitals checkbox while the server changes the text
                // colour; the check expects isUppercase 1 next to #ff0000.
                editAndSave<EditMarkerMVC, EditMarkerLogic::SaveResult>(
                    editor, arm, [](EditMarkerMVC &e) { e.b_isUppercased()->setChecked(true); },
                    &EditMarkerMVC::ok, &EditMarkerMVC::saved);
            },
            [](EditsFixture &f) {
                EXPECT_EQ(stored(f, QStringLiteral("select isUppercase from markers where uid = 'MK'")).toInt(), 1);
                EXPECT_EQ(stored(f, QStringLiteral("select textColor from markers where uid = 'MK'")).toString(),
                    QStringLiteral("#ff0000"));
            } },
        // Both change the members: the user adds one, another computer another.
        { "project editor adds a member while the server adds another",
            [me](EditsFixture &f) {
                Project project(QStringLiteral("Project"));
                project.setUid(QStringLiteral("PR"));
                project.setSharedUsers(me + QStringLiteral("..w@x.test"));
                ASSERT_TRUE(project.insertToDB(*f.queue));
                f.exec(QStringLiteral("update projects set usn = 1, creatorEmail = ?"),
                    { QString::fromLatin1(EditsFixture::kMe) });
            },
            [me](EditsFixture &f) {
                return f.sync->recordChange(QStringLiteral("prjs"), QStringLiteral("projects"),
                    QStringLiteral("PR"),
                    { { QStringLiteral("Emails"), me + QStringLiteral("..w@x.test..s@x.test"),
                        QStringLiteral("usn_list_members"), QStringLiteral("sharedUsersUsn") } });
            },
            0,
            [me](EditsFixture &f, const std::function<void()> &arm) {
                EditProjectMVC editor(*f.queue, me, QStringLiteral("PR"), std::nullopt);
                editAndSave<EditProjectMVC, EditProjectLogic::SaveResult>(
                    editor, arm,
                    [](EditProjectMVC &e) {
                        SDUserSelectCellData picked;
                        picked.login = QStringLiteral("e@x.test");
                        ASSERT_TRUE(e.logic().addMembers({ picked }));
                    },
                    &EditProjectMVC::saveDidClick, &EditProjectMVC::saved);
            },
            [me](EditsFixture &f) {
                // Worked case: stored me..w, server me..w..s, user adds e, stored afterwards
                // me..w..s..e, so the user's addition lands on the server's list instead of
                // replacing it.
                EXPECT_EQ(stored(f, QStringLiteral("select sharedUsers from projects where uid = 'PR'")).toString(),
                    me + QStringLiteral("..w@x.test..s@x.test..e@x.test"));
            } },
        { "board editor gives a member a role while the board's admin adds a reader",
            [me](EditsFixture &f) {
                Board board(QStringLiteral("Board"));
                board.setUid(QStringLiteral("BD"));
                board.setCreatorEmail(me);
                board.setCreatorIsCurrentUser(true);
                board.setAdmins(QStringLiteral("a@x.test"));
                ASSERT_TRUE(board.insertToDB(*f.queue));
                // No creatorEmail here, since the board's creator was set through its setters
                // before the insert.
                f.exec(QStringLiteral("update Boards set usn = 1"));
            },
            [](EditsFixture &f) {
                return f.sync->recordChange(QStringLiteral("boards"), QStringLiteral("Boards"),
                    QStringLiteral("BD"),
                    { { QStringLiteral("Reads"), QStringLiteral("r@x.test"),
                        QStringLiteral("usn_reads"), QStringLiteral("readsUsn") } });
            },
            0,
            [me](EditsFixture &f, const std::function<void()> &arm) {
                EditBoardMVC editor(*f.queue, me, QStringLiteral("BD"), std::nullopt);
                editAndSave<EditBoardMVC, EditBoardLogic::SaveResult>(
                    editor, arm,
                    [](EditBoardMVC &e) {
                        SDUserSelectCellData picked;
                        picked.login = QStringLiteral("w@x.test");
                        ASSERT_TRUE(e.logic().addMembers({ picked }, BOARD_ROLES::WRITER));
                    },
                    &EditBoardMVC::saveDidClick, &EditBoardMVC::saved);
            },
            [](EditsFixture &f) {
                // Each role column must hold only its own change: writes from the user, reads from
                // the server, admins as inserted.
                EXPECT_EQ(stored(f, QStringLiteral("select writes from Boards where uid = 'BD'")).toString(),
                    QStringLiteral("w@x.test"));
                EXPECT_EQ(stored(f, QStringLiteral("select reads from Boards where uid = 'BD'")).toString(),
                    QStringLiteral("r@x.test"));
                EXPECT_EQ(stored(f, QStringLiteral("select admins from Boards where uid = 'BD'")).toString(),
                    QStringLiteral("a@x.test"));
            },
            SyncBetweenReadAndWrite::Arrives::InASyncRun },
        { "colleague editor renames a colleague whose phone the server changes",
            [](EditsFixture &f) {
                User user(QStringLiteral("CU"), QStringLiteral("c@x.test"), QStringLiteral("Colleague"));
                ASSERT_TRUE(user.insertToDB(*f.queue));
                // No creatorEmail is set for the colleague; only usn 1 marks it as known to the
                // server.
                f.exec(QStringLiteral("update users set usn = 1"));
            },
            [](EditsFixture &f) {
                return f.sync->recordChange(QStringLiteral("emps"), QStringLiteral("users"),
                    QStringLiteral("CU"),
                    { { QStringLiteral("Phone"), QStringLiteral("+1 555 0100"),
                        QStringLiteral("usn_phone"), QStringLiteral("phoneUsn") } });
            },
            0,
            [](EditsFixture &f, const std::function<void()> &arm) {
                UserEditLogic::Dependencies deps;
                deps.queue = f.queue.get();
                deps.settings = f.settings.get();
                UserEditMVC editor(deps, QStringLiteral("CU"));
                // Same order as editAndSave: wait for the load and the follow, arm, change, save.
                QSignalSpy following(&editor, &UserEditMVC::followed);
                ASSERT_TRUE(waitUntil([&] { return editor.isLoaded() && following.count() > 0; }));
                drainEvents();
                arm();
                editor.tf_name()->setText(QStringLiteral("Renamed"));
                editor.saveDidClick();
                // OK enabled again marks the end of this editor's save, since no saved signal is
                // spied on here.
                ASSERT_TRUE(waitUntil([&] { return editor.logic().okEnabled(); }));
                drainEvents();
            },
            [](EditsFixture &f) {
                // The name entered in tf_name is stored in the title column, next to the phone
                // from the server.
                EXPECT_EQ(stored(f, QStringLiteral("select title from users where uid = 'CU'")).toString(),
                    QStringLiteral("Renamed"));
                EXPECT_EQ(stored(f, QStringLiteral("select phone from users where uid = 'CU'")).toString(),
                    QStringLiteral("+1 555 0100"));
            } },
    };
}

} // namespace velmora::test
