/*
 * Tests how ServerAPI schedules sync runs against the fixture's scripted server. The script
 * records each message and plays the Outcome enqueued for it: success, failure with a code and
 * domain, or a hold until the test releases it. SetUp wires ServerAPI's hooks and notifications to
 * counters and short delays. The tests then drive startSync, createSessionAndSync, cancelSync,
 * sessionRejected and logoutStopSync, and read the message order against fullMessages() (no
 * session yet) or incrementalMessages(). They also check follow-up runs, toasts, the stored
 * session and credentials, and lastSyncDate. Waits go through waitUntil and drainEvents, because
 * runs end on the worker thread.
 */
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskRem.h"
#include "Core/Sync/SDSync.h"
#include "Core/Sync/SDTransportError.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/SyncChangeList.h"
#include "Core/Task/Task.h"

#include "Core/Sync/SyncFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Counts finishNotify calls into a counter the fixture owns, held by reference, so the fixture
// must outlive every change list the runs make.
class CountingChangeList final : public SyncChangeList
{
public:
    explicit CountingChangeList(int &count)
        : m_count(count)
    { }
    void finishNotify() override { ++m_count; }

private:
    int &m_count;
};

class SchedulerTest : public SyncFixture
{
public:
    void SetUp() override
    {
        SyncFixture::SetUp();
        ServerAPI::Hooks hooks;
        hooks.run = environment();
        // Each run gets a new change list that shares the fixture's counter, so changeListNotifies
        // counts finished runs that notified.
        hooks.makeChangeList
            = [this]() { return std::make_shared<CountingChangeList>(changeListNotifies); };
        hooks.rebuildReminders = [this]() { ++reminderRebuilds; };
        hooks.signedOut = [this]() { ++signOuts; };
        // Once asked for, the sign-in window counts as loaded, and signInWindowLoaded reports that
        // from then on.
        hooks.requestSignIn = [this]() {
            ++signInRequests;
            signInWindowLoaded = true;
        };
        hooks.signInWindowLoaded = [this]() { return signInWindowLoaded; };
        // Records the session each channel is opened for and hands back a bare QObject as the
        // channel; its count shows whether an open channel is reused.
        hooks.openChannel = [this](const QString &uidSession) {
            channelSessions << uidSession;
            return std::make_unique<QObject>();
        };
        api = std::make_unique<ServerAPI>(hooks, notifications, clock);
        // The first member is the restart delay after an invalid session (3000 ms by default, as
        // the first test checks); the others set the pauses before retries after a failure.
        api->setDelays({ 150ms, 100ms, 400ms });
        // Using api as the context object ties the connection to api's lifetime, so runsStarted
        // and runsEnded count both edges of every run.
        QObject::connect(
            api.get(), &ServerAPI::syncInProgressChanged, api.get(), [this](bool inProgress) {
                if (inProgress)
                    ++runsStarted;
                else
                    ++runsEnded;
            });
        (void)notifications.addObserver(QString(NotificationName::syncCompleted),
            [this](const Notification &) { ++syncCompleted; });
        (void)notifications.addObserver(
            QString(NotificationName::showToastNotification), [this](const Notification &n) {
                toasts << n.userInfo.value(QString(kShowToastTitleKey)).toString();
            });
    }

    void TearDown() override { api.reset(); }

    bool waitRunsEnded(int count)
    {
        // Uses >= so the wait also succeeds when more runs have already ended than asked for.
        return waitUntil([this, count]() { return runsEnded >= count; });
    }
    bool waitHeld(const QString &message)
    {
        return waitUntil([this, message]() { return script.heldCount(message) > 0; });
    }
    // Starts a run and waits until its first message is held.
    void startHeldAt(const QString &message, Outcome held = Outcome::held(), bool full = false)
    {
        // The hold is forced on, so a failure outcome passed in is held too and only fails once
        // released.
        held.hold = true;
        script.enqueue(message, held);
        api->startSync(full);
        ASSERT_TRUE(waitHeld(message));
    }
    QVariant lastSyncDate() const { return defaults->value(K::lastSyncDate); }
    QStringList messagesFrom(int index) const { return script.messages().mid(index); }

