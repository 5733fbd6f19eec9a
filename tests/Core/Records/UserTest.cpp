/*
 * Tests the user record's mapping from and to the server, how it marks the signed-in user, its
 * per-field change counters, how rows are read, the director checks against stored settings, and
 * the employee record's equality and storage. Key-map cases build server data from kNewUser with
 * userWith and stored rows from userRow. The stored title counter 4 is the threshold the update
 * cases move around.
 */
#include "Core/Records/Employee.h"
#include "Core/Records/User.h"

#include "Core/Records/RecordsFixture.h"

using namespace velmora;
using test::KeyMapCase;

namespace {

// Adds nothing to the records fixture; the tests use its database, queue, settings and the
// signed-in e-mail in calls.
class UserTest : public test::RecordsFixture
{
};

// A complete stored users row for U1, with extra entries replacing or adding columns. Its titleUsn
// 4 is what the server's title counter is compared with.
QVariantMap userRow(const QVariantMap &extra = {})
{
    QVariantMap row { { "id", 1 }, { "uid", "U1" }, { "usn", 5 }, { "isTempEntity", 0 },
        { "needSendObject", 0 }, { "orderInt", 2 }, { "orderIntUsn", 1 }, { "login", "ann@x.com" },
        { "title", "Ann" }, { "titleUsn", 4 }, { "isCurrentUser", 0 }, { "phone", QVariant() },
        { "phoneUsn", 1 } };
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

const QJsonObject kNewUser { { "usn", "7" }, { "Order", "1" }, { "usn_order", "1" },
    { "Login", "ann@x.com" }, { "Title", "Ann" }, { "usn_title", "2" }, { "Phone", "123" },
    { "usn_phone", "1" } };

// The same merge as in the message tests: changes overwrite keys first, then the removed keys are
// dropped.
QJsonObject userWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

// On insert the plain fields are copied. isCurrentUser comes from an exact, case-sensitive
// comparison of Login with the signed-in e-mail. An empty title falls back to the login, and an
// empty phone is stored as NULL.
TEST_F(UserTest, KeyMapTakesPlainFieldsOnInsertAndCountedFieldsByTheirCounters)
{
    // Against titleUsn 4, server counter 5 takes the title and counter, 4 changes nothing, 3 sets
    // usn 0 so the local row is sent again, and a missing counter ignores the title. With counter
    // 9 and an empty title only the counter moves. The login never changes on update. Upload maps
    // the stored columns to server keys and leaves out a NULL phone.
    const std::vector<KeyMapCase> cases {
        { "insert of the signed-in user", RESULT_TYPE::INSERT,
            userWith(kNewUser, { { "Login", "me@x.com" } }), {},
            { { "login", "me@x.com" }, { "title", "Ann" }, { "titleUsn", "2" }, { "phone", "123" },
                { "isCurrentUser", "1" }, { "usn", "7" } } },
        { "insert of a colleague", RESULT_TYPE::INSERT, kNewUser, {},
            { { "isCurrentUser", "0" }, { "orderInt", "1" } } },
        { "the login compares case-sensitively", RESULT_TYPE::INSERT,
            userWith(kNewUser, { { "Login", "Me@x.com" } }), {}, { { "isCurrentUser", "0" } } },
        { "an empty title stores the login", RESULT_TYPE::INSERT,
            userWith(kNewUser, { { "Title", "" } }), {}, { { "title", "ann@x.com" } } },
        { "no login fails the record", RESULT_TYPE::INSERT, userWith(kNewUser, {}, { "Login" }), {}, {},
            {}, true },
        { "no phone is no fault", RESULT_TYPE::INSERT, userWith(kNewUser, {}, { "Phone", "usn_phone" }),
            {}, { { "login", "ann@x.com" } }, { "phone", "phoneUsn" } },
        { "an empty phone stores NULL", RESULT_TYPE::INSERT, userWith(kNewUser, { { "Phone", "" } }),
            {}, { { "phone", SDRecord::nullValue() } } },
        { "server title newer", RESULT_TYPE::UPDATE,
            userWith(kNewUser, { { "Title", "Anna" }, { "usn_title", "5" } }), userRow(),
            { { "title", "Anna" }, { "titleUsn", "5" } }, { "login", "isCurrentUser", "usn" } },
        { "server title equal", RESULT_TYPE::UPDATE,
            userWith(kNewUser, { { "Title", "Anna" }, { "usn_title", "4" } }), userRow(), {},
            { "title", "titleUsn", "usn" } },
        { "server title older: sent again", RESULT_TYPE::UPDATE,
            userWith(kNewUser, { { "Title", "Anna" }, { "usn_title", "3" } }), userRow(),
            { { "usn", "0" } }, { "title" } },
        { "server counter missing", RESULT_TYPE::UPDATE,
            userWith(kNewUser, { { "Title", "Anna" } }, { "usn_title" }), userRow(), {},
            { "title", "titleUsn" } },
        { "an empty newer title keeps the stored one", RESULT_TYPE::UPDATE,
            userWith(kNewUser, { { "Title", "" }, { "usn_title", "9" } }), userRow(),
            { { "titleUsn", "9" } }, { "title" } },
        { "a changed login is ignored", RESULT_TYPE::UPDATE,
            userWith(kNewUser, { { "Login", "me@x.com" } }), userRow(), {},
            { "login", "isCurrentUser" } },
        { "upload without a phone", RESULT_TYPE::UPLOAD, {}, userRow(),
            { { "UID", "U1" }, { "Login", "ann@x.com" }, { "Title", "Ann" }, { "usn_title", "4" },
                { "usn_phone", "1" }, { "Order", "2" } },
            { "Phone", "isCurrentUser", "password" } },
    };
    for (const KeyMapCase &c : cases)
        test::checkKeyMap(User::meta(), c, nullptr);
}

// With no signed-in e-mail, an inserted user is not marked as current. The insert mapping is
// called here with no database, and the test expects it to succeed.
TEST_F(UserTest, NoSignedInEmailMeansNobodyIsTheCurrentUser)
{
    // Clears the fixture's signed-in e-mail for this test only.
    calls.email.reset();
    QVariantMap res;
    const ServerRecord newUser(kNewUser);
    ASSERT_TRUE(User::meta().updateDic(nullptr, &newUser, nullptr, res, RESULT_TYPE::INSERT).ok());
    EXPECT_EQ(res.value(QStringLiteral("isCurrentUser")).toString(), QStringLiteral("0"));
}

// An empty server title is replaced by the login before the row is stored. The row is therefore
// inserted, and it reads back with the login as its title.
TEST_F(UserTest, AServerUserWithAnEmptyTitleIsStored)
{
    QVariantMap res { { QStringLiteral("uid"), QStringLiteral("U9") } };
    const ServerRecord dic(userWith(kNewUser, { { "Title", "" } }));
    Result<void> stored = queue->sync([&](Database &db) -> Result<void> {
        if (Result<void> r = User::meta().updateDic(&db, &dic, nullptr, res, RESULT_TYPE::INSERT);
            !r.ok())
            return r;
        return User::meta().insertMerged(db, res);
    });
    ASSERT_TRUE(stored.ok()) << stored.error().detail.toStdString();
    std::optional<User> user = User::fetchOneWithUid(QStringLiteral("U9"));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->title(), QStringLiteral("ann@x.com"));
}

// A setter raises a field's counter and clears usn only when the value really changes. Setting the
// same title, or leaving the phone empty, keeps counters and usn. The first phone sets phoneUsn 1
// and usn 0. Changing login or the current flag leaves titleUsn alone.
TEST_F(UserTest, ChangeRuleCountsOnlyRealChanges)
{
    User user(QStringLiteral("U1"), QStringLiteral("a@x"), QStringLiteral("Ann"));
    user.setUsn(3);
    user.setTitle(QStringLiteral("Ann"));
    user.setPhone(std::nullopt);
    EXPECT_EQ(user.titleUsn(), 0);
    EXPECT_EQ(user.phoneUsn(), 0);
    EXPECT_EQ(user.usn(), 3);
    user.setPhone(QStringLiteral("1"));
    EXPECT_EQ(user.phoneUsn(), 1);
    EXPECT_EQ(user.usn(), 0);
    user.setLogin(QStringLiteral("b@x"));
    user.setIsCurrentUser(true);
    EXPECT_EQ(user.titleUsn(), 0);
}

// currentUser returns nothing while no row has isCurrentUser 1, and it returns that row once one
// exists. A row with a NULL title reads back with the login as its title, and a NULL phone reads
// back as no phone.
TEST_F(UserTest, RowsReadTheLoginForAMissingTitleAndTheOwnRowIsFound)
{
    EXPECT_FALSE(User::currentUser().has_value());
    exec(QStringLiteral("INSERT INTO users (uid, login, title, isCurrentUser) VALUES "
                        "('current_user', 'me@x.com', 'Me', 1)"));
    // WHERE 0 copies the users columns without any rows, giving a temporary table where a row with
    // a NULL title and no phone can be set up.
    exec(QStringLiteral("CREATE TEMP TABLE bare AS SELECT * FROM users WHERE 0"));
    exec(QStringLiteral("INSERT INTO bare (id, uid, usn, isTempEntity, needSendObject, orderInt, "
                        "orderIntUsn, login, "
                        "title, titleUsn, isCurrentUser, phoneUsn) VALUES (5, 'U5', 1, 0, 0, 0, 0, "
                        "'x@x', NULL, 0, 0, 0)"));
    std::optional<User> me = User::currentUser(*queue);
    ASSERT_TRUE(me.has_value());
    EXPECT_TRUE(me->isCurrentUser());
    EXPECT_EQ(me->title(), QStringLiteral("Me"));
    std::optional<User> untitled
        = User::fetchOne(*queue, QStringLiteral("SELECT * FROM temp.bare"));
    ASSERT_TRUE(untitled.has_value());
    EXPECT_EQ(untitled->title(), QStringLiteral("x@x"));
    EXPECT_FALSE(untitled->phone().has_value());
}

// Both director checks compare the stored login and director settings as exact text. Different
// letter case, a missing value on either side, or an integer director against the text login "1"
// all give false.
TEST_F(UserTest, DirectorTestsCompareTheStoredTextsExactly)
{
    struct Case
    {
        const char *name;
        QVariant login;
        QVariant director;
        bool expected;
    };
    for (const Case &c : { Case { "equal", "boss@x.com", "boss@x.com", true },
             Case { "letter case differs", "boss@x.com", "Boss@x.com", false },
             Case { "no director", "boss@x.com", QVariant(), false },
             Case { "no login", QVariant(), "boss@x.com", false },
             Case { "director is no text", "1", 1, false } }) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case keeps one case's settings out of the next.
        SDUserDefaults store(QString(), nullptr);
        store.setValue(c.login, SETTINGS_KEY::Login);
        store.setValue(c.director, SETTINGS_KEY::emailDirector);
        EXPECT_EQ(User::currentUserIsDirector(store), c.expected);
        EXPECT_EQ(User::userIsDirector(store), c.expected);
    }
    settings->setValue(QStringLiteral("me@x.com"), SETTINGS_KEY::emailDirector);
    EXPECT_TRUE(User::currentUserIsDirector());
    EXPECT_TRUE(User::userIsDirector());
}

