#include "App/SystemAppEnvironment.h"

#include "Core/Records/UnsavedAtQuit.h"

#include "App/CoreWiring.h"
#include "Controls/Alerts.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/TaskFile.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloader.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/WebCalls/JSON.h"
#include "Platform/Push/NoPushRegistrar.h"
#include "Platform/Relauncher/ProcessRelauncher.h"
#include "Platform/Reachability/QtNetworkReachability.h"
#include "Platform/SystemEvents/LinuxSystemEventMonitor.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace velmora {

SystemAppEnvironment::SystemAppEnvironment(StartUp::Options options)
    : m_options(std::move(options))
    , m_push(std::make_unique<NoPushRegistrar>())
    , m_systemEvents(std::make_unique<LinuxSystemEventMonitor>())
    , m_reachability(std::make_unique<QtNetworkReachability>())
{ }

SystemAppEnvironment::~SystemAppEnvironment() = default;

bool SystemAppEnvironment::prepareDataFolder()
{
    return StartUp::prepareDataFolder(m_options) == 0;
}

void SystemAppEnvironment::setUpDefaults()
{
    // The settings store opens here, with the day's log file, so that every later launch
    // step's entries reach the log.
    m_exitCode = StartUp::openSettings(m_options);
}

void SystemAppEnvironment::configureLanguage()
{
    if (m_exitCode == 0)
        StartUp::configureLanguage();
}

bool SystemAppEnvironment::setupDatabase()
{
    // A settings store that could not be opened stops the launch here, with the database.
    if (m_exitCode != 0)
        return false;
    return StartUp::openDatabaseAndServices(m_options) == 0;
}

void SystemAppEnvironment::resetFailedPhotoTransfers()
{
    // Done as the database opened (StartUp::openDatabase), on the open's worker: here the GUI
    // thread would wait behind the task cache's first load, which holds the queue.
}

void SystemAppEnvironment::setupLogFile()
{
    // The day's log file was opened with the settings store, before the first entry.
}

QString SystemAppEnvironment::takeLaunchNotice()
{
    return StartUp::takeLaunchNotice();
}

bool SystemAppEnvironment::databaseDamageFound() const
{
    return StartUp::databaseDamageFound();
}

bool SystemAppEnvironment::startAgainAfterThisEnds()
{
    // The new instance gets the session of an account whose secrets no keyring keeps; this one
    // ends through the caller's quit, which stores what the screens hold first.
    ProcessRelauncher relauncher(ProcessRelauncher::Seams {
        StartUp::commandLine, StartUp::secretsLostWithThisProcess, {}, {} });
    return relauncher.startAfterThisEnds();
}

QVariant SystemAppEnvironment::storedLogin() const
{
    return SDUserDefaults::shared().value(QStringLiteral("Login"));
}

std::optional<QString> SystemAppEnvironment::login() const
{
    return SDUserDefaults::shared().login();
}

UserNotificationCenter *SystemAppEnvironment::notificationCenter()
{
    return CoreWiring::notificationCenter();
}

PushRegistrar &SystemAppEnvironment::pushRegistrar()
{
    return *m_push;
}

SystemEventMonitor &SystemAppEnvironment::systemEvents()
{
    return *m_systemEvents;
}

Reachability &SystemAppEnvironment::reachability()
{
    return *m_reachability;
}

void SystemAppEnvironment::openFile(const QString &path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        VLOG_W(QStringLiteral("the desktop could not open an attachment"));
}

void SystemAppEnvironment::showError(const QString &text)
{
    // Through the kit's presenter, as every alert of the program.
    Alerts::showErrorMessage(text);
}

void SystemAppEnvironment::startSync(bool needFullSync)
{
    ServerAPI::shared().startSync(needFullSync);
}

bool SystemAppEnvironment::hasRealtimeClient() const
{
    return ServerAPI::shared().hasClient();
}

bool SystemAppEnvironment::syncInProgress() const
{
    return ServerAPI::shared().syncInProgress();
}

std::optional<QString> SystemAppEnvironment::sessionUid() const
{
    return ServerAPI::shared().getSessionUid();
}

void SystemAppEnvironment::connectRealtime(const QString &uidSession)
{
    ServerAPI::shared().testAddConnectionForSession(uidSession);
}

void SystemAppEnvironment::setDeviceToken(const QString &token)
{
    ServerAPI::setDeviceToken(token);
}

void SystemAppEnvironment::sendPushToken(const QString &email, const QString &token)
{
    // The answer is not looked at.
    JSON::shared().pushTocken(email, token);
}

void SystemAppEnvironment::downloadTaskFile(const TaskFile &file, std::function<void(bool)> done)
{
    SDTaskFileDownloader::downloadFile(file, nullptr, std::move(done));
}

void SystemAppEnvironment::stopSyncForQuit()
{
    ServerAPI::shared().stopForQuit();
}

void SystemAppEnvironment::noteUnsavedAtQuit(const QStringList &names, int unnamed)
{
    if (!m_quitNote)
        m_quitNote.emplace(DataFolder::shared().unsavedAtQuitPath());
    // A note that cannot be written was logged: the quit goes on.
    static_cast<void>(m_quitNote->set(names, unnamed));
}

DbQueue *SystemAppEnvironment::dbQueue()
{
    return DatabaseSetup::dbQueue();
}

QString SystemAppEnvironment::dataFolderRoot() const
{
    return DataFolder::shared().rootPath();
}

std::optional<SDTaskListCellDataItem> SystemAppEnvironment::cachedTask(const QString &uid) const
{
    const auto node = TasksCache::shared().getUnsafeTaskData(uid);
    if (!node)
        return std::nullopt;
    return node->getCellDataItem();
}

} // namespace velmora