    NotificationCenter notifications;
    std::unique_ptr<ServerAPI> api;
    int runsStarted = 0;
    int runsEnded = 0;
    int syncCompleted = 0;
    QStringList toasts;
    int changeListNotifies = 0;
    int reminderRebuilds = 0;
    int signOuts = 0;
    int signInRequests = 0;
    bool signInWindowLoaded = false;
    QStringList channelSessions;
};

} // namespace

TEST_F(SchedulerTest, AFullRunThenAnIncrementalOneOnTheWorkerThread)
{
    // Only the default of the first delay is checked here; the fixture has already replaced the
    // delays with short ones.
    EXPECT_EQ(ServerAPI::Delays().sessionRestart, 3000ms) << "the restart after code 25";

    api->startSync(false);
    // startSync only posts the request, so no run is in progress yet when it returns.
    EXPECT_FALSE(api->syncInProgress()) << "a request takes effect after the current work";
    ASSERT_TRUE(waitRunsEnded(1));
    // With no stored session the first run is a full one, which creates SESSION-NEW.
    EXPECT_EQ(script.messages(), fullMessages()) << "no session yet";
    for (const auto &call : script.calls())
        EXPECT_FALSE(call.onGuiThread) << call.message.toStdString();
    EXPECT_EQ(lastSyncDate().toDateTime(), clock.now());
    EXPECT_EQ(api->getSessionUid(), QStringLiteral("SESSION-NEW"));
    EXPECT_EQ(defaults->stringValue(K::uidSession), QStringLiteral("SESSION-NEW"));
    EXPECT_EQ(channelSessions, QStringList { "SESSION-NEW" });
    EXPECT_TRUE(api->hasClient());
    EXPECT_EQ(syncCompleted, 1);
    EXPECT_EQ(changeListNotifies, 1);
    EXPECT_TRUE(toasts.isEmpty());
    // Reminders are rebuilt after the run has ended, so the test waits for the rebuild instead of
    // checking it at once.
    ASSERT_TRUE(waitUntil([this]() { return reminderRebuilds == 1; }));

    // The clock moves 60 before the second run, so lastSyncDate shows that this run stored its own
    // end time.
    clock.advance(60);
    api->startSync(false);
    ASSERT_TRUE(waitRunsEnded(2));
    EXPECT_EQ(messagesFrom(fullMessages().size()), incrementalMessages());
    EXPECT_EQ(script.calls().back().uidSession, QStringLiteral("SESSION-NEW"));
    EXPECT_EQ(lastSyncDate().toDateTime(), clock.now());
    EXPECT_EQ(channelSessions.size(), 1) << "an open channel is not opened again";
    EXPECT_EQ(syncCompleted, 2);
    EXPECT_EQ(runsStarted, 2);
    EXPECT_FALSE(api->syncInProgress());
}

