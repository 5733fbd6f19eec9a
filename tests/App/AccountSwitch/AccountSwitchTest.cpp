// Another account signing in over the data of the first, in the program as it runs: the main
// menu's sign-out keeps the first account's data and credentials, and the sign-in window then
// takes another e-mail. What the first account has not sent to the server is sent first, or
// asked about by count and account; a wipe is done only once its mark is gone, and the sign-in
// waits for it with a back-off instead of making a server session per lap.

#include "App/AccountSwitchCheck.h"
#include "App/AppDelegate.h"
#include "App/ProgramMain.h"
#include "App/ScreenHooks.h"
#include "App/SignOutCheck.h"
#include "App/UnsentBeforeSignOut.h"
#include "Controls/Alerts.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/MSDCustomTextField.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/PendingWipe.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Core/Utils/CommonConstants.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/FakeReply.h"
#include "LocalServer/FakeSyncServer.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Authorize/SignInMVC.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include "Core/Records/LogCapture.h"
#include "support/EventLoop.h"
#include "support/HeldQueue.h"
#include "support/OtherProgram.h"
#include "support/ProgramRun.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ServerRecordSamples.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using K = SETTINGS_KEY;
using namespace std::chrono_literals;

const QString kFirst = QStringLiteral("first@velmora.example");
const QString kFirstPassword = QStringLiteral("pw-first-1");
const QString kSecond = QStringLiteral("second@velmora.example");
const QString kSecondPassword = QStringLiteral("pw-second-2");
const QString kSecondTask = QStringLiteral("T-SECOND-ACCOUNT");

class AccountSwitchTest : public test::ProgramRun
{
public:
    void SetUp() override
    {
        signedInEarlier(kFirst, kFirstPassword, "SWITCH_TEST_LOG");
        ASSERT_FALSE(HasFatalFailure());
        server.store().addAccount(kSecond, kSecondPassword);
        // The second account's own task, on the server.
        QJsonObject task = test::serverTask(kSecondTask, 1, QStringLiteral("0"));
        task.insert(QStringLiteral("EmailCustomer"), kSecond);
        ASSERT_TRUE(server.store().putRecord(kSecond, QStringLiteral("tasks"), task).isEmpty());
        // What the program's main wires around the start-up: the sign-in pages' services, the
        // main window that a sign-in's run shows, the main menu's hold on the sync.
        ProgramMain::installSignInServices();
        ScreenHooks::addTo(options.sync);
        SDMenuHelper::Hooks menu;
        menu.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
        menu.cancelSync = [](std::function<void()> stopped) {
            ServerAPI::shared().cancelSync(std::move(stopped));
        };
        SDMenuHelper::setHooks(menu);
    }

    void TearDown() override
    {
        if (other)
            static_cast<void>(other->release());
        other.reset();
        if (usersUnreadable)
            static_cast<void>(makeUsersReadable());
        static_cast<void>(server.acceptConnections());
        if (!stuckMark.isEmpty())
            QDir(stuckMark).removeRecursively();
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        if (delegate)
            end();
        WipeQueue::shared().setRetryDelays(WipeQueue::kRetryFirst, WipeQueue::kRetryLongest);
        AuthorizeServices::setShared({});
        SDMenuHelper::setHooks({});
        ProgramRun::TearDown();
    }

