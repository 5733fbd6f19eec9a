#include "ViewControllers/Main/MainMWC.h"

#include "App/AppDelegate.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QCloseEvent>

namespace velmora {

namespace {

constexpr QSize kWindowSize { 1100, 700 };

} // namespace

MainMWC::MainMWC(QWidget *parent)
    : BaseMWC(parent)
{
    resize(kWindowSize);
    setRootViewController(new MainMVC);
}

MainMWC::~MainMWC() = default;

void MainMWC::show()
{
    AppDelegate *delegate = AppDelegate::instance();
    if (!delegate)
        return;
    delegate->setRootWindowController(new MainMWC, true);
}

MainMVC *MainMWC::mainMVC() const
{
    return qobject_cast<MainMVC *>(rootViewController());
}

void MainMWC::closeEvent(QCloseEvent *event)
{
    SDMenuHelper::closeAllControllers();
    BaseMWC::closeEvent(event);
}

} // namespace velmora