// isEqual compares the e-mail with letter case, the name and the current flag, but not the phone,
// and it returns false for nullptr.
TEST(EmployeeRecord, EqualityIgnoresThePhoneButNotTheLetterCase)
{
    const Employee ann(
        QStringLiteral("ann@x.com"), QStringLiteral("Ann"), false, QStringLiteral("1"));
    struct Case
    {
        const char *name;
        Employee other;
        bool expected;
    };
    for (const Case &c :
        { Case { "phone differs",
              Employee(QStringLiteral("ann@x.com"), QStringLiteral("Ann"), false, std::nullopt),
              true },
            Case { "e-mail case differs",
                Employee(
                    QStringLiteral("Ann@x.com"), QStringLiteral("Ann"), false, QStringLiteral("1")),
                false },
            Case { "name differs",
                Employee(QStringLiteral("ann@x.com"), QStringLiteral("Anne"), false,
                    QStringLiteral("1")),
                false },
            Case { "current flag differs",
                Employee(
                    QStringLiteral("ann@x.com"), QStringLiteral("Ann"), true, QStringLiteral("1")),
                false } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ann.isEqual(&c.other), c.expected);
    }
    EXPECT_FALSE(ann.isEqual(nullptr));
}

// Two employees with the same e-mail are both stored. One saved without a phone reads back with no
// phone, and the isCurrentUser column finds the first one.
TEST_F(UserTest, EmployeesKeepDuplicateEmailsAndReadOldRowsWithoutPhone)
{
    Employee first(QStringLiteral("ann@x.com"), QStringLiteral("Ann"), true, std::nullopt);
    Employee second(
        QStringLiteral("ann@x.com"), QStringLiteral("Ann 2"), false, QStringLiteral("5"));
    ASSERT_TRUE(first.insertToDB());
    ASSERT_TRUE(second.insertToDB());
    const std::vector<Employee> all
        = Employee::fetchAll(QStringLiteral("select * from Employees order by id"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].phone().has_value());
    EXPECT_EQ(all[1].phone(), std::optional<QString>(QStringLiteral("5")));
    std::optional<Employee> mine
        = Employee::fetchOne(QStringLiteral("select * from Employees where isCurrentUser = 1"));
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->name(), QStringLiteral("Ann"));
}