    AuthorizeMWC *signInWindow() const
    {
        return delegate ? qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()) : nullptr;
    }

    SignInMVC *signInPage() const
    {
        AuthorizeMWC *window = signInWindow();
        return window ? qobject_cast<SignInMVC *>(window->rootViewController()) : nullptr;
    }

    // How many of the server's uploads carried `uid`.
    int uploadsOf(const QString &uid) const
    {
        int found = 0;
        for (const test::FakeHttpRequest &upload : server.requests(QStringLiteral("PutAll")))
            found += upload.body.contains(uid.toUtf8()) ? 1 : 0;
        return found;
    }

    // The main menu's sign-out: the sign-in window replaces the main window, the data stays.
    void signOutFromTheMainMenu()
    {
        auto *signOut = mainWindow()->findChild<QAction *>(QStringLiteral("signOutAction"));
        ASSERT_NE(signOut, nullptr);
        signOut->trigger();
        ASSERT_TRUE(test::waitUntil([&] { return signInPage() != nullptr; }, 30000));
        ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
        test::drainEvents();
    }

    // A fresh sign-in page (the back button and the e-mail choice lead to one), the e-mail and
    // the password typed as the person does, Return after each.
    // `beforeSubmit` runs once the password row shows.
    void signInAs(const QString &login, const QString &password,
        const std::function<void()> &beforeSubmit = {})
    {
        AuthorizeMWC *window = signInWindow();
        ASSERT_NE(window, nullptr);
        window->setType(AuthorizeMWC_TYPE::SignIn);
        SignInMVC *page = signInPage();
        ASSERT_NE(page, nullptr);
        page->tf_login()->clear();
        type(page->tf_login(), login);
        QTest::keyClick(page->tf_login(), Qt::Key_Return);
        ASSERT_TRUE(
            test::waitUntil([&] { return page->mode() == SignInMVC::Mode::SignIn; }, 30000));
        if (beforeSubmit)
            beforeSubmit();
        type(page->stf_password(), password);
        QTest::keyClick(page->stf_password(), Qt::Key_Return);
    }

    // Signed in as `login`: its data here, no run going, nothing of a hand-over left.
    bool signedInAs(const QString &login, const QString &ownTask) const
    {
        return mainWindow() && !ServerAPI::shared().syncInProgress()
            && WipeQueue::shared().steps() == 0
            && SDUserDefaults::shared().stringValue(K::Login) == login
            && (ownTask.isEmpty()
                || count(QStringLiteral("select count(*) from Tasks where uid = ?"), { ownTask })
                    == 1);
    }

    void settle()
    {
        ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
        WorkerPools::shared().waitForDone();
        test::drainEvents();
    }

    // The question the switch asks about `unsent` changes of the first account, as shown.
    static QString switchQuestion(int unsent)
    {
        return SDLocalization::text("STR_SWITCH_UNSENT")
            .replace(QStringLiteral("%1$@"), kFirst)
            .replace(QStringLiteral("%2$@"), QString::number(unsent))
            .replace(QStringLiteral("%3$@"), kSecond);
    }

    // The account's own row cannot be read (its table is renamed away), and again can.
    [[nodiscard]] bool makeUsersUnreadable()
    {
        usersUnreadable = execAside(QStringLiteral("alter table users rename to users_unreadable"));
        return usersUnreadable;
    }
    [[nodiscard]] bool makeUsersReadable()
    {
        usersUnreadable
            = !execAside(QStringLiteral("alter table users_unreadable rename to users"));
        return !usersUnreadable;
    }

    // A new task the database refused while another program holds it (`other`), kept; then the
    // main menu's sign-out. The kept task, as listed.
    void keepATaskThenSignOut(KeptEdits::Shown &kept)
    {
        KeptEdits::shared().setDelays(3600s, 3600s);
        ASSERT_NO_FATAL_FAILURE(openTheProjectList());
        other.emplace(DatabaseSetup::dbQueue()->path());
        ASSERT_TRUE(other->hold());
        typeATask(QStringLiteral("Added while another program holds it"));
        ASSERT_TRUE(
            test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 60000));
        kept = KeptEdits::shared().edits().front();
        ASSERT_NO_FATAL_FAILURE(signOutFromTheMainMenu());
    }

    // A hand-over between accounts still runs: the switch's check or one of its steps.
    static bool handingOver()
    {
        QObject *app = QCoreApplication::instance();
        return !app->findChildren<AccountSwitchCheck *>().isEmpty()
            || !app->findChildren<SignOutCheck *>().isEmpty()
            || !app->findChildren<UnsentBeforeSignOut *>().isEmpty();
    }

    // The log's lines naming an edit given up as the account was left.
    static QStringList leftWith(const test::LogCapture &log)
    {
        return log.messages(Log::Level::Error)
            .filter(QStringLiteral("the person left the account without it"));
    }

    std::optional<test::OtherProgram> other;
    QString stuckMark; // a folder standing where a wipe's mark goes
    bool usersUnreadable = false;
};

// Two tasks of the first account stored while the server could not be reached, then the main
// menu's sign-out while it still cannot: another account signs in.
enum class Server
{
    Back,            // the server answers again once the sign-in window is up
    Away,            // it does not (it comes back while the question is open)
    PasswordChanged, // it answers, but the first account's password was changed meanwhile
};

struct UnsentRow
{
    const char *name;
    Server server;
    int answer; // to the question: 0 Cancel, 1 Sign in anyway; -1 none is asked
};

