#pragma once

#include "ViewControllers/Base/BaseMWC.h"

#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QTimer;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace velmora {

class MainMVC;
struct Notification;

// The main window: the three-pane content, a toolbar (dashboard, the user's avatar and name
// with the user menu, account, preferences, new project / marker / tag, the task-list options),
// the sync-status item, the toast other screens raise and the background picture.
//
// Thread: GUI thread. Nothing here waits on the database or the network: the task cache loads
// on a worker thread and the sync state arrives as a flag.
class MainMWC : public BaseMWC
{
    Q_OBJECT

public:
    // What the window reaches outside itself; App wires them, tests install fakes.
    struct Hooks
    {
        std::function<void(bool needFullSync)> startSync;
        // Sign-out: stops the sync and forgets the session in memory.
        std::function<void()> logoutStopSync;
        // The sign-out is decided, before the window hands over: the wipe to come is kept on
        // disk and the credentials go, so a program that ends before the wipe still does not
        // open the account again.
        std::function<void()> decideSignOut;
        // Deletes the account's local data.
        std::function<void()> removeAllDatas;
        // Asked once the person confirmed the sign-out, while the window and its screens still
        // stand, before the wipe is decided: stops the sync, ends the typing (the write drain's
        // flush) and names the edits the database still refuses or has not written
        // (SignOutCheck), and sends what the server has not been sent yet (UnsentBeforeSignOut),
        // then calls `signOut` once none is left or the person chose to go without them, or
        // `stay` once the person chose to stay signed in (neither when a quit takes over).
        // Unset: the typing ends and the sign-out goes on at once.
        std::function<void(
            QWidget *window, std::function<void()> signOut, std::function<void()> stay)>
            checkBeforeSignOut;
        std::function<void()> clearNotificationFeed;
        // Runs on a worker thread, never on the GUI thread.
        std::function<void()> loadTaskCache;
        // Connects the sync engine's flag to setSyncInProgress() and gives its current value.
        std::function<void(MainMWC &window)> bindSyncProgress;
        std::function<void(const QString &soundName)> playSound;
        // The picture file for a custom background; none when cancelled.
        std::function<std::optional<QString>(QWidget *parent)> chooseBackgroundFile;
        // Secondary windows; a kind without a factory opens nothing.
        std::function<BaseMWC *()> makeAccount;
        std::function<BaseMWC *()> makeProductive;
        std::function<BaseMWC *()> makePreferences;
        std::function<BaseMWC *()> makeHelp;
        // Starts watching the current user's record; results come back with updateUserUI().
        std::function<void(MainMWC &window)> observeCurrentUser;
        // The empty editor of a new "project", "marker" or "tag" at the navigator's add button;
        // unset: the toolbar's three commands are off.
        std::function<void(const char *kind)> openNewEditor;
    };

    // The current user as the toolbar shows it.
    struct UserInfo
    {
        QString title;
        // Absolute path of the photo; empty when the record has none.
        QString photoPath;
    };

    static constexpr int kToastFadeInMs = 300;
    static constexpr int kToastShowMs = 3000;
    static constexpr int kAvatarRadius = 8;
    static constexpr int kToolbarHeight = 44;
    // The toolbar's labels are white on the window colour in every state. Under the pointer an
    // item darkens the window colour behind its label, pressed or checked it darkens it more,
    // so the label reads better as the item responds, never worse; a disabled label is dimmer.
    static QColor toolbarHoverColor();
    static QColor toolbarPressedColor();
    static QColor toolbarDisabledTextColor();

    explicit MainMWC(QWidget *parent = nullptr);
    ~MainMWC() override;

    static void setHooks(Hooks hooks);
    static const Hooks &hooks();

    // Makes a new main window the root window and loads the task cache off the GUI thread.
    // Does nothing without the application delegate.
    static void show();

    MainMVC *mainMVC() const;

    // The sync state: the sync-status item shows progress while it runs, then the last sync time.
    void setSyncInProgress(bool inProgress);
    bool syncInProgress() const { return m_syncInProgress.value_or(false); }
    QAction *syncronizeTitleInMainMenu() const { return m_syncItem; }

