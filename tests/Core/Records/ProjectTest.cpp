/*
 * Tests Project: how server dictionaries and stored rows map onto each other, how a new project
 * and its setters count changes, which icon it shows, how lists and trees order projects, the uid
 * cache that refreshes after commits, and the cascade of removeProjectAndOtherData. The fixture's
 * helpers add projects, tasks, files, links and messages and record update and sync notices in
 * calls. snapshot() captures every table and file the cascade can touch, so a failed or empty
 * removal can be compared with the state before it. buildProjectTree sets up the one tree the
 * cascade tests share.
 */
#include "Core/Records/Project.h"

#include "Core/Records/RecordsFixture.h"
#include "support/EventLoop.h"

using namespace velmora;
using test::KeyMapCase;

namespace {

class ProjectTest : public test::RecordsFixture
{
protected:
    // The rows and bytes a cascade may touch, to compare before and after.
    QStringList snapshot()
    {
        // Each table becomes "name=uid,uid,…" and each file a + or - by whether its bytes exist,
        // so one list comparison covers rows and bytes together.
        QStringList out;
        for (const char *table :
            { "projects", "Tasks", "files", "TaskFiles", "CardFiles", "TaskMessages", "ProjectRem",
                "TaskRem", "FileRem", "TaskFileRem", "TaskMessageRem" })
            out << QString::fromLatin1(table) + QLatin1Char('=')
                    + uids(QString::fromLatin1(table)).join(QLatin1Char(','));
        for (const char *file : { "F1", "F2", "F3", "F4" })
            out << QString::fromLatin1(file) + (bytesExist(QString::fromLatin1(file)) ? "+" : "-");
        return out;
    }

    // P (mine) holds S (mine) and O (another creator's); X is elsewhere.
    void buildProjectTree()
    {
        addProject("P", QVariant(), true);
        addProject("S", "P", true);
        addProject("O", "P", false);
        addProject("X", QVariant(), true);
        addTask("t1", "P", QVariant(), true);
        addTask(
            "t1c", QVariant(), "t1", true); // a subtask of mine in no project goes with its parent
        addTask("t1d", "X", "t1", true); // so does one in another project
        addTask("t2", "S", QVariant(), true);
        addTask("t3", "P", QVariant(), false); // another author's task stays
        addTask("t3c", QVariant(), "t3", true); // my subtask of it goes
        addTask("tx", "X", QVariant(), true);
        // F1 hangs only on t1, F2 also on tx which survives, F3 also on a card, and F4 only on t2
        // through L4; removing P may therefore leave bytes only for F2 and F3.
        addFile("F1");
        addFile("F2");
        addFile("F3");
        addFile("F4", QStringLiteral("a.txt"), true);
        addLink("TaskFiles", "L1", "t1", "F1");
        addLink("TaskFiles", "L2", "t2", "F2");
        addLink("TaskFiles", "L2x", "tx", "F2"); // F2 is also attached to a surviving task
        addLink("TaskFiles", "L3", "t1", "F3");
        addLink("CardFiles", "C3", "card", "F3"); // F3 is also attached to a card
        addLink("TaskFiles", "L4", "t2", "F4", true);
        addMessage("TaskMessages", "m1", "t1");
        addMessage("TaskMessages", "m2", "t2", true);
    }
};

// An own project as the server sends it; its counters (usn_list_members 2, usn_quiet 1,
// usn_isclosed 1) are what the update cases weigh against kStoredProject's sharedUsersUsn 1,
// isQuietUsn 3 and isClosedUsn 1.
const QJsonObject kServerProject { { "usn", "3" }, { "Name", "Work" }, { "Order", "1" },
    { "EmailCreator", "me@x.com" }, { "Emails", "a@x..b@x" }, { "usn_list_members", "2" },
    { "Quiet", "1" }, { "usn_quiet", "1" }, { "IsClosed", "0" }, { "usn_isclosed", "1" } };

// Copies dic, overwrites or adds each key of changes, then drops the removed keys, so one case can
// both change and omit fields.
QJsonObject projectWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

// The stored row the update and upload cases start from; it holds no shared users, and its
// counters are the ones compared at kServerProject.
const QVariantMap kStoredProject { { "id", 1 }, { "uid", "P1" }, { "usn", 4 },
    { "isTempEntity", 0 }, { "needSendObject", 0 }, { "orderInt", 1 }, { "orderIntUsn", 0 },
    { "name", "Work" }, { "nameUsn", 0 }, { "parentUid", QVariant() }, { "parentUidUsn", 0 },
    { "collapsed", 1 }, { "collapsedUsn", 0 }, { "comment", QVariant() }, { "commentUsn", 0 },
    { "idsPath", "" }, { "isFavorite", QVariant() }, { "isFavoriteUsn", 0 },
    { "isGroup", QVariant() }, { "isGroupUsn", 0 }, { "isShow", QVariant() }, { "isShowUsn", 0 },
    { "creatorEmail", "me@x.com" }, { "sharedUsers", QVariant() }, { "sharedUsersUsn", 1 },
    { "isQuiet", 0 }, { "isQuietUsn", 3 }, { "isClosed", 0 }, { "isClosedUsn", 1 },
    { "creatorIsCurrentUser", 1 } };

} // namespace