const UnsentRow kUnsentRows[] = {
    { "sent_before_the_wipe", Server::Back, -1 },
    { "server_away_cancel_keeps_them", Server::Away, 0 },
    { "server_away_sign_in_anyway_wipes_them", Server::Away, 1 },
    { "password_changed_cancel_keeps_them", Server::PasswordChanged, 0 },
};

class UnsentAtSwitch : public AccountSwitchTest, public ::testing::WithParamInterface<UnsentRow>
{ };

TEST_P(UnsentAtSwitch, AreSentFirstOrAskedAboutByCountAndAccount)
{
    const UnsentRow &row = GetParam();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    QStringList tasks;
    storeTasksWhileTheServerIsAway(
        { QStringLiteral("Typed while away, one"), QStringLiteral("Typed while away, two") },
        tasks);
    ASSERT_FALSE(HasFatalFailure());
    const int unsent = unsentNow();
    ASSERT_GE(unsent, 2);
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QString newPassword = QStringLiteral("pw-first-changed-3");
    if (row.server == Server::PasswordChanged) {
        // Changed on another computer: the server ends the account's sessions with it.
        server.store().addAccount(kFirst, newPassword);
        for (const QString &session : server.store().sessions(kFirst))
            server.store().revokeSession(session);
    }
    // The e-mail check reaches the server; where it is away, it is gone again by the submit.
    ASSERT_TRUE(server.acceptConnections());
    const auto goesAway = [&] {
        if (row.server == Server::Away)
            server.refuseConnections();
    };

    test::LogCapture log;
    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
    QPointer<SignInMVC> askedOn;
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        askedOn = signInPage();
        // Signing in anyway: the server is back for the second account by then.
        if (row.answer == 1) {
            ASSERT_TRUE(server.acceptConnections());
        }
        alerts.answers = { row.answer };
    };
    signInAs(kSecond, kSecondPassword, goesAway);
    ASSERT_FALSE(HasFatalFailure());

    if (row.answer < 0) {
        ASSERT_TRUE(test::waitUntil([&] { return signedInAs(kSecond, kSecondTask); }, 90000));
        settle();
        EXPECT_TRUE(alerts.requests.isEmpty()) << "everything was sent: nothing to ask";
        for (const QString &uid : tasks) {
            SCOPED_TRACE(uid.toStdString());
            EXPECT_TRUE(server.store().record(kFirst, QStringLiteral("tasks"), uid))
                << "wiped before it was sent";
            EXPECT_EQ(uploadsOf(uid), 1) << "on the server once";
            EXPECT_FALSE(server.store().record(kSecond, QStringLiteral("tasks"), uid));
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"),
                      { seeded.taskWithChat }),
            0)
            << "the first account's data in the second's";
        return;
    }

    ASSERT_TRUE(test::waitUntil([&] { return !alerts.requests.isEmpty(); }, 60000))
        << "not asked about what the server has not been sent";
    alerts.whenAsked = nullptr;
    ASSERT_EQ(alerts.requests.size(), 1);
    const AlertPresenter::Request &question = alerts.requests.front();
    EXPECT_EQ(question.messageText, switchQuestion(unsent));
    EXPECT_TRUE(question.messageText.contains(kFirst) && question.messageText.contains(kSecond));
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_CANCEL(), SDLocalization::text("STR_SWITCH_SIGN_IN_ANYWAY") }));
    EXPECT_EQ(question.escapeButton, 0) << "Escape keeps everything";
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")) - sessionsBefore,
        row.server == Server::PasswordChanged ? 1 : 0)
        << "the second account's session was asked for before the answer";

    if (row.answer == 1) {
        ASSERT_TRUE(test::waitUntil([&] { return signedInAs(kSecond, kSecondTask); }, 90000));
        settle();
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid in (?, ?, ?)"),
                      { tasks.value(0), tasks.value(1), seeded.taskWithChat }),
            0);
        for (const QString &uid : tasks) {
            EXPECT_EQ(uploadsOf(uid), 0) << "sent after the person gave it up";
        }
        EXPECT_EQ(log.messages(Log::Level::Warning)
                      .filter(QStringLiteral("changes not sent to the server (%1)").arg(unsent))
                      .size(),
            1)
            << "the choice is logged with the count";
        return;
    }

    // Cancel: the page as it was, taking input; nothing wiped, nothing asked for the second
    // account.
    ASSERT_TRUE(test::waitUntil(
        [&] { return askedOn && !askedOn->isProcessing() && signInWindow()->isEnabled(); },
        30000));
    settle();
    EXPECT_EQ(signInPage(), askedOn.data()) << "the page was replaced";
    EXPECT_EQ(askedOn->mode(), SignInMVC::Mode::SignIn);
    EXPECT_EQ(askedOn->tf_login()->text(), kSecond);
    EXPECT_TRUE(askedOn->l_removingOldData()->isHidden());
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")) - sessionsBefore,
        row.server == Server::PasswordChanged ? 1 : 0);
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_EQ(unsentNow(), unsent);
    EXPECT_EQ(log.messages(Log::Level::Info)
                  .filter(QStringLiteral("changes waiting for the server: %1").arg(unsent))
                  .size(),
        1);

    // The server back, the first account signs in again (with the password the server has
    // now): they go up.
    ASSERT_TRUE(server.acceptConnections());
    alerts.requests.clear();
    signInAs(kFirst, row.server == Server::PasswordChanged ? newPassword : kFirstPassword);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [&] { return signedInAs(kFirst, seeded.taskWithChat) && unsentNow() == 0; }, 90000));
    settle();
    EXPECT_TRUE(alerts.requests.isEmpty()) << "the same account is asked nothing";
    for (const QString &uid : tasks) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_TRUE(server.store().record(kFirst, QStringLiteral("tasks"), uid));
        EXPECT_EQ(uploadsOf(uid), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnsentAtSwitch, ::testing::ValuesIn(kUnsentRows),
    [](const ::testing::TestParamInfo<UnsentRow> &info) { return std::string(info.param.name); });

