#pragma once

#include "App/NotificationPayload.h"
#include "Platform/LocalNotifications/UserNotificationCenterDelegate.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppEnvironment;
class BaseMWC;
class InstanceChannel;
class SDMenuHelper;
class TaskFile;

// The application's one delegate: the launch order, the one root window (the sign-in window
// or the main window), reopening, resync on activation and wake, the time-zone notice, the
// program's links, notification clicks with their deferral until the data arrives, the push
// token and the menu bar's reopen item.
//
// Look-ups in the database run on the delegate's own worker, one after the other, and their
// results come back to the GUI thread in order; the GUI thread never waits on them.
//
// Thread: GUI thread.
class AppDelegate : public QObject, public UserNotificationCenterDelegate
{
    Q_OBJECT

public:
    // `channel` (not owned, may be null) is where a second launch hands its link or "reopen".
    AppDelegate(AppEnvironment &environment, InstanceChannel *channel, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The process's delegate; null when none exists.
    static AppDelegate *instance();

    // Runs the launch in its fixed order. 0, or the exit code when the data folder or the
    // database cannot be set up (nothing after that step runs and no window shows).
    [[nodiscard]] int applicationDidFinishLaunching();

    BaseMWC *rootWindowController() const { return m_root.data(); }
    // Makes `controller` the root window, closing the previous one; the delegate owns it.
    // The current root again: nothing happens.
    void setRootWindowController(BaseMWC *controller, bool hideTitle);

    // The program is opened again (a second launch, the "Open Velmora window" item). Always
    // true; without a root window nothing happens.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();
    void onWakeNote();
    // Posts "updateDiary".
    void setSystemTimeZone();

    // ---- Links and notification clicks ----
    void handleURL(const QString &text);
    // Brings a cached task into view through its day, marker, project, tag or performer row.
    static void findAndSelectTask(const std::optional<QString> &uid);
    NotificationOptions willPresent(const NotificationRequest &request) override;
    void didReceive(const NotificationRequest &request, std::function<void()> completion) override;
    // After a successful sync: routes the waiting payload once, after the delay.
    void allDatasForPushWasDownload();
    const std::optional<QVariantMap> &waitForDownloadUserInfoFromPush() const { return m_waiting; }
    void setDeferredRoutingDelay(std::chrono::milliseconds delay) { m_deferredDelay = delay; }

    // ---- Push token ----
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token);
    void didFailToRegisterForRemoteNotificationsWithError(const QString &description);
    // Two lower-case hexadecimal digits a byte, no separators.
    static QString deviceTokenText(const QByteArray &token);

    SDMenuHelper &menuHelper() { return *m_menuHelper; }

Q_SIGNALS:
    // A database look-up started by a link or a click has been answered and routed.
    void lookupFinished();

private:
    void manageMenus();
    // Returns false when the task is not in the cache.
    bool bringTaskIntoView(const QString &uid);
    void routePayload(const NotificationPayload &payload, const QVariantMap &userInfo,
                      bool keepWhenMissing, quint64 click);
    void keepWaiting(const QVariantMap &userInfo, quint64 click);
    void openAttachment(const TaskFile &file);
    void openCheckedFile(const QString &path);
    void openRowThen(const QString &rowUid, std::function<void()> whenOpen);
    void checkRealtimeConnection();
    bool mainWindowIsRoot() const;
    template <typename T>
    void lookUp(std::function<T()> work, std::function<void(T)> done);

    AppEnvironment &m_env;
    QPointer<InstanceChannel> m_channel;
    QPointer<BaseMWC> m_root;
    std::unique_ptr<SDMenuHelper> m_menuHelper;
    std::optional<QVariantMap> m_waiting;
    quint64 m_waitingClick = 0;
    quint64 m_clicks = 0;
    std::chrono::milliseconds m_deferredDelay { 600 };
    bool m_wakeObserved = false;
    QThreadPool m_lookups;
};

} // namespace velmora