TEST_F(ProjectTest, KeyMapTakesTheCreatorOnceAndTheCountedFieldsByTheirCounters)
{
    const std::vector<KeyMapCase> cases {
        { "insert of an own project", RESULT_TYPE::INSERT, kServerProject, {},
            { { "creatorEmail", "me@x.com" }, { "creatorIsCurrentUser", "1" },
                { "sharedUsers", "a@x..b@x" }, { "isQuiet", "1" }, { "isQuietUsn", "1" } } },
        { "the creator compares case-sensitively", RESULT_TYPE::INSERT,
            projectWith(kServerProject, { { "EmailCreator", "ME@x.com" } }), {},
            { { "creatorIsCurrentUser", "0" } } },
        { "an empty member list stores NULL", RESULT_TYPE::INSERT,
            projectWith(kServerProject, { { "Emails", "" } }), {},
            { { "sharedUsers", SDRecord::nullValue() } } },
        { "no member list is no fault", RESULT_TYPE::INSERT,
            projectWith(kServerProject, {}, { "Emails", "usn_list_members" }), {}, {}, { "sharedUsers" } },
        { "no quiet flag fails", RESULT_TYPE::INSERT, projectWith(kServerProject, {}, { "Quiet" }), {}, {},
            {}, true },
        { "no creator fails", RESULT_TYPE::INSERT, projectWith(kServerProject, {}, { "EmailCreator" }), {},
            {}, {}, true },
        { "update keeps the creator", RESULT_TYPE::UPDATE,
            projectWith(kServerProject, { { "EmailCreator", "other@x" } }), kStoredProject,
            { { "sharedUsers", "a@x..b@x" }, { "sharedUsersUsn", "2" } },
            { "creatorEmail", "creatorIsCurrentUser", "isClosed" } },
        { "older quiet flag: sent again", RESULT_TYPE::UPDATE,
            projectWith(kServerProject, { { "usn_quiet", "2" } }), kStoredProject, { { "usn", "0" } },
            { "isQuiet" } },
        { "upload", RESULT_TYPE::UPLOAD, {}, kStoredProject,
            { { "EmailCreator", "me@x.com" }, { "usn_list_members", "1" }, { "Quiet", "0" },
                { "usn_quiet", "3" }, { "IsClosed", "0" }, { "usn_isclosed", "1" },
                { "UID", "P1" } },
            { "Emails", "creatorIsCurrentUser" } },
    };
    // In the upload case the stored row becomes server keys: no Emails since sharedUsers is NULL,
    // the counters copied as usn_list_members 1 and usn_quiet 3, and the uid sent as UID.
    for (const KeyMapCase &c : cases)
        test::checkKeyMap(Project::meta(), c, nullptr);
}

TEST_F(ProjectTest, NewProjectsBelongToTheSignedInUserAndCountTheirChanges)
{
    // A new project gets a 36-character uppercase uid and the signed-in user as its creator.
    Project project(QStringLiteral("Plans"));
    EXPECT_EQ(project.uid().size(), 36);
    EXPECT_EQ(project.uid(), project.uid().toUpper());
    EXPECT_EQ(project.creatorEmail(), QStringLiteral("me@x.com"));
    EXPECT_TRUE(project.creatorIsCurrentUser());
    EXPECT_FALSE(project.isFavorite().has_value());
    // These two setters leave usn at 2, so no change is counted; the changes after them raise
    // sharedUsersUsn and isQuietUsn to 1 and reset usn to 0, while closing leaves isClosedUsn at
    // 0.
    project.setUsn(2);
    project.setIsQuiet(false);
    project.setSharedUsers(std::nullopt);
    EXPECT_EQ(project.usn(), 2);
    project.setSharedUsers(QStringLiteral("a@x"));
    project.setIsQuiet(true);
    project.setIsClosed(true);
    EXPECT_EQ(project.sharedUsersUsn(), 1);
    EXPECT_EQ(project.isQuietUsn(), 1);
    EXPECT_EQ(project.isClosedUsn(), 0);
    EXPECT_EQ(project.usn(), 0);
}

