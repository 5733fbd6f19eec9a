/*
 * Drives the sign-in window and its pages through Google Test, first against in-memory settings
 * and a recording alert presenter, then against a real sync client talking to a local fake server.
 * SignInFixture builds the settings store and publishes an AuthorizeServices set as the shared
 * instance. SignInEndToEnd copies that set and points its settings, API, network and data-wipe
 * hooks at a SyncClientHarness. Most tests set a window type and drive a page through its slots or
 * simulated keys. They then wait on the event loop with waitUntil and drainEvents before checking
 * the server, the client database, the settings and the recorded alerts. The shared services and
 * the startup flags are process-wide, so TearDown resets them after every test.
 */
#include "Controls/MSDCustomButton.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/MSDCustomTextField.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Network/Gzip.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/Utils/StringUtils.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Authorize/LoadingMVC.h"
#include "ViewControllers/Authorize/SDStartViews.h"
#include "ViewControllers/Authorize/SignInMVC.h"
#include "ViewControllers/Authorize/SignUpMVC.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include "Core/Records/LogCapture.h"
#include "support/EventLoop.h"
#include "LocalServer/FakeSyncServer.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"
#include "support/SyncClientHarness.h"
#include "support/TempDir.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using K = SETTINGS_KEY;

// A signed-out program: its own settings (secrets in memory), alerts recorded, the sign-in
// services pointed at them.
class SignInFixture : public ::testing::Test
{
protected:
    // Gives each test its own settings file in a fresh temporary folder, with secrets held in
    // m_secrets rather than in that file. The services set is published last, once every hook it
    // holds points at live fixture members.
    void SetUp() override
    {
        // A temporary folder that failed to appear stops the test here, before a settings store is
        // built on a path that does not exist.
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<SDUserDefaults>(m_dir.filePath("settings.dat"), &m_secrets);
        AuthorizeServices services;
        services.defaults = m_defaults.get();
        // A request to show the main window only bumps a counter, so tests can assert how often a
        // flow reached it without opening one.
        services.showMainWindow = [this] { ++mainWindows; };
        // Links are collected instead of launched; returning true lets the caller go on as if a
        // browser had opened.
        services.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        AuthorizeServices::setShared(services);
    }

    void TearDown() override
    {
        // The shared services, the startup-wizard flag and the sign-in flag outlive the test, so
        // they are reset here or they would carry into the next one.
        AuthorizeServices::setShared({});
        showStartupWizard() = false;
        signInNow() = false;
    }

    // Each call builds a new sign-in page, even when the window already shows one, and returns it
    // cast; a null result would mean the root is not a SignInMVC.
    SignInMVC *signInPage(AuthorizeMWC &window)
    {
        window.setType(AuthorizeMWC_TYPE::SignIn);
        return qobject_cast<SignInMVC *>(window.rootViewController());
    }

    // Declared before m_defaults, so C++ destroys the settings store before the folder and the
    // secret store it was built on.
    TempDir m_dir;
    MemorySecretStore m_secrets;
    std::unique_ptr<SDUserDefaults> m_defaults;
    // Tests read alerts.requests to see how many alerts a flow asked for and with what text;
    // several tests clear it between steps.
    RecordingAlertPresenter alerts;
    // Counts main-window requests made through showMainWindow; the end-to-end offline test resets
    // it per row.
    int mainWindows = 0;
    // Every URL the pages asked to open, in order.
    QList<QUrl> opened;
};

// Checks the page built for each type, the shared-window pointer and the Loading flag across
// construction, close and destruction.
TEST_F(SignInFixture, PagesFollowTheTypeAndEachAssignmentBuildsAFreshPage)
{
    auto window = std::make_unique<AuthorizeMWC>();
    // A new window has no page and no type until setType is called, yet it is already the shared
    // instance.
    EXPECT_EQ(window->rootViewController(), nullptr);
    EXPECT_FALSE(window->type().has_value());
    EXPECT_EQ(AuthorizeMWC::shared(), window.get());
    EXPECT_FALSE(AuthorizeMWC::isLoadingState());

    struct Row
    {
        AuthorizeMWC_TYPE type;
        const char *className;
    };
    // Loading comes last, so the Loading-state check after the loop sees the final type.
    const Row rows[] = { { AuthorizeMWC_TYPE::SignUp, "velmora::SignUpMVC" },
        { AuthorizeMWC_TYPE::SignIn, "velmora::SignInMVC" },
        { AuthorizeMWC_TYPE::StartViews, "velmora::SDStartViews" },
        { AuthorizeMWC_TYPE::Loading, "velmora::LoadingMVC" } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.className);
        window->setType(row.type);
        ASSERT_NE(window->rootViewController(), nullptr);
        // Qt's meta-object gives the class name with its namespace, which tells which page class
        // setType built.
        EXPECT_STREQ(window->rootViewController()->metaObject()->className(), row.className);
        // None of the four pages sets a window title.
        EXPECT_TRUE(window->windowTitle().isEmpty());
    }
    EXPECT_TRUE(AuthorizeMWC::isLoadingState());
    auto *loading = qobject_cast<LoadingMVC *>(window->rootViewController());
    EXPECT_EQ(loading->progressIndicator()->maximum(), 0); // spinning

    // None leaves the page; the same page again is a fresh one with what was typed gone.
    BaseMVC *before = window->rootViewController();
    window->setType(std::nullopt);
    EXPECT_EQ(window->rootViewController(), before);
    SignInMVC *first = signInPage(*window);
    // Text typed into the first page lets the next lines show that the second page starts empty
    // rather than reusing the first.
    first->tf_login()->setText(QStringLiteral("typed@x.y"));
    SignInMVC *second = signInPage(*window);
    EXPECT_NE(first, second);
    EXPECT_TRUE(second->tf_login()->text().isEmpty());

    // The window goes, and with it the Loading state.
    window->setType(AuthorizeMWC_TYPE::Loading);
    // Closing alone clears the shared pointer and the Loading flag; destroying the window
    // afterwards must not bring either back.
    window->close();
    EXPECT_EQ(AuthorizeMWC::shared(), nullptr);
    EXPECT_FALSE(AuthorizeMWC::isLoadingState());
    window.reset();
    EXPECT_EQ(AuthorizeMWC::shared(), nullptr);
}