TEST_F(SchedulerTest, RequestsDuringARunQueueExactlyOneFullFollowUp)
{
    // A stored session makes the held first run an incremental one, starting with VerifyUser.
    defaults->setValue(QStringLiteral("S1"), K::uidSession);
    startHeldAt(QStringLiteral("VerifyUser"));
    EXPECT_TRUE(api->syncInProgress());

    int signInCallbacks = 0;
    // Three plain requests and one sign-in request during the run collapse into a single pending
    // follow-up, and that follow-up is full.
    for (int i = 0; i < 3; ++i)
        api->startSync(false);
    api->createSessionAndSync(
        QStringLiteral("other@x.y"), QStringLiteral("other-pw"), true,
        [&](const SyncTransport::Reply &) { ++signInCallbacks; },
        [&](const SyncTransport::Reply &) { ++signInCallbacks; },
        [&](const Error &) { ++signInCallbacks; });
    drainEvents();
    EXPECT_TRUE(api->pendingSync());
    EXPECT_TRUE(api->pendingNeedFullSync()) << "full, whatever the requests asked for";

    ASSERT_TRUE(script.release(QStringLiteral("VerifyUser")));
    ASSERT_TRUE(waitRunsEnded(2));
    EXPECT_FALSE(api->syncInProgress()) << "no third run";
    EXPECT_EQ(runsStarted, 2);
    EXPECT_EQ(script.messages(), incrementalMessages() + fullMessages());
    const auto calls = script.calls();
    const auto create = std::find_if(calls.begin(), calls.end(),
        [](const auto &c) { return c.message == QLatin1String("CreateSession"); });
    ASSERT_NE(create, calls.end());
    // The follow-up creates its session with the stored login, and none of the dropped sign-in's
    // callbacks ever runs.
    EXPECT_EQ(create->login, QStringLiteral("a@b.c")) << "the dropped request's login is not used";
    EXPECT_EQ(signInCallbacks, 0);
    EXPECT_EQ(syncCompleted, 1) << "posted once, after the follow-up";
    EXPECT_FALSE(api->pendingSync());
}

