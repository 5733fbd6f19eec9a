/*
 * Tests how SDVerifyUserResponseJSON applies a VerifyUser reply to the employees table, the users
 * row with uid 'current_user', the account settings, the invitations and the information message.
 * VerifyUserBench seeds rows through the database queue and counts notifications that name the
 * employees table. It then passes a JSON object to loadFromDictionary and reads the results back
 * through the same queue. The first tests are table-driven: each case builds a new bench, seeds
 * it, applies the reply and compares every table and setting it touches. The later tests cover a
 * failing employees transaction, a queue held by other work, a rename made during the apply, a
 * server error reply and the information message.
 */
#include "SyncTestSupport.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Sync/SDVerifyUserRequestJSON.h"
#include "Core/Sync/SDVerifyUserResponseJSON.h"
#include "Core/Database/GuiThreadGuard.h"
#include "support/DeadlineRelease.h"
#include "support/HeldQueue.h"
#include "support/ScreenshotHarness.h"

#include <QJsonArray>

#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

// Serves as the own user's login, as the Login setting and as the employee e-mail that matches the
// current user; each own row read back must carry this login.
const QString kMe = QStringLiteral("me@x.org");

// One employees row as read back; the defaulted == compares all four fields, so list comparisons
// also check the current-user flag and the phone.
struct EmployeeRow
{
    QString email;
    QString name;
    bool isCurrentUser = false;
    // nullopt is stored as SQL NULL and read back as nullopt through optionalText.
    std::optional<QString> phone;

    bool operator==(const EmployeeRow &) const = default;
};

void PrintTo(const EmployeeRow &row, std::ostream *os)
{
    *os << row.email.toStdString() << "/" << row.name.toStdString() << "/" << row.isCurrentUser
        << "/" << row.phone.value_or(QStringLiteral("-")).toStdString();
}

// Snapshot of the users row whose uid is 'current_user'; titleUsn and usn let the tests check
// whether the reply marked anything for upload.
struct OwnUser
{
    QString login;
    QString title;
    qint64 usn = 0;
    qint64 titleUsn = 0;
    bool isCurrentUser = false;
};

// One fresh database and settings store per case, with the reply applied directly.
class VerifyUserBench : public SoapFixture
{
    // The program applies the reply on the sync run's worker thread.
    const GuiThreadGuard::WorkerStandIn m_standIn;

public:
    // DirectConnection runs the counter inside the emit, so it is already up to date when apply
    // returns; no event loop turn is needed.
    VerifyUserBench()
    {
        QObject::connect(
            queue.get(), &DbQueue::tablesChanged, queue.get(),
            [this](const QStringList &tables) {
                // Only notifications that list the employees table count; writes to users or
                // settings do not.
                if (tables.contains(QStringLiteral("employees")))
                    ++employeeWrites;
            },
            Qt::DirectConnection);
    }

    // Seeds the own row with the title "Old Title", isCurrentUser 1 and usn 5; the caller picks
    // titleUsn, and a nonzero value stands for a local rename that has not been sent yet.
    void addOwnUser(qint32 titleUsn)
    {
        ASSERT_TRUE(queue
                        ->sync([&](Database &db) {
                            return db.execute(
                                QStringLiteral("insert into users (uid, login, title, titleUsn, "
                                               "isCurrentUser, usn) values (?, ?, ?, ?, 1, 5)"),
                                {QStringLiteral("current_user"), kMe, QStringLiteral("Old Title"),
                                 titleUsn});
                        })
                        .ok());
    }

    // Inserts each row with its own sync call, in list order, so ids follow the list and
    // employees() returns the rows in the same order.
    void addEmployees(const QList<EmployeeRow> &rows)
    {
        for (const EmployeeRow &row : rows) {
            ASSERT_TRUE(queue
                            ->sync([&](Database &db) {
                                return db.execute(
                                    QStringLiteral("insert into employees (email, name, "
                                                   "isCurrentUser, phone) values (?, ?, ?, ?)"),
                                    {row.email, row.name, row.isCurrentUser ? 1 : 0,
                                     row.phone ? QVariant(*row.phone) : QVariant()});
                            })
                            .ok());
        }
        // Resets after seeding, so the counter covers only what apply writes, whatever the seeding
        // inserts reported.
        employeeWrites = 0;
    }