// Page-to-page switches act only when the page sits in an AuthorizeMWC; in a plain BaseMWC the
// same call leaves the root untouched.
TEST_F(SignInFixture, PagesSwitchEachOtherOnlyInsideASignInWindow)
{
    AuthorizeMWC window;
    window.setType(AuthorizeMWC_TYPE::SignUp);
    auto *first = qobject_cast<SignUpMVC *>(window.rootViewController());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->appleButton()->isHidden()); // no Sign in with Apple on this platform
    // Continuing by e-mail replaces the sign-up page with a sign-in page at once, so the cast
    // right after it must succeed.
    first->continueWithEmail();
    auto *email = qobject_cast<SignInMVC *>(window.rootViewController());
    ASSERT_NE(email, nullptr);
    email->backToStart();
    // The return to sign-up is waited for rather than checked at once.
    ASSERT_TRUE(waitUntil([&] { return window.type() == AuthorizeMWC_TYPE::SignUp; }));

    // A page in another kind of window changes nothing.
    BaseMWC other;
    // A sign-up page placed by hand in a plain BaseMWC covers the case where no sign-in window
    // hosts it.
    auto *stray = new SignUpMVC;
    other.setRootViewController(stray);
    stray->continueWithEmail();
    EXPECT_EQ(other.rootViewController(), stray);

    // Onboarding: continue twice selects 1 then 2; the third continue shows the main window.
    window.setType(AuthorizeMWC_TYPE::StartViews);
    auto *onboarding = qobject_cast<SDStartViews *>(window.rootViewController());
    // The button click and the direct slot call both aim at the first continue; after draining
    // events the index is still 1, so together they move only one step.
    QTest::mouseClick(onboarding->v1_b_continue(), Qt::LeftButton);
    onboarding->v1_nextDidClicked();
    ASSERT_TRUE(waitUntil([&] { return onboarding->tabViewContrainer()->currentIndex() == 1; }));
    drainEvents();
    EXPECT_EQ(onboarding->tabViewContrainer()->currentIndex(), 1);
    onboarding->v2_nextDidClicked();
    ASSERT_TRUE(waitUntil([&] { return onboarding->tabViewContrainer()->currentIndex() == 2; }));
    EXPECT_EQ(mainWindows, 0);
    // Only the third continue shows the main window; the counter stays at 0 through the first two.
    onboarding->v3_nextDidClicked();
    ASSERT_TRUE(waitUntil([&] { return mainWindows == 1; }));
}

TEST(SignInValidation, EmailPatternMatchesTheWholeText)
{
    struct Row
    {
        const char *text;
        bool valid;
    };
    // Valid only when the whole text is one address whose part after the last dot is letters. A
    // trailing newline, a leading word, a space inside, a missing local part, a missing dot, a
    // digit in the last part and empty text all fail.
    const Row rows[] = { { "a@b.c", true }, { "john.doe+x@mail.example.org", true },
        { "a@b", false }, { "a b@c.de", false }, { "@b.c", false }, { "a@b.c\n", false },
        { "x a@b.c", false }, { "a@b.c1", false }, { "", false } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StringUtils::isValidEmailAddress(QString::fromUtf8(row.text)), row.valid);
    }
    EXPECT_EQ(SignInMVC::normalisedEmail(QStringLiteral("  Jo hn@Mail.COM ")),
        QStringLiteral("john@mail.com"));
}

TEST(SignInValidation, CheckReplyDecidesTheMode)
{
    struct Row
    {
        const char *body;
        std::optional<bool> registration;
        const char *warning;
    };
    // Only error_code 0 with result exactly "yes" means sign-in; any other result, even "YES",
    // means registration. A non-zero code gives no mode and passes error_string through unchanged
    // as the warning, or empty text when absent. A missing result, text that is not JSON and a
    // JSON array give no mode and no warning.
    const Row rows[] = { { R"({"error_code":0,"result":"yes"})", false, "" },
        { R"({"error_code":0,"result":"no"})", true, "" },
        { R"({"error_code":0,"result":"YES"})", true, "" },
        { R"({"error_code":5,"error_string":"Busy <b>now</b>"})", std::nullopt, "Busy <b>now</b>" },
        { R"({"error_code":5})", std::nullopt, "" }, { R"({"error_code":0})", std::nullopt, "" },
        { "not json", std::nullopt, "" }, { "[1]", std::nullopt, "" } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        const SignInMVC::CheckOutcome outcome = SignInMVC::readCheckReply(QByteArray(row.body));
        EXPECT_EQ(outcome.registration, row.registration);
        EXPECT_EQ(outcome.warning, QString::fromUtf8(row.warning));
    }
    const Result<QByteArray> body = SignInMVC::checkLoginBody(QStringLiteral("a@b.c"));
    ASSERT_TRUE(body.ok());
    EXPECT_TRUE(Gzip::isGzip(body.value()));
    EXPECT_EQ(Gzip::inflate(body.value()).value(), QByteArray(R"({"login":"a@b.c"})"));
}

