// The five employee queries on a small organisation, and the employee picker built on them.

#include "PickersFixture.h"

#include "Core/Records/Employee.h"
#include "Core/Records/Project.h"
#include "Core/Records/SDUserSelectCellData.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

#include <QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {

// Exercises the SDUserSelectCellData employee queries and SDUserSelectView against one seeded
// organisation, comparing results as login lists built by this helper. The fixture's SetUp fills
// Employees, users rows, one photo and three tasks through the shared queue, and every test reads
// that same data. One table of access-list strings is run through all the membership queries at
// once, so each case shows how the queries differ on the same input. The picker cases check row
// count, preselection, multiple choice and bar height for each constructor. The last test checks
// that filtering works from rows already loaded after the Employees table is emptied.
QStringList logins(const std::vector<SDUserSelectCellData> &rows)
{
    QStringList out;
    for (const SDUserSelectCellData &row : rows)
        out << row.login;
    return out;
}

// The data is shaped so each expectation below can be derived. There is one signed-in employee,
// three employees with users rows and Bob with none. There is also a users row for someone no
// longer employed, and tasks that rank Joann over Ann over the rest.
class EmployeeQueries : public PickersFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, before any insert through queue.
        PickersFixture::SetUp();
        addEmployee("me@x.com", "Me", true);
        addEmployee("ann@x.com", "Ann", false);
        addEmployee("joann@x.com", "Joann", false);
        addEmployee("b_b@x.com", "Bee", false);
        addEmployee("bob@x.com", "Bob", false); // no users row yet
        addUser("current_user", "me@x.com", "Me Myself");
        addUser("U-ANN", "ann@x.com", "Ann Smith");
        addUser("U-JOANN", "joann@x.com", "Joann Doe");
        addUser("U-BB", "b_b@x.com", "Bee Bee");
        addUser("U-OLD", "old@x.com", "Old Colleague"); // no longer an employee
        // The photo is keyed by Ann's users uid, which is where the assign test's
        // chosen->userImageFile "ann.png" comes from.
        UserPhoto photo(QStringLiteral("U-ANN"));
        photo.setPathToFile(QStringLiteral("ann.png"));
        ASSERT_TRUE(photo.insertToDB(*queue));
        // Two tasks for Joann and one for Ann give the assign list's order: Joann (2), Ann (1),
        // then the employees with none.
        addTask("joann@x.com");
        addTask("joann@x.com");
        addTask("ann@x.com");
    }
    // ASSERT_TRUE in a void helper returns only from the helper; gtest still records the fatal
    // failure, so the test fails.
    void addEmployee(const char *email, const char *name, bool current)
    {
        Employee e(QString::fromLatin1(email), QString::fromLatin1(name), current, std::nullopt);
        ASSERT_TRUE(e.insertToDB(*queue));
    }
    void addUser(const char *uid, const char *login, const char *title)
    {
        User u(QString::fromLatin1(uid), QString::fromLatin1(login), QString::fromLatin1(title));
        ASSERT_TRUE(u.insertToDB(*queue));
    }
    void addTask(const char *performer)
    {
        Task t(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("t"),
            QStringLiteral("me@x.com"));
        t.setCustomerIsCurrentUser(true);
        t.setPerformerEmail(QString::fromLatin1(performer));
        ASSERT_TRUE(t.insertToDB(*queue));
    }
};

} // namespace

TEST_F(EmployeeQueries, AssignListOrdersByTasksGivenOncePerEmployee)
{
    // Ann is passed as the current performer, so besides her place in the list she comes back as
    // the chosen entry.
    auto [rows, chosen] = SDUserSelectCellData::allUsersAsignToCellData(
        *queue, QStringLiteral("ann@x.com"));
    // Ordered by tasks given to each employee, each employee listed once: joann 2, ann 1, then me,
    // b_b and bob with none.
    EXPECT_EQ(logins(rows),
        (QStringList { "joann@x.com", "ann@x.com", "me@x.com", "b_b@x.com", "bob@x.com" }));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->title, "Ann Smith");
    EXPECT_EQ(chosen->userImageFile, "ann.png");
    EXPECT_EQ(rows[4].title, "Bob"); // no users row: the employee's name, no uid
    EXPECT_FALSE(rows[4].uid);

    // An address with no employee gives no chosen entry.
    EXPECT_FALSE(SDUserSelectCellData::allUsersAsignToCellData(*queue, QStringLiteral("nobody@x.com"))
                     .second);
}

