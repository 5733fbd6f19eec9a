#include "ViewControllers/Main/MainMenu.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>

namespace velmora {

namespace {

// Edit items act on whatever widget has the keyboard focus, when it knows the action.
void sendToFocus(const char *method)
{
    if (QWidget *focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, method);
}

// The quit's key in a window held from input (WindowInputHold: a sign-out waiting for its
// changes, another account's sign-in waiting for the previous one's): the menu bar is held with
// its window and hears no shortcut then, yet a quit is what every such wait gives way to. The key,
// which no widget of the held window takes, reaches the window itself, and quits.
class QuitKeyWhileHeld final : public QObject
{
public:
    QuitKeyWhileHeld(QAction *quit, QWidget *window)
        : QObject(window)
        , m_quit(quit)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress || !m_quit
            || m_window->isEnabled())
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (QKeySequence(key->keyCombination()) != m_quit->shortcut())
            return QObject::eventFilter(watched, event);
        m_quit->trigger();
        return true;
    }

private:
    QPointer<QAction> m_quit;
    QWidget *m_window;
};

} // namespace

QString MainMenu::reopenTitle()
{
    return SDLoc::STR_MAINMENU_OPEN_WINDOW();
}

void MainMenu::install(QMainWindow &window, SDMenuHelper &target)
{
    QMenuBar *bar = window.menuBar();
    if (!bar->actions().isEmpty())
        return;
    // The window's own colour is for its content; the bar keeps the desktop's.
    // (Each role set by itself: a palette taken whole would still inherit the window's roles.)
    const QPalette desktop = QApplication::palette();
    QPalette barPalette = bar->palette();
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Button, QPalette::WindowText })
        barPalette.setColor(role, desktop.color(role));
    bar->setPalette(barPalette);
    bar->setAutoFillBackground(true);
    SDMenuHelper *helper = &target;

    QMenu *app = bar->addMenu(QStringLiteral("Velmora"));
    if (SDMenuHelper::hooks().makePreferences) {
        QAction *preferences = app->addAction(SDLocalization::text("STR_SETTINGS"));
        preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QObject::connect(preferences, &QAction::triggered, helper, &SDMenuHelper::mainPreferences);
    }
    if (SDMenuHelper::hooks().makeAccount) {
        QAction *account = app->addAction(SDLocalization::text("STR_ACCOUNT_EDITING"));
        QObject::connect(account, &QAction::triggered, helper, &SDMenuHelper::accountDidClicked);
    }
    app->addSeparator();
    QAction *quit = app->addAction(SDLoc::STR_MAINMENU_QUIT());
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // The same quit event the platform sends: the application hands it to the program's
    // graceful quit, which stores what the screens hold before the event loop ends. Sent from a
    // call queued after the key's own handling, not posted as the event: Qt drops a quit event
    // still waiting when a window shows (a small window saying what a wait waits for, a
    // question), and the person's quit would be lost.
    QObject::connect(quit, &QAction::triggered, qApp, [] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                QEvent quitting(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quitting);
            },
            Qt::QueuedConnection);
    });
    new QuitKeyWhileHeld(quit, &window);

    QMenu *file = bar->addMenu(SDLoc::STR_MAINMENU_FILE());
    QAction *close = file->addAction(SDLoc::STR_MAINMENU_CLOSE_WINDOW());
    close->setShortcuts(QKeySequence::Close);
    // The menu bar is the main window's, but the item closes whichever window is in front:
    // the preferences, account, help and dashboard windows too.
    close->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(close, &QAction::triggered, &window, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->close();
    });

    QMenu *edit = bar->addMenu(SDLoc::STR_MAINMENU_EDIT());
    struct EditItem
    {
        const char *key;
        QKeySequence::StandardKey shortcut;
        const char *method;
    };
    static constexpr EditItem kEditItems[] = {
        { "STR_CUT", QKeySequence::Cut, "cut" },
        { "STR_COPY", QKeySequence::Copy, "copy" },
        { "STR_PASTE", QKeySequence::Paste, "paste" },
        { "STR_MAINMENU_SELECT_ALL", QKeySequence::SelectAll, "selectAll" },
    };
    for (const EditItem &item : kEditItems) {
        QAction *action = edit->addAction(SDLocalization::text(item.key));
        // The focused editor handles its own shortcuts; the menu item is for the mouse.
        action->setShortcut(item.shortcut);
        action->setShortcutContext(Qt::WidgetShortcut);
        const char *method = item.method;
        QObject::connect(action, &QAction::triggered, &window, [method] { sendToFocus(method); });
    }

    QMenu *view = bar->addMenu(SDLoc::STR_MAINMENU_VIEW());
    QAction *fullScreen = view->addAction(SDLoc::STR_MAINMENU_ENTER_FULL_SCREEN());
    fullScreen->setObjectName(QStringLiteral("fullScreenAction"));
    fullScreen->setShortcut(QKeySequence::FullScreen);
    QObject::connect(fullScreen, &QAction::triggered, &window, [&window] {
        window.setWindowState(window.windowState() ^ Qt::WindowFullScreen);
    });
    // The item says what it will do: enter full screen, or leave it.
    QObject::connect(view, &QMenu::aboutToShow, fullScreen, [fullScreen, &window] {
        fullScreen->setText(window.isFullScreen() ? SDLoc::STR_MAINMENU_EXIT_FULL_SCREEN()
                                                  : SDLoc::STR_MAINMENU_ENTER_FULL_SCREEN());
    });

    QMenu *account = bar->addMenu(SDLocalization::text("STR_ACCOUNT_EDITING"));
    QAction *sync = account->addAction(SDLocalization::text("STR_SYNC"));
    QObject::connect(sync, &QAction::triggered, helper, &SDMenuHelper::syncDidClicked);
    QAction *signOut = account->addAction(SDLocalization::text("STR_LOG_OUT"));
    signOut->setObjectName(QStringLiteral("signOutAction"));
    QObject::connect(signOut, &QAction::triggered, helper, &SDMenuHelper::logoutAccountDidClicked);

    QMenu *windows = bar->addMenu(SDLoc::STR_MAINMENU_WINDOW());
    QAction *minimize = windows->addAction(SDLoc::STR_MAINMENU_MINIMIZE());
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    QObject::connect(minimize, &QAction::triggered, &window, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->showMinimized();
    });
    windows->addSeparator();
    QAction *reopen = windows->addAction(reopenTitle());
    reopen->setObjectName(QStringLiteral("reopenAction"));
}

} // namespace velmora