TEST_F(SignInFixture, SubmitChecksNameAndPasswordBeforeSendingAnything)
{
    AuthorizeMWC window;
    SignInMVC *page = signInPage(window);
    // An address without "@" fails before any other check: one alert is recorded and the page
    // never starts processing.
    page->tf_login()->setText(QStringLiteral("no-at-sign"));
    page->signIn();
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_FALSE(page->isProcessing());

    struct Row
    {
        const char *name;
        const char *password;
        bool nameRow;
        QString banner;
        bool sent;
    };
    // The name banner is the localized name label followed by "> 1", in line with a rule that the
    // name be longer than one character.
    const QString nameBanner = SDLocalization::localizedStringForKey(QStringLiteral("STR_NAME"))
        + QStringLiteral("> 1");
    const QString passwordBanner
        = SDLocalization::localizedStringForKey(QStringLiteral("STR_PASSWORD"));
    // The name is checked before the password: "J" with an eight-character password shows the name
    // banner, while "Jo" passes and the seven-character password then fails. With the name row
    // hidden, the empty name is not checked. The spaces around " 1234567 " do not let a
    // seven-character password through.
    const Row rows[] = { { "J", "12345678", true, nameBanner, false },
        { "Jo", "1234567", true, passwordBanner, false },
        { "", "1234567", false, passwordBanner, false },
        { "", " 1234567 ", false, passwordBanner, false } };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + "/" + row.password);
        // A fresh page per row keeps the previous row's banner and fields from affecting this one.
        SignInMVC *fresh = signInPage(window);
        // None of the rows fails on the address, so the spaces around it do not stop validation.
        fresh->tf_login()->setText(QStringLiteral(" a@b.c "));
        fresh->v_name()->setVisible(row.nameRow);
        fresh->tf_name()->setText(QString::fromUtf8(row.name));
        fresh->stf_password()->setText(QString::fromUtf8(row.password));
        fresh->signIn();
        EXPECT_TRUE(fresh->errorVisible());
        EXPECT_EQ(fresh->errorMessage(), row.banner);
        // No row gets past validation, so the page never enters processing.
        EXPECT_EQ(fresh->isProcessing(), row.sent);
    }
}

// The real client against the fake server: registration, then a sign-in on a fresh page.
class SignInEndToEnd : public SignInFixture
{
protected:
    // The server must be listening before makeClient, which reads its base URL.
    void SetUp() override
    {
        SignInFixture::SetUp();
        ASSERT_TRUE(server.listen());
        makeClient();
    }

    // A signed-out client of the fake server, and the sign-in services pointed at it.
    void makeClient()
    {
        // The previous harness is destroyed before the new one is built.
        client.reset();
        SyncClientHarness::Options options;
        options.baseUrl = server.baseUrl().toString();
        options.showMainWindow = [this] { ++mainWindows; };
        client = std::make_unique<SyncClientHarness>(options);
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        // Login and password are cleared so the client starts signed out. A client identifier is
        // preset so pages do not ask the server for one; one test clears it again to trigger that
        // request.
        client->defaults().setValue(QVariant(), K::Login);
        client->defaults().setValue(QVariant(), K::Password);
        client->defaults().setValue(QStringLiteral("CLIENT-UID"), K::clientUidForEvents);
        // Starting from the fixture's shared set keeps showMainWindow and openUrl counting into
        // this fixture.
        AuthorizeServices services = AuthorizeServices::shared();
        services.defaults = &client->defaults();
        services.api = &client->api();
        services.soapContext = client->requestContext();
        services.network = &network;
        // The real wipes over the client's settings, database and folder.
        SyncClientHarness *harness = client.get();
        services.removeAllDatas = [harness] { harness->removeAllDatas(); };
        services.removeDataOfOtherAccount = [harness](const QString &email, bool unknownToo) {
            return harness->removeDataOfOtherAccount(email, unknownToo);
        };
        AuthorizeServices::setShared(services);
    }

    // The account's own users row and a task made here that the server has not seen.
    void signedInWithUnsentTask(const QString &login, const QString &password, const QString &uid)
    {
        // Stores the credentials and runs a full sync so the database holds the current_user row
        // for this login; the task is then inserted locally only.
        client->defaults().setDic({ { K::Login, login }, { K::Password, password } });
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error);
        ASSERT_EQ(client->value(QStringLiteral("select login from users where uid = 'current_user'")),
            QVariant(login));
        // The task goes in with usn 0, which unsentTasks counts as not yet sent; a sync that
        // uploads it changes that.
        Task task(uid, QStringLiteral("made offline"), login);
        task.setMarkerUid(QStringLiteral("default"));
        ASSERT_TRUE(task.insertToDB(client->queue()));
    }

    int unsentTasks(const QString &uid)
    {
        // The uid is bound as a parameter; the count is 0 or 1 for one task.
        return client->value(QStringLiteral("select count(*) from Tasks where uid = ? and usn = 0"),
                          { uid })
            .toInt();
    }

    // The main menu's sign-out: the sync stops, the account stays stored with its data.
    void signOutFromTheMainMenu()
    {
        SDMenuHelper::Hooks menu;
        SyncClientHarness *harness = client.get();
        // Routes the menu's cancel-sync request to this harness's API, passing on the callback to
        // run once the sync has stopped.
        menu.cancelSync = [harness](std::function<void()> stopped) {
            harness->api().cancelSync(std::move(stopped));
        };
        SDMenuHelper::setHooks(menu);
        SDMenuHelper().logoutAccountDidClicked();
        // Hooks are cleared straight after, so nothing later reaches this harness through them.
        SDMenuHelper::setHooks({});
        drainEvents();
    }

    // Submits the sign-in page and waits until its run has ended.
    void submit(SignInMVC *page, const QString &password)
    {
        // Counting runs before submitting lets the wait below match exactly the run this submit
        // starts.
        const int runs = int(client->runs().size());
        // A successful run replaces the page (deleted later): it ended once it is gone.
        const QPointer<SignInMVC> shown(page);
        page->stf_password()->setText(password);
        page->signIn();
        ASSERT_TRUE(client->waitForRuns(runs + 1));
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isProcessing(); }));
        drainEvents();
    }

    // The client is destroyed before the base fixture clears the shared services and flags.
    void TearDown() override
    {
        client.reset();
        SignInFixture::TearDown();
    }

    // Types the e-mail, runs the check and waits for the mode it leads to.
    SignInMVC *checked(AuthorizeMWC &window, const QString &email, SignInMVC::Mode expected)
    {
        SignInMVC *page = signInPage(window);
        page->tf_login()->setText(email);
        // Return in the login field starts the e-mail check against the server; up to 15 seconds
        // are allowed for the reply to set the mode.
        QTest::keyClick(page->tf_login(), Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return page->mode() == expected; }, 15000));
        return page;
    }

    // A stateful fake server keeps accounts and records between requests, so an account registered
    // in one step is known to the next check.
    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    // Handed to the pages through services.network.
    QNetworkAccessManager network;
    std::unique_ptr<SyncClientHarness> client;
};

