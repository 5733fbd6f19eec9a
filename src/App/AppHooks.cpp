/*
 * Builds the one list of Core hooks the wiring must install, each paired with a check that reads
 * the hook back from the live shared instance only when the check is called, and sorts that list
 * into hooks missing now and hooks still pending on a screen not yet built. The helpers in the
 * anonymous namespace turn a pointer to a member into such a check, which is true when that member
 * converts to true. Because the checks are lazy, all() can be built at any time and answers for
 * the wiring as it stands at the call. An empty hook lands in exactly one of missing() or
 * pending(); an installed one lands in neither.
 */
#include "App/AppHooks.h"

#include "App/SyncWiring.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/TaskServices.h"
#include "Core/WebCalls/InviteInfo.h"

namespace velmora {

namespace {

// Short names for the screens the table attaches to hooks; only these four screens install hooks
// in this list.
constexpr AppScreen kSignInWindow = AppScreen::SignInWindow;
constexpr AppScreen kMainWindow = AppScreen::MainWindow;
constexpr AppScreen kStarterData = AppScreen::StarterData;
constexpr AppScreen kCardPanel = AppScreen::CardPanel;

// A member of the installed scheduler's hooks; empty while no scheduler is installed.
template <typename F>
std::function<bool()> scheduler(F ServerAPI::Hooks::*member)
{
    // The scheduler is looked up on every call, not captured, so the check sees a ServerAPI that
    // SyncWiring installs later and answers false while none is installed.
    return [member] {
        const ServerAPI *api = SyncWiring::serverAPI();
        return api && bool(api->hooks().*member);
    };
}

// Like scheduler(), but for a member of the run environment nested in the scheduler's hooks
// (hooks().run); also false while no scheduler is installed.
template <typename F>
std::function<bool()> run(F SDSync::Environment::*member)
{
    return [member] {
        const ServerAPI *api = SyncWiring::serverAPI();
        return api && bool(api->hooks().run.*member);
    };
}

// Reads the member from SDSoapContext::shared() on each call; there is no null case to test here.
template <typename F>
std::function<bool()> soap(F SDSoapContext::*member)
{
    return [member] { return bool(SDSoapContext::shared().*member); };
}

// The same lazy pattern over TaskServices::current().hooks(); record() and invite() below do it
// for RecordHooks::current() and InviteInfo::services().
template <typename F>
std::function<bool()> task(F TaskHooks::*member)
{
    return [member] { return bool(TaskServices::current().hooks().*member); };
}

template <typename F>
std::function<bool()> record(F RecordHooks::Functions::*member)
{
    return [member] { return bool(RecordHooks::current().*member); };
}

template <typename F>
std::function<bool()> invite(F InviteInfo::Services::*member)
{
    return [member] { return bool(InviteInfo::services().*member); };
}

} // namespace

// A fresh list each call, in this order, which is the order missing() and pending() report. An
// empty screen ({}) means the start-up wiring installs the hook. Entries for pointer members
// (taskCache, nodes(), presenter) compare with nullptr inline, and the settings entries ask each
// settings object's own has-handler query instead of a member pointer.
std::vector<AppHooks::Hook> AppHooks::all()
{
    using H = ServerAPI::Hooks;
    using E = SDSync::Environment;
    return {
        // The sync scheduler.
        { QStringLiteral("ServerAPI.makeTransport"), {}, run(&E::makeTransport) },
        { QStringLiteral("ServerAPI.downloadPhotos"), {}, run(&E::downloadPhotos) },
        { QStringLiteral("ServerAPI.uploadFiles"), {}, run(&E::uploadFiles) },
        { QStringLiteral("ServerAPI.pauseApplier"), {}, run(&E::pauseApplier) },
        { QStringLiteral("ServerAPI.showMainWindow"), kMainWindow, run(&E::showMainWindow) },
        { QStringLiteral("ServerAPI.takeSignInNow"), {}, run(&E::takeSignInNow) },
        { QStringLiteral("ServerAPI.setShowStartupWizard"), kStarterData,
            run(&E::setShowStartupWizard) },
        { QStringLiteral("ServerAPI.makeChangeList"), {}, scheduler(&H::makeChangeList) },
        { QStringLiteral("ServerAPI.rebuildReminders"), {}, scheduler(&H::rebuildReminders) },
        { QStringLiteral("ServerAPI.signedOut"), {}, scheduler(&H::signedOut) },
        { QStringLiteral("ServerAPI.requestSignIn"), kSignInWindow, scheduler(&H::requestSignIn) },
        { QStringLiteral("ServerAPI.signInWindowLoaded"), kSignInWindow,
            scheduler(&H::signInWindowLoaded) },
        { QStringLiteral("ServerAPI.openChannel"), {}, scheduler(&H::openChannel) },
        { QStringLiteral("ServerAPI.clearNotificationFeed"), {},
            scheduler(&H::clearNotificationFeed) },
        { QStringLiteral("ServerAPI.notifyNotificationFeed"), {},
            scheduler(&H::notifyNotificationFeed) },
        { QStringLiteral("ServerAPI.waitingForPushData"), {},
            scheduler(&H::waitingForPushData) },

        // The server messages' replies.
        { QStringLiteral("SDSoapContext.setUidSession"), {}, soap(&SDSoapContext::setUidSession) },
        { QStringLiteral("SDSoapContext.updateNavigator"), {},
            soap(&SDSoapContext::updateNavigator) },
        { QStringLiteral("SDSoapContext.inviteInfo"), {}, soap(&SDSoapContext::inviteInfo) },

        // The change-document applier.
        { QStringLiteral("SDJSONParser2.taskCache"), {},
            [] { return SDJSONParser2::installedEnvironment().taskCache != nullptr; } },
        { QStringLiteral("SDJSONParser2.serverErrorDescription"), {},
            [] { return bool(SDJSONParser2::installedEnvironment().serverErrorDescription); } },

        // The settings.
        { QStringLiteral("SDSyncSettings.startSync"), {},
            [] { return SDSyncSettings::shared().hasStartSyncHandler(); } },
        { QStringLiteral("SDSyncSettings.workTimeChanged"), {},
            [] { return SDSyncSettings::shared().hasWorkTimeChangedHandler(); } },
        { QStringLiteral("SDUserDefaults.tasksCacheReset"), {},
            [] { return SDUserDefaults::shared().hasTasksCacheReset(); } },

        // The task record and the other records.
        { QStringLiteral("TaskServices.nodes"), {},
            [] { return TaskServices::current().nodes() != nullptr; } },
        { QStringLiteral("TaskHooks.startSync"), {}, task(&TaskHooks::startSync) },
        { QStringLiteral("TaskHooks.updateAll"), {}, task(&TaskHooks::updateAll) },
        { QStringLiteral("TaskHooks.addNewTaskToMe"), {}, task(&TaskHooks::addNewTaskToMe) },
        { QStringLiteral("TaskHooks.addTaskIsReady"), {}, task(&TaskHooks::addTaskIsReady) },
        { QStringLiteral("TaskHooks.currentUserEmail"), {}, task(&TaskHooks::currentUserEmail) },
        { QStringLiteral("RecordHooks.startSync"), {}, record(&RecordHooks::Functions::startSync) },
        { QStringLiteral("RecordHooks.currentUserEmail"), {},
            record(&RecordHooks::Functions::currentUserEmail) },
        { QStringLiteral("RecordHooks.updateAll"), {}, record(&RecordHooks::Functions::updateAll) },
        { QStringLiteral("RecordHooks.cardFileRemoved"), kCardPanel,
            record(&RecordHooks::Functions::cardFileRemoved) },

        // The team invitation.
        { QStringLiteral("InviteInfo.presenter"), {},
            [] { return InviteInfo::services().presenter != nullptr; } },
        { QStringLiteral("InviteInfo.sessionUid"), {}, invite(&InviteInfo::Services::sessionUid) },
        { QStringLiteral("InviteInfo.startSync"), {}, invite(&InviteInfo::Services::startSync) },
    };
}

// The rules over all() with the fixed built flags of AppScreens.
QStringList AppHooks::missing()
{
    return missing(all(), &AppScreens::isBuilt);
}

QStringList AppHooks::pending()
{
    return pending(all(), &AppScreens::isBuilt);
}

// Example: "ServerAPI.requestSignIn" names the sign-in window, which is marked built, so when that
// hook is empty it is listed here; a hook with no screen is listed whenever it is empty.
QStringList AppHooks::missing(const std::vector<Hook> &hooks, const IsBuilt &isBuilt)
{
    QStringList names;
    for (const Hook &hook : hooks)
        if ((!hook.screen || isBuilt(*hook.screen)) && !hook.installed())
            names << hook.name;
    return names;
}

// Example: "RecordHooks.cardFileRemoved" names the card panel, marked not built, so when empty it
// appears as "RecordHooks.cardFileRemoved (the card panel)" and missing() skips it.
QStringList AppHooks::pending(const std::vector<Hook> &hooks, const IsBuilt &isBuilt)
{
    QStringList names;
    for (const Hook &hook : hooks)
        if (hook.screen && !isBuilt(*hook.screen) && !hook.installed())
            names << QStringLiteral("%1 (%2)").arg(hook.name, AppScreens::name(*hook.screen));
    return names;
}

} // namespace velmora
