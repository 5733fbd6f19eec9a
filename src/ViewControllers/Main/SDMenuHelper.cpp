#include "ViewControllers/Main/SDMenuHelper.h"

#include "App/AppDelegate.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Base/BaseMWC.h"

#include <QCoreApplication>
#include <QPointer>

namespace velmora {

namespace {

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
    controller->show();
    controller->raise();
    controller->activateWindow();
}

void SDMenuHelper::closeWindowController(BaseMWC *controller)
{
    if (!members().remove(controller))
        return;
    controller->deleteLater();
}

void SDMenuHelper::closeAllControllers()
{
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
    if (hooks().cancelSync) {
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