TEST_F(SignInEndToEnd, RegistersThenSignsInAndReachesTheMainWindowWithNoSecretOnDisk)
{
    const QString password = QStringLiteral("Pa55-word-9x");
    AuthorizeMWC window;
    SignInMVC *page = checked(window, QStringLiteral(" New.User@Example.ORG "),
        SignInMVC::Mode::Registration);
    EXPECT_EQ(page->tf_login()->text(), QStringLiteral("new.user@example.org"));
    const QJsonObject check
        = QJsonDocument::fromJson(server.lastRequest(QStringLiteral("checklogin")).body).object();
    EXPECT_EQ(check.value(QStringLiteral("login")).toString(), QStringLiteral("new.user@example.org"));

    page->tf_name()->setText(QStringLiteral("New User"));
    page->stf_password()->setText(password);
    page->signIn();
    page->signIn(); // a second click sends nothing more
    // A registration ends on the onboarding pages and sets the startup-wizard flag, which TearDown
    // resets; exactly one CreateUser reaches the server.
    ASSERT_TRUE(waitUntil([&] { return window.type() == AuthorizeMWC_TYPE::StartViews; }, 15000));
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateUser")), 1);
    EXPECT_TRUE(showStartupWizard().load());
    ASSERT_TRUE(client->waitForRuns(1));
    EXPECT_EQ(client->defaults().stringValue(K::Login), QStringLiteral("new.user@example.org"));

    // Signing in again from a fresh page: the server knows the e-mail now.
    client->defaults().setValue(QVariant(), K::Login);
    // With the stored login cleared this is a plain sign-in, and the check now answers sign-in
    // because the server kept the new account.
    SignInMVC *again = checked(window, QStringLiteral("new.user@example.org"), SignInMVC::Mode::SignIn);
    EXPECT_FALSE(again->registrationUser());
    again->stf_password()->setText(password);
    again->signIn();
    // A sign-in ends on the Loading page with the main window requested.
    ASSERT_TRUE(waitUntil(
        [&] { return mainWindows >= 1 && window.type() == AuthorizeMWC_TYPE::Loading; }, 15000));
    ASSERT_TRUE(client->waitForRuns(2));
    // The stored session is read back only so the files can be searched for it.
    const std::optional<QString> session = client->storedSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(alerts.requests.isEmpty());

    // Nothing under the client's folders holds the password or the session id.
    QDirIterator files(QFileInfo(client->folder().rootPath()).absolutePath(), QDir::Files,
        QDirIterator::Subdirectories);
    // The walk starts at the parent of the client's root folder, so it covers that folder and
    // everything beside it. Counting files keeps the test from passing over an empty tree.
    int searched = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        ++searched;
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(session->toUtf8())) << file.fileName().toStdString();
    }
    EXPECT_GT(searched, 0);
}

TEST_F(SignInEndToEnd, OfflineEntryOnlyForTheStoredAccountWithItsOwnPassword)
{
    // Both accounts share one password, so the third row fails only because its e-mail is not the
    // stored one.
    server.store().addAccount(QStringLiteral("old@x.y"), QStringLiteral("right-pass-1"));
    server.store().addAccount(QStringLiteral("new@x.y"), QStringLiteral("right-pass-1"));
    struct Row
    {
        const char *name;
        const char *email;
        const char *password;
        bool mainWindow;
        bool wiped;
    };
    // Nothing proves another account here: its sign-in fails, so the stored one's data stays.
    const Row rows[] = {
        { "stored account, its password", "old@x.y", "right-pass-1", true, false },
        { "stored account, another password", "old@x.y", "other-pass-2", false, false },
        { "another account", "new@x.y", "right-pass-1", false, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs the server reachable again for the check, and a fresh client so runs,
        // wipes and alerts count from zero.
        ASSERT_TRUE(server.acceptConnections());
        makeClient();
        mainWindows = 0;
        alerts.requests.clear();
        client->defaults().setDic({ { K::Login, QStringLiteral("old@x.y") },
            { K::Password, QStringLiteral("right-pass-1") } });
        AuthorizeMWC window;
        SignInMVC *page = checked(window, QString::fromUtf8(row.email), SignInMVC::Mode::SignIn);
        page->stf_password()->setText(QString::fromUtf8(row.password));
        // The server can't be reached for the sign-in itself.
        server.refuseConnections();
        page->signIn();
        // The run that cannot reach the server is the client's first run.
        ASSERT_TRUE(client->waitForRuns(1));
        // A successful run replaces the page (deleted later): it ended once it is gone.
        const QPointer<SignInMVC> shown(page);
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isProcessing(); }));
        drainEvents();
        // Only the stored e-mail with its stored password reaches the main window while offline,
        // and no row wipes data.
        EXPECT_EQ(mainWindows > 0, row.mainWindow);
        EXPECT_EQ(client->wipes() > 0, row.wiped);
        // The window stays on the sign-in page in every row, even the one that requests the main
        // window.
        EXPECT_EQ(window.type(), AuthorizeMWC_TYPE::SignIn);
        if (!row.mainWindow) {
            // The page stays usable with the error shown, and nothing opens the account later.
            EXPECT_EQ(alerts.requests.size(), 1);
            EXPECT_FALSE(client->defaults().value(K::Login).isValid());
            // Cancelling stops this client's sync before the next row replaces the client.
            client->api().cancelSync({});
        }
    }
}

