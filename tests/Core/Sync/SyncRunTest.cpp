/*
 * Tests SDSync runs against SyncFixture. Each test scripts transport outcomes per message, starts
 * a run through run(), and checks the messages sent, the run's error and flags, and what ended up
 * in the settings and the database. Most tests are tables of rows inside one test. The fixture's
 * database and settings persist across rows, so each row resets the call log, the settings and the
 * tables it depends on before it runs. The cases cover list and credential choice, early ends,
 * failed messages, the full-sync-pending mark, sign-in callbacks, the first-run window and wizard,
 * upload marks, createUsers and the removal tables.
 */
#include "Core/Records/CardRem.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskRem.h"
#include "Core/Sync/SDSync.h"

#include "Core/Sync/SyncFixture.h"
#include "Core/Database/GuiThreadGuard.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs SDSync on the test's own thread: the run is driven by queued completions, so the event
// loop of whatever thread it lives on carries it.
class SyncRunTest : public SyncFixture
{
protected:
    // Replacing m_run destroys the previous SDSync, so a reference returned by an earlier call
    // must not be used after the next call. If waitUntil reports false, the EXPECTs fail but the
    // run is still returned for the remaining checks.
    SDSync &run(SDSync::Params params = {})
    {
        sessionIds.clear();
        m_run = std::make_unique<SDSync>(environment(), std::move(params), nullptr);
        bool finished = false;
        // Using the run as the context object ties the connection's lifetime to it.
        QObject::connect(
            m_run.get(), &SDSync::finished, m_run.get(), [&finished]() { finished = true; });
        QObject::connect(m_run.get(), &SDSync::sessionIdChanged, m_run.get(),
            [this](const QString &id) { sessionIds << id; });
        m_run->start();
        EXPECT_TRUE(waitUntil([&finished]() { return finished; }));
        EXPECT_FALSE(m_run->isExecuting());
        return *m_run;
    }

    // The earliest recorded call with that message name, or nullopt if none was sent.
    std::optional<FakeSyncTransport::Call> firstCall(const QString &message) const
    {
        for (const auto &call : script.calls())
            if (call.message == message)
                return call;
        return std::nullopt;
    }

    // The run in progress (or the last one).
    SDSync *current() const { return m_run.get(); }

    QStringList sessionIds;

private:
    // The program runs a sync on the scheduler's worker thread.
    const GuiThreadGuard::WorkerStandIn m_standIn;
    std::unique_ptr<SDSync> m_run;
};

// One case of the list-choice test. An empty optional means the setting is cleared or the
// parameter is not given.
struct ListRow
{
    const char *name;
    std::optional<QString> stored; // "uidSession" in the settings
    std::optional<QString> passed; // handed by the scheduler
    bool needFullSync;
    std::optional<QString> appleId; // "uniqueAppleIDIdentifier"
    std::optional<QString> login; // given by a sign-in
    std::optional<QString> password;
    bool expectFull;
    QString expectSession; // the id every message carries
    std::optional<QString> expectLogin;
    std::optional<QString> expectPassword;
    std::optional<QString> expectAppleId;
};

} // namespace