TEST_F(SchedulerTest, NetworkFailuresShowAToastAndStartNoFollowUp)
{
    const QString noNetwork
        = SDLocalization::localizedStringForKey(QStringLiteral("STR_NETWORK_CONNECTION_ERROR"));
    const QString serverAway
        = SDLocalization::localizedStringForKey(QStringLiteral("STR_SERVER_UNREACHABLE"));
    const QString transport = QString(SDTransportError::kDomain);
    struct Row
    {
        const char *name;
        int code;
        QString domain;
        QString toast;
        bool followUp;
    };
    // The domain and code choose the toast: no-network codes say so and wait for the next request;
    // time-outs, refusals and server errors are retried by a full follow-up, and a server error
    // shows no toast.
    const Row rows[] = {
        { "no network", -1009, transport, noNetwork, false },
        { "host not found", -1003, transport, noNetwork, false },
        { "server code 6", 6, QStringLiteral("SDSoapRequestErrorDomain"), noNetwork, false },
        // The server is away, the network may be there: said, and retried as any failure.
        { "a time-out", -1001, transport, serverAway, true },
        { "refused", -1004, transport, serverAway, true },
        { "an error of the server itself", 1, QStringLiteral("SDSoapRequestErrorDomain"), {},
            true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The counters and the script's calls are reset for each row, so every row starts from a
        // clean state.
        runsEnded = runsStarted = syncCompleted = 0;
        toasts.clear();
        script.clearCalls();
        defaults->setValue(QStringLiteral("S1"), K::uidSession);

        startHeldAt(QStringLiteral("ProcessAll"), Outcome::failure(row.code, row.domain));
        // A request made during the held run leaves a pending mark, which decides what happens
        // after the failure.
        api->startSync(false); // pending during the run
        drainEvents();
        ASSERT_TRUE(script.release(QStringLiteral("ProcessAll")));
        ASSERT_TRUE(waitRunsEnded(1));
        // The value set at the start of the run is kept, so a failed run never records an end
        // time.
        EXPECT_EQ(lastSyncDate().toString(), syncProcessText()) << "a failed run keeps the text";
        EXPECT_EQ(toasts, row.toast.isEmpty() ? QStringList() : QStringList { row.toast });

        if (!row.followUp) {
            EXPECT_EQ(syncCompleted, 1);
            EXPECT_FALSE(api->syncInProgress());
            EXPECT_TRUE(api->pendingSync()) << "the marks wait for the next request";
            // The next request starts a run with its own kind: incremental here.
            script.clearCalls();
            api->startSync(false);
            ASSERT_TRUE(waitRunsEnded(2));
            EXPECT_EQ(script.messages(), incrementalMessages());
        } else {
            EXPECT_EQ(syncCompleted, 0) << "a follow-up run is wanted";
            EXPECT_FALSE(api->syncInProgress()) << "it waits after a failure";
            ASSERT_TRUE(waitRunsEnded(2));
            // The first two messages are the failed run's VerifyUser and ProcessAll, so the
            // follow-up's messages start at index 2.
            EXPECT_EQ(messagesFrom(2), fullMessages()) << "the pending run is a full one";
            EXPECT_EQ(syncCompleted, 1);
        }
        EXPECT_FALSE(api->syncInProgress());
    }
}

// While the server does not answer, each run somebody asks for (a click on Sync, an edit) says
// so once; the quiet retries after a failure add nothing, and the first run that gets through
// ends it.
TEST_F(SchedulerTest, AServerThatDoesNotAnswerIsToldOncePerRequest)
{
    // Refusal is a server-away failure that is retried, so with no session each retry is again a
    // full run starting with CreateSession.
    const Outcome refused = Outcome::failure(-1004, QString(SDTransportError::kDomain));
    // No session: full runs, each failed one retried after 100, 200, 400 ms.
    for (int i = 0; i < 3; ++i)
        script.enqueue(QStringLiteral("CreateSession"), refused);
    api->startSync(false);
    // The request and two quiet retries all fail, yet only the request that someone made shows a
    // toast.
    ASSERT_TRUE(waitRunsEnded(3));
    EXPECT_EQ(toasts.size(), 1) << "the retries are quiet";
    EXPECT_EQ(syncCompleted, 0);

    // The person asks while the next retry waits: told again, and the retry waits once more.
    script.enqueue(QStringLiteral("CreateSession"), refused);
    // A new request while a retry waits shows the toast once more; the fourth refused
    // CreateSession belongs to this request's run.
    api->startSync(false);
    ASSERT_TRUE(waitRunsEnded(4));
    EXPECT_EQ(toasts.size(), 2);
    EXPECT_EQ(script.messages().count(QStringLiteral("CreateSession")), 4);

    // The server is back: the retry gets through and nothing more is said.
    ASSERT_TRUE(waitUntil([this]() { return syncCompleted == 1; }));
    EXPECT_EQ(toasts.size(), 2);
    EXPECT_EQ(api->getSessionUid(), QStringLiteral("SESSION-NEW"));
}

// A refused password signs out and forgets the credentials, but the account's data (an
// unsent edit here) stays until another account signs in.
TEST_F(SchedulerTest, WrongLoginOrPasswordSignsOutKeepsTheDataAndAsksForTheSignIn)
{
    // Runs once first so a client channel exists, which lets the test check that the sign-out
    // drops it.
    api->startSync(false); // a first run opens the channel
    ASSERT_TRUE(waitRunsEnded(1));
    ASSERT_TRUE(api->hasClient());
    addTag(QStringLiteral("TAG-1"), 0, 0);
    defaults->setDic({ { K::uidSession, QStringLiteral("SESSION-1") },
        { K::uniqueAppleIDIdentifier, QStringLiteral("apple.user") } });

    // Code 3 is the outcome this test treats as a refused login or password; the run is held at
    // VerifyUser so a full request can be made during it.
    startHeldAt(QStringLiteral("VerifyUser"), Outcome::failure(3));
    api->startSync(true);
    drainEvents();
    ASSERT_TRUE(script.release(QStringLiteral("VerifyUser")));
    ASSERT_TRUE(waitRunsEnded(2));
    ASSERT_TRUE(waitUntil([this]() { return signOuts == 1; }));

    EXPECT_EQ(signInRequests, 1);
    EXPECT_FALSE(api->getSessionUid());
    EXPECT_FALSE(api->hasClient());
    EXPECT_FALSE(api->syncInProgress());
    // The full request made during the failing run does not survive the sign-out.
    EXPECT_FALSE(api->pendingSync()) << "syncing stops";
    EXPECT_EQ(runsStarted, 2);
    EXPECT_TRUE(toasts.isEmpty());
    // The login, the password, the session and the Apple identifier are all cleared, while the
    // tags table keeps the row with usn 0.
    for (const K key : { K::Login, K::Password, K::uidSession, K::uniqueAppleIDIdentifier })
        EXPECT_FALSE(defaults->value(key).isValid()) << rawValue(key).toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM tags WHERE uid = 'TAG-1' AND usn = 0"))
                  .toInt(),
        1)
        << "the unsent edit stays";
}