TEST_F(ProjectTest, IconShowsWhoseProjectItIsAndWhetherItIsShared)
{
    struct Case
    {
        const char *name;
        bool mine;
        std::optional<QString> shared;
        const char *icon;
    };
    // An own project shows the shared icon only with a non-empty member list, an empty list
    // counting as not shared; another creator's project shows the same icon whether shared or not.
    for (const Case &c : { Case { "own, not shared", true, std::nullopt, "project-24" },
             Case { "own, empty list", true, QString(), "project-24" },
             Case { "own, two members", true, QStringLiteral("a@x..b@x"), "Project-shared" },
             Case { "another's, shared", false, QStringLiteral("a@x"), "Project-aviable" },
             Case { "another's, not shared", false, std::nullopt, "Project-aviable" } }) {
        SCOPED_TRACE(c.name);
        Project project(QStringLiteral("p"));
        project.setCreatorIsCurrentUser(c.mine);
        project.setSharedUsers(c.shared);
        EXPECT_EQ(project.getIcon(), QString::fromLatin1(c.icon));
    }
}

TEST_F(ProjectTest, ListAndTreeShowOwnProjectsFirst)
{
    // A is the only project of another creator and comes last; E's parent names no stored project,
    // so in the tree E is a root, and D appears only as B's single child.
    exec(QStringLiteral(
        "INSERT INTO projects (uid, name, creatorEmail, orderInt, creatorIsCurrentUser, parentUid) "
        "VALUES "
        "('A', 'b', 'x', 1, 0, NULL), ('B', 'a', 'x', 2, 1, NULL), ('C', 'z', 'x', 1, 1, NULL), "
        "('D', 'y', 'x', 1, 1, 'B'), ('E', 'e', 'x', 0, 1, 'gone')"));
    QStringList order;
    for (const Project &p : Project::allProjects(*queue))
        order << p.uid();
    EXPECT_EQ(order, (QStringList { "E", "D", "C", "B", "A" }));
    QStringList roots;
    for (const auto &p : Project::allProjectsTree(*queue))
        roots << p->uid() + QLatin1Char(':') + QString::number(p->children().size());
    EXPECT_EQ(roots, (QStringList { "E:0", "C:0", "B:1", "A:0" }));
}

TEST_F(ProjectTest, CacheAnswersAfterTheFirstRefreshAndFollowsCommits)
{
    // No uid finds no project, and the cache answers nothing until its first refresh, so a project
    // just inserted is found only once waitUntil sees that refresh.
    EXPECT_FALSE(Project::projectFromProjectUid(std::nullopt).has_value());
    addProject("P1", QVariant(), true);
    EXPECT_FALSE(
        Project::projectFromProjectUid(QStringLiteral("P1")).has_value()); // not refreshed yet
    ASSERT_TRUE(test::waitUntil(
        [] { return Project::projectFromProjectUid(QStringLiteral("P1")).has_value(); }));
    EXPECT_FALSE(Project::projectFromProjectUid(QStringLiteral("nope")).has_value());

    addProject("P2", QVariant(), true);
    ASSERT_TRUE(test::waitUntil(
        [] { return Project::projectFromProjectUid(QStringLiteral("P2")).has_value(); }));
    // Updates and deletes committed straight through SQL also reach the cache: first the rename,
    // then the emptying.
    exec(QStringLiteral("UPDATE projects SET name = 'Renamed' WHERE uid = 'P1'"));
    ASSERT_TRUE(test::waitUntil(
        [] { return Project::projectFromProjectUid(QStringLiteral("P1"))->name() == "Renamed"; }));
    exec(QStringLiteral("DELETE FROM projects"));
    ASSERT_TRUE(test::waitUntil(
        [] { return !Project::projectFromProjectUid(QStringLiteral("P2")).has_value(); }));
}

