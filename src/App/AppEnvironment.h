#pragma once

#include "Core/TaskCache/SDTaskListCellDataItem.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace velmora {

class DbQueue;
class PushRegistrar;
class Reachability;
class SystemEventMonitor;
class TaskFile;
class UserNotificationCenter;

// Everything the application delegate reaches outside itself: the launch steps of the core,
// the platform layers, the sync engine and the local data. SystemAppEnvironment is the
// program's; tests give a recording one.
//
// Thread: GUI thread, except dbQueue() and cachedTask(), which may be called from any thread.
class AppEnvironment
{
public:
    virtual ~AppEnvironment() = default;

    // ---- Launch steps, in the order they run ----
    // False when the data folder cannot be made (launch stops).
    [[nodiscard]] virtual bool prepareDataFolder() = 0;
    virtual void setUpDefaults() = 0;
    virtual void configureLanguage() = 0;
    // False when the database cannot be opened or migrated (launch stops).
    [[nodiscard]] virtual bool setupDatabase() = 0;
    // Puts failed user-photo transfers (other than error 4) back into the download queue.
    virtual void resetFailedPhotoTransfers() = 0;
    virtual void setupLogFile() = 0;
    // What the launch has to tell the person (a database set aside, or one that cannot be
    // opened), once, in the interface language; empty when nothing.
    virtual QString takeLaunchNotice() = 0;
    // A read or write met damage in the database after it opened: the next start repairs it.
    // Any thread.
    virtual bool databaseDamageFound() const = 0;
    // Starts the program again once this one has ended (the repair of a damaged database runs
    // as it starts); false when no new instance could be started. The caller then quits.
    [[nodiscard]] virtual bool startAgainAfterThisEnds() = 0;

    // ---- Settings ----
    // The raw value stored under "Login" (invalid when none).
    virtual QVariant storedLogin() const = 0;
    // The signed-in login.
    virtual std::optional<QString> login() const = 0;

    // ---- Platform ----
    // Null when the program has no notification centre.
    virtual UserNotificationCenter *notificationCenter() = 0;
    virtual PushRegistrar &pushRegistrar() = 0;
    virtual SystemEventMonitor &systemEvents() = 0;
    virtual Reachability &reachability() = 0;
    // Hands an already checked file to its default application.
    virtual void openFile(const QString &path) = 0;
    // A modal error notice.
    virtual void showError(const QString &text) = 0;

    // ---- Sync engine ----
    virtual void startSync(bool needFullSync) = 0;
    virtual bool hasRealtimeClient() const = 0;
    // A sync run is under way (until its end has been handled).
    virtual bool syncInProgress() const = 0;
    virtual std::optional<QString> sessionUid() const = 0;
    // Opens the real-time channel for the session.
    virtual void connectRealtime(const QString &uidSession) = 0;
    virtual void setDeviceToken(const QString &token) = 0;
    virtual void sendPushToken(const QString &email, const QString &token) = 0;
    // Downloads the attachment into its place; `done(true)` once it is stored.
    virtual void downloadTaskFile(const TaskFile &file, std::function<void(bool)> done) = 0;
    // The program is quitting: no run starts any more, the channel closes and the running run
    // is cancelled (with the change document it applies), keeping the stored session.
    virtual void stopSyncForQuit() = 0;
    // A quit that nobody can be asked about has not stored these changes so far (`names` as the
    // person knows them, `unnamed` more): they are told at the next launch. Each call replaces
    // what the quit noted before; nothing left takes its note back.
    virtual void noteUnsavedAtQuit(const QStringList &names, int unnamed) = 0;

    // ---- Local data ----
    // Null before the database is set up.
    virtual DbQueue *dbQueue() = 0;
    virtual QString dataFolderRoot() const = 0;
    // The task's row copy from the task cache; none when it is not cached.
    virtual std::optional<SDTaskListCellDataItem> cachedTask(const QString &uid) const = 0;
};

} // namespace velmora