TEST_F(SchedulerTest, AKnownAccountWithoutItsPasswordAsksForTheSignInAndKeepsItsData)
{
    // As after a restart without a keyring: the login is stored, the password is not.
    addTag(QStringLiteral("TAG-1"), 0, 0);
    // A missing password with a stored login makes the run ask for the sign-in instead of signing
    // out.
    defaults->setValue(QVariant(), K::Password);
    api->startSync(true);
    ASSERT_TRUE(waitRunsEnded(1));

    EXPECT_EQ(signInRequests, 1);
    EXPECT_EQ(signOuts, 0) << "nothing is forgotten: the same account signs in again";
    EXPECT_TRUE(defaults->value(K::Login).isValid());
    EXPECT_FALSE(api->pendingSync()) << "no run starts until the sign-in";
    EXPECT_EQ(runsStarted, 1);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM tags WHERE uid = 'TAG-1' AND usn = 0"))
                  .toInt(),
        1);

    // Without any account there is nobody to sign in again: the first page is already shown.
    signInRequests = 0;
    // With the login cleared as well, no sign-in is requested.
    defaults->setValue(QVariant(), K::Login);
    api->startSync(true);
    ASSERT_TRUE(waitRunsEnded(2));
    EXPECT_EQ(signInRequests, 0);
}

TEST_F(SchedulerTest, AnInvalidSessionIsForgottenEverywhereAndRenewedAtOnceAndAgainLater)
{
    // A 300 ms restart delay leaves room to see the first renewal end before the later request
    // runs.
    api->setDelays({ 300ms, 100ms, 400ms });
    defaults->setValue(QStringLiteral("OLD-SESSION"), K::uidSession);
    api->setUidSession(QStringLiteral("OLD-SESSION"));
    script.enqueue(QStringLiteral("VerifyUser"), Outcome::failure(25));
    // The renewal at once fails for want of a network, so the later request shows what the
    // scheduler still remembers.
    std::optional<QString> storedAtRenewal = QStringLiteral("unread");
    std::optional<QString> heldAtRenewal = QStringLiteral("unread");
    Outcome renewal = Outcome::failure(-1009);
    // Runs while CreateSession is handled, so it captures the session state the immediate renewal
    // sees.
    renewal.beforeCompletion = [&]() {
        storedAtRenewal = defaults->stringValue(K::uidSession);
        heldAtRenewal = api->getSessionUid();
    };
    script.enqueue(QStringLiteral("CreateSession"), renewal);

    api->startSync(false);
    ASSERT_TRUE(waitRunsEnded(2));
    // After code 25 the renewal follows at once as a second run, with no pause after the failure.
    EXPECT_EQ(script.messages().mid(0, 2), (QStringList { "VerifyUser", "CreateSession" }))
        << "a full run at once, without the pause after a failure";
    EXPECT_EQ(script.calls().front().uidSession, QStringLiteral("OLD-SESSION"));
    EXPECT_FALSE(storedAtRenewal) << "the stored id is forgotten";
    EXPECT_FALSE(heldAtRenewal) << "and the one in memory";

    // The start request 3 s (here 300 ms) later: no session is left, so it creates one.
    ASSERT_TRUE(waitRunsEnded(3));
    // The third run is the delayed start request: the renewal failed, so it creates a session of
    // its own.
    EXPECT_EQ(messagesFrom(2), fullMessages());
    EXPECT_EQ(api->getSessionUid(), QStringLiteral("SESSION-NEW"));
    EXPECT_EQ(channelSessions, QStringList { "SESSION-NEW" });
    EXPECT_FALSE(api->syncInProgress());
}