    // Applies the reply without any server: the object is serialised to JSON text and passed to
    // loadFromDictionary together with a request built from "S-1", two nullopts and the fixture's
    // context.
    Result<void> apply(const QJsonObject &reply)
    {
        const SDVerifyUserRequestJSON request(QStringLiteral("S-1"), std::nullopt, std::nullopt,
                                              context);
        SDVerifyUserResponseJSON response(context);
        return response.loadFromDictionary(request, QJsonDocument(reply).toJson());
    }

    // Reads ordered by id; a failed read records a non-fatal failure and returns an empty list.
    QList<EmployeeRow> employees()
    {
        QList<EmployeeRow> out;
        const Result<Rows> rows = queue->sync([](Database &db) {
            return db.fetchAll(QStringLiteral("select * from employees order by id"));
        });
        EXPECT_TRUE(rows.ok());
        if (rows.ok())
            for (const Row &row : rows.value())
                out.append({row.text(QStringLiteral("email")), row.text(QStringLiteral("name")),
                            row.boolean(QStringLiteral("isCurrentUser")),
                            row.optionalText(QStringLiteral("phone"))});
        return out;
    }

    // Returns nullopt when the row is absent or the read failed; the second case lets tests assert
    // that no own row exists.
    std::optional<OwnUser> ownUser()
    {
        const Result<std::optional<Row>> row = queue->sync([](Database &db) {
            return db.fetchOne(QStringLiteral("select * from users where uid = 'current_user'"));
        });
        EXPECT_TRUE(row.ok());
        if (!row.ok() || !row.value())
            return std::nullopt;
        const Row &r = *row.value();
        return OwnUser{r.text(QStringLiteral("login")), r.text(QStringLiteral("title")),
                       r.int64(QStringLiteral("usn")), r.int64(QStringLiteral("titleUsn")),
                       r.boolean(QStringLiteral("isCurrentUser"))};
    }

    // Number of employees-table notifications since the last addEmployees.
    int employeeWrites = 0;
};

QJsonObject employee(const QString &email, const std::optional<QString> &name,
                     const std::optional<QString> &invite = {},
                     const std::optional<QString> &phone = {})
{
    QJsonObject o{{QStringLiteral("email"), email}};
    if (name)
        o.insert(QStringLiteral("name"), *name);
    if (invite)
        o.insert(QStringLiteral("invite"), *invite);
    if (phone)
        o.insert(QStringLiteral("phone"), *phone);
    return o;
}

// Takes any QJsonValue rather than an array, so a case can send a single object or another
// non-list value.
QJsonObject withEmployees(const QJsonValue &employees)
{
    return QJsonObject{{QStringLiteral("employees"), employees}};
}

} // namespace