TEST_F(ProjectTest, CascadeTakesOwnTasksAndSparesWhatOthersStillUse)
{
    // Removing P takes P and its own subproject S, while O, another creator's, stays; own tasks go
    // together with their subtasks wherever those live (t1c, t1d), t3 stays with
    // existProjectInBase 0 and its own subtask t3c goes; F2 and F3 keep rows and bytes because tx
    // and a card still use them.
    buildProjectTree();
    ASSERT_TRUE(Project::removeProjectAndOtherData(*queue, QStringLiteral("P"), folder()));
    EXPECT_EQ(uids("projects"), (QStringList { "O", "X" }));
    EXPECT_EQ(uids("Tasks"), (QStringList { "t3", "tx" }));
    EXPECT_EQ(uids("ProjectRem"), (QStringList { "P", "S" }));
    EXPECT_EQ(uids("TaskRem"), (QStringList { "t1", "t1c", "t1d", "t2", "t3c" }));
    EXPECT_EQ(uids("TaskFiles"), (QStringList { "L2x" }));
    EXPECT_EQ(uids("TaskFileRem"), (QStringList { "L1", "L2", "L3" }));
    EXPECT_EQ(uids("files"), (QStringList { "F2", "F3" }));
    EXPECT_EQ(uids("FileRem"), (QStringList { "F1" }));
    EXPECT_EQ(uids("TaskMessages"), QStringList());
    EXPECT_EQ(uids("TaskMessageRem"), (QStringList { "m1" }));
    EXPECT_FALSE(bytesExist("F1"));
    EXPECT_FALSE(bytesExist("F4"));
    EXPECT_FALSE(bytesExist("F1", "mini_a.txt"));
    EXPECT_TRUE(bytesExist("F2"));
    EXPECT_TRUE(bytesExist("F3"));
    EXPECT_EQ(
        value(QStringLiteral("SELECT existProjectInBase FROM Tasks WHERE uid = 't3'")).toInt(), 0);
    // The commit is followed by exactly one update notice and one sync request, made with false.
    EXPECT_EQ(calls.updates, 1);
    EXPECT_EQ(calls.syncs, std::vector<bool> { false });
}

TEST_F(ProjectTest, CascadeOfAnotherUsersProjectDeletesNothingYetRefreshes)
{
    // Removing another creator's project succeeds and deletes no row, yet it still sends one
    // update and one sync.
    addProject("O", QVariant(), false);
    addTask("t", "O", QVariant(), false);
    ASSERT_TRUE(Project::removeProjectAndOtherData(*queue, QStringLiteral("O"), folder()));
    EXPECT_EQ(uids("projects"), QStringList { "O" });
    EXPECT_EQ(uids("Tasks"), QStringList { "t" });
    EXPECT_EQ(uids("ProjectRem"), QStringList());
    EXPECT_EQ(calls.updates, 1);
    EXPECT_EQ(calls.syncs.size(), 1u);
}

TEST_F(ProjectTest, CascadeEndsOnParentCycles)
{
    // Projects C1 and C2 name each other as parent, as do tasks a and b; the cascade must still
    // end and remove all four, and getSubrojectsUids on an unknown uid returns an empty list
    // rather than failing.
    addProject("C1", "C2", true);
    addProject("C2", "C1", true);
    addTask("a", "C1", "b", true);
    addTask("b", QVariant(), "a", true);
    ASSERT_TRUE(Project::removeProjectAndOtherData(*queue, QStringLiteral("C1"), folder()));
    EXPECT_EQ(uids("projects"), QStringList());
    EXPECT_EQ(uids("Tasks"), QStringList());
    Result<QStringList> none
        = queue->sync([](Database &db) { return Project::getSubrojectsUids(db, { "nothing" }); });
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(ProjectTest, AFailedCascadeLeavesEveryRowAndEveryFile)
{
    buildProjectTree();
    const QStringList before = snapshot();
    // The temporary trigger aborts every delete on Tasks, so the cascade fails partway; the
    // snapshot must equal the one taken before, files included, so rows roll back, no bytes are
    // removed and no update or sync is sent.
    exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON Tasks BEGIN SELECT "
                        "RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(Project::removeProjectAndOtherData(*queue, QStringLiteral("P"), folder()));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(calls.updates, 0);
    EXPECT_TRUE(calls.syncs.empty());
}

TEST_F(ProjectTest, AHostileUidNamesNoProject)
{
    buildProjectTree();
    const QStringList before = snapshot();
    // The uid holding quotes and an OR clause is matched only as a value; no project has it, so
    // removal succeeds and every row and file stays.
    ASSERT_TRUE(
        Project::removeProjectAndOtherData(*queue, QStringLiteral("X' OR '1'='1"), folder()));
    EXPECT_EQ(snapshot(), before);
}
