#include "App/VelmoraApplication.h"

#include "Core/Database/GuiThreadGuard.h"

namespace velmora {

VelmoraApplication::VelmoraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // A handler that runs an event loop of its own to wait for a worker freezes the window as
    // surely as one that waits on the database.
    GuiThreadGuard::watchNestedEventLoops();
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    const GuiThreadGuard::EventScope delivering(receiver, event);
    return QApplication::notify(receiver, event);
}

} // namespace velmora
