#pragma once

#include "App/NotificationPayload.h"
#include "Controls/AlertPresenter.h"
#include "Controls/UnsavedChangesQuestion.h"
#include "Controls/WindowInputHold.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"
#include "Platform/LocalNotifications/UserNotificationCenterDelegate.h"
#include "ViewControllers/Base/BaseMWC.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;
class QTimer;

namespace velmora {

class AppEnvironment;
class InstanceChannel;
class SDMenuHelper;
class TaskFile;
class TerminationSignals;
class UnsavedChangesWait;

// The application's one delegate: the launch order, the one root window (the sign-in window
// or the main window), reopening, resync on activation and wake, the time-zone notice, the
// program's links, notification clicks with their deferral until the data arrives, the push
// token and the menu bar's reopen item.
//
// Look-ups in the database run on the delegate's own worker, one after the other, and their
// results come back to the GUI thread in order; the GUI thread never waits on them.
//
// Quitting (requestQuit) is the program's one way to end, whatever asked for it: it stops taking
// new work, ends the screens' typing and pending writes while they still exist, cancels the sync
// run, waits for every writer with a bound while the event loop goes on, asks about the edits
// the database still refuses and the writes still pending at the bound (or, with nobody to ask,
// notes them for the next launch), and only then ends the event loop; the windows go after it
// (ProgramMain). Nothing queued is dropped unnamed. A session save request (saveForSession)
// stores the same way, within its own bound, and does not quit.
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
    // Whether the process's delegate has begun to quit (false when there is none): what waits
    // for the person elsewhere (a sign-out) gives way to the quit, which asks itself.
    static bool quitStarted();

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

    // ---- Quitting ----
    enum class QuitReason
    {
        Quit,            // the Quit item, Ctrl+Q, QCoreApplication::quit()
        LanguageRestart, // a new interface language: a new instance waits for this one
        Terminate,       // SIGTERM, SIGINT or SIGHUP
        SessionEnd,      // the desktop session ends (its manager's "Die")
        DatabaseRepair,  // a new instance repairs the damaged database as it starts
    };
    // The bound of the quit's waits for the writes, from the quit's start (and again after the
    // person chose to try again or to quit without them).
    static constexpr std::chrono::milliseconds kQuitBound { 10000 };
    // The bound of a quit nobody is asked about (a signal, the desktop session's end), from the
    // request to the process's end, whatever the database does: the session or service manager
    // that asked may kill the program soon after.
    static constexpr std::chrono::milliseconds kUnattendedQuitBound { 2000 };
    // The bound of the wait for the writes a session save request flushes.
    static constexpr std::chrono::milliseconds kSessionSaveBound { 5000 };
    // Quits gracefully (class comment). With a person there (Quit, the language restart), the
    // edits the database still refuses are asked about at once (those another program's lock
    // holds back before the quit's own try has waited it out), and the writes still pending
    // when kQuitBound passes too, each named: try again (or wait), or quit without them; the
    // question follows them while it is open (UnsavedChangesQuestion). Without one (a signal,
    // the session's end), what is not stored yet is noted for the next launch before anything
    // is waited for, the note follows what gets stored, and the program ends within
    // kUnattendedQuitBound. A second request while quitting only makes a signal or the
    // session's end skip the question, with that bound from then. Returns at once; GUI thread.
    void requestQuit(QuitReason reason);
    bool isQuitting() const { return m_quitting; }
    // What is left of the quit's bound (the teardown after the event loop waits with it); the
    // whole bound when no quit has started.
    QDeadlineTimer quitDeadline() const;
    // kUnattendedQuitBound in place (tests whose writes are not about that bound give them
    // time of their own).
    void setUnattendedQuitBound(std::chrono::milliseconds bound);
    // The question a quit asks about the edits the database still refuses and the writes still
    // pending (UnsavedChangesQuestion in the quit's words): each named (the first five, the rest
    // counted), Try again (Wait when nothing was refused; also Escape) or Quit without them.
    static AlertPresenter::Request quitQuestion(const std::vector<KeptEdits::Shown> &refused,
        const WriteDrain::Work &pending = {});
    // The question told once when the database turns out damaged after the launch (see
    // AppEnvironment::databaseDamageFound): restart now to repair it (the default), or let the
    // next start repair it (Escape).
    static AlertPresenter::Request databaseDamageQuestion();
    // How the quit ends the event loop; default QCoreApplication::exit (tests record it instead).
    void setExitHandler(std::function<void(int)> exit) { m_exit = std::move(exit); }

    // The desktop session manager asks the program to save (a checkpoint, or before a logout
    // that another program may still cancel): the typing ends, the kept edits are tried again
    // and the writes land, within kSessionSaveBound, with the event loop running; it returns
    // (and so answers the session manager) only then. The program goes on running: its quit
    // comes with the session's end. GUI thread.
    void saveForSession();

Q_SIGNALS:
    // A database look-up started by a link or a click has been answered and routed.
    void lookupFinished();
    // The quit has stored what it could and ended the event loop.
    void quitFinished();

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
    // Tells the person of damage found in the database, once, and restarts to repair it when
    // asked to.
    void tellDatabaseDamage();
    // The bound the quit waits for now: the writes', or once given up, the whole quit's.
    QDeadlineTimer currentBound() const;
    // A quit nobody is asked about: its bound counts from now (a nearer one stays).
    void startUnattendedBound();
    // A quit nobody is asked about: what it has not stored so far is noted for the next launch.
    void noteWhatIsLeft();
    // The quit question's answer: the quit gives up, or waits again with a bound of its own.
    void answered(UnsavedChangesQuestion::Answer answer);
    // What is still refused or pending is given up: named in the log (no text typed) and, when
    // nobody chose it, kept to be told at the next launch; the writes under way end within what
    // is left of the bound (a bound of their own when the person chose), before the event loop.
    void giveUp(const char *why, bool chosen);
    void finishQuit();

    AppEnvironment &m_env;
    QPointer<InstanceChannel> m_channel;
    QPointer<BaseMWC> m_root;
    std::unique_ptr<SDMenuHelper> m_menuHelper;
    std::optional<QVariantMap> m_waiting;
    quint64 m_waitingClick = 0;
    quint64 m_clicks = 0;
    std::chrono::milliseconds m_deferredDelay { 600 };
    bool m_wakeObserved = false;
    std::unique_ptr<QThreadPool> m_lookups;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
    bool m_quitting = false;
    QuitReason m_quitReason = QuitReason::Quit;
    // A signal or the session's end came: no question is asked.
    bool m_quitWithoutQuestions = false;
    // The screens are handing over what they hold (a screen may ask the person first).
    bool m_asking = false;
    bool m_damageTold = false;
    bool m_givingUp = false;
    bool m_finished = false;
    // The whole quit's bound (the teardown after the event loop gets what is left), and the
    // bound of the wait for the writes before the quit decides without them.
    QDeadlineTimer m_quitDeadline;
    QDeadlineTimer m_writesDeadline;
    std::chrono::milliseconds m_unattendedBound = kUnattendedQuitBound;
    // The wait for the writes and the question, from the screens' hand-over on.
    UnsavedChangesWait *m_wait = nullptr;
    // The windows a quit keeps from taking input while it waits.
    std::vector<std::unique_ptr<WindowInputHold>> m_heldWindows;
    std::function<void(int)> m_exit;
};

} // namespace velmora