TEST_F(EmployeeQueries, MembershipComparesWholeEntriesIgnoringCase)
{
    // The expected lists are, in order, the two halves of allUsersExludeUsersEmail, then
    // allUsersExludeUsersEmails, allUsersByEmails and allUsersExludeUsersEmailTitle. Entries in
    // list are separated by "..".
    struct Case
    {
        const char *name;
        std::optional<QString> list;
        QStringList accessAll, accessChosen, toAdd, byEmails, listed;
    };
    // Every employee but the signed-in one, in the order these queries return them.
    const QStringList others { "ann@x.com", "joann@x.com", "b_b@x.com", "bob@x.com" };
    const Case cases[] = {
        { "no list", std::nullopt, others, others, others, {}, {} },
        { "the empty text names nobody", QString(), others, {}, others, {}, {} },
        { "a tail of a longer address is not a member", "joann@x.com", others, { "joann@x.com" },
            { "ann@x.com", "b_b@x.com", "bob@x.com" }, { "joann@x.com" }, { "joann@x.com" } },
        { "case is ignored; the signed-in user never offered", "ME@x.com..Bob@X.com", others,
            { "bob@x.com" }, { "ann@x.com", "joann@x.com", "b_b@x.com" },
            { "me@x.com", "bob@x.com" }, { "me@x.com", "bob@x.com" } },
        { "underscore is no wildcard", "bxb@x.com", others, {}, others, {}, {} },
        { "users rows fill in, empty pieces skipped", "ann@x.com....old@x.com..", others,
            { "ann@x.com" }, { "joann@x.com", "b_b@x.com", "bob@x.com" },
            { "ann@x.com", "old@x.com" }, { "ann@x.com" } },
        { "a quote is plain text", "o'hara@x.com..ann@x.com", others, { "ann@x.com" },
            { "joann@x.com", "b_b@x.com", "bob@x.com" }, { "ann@x.com" }, { "ann@x.com" } },
    };
    for (const Case &c : cases) {
        // Labels any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        // The same list feeds every query, so one case compares them on identical input.
        auto [all, chosen] = SDUserSelectCellData::allUsersExludeUsersEmail(*queue, c.list);
        EXPECT_EQ(logins(all), c.accessAll);
        EXPECT_EQ(logins(chosen), c.accessChosen);
        EXPECT_EQ(logins(SDUserSelectCellData::allUsersExludeUsersEmails(*queue, c.list)), c.toAdd);
        EXPECT_EQ(logins(SDUserSelectCellData::allUsersByEmails(*queue, c.list)), c.byEmails);
        EXPECT_EQ(logins(SDUserSelectCellData::allUsersExludeUsersEmailTitle(*queue, c.list)),
            c.listed);
    }
}

TEST_F(EmployeeQueries, MemberListRowsCarryUsersIdsAndNoPhotoForFormerEmployees)
{
    // The list names old first, yet Bob's row comes first, so rows do not follow the list's order.
    const auto rows = SDUserSelectCellData::allUsersByEmails(*queue, QStringLiteral("old@x.com..bob@x.com"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].login, "bob@x.com");
    EXPECT_FALSE(rows[0].id); // users row id: Bob has none yet
    EXPECT_EQ(rows[1].title, "Old Colleague");
    // Old Colleague is found by the users row alone and has no photo.
    EXPECT_FALSE(rows[1].userImageFile);
}

