#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>

#include <functional>

namespace velmora {

class BaseMWC;

// The target of the main menu's window, sync and sign-out items, and the keeper of the open
// secondary windows (preferences, account, help, dashboard): each opening makes a new window
// held in `controllers`; all of them close with the main window.
//
// Thread: GUI thread.
class SDMenuHelper : public QObject
{
    Q_OBJECT

public:
    // What the actions reach outside the menu; App wires them.
    struct Hooks
    {
        std::function<void(bool needFullSync)> startSync;
        // Stops the running sync (forgetting the session id in memory); `stopped` runs once
        // it has stopped, at once when none runs.
        std::function<void(std::function<void()> stopped)> cancelSync;
        std::function<void()> clearNotificationFeed;
        // New windows; a kind without a factory has no menu item.
        std::function<BaseMWC *()> makePreferences;
        std::function<BaseMWC *()> makeAccount;
    };

    explicit SDMenuHelper(QObject *parent = nullptr);
    ~SDMenuHelper() override;

    static void setHooks(Hooks hooks);
    static const Hooks &hooks();

    // The open secondary windows; the set owns them.
    static const QSet<BaseMWC *> &controllers();
    // Adds `controller` to the set and shows its window centred over the main window (over the
    // active window when there is no main window), kept on that window's screen.
    static void openController(BaseMWC *controller);
    // Where a window of `size` goes centred over `over`, inside `screen` (when not empty).
    static QPoint centredOver(const QRect &over, QSize size, const QRect &screen);
    // Removes `controller` (its window closes on its own); not a member: nothing happens.
    static void closeWindowController(BaseMWC *controller);
    // Closes every member's window and empties the set.
    static void closeAllControllers();

    void mainPreferences();
    void accountDidClicked();
    void syncDidClicked();
    // Signs out without asking and without deleting local data: the sign-in window shows at
    // once on its SignIn page; the notification feed empties once the cancelled run stopped.
    void logoutAccountDidClicked();
    void closeAppDidClicked();
    // Every item this target serves is always enabled.
    bool validateMenuItem() const { return true; }
};

} // namespace velmora
