/*
 * Declares the desktop AppEnvironment. Its launch steps forward to StartUp with the options it was
 * constructed with, and its sync, settings, database and cache calls forward to the program's
 * shared instances. The launch steps share one piece of state, the exit code from opening
 * settings. setUpDefaults must run before configureLanguage and setupDatabase, which skip their
 * work or fail when that code is not zero. The push registrar, system event monitor and
 * reachability objects are made in the constructor, owned by this object and handed out by
 * reference for as long as it lives.
 */
#pragma once

#include "App/AppEnvironment.h"
#include "App/StartUp.h"
#include "Core/Records/UnsavedAtQuit.h"

#include <memory>
#include <optional>

namespace velmora {

// Only forward declarations here: the unique_ptr members hold incomplete types, so the destructor
// is defined out of line in the source file, where the full types are included.
class LinuxSystemEventMonitor;
class NoPushRegistrar;
class QtNetworkReachability;

// The program's own environment for the application delegate: the core's launch steps
// (StartUp), the installed sync engine, the desktop's notification centre, logind/timedated,
// Qt's network information and the desktop's file opener.
//
// Thread: GUI thread (dbQueue() and cachedTask() from any thread).
class SystemAppEnvironment final : public AppEnvironment
{
public:
    explicit SystemAppEnvironment(StartUp::Options options);
    ~SystemAppEnvironment() override;

    bool prepareDataFolder() override;
    void setUpDefaults() override;
    void configureLanguage() override;
    bool setupDatabase() override;
    void resetFailedPhotoTransfers() override;
    void setupLogFile() override;
    QString takeLaunchNotice() override;
    bool databaseDamageFound() const override;
    bool startAgainAfterThisEnds() override;

    QVariant storedLogin() const override;
    std::optional<QString> login() const override;

    UserNotificationCenter *notificationCenter() override;
    PushRegistrar &pushRegistrar() override;
    SystemEventMonitor &systemEvents() override;
    Reachability &reachability() override;
    void openFile(const QString &path) override;
    void showError(const QString &text) override;

    void startSync(bool needFullSync) override;
    bool hasRealtimeClient() const override;
    bool syncInProgress() const override;
    std::optional<QString> sessionUid() const override;
    void connectRealtime(const QString &uidSession) override;
    void setDeviceToken(const QString &token) override;
    void sendPushToken(const QString &email, const QString &token) override;
    void downloadTaskFile(const TaskFile &file, std::function<void(bool)> done) override;
    void stopSyncForQuit() override;
    void noteUnsavedAtQuit(const QStringList &names, int unnamed) override;

    DbQueue *dbQueue() override;
    QString dataFolderRoot() const override;
    std::optional<SDTaskListCellDataItem> cachedTask(const QString &uid) const override;

private:
    StartUp::Options m_options;
    // Result of StartUp::openSettings, stored by setUpDefaults; any value other than 0 makes
    // configureLanguage do nothing and setupDatabase return false without opening the database.
    int m_exitCode = 0;
    std::unique_ptr<NoPushRegistrar> m_push;
    std::unique_ptr<LinuxSystemEventMonitor> m_systemEvents;
    std::unique_ptr<QtNetworkReachability> m_reachability;
    // Empty until the first noteUnsavedAtQuit, which makes it on the data folder's unsaved-at-quit
    // path; later calls reuse the same note.
    std::optional<UnsavedAtQuit::Note> m_quitNote;
};

} // namespace velmora