// Example: the row with stored STORED and passed PASSED expects the incremental list, with every
// message carrying STORED and sessionIds holding just STORED.
TEST_F(SyncRunTest, ChoosesTheListTheSessionIdAndTheCredentials)
{
    const std::optional<QString> none;
    // The session id every full-list row expects its CreateSession to yield and the run to store.
    const QString fresh = QStringLiteral("SESSION-NEW");
    const ListRow rows[] = {
        { "no session id: full list with a new session", none, none, false, none, none, none, true,
            fresh, QStringLiteral("a@b.c"), QStringLiteral("pw-123456"), none },
        { "a known session id: incremental list", none, QStringLiteral("PASSED"), false, none, none,
            none, false, QStringLiteral("PASSED"), none, none, none },
        { "an empty session id counts as none", none, QString(), false, none, none, none, true,
            fresh, QStringLiteral("a@b.c"), QStringLiteral("pw-123456"), none },
        { "the stored session id wins over the passed one", QStringLiteral("STORED"),
            QStringLiteral("PASSED"), false, none, none, none, false, QStringLiteral("STORED"),
            none, none, none },
        { "the stored session id serves without a passed one", QStringLiteral("STORED"), none,
            false, none, none, none, false, QStringLiteral("STORED"), none, none, none },
        { "a full sync asked for: full list despite a session id", none, QStringLiteral("PASSED"),
            true, none, none, none, true, fresh, QStringLiteral("a@b.c"),
            QStringLiteral("pw-123456"), none },
        { "the sign-in's login and password", none, none, false, none, QStringLiteral("new@x.y"),
            QStringLiteral("typed-pw"), true, fresh, QStringLiteral("new@x.y"),
            QStringLiteral("typed-pw"), none },
        { "a stored provider identifier wins over a given login and password", none, none, false,
            QStringLiteral("APPLE-ID-1"), QStringLiteral("new@x.y"), QStringLiteral("typed-pw"),
            true, fresh, none, none, QStringLiteral("APPLE-ID-1") },
    };
    for (const ListRow &row : rows) {
        SCOPED_TRACE(row.name);
        script.clearCalls();
        // Both settings are written in every row because a full run stores the new session.
        // Without this, an earlier row's value would decide the next row.
        defaults->setValue(row.stored ? QVariant(*row.stored) : QVariant(), K::uidSession);
        defaults->setValue(
            row.appleId ? QVariant(*row.appleId) : QVariant(), K::uniqueAppleIDIdentifier);

        SDSync::Params params;
        params.uidSession = row.passed;
        params.needFullSync = row.needFullSync;
        params.login = row.login;
        params.password = row.password;
        SDSync &sync = run(params);

        EXPECT_FALSE(sync.error().has_value());
        EXPECT_EQ(sync.isFullSync(), row.expectFull);
        EXPECT_EQ(script.messages(), row.expectFull ? fullMessages() : incrementalMessages());
        for (const auto &call : script.calls()) {
            // CreateSession is the call that obtains the session, so it is not checked for one.
            if (call.message != QLatin1String("CreateSession")) {
                EXPECT_EQ(call.uidSession, row.expectSession) << call.message.toStdString();
            }
            if (call.message == QLatin1String("ProcessAll")
                || call.message == QLatin1String("PutAll")) {
                EXPECT_EQ(call.isFullSync, row.expectFull);
            }
        }
        if (row.expectFull) {
            const auto create = firstCall(QStringLiteral("CreateSession"));
            ASSERT_TRUE(create);
            EXPECT_EQ(create->login, row.expectLogin);
            EXPECT_EQ(create->password, row.expectPassword);
            EXPECT_EQ(create->appleId, row.expectAppleId);
            EXPECT_EQ(defaults->stringValue(K::uidSession), fresh) << "the new session is stored";
        }
        EXPECT_EQ(sessionIds, QStringList { row.expectSession }) << "told to the scheduler once";
        EXPECT_EQ(SDSync::currentUserEmail(), row.login ? row.login : QStringLiteral("a@b.c"));
    }
}

// One early-end case. arrange changes the script or the settings before the run, and
// expectMessages is the whole list of messages sent.
struct EarlyEndRow
{
    const char *name;
    std::function<void(SyncRunTest &, FakeSyncTransport::Script &, SDUserDefaults &)> arrange;
    std::optional<QString> passedSession;
    int expectCode;
    QStringList expectMessages;
};