    void updateUserUI(const std::optional<UserInfo> &user);
    QToolButton *avatarAndTitleUser() const { return m_avatarButton; }
    QToolButton *productiveButton() const { return m_productiveButton; }
    QToolButton *taskListMenuButton() const { return m_taskListButton; }
    QMenu *userMenu() const { return m_userMenu; }
    QMenu *taskListMenu() const { return m_taskListMenu; }

    void showToast(const Notification &notification);
    // A toast that says `text` goes at once (the wait it told of has ended); the offline notice
    // takes its place when there is one. Any other toast stays.
    void withdrawToast(const QString &text);
    // While `text` is not empty (the server cannot be reached, and why) the toast shows it and
    // does not fade; other toasts show for their time and then give way to it again. Empty:
    // the server answers, and the notice fades.
    void setOfflineNotice(const QString &text);
    const QString &offlineNotice() const { return m_offlineNotice; }
    QLabel *toastLabel() const { return m_toastLabel; }
    QWidget *toastContainer() const { return m_toastContainer; }
    qreal toastOpacity() const;
    // How long a toast stays before it fades out (tests shorten it).
    void setToastShowMs(int ms) { m_toastShowMs = ms; }

    // The sign-in window is asked for (the server refused the account's password): while a
    // confirmed sign-out is under way it decides what comes next, and true is returned; the
    // window then shows once the person chose to keep the account's data (the sign-out's own
    // end shows it anyway). False: nothing is under way, the caller shows it.
    bool takeSignInRequest();

    void syncItemMenuClicked();
    void accountItemMenuClicked();
    void settingsItemMenuClicked();
    void helpItemMenu();
    void productiveDidClicked();
    // The toolbar's "add subtask": a subtask of the task open in the task panel.
    void TB_addSubTask();
    // Sign-out from a popup row: also tells the task panel to let go of its task.
    void logoutItemMenu();
    // Sign-out from the user menu's item.
    void logoutItemMenuClicked();
    void noBackgroundItemMenuClicked();
    void defaultBackgroundItemMenuClicked();
    void customBackgroundItemMenuClicked();

    // The date format of the sync-status item, one for every language.
    static QString lastSyncText(const QDateTime &date, const QString &localeCode);

    // Stores the window's place, size and maximised state for the next start (also done on its
    // own shortly after every change, and when the window closes or goes).
    void saveWindowPlace();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restoreWindowPlace();
    void windowPlaceChanged();
    void buildToolbar();
    void buildUserMenu();
    void applyStoredBackground();
    void updateSyncTitle();
    void updateTaskListMenu();
    void logout(bool fromPopupRow);
    // Leaves the account: decided, the clean-up queued, the sign-in window shown. Needs no
    // main window: the sign-out the person confirmed ends so whatever became of it meanwhile.
    static void signOut(bool fromPopupRow);
    static void showSignInWindow();
    void placeToast();
    void fadeToast(qreal to, int durationMs);
    void showToastText(const QString &text);

    QToolButton *m_productiveButton = nullptr;
    QToolButton *m_avatarButton = nullptr;
    QToolButton *m_taskListButton = nullptr;
    QMenu *m_userMenu = nullptr;
    QMenu *m_taskListMenu = nullptr;
    QAction *m_syncItem = nullptr;
    QWidget *m_toastContainer = nullptr;
    QLabel *m_toastLabel = nullptr;
    QGraphicsOpacityEffect *m_toastOpacity = nullptr;
    QPointer<QVariantAnimation> m_toastAnimation;
    quint64 m_toastGeneration = 0;
    int m_toastShowMs = kToastShowMs;
    QString m_offlineNotice;
    std::optional<bool> m_syncInProgress;
    // A window never shown has no place of its own to remember.
    bool m_placeShown = false;
    // A confirmed sign-out is under way: a second one is not asked.
    bool m_signingOut = false;
    // The sign-in window was asked for while it was under way.
    bool m_signInRequested = false;
    QTimer *m_placeSaver = nullptr;
};

} // namespace velmora