// A new task the database refused while another program held it waits in the kept edits as the
// main menu's sign-out shows the sign-in window; another account signs in. The kept task is
// named first; "Try again" (the lock has ended) stores it, and from then on it is a change of
// the first account like any other: sent before the wipe, or asked about.
struct KeptRow
{
    const char *name;
    bool reachable;
};

class KeptAtSwitch : public AccountSwitchTest, public ::testing::WithParamInterface<KeptRow>
{ };

TEST_P(KeptAtSwitch, TryAgainStoresItAndItIsSentOrAskedAbout)
{
    const KeptRow &row = GetParam();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    openTheProjectList();
    ASSERT_FALSE(HasFatalFailure());
    other.emplace(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other->hold());
    const QString name = QStringLiteral("Added while another program holds it");
    typeATask(name);
    ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 60000));
    const KeptEdits::Shown kept = KeptEdits::shared().edits().front();
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());

    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        if (alerts.requests.size() == 1) {
            // The other program lets go before "Try again" (from another thread, as it would:
            // the GUI thread is in the question's loop).
            std::thread([this] { ASSERT_TRUE(other->release()); }).join();
            alerts.answers = { 0 };
        } else {
            alerts.answers = { 0 }; // Cancel
        }
    };
    // The e-mail check reaches the server; where it is away, it is gone by the submit.
    signInAs(kSecond, kSecondPassword, [&] {
        if (!row.reachable)
            server.refuseConnections();
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.requests.isEmpty(); }, 60000));
    EXPECT_TRUE(alerts.requests.front().messageText.contains(kept.what))
        << "the kept task is named first";

    if (row.reachable) {
        ASSERT_TRUE(test::waitUntil([&] { return signedInAs(kSecond, kSecondTask); }, 90000));
        settle();
        EXPECT_EQ(alerts.requests.size(), 1) << "sent: nothing more to ask";
        EXPECT_TRUE(server.store().record(kFirst, QStringLiteral("tasks"), kept.uid))
            << "stored by Try again, then wiped unsent";
        EXPECT_EQ(uploadsOf(kept.uid), 1);
        EXPECT_FALSE(server.store().record(kSecond, QStringLiteral("tasks"), kept.uid));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { kept.uid }),
            0);
        return;
    }

    ASSERT_TRUE(test::waitUntil([&] { return alerts.requests.size() >= 2; }, 60000))
        << "stored by Try again, then about to be wiped unnamed";
    const int unsent = unsentNow();
    EXPECT_GE(unsent, 1);
    EXPECT_EQ(alerts.requests.at(1).messageText, switchQuestion(unsent));
    ASSERT_TRUE(test::waitUntil(
        [&] { return signInPage() && !signInPage()->isProcessing(); }, 30000));
    settle();
    EXPECT_EQ(alerts.requests.size(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ? and usn = 0"),
                  { kept.uid }),
        1)
        << "kept, still to be sent";
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_EQ(uploadsOf(kept.uid), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptAtSwitch,
    ::testing::Values(KeptRow { "server_up_sent", true }, KeptRow { "server_away_asked", false }),
    [](const ::testing::TestParamInfo<KeptRow> &info) { return std::string(info.param.name); });