// A missing password sends nothing (NoCredentials). A CreateSession scripted with a default
// Outcome stops after that message (NoSession). A GetSessionChanges scripted with a default
// Outcome stops before PutAll (NoOrderMark).
TEST_F(SyncRunTest, EarlyEndsAreErrorsOfTheirOwnDomainAndSendNothingFurther)
{
    const EarlyEndRow rows[] = {
        { "no login and password and no provider identifier",
            [](SyncRunTest &, FakeSyncTransport::Script &, SDUserDefaults &d) {
                d.setValue(QVariant(), SETTINGS_KEY::Password);
            },
            std::nullopt, SDSync::NoCredentials, {} },
        { "CreateSession without a session id",
            [](SyncRunTest &, FakeSyncTransport::Script &s, SDUserDefaults &) {
                s.enqueue(QStringLiteral("CreateSession"), Outcome());
            },
            std::nullopt, SDSync::NoSession, { "CreateSession" } },
        { "GetSessionChanges without an order mark: local changes are not sent",
            [](SyncRunTest &, FakeSyncTransport::Script &s, SDUserDefaults &) {
                s.enqueue(QStringLiteral("GetSessionChanges"), Outcome());
            },
            QStringLiteral("S1"), SDSync::NoOrderMark,
            { "VerifyUser", "ProcessAll", "GetSessionChanges" } },
    };
    for (const EarlyEndRow &row : rows) {
        SCOPED_TRACE(row.name);
        script.clearCalls();
        // Restored in every row because the first row's arrange clears it.
        defaults->setValue(QStringLiteral("pw-123456"), K::Password);
        row.arrange(*this, script, *defaults);
        SDSync::Params params;
        params.uidSession = row.passedSession;
        SDSync &sync = run(params);

        ASSERT_TRUE(sync.error().has_value());
        EXPECT_EQ(sync.error()->domain, QString(SDSync::kErrorDomain));
        EXPECT_EQ(sync.error()->code, row.expectCode);
        EXPECT_FALSE(sync.wasCancelled());
        EXPECT_EQ(script.messages(), row.expectMessages);
        // lastSyncDate still holds the in-progress text after an early end.
        EXPECT_EQ(defaults->stringValue(K::lastSyncDate), syncProcessText());
    }
}

// Rows are every non-transfer message of both lists, each failed with code 2. The expected
// messages are the list up to and including the failing one. For example, a full run failing at
// ProcessAll (index 2) expects mid(0, 3): CreateSession, VerifyUser, ProcessAll.
TEST_F(SyncRunTest, AFailedMessageEndsTheRunWithItsError)
{
    struct Row
    {
        bool incremental;
        QString failing;
    };
    std::vector<Row> rows;
    for (const QString &m : fullMessages())
        if (!m.startsWith(QLatin1String("upload")) && !m.startsWith(QLatin1String("download")))
            rows.push_back({ false, m });
    for (const QString &m : incrementalMessages())
        if (!m.startsWith(QLatin1String("upload")) && !m.startsWith(QLatin1String("download")))
            rows.push_back({ true, m });

    for (const Row &row : rows) {
        SCOPED_TRACE((row.incremental ? "incremental, " : "full, ") + row.failing.toStdString());
        script.clearCalls();
        // Cleared so that full rows get the full list. Incremental rows pass S1 instead.
        defaults->setValue(QVariant(), K::uidSession);
        script.enqueue(row.failing, Outcome::failure(2));
        SDSync::Params params;
        if (row.incremental)
            params.uidSession = QStringLiteral("S1");
        SDSync &sync = run(params);

        const QStringList &list = row.incremental ? incrementalMessages() : fullMessages();
        const QStringList expected = list.mid(0, list.indexOf(row.failing) + 1);
        EXPECT_EQ(script.messages(), expected);
        ASSERT_TRUE(sync.error().has_value());
        EXPECT_EQ(sync.error()->code, 2);
        EXPECT_EQ(sync.error()->domain, QStringLiteral("SDSoapRequestErrorDomain"));
        // A failure marks the run as cancelled while wasCancelled stays false.
        EXPECT_TRUE(sync.isCancelled());
        EXPECT_FALSE(sync.wasCancelled()) << "a failure is no cancel from outside";
    }
}