// After the main menu's sign-out the page offers the stored e-mail but never the password:
// the field is empty, so the person types the password whole and nobody else at the machine
// signs straight back in.
TEST_F(SignInEndToEnd, AfterSignOutThePasswordIsTypedIntoAnEmptyField)
{
    server.store().addAccount(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"));
    signedInWithUnsentTask(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"),
        QStringLiteral("T-A"));
    signOutFromTheMainMenu();

    AuthorizeMWC window;
    SignInMVC *page = signInPage(window);
    // Right after sign-out the stored e-mail is offered in the login field, with the password
    // field empty.
    EXPECT_EQ(page->tf_login()->text(), QStringLiteral("a@x.y"));
    EXPECT_TRUE(page->stf_password()->text().isEmpty());
    QTest::keyClick(page->tf_login(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->mode() == SignInMVC::Mode::SignIn; }, 15000));
    // The e-mail check must not fill the password either.
    EXPECT_TRUE(page->stf_password()->text().isEmpty());

    const int runs = int(client->runs().size());
    // The password is typed key by key and submitted with Return, as a person would, rather than
    // set with setText.
    QTest::keyClicks(page->stf_password(), QStringLiteral("right-pass-1"));
    QTest::keyClick(page->stf_password(), Qt::Key_Return);
    ASSERT_TRUE(client->waitForRuns(runs + 1));
    // Waiting for either outcome makes a wrong-password alert fail the checks below instead of
    // timing out.
    ASSERT_TRUE(waitUntil([&] {
        return window.type() == AuthorizeMWC_TYPE::Loading || !alerts.requests.isEmpty();
    }, 15000));
    EXPECT_TRUE(alerts.requests.isEmpty()) << "no wrong-password alert";
    EXPECT_EQ(window.type(), AuthorizeMWC_TYPE::Loading);
    EXPECT_FALSE(client->lastRun().error);
}