// The kept task is given up at the first question ("Sign out without them"), and the switch is
// then cancelled at the question about what is not sent: the first account stays here with
// everything, the kept task included. Escape at the first question cancels as well.
TEST_F(AccountSwitchTest, EditsGivenUpAtACancelledSwitchAreStillKept)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    QStringList unsent;
    storeTasksWhileTheServerIsAway({ QStringLiteral("Not sent yet") }, unsent);
    ASSERT_FALSE(HasFatalFailure());
    other.emplace(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other->hold());
    typeATask(QStringLiteral("Added while another program holds it"));
    ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 60000));
    const KeptEdits::Shown kept = KeptEdits::shared().edits().front();
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());

    alerts.whenAsked = [&](const AlertPresenter::Request &request) {
        if (alerts.requests.size() == 1) {
            EXPECT_EQ(request.buttons.size(), 3);
            EXPECT_EQ(request.buttons.value(2), SDLoc::STR_CANCEL());
            alerts.answers = { 1 }; // without them
        } else {
            alerts.answers = { 0 }; // Cancel
        }
    };
    // The e-mail check reaches the server; it is away again by the submit.
    ASSERT_TRUE(server.acceptConnections());
    signInAs(kSecond, kSecondPassword, [&] { server.refuseConnections(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return alerts.requests.size() >= 2; }, 60000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return signInPage() && !signInPage()->isProcessing(); }, 30000));
    settle();
    EXPECT_EQ(alerts.requests.size(), 2);
    ASSERT_EQ(KeptEdits::shared().edits().size(), 1u) << "given up only once the account is left";
    EXPECT_EQ(KeptEdits::shared().edits().front().key, kept.key);

    // Cancelled at once this time, by Escape.
    alerts.whenAsked = [&](const AlertPresenter::Request &request) {
        alerts.answers = { request.escapeButton };
    };
    ASSERT_TRUE(server.acceptConnections());
    signInAs(kSecond, kSecondPassword, [&] { server.refuseConnections(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return alerts.requests.size() >= 3; }, 60000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return signInPage() && !signInPage()->isProcessing(); }, 30000));
    settle();
    EXPECT_EQ(alerts.requests.size(), 3);
    EXPECT_EQ(KeptEdits::shared().edits().size(), 1u);
    ASSERT_TRUE(other->release());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { unsent.value(0) }),
        1);
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
}

// The switch's own wipe, at the second account's new session, is refused (another program
// holds the database just then). The person chose to sign in without the first account's
// unsent task; the session's run goes no further, and the sign-in waits for the wipe, decided on
// disk and tried again, with no new session meanwhile. Once the lock ends the second account
// signs in with nothing of the first.
TEST_F(AccountSwitchTest, ItsWipeRefusedAtTheNewSessionIsWaitedForWithoutNewSessions)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    QStringList tasks;
    storeTasksWhileTheServerIsAway({ QStringLiteral("Not sent yet") }, tasks);
    ASSERT_FALSE(HasFatalFailure());
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    WipeQueue::shared().setRetryDelays(20ms, 80ms);

    test::LogCapture log;
    const auto refusals = [&log] {
        return log.messages(Log::Level::Error).filter(QStringLiteral("local data not wiped")).size();
    };
    other.emplace(DatabaseSetup::dbQueue()->path());
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        // The server is back, and holds the second account's session back until the database
        // is held.
        server.enqueue(QStringLiteral("CreateSession"), test::FakeReply::store().heldBack());
        ASSERT_TRUE(server.acceptConnections());
        alerts.answers = { 1 };
    };
    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
    // The e-mail check reaches the server; it is away again by the submit.
    ASSERT_TRUE(server.acceptConnections());
    signInAs(kSecond, kSecondPassword, [&] { server.refuseConnections(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, 60000));
    ASSERT_EQ(alerts.requests.size(), 1);
    ASSERT_TRUE(other->hold());
    server.releaseHeld();

    ASSERT_TRUE(test::waitUntil([&] { return refusals() >= 2; }, 90000))
        << "the wipe was refused and tried again";
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")) - sessionsBefore, 1)
        << "a new session per lap";
    EXPECT_TRUE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    SignInMVC *page = signInPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isProcessing());
    EXPECT_FALSE(page->l_removingOldData()->isHidden());
    EXPECT_EQ(page->l_removingOldData()->text(), SDLoc::STR_OLD_ACCOUNT_DATA_REMOVING());

    ASSERT_TRUE(other->release());
    ASSERT_TRUE(test::waitUntil([&] { return signedInAs(kSecond, kSecondTask); }, 90000));
    settle();
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")) - sessionsBefore, 2);
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid in (?, ?)"),
                  { tasks.value(0), seeded.taskWithChat }),
        0);
    EXPECT_EQ(uploadsOf(tasks.value(0)), 0) << "sent as the second account's own";
}