TEST_F(SchedulerTest, ACancelLetsTheRunningUploadFinishAndThenCallsItsHandler)
{
    bool calledAtOnce = false;
    // With no run in progress, cancelSync calls its handler before returning.
    api->cancelSync([&]() { calledAtOnce = true; });
    EXPECT_TRUE(calledAtOnce) << "no run: the handler is called at once";

    addTag(QStringLiteral("FORCED"), 3, 1);
    defaults->setValue(QStringLiteral("S1"), K::uidSession);
    Outcome put = Outcome::held();
    // The held PutAll reports the FORCED tag as a forced send, whose needSendObject mark is
    // cleared once the upload is accepted.
    put.forcedSends = { { &Tag::meta(), { QStringLiteral("FORCED") } } };
    startHeldAt(QStringLiteral("PutAll"), put);

    int handled = 0;
    // The cancel waits for the upload in flight, but the session id is dropped at once.
    api->cancelSync([&]() { ++handled; });
    EXPECT_EQ(handled, 0) << "the run is still sending";
    EXPECT_FALSE(api->getSessionUid());

    ASSERT_TRUE(script.release(QStringLiteral("PutAll")));
    ASSERT_TRUE(waitRunsEnded(1));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(
        value(QStringLiteral("select needSendObject from tags where uid = 'FORCED'")).toInt(), 0)
        << "the accepted upload cleared its marks";
    // After the cancel the run stops, so no photo or file step follows the upload.
    EXPECT_EQ(script.count(QStringLiteral("downloadPhotos")), 0) << "no step after the cancel";
    EXPECT_EQ(script.count(QStringLiteral("uploadFiles")), 0);
    EXPECT_FALSE(api->getSessionUid()) << "an id reported by the run is forgotten as well";
    EXPECT_FALSE(api->syncInProgress());
    EXPECT_TRUE(toasts.isEmpty());

    // Draining events shows that the handler is not called a second time later on.
    drainEvents();
    EXPECT_EQ(handled, 1) << "called once";
}