TEST_F(EmployeeQueries, PickersPreselectByTheirRules)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<SDUserSelectView>()> make;
        int rows;
        QStringList chosen;
        bool multiple;
        int bar; // the Clear/OK/Cancel bar's height
    };
    // The author is Joann and the performer is the signed-in user.
    Task mine(QStringLiteral("T1"), QStringLiteral("t"), QStringLiteral("joann@x.com"));
    mine.setExistPerformer(true);
    mine.setPerformerIsCurrentUser(true);
    mine.setPerformerEmail(QStringLiteral("me@x.com"));
    // A copy that differs only in its performer, Ann.
    Task theirs = mine;
    theirs.setPerformerIsCurrentUser(false);
    theirs.setPerformerEmail(QStringLiteral("ann@x.com"));
    Project project(QStringLiteral("p"));
    // The creator, Ann, is left out of the members-to-add list.
    project.setCreatorEmail(QStringLiteral("ann@x.com"));
    // The assign pickers list all five employees and the access pickers four, without the
    // signed-in one. For the project, four others less creator Ann and member Bob leaves 2 (joann,
    // b_b). With no access list, the task's author Joann is preselected.
    const Case cases[] = {
        { "own performance preselects nothing",
            [&] { return std::make_unique<SDUserSelectView>(*queue, mine); }, 5, {}, false, 0 },
        { "another performer preselected, with the bar that clears it",
            [&] { return std::make_unique<SDUserSelectView>(*queue, theirs); }, 5, { "ann@x.com" },
            false, 35 },
        { "no access list: the author",
            [&] { return std::make_unique<SDUserSelectView>(*queue, mine, std::nullopt); }, 4,
            { "joann@x.com" }, true, 35 },
        { "an empty access list: nobody",
            [&] { return std::make_unique<SDUserSelectView>(*queue, mine, QString()); }, 4, {},
            true, 35 },
        { "members to add leave out creator and members",
            [&] {
                return std::make_unique<SDUserSelectView>(*queue, project, QStringLiteral("bob@x.com"));
            },
            2, {}, true, 35 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SDUserSelectView> picker = filled(c.make());
        // Checks the model's consistency for as long as it lives.
        QAbstractItemModelTester tester(picker->model());
        EXPECT_EQ(picker->model()->rowCount(), c.rows);
        QStringList chosen;
        // The uids here are employee e-mails, as the expected lists show.
        for (const auto &item : picker->selectedItems())
            chosen << item->selectViewItemUid();
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(picker->multipleSelected(), c.multiple);
        EXPECT_EQ(picker->cellStyle(), MSDTableViewCellStyle::subtitle);
        EXPECT_EQ(picker->constraintTableViewBottom(), c.bar);
    }
}

TEST_F(EmployeeQueries, FilteringThousandsOfLoadedRowsRunsNoQuery)
{
    // All 3000 inserts run in one transaction. The first failing insert returns its result, which
    // ends the transaction and fails the assertion.
    ASSERT_TRUE(queue->inTransaction([&](Database &db) -> Result<void> {
        for (int i = 0; i < 3000; ++i) {
            Result<void> r = db.execute(
                QStringLiteral("insert into Employees (email, name, isCurrentUser) values (?, ?, 0)"),
                { QStringLiteral("e%1@x.com").arg(i), QStringLiteral("Person %1").arg(i) });
            if (!r.ok())
                return r;
        }
        return {};
    }).ok());
    SDUserSelectView picker(*queue);
    // 3000 inserted rows plus the fixture's 5 employees.
    ASSERT_EQ(filled(picker).model()->rowCount(), 3005);
    // Drop the tables: a filter that went back to the database would now find nothing.
    exec(QStringLiteral("delete from Employees"));
    // Matching ignores case: "person 299" finds "Person 299".
    picker.model()->setFilterText(QStringLiteral("person 299"));
    EXPECT_EQ(picker.model()->rowCount(), 1 + 10); // 299 and 2990..2999
    picker.model()->setFilterText(QStringLiteral("JOANN@"));
    EXPECT_EQ(picker.model()->rowCount(), 1);
}
