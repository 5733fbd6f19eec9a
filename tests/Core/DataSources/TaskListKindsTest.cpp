// Every kind of task list against one fixture database: which tasks its SELECT picks (in all
// three column forms), which cached tasks its membership test accepts, and what a task created
// in it receives.

#include "DataSourcesFixture.h"

#include "Core/DataSources/SDDataSourceAccessTasks.h"
#include "Core/DataSources/SDDataSourceAllFocusTasks.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/DataSources/SDDataSourceAllUnreadTasks.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTag.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "Core/DataSources/SDDataSourceInWork.h"
#include "Core/DataSources/SDDataSourceOverdue.h"
#include "Core/DataSources/SDDataSourceReady.h"
#include "Core/DataSources/SDDataSourceUnsorted.h"
#include "Core/Task/Task.h"

#include <functional>

namespace velmora::test {
namespace {

using Factory = std::function<std::unique_ptr<SDTaskListDataSource>(const DataSourceContext &)>;

// Builds a Factory that copies the given arguments and, on each call, constructs a new list of
// kind T from them followed by the context, which the kinds' constructors take last. A case table
// can therefore name a list before any context is passed, and AddingAndIdentity can build two
// separate lists of one kind from a single entry.
template <typename T, typename... Args> Factory make(Args... args)
{
    return [=](const DataSourceContext &c) -> std::unique_ptr<SDTaskListDataSource> {
        return std::make_unique<T>(args..., c);
    };
}

// Three logins: me is the one EachKindSelectsItsTasks signs in with, while bob and ann are other
// people who author or perform the seeded rows.
const QString bob = QStringLiteral("bob@x.test");
const QString ann = QStringLiteral("ann@x.test");
const QString me = QStringLiteral("me@x.test");

// Seeds the fixture database with two projects and one task per situation. The tests below refer
// to these tasks by uid, and each uid names the situation it exercises.
class TaskListKindsTest : public DataSourcesFixture
{
protected:
    void SetUp() override
    {
        DataSourcesFixture::SetUp();
        // The quote in "p'1" checks that the project list quotes its uid in SQL. The focus-quiet
        // and unread-quiet rows belong to "quiet": the focus and unread SELECTs leave them out,
        // while the membership tests of those lists accept them.
        insertProject(QStringLiteral("p'1"), false);
        insertProject(QStringLiteral("quiet"), true);
        const QString noMarker; // markerUid NULL
        // Turns a row into one authored by someone else: the customer columns name the author and
        // are not the current user. Without an explicit performer the author performs the task
        // too, as with unsorted-bob, which the staff list for bob therefore picks up.
        const auto byOther = [](const QString &author, QVariantMap columns) {
            columns.insert(QStringLiteral("customerEmail"), author);
            columns.insert(QStringLiteral("customerIsCurrentUser"), 0);
            // Unless the row says otherwise, the author performs the task.
            if (!columns.contains(QStringLiteral("performerEmail"))) {
                columns.insert(QStringLiteral("performerEmail"), author);
                columns.insert(QStringLiteral("performerIsCurrentUser"), 0);
            }
            return columns;
        };
        // Overlay that makes the signed-in user the performer; together with byOther(bob, ...) it
        // gives the tasks from bob to me that the assigned-to-me list expects.
        const QVariantMap performedByMe { { QStringLiteral("performerEmail"), me },
            { QStringLiteral("performerIsCurrentUser"), 1 },
            { QStringLiteral("existPerformer"), 1 } };
        // Overlay that hands the task to another login as performer. inwork-given uses it without
        // byOther, and it is the one row the orders-from-me list for bob expects.
        const auto givenTo = [](const QString &login) {
            return QVariantMap { { QStringLiteral("performerEmail"), login },
                { QStringLiteral("existPerformer"), 1 },
                { QStringLiteral("performerIsCurrentUser"), 0 } };
        };
        // Merges b over a: QVariantMap::insert replaces an existing key, so b wins on shared
        // columns. a is taken by value, so the caller's map stays unchanged.
        const auto plus = [](QVariantMap a, const QVariantMap &b) {
            for (auto it = b.begin(); it != b.end(); ++it)
                a.insert(it.key(), it.value());
            return a;
        };
        // An invalid QVariant, used where a row must have no marker at all, as opposed to the
        // marker "default".
        const QVariant null;

        // Status 4 rows: the in-work SELECT takes inwork-mine and inwork-perf but not
        // inwork-given, yet the in-work membership test accepts inwork-given because it checks the
        // status alone.
        insertTask(QStringLiteral("inwork-mine"), { { QStringLiteral("status"), 4 } });
        insertTask(QStringLiteral("inwork-perf"),
            byOther(bob, plus(performedByMe, { { QStringLiteral("status"), 4 } })));
        insertTask(QStringLiteral("inwork-given"),
            plus(givenTo(bob), { { QStringLiteral("status"), 4 } }));
        // Status 5 rows: the ready list expects only this one, which is handed to ann, and not
        // ready-mine-perf.
        insertTask(
            QStringLiteral("ready"), plus(givenTo(ann), { { QStringLiteral("status"), 5 } }));
        insertTask(QStringLiteral("ready-mine-perf"), { { QStringLiteral("status"), 5 } });
        // Unsorted rows: with a login, the SELECT takes plain, default and lostproject but not the
        // child or bob's row. The membership test accepts only the "default" marker and rejects a
        // row that has any project uid.
        insertTask(QStringLiteral("unsorted-plain"), { { QStringLiteral("markerUid"), null } });
        insertTask(QStringLiteral("unsorted-default"),
            { { QStringLiteral("markerUid"), QStringLiteral("default") } });
        // Its parent is unsorted-plain. It is left out of the unsorted SELECT but is what
        // ParentUidListsChildrenWhateverTheKind gets back through the in-work list.
        insertTask(QStringLiteral("unsorted-child"),
            { { QStringLiteral("markerUid"), null },
                { QStringLiteral("parentUid"), QStringLiteral("unsorted-plain") } });
        insertTask(QStringLiteral("unsorted-bob"),
            byOther(bob, { { QStringLiteral("markerUid"), null } }));
        insertTask(QStringLiteral("unsorted-lostproject"),
            { { QStringLiteral("markerUid"), null },
                { QStringLiteral("projectUid"), QStringLiteral("gone") } });
        // Focus rows: the SELECT takes focus and focus-shown but not focus-quiet. The membership
        // test goes the other way: it accepts focus-quiet and rejects focus-shown, which carries
        // only the list flag.
        insertTask(QStringLiteral("focus"), { { QStringLiteral("isFocused"), 1 } });
        insertTask(QStringLiteral("focus-quiet"),
            { { QStringLiteral("isFocused"), 1 },
                { QStringLiteral("projectUid"), QStringLiteral("quiet") } });
        insertTask(QStringLiteral("focus-shown"), { { QStringLiteral("showFocusInList"), 1 } });
        insertTask(QStringLiteral("unread"), { { QStringLiteral("isReaded"), 0 } });
        insertTask(QStringLiteral("unread-quiet"),
            { { QStringLiteral("isReaded"), 0 },
                { QStringLiteral("projectUid"), QStringLiteral("quiet") } });
        insertTask(QStringLiteral("shared-me"),
            { { QStringLiteral("sharedAccess"), bob + QStringLiteral("..") + me } });
        insertTask(QStringLiteral("shared-jimme"),
            { { QStringLiteral("sharedAccess"), QStringLiteral("jimme@x.test") } });
        insertTask(
            QStringLiteral("project"), { { QStringLiteral("projectUid"), QStringLiteral("p'1") } });
        // Tag entries are also joined by "..", so "t1" and "t%" each match this row as whole
        // entries. tag-t10 and tag-tx catch prefix matching and LIKE wildcard matching.
        insertTask(
            QStringLiteral("tags"), { { QStringLiteral("tagUidsStr"), QStringLiteral("t1..t%") } });
        insertTask(
            QStringLiteral("tag-t10"), { { QStringLiteral("tagUidsStr"), QStringLiteral("t10") } });
        insertTask(
            QStringLiteral("tag-tx"), { { QStringLiteral("tagUidsStr"), QStringLiteral("tx") } });
        insertTask(
            QStringLiteral("marked"), { { QStringLiteral("markerUid"), QStringLiteral("m'1") } });
        // A draft that would otherwise qualify for in work, unsorted and focus. None of their
        // SELECTs expects it, and the membership test finds it absent from the cache.
        insertTask(QStringLiteral("draft"),
            { { QStringLiteral("isTempEntity"), 1 }, { QStringLiteral("status"), 4 },
                { QStringLiteral("markerUid"), null }, { QStringLiteral("isFocused"), 1 } });
        // The overdue rows are judged against 2024-03-05 00:00 UTC, the moment the overdue list's
        // identity shows. This own term ended on 3/4 at 18:00, before that moment, so the row is
        // selected.
        insertTask(QStringLiteral("overdue-own"),
            { { QStringLiteral("termBegin"), utc(2024, 3, 1, 9) },
                { QStringLiteral("termEnd"), utc(2024, 3, 4, 18) } });
        // Its own term ends exactly at that moment, so the strict '<' keeps it out of the SELECT.
        // The membership test still accepts it, going by the term start on 3/4 at 09:00.
        insertTask(QStringLiteral("overdue-edge-own"),
            { { QStringLiteral("termBegin"), utc(2024, 3, 4, 9) },
                { QStringLiteral("termEnd"), utc(2024, 3, 5) } });
        // The author's term ends at that same moment, and for the author's term the SELECT
        // compares with '<=', so this row is selected. Bob authored it for me, so the
        // assigned-to-me list takes it as well.
        insertTask(QStringLiteral("overdue-edge-cust"),
            byOther(bob,
                plus(performedByMe,
                    { { QStringLiteral("customerTermBegin"), utc(2024, 3, 4, 9) },
                        { QStringLiteral("customerTermEnd"), utc(2024, 3, 5) } })));
        // Status 1 with a long-past term: neither overdue case expects this row.
        insertTask(QStringLiteral("overdue-done"),
            { { QStringLiteral("status"), 1 }, { QStringLiteral("termBegin"), utc(2024, 3, 1, 9) },
                { QStringLiteral("termEnd"), utc(2024, 3, 1, 10) } });
        // Status 8 with a past term: the plain overdue case keeps it, and the case with finished
        // tasks hidden drops it.
        insertTask(QStringLiteral("overdue-returned"),
            byOther(bob,
                plus(performedByMe,
                    { { QStringLiteral("status"), 8 },
                        { QStringLiteral("termBegin"), utc(2024, 3, 1, 9) },
                        { QStringLiteral("termEnd"), utc(2024, 3, 1, 10) } })));
        // An own task whose only past term is the author's term; neither overdue case expects it.
        insertTask(QStringLiteral("overdue-own-customer-term"),
            { { QStringLiteral("customerTermBegin"), utc(2024, 3, 1, 9) },
                { QStringLiteral("customerTermEnd"), utc(2024, 3, 1, 10) } });
        // Authored by ann and performed by bob: the staff list for bob takes it, and the
        // orders-from-me list for bob does not.
        insertTask(QStringLiteral("bob-for-ann"), byOther(ann, givenTo(bob)));
    }
};

// One SELECT check: hideCompleted is passed to selected(), and signedIn decides whether me or no
// login is stored before the list is built.
struct SelectionCase
{
    const char *name;
    Factory list;
    QStringList expected;
    bool hideCompleted = false;
    bool signedIn = true;
};

TEST_F(TaskListKindsTest, EachKindSelectsItsTasks)
{
    using U = USERS_NAVIGATION_SECTION;
    const std::vector<SelectionCase> cases {
        { "in work", make<SDDataSourceInWork>(), { "inwork-mine", "inwork-perf" } },
        { "ready", make<SDDataSourceReady>(), { "ready" } },
        { "unsorted", make<SDDataSourceUnsorted>(),
            { "unsorted-plain", "unsorted-default", "unsorted-lostproject" } },
        { "unsorted without login: any author", make<SDDataSourceUnsorted>(),
            { "unsorted-plain", "unsorted-default", "unsorted-lostproject", "unsorted-bob" }, false,
            false },
        { "focus", make<SDDataSourceAllFocusTasks>(), { "focus", "focus-shown" } },
        { "unread", make<SDDataSourceAllUnreadTasks>(), { "unread" } },
        { "shared: whole login entries", make<SDDataSourceAccessTasks>(), { "shared-me" } },
        { "shared without login: nothing", make<SDDataSourceAccessTasks>(), {}, false, false },
        { "overdue: '<' own term, '<=' author's term, returned kept", make<SDDataSourceOverdue>(),
            { "overdue-own", "overdue-edge-cust", "overdue-returned" } },
        { "overdue, finished hidden", make<SDDataSourceOverdue>(),
            { "overdue-own", "overdue-edge-cust" }, true },
        { "project with a quote in its uid",
            make<SDDataSourceFromProject>(QStringLiteral("p'1"), QStringLiteral("P")),
            { "project" } },
        { "tag: whole entries",
            make<SDDataSourceFromTag>(QStringLiteral("t1"), QStringLiteral("T")), { "tags" } },
        { "tag with a '%' in its uid",
            make<SDDataSourceFromTag>(QStringLiteral("t%"), QStringLiteral("T")), { "tags" } },
        { "marker with a quote in its uid",
            make<SDDataSourceFromMarker>(QStringLiteral("m'1"), QStringLiteral("M")),
            { "marked" } },
        { "employee: assigned to me",
            make<SDDataSourceFromUser>(bob, QStringLiteral("Bob"), U::ASSIGNED_TO_ME),
            { "inwork-perf", "overdue-edge-cust", "overdue-returned" } },
        { "employee: orders from me",
            make<SDDataSourceFromUser>(bob, QStringLiteral("Bob"), U::ORDERS_FROM_ME),
            { "inwork-given" } },
        { "employee: staff", make<SDDataSourceFromUser>(bob, QStringLiteral("Bob"), U::STAFF),
            { "inwork-given", "bob-for-ann", "unsorted-bob" } },
        { "search, lower-cased", make<SDDataSourceAllTasks>(QStringLiteral("TAG")),
            { "tags", "tag-t10", "tag-tx" } },
    };
    for (const SelectionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is stored under "Login": an emptied cached login reads as none.
        settings->setLogin(c.signedIn ? std::optional<QString>(me) : std::nullopt);
        // A new list is built for every case after that case's login is set, so no case inherits
        // an earlier case's login or list.
        const auto list = c.list(*context);
        EXPECT_EQ(setText(selected(*list, c.hideCompleted)), setText(c.expected));
    }
}

struct MembershipCase
{
    const char *name;
    Factory list;
    QString uid;
    bool expected;
};

TEST_F(TaskListKindsTest, MembershipTestsReadTheCachedNode)
{
    // Membership tests read the cached task nodes, so the cache is filled from the seeded rows
    // first. A uid missing from the cache, such as the draft's, is rejected by every list except
    // search.
    loadCache();
    using U = USERS_NAVIGATION_SECTION;
    const std::vector<MembershipCase> cases {
        { "unsorted needs the marker \"default\"", make<SDDataSourceUnsorted>(), "unsorted-default",
            true },
        { "unsorted: no marker fails", make<SDDataSourceUnsorted>(), "unsorted-plain", false },
        { "unsorted: any project uid fails", make<SDDataSourceUnsorted>(), "unsorted-lostproject",
            false },
        { "in work tests the status alone", make<SDDataSourceInWork>(), "inwork-given", true },
        { "in work", make<SDDataSourceInWork>(), "ready", false },
        { "ready", make<SDDataSourceReady>(), "ready", true },
        { "focus ignores quiet projects", make<SDDataSourceAllFocusTasks>(), "focus-quiet", true },
        { "focus ignores the list flag", make<SDDataSourceAllFocusTasks>(), "focus-shown", false },
        { "unread", make<SDDataSourceAllUnreadTasks>(), "unread-quiet", true },
        { "shared: whole entry", make<SDDataSourceAccessTasks>(), "shared-me", true },
        { "shared: no substring", make<SDDataSourceAccessTasks>(), "shared-jimme", false },
        { "overdue by term start", make<SDDataSourceOverdue>(), "overdue-edge-own", true },
        { "overdue without term", make<SDDataSourceOverdue>(), "focus", false },
        { "project", make<SDDataSourceFromProject>(QStringLiteral("p'1"), QStringLiteral("P")),
            "project", true },
        { "tag", make<SDDataSourceFromTag>(QStringLiteral("t1"), QStringLiteral("T")), "tags",
            true },
        { "tag: no substring", make<SDDataSourceFromTag>(QStringLiteral("t1"), QStringLiteral("T")),
            "tag-t10", false },
        { "tag: '%' literal", make<SDDataSourceFromTag>(QStringLiteral("t%"), QStringLiteral("T")),
            "tag-tx", false },
        { "marker", make<SDDataSourceFromMarker>(QStringLiteral("m'1"), QStringLiteral("M")),
            "marked", true },
        { "employee as author", make<SDDataSourceFromUser>(bob, QStringLiteral("B"), U::STAFF),
            "inwork-perf", true },
        { "employee as performer",
            make<SDDataSourceFromUser>(bob, QStringLiteral("B"), U::ASSIGNED_TO_ME), "inwork-given",
            true },
        { "employee unrelated", make<SDDataSourceFromUser>(bob, QStringLiteral("B"), U::STAFF),
            "focus", false },
        { "drafts are not cached", make<SDDataSourceInWork>(), "draft", false },
        { "search accepts uncached tasks", make<SDDataSourceAllTasks>(QString()), "no-such-task",
            true },
    };
    for (const MembershipCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list(*context)->taskEnteredInDataSource(c.uid), c.expected);
    }
}

TEST_F(TaskListKindsTest, ParentUidListsChildrenWhateverTheKind)
{
    SDDataSourceInWork list(*context);
    // Given a parent uid, even the in-work list returns that task's children, here unsorted-child,
    // which is not in work itself.
    EXPECT_EQ(run(list.sql(false, QStringLiteral("unsorted-plain"), false, false)),
        QStringList { QStringLiteral("unsorted-child") });
}

TEST_F(TaskListKindsTest, AddingAndIdentity)
{
    using U = USERS_NAVIGATION_SECTION;
    struct Row
    {
        const char *name;
        Factory list;
        bool canAdd;
        bool canAddChildren;
        QString identity;
        QString icon;
    };
    // Among these rows only overdue puts a date in its identity. Both employee rows share bob's
    // identity, so identity does not tell the employee sections apart.
    const std::vector<Row> rows {
        { "in work", make<SDDataSourceInWork>(), false, false, "SDDataSourceInWork",
            "icon_navigator_inwork" },
        { "ready", make<SDDataSourceReady>(), false, false, "SDDataSourceReady",
            "icon_navigator_awaiting_approval" },
        { "unsorted", make<SDDataSourceUnsorted>(), true, false, "SDDataSourceUnsorted",
            "icon_navigator_input" },
        { "focus", make<SDDataSourceAllFocusTasks>(), true, false, "SDDataSourceAllFocusTasks",
            "focus-active" },
        { "unread", make<SDDataSourceAllUnreadTasks>(), false, false, "SDDataSourceAllUnreadTasks",
            "icon_navigator_unread" },
        { "shared", make<SDDataSourceAccessTasks>(), false, true, "SDDataSourceAccessTasks",
            "access" },
        { "overdue", make<SDDataSourceOverdue>(), false, false,
            "SDDataSourceOverdue_Optional(2024-03-05 00:00:00 +0000)", "icon_navigator_overdue" },
        { "project", make<SDDataSourceFromProject>(QStringLiteral("p'1"), QStringLiteral("P")),
            true, false, "SDDataSourceFromProject_p'1", "project_32" },
        { "tag", make<SDDataSourceFromTag>(QStringLiteral("t1"), QStringLiteral("T")), true, false,
            "SDDataSourceFromTag_t1", "taskTag_32" },
        { "marker", make<SDDataSourceFromMarker>(QStringLiteral("m1"), QStringLiteral("M")), true,
            false, "SDDataSourceFromMarker_m1", "taskMarker_32" },
        { "assigned to me", make<SDDataSourceFromUser>(bob, QStringLiteral("B"), U::ASSIGNED_TO_ME),
            false, true, "SDDataSourceFromUser_bob@x.test", "emp_simple_32" },
        { "staff", make<SDDataSourceFromUser>(bob, QStringLiteral("B"), U::STAFF), true, true,
            "SDDataSourceFromUser_bob@x.test", "emp_simple_32" },
        { "search", make<SDDataSourceAllTasks>(QStringLiteral("x")), true, false,
            "SDDataSourceAllTasks", "searchIcon" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto list = r.list(*context);
        EXPECT_EQ(list->canAddTasks(), r.canAdd);
        EXPECT_EQ(list->canAddTasksChildren(), r.canAddChildren);
        EXPECT_EQ(list->itentity(), r.identity);
        EXPECT_EQ(list->getDataSourceIcon().name, r.icon);
        EXPECT_FALSE(list->title().isEmpty());
        // A second list from the same factory, with the same kind and the same arguments, still
        // compares unequal; a list is equal only to itself.
        EXPECT_FALSE(list->isEqual(*r.list(*context)))
            << "lists of these kinds are equal only to themselves";
        EXPECT_TRUE(list->isEqual(*list));
    }
}

TEST_F(TaskListKindsTest, NewTasksReceiveTheListsValues)
{
    using U = USERS_NAVIGATION_SECTION;
    // Every list below gets its own fresh task, so a default set by one list cannot carry over
    // into the next check.
    const auto fresh = [] { return Task(QStringLiteral("new"), QStringLiteral("New"), me); };

    Task focused = fresh();
    SDDataSourceAllFocusTasks(*context).setDefaultValues(focused);
    EXPECT_TRUE(focused.isFocused());

    Task inProject = fresh();
    SDDataSourceFromProject(QStringLiteral("p1"), QStringLiteral("P"), *context)
        .setDefaultValues(inProject);
    EXPECT_EQ(inProject.projectUid(), QStringLiteral("p1"));

    Task marked = fresh();
    SDDataSourceFromMarker(QStringLiteral("m1"), QStringLiteral("M"), *context)
        .setDefaultValues(marked);
    EXPECT_EQ(marked.markerUid(), QStringLiteral("m1"));

    struct TagRow
    {
        std::optional<QString> before;
        QString after;
    };
    // Defaults for tag t1 on different starting strings: none or an empty string gives "t1",
    // another tag gets "..t1" appended, an existing whole t1 entry is left as it is, and t10 does
    // not count as t1.
    for (const TagRow &r : { TagRow { std::nullopt, "t1" }, TagRow { QString(), "t1" },
             TagRow { QStringLiteral("t2"), "t2..t1" },
             TagRow { QStringLiteral("t1..t2"), "t1..t2" },
             TagRow { QStringLiteral("t10"), "t10..t1" } }) {
        SCOPED_TRACE(r.before.value_or(QStringLiteral("<none>")).toStdString());
        Task tagged = fresh();
        tagged.setTagUidsStr(r.before);
        SDDataSourceFromTag(QStringLiteral("t1"), QStringLiteral("T"), *context)
            .setDefaultValues(tagged);
        EXPECT_EQ(tagged.tagUidsStr(), r.after);
    }

    Task ordered = fresh();
    SDDataSourceFromUser(bob, QStringLiteral("B"), U::ORDERS_FROM_ME, *context)
        .setDefaultValues(ordered);
    EXPECT_EQ(ordered.performerEmail(), bob);
    // Orders from me fills in bob as the performer, and assigned to me leaves the performer unset.
    Task assigned = fresh();
    SDDataSourceFromUser(bob, QStringLiteral("B"), U::ASSIGNED_TO_ME, *context)
        .setDefaultValues(assigned);
    EXPECT_FALSE(assigned.performerEmail().has_value());

    Task searched = fresh();
    // The search list sets none of the values that the other lists set.
    SDDataSourceAllTasks(QStringLiteral("x"), *context).setDefaultValues(searched);
    EXPECT_FALSE(searched.isFocused());
    EXPECT_FALSE(searched.projectUid().has_value());
    EXPECT_FALSE(searched.tagUidsStr().has_value());
    EXPECT_FALSE(searched.termBegin().has_value());
}

TEST_F(TaskListKindsTest, EmployeeIconIsTheirPhotoOrThePlaceholder)
{
    // Inserted before loadCache, so the user is present in the cache that the list reads.
    insertUser(QStringLiteral("BOB-UID-1"), bob, QStringLiteral("Bob"));
    loadCache();
    SDDataSourceFromUser list(
        bob, QStringLiteral("Bob"), USERS_NAVIGATION_SECTION::STAFF, *context);
    EXPECT_EQ(list.getDataSourceIcon().name, QStringLiteral("emp_simple_32"));
    EXPECT_FALSE(list.getDataSourceIcon().hasImage());

    QImage photo(100, 80, QImage::Format_ARGB32);
    photo.fill(Qt::red);
    // The photo is saved as "<uid>_orig.png" in the fixture's directory; before this file exists
    // the icon has no image.
    ASSERT_TRUE(photo.save(dir.filePath(QStringLiteral("BOB-UID-1_orig.png"))));
    // After updateNewDownloadPhotos the icon carries the image, scaled from the 100x80 source to
    // 32x32, while the title set below stays independent of it.
    list.updateNewDownloadPhotos();
    const SDDataSourceIcon icon = list.getDataSourceIcon();
    ASSERT_TRUE(icon.hasImage());
    EXPECT_EQ(icon.image.size(), QSize(32, 32));

    list.setTitle(QStringLiteral("Robert"));
    EXPECT_EQ(list.title(), QStringLiteral("Robert"));
}

} // namespace
} // namespace velmora::test