// The mark of a decided wipe cannot be removed (here a folder stands where the file goes, as a
// folder without the rights to remove it would): the rows go, but the wipe is not done, since
// the mark would wipe the next account at its launch. The sign-in waits for it, trying it again
// with a growing pause (real short delays, their spacing read on a monotonic clock) and with no
// server session at all; the page tells it once, naming the file, and the log says it once.
// Once the mark can go, the second account signs in.
TEST_F(AccountSwitchTest, AWipeMarkThatCannotBeRemovedIsToldOnceAndWaitedForWithABackOff)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QString markPath = DataFolder::shared().pendingWipePath();
    ASSERT_TRUE(markPath.startsWith(dir.path()));
    stuckMark = markPath;
    ASSERT_TRUE(QDir().mkpath(markPath + QStringLiteral("/held")));

    constexpr auto kFirstDelay = 20ms;
    constexpr auto kLongestDelay = 80ms;
    WipeQueue::shared().setRetryDelays(kFirstDelay, kLongestDelay);
    std::vector<std::chrono::steady_clock::time_point> refusedAt;
    QObject probe;
    QObject::connect(&WipeQueue::shared(), &WipeQueue::workRefused, &probe,
        [&refusedAt](int) { refusedAt.push_back(std::chrono::steady_clock::now()); });

    test::LogCapture log;
    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
    signInAs(kSecond, kSecondPassword);
    ASSERT_FALSE(HasFatalFailure());
    constexpr std::size_t kRefusals = 6;
    ASSERT_TRUE(test::waitUntil([&] { return refusedAt.size() >= kRefusals; }, 30000))
        << "tried again with a back-off";
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")), sessionsBefore)
        << "a server session per lap while the mark stays";
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"),
                  { seeded.taskWithChat }),
        0)
        << "the rows went";
    // Each pause at least as long as the back-off says: the first, doubled, up to the longest.
    std::chrono::milliseconds delay = kFirstDelay;
    for (std::size_t i = 1; i < kRefusals; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(refusedAt[i] - refusedAt[i - 1], delay);
        delay = std::min(delay * 2, std::chrono::milliseconds(kLongestDelay));
    }
    const QStringList told = log.messages(Log::Level::Error)
                                 .filter(QStringLiteral("the mark of its wipe cannot be removed"));
    EXPECT_EQ(told.size(), 1) << "told once";
    SignInMVC *page = signInPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isProcessing());
    EXPECT_FALSE(page->l_removingOldData()->isHidden());
    // The path may break after each folder; it reads the same.
    EXPECT_EQ(page->l_removingOldData()->text().remove(QChar(0x200B)),
        SDLocalization::text("STR_WIPE_MARK_STUCK").replace(QStringLiteral("%@"), markPath));

    // The folder's rights mended: the wipe is done, and the sign-in goes on.
    ASSERT_TRUE(QDir(markPath).removeRecursively());
    ASSERT_TRUE(test::waitUntil([&] { return signedInAs(kSecond, kSecondTask); }, 90000));
    settle();
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")) - sessionsBefore, 1);
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
}

