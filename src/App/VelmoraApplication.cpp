#include "App/VelmoraApplication.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WorkerPools.h"

namespace velmora {

VelmoraApplication::VelmoraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

VelmoraApplication::~VelmoraApplication()
{
    WorkerPools::shared().waitForDone();
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    const GuiThreadGuard::EventScope delivering(receiver, event);
    return QApplication::notify(receiver, event);
}

} // namespace velmora
