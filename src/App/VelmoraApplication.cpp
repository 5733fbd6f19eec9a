#include "App/VelmoraApplication.h"

#include "Core/Database/GuiThreadGuard.h"

namespace velmora {

VelmoraApplication::VelmoraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    const GuiThreadGuard::EventScope delivering(receiver, event);
    return QApplication::notify(receiver, event);
}

} // namespace velmora
