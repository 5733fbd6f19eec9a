#pragma once

#include "App/AppEnvironment.h"
#include "support/FakePushRegistrar.h"
#include "support/FakeReachability.h"
#include "support/FakeSystemEventMonitor.h"
#include "support/FakeUserNotificationCenter.h"

#include <QHash>
#include <QStringList>

#include <utility>

namespace velmora::test {

// The application delegate's environment, recording: every launch step and sync call is
// appended to calls() in order ("startSync(full)", "connectRealtime(S)", ...). Database work
// goes to `queue`, or else to the queue the test installs (DatabaseSetup), tasks to the test's
// cache map.
class FakeAppEnvironment final : public AppEnvironment
{
public:
    FakeAppEnvironment();

    // ---- Scripting ----
    bool dataFolderFails = false;
    bool databaseFails = false;
    QVariant loginValue;                  // stored under "Login"
    std::optional<QString> session;       // the sync engine's session id
    bool realtimeClient = false;
    bool syncRunning = false;
    QHash<QString, SDTaskListCellDataItem> cache;
    QString dataRoot;
    bool downloadSucceeds = true;
    QString launchNotice;                 // what the launch tells the person, once
    bool damageFound = false;             // damage met in the database after it opened
    bool startAgainSucceeds = true;       // a new instance starts after this one
    DbQueue *queue = nullptr;             // the database, in place of the installed one

    // ---- Recording ----
    const QStringList &calls() const { return m_calls; }
    QStringList callsStartingWith(const QString &prefix) const;
    QStringList openedFiles;
    QStringList errors;
    QStringList downloads;
    QStringList pushTokens;               // "email token"
    std::optional<QString> deviceToken;

    FakeUserNotificationCenter center;
    FakePushRegistrar push;
    FakeSystemEventMonitor events;
    FakeReachability network;

    bool prepareDataFolder() override;
    void setUpDefaults() override { m_calls << QStringLiteral("setUpDefaults"); }
    void configureLanguage() override { m_calls << QStringLiteral("configureLanguage"); }
    bool setupDatabase() override;
    void resetFailedPhotoTransfers() override { m_calls << QStringLiteral("resetPhotos"); }
    void setupLogFile() override { m_calls << QStringLiteral("setupLogFile"); }
    QString takeLaunchNotice() override { return std::exchange(launchNotice, QString()); }
    bool databaseDamageFound() const override { return damageFound; }
    bool startAgainAfterThisEnds() override
    {
        m_calls << QStringLiteral("startAgainAfterThisEnds");
        return startAgainSucceeds;
    }

    QVariant storedLogin() const override;
    std::optional<QString> login() const override;

    UserNotificationCenter *notificationCenter() override;
    PushRegistrar &pushRegistrar() override { return push; }
    SystemEventMonitor &systemEvents() override { return events; }
    Reachability &reachability() override { return network; }
    void openFile(const QString &path) override { openedFiles << path; }
    void showError(const QString &text) override { errors << text; }

    void startSync(bool needFullSync) override;
    bool hasRealtimeClient() const override { return realtimeClient; }
    bool syncInProgress() const override { return syncRunning; }
    std::optional<QString> sessionUid() const override { return session; }
    void connectRealtime(const QString &uidSession) override;
    void setDeviceToken(const QString &token) override { deviceToken = token; }
    void sendPushToken(const QString &email, const QString &token) override;
    void downloadTaskFile(const TaskFile &file, std::function<void(bool)> done) override;
    void stopSyncForQuit() override { m_calls << QStringLiteral("stopSyncForQuit"); }
    void noteUnsavedAtQuit(const QStringList &names, int unnamed) override
    {
        unsavedAtQuit = names;
        unnamedAtQuit = unnamed;
    }

    DbQueue *dbQueue() override;
    QString dataFolderRoot() const override { return dataRoot; }
    std::optional<SDTaskListCellDataItem> cachedTask(const QString &uid) const override;

    QStringList unsavedAtQuit;
    int unnamedAtQuit = 0;

private:
    mutable QStringList m_calls;
};

} // namespace velmora::test