// A new task the database refused while another program held it is given up at the switch's
// first question ("Sign in without them"), and the other account's password is wrong: the first
// account was never left, so the task is still kept, nothing says it was given up, it is stored
// once the lock ends, and it reaches the server once the first account signs in again.
TEST_F(AccountSwitchTest, EditsGivenUpAtASwitchWhoseSignInFailsStayKept)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::Shown kept;
    keepATaskThenSignOut(kept);
    ASSERT_FALSE(HasFatalFailure());

    test::LogCapture log;
    alerts.whenAsked = [&](const AlertPresenter::Request &request) {
        // Without the kept task; the wrong password's message is only acknowledged.
        alerts.answers = { request.messageText.contains(kept.what) ? 1 : 0 };
    };
    signInAs(kSecond, QStringLiteral("pw-mistyped-9"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return alerts.requests.size() >= 2 && signInPage() && !signInPage()->isProcessing()
                && !ServerAPI::shared().syncInProgress();
        },
        60000));
    settle();
    ASSERT_EQ(alerts.requests.size(), 2) << "the kept task, then the refused password";
    const AlertPresenter::Request &question = alerts.requests.front();
    EXPECT_TRUE(question.messageText.contains(kept.what));
    EXPECT_TRUE(question.messageText.contains(kSecond)) << "it speaks of signing in as the other";
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLocalization::text("STR_SWITCH_WITHOUT_THEM"),
            SDLoc::STR_CANCEL() }));
    ASSERT_EQ(KeptEdits::shared().edits().size(), 1u) << "given up though nobody signed in";
    EXPECT_EQ(KeptEdits::shared().edits().front().key, kept.key);
    EXPECT_TRUE(leftWith(log).isEmpty()) << "the log says the person left the account";
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from Tasks where uid = ?"), { seeded.taskWithChat }),
        1);

    // The lock ends: the kept task is stored, as its next try does.
    ASSERT_TRUE(other->release());
    KeptEdits::shared().retryNow();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return KeptEdits::shared().edits().empty()
                && count(QStringLiteral("select count(*) from Tasks where uid = ? and usn = 0"),
                       { kept.uid })
                == 1;
        },
        60000));

    // Back as the first account: nothing asked, the task sent once.
    alerts.whenAsked = nullptr;
    alerts.requests.clear();
    signInAs(kFirst, kFirstPassword);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [&] { return signedInAs(kFirst, seeded.taskWithChat) && unsentNow() == 0; }, 90000));
    settle();
    EXPECT_TRUE(alerts.requests.isEmpty());
    EXPECT_TRUE(server.store().record(kFirst, QStringLiteral("tasks"), kept.uid));
    EXPECT_EQ(uploadsOf(kept.uid), 1);
}

// No login is stored (a refused password took it) and the account's own row cannot be read:
// nobody can say whose data is here. The switch asks about it as the previous account's, as it
// does for changes it cannot count, and the new session acts on that answer without reading
// again: "Cancel" keeps every row for the first account, which then signs in and sends them;
// "Sign in anyway" wipes them for the second.
struct UnnamedRow
{
    const char *name;
    int answer; // 0 Cancel, 1 Sign in anyway
};

class UnnamedDataAtSwitch : public AccountSwitchTest,
                            public ::testing::WithParamInterface<UnnamedRow>
{
};

TEST_P(UnnamedDataAtSwitch, IsAskedAboutAndTheSessionActsOnTheAnswer)
{
    const UnnamedRow &row = GetParam();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    QStringList tasks;
    storeTasksWhileTheServerIsAway({ QStringLiteral("Typed while away") }, tasks);
    ASSERT_FALSE(HasFatalFailure());
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(server.acceptConnections());
    SDUserDefaults::shared().setValue(QVariant(), K::Login);
    ASSERT_TRUE(makeUsersUnreadable());

    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        // The row can be read again by the answer, as when another program lets go.
        ASSERT_TRUE(makeUsersReadable());
        alerts.answers = { row.answer };
    };
    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
    signInAs(kSecond, kSecondPassword);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.requests.isEmpty(); }, 60000))
        << "data nobody can name went unasked";
    alerts.whenAsked = nullptr;
    const AlertPresenter::Request &question = alerts.requests.front();
    EXPECT_EQ(question.messageText,
        SDLocalization::text("STR_SWITCH_UNSENT_UNCOUNTED")
            .replace(QStringLiteral("%1$@"), SDLocalization::text("STR_SWITCH_PREVIOUS_ACCOUNT"))
            .replace(QStringLiteral("%2$@"), kSecond));
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_CANCEL(), SDLocalization::text("STR_SWITCH_SIGN_IN_ANYWAY") }));

    if (row.answer == 1) {
        ASSERT_TRUE(test::waitUntil([&] { return signedInAs(kSecond, kSecondTask); }, 90000));
        settle();
        EXPECT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid in (?, ?)"),
                      { tasks.value(0), seeded.taskWithChat }),
            0);
        EXPECT_EQ(uploadsOf(tasks.value(0)), 0) << "sent as the second account's own";
        return;
    }

    ASSERT_TRUE(test::waitUntil(
        [&] { return signInPage() && !signInPage()->isProcessing() && !handingOver(); }, 30000));
    settle();
    EXPECT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")), sessionsBefore);
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ? and usn = 0"),
                  { tasks.value(0) }),
        1);

    // The first account signs in: its session wipes nothing it was not told to.
    alerts.requests.clear();
    signInAs(kFirst, kFirstPassword);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [&] { return signedInAs(kFirst, seeded.taskWithChat) && unsentNow() == 0; }, 90000));
    settle();
    EXPECT_TRUE(alerts.requests.isEmpty()) << "the same account is asked nothing";
    EXPECT_TRUE(server.store().record(kFirst, QStringLiteral("tasks"), tasks.value(0)));
    EXPECT_EQ(uploadsOf(tasks.value(0)), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnnamedDataAtSwitch,
    ::testing::Values(
        UnnamedRow { "cancel_keeps_the_rows", 0 }, UnnamedRow { "sign_in_anyway_wipes_them", 1 }),
    [](const ::testing::TestParamInfo<UnnamedRow> &info) { return std::string(info.param.name); });

