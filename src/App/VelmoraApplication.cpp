#include "App/VelmoraApplication.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WorkerPools.h"

#include <QEvent>

namespace velmora {

VelmoraApplication::VelmoraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // A handler that runs an event loop of its own to wait for a worker freezes the window as
    // surely as one that waits on the database.
    GuiThreadGuard::watchNestedEventLoops();
}

VelmoraApplication::~VelmoraApplication()
{
    WorkerPools::shared().waitForDone();
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    const GuiThreadGuard::EventScope delivering(receiver, event);
    return QApplication::notify(receiver, event);
}

void VelmoraApplication::setQuitHandler(std::function<void()> handler)
{
    m_quitHandler = std::move(handler);
}

bool VelmoraApplication::event(QEvent *event)
{
    // Qt's own quit would close the windows and end the event loop at once, dropping what the
    // screens still hold: the program's quit stores it first and ends the loop itself.
    if (event->type() == QEvent::Quit && m_quitHandler) {
        m_quitHandler();
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

} // namespace velmora