TEST_F(SchedulerTest, RunsThatEndEarlyDoNotMoveTheLastSyncDate)
{
    struct Row
    {
        const char *name;
        std::function<void(SchedulerTest &)> run;
    };
    const Row rows[] = {
        { "no credentials",
            [](SchedulerTest &t) {
                t.defaults->setValue(QVariant(), SETTINGS_KEY::Password);
                t.api->startSync(true);
            } },
        { "no order mark from GetSessionChanges",
            [](SchedulerTest &t) {
                t.defaults->setValue(QStringLiteral("S1"), SETTINGS_KEY::uidSession);
                t.script.enqueue(QStringLiteral("GetSessionChanges"), Outcome());
                t.api->startSync(false);
            } },
        { "a sign-out cancels the run",
            [](SchedulerTest &t) {
                t.defaults->setValue(QStringLiteral("S1"), SETTINGS_KEY::uidSession);
                t.startHeldAt(QStringLiteral("VerifyUser"));
                t.api->logoutStopSync();
                ASSERT_TRUE(t.script.release(QStringLiteral("VerifyUser")));
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        runsEnded = runsStarted = syncCompleted = 0;
        // Each row starts with a password, no session and a fixed lastSyncDate, so any change made
        // by a row shows.
        defaults->setValue(QStringLiteral("pw-123456"), K::Password);
        defaults->setValue(QVariant(), K::uidSession);
        defaults->setValue(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), K::lastSyncDate);

        row.run(*this);
        ASSERT_TRUE(waitRunsEnded(1));
        // The in-progress text set at the start stays, and the fixed date is not replaced by an
        // end time.
        EXPECT_EQ(lastSyncDate().toString(), syncProcessText());
        EXPECT_FALSE(api->syncInProgress());
        EXPECT_EQ(runsStarted, 1) << "no follow-up run";
        EXPECT_EQ(syncCompleted, 1);
        EXPECT_TRUE(toasts.isEmpty());
    }
}

TEST_F(SchedulerTest, AFailureAtAnyStepEndsTheRunAndAFailedFullRunIsFollowedAfterAPause)
{
    struct Row
    {
        bool incremental;
        QString failing;
    };
    std::vector<Row> rows;
    // Only message names that begin with a capital are failed here; the lowercase steps such as
    // downloadPhotos are left out.
    for (const QString &m : fullMessages())
        if (m.at(0).isUpper())
            rows.push_back({ false, m });
    for (const QString &m : incrementalMessages())
        if (m.at(0).isUpper())
            rows.push_back({ true, m });

    for (const Row &row : rows) {
        SCOPED_TRACE((row.incremental ? "incremental, " : "full, ") + row.failing.toStdString());
        runsEnded = runsStarted = syncCompleted = 0;
        script.clearCalls();
        // A stored session gives an incremental run and no session gives a full one, while the
        // session held in memory is cleared for each row.
        defaults->setValue(
            row.incremental ? QVariant(QStringLiteral("S1")) : QVariant(), K::uidSession);
        api->setUidSession(std::nullopt);
        script.enqueue(row.failing, Outcome::failure(500));

        // A full run is asked for, as at launch; an incremental one is an ordinary request.
        api->startSync(!row.incremental);
        ASSERT_TRUE(waitRunsEnded(1));
        EXPECT_FALSE(api->syncInProgress());
        const QStringList &list = row.incremental ? incrementalMessages() : fullMessages();
        // The run stops right after the failing message; for example, a failure at the second
        // message leaves only the first two messages.
        EXPECT_EQ(script.messages(), list.mid(0, list.indexOf(row.failing) + 1));
        if (row.incremental) {
            EXPECT_EQ(syncCompleted, 1) << "nothing follows a failed incremental run";
            EXPECT_EQ(runsStarted, 1);
        } else {
            EXPECT_EQ(syncCompleted, 0) << "a full follow-up waits";
            ASSERT_TRUE(waitRunsEnded(2));
            EXPECT_FALSE(api->syncInProgress());
            EXPECT_EQ(syncCompleted, 1);
            // The follow-up starts with CreateSession, which is the first message of a full run.
            const QStringList followUp = script.messages().mid(list.indexOf(row.failing) + 1);
            ASSERT_FALSE(followUp.isEmpty());
            EXPECT_EQ(followUp.front(), QStringLiteral("CreateSession")) << "a full run";
        }
    }
}

TEST_F(SchedulerTest, ASessionRejectedByTheChannelCancelsTheRunAndRenewsTheSession)
{
    defaults->setValue(QStringLiteral("S1"), K::uidSession);
    startHeldAt(QStringLiteral("ProcessAll"));
    // The session rejection arrives while ProcessAll is held, and it marks the current run as
    // cancelled at once.
    api->sessionRejected();
    drainEvents();
    EXPECT_TRUE(api->currentSyncObject()->isCancelled());

    ASSERT_TRUE(script.release(QStringLiteral("ProcessAll")));
    ASSERT_TRUE(waitRunsEnded(2));
    // The cancelled run still completes its held message, and a full run with a new session
    // follows it.
    EXPECT_EQ(script.messages().mid(0, 2), (QStringList { "VerifyUser", "ProcessAll" }));
    EXPECT_EQ(script.messages().mid(2, fullMessages().size()), fullMessages())
        << "a full run with a new session at once";
    ASSERT_TRUE(waitRunsEnded(3)) << "and a start request later";
    EXPECT_EQ(api->getSessionUid(), QStringLiteral("SESSION-NEW"));
    EXPECT_FALSE(api->syncInProgress());
}

TEST_F(SchedulerTest, EmployeePhotosStillWaitingStartAFollowUpRunAtOnce)
{
    // The employee row and the users row trigger leave a photo flagged for download, so
    // photosWaiting is true before any run.
    exec(QStringLiteral("INSERT INTO Employees (email, name, isCurrentUser) VALUES (?, ?, 0)"),
        { QStringLiteral("e@x.y"), QStringLiteral("E") });
    // The user row's trigger marks its photo for download.
    exec(QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U-E', 'e@x.y', 'E')"));
    ASSERT_TRUE(SDSync::photosWaiting(*queue));

    // The first photo step leaves the photo waiting (as a cancelled one would); the second
    // fetches it.
    script.enqueue(QStringLiteral("downloadPhotos"), Outcome());
    Outcome fetch;
    // Clearing the flag during the second photo step lets the follow-up fetch the photo, so no
    // third run starts.
    fetch.beforeCompletion = [this]() {
        exec(QStringLiteral("UPDATE UserPhotos SET flag = 0 WHERE userUid = 'U-E'"));
    };
    script.enqueue(QStringLiteral("downloadPhotos"), fetch);

    api->startSync(false);
    ASSERT_TRUE(waitRunsEnded(2));
    EXPECT_FALSE(api->syncInProgress()) << "the photo arrived: no third run";
    EXPECT_EQ(script.messages(), fullMessages() + incrementalMessages());
    EXPECT_EQ(syncCompleted, 1);
    EXPECT_FALSE(SDSync::photosWaiting(*queue));
}

// A run that let go of removals the server did not confirm marks a full run at once to bring
// back the server's copies (no change feed carries a record the server did not change). Only a
// record that run brings back is told, by its name, once; one the server deleted without saying
// so is not.
TEST_F(SchedulerTest, ARunThatLetsGoOfRemovalsNamesTheRecordsTheFullRunBringsBack)
{
    defaults->setValue(QStringLiteral("S1"), K::uidSession);
    exec(QStringLiteral("INSERT INTO TaskRem (uid) VALUES ('KEPT'), ('GONE')"));
    Outcome putAll;
    putAll.strOrder = QStringLiteral("42");
    // The first PutAll reports both removals as sent and released, yet it confirms neither of
    // them.
    putAll.removalsSent
        = { { &TaskRem::meta(), { QStringLiteral("KEPT"), QStringLiteral("GONE") } } };
    script.enqueue(QStringLiteral("PutAll"), putAll);
    Outcome bringsBack;
    bringsBack.strOrder = QStringLiteral("42");
    // During the full run's PutAll, KEPT comes back as a task, so the toast names only that record
    // by its title.
    bringsBack.beforeCompletion = [this] {
        Task kept(
            QStringLiteral("KEPT"), QStringLiteral("Kept by the server"), QStringLiteral("a@b.c"));
        ASSERT_TRUE(kept.insertToDB(*queue));
    };
    script.enqueue(QStringLiteral("PutAll"), bringsBack);

    api->startSync(false);
    ASSERT_TRUE(waitRunsEnded(2));
    EXPECT_EQ(toasts,
        QStringList {
            SDLocalization::localizedStringForKey(QStringLiteral("STR_SERVER_KEPT_DELETED"))
                .replace(QStringLiteral("%@"), QStringLiteral("Kept by the server")) });
    EXPECT_EQ(messagesFrom(0), incrementalMessages() + fullMessages());
    // Both removal rows are gone once the runs end, whether or not their records came back.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM TaskRem")).toInt(), 0);
    EXPECT_EQ(syncCompleted, 1);

    // The next run has nothing to let go of or to watch, and says nothing.
    api->startSync(false);
    ASSERT_TRUE(waitRunsEnded(3));
    EXPECT_EQ(toasts.size(), 1);
}
