/*
 * Keeps the open secondary windows and the installed hooks as process-wide state, shared by every
 * SDMenuHelper instance. openController adds a window to the set, drops it from the set again when
 * the window is destroyed, centres it over the root or active window, and shows it. The close
 * functions take windows out of the set and delete them later. The menu slots only reach outward
 * through the hooks. Sign-out first queues pending writes, then cancels sync, then replaces the
 * root window with a sign-in window.
 */
#include "ViewControllers/Main/SDMenuHelper.h"

#include "App/AppDelegate.h"
#include "Core/Database/WriteDrain.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Base/BaseMWC.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace velmora {

namespace {

// A function-local static, so the set exists on first use and is the same set for every instance
// and every static call.
QSet<BaseMWC *> &members()
{
    static QSet<BaseMWC *> set;
    return set;
}

SDMenuHelper::Hooks &installedMenuHooks()
{
    static SDMenuHelper::Hooks hooks;
    return hooks;
}

// Deletion is deferred to the event loop, so the window is not destroyed inside the call that is
// still using it.
void release(BaseMWC *controller)
{
    controller->close();
    controller->deleteLater();
}

} // namespace

SDMenuHelper::SDMenuHelper(QObject *parent)
    : QObject(parent)
{ }

SDMenuHelper::~SDMenuHelper() = default;

void SDMenuHelper::setHooks(Hooks hooks)
{
    installedMenuHooks() = std::move(hooks);
}

const SDMenuHelper::Hooks &SDMenuHelper::hooks()
{
    return installedMenuHooks();
}

const QSet<BaseMWC *> &SDMenuHelper::controllers()
{
    return members();
}

void SDMenuHelper::openController(BaseMWC *controller)
{
    if (!controller)
        return;
    members().insert(controller);
    // A member destroyed by someone else must not stay in the set as a dangling pointer.
    QObject::connect(controller, &QObject::destroyed, qApp,
                     [controller] { members().remove(controller); });
    // The main window is preferred only while it is visible. Otherwise the active window is used,
    // and with neither the window opens where it already is.
    QWidget *over = nullptr;
    if (AppDelegate *delegate = AppDelegate::instance())
        over = delegate->rootWindowController();
    if (!over || !over->isVisible())
        over = QApplication::activeWindow();
    // A window that is itself the active one is not centred over itself.
    if (over && over != controller) {
        const QScreen *screen = over->screen();
        controller->move(centredOver(over->frameGeometry(), controller->frameGeometry().size(),
            screen ? screen->availableGeometry() : QRect()));
    }
    controller->show();
    controller->raise();
    controller->activateWindow();
}

QPoint SDMenuHelper::centredOver(const QRect &over, QSize size, const QRect &screen)
{
    // Integer centring: an over rect at (100,50) sized 800x600 and a size of 400x300 give
    // (300,200).
    QPoint at(over.x() + (over.width() - size.width()) / 2,
        over.y() + (over.height() - size.height()) / 2);
    if (!screen.isEmpty()) {
        // The upper bound keeps the whole window on screen: on a screen from 0 to 1919 a 400-wide
        // window stops at 1520. std::max keeps the bound at or above the lower one when the window
        // is wider than the screen, so it pins to the left edge.
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return at;
}

void SDMenuHelper::closeWindowController(BaseMWC *controller)
{
    // QSet::remove returns false for a non-member, so an unknown or already-removed pointer is
    // left untouched.
    if (!members().remove(controller))
        return;
    controller->deleteLater();
}

void SDMenuHelper::closeAllControllers()
{
    // The set is emptied before any window is released. Iterating the copy means the destroyed
    // handlers never change the set being walked.
    const QSet<BaseMWC *> all = std::exchange(members(), {});
    for (BaseMWC *controller : all)
        release(controller);
}

void SDMenuHelper::mainPreferences()
{
    if (hooks().makePreferences)
        openController(hooks().makePreferences());
}

void SDMenuHelper::accountDidClicked()
{
    if (hooks().makeAccount)
        openController(hooks().makeAccount());
}

void SDMenuHelper::syncDidClicked()
{
    if (hooks().startSync)
        hooks().startSync(false);
}

void SDMenuHelper::logoutAccountDidClicked()
{
    // What is typed and what the screens hold is queued before the main window goes: the
    // screens' workers finish it on their own (the local data stays).
    WriteDrain::shared().flush();
    if (hooks().cancelSync) {
        // The feed is cleared in a call queued on the application object. The hooks are read again
        // when that call runs, not when sign-out started.
        hooks().cancelSync([] {
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    if (installedMenuHooks().clearNotificationFeed)
                        installedMenuHooks().clearNotificationFeed();
                },
                Qt::QueuedConnection);
        });
    }
    AppDelegate *delegate = AppDelegate::instance();
    if (!delegate)
        return;
    auto *signIn = new AuthorizeMWC;
    signIn->setType(AuthorizeMWC_TYPE::SignIn);
    delegate->setRootWindowController(signIn, true);
}

void SDMenuHelper::closeAppDidClicked()
{
    // Closing the program is Quit's; this item does nothing.
}

} // namespace velmora
