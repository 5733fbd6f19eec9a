#include "App/AppDelegate.h"
#include "App/InstanceChannel.h"
#include "App/MainWindowWiring.h"
#include "App/ScreenHooks.h"
#include "App/StartUp.h"
#include "App/SyncWiring.h"
#include "App/SystemAppEnvironment.h"
#include "App/VelmoraApplication.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Database/GuiThreadGuard.h"
#include "Core/WebCalls/JSON.h"
#include "Platform/Relauncher/ProcessRelauncher.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Sync/ServerAPI.h"
#include "ViewControllers/Account/AccountViewMWC.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QMetaObject>

using namespace velmora;

int main(int argc, char **argv)
{
    // One program per user: a later launch hands its link, or a reopen, to the running one.
    // This comes before the GUI is set up, so it works (and is quick) without a display too.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A relaunch for a new language starts while the old instance still ends.
    ProcessRelauncher::waitForPreviousInstance(arguments);
    const QString socketPath = InstanceChannel::defaultSocketPath();
    const QString message = InstanceChannel::messageForArguments(arguments);
    if (!arguments.contains(QStringLiteral("--exit-after-startup"))
        && InstanceChannel::forward(socketPath, message, 1000))
        return 0;

    VelmoraApplication app(argc, argv);
    // Armed when the main window comes up (MainMWC::show); start-up may wait on the database.
    GuiThreadGuard::setReporter(GuiThreadGuard::logOncePerPlace());
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    VelmoraStyle::install(app);
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    // The installed theme icon; from the build tree, the shipped copy.
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("velmora"),
        QIcon(LocalizationRuntime::defaultResourcesRoot() + QStringLiteral("/Icons/velmora.svg"))));

    // Reminders keep firing with every window closed; Quit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    StartUp::Options options = StartUp::defaultOptions();
    ScreenHooks::addTo(options.sync);
    SDMenuHelper::Hooks menu;
    menu.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    menu.cancelSync = [](std::function<void()> stopped) {
        ServerAPI::shared().cancelSync(std::move(stopped));
    };
    menu.clearNotificationFeed = [] {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->clearAllDatas();
    };
    menu.makeAccount = []() -> BaseMWC * { return new AccountViewMWC; };
    SDMenuHelper::setHooks(menu);
    MainWindowWiring::install();

    AuthorizeServices signIn;
    // Both block on the database queue; the pages call them off the GUI thread.
    signIn.removeAllDatas = [] { static_cast<void>(SyncWiring::removeAllDatas()); };
    signIn.removeDataOfOtherAccount = [](const QString &email, bool unknownToo) {
        return SyncWiring::removeDataOfOtherAccount(email, unknownToo);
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
        return QSize(int(screen->geometry().width() * ratio), int(screen->geometry().height() * ratio));
    };
    AuthorizeServices::setShared(signIn);

    InstanceChannel channel(socketPath);
    SystemAppEnvironment environment(options);
    int exitCode = 0;
    {
        AppDelegate delegate(environment, &channel);
        exitCode = delegate.applicationDidFinishLaunching();
        if (exitCode == 0) {
            if (message.startsWith(QStringLiteral("open "))) {
                const QString url = message.mid(5);
                QMetaObject::invokeMethod(
                    &delegate, [&delegate, url] { delegate.handleURL(url); },
                    Qt::QueuedConnection);
            }
            if (!StartUp::exitAfterStartUp())
                exitCode = app.exec();
        }
    }
    MainWindowWiring::uninstall();
    SDMenuHelper::setHooks({});
    StartUp::shutDown();
    return exitCode;
}
