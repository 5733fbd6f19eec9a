#include "App/ProgramMain.h"

#include "App/AccountSwitchCheck.h"
#include "App/AppDelegate.h"
#include "App/InstanceChannel.h"
#include "App/InstanceLock.h"
#include "App/MainWindowWiring.h"
#include "App/QtTranslations.h"
#include "App/SalvageProcess.h"
#include "App/ScreenHooks.h"
#include "App/SignOutCheck.h"
#include "App/StartUp.h"
#include "App/SyncWiring.h"
#include "App/SystemAppEnvironment.h"
#include "App/VelmoraApplication.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WorkerPools.h"
#include "Core/WebCalls/JSON.h"
#include "Platform/Relauncher/ProcessRelauncher.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Settings/SettingsFile.h"
#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/FreedMemory.h"
#include "ViewControllers/Account/AccountViewMWC.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QIcon>
#include <QScreen>
#include <QSslConfiguration>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace velmora {

namespace {

// How long a start waits for the program that holds its data folder to answer.
constexpr std::chrono::milliseconds kInstancePatience { 5000 };

// Another program holds the data folder and does not take the start: the database stays
// closed, and the person is told in the interface language (the stored one, read-only).
int refuseSecondProgram(const QString &dataFolder)
{
    SDLocalization::shared().setLocaleAccess(
        []() -> QVariant {
            const std::optional<QString> file = SDUserDefaults::defaultFilePath();
            if (!file)
                return {};
            const Result<QVariantMap> stored = SettingsFile::read(*file);
            return stored.ok() ? stored->value(QStringLiteral("Locale")) : QVariant();
        },
        [](const std::optional<QString> &) {});
    SDLocalization::config();
    QtTranslations::install(SDLocalization::currentLanguage());
    const QString text = SDLocalization::text("STR_ALREADY_RUNNING_NOT_ANSWERING");
    std::fprintf(stderr, "velmora: another Velmora works on %s and does not answer\n",
        QFile::encodeName(dataFolder).constData());
    QMessageBox box(
        QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
}

// The quit's bound against the time its end took, as the log's last line: what follows is the
// process's own end, which waits for nothing of the program's (every wait of the end is cut by
// the bound, or what still runs is left to the process's end without releasing anything).
void noteTheEnd(QDeadlineTimer deadline)
{
    if (deadline.isForever())
        return;
    const qint64 leftMs
        = (deadline.deadlineNSecs() - QDeadlineTimer::current().deadlineNSecs()) / 1000000;
    if (leftMs >= 0)
        VLOG_I(QStringLiteral("the program ends %1 ms before its quit's bound").arg(leftMs));
    else
        VLOG_E(QStringLiteral("the program ends %1 ms past its quit's bound").arg(-leftMs));
    Log::flush();
}

} // namespace

int ProgramMain::run(int argc, char **argv, const Probes &probes)
{
    // A launch's salvage of a damaged database, in a process of its own: no window, no lock on
    // the data folder (the launch that started it holds it), no settings.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (SalvageProcess::isChildCommandLine(arguments)) {
            QCoreApplication app(argc, argv);
            return SalvageProcess::childMain(arguments);
        }
    }
    // Before any thread starts: the lists of a large account are rebuilt again and again.
    FreedMemory::returnLargeBlocksWhenFreed();
    // One program per data folder: a later start hands its link, or a reopen, to the running
    // one, whatever runtime folder each was started with. This comes before the GUI is set up,
    // so it works (and is quick) without a display too.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A relaunch for a new language starts while the old instance still ends.
    ProcessRelauncher::waitForPreviousInstance(arguments);
    // The session of an account whose secrets had no keyring to outlive the previous instance.
    const QMap<QString, QString> handedOverSecrets = ProcessRelauncher::takeHandedOverSecrets(arguments);
    const QString message = InstanceChannel::messageForArguments(arguments);
    const std::optional<QString> dataFolder = DataFolder::defaultRootPath();
    std::unique_ptr<InstanceLock> instanceLock;
    bool refused = false;
    if (dataFolder) {
        // The folder is made here for its lock; the launch checks and tightens it later.
        DataFolder::ownerOnlyCreationMask();
        QDir().mkpath(*dataFolder);
        instanceLock = std::make_unique<InstanceLock>(DataFolder(*dataFolder).instanceLockPath());
        if (arguments.contains(QStringLiteral("--exit-after-startup"))) {
            refused = instanceLock->tryAcquire() == InstanceLock::State::HeldElsewhere;
        } else {
            switch (instanceLock->acquireOrHandOver(message, kInstancePatience)) {
            case InstanceLock::Decision::HandedOver:
                return 0;
            case InstanceLock::Decision::Refused:
                refused = true;
                break;
            case InstanceLock::Decision::Run:
                break;
            }
        }
    }

    VelmoraApplication app(argc, argv);
    if (probes.applicationCreated)
        probes.applicationCreated();
    // Armed when the first window comes up (AppDelegate::setRootWindowController); the launch
    // before it may wait on the database.
    GuiThreadGuard::setReporter(GuiThreadGuard::logOncePerPlace());
    WorkerPools::setReporter(WorkerPools::logOncePerPlace());
    // The first QWebSocket (the real-time channel, made on the GUI thread when the first sync
    // ends) loads Qt's TLS plugin and OpenSSL and sets them up: about a tenth of a second with
    // the window frozen. Loaded here, off the GUI thread, the socket finds them ready; Qt's
    // set-up holds its own locks, so a socket made meanwhile only waits for the rest.
    WorkerPools::shared().start(WorkerPools::Kind::Background,
        [] { static_cast<void>(QSslConfiguration::defaultConfiguration()); });
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    VelmoraStyle::install(app);
    if (refused)
        return refuseSecondProgram(*dataFolder);
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    // The installed theme icon; from the build tree, the shipped copy.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("velmora"),
        QIcon(LocalizationRuntime::defaultResourcesRoot() + QStringLiteral("/Icons/velmora.svg"))));

    // Reminders keep firing with every window closed; Quit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    StartUp::Options options = StartUp::defaultOptions();
    options.handedOverSecrets = handedOverSecrets;
    if (probes.startUpOptions)
        probes.startUpOptions(options);
    ScreenHooks::addTo(options.sync);
    SDMenuHelper::Hooks menu;
    menu.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    menu.cancelSync
        = [](std::function<void()> stopped) { ServerAPI::shared().cancelSync(std::move(stopped)); };
    menu.clearNotificationFeed = [] {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->clearAllDatas();
    };
    menu.makeAccount = []() -> BaseMWC * { return new AccountViewMWC; };
    SDMenuHelper::setHooks(menu);
    MainWindowWiring::install();

    installSignInServices();

    // Listening (and naming the socket in the lock) before the launch's slow steps lets a start
    // that comes meanwhile hand over at once; what it hands is handled once the window is up.
    InstanceChannel channel(
        InstanceChannel::defaultSocketPath(dataFolder.value_or(QDir::tempPath())));
    if (channel.listen() && instanceLock && instanceLock->isHeld()
        && !instanceLock->publishSocketPath(channel.socketPath()))
        VLOG_W(
            QStringLiteral("cannot name the program's socket in ") + instanceLock->lockFilePath());
    // As soon as the program begins to quit, later starts stop finding it: they wait for the
    // lock to come free (and run) or refuse, instead of handing over to a program that ends.
    if (instanceLock)
        QObject::connect(&channel, &InstanceChannel::closed, &channel,
            [lock = instanceLock.get()] { lock->withdrawSocketPath(); });
    SystemAppEnvironment environment(options);
    int exitCode = 0;
    QDeadlineTimer deadline(AppDelegate::kQuitBound);
    bool quitting = false;
    {
        AppDelegate delegate(environment, &channel);
        exitCode = delegate.applicationDidFinishLaunching();
        if (exitCode == 0) {
            if (message.startsWith(QStringLiteral("open "))) {
                const QString url = message.mid(5);
                QMetaObject::invokeMethod(
                    &delegate, [&delegate, url] { delegate.handleURL(url); }, Qt::QueuedConnection);
            }
            // The event loop ends through the delegate's quit, which has stored what the
            // screens held by then.
            if (!StartUp::exitAfterStartUp())
                exitCode = app.exec();
        }
        channel.close();
        deadline = delegate.quitDeadline();
        quitting = delegate.isQuitting();
    }
    const bool released = tearDown(deadline);
    if (quitting)
        noteTheEnd(deadline);
    if (!released) {
        // A write or a job still runs: releasing the application, the services or the statics
        // under it would crash it. What it did not store was named to the person (the quit's
        // question) or noted for the next launch; the process ends here, as it is.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

void ProgramMain::installSignInServices()
{
    AuthorizeServices signIn;
    // Both block on the database queue; the pages call them off the GUI thread.
    signIn.removeAllDatas = [] { static_cast<void>(SyncWiring::removeAllDatas()); };
    signIn.decideWipe = [] { SyncWiring::decideWipe(); };
    signIn.removeDataOfOtherAccount = [](const QString &email, bool unknownToo) {
        return SyncWiring::removeDataOfOtherAccount(email, unknownToo);
    };
    signIn.actOnSwitch = [](AuthorizeServices::SwitchVerdict verdict) {
        return SyncWiring::actOnSwitch(verdict == AuthorizeServices::SwitchVerdict::Wipe);
    };
    signIn.wipePending = [] { return SyncWiring::wipePending(); };
    signIn.checkBeforeLeaving = [](QWidget *window, bool decided, std::function<void()> leave) {
        SignOutCheck::run(window, decided, std::move(leave));
    };
    signIn.finishPendingWipe = [] { return SyncWiring::finishPendingWipe(); };
    signIn.stuckWipeMark = [] { return SyncWiring::stuckWipeMark(); };
    signIn.beforeAccountSwitch = [](QWidget *window, AuthorizeServices::AccountSwitch change) {
        AccountSwitchCheck::run(window, std::move(change));
    };
    signIn.showMainWindow = [] { MainMWC::show(); };
    signIn.showSignUpWindow = [] {
        AppDelegate *delegate = AppDelegate::instance();
        if (!delegate)
            return;
        auto *window = new AuthorizeMWC;
        window->setType(AuthorizeMWC_TYPE::SignUp);
        delegate->setRootWindowController(window, true);
    };
    signIn.postEvent = [](const QString &event, const QString &additional) {
        JSON::shared().postEvent(event, additional);
    };
    signIn.registerPushToken = [](const QString &email) {
        if (const auto token = ServerAPI::deviceToken())
            JSON::shared().pushTocken(email, *token);
    };
    signIn.screenPixelSize = []() -> std::optional<QSize> {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        const qreal ratio = screen->devicePixelRatio();
        return QSize(
            int(screen->geometry().width() * ratio), int(screen->geometry().height() * ratio));
    };
    AuthorizeServices::setShared(signIn);
}

bool ProgramMain::tearDown(QDeadlineTimer deadline)
{
    // A window replaced in the event loop's last turns (the main window shown again by the
    // launch's sync, the main window a sign-out closed) was only marked for deletion, which no
    // loop carries out any more: it goes now, before the wait for the screens' workers, or its
    // screens' workers would go on using the database and the settings released below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The windows have gone with the delegate, still using the settings and the services as
    // they went; only now are those released, the settings store last of all.
    MainWindowWiring::uninstall();
    SDMenuHelper::setHooks({});
    return StartUp::shutDown(deadline);
}

} // namespace velmora