// The person goes Back while the switch still reads whose data is here (the database queue is
// busy with other work meanwhile): nothing is asked, the kept task is not given up, and nothing
// is sent for the other account.
TEST_F(AccountSwitchTest, BackDuringItsReadAsksNothingAndGivesNothingUp)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::Shown kept;
    keepATaskThenSignOut(kept);
    ASSERT_FALSE(HasFatalFailure());

    test::LogCapture log;
    // Were anything asked: without the kept task, then sign in anyway.
    alerts.answers = { 1, 1 };
    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
    std::optional<test::HeldQueue> busy;
    signInAs(kSecond, kSecondPassword, [&] { busy.emplace(*DatabaseSetup::dbQueue()); });
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<SignInMVC> page = signInPage();
    ASSERT_TRUE(page && page->isProcessing());
    auto *back = page->findChild<QAbstractButton *>(QStringLiteral("backButton"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page; }, 30000));
    busy->release();
    ASSERT_TRUE(test::waitUntil([] { return !handingOver(); }, 60000));
    settle();

    EXPECT_TRUE(alerts.requests.isEmpty()) << "asked for a sign-in the person left";
    ASSERT_EQ(KeptEdits::shared().edits().size(), 1u);
    EXPECT_EQ(KeptEdits::shared().edits().front().key, kept.key);
    EXPECT_TRUE(leftWith(log).isEmpty());
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")), sessionsBefore);
    EXPECT_TRUE(signInWindow() && signInWindow()->isEnabled());
}

// A sign-in refused for its password leaves its run's main window owed to the next run. The
// person then registers a new account over the first one's data: the onboarding pages stay, and
// no main window opens in the middle of the switch.
TEST_F(AccountSwitchTest, ARefusedSignInOwesNoMainWindowToTheNextAccountsRun)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    signOutFromTheMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    signInAs(kSecond, QStringLiteral("pw-mistyped-9"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return alerts.requests.size() == 1 && signInPage() && !signInPage()->isProcessing()
                && !ServerAPI::shared().syncInProgress();
        },
        60000));
    settle();

    const QString third = QStringLiteral("third@velmora.example");
    AuthorizeMWC *window = signInWindow();
    ASSERT_NE(window, nullptr);
    window->setType(AuthorizeMWC_TYPE::SignIn);
    SignInMVC *page = signInPage();
    ASSERT_NE(page, nullptr);
    page->tf_login()->clear();
    type(page->tf_login(), third);
    QTest::keyClick(page->tf_login(), Qt::Key_Return);
    ASSERT_TRUE(
        test::waitUntil([&] { return page->mode() == SignInMVC::Mode::Registration; }, 30000));
    type(page->tf_name(), QStringLiteral("Third"));
    type(page->stf_password(), QStringLiteral("pw-third-3"));
    QTest::keyClick(page->stf_password(), Qt::Key_Return);

    // Its first run over: signed in, synced, nothing of the hand-over left.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return SDUserDefaults::shared().stringValue(K::Login) == third
                && SDUserDefaults::shared().value(K::lastSyncDate).isValid()
                && !ServerAPI::shared().syncInProgress() && WipeQueue::shared().steps() == 0;
        },
        90000));
    settle();
    EXPECT_EQ(mainWindow(), nullptr) << "the main window opened over the onboarding";
    ASSERT_NE(signInWindow(), nullptr);
    EXPECT_EQ(signInWindow()->type(), AuthorizeMWC_TYPE::StartViews);
    EXPECT_EQ(alerts.requests.size(), 1);
}

} // namespace
} // namespace velmora