TEST(VerifyUserReplyTest, EmployeesAndTheOwnUser)
{
    const EmployeeRow ann{QStringLiteral("a@x.org"), QStringLiteral("Ann"), false, {}};
    const EmployeeRow me{kMe, QStringLiteral("Me"), true, {}};
    const QJsonObject annJson = employee(ann.email, ann.name);
    const QJsonObject meJson = employee(kMe, QStringLiteral("Me"));

    struct Case
    {
        const char *name;
        std::optional<qint32> ownTitleUsn; // none: no own row
        std::optional<QString> login;      // the setting "Login"
        QList<EmployeeRow> stored;
        std::optional<QString> invited;
        QJsonObject reply;
        // When true, exactly one employees write and one navigator update are expected; when
        // false, the table must still equal stored.
        bool written;
        QList<EmployeeRow> after; // when written
        std::optional<QString> ownTitle; // none: no own row afterwards
        // nullopt means the invitedUsers setting must end as it started.
        std::optional<QString> invitedAfter;
        // Names expected from takeSuccessInvitedUserNames after this case's apply.
        QStringList acceptedNames;
    };
    const Case cases[] = {
        {"no employees key: table untouched", 0, kMe, {ann, me}, {}, QJsonObject(), false, {},
         QStringLiteral("Old Title"), {}, {}},
        {"empty list: table untouched", 0, kMe, {ann, me}, {}, withEmployees(QJsonArray()),
         false, {}, QStringLiteral("Old Title"), {}, {}},
        {"equal list: nothing written", 0, kMe, {ann, me}, {},
         withEmployees(QJsonArray{annJson, meJson}), false, {}, QStringLiteral("Me"), {}, {}},
        {"same employees in another order: nothing written", 0, kMe, {ann, me}, {},
         withEmployees(QJsonArray{meJson, annJson}), false, {}, QStringLiteral("Me"), {}, {}},
        {"one stored employee missing: replaced", 0, kMe, {ann, me}, {},
         withEmployees(QJsonArray{meJson}), true, {me}, QStringLiteral("Me"), {}, {}},
        {"a new name: replaced", 0, kMe, {ann, me}, {},
         withEmployees(QJsonArray{employee(ann.email, QStringLiteral("Anna")), meJson}), true,
         {{ann.email, QStringLiteral("Anna"), false, {}}, me}, QStringLiteral("Me"), {}, {}},
        {"no name: the e-mail, with the phone", 0, kMe, {}, {},
         withEmployees(QJsonArray{employee(QStringLiteral("b@x.org"), {}, {}, QStringLiteral("+1"))}),
         true, {{QStringLiteral("b@x.org"), QStringLiteral("b@x.org"), false, QStringLiteral("+1")}},
         QStringLiteral("Old Title"), {}, {}},
        {"a single object counts as a list of one", 0, kMe, {ann, me}, {}, withEmployees(annJson),
         true, {ann}, QStringLiteral("Old Title"), {}, {}},
        {"elements without an e-mail are skipped", 0, kMe, {ann}, {},
         withEmployees(QJsonArray{42, QJsonObject{{QStringLiteral("name"), QStringLiteral("X")}},
                                  annJson}),
         false, {}, QStringLiteral("Old Title"), {}, {}},
        {"the stored current-user flag differs: replaced", 0, kMe,
         {ann, {kMe, QStringLiteral("Me"), false, {}}}, {},
         withEmployees(QJsonArray{annJson, meJson}), true, {ann, me}, QStringLiteral("Me"), {}, {}},
        {"a local rename waiting to be sent keeps the title", 2, kMe, {ann, me}, {},
         withEmployees(QJsonArray{annJson, employee(kMe, QStringLiteral("New Me"))}), true,
         {ann, {kMe, QStringLiteral("New Me"), true, {}}}, QStringLiteral("Old Title"), {}, {}},
        {"no own row and no login: nothing applied", {}, {}, {ann}, {},
         withEmployees(QJsonArray{meJson}), false, {}, {}, {}, {}},
        {"no own row: made from the login, titled from the list", {}, kMe, {}, {},
         withEmployees(QJsonArray{employee(kMe, QStringLiteral("Me Myself"))}), true,
         {{kMe, QStringLiteral("Me Myself"), true, {}}}, QStringLiteral("Me Myself"), {}, {}},
        {"no own row, no employees: titled with the login", {}, kMe, {}, {}, QJsonObject(),
         false, {}, kMe, {}, {}},
        {"an accepted invitation leaves the setting", 0, kMe, {ann},
         QStringLiteral(",b@x.org,,a@x.org,"),
         withEmployees(QJsonArray{employee(ann.email, ann.name, QStringLiteral("0"))}), false, {},
         QStringLiteral("Old Title"), QStringLiteral(",b@x.org,"), {QStringLiteral("Ann")}},
        {"an invitation still open stays", 0, kMe, {ann}, QStringLiteral(",b@x.org,,a@x.org,"),
         withEmployees(QJsonArray{employee(ann.email, ann.name, QStringLiteral("1"))}), false, {},
         QStringLiteral("Old Title"), QStringLiteral(",b@x.org,,a@x.org,"), {}},
        {"an address that was not invited here", 0, kMe, {ann}, QStringLiteral(",b@x.org,"),
         withEmployees(QJsonArray{employee(ann.email, ann.name, QStringLiteral("0"))}), false, {},
         QStringLiteral("Old Title"), QStringLiteral(",b@x.org,"), {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new bench inside the loop keeps each case's database and settings apart from the
        // others.
        VerifyUserBench bench;
        ASSERT_TRUE(bench.ready());
        if (row.ownTitleUsn)
            bench.addOwnUser(*row.ownTitleUsn);
        bench.addEmployees(row.stored);
        // The absent case stores an empty QVariant; the own-row cases rely on this Login value
        // when no own row was seeded.
        bench.defaults.setValue(row.login ? QVariant(*row.login) : QVariant(), K::Login);
        bench.defaults.setValue(row.invited ? QVariant(*row.invited) : QVariant(),
                                K::invitedUsers);
        // The accepted names are read through a static call, so they outlive the bench; this call
        // clears names left by earlier cases before the exact comparison at the end.
        SDVerifyUserResponseJSON::takeSuccessInvitedUserNames();

        const Result<void> result = bench.apply(row.reply);
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(bench.employeeWrites, row.written ? 1 : 0);
        EXPECT_EQ(bench.navigatorUpdates, row.written ? 1 : 0);
        // Unwritten cases compare against the seeded rows, not against after, which is empty for
        // them.
        EXPECT_EQ(bench.employees(), row.written ? row.after : row.stored);
        const std::optional<OwnUser> own = bench.ownUser();
        ASSERT_EQ(own.has_value(), row.ownTitle.has_value());
        if (own) {
            EXPECT_EQ(own->title, *row.ownTitle);
            EXPECT_EQ(own->login, kMe);
            EXPECT_TRUE(own->isCurrentUser);
            // The list's title is server data: no counter moves, nothing is marked for upload.
            EXPECT_EQ(own->titleUsn, row.ownTitleUsn.value_or(0));
            // A seeded row keeps the usn 5 that addOwnUser gave it; a row the reply creates from
            // the login is expected to have usn 1.
            EXPECT_EQ(own->usn, row.ownTitleUsn ? 5 : 1);
        }
        // With invitedAfter absent, the setting must still hold the seeded value, which may itself
        // be absent.
        EXPECT_EQ(bench.defaults.stringValue(K::invitedUsers), row.invitedAfter ? row.invitedAfter
                                                                                : row.invited);
        EXPECT_EQ(SDVerifyUserResponseJSON::takeSuccessInvitedUserNames(), row.acceptedNames);
    }
}

// Checks the account settings taken from the reply: user id, byte counters and organisation
// fields, including which value types are accepted.
TEST(VerifyUserReplyTest, AccountSettings)
{
    const QJsonObject fullOrg{{QStringLiteral("name_org"), QStringLiteral("Org")},
                              {QStringLiteral("email_director"), QStringLiteral("boss@x.org")},
                              {QStringLiteral("name_director"), QStringLiteral("Boss")},
                              {QStringLiteral("str_usn_foto"), QStringLiteral("17")}};
    struct Case
    {
        const char *name;
        QJsonObject reply;
        QMap<K, QVariant> expected; // an invalid value: removed
    };
    const QVariant removed;
    // Worked examples: 10000000000.0 must come back as the qint64 10000000000, beyond 32 bits.
    // Text "u-42" is kept for userid, but text "123" for count_bytes removes the setting. A
    // numeric name_director removes it too, and 12.75 is stored as 12.
    const Case cases[] = {
        {"everything", QJsonObject{{QStringLiteral("userid"), 42},
                                   {QStringLiteral("count_bytes"), 123},
                                   {QStringLiteral("available_bytes"), 10000000000.0},
                                   {QStringLiteral("org_info"), fullOrg}},
         {{K::userID, 42}, {K::countBytes, 123}, {K::availableBytes, qint64(10000000000)},
          {K::nameOrg, QStringLiteral("Org")}, {K::emailDirector, QStringLiteral("boss@x.org")},
          {K::nameDirector, QStringLiteral("Boss")}, {K::strUsnFoto, QStringLiteral("17")}}},
        {"userid as text, counters as text",
         QJsonObject{{QStringLiteral("userid"), QStringLiteral("u-42")},
                     {QStringLiteral("count_bytes"), QStringLiteral("123")},
                     {QStringLiteral("org_info"),
                      QJsonObject{{QStringLiteral("name_org"), QStringLiteral("Org")},
                                  {QStringLiteral("name_director"), 5}}}},
         {{K::userID, QStringLiteral("u-42")}, {K::countBytes, removed},
          {K::availableBytes, removed}, {K::nameOrg, QStringLiteral("Org")},
          {K::emailDirector, removed}, {K::nameDirector, removed}, {K::strUsnFoto, removed}}},
        // Casting these to an integer would be undefined: no usable value.
        {"counters beyond the 64-bit range",
         QJsonObject{{QStringLiteral("userid"), 42},
                     {QStringLiteral("count_bytes"), 1e300},
                     {QStringLiteral("available_bytes"), -9.3e18}},
         {{K::userID, 42}, {K::countBytes, removed}, {K::availableBytes, removed}}},
        {"a fraction is cut", QJsonObject{{QStringLiteral("count_bytes"), 12.75}},
         {{K::countBytes, 12}}},
        {"nothing: all removed", QJsonObject{{QStringLiteral("userid"), QJsonValue::Null}},
         {{K::userID, removed}, {K::countBytes, removed}, {K::availableBytes, removed},
          {K::nameOrg, removed}, {K::emailDirector, removed}, {K::nameDirector, removed},
          {K::strUsnFoto, removed}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        VerifyUserBench bench;
        ASSERT_TRUE(bench.ready());
        bench.addOwnUser(0);
        // Every checked key starts at "before", so a removal can be told apart from a key that was
        // never written.
        for (auto it = row.expected.cbegin(); it != row.expected.cend(); ++it)
            bench.defaults.setValue(QStringLiteral("before"), it.key());
        ASSERT_TRUE(bench.apply(row.reply).ok());
        for (auto it = row.expected.cbegin(); it != row.expected.cend(); ++it) {
            SCOPED_TRACE(rawValue(it.key()).toStdString());
            const QVariant stored = bench.defaults.value(it.key());
            // An invalid expectation requires removal, a string requires the exact string, and a
            // number requires a non-string value equal as a long long, so both int and qint64
            // storage pass.
            if (!it.value().isValid()) {
                EXPECT_FALSE(stored.isValid()) << stored.toString().toStdString();
            } else if (it.value().typeId() == QMetaType::QString) {
                EXPECT_EQ(stored, it.value());
            } else {
                EXPECT_NE(stored.typeId(), QMetaType::QString);
                EXPECT_EQ(stored.toLongLong(), it.value().toLongLong());
            }
        }
    }
}

// An object under invite_info reaches the fixture's invitations unchanged; the settings object
// sets showTagsInNavigator from nav_show_tags 1 and stores usn 9.
TEST(VerifyUserReplyTest, InvitationAndSynchronisedSettings)
{
    VerifyUserBench bench;
    ASSERT_TRUE(bench.ready());
    bench.addOwnUser(0);
    const QJsonObject invite{{QStringLiteral("email_director"), QStringLiteral("boss@x.org")},
                             {QStringLiteral("uid_invite"), QStringLiteral("I-1")}};
    ASSERT_TRUE(bench
                    .apply(QJsonObject{{QStringLiteral("invite_info"), invite},
                                       {QStringLiteral("settings"),
                                        QJsonObject{{QStringLiteral("nav_show_tags"), 1},
                                                    {QStringLiteral("usn_nav_show_tags"), 9}}}})
                    .ok());
    EXPECT_EQ(bench.invitations, QList<QJsonObject>{invite});
    EXPECT_EQ(bench.defaults.int32Value(K::usn_field_nav_show_tags), 9);
    EXPECT_EQ(bench.defaults.value(K::showTagsInNavigator), QVariant(true));

    // Neither is applied when it is not an object.
    ASSERT_TRUE(bench
                    .apply(QJsonObject{{QStringLiteral("invite_info"), QStringLiteral("I-2")},
                                       {QStringLiteral("settings"), 5}})
                    .ok());
    // The second apply sends a string and a number; neither adds an invitation, so the list still
    // holds only the first.
    EXPECT_EQ(bench.invitations.size(), 1);
}

// A failed replacement of the employees leaves the old list, is logged and refuses the reply;
// the rest of the reply still applies.
TEST(VerifyUserReplyTest, FailedEmployeesTransaction)
{
    VerifyUserBench bench;
    ASSERT_TRUE(bench.ready());
    bench.addOwnUser(0);
    const EmployeeRow ann{QStringLiteral("a@x.org"), QStringLiteral("Ann"), false, {}};
    bench.addEmployees({ann});
    // The trigger aborts every insert into employees, so replacing Ann with Bob and Me fails
    // inside the database.
    ASSERT_TRUE(bench.queue
                    ->sync([](Database &db) {
                        return db.execute(QStringLiteral(
                            "create trigger refuse_employee before insert on employees begin "
                            "select raise(abort, 'disk says no'); end"));
                    })
                    .ok());
    // The mutex serialises appends in case log entries arrive from another thread.
    std::mutex mutex;
    QStringList errors;
    const int observer = Log::addObserver([&](const Log::Entry &entry) {
        std::lock_guard lock(mutex);
        if (entry.level == Log::Level::Error)
            errors.append(entry.message);
    });

    const Result<void> result = bench.apply(QJsonObject{
        {QStringLiteral("employees"),
         QJsonArray{employee(QStringLiteral("b@x.org"), QStringLiteral("Bob")),
                    employee(kMe, QStringLiteral("Me"))}},
        {QStringLiteral("userid"), 7}});
    // Removed before the assertions, so later failures cannot leave a capturing observer behind.
    Log::removeObserver(observer);

    // The refusal is reported as code 1 in SDSoapRequestErrorDomain with the Database kind.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, SDSoapRequestErrorDomain);
    EXPECT_EQ(result.error().code, 1);
    EXPECT_EQ(result.error().kind, Error::Kind::Database);
    EXPECT_EQ(bench.employees(), QList<EmployeeRow>{ann});
    EXPECT_EQ(bench.navigatorUpdates, 0);
    // The own title still changes to "Me" and userid 7 is stored, although the employee
    // replacement rolled back.
    EXPECT_EQ(bench.ownUser()->title, QStringLiteral("Me"));
    EXPECT_EQ(bench.defaults.value(K::userID).toInt(), 7);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("employees")));
}

// Every run applies this reply, and at a launch the screens' first reads hold the shared queue
// for most of a second: a reply that changes nothing here does not wait for it.
TEST(VerifyUserReplyTest, AReplyThatChangesNothingDoesNotWaitForTheSharedQueue)
{
    VerifyUserBench bench;
    ASSERT_TRUE(bench.ready());
    bench.addOwnUser(0);
    const EmployeeRow ann{QStringLiteral("a@x.org"), QStringLiteral("Ann"), false, {}};
    // Named like the own row's title, so the reply's entry for kMe changes neither table.
    const EmployeeRow me{kMe, QStringLiteral("Old Title"), true, {}};
    bench.addEmployees({ann, me});

    // The queue stays held until release. DeadlineRelease lets it go after 20 seconds, so a reply
    // that did wait still finishes, and done() then reports that the deadline fired.
    HeldQueue held(*bench.queue);
    {
        DeadlineRelease deadline(std::chrono::seconds(20), [&] { held.release(); });
        const Result<void> result = bench.apply(
            withEmployees(QJsonArray { employee(ann.email, ann.name), employee(kMe, me.name) }));
        EXPECT_TRUE(result.ok());
        EXPECT_FALSE(deadline.done()) << "the reply waited for the queue to be let go";
    }
    EXPECT_EQ(bench.employeeWrites, 0);
    EXPECT_EQ(bench.employees(), (QList<EmployeeRow> { ann, me }));
}

// The own row is read before the reply's changes are stored: a rename made in between is waiting
// to be sent and keeps its title, as it would had it been read.
TEST(VerifyUserReplyTest, ARenameMadeWhileTheReplyIsAppliedKeepsItsTitle)
{
    VerifyUserBench bench;
    ASSERT_TRUE(bench.ready());
    bench.addOwnUser(0);
    bench.addEmployees({ { kMe, QStringLiteral("Old Title"), true, {} } });
    // The hook renames the own row to "Mine" and sets titleUsn 3, marking a local change that is
    // waiting to be sent, while the reply is being applied.
    bench.queue->runBeforeBlockForTesting(0, [&] {
        ASSERT_TRUE(bench.queue
                        ->sync([](Database &db) {
                            return db.execute(QStringLiteral(
                                "update users set title = 'Mine', titleUsn = 3 "
                                "where uid = 'current_user'"));
                        })
                        .ok());
    });
    const Result<void> result
        = bench.apply(withEmployees(QJsonArray { employee(kMe, QStringLiteral("Server Name")) }));
    EXPECT_TRUE(result.ok());
    // The employees table takes the server's name, while the own row keeps the local title and its
    // titleUsn.
    EXPECT_EQ(bench.employees(),
        (QList<EmployeeRow> { { kMe, QStringLiteral("Server Name"), true, {} } }));
    const std::optional<OwnUser> own = bench.ownUser();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, QStringLiteral("Mine"));
    EXPECT_EQ(own->titleUsn, 3);
}

// A failed VerifyUser still applies its reply before the server's error is reported.
TEST(VerifyUserReplyTest, FailedReplyIsAppliedFirst)
{
    VerifyUserBench bench;
    ASSERT_TRUE(bench.ready());
    bench.addOwnUser(0);
    // Both settings are seeded so their removal shows that the error reply's account fields were
    // applied.
    bench.defaults.setValue(qint64(5), K::countBytes);
    bench.defaults.setValue(QStringLiteral("Org"), K::nameOrg);
    // The fake server answers VerifyUser with error code 25, which send must still report.
    bench.server.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(25));
    const SendOutcome o = bench.send(std::make_shared<SDVerifyUserRequestJSON>(
        QStringLiteral("S-1"), std::nullopt, std::nullopt, bench.context));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, 25);
    EXPECT_FALSE(bench.defaults.value(K::countBytes).isValid());
    EXPECT_FALSE(bench.defaults.value(K::nameOrg).isValid());
}