// After the main menu's sign-out a wrong password for another e-mail costs the signed-out
// account nothing: its unsent task stays and goes up when it signs in again.
TEST_F(SignInEndToEnd, AFailedSignInOfAnotherAccountKeepsTheUnsentWorkForTheFirstOne)
{
    server.store().addAccount(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"));
    server.store().addAccount(QStringLiteral("b@x.y"), QStringLiteral("other-pass-2"));
    signedInWithUnsentTask(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"),
        QStringLiteral("T-A"));
    signOutFromTheMainMenu();
    // Sign-out keeps the stored login.
    EXPECT_EQ(client->defaults().stringValue(K::Login), QStringLiteral("a@x.y"));

    AuthorizeMWC window;
    SignInMVC *page = checked(window, QStringLiteral("b@x.y"), SignInMVC::Mode::SignIn);
    submit(page, QStringLiteral("wrong-pass-3"));
    // The failed attempt for b ends in one sign-out, error code 3 on the run, one alert and no
    // main window.
    ASSERT_TRUE(waitUntil([&] { return client->signOuts() == 1; }));
    ASSERT_TRUE(client->lastRun().error);
    EXPECT_EQ(client->lastRun().error->code, 3);
    EXPECT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(mainWindows, 0);
    // No wipe: a failed sign-in proves nothing about b, so a's unsent task stays.
    EXPECT_EQ(client->wipes(), 0);
    EXPECT_EQ(unsentTasks(QStringLiteral("T-A")), 1) << "the first account's edit is still here";

    alerts.requests.clear();
    // Signing back in as a uploads T-A, so its usn is no longer 0, and the server holds it under a
    // but not under b.
    SignInMVC *again = checked(window, QStringLiteral("a@x.y"), SignInMVC::Mode::SignIn);
    submit(again, QStringLiteral("right-pass-1"));
    EXPECT_TRUE(alerts.requests.isEmpty());
    EXPECT_EQ(window.type(), AuthorizeMWC_TYPE::Loading);
    ASSERT_FALSE(client->lastRun().error);
    EXPECT_EQ(client->wipes(), 0);
    EXPECT_EQ(unsentTasks(QStringLiteral("T-A")), 0) << "sent and settled";
    EXPECT_TRUE(server.store().record(QStringLiteral("a@x.y"), QStringLiteral("tasks"),
        QStringLiteral("T-A")));
    EXPECT_FALSE(server.store().record(QStringLiteral("b@x.y"), QStringLiteral("tasks"),
        QStringLiteral("T-A")));
}

// Another account's session takes the previous account's data away before its own first
// exchange, so nothing of the previous account is uploaded into it.
TEST_F(SignInEndToEnd, AnotherAccountsSessionWipesThePreviousDataBeforeItsFirstUpload)
{
    server.store().addAccount(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"));
    server.store().addAccount(QStringLiteral("b@x.y"), QStringLiteral("other-pass-2"));
    signedInWithUnsentTask(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"),
        QStringLiteral("T-A"));
    signOutFromTheMainMenu();

    AuthorizeMWC window;
    SignInMVC *page = checked(window, QStringLiteral("b@x.y"), SignInMVC::Mode::SignIn);
    // b's password is right, so the new session belongs to an account other than the stored a.
    submit(page, QStringLiteral("other-pass-2"));
    ASSERT_FALSE(client->lastRun().error);
    EXPECT_EQ(window.type(), AuthorizeMWC_TYPE::Loading);
    // One wipe, run off the GUI thread: the task table is empty, the current user row names b, and
    // T-A never reaches b on the server.
    EXPECT_EQ(client->wipes(), 1);
    EXPECT_FALSE(client->wipedOnGuiThread());
    EXPECT_EQ(client->value(QStringLiteral("select count(*) from Tasks")).toInt(), 0);
    EXPECT_EQ(client->value(QStringLiteral("select login from users where uid = 'current_user'")),
        QVariant(QStringLiteral("b@x.y")));
    EXPECT_EQ(client->defaults().stringValue(K::Login), QStringLiteral("b@x.y"));
    EXPECT_FALSE(client->defaults().boolValue(K::fullSyncPending))
        << "the new session's full download completed";
    EXPECT_FALSE(server.store().record(QStringLiteral("b@x.y"), QStringLiteral("tasks"),
        QStringLiteral("T-A")));
}

// A registration refused by the server keeps the stored account's data; an accepted one
// replaces it.
TEST_F(SignInEndToEnd, RegistrationWipesThePreviousDataOnlyOnceTheNewAccountExists)
{
    server.store().addAccount(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"));
    server.store().addAccount(QStringLiteral("taken@x.y"), QStringLiteral("right-pass-1"));
    signedInWithUnsentTask(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"),
        QStringLiteral("T-A"));
    signOutFromTheMainMenu();

    AuthorizeMWC window;
    SignInMVC *page = signInPage(window);
    page->tf_login()->setText(QStringLiteral("taken@x.y"));
    page->applyCheckReply(R"({"result":"no"})"); // registration mode, as for a new address
    page->tf_name()->setText(QStringLiteral("Taken"));
    page->stf_password()->setText(QStringLiteral("new-pass-44"));
    page->signIn();
    // The refusal leaves the window type unchanged, so the wait is for the page to leave
    // processing.
    ASSERT_TRUE(waitUntil([&] { return !page->isProcessing(); }, 15000));
    drainEvents();
    EXPECT_EQ(alerts.requests.size(), 1) << "the server's refusal";
    // A refused registration wipes nothing and leaves T-A unsent.
    EXPECT_EQ(client->wipes(), 0);
    EXPECT_EQ(unsentTasks(QStringLiteral("T-A")), 1);

    SignInMVC *fresh = signInPage(window);
    fresh->tf_login()->setText(QStringLiteral("fresh@x.y"));
    fresh->applyCheckReply(R"({"result":"no"})");
    fresh->tf_name()->setText(QStringLiteral("Fresh"));
    fresh->stf_password()->setText(QStringLiteral("new-pass-44"));
    fresh->signIn();
    // An accepted registration reaches the onboarding pages; by then the wipe has run once, off
    // the GUI thread, and removed T-A.
    ASSERT_TRUE(waitUntil([&] { return window.type() == AuthorizeMWC_TYPE::StartViews; }, 15000));
    EXPECT_EQ(client->wipes(), 1);
    EXPECT_FALSE(client->wipedOnGuiThread());
    EXPECT_EQ(client->value(QStringLiteral("select count(*) from Tasks where uid = 'T-A'")).toInt(), 0);
    EXPECT_EQ(client->defaults().stringValue(K::Login), QStringLiteral("fresh@x.y"));
    ASSERT_TRUE(client->waitForRuns(2)) << "the new account's first sync";
    EXPECT_FALSE(client->lastRun().error);
    EXPECT_FALSE(server.store().record(QStringLiteral("fresh@x.y"), QStringLiteral("tasks"),
        QStringLiteral("T-A")));
}

// The first opening asks for a client identifier; the log, which goes to support, only says
// that one was set.
TEST_F(SignInEndToEnd, TheClientIdentifierIsStoredButNeverLogged)
{
    // Clearing the stored identifier makes the next sign-up page ask the server for one.
    client->defaults().setValue(QVariant(), K::clientUidForEvents);
    // The fake server answers getinfobycid with this plain-text body, which should end up stored
    // under cidIdentificator.
    server.setDefaultReply(QStringLiteral("getinfobycid"),
        FakeReply::raw(QByteArrayLiteral("CID-7f3a9c"), QByteArrayLiteral("text/plain")));
    AuthorizeServices services = AuthorizeServices::shared();
    services.webApiUrl = server.baseUrl().toString();
    // A fixed screen size gives the request a known body.
    services.screenPixelSize = [] { return std::optional<QSize>(QSize(2880, 1800)); };
    AuthorizeServices::setShared(services);
    // Captures every log message written from here to the end of the test.
    LogCapture log;

    { SignUpMVC page; }
    // The page is destroyed at once, so the test waits on the settings store instead, in case the
    // reply arrives later.
    ASSERT_TRUE(waitUntil([&] {
        return client->defaults().stringValue(K::cidIdentificator) == QStringLiteral("CID-7f3a9c");
    }));
    QStringList written;
    // All five levels are gathered so the value cannot hide in any one of them.
    for (const Log::Level level : { Log::Level::Verbose, Log::Level::Debug, Log::Level::Info,
             Log::Level::Warning, Log::Level::Error })
        written << log.messages(level);
    EXPECT_TRUE(written.filter(QStringLiteral("CID-7f3a9c")).isEmpty())
        << written.join(QLatin1Char('\n')).toStdString();
    // The "<set>" marker shows the log records that a value was stored without writing the value
    // itself.
    EXPECT_FALSE(written.filter(QStringLiteral("<set>")).isEmpty());
}

// Sign in with Apple where a platform has it: registration by the e-mail handed over.
class FakeAppleIdAuthorizer : public AppleIdAuthorizer
{
public:
    // Reporting available makes the sign-up page show its Apple button.
    bool isAvailable() const override { return true; }
    // The completion is posted on a zero timer, so it runs from the event loop after authorize
    // returns; the credential is copied when authorize is called.
    void authorize(Completion done) override
    {
        QTimer::singleShot(0, [done, credential = credential] { done(credential); });
    }
    // Left empty, the completion receives nullopt.
    std::optional<AppleIdCredential> credential;
};

TEST_F(SignInEndToEnd, AppleIdRegistrationReachesTheMainWindowAndMasksThePassword)
{
    FakeAppleIdAuthorizer apple;
    AppleIdCredential credential;
    credential.user = QStringLiteral("001234.apple.user");
    credential.email = QStringLiteral("apple.user@example.org");
    credential.hasNameComponents = true;
    credential.givenName = QStringLiteral("Ann");
    apple.credential = credential;
    QStringList events;
    AuthorizeServices services = AuthorizeServices::shared();
    services.appleIdAuthorizer = &apple;
    // Records each event name; the second argument is ignored.
    services.postEvent = [&](const QString &event, const QString &) { events << event; };
    AuthorizeServices::setShared(services);

    AuthorizeMWC window;
    window.setType(AuthorizeMWC_TYPE::SignUp);
    auto *page = qobject_cast<SignUpMVC *>(window.rootViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->appleButton()->isHidden());
    page->handleLogInWithAppleID();
    // Success both requests the main window once and shows a welcome alert.
    ASSERT_TRUE(waitUntil([&] { return mainWindows == 1 && !alerts.requests.isEmpty(); }, 15000));
    EXPECT_EQ(window.type(), AuthorizeMWC_TYPE::StartViews);
    EXPECT_EQ(client->defaults().stringValue(K::Login), QStringLiteral("apple.user@example.org"));
    EXPECT_EQ(client->defaults().stringValue(K::uniqueAppleIDIdentifier), credential.user);
    EXPECT_TRUE(events.contains(QStringLiteral("signup_appleid")));
    // A password is stored for the Apple account; the welcome alert names the e-mail but never
    // shows that password.
    const QString password = client->defaults().stringValue(K::Password).value_or(QString());
    ASSERT_FALSE(password.isEmpty());
    const AlertPresenter::Request welcome = alerts.requests.first();
    EXPECT_TRUE((welcome.messageText + welcome.informativeText).contains(QStringLiteral("apple.user@example.org")));
    EXPECT_FALSE((welcome.messageText + welcome.informativeText).contains(password));
    EXPECT_EQ(QJsonDocument::fromJson(server.lastRequest(QStringLiteral("CreateUser")).body)
                  .object()
                  .value(QStringLiteral("username"))
                  .toString(),
        QStringLiteral("Ann Error"));
}

TEST_F(SignInFixture, FirstPageNoteLinksAndWelcomeText)
{
    // The note links the terms and privacy pages under the site address passed in.
    const QString html = SignUpMVC::registrationNoteHtml(QStringLiteral("https://site.example/"));
    EXPECT_TRUE(html.contains(
        QStringLiteral("https://site.example/apptolink?action=terms&amp;language=en&amp;amp;product=ios")));
    EXPECT_TRUE(html.contains(QStringLiteral("action=privacy")));
    // Each [Login] is replaced by the address, at the start and at the end; [Password] is replaced
    // too, by text this test does not check.
    const QString welcome = SignUpMVC::welcomeText(
        QStringLiteral("L: [Login] P: [Password] [Login]"), QStringLiteral("a@b.c"));
    EXPECT_TRUE(welcome.startsWith(QStringLiteral("L: a@b.c P: ")));
    EXPECT_FALSE(welcome.contains(QStringLiteral("[Password]")));
    EXPECT_TRUE(welcome.endsWith(QStringLiteral("a@b.c")));
    // The screen size goes as width x height: 2880 by 1800 gives res=2880x1800.
    EXPECT_EQ(SignUpMVC::clientInfoBody(QSize(2880, 1800)), QByteArray("system=mac&res=2880x1800"));

    AppleIdCredential given;
    given.hasNameComponents = true;
    given.givenName = QStringLiteral("Ann");
    EXPECT_EQ(SignUpMVC::appleName(given), QStringLiteral("Ann Error"));
    EXPECT_EQ(SignUpMVC::appleName(AppleIdCredential()), QStringLiteral("Error Error"));

    // The first load stores the client identifier once.
    { SignUpMVC page; }
    // The first page stores a client identifier; building a second page leaves that value
    // unchanged.
    const QVariant first = m_defaults->value(K::clientUidForEvents);
    EXPECT_TRUE(first.isValid());
    { SignUpMVC page; }
    EXPECT_EQ(m_defaults->value(K::clientUidForEvents), first);
}

// The first page greets a newcomer (a fresh settings store, never opened here) as one, and
// says "welcome back" only from the second opening on, in every language.
TEST_F(SignInFixture, TheFirstPageGreetsANewcomerAsOne)
{
    struct Row
    {
        const char *language;
        const char *first;
        const char *later;
    };
    const Row rows[] = {
        { "en", "Welcome to Velmora", "Welcome back!" },
        { "ru", "Добро пожаловать в Velmora", "С возвращением!" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        // Clearing the identifier makes the first page in each language meet a newcomer; that page
        // stores one, so the second page says welcome back.
        m_defaults->setValue(QVariant(), K::clientUidForEvents);
        withLanguage(QString::fromLatin1(row.language), [&] {
            for (const char *expected : { row.first, row.later }) {
                SignUpMVC page;
                // The title label is found by its object name.
                auto *title = page.findChild<QLabel *>(QStringLiteral("welcomeTitle"));
                ASSERT_TRUE(title);
                EXPECT_EQ(title->text(), QString::fromUtf8(expected));
            }
        });
    }
}

TEST_F(SignInFixture, PicturesOfEveryPage)
{
    struct Row
    {
        const char *state;
        AuthorizeMWC_TYPE type;
        int mode; // 0 as built, 1 sign-in reveal, 2 registration reveal
    };
    const Row rows[] = { { "signup", AuthorizeMWC_TYPE::SignUp, 0 },
        { "signin", AuthorizeMWC_TYPE::SignIn, 0 }, { "signin-password", AuthorizeMWC_TYPE::SignIn, 1 },
        { "signin-register", AuthorizeMWC_TYPE::SignIn, 2 },
        { "onboarding-1", AuthorizeMWC_TYPE::StartViews, 0 },
        { "onboarding-2", AuthorizeMWC_TYPE::StartViews, 1 },
        { "onboarding-3", AuthorizeMWC_TYPE::StartViews, 2 },
        { "loading", AuthorizeMWC_TYPE::Loading, 0 } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        // Each row renders a 480 by 600 window; the builder hands the window over as a QWidget to
        // be drawn.
        const Screenshots shots = writeScreenshots(QStringLiteral("authorize"),
            QStringLiteral("window"), QString::fromLatin1(row.state), QSize(480, 600), [&row] {
                auto window = std::make_unique<AuthorizeMWC>();
                window->setType(row.type);
                // Modes 1 and 2 apply a check reply directly: "yes" reveals the sign-in password,
                // "no" the registration fields.
                if (auto *page = qobject_cast<SignInMVC *>(window->rootViewController())) {
                    page->tf_login()->setText(QStringLiteral("user@example.org"));
                    if (row.mode > 0)
                        page->applyCheckReply(
                            row.mode == 1 ? R"({"result":"yes"})" : R"({"result":"no"})");
                }
                // For onboarding the mode is used as the tab index, 0, 1 or 2.
                if (auto *page = qobject_cast<SDStartViews *>(window->rootViewController()))
                    page->tabViewContrainer()->setCurrentIndex(row.mode);
                return std::unique_ptr<QWidget>(std::move(window));
            });
        // The window's orange, white rows and the onboarding's continue colour.
        EXPECT_EQ(pixelAt(shots.en, QPoint(5, 300)).rgb(), BaseMWC::windowColor().rgb());
        // Point (100, 205) lies in a sign-in row, which must be white.
        if (row.type == AuthorizeMWC_TYPE::SignIn) {
            EXPECT_EQ(pixelAt(shots.en, QPoint(100, 205)).rgb(), QColor(Qt::white).rgb());
        }
        // The continue button is sampled at the horizontal centre, 240 of 480, and at 600 - 50 -
        // 22 = 528 from the top.
        if (row.type == AuthorizeMWC_TYPE::StartViews) {
            EXPECT_EQ(pixelAt(shots.en, QPoint(240, 600 - 50 - 22)).rgb(), SDStartViews::continueColor().rgb());
        }
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// A server out of reach is explained, in the interface language: the e-mail check's warning
// and the sign-in's error both say why (no bare "Warning!", no empty text, no English words
// from the network layer in Russian).
TEST_F(SignInEndToEnd, AServerOutOfReachIsExplainedInTheInterfaceLanguage)
{
    server.store().addAccount(QStringLiteral("a@x.y"), QStringLiteral("right-pass-1"));
    // Both languages run the same two failures; the expected reason comes from that language's
    // strings.
    for (const char *language : { "en", "ru" }) {
        SCOPED_TRACE(language);
        withLanguage(QString::fromLatin1(language), [&] {
            const QString reason = SDLocalization::text("STR_NETWORK_ERROR_CANNOT_CONNECT");
            ASSERT_FALSE(reason.isEmpty());
            alerts.requests.clear();
            AuthorizeMWC window;
            // The check of the e-mail cannot reach the server.
            server.refuseConnections();
            SignInMVC *page = signInPage(window);
            page->tf_login()->setText(QStringLiteral("a@x.y"));
            QTest::keyClick(page->tf_login(), Qt::Key_Return);
            // The failed check shows one alert with the localized warning title, the
            // cannot-connect reason and a single OK button, and the page stays in its initial
            // mode.
            ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }, 15000));
            const AlertPresenter::Request &warning = alerts.requests.first();
            EXPECT_EQ(warning.messageText, SDLocalization::text("STR_ALERT_WARNING"));
            EXPECT_EQ(warning.informativeText, reason);
            EXPECT_EQ(warning.buttons, QStringList { SDLocalization::text("STR_OK") });
            EXPECT_EQ(page->mode(), SignInMVC::Mode::Initial);

            // Checked, then the sign-in itself cannot reach it.
            ASSERT_TRUE(server.acceptConnections());
            alerts.requests.clear();
            SignInMVC *again = checked(window, QStringLiteral("a@x.y"), SignInMVC::Mode::SignIn);
            server.refuseConnections();
            submit(again, QStringLiteral("right-pass-1"));
            ASSERT_EQ(alerts.requests.size(), 1);
            // The sign-in failure's alert carries the reason itself as its main text.
            EXPECT_EQ(alerts.requests.first().messageText, reason);
            // Connections are accepted again and the sync cancelled, so the next language starts
            // with a reachable server and no run in progress.
            ASSERT_TRUE(server.acceptConnections());
            client->api().cancelSync({});
        });
    }
}

} // namespace
} // namespace velmora::test