// A new session's change feed may start when the session is made: until a full download on it
// has been applied, every run takes the full list, whatever the request and whichever id the
// scheduler passes. The mark lives in the settings store, so a restart keeps it.
TEST_F(SyncRunTest, ANewSessionGoesIncrementalOnlyAfterItsFullDownload)
{
    // Each row fails or cancels the first run at one point. expectPending states whether
    // fullSyncPending survives it, and so whether the second run, given the new id, still takes
    // the full list.
    struct Row
    {
        const char *name;
        QString failing; // the message that fails in the first run; empty: none
        bool cancelAfterCreateSession;
        bool expectPending;
    };
    const Row rows[] = {
        { "VerifyUser fails", QStringLiteral("VerifyUser"), false, true },
        { "ProcessAll fails", QStringLiteral("ProcessAll"), false, true },
        { "cancelled as CreateSession answers", {}, true, true },
        { "PutAll fails after the download", QStringLiteral("PutAll"), false, false },
        { "the first run succeeds", {}, false, false },
    };
    const QString fresh = QStringLiteral("SESSION-NEW");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults->setValue(QVariant(), K::uidSession);
        defaults->setValue(QVariant(), K::fullSyncPending);
        script.clearCalls();
        if (!row.failing.isEmpty())
            script.enqueue(row.failing, Outcome::failure(2));
        if (row.cancelAfterCreateSession) {
            Outcome created;
            created.uidSession = fresh;
            // The cancel happens before the run sees the CreateSession reply. The run therefore
            // already holds the new session, yet the mark stays pending.
            created.beforeCompletion = [this]() { current()->cancel(); };
            script.enqueue(QStringLiteral("CreateSession"), created);
        }

        // No session known, an ordinary request.
        SDSync &first = run();
        EXPECT_TRUE(first.isFullSync());
        EXPECT_FALSE(first.needFullSync()) << "the request stays as it was";
        EXPECT_EQ(sessionIds, QStringList { fresh }) << "the scheduler holds the new session";
        EXPECT_EQ(defaults->boolValue(K::fullSyncPending), row.expectPending);

        // The next ordinary request, with the session the scheduler holds.
        script.clearCalls();
        SDSync::Params params;
        params.uidSession = fresh;
        SDSync &next = run(params);
        EXPECT_FALSE(next.error().has_value());
        EXPECT_EQ(next.isFullSync(), row.expectPending);
        EXPECT_EQ(script.messages(), row.expectPending ? fullMessages() : incrementalMessages());
        // The second run ends well in every row, so the mark is cleared whichever list it took.
        EXPECT_FALSE(defaults->boolValue(K::fullSyncPending)) << "the download is complete";
    }
}

