#include "ViewControllers/Main/MainMVC.h"

namespace velmora {

namespace {

QPointer<MainMVC> &sharedInstance()
{
    static QPointer<MainMVC> instance;
    return instance;
}

MainRouting *&installedRouting()
{
    static MainRouting *routing = nullptr;
    return routing;
}

} // namespace

MainMVC::MainMVC(QWidget *parent)
    : BaseMVC(parent)
{
    setObjectName(QStringLiteral("MainMVC"));
    sharedInstance() = this;
}

MainMVC::~MainMVC() = default;

MainMVC *MainMVC::shared()
{
    return sharedInstance().data();
}

MainRouting *MainMVC::routing()
{
    return installedRouting();
}

void MainMVC::setRouting(MainRouting *routing)
{
    installedRouting() = routing;
}

} // namespace velmora