// The information message: stored in the interface language's variant when it is new (a text
// and a begin date other than the stored one), with the user's dismissal cleared and the
// navigator told; the same message again keeps the dismissal.
TEST(VerifyUserReplyTest, InformationMessage)
{
    VerifyUserBench bench;
    ASSERT_TRUE(bench.ready());
    bench.addOwnUser(0);
    // The expected text and link depend on the interface language: a locale starting with "ru"
    // selects the _ru variants.
    const bool russian = SDLocalization::currentLocale().startsWith(QStringLiteral("ru"));
    // The begin date is left out when empty, and the end date is fixed; dates are day.month.year
    // and are read as UTC.
    auto offer = [](const QString &begin, const QJsonObject &texts) {
        QJsonObject o = texts;
        if (!begin.isEmpty())
            o.insert(QStringLiteral("date_begin"), begin);
        o.insert(QStringLiteral("date_end"), QStringLiteral("01.06.2025 00:00:00"));
        return QJsonObject { { QStringLiteral("offer_info"), o } };
    };
    const QJsonObject both { { QStringLiteral("text_en"), QStringLiteral("Spring") },
        { QStringLiteral("text_ru"), QStringLiteral("Весна") },
        { QStringLiteral("link_en"), QStringLiteral("https://x.org/en") },
        { QStringLiteral("link_ru"), QStringLiteral("https://x.org/ru") } };

    ASSERT_TRUE(bench.apply(offer(QStringLiteral("01.03.2025 00:00:00"), both)).ok());
    // K::offerTextRu receives whichever language's text applies, despite its name.
    EXPECT_EQ(bench.defaults.stringValue(K::offerTextRu), russian ? "Весна" : "Spring");
    EXPECT_EQ(bench.defaults.stringValue(K::offerLink), russian ? "https://x.org/ru" : "https://x.org/en");
    EXPECT_EQ(bench.defaults.dateValue(K::offerDateBegin), QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(bench.defaults.dateValue(K::offerDateEnd), QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(bench.navigatorUpdates, 1);

    // Dismissed, then sent again: it stays dismissed and nothing is told.
    bench.defaults.setValue(true, K::offerHide);
    ASSERT_TRUE(bench.apply(offer(QStringLiteral("01.03.2025 00:00:00"), both)).ok());
    EXPECT_TRUE(bench.defaults.boolValue(K::offerHide));
    EXPECT_EQ(bench.navigatorUpdates, 1);

    // The same message under the other interface language: its text and link follow the
    // language, the dismissal stays.
    test::withLanguage(QString::fromLatin1(russian ? "en" : "ru"), [&] {
        ASSERT_TRUE(bench.apply(offer(QStringLiteral("01.03.2025 00:00:00"), both)).ok());
        EXPECT_EQ(bench.defaults.stringValue(K::offerTextRu), russian ? "Spring" : "Весна");
        EXPECT_EQ(bench.defaults.stringValue(K::offerLink), russian ? "https://x.org/en" : "https://x.org/ru");
    });
    EXPECT_TRUE(bench.defaults.boolValue(K::offerHide));
    EXPECT_EQ(bench.navigatorUpdates, 2);

    // What is no message changes nothing: no text, no begin date, no object.
    const QJsonObject noMessage[] = {
        offer(QStringLiteral("02.03.2025 00:00:00"), { { QStringLiteral("text_en"), QStringLiteral(" ") } }),
        offer(QString(), both),
        offer(QStringLiteral("not a date"), both),
        QJsonObject { { QStringLiteral("offer_info"), QStringLiteral("Spring") } },
    };
    for (const QJsonObject &reply : noMessage) {
        ASSERT_TRUE(bench.apply(reply).ok());
        EXPECT_TRUE(bench.defaults.boolValue(K::offerHide));
        EXPECT_EQ(bench.navigatorUpdates, 2);
    }

    // A new message, only in English: shown again, in English, without a link.
    ASSERT_TRUE(bench.apply(offer(QStringLiteral("05.03.2025 10:00:00"),
                                { { QStringLiteral("text_en"), QStringLiteral("Summer") } }))
                    .ok());
    EXPECT_FALSE(bench.defaults.boolValue(K::offerHide));
    EXPECT_EQ(bench.defaults.stringValue(K::offerTextRu), "Summer");
    EXPECT_FALSE(bench.defaults.stringValue(K::offerLink));
    EXPECT_EQ(bench.navigatorUpdates, 3);
}