// createSessionErrorBlock hears failures of CreateSession and VerifyUser only; a ProcessAll or
// PutAll failure leaves it at zero. Example: VerifyUser failing gives created 1, verified 0 and
// one error with code 11.
TEST_F(SyncRunTest, SignInCallbacksHearOfEachOutcomeOnce)
{
    struct Row
    {
        const char *name;
        QString failing; // empty: nothing fails
        int expectCreated;
        int expectVerified;
        int expectErrors;
    };
    const Row rows[] = {
        { "a successful run", QString(), 1, 1, 0 },
        { "CreateSession fails", QStringLiteral("CreateSession"), 0, 0, 1 },
        { "VerifyUser fails", QStringLiteral("VerifyUser"), 1, 0, 1 },
        { "ProcessAll fails after VerifyUser succeeded", QStringLiteral("ProcessAll"), 1, 1, 0 },
        { "PutAll fails", QStringLiteral("PutAll"), 1, 1, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        script.clearCalls();
        defaults->setValue(QVariant(), K::uidSession);
        if (!row.failing.isEmpty())
            script.enqueue(row.failing, Outcome::failure(11));
        int created = 0, verified = 0, errors = 0;
        int errorCode = 0;
        SDSync::Params params;
        params.login = QStringLiteral("new@x.y");
        params.password = QStringLiteral("typed-pw");
        // The script's default CreateSession reply carries the QString "CreateSession reply" as
        // its response.
        params.createSessionSuccessBlock = [&](const SyncTransport::Reply &reply) {
            ++created;
            EXPECT_EQ(
                std::any_cast<QString>(reply.response), QStringLiteral("CreateSession reply"));
        };
        params.verifyUserSuccessBlock = [&](const SyncTransport::Reply &) { ++verified; };
        params.createSessionErrorBlock = [&](const Error &e) {
            ++errors;
            errorCode = e.code;
        };
        run(params);
        EXPECT_EQ(created, row.expectCreated);
        EXPECT_EQ(verified, row.expectVerified);
        EXPECT_EQ(errors, row.expectErrors);
        if (row.expectErrors) {
            EXPECT_EQ(errorCode, 11);
        }
    }
}

// The wizard is shown only on a successful sign-in run with no check mark and no task of the
// user's own, and the mark becomes "YES" whenever the check was made. A failure with a stored
// login still shows the window and clears goToTaskList. A failure with no stored login shows
// nothing and leaves goToTaskList set.
TEST_F(SyncRunTest, ASignInRunBringsUpTheMainWindowAndMakesTheFirstRunCheck)
{
    struct Row
    {
        const char *name;
        bool fail;
        bool loginStored;
        bool signInNow;
        bool ownTask;
        QString wizardMark;
        int expectShown;
        bool expectGoToTaskListAfter;
        bool expectWizard;
        QString expectWizardMark;
    };
    const Row rows[] = {
        { "first run after a sign-in on an empty account", false, true, true, false, QString(), 1,
            true, true, "YES" },
        { "first run after a sign-in on an account with its own task", false, true, true, true,
            QString(), 1, true, false, "YES" },
        { "the check was made before", false, true, true, false, "YES", 1, true, false, "YES" },
        { "no sign-in just happened", false, true, false, false, QString(), 1, true, false,
            QString() },
        { "a failure with a stored login shows the local data", true, true, true, false, QString(),
            1, false, false, QString() },
        { "a failure without a stored login keeps the mark for the next run", true, false, true,
            false, QString(), 0, true, false, QString() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Tasks are cleared per row, so only the ownTask row has a task whose customer is the
        // current user.
        exec(QStringLiteral("DELETE FROM Tasks"));
        if (row.ownTask)
            exec(QStringLiteral("INSERT INTO Tasks (uid, name, customerEmail, createTime, "
                                "name_lc, customerIsCurrentUser) VALUES ('T1', 'n', 'a@b.c', "
                                "'2024-01-01 00:00:00', 'n', 1)"));
        mainWindowShown = 0;
        showStartupWizard = false;
        signInNow = row.signInNow;
        defaults->setValue(row.wizardMark.isEmpty() ? QVariant() : QVariant(row.wizardMark),
            K::checkWizardShowOrNo);
        script.clearCalls();
        defaults->setValue(QVariant(), K::uidSession);
        if (row.fail)
            script.enqueue(QStringLiteral("VerifyUser"), Outcome::failure(2));

        SDSync::Params params;
        params.goToTaskList = true;
        params.login = QStringLiteral("a@b.c");
        params.password = QStringLiteral("pw");
        // Cleared after the parameters are set and restored at the end of the row, so the
        // following rows start with a stored login.
        if (!row.loginStored)
            defaults->setValue(QVariant(), K::Login);
        SDSync &sync = run(params);
        // Processes events still queued after finished before the counters and flags are read.
        drainEvents();

        EXPECT_EQ(mainWindowShown, row.expectShown);
        EXPECT_EQ(sync.goToTaskList(), row.expectGoToTaskListAfter);
        EXPECT_EQ(showStartupWizard, row.expectWizard);
        EXPECT_EQ(defaults->stringValue(K::checkWizardShowOrNo).value_or(QString()),
            row.expectWizardMark);
        defaults->setValue(QStringLiteral("a@b.c"), K::Login);
    }
}

// Two tags are marked for sending, but the PutAll outcome reports only FORCED as carried. The test
// checks that only that row's mark is cleared, and only when the upload succeeds. A settings
// change made inside the upload's completion window must leave the settings upload pending, both
// in memory and in the stored mark.
TEST_F(SyncRunTest, UploadMarksAreClearedOnlyOnceTheServerAcceptedTheUpload)
{
    struct Row
    {
        const char *name;
        bool putAllFails;
        bool settingsChangeDuringUpload;
        int expectNeedSendObject;
        bool expectSettingsStillPending;
    };
    const Row rows[] = {
        { "accepted upload", false, false, 0, false },
        { "failed upload keeps every mark", true, false, 1, true },
        { "a settings change made during the upload stays pending", false, true, 0, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("DELETE FROM tags"));
        addTag(QStringLiteral("FORCED"), 7, 1);
        addTag(QStringLiteral("OTHER"), 7, 1);
        // Toggled rather than set, so each row is a real change whatever the previous row left
        // behind.
        syncSettings->set_showTagsInNavigator(!syncSettings->values().showTagsInNavigator);
        ASSERT_TRUE(syncSettings->values().needUploadData);

        Outcome put = row.putAllFails ? Outcome::failure(1) : Outcome();
        put.forcedSends = { { &Tag::meta(), { QStringLiteral("FORCED") } } };
        if (row.settingsChangeDuringUpload) {
            SDSyncSettings *settings = syncSettings.get();
            // Runs before the PutAll completion, i.e. after the settings were sent and before the
            // reply is handled.
            put.beforeCompletion = [settings]() {
                settings->set_showMarkersInNavigator(!settings->values().showMarkersInNavigator);
            };
        }
        script.enqueue(QStringLiteral("PutAll"), put);
        SDSync::Params params;
        params.uidSession = QStringLiteral("S1");
        run(params);

        EXPECT_EQ(
            value(QStringLiteral("select needSendObject from tags where uid = 'FORCED'")).toInt(),
            row.expectNeedSendObject);
        EXPECT_EQ(
            value(QStringLiteral("select needSendObject from tags where uid = 'OTHER'")).toInt(), 1)
            << "only the rows the upload carried";
        EXPECT_EQ(syncSettings->values().needUploadData, row.expectSettingsStillPending);
        EXPECT_EQ(defaults->boolValue(K::needUploadSyncSettings), row.expectSettingsStillPending)
            << "the mark on disk follows";
    }
}

TEST_F(SyncRunTest, CreateUsersGivesEveryEmployeeAUserAfterTheLargestOrder)
{
    const auto employee = [this](const QString &email, const QString &name, int isCurrent) {
        exec(QStringLiteral("INSERT INTO Employees (email, name, isCurrentUser) VALUES (?, ?, ?)"),
            { email, name, isCurrent });
    };
    const auto user = [this](const QString &uid, const QString &login, int order) {
        exec(QStringLiteral("INSERT INTO users (uid, login, title, orderInt) VALUES (?, ?, ?, ?)"),
            { uid, login, login, order });
    };

    // An empty users table: nothing to order after, nothing inserted.
    employee(QStringLiteral("carol@x.com"), QStringLiteral("Carol"), 0);
    // With the users table empty the call inserts nothing, even though an employee exists.
    auto created = SDSync::createUsers(*queue);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(*created, 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from users")).toInt(), 0);

    user(QStringLiteral("current_user"), QStringLiteral("a@b.c"), 2);
    user(QStringLiteral("U-BOB"), QStringLiteral("Bob@x.com"), 5);
    employee(QStringLiteral("Bob@x.com"), QStringLiteral("Bob"), 0); // has a row
    employee(QStringLiteral("bob@x.com"), QStringLiteral("Bob lower"), 0); // case differs
    employee(QStringLiteral("o'hara@x.com"), QStringLiteral("O'Hara"), 0); // a quote
    employee(QStringLiteral("a@b.c"), QStringLiteral("Me"), 1); // the user
    employee(QStringLiteral("carol@x.com"), QStringLiteral("Carol again"), 0); // twice

    created = SDSync::createUsers(*queue);
    ASSERT_TRUE(created.ok()) << created.error().detail.toStdString();
    EXPECT_EQ(*created, 3);

    // Rows with orderInt above 5 are exactly the ones this call inserted; ordered by orderInt,
    // they follow the employees' insertion order.
    const Rows inserted = rows(QStringLiteral(
        "select uid, login, title, orderInt from users where orderInt > 5 order by orderInt"));
    ASSERT_EQ(inserted.size(), 3u);
    const QStringList logins { "carol@x.com", "bob@x.com", "o'hara@x.com" };
    const QStringList titles { "Carol", "Bob lower", "O'Hara" };
    // Upper-case hex in groups of 8-4-4-4-12.
    const QRegularExpression upperUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inserted[i].text(QStringLiteral("login")), logins[i]);
        EXPECT_EQ(inserted[i].text(QStringLiteral("title")), titles[i]);
        EXPECT_EQ(inserted[i].int64(QStringLiteral("orderInt")), 6 + i);
        EXPECT_TRUE(upperUuid.match(inserted[i].text(QStringLiteral("uid"))).hasMatch());
    }

    // A second run has nothing left to add.
    created = SDSync::createUsers(*queue);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(*created, 0);
}

// A removal waits for the server's confirmation only until a run that sent it ends. A run that
// ends well lets go of those it sent that the server neither confirmed nor carried out, and only
// those: a removal no message of the run carried (made while it went) waits for the next run. A
// run that fails or is cancelled keeps every removal.
TEST_F(SyncRunTest, UnconfirmedRemovalsGoOnlyWhenTheRunThatSentThemEndsWell)
{
    // Example of a good end: ProcessAll carries SENT and CONFIRMED, and its reply deletes
    // CONFIRMED. PutAll carries SENT again plus CARD. The run then drops SENT and CARD, counting
    // 2, and leaves LATER, which no message carried. A failed or cancelled PutAll drops none, so
    // SENT and CARD remain beside LATER.
    struct Case
    {
        const char *name;
        bool putAllFails;
        bool cancelDuringPutAll;
        int expectDropped;
        QStringList expectTaskRem;
        QStringList expectCardRem;
    };
    const Case cases[] = {
        { "a good end", false, false, 2, { "LATER" }, {} },
        { "a failed upload", true, false, 0, { "LATER", "SENT" }, { "CARD" } },
        { "a cancel during the upload", false, true, 0, { "LATER", "SENT" }, { "CARD" } },
    };
    using Removals = std::vector<SyncTransport::RemovalsSent>;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        script.clearCalls();
        exec(QStringLiteral("DELETE FROM TaskRem"));
        exec(QStringLiteral("DELETE FROM CardRem"));
        for (const char *uid : { "SENT", "CONFIRMED", "LATER" })
            exec(QStringLiteral("INSERT INTO TaskRem (uid) VALUES (?)"), { QLatin1String(uid) });
        exec(QStringLiteral("INSERT INTO CardRem (uid) VALUES ('CARD')"));

        Outcome processAll;
        processAll.removalsSent = Removals { { &TaskRem::meta(),
            { QStringLiteral("SENT"), QStringLiteral("CONFIRMED") } } };
        // Its reply confirms one: the applier takes it out of its removal table.
        processAll.beforeCompletion
            = [this]() { exec(QStringLiteral("DELETE FROM TaskRem WHERE uid = 'CONFIRMED'")); };
        script.enqueue(QStringLiteral("ProcessAll"), processAll);
        Outcome putAll = row.putAllFails ? Outcome::failure(1) : Outcome();
        putAll.removalsSent = Removals { { &TaskRem::meta(), { QStringLiteral("SENT") } },
            { &CardRem::meta(), { QStringLiteral("CARD") } } };
        if (row.cancelDuringPutAll)
            putAll.beforeCompletion = [this]() { current()->cancel(); };
        script.enqueue(QStringLiteral("PutAll"), putAll);

        SDSync::Params params;
        params.uidSession = QStringLiteral("S1");
        SDSync &sync = run(params);
        EXPECT_EQ(sync.removalsDropped(), row.expectDropped);
        // Sorted by uid so the comparison does not depend on row order; "LATER" comes before
        // "SENT".
        const auto uids = [this](const char *table) {
            QStringList out;
            for (const Row &r :
                rows(QStringLiteral("SELECT uid FROM %1 ORDER BY uid").arg(QLatin1String(table))))
                out << r.text(QStringLiteral("uid"));
            return out;
        };
        EXPECT_EQ(uids("TaskRem"), row.expectTaskRem);
        EXPECT_EQ(uids("CardRem"), row.expectCardRem);
    }
}
