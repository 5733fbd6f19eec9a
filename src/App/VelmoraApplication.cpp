#include "App/VelmoraApplication.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// The socket notifier of Qt's session management client (xcb platform plugin): its parent is
// the plugin's receiver of the session manager's messages.
bool isSessionManagerSocket(const QObject *receiver, const QEvent *event)
{
    if (event->type() != QEvent::SockAct || !receiver || !receiver->parent())
        return false;
    return std::strcmp(receiver->parent()->metaObject()->className(), "QSmSocketReceiver") == 0;
}

} // namespace

VelmoraApplication::VelmoraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // A handler that runs an event loop of its own to wait for a worker freezes the window as
    // surely as one that waits on the database.
    GuiThreadGuard::watchNestedEventLoops();
}

VelmoraApplication::~VelmoraApplication()
{
    if (!WorkerPools::shared().waitForDone(QDeadlineTimer(kPoolsBound))) {
        // Going on would release the application under a job that still uses it: the process
        // ends here, as a failure (the program's own quit has waited for its jobs before).
        VLOG_E(QStringLiteral("a background job did not end in time; the program ends now"));
        Log::flush();
        std::_Exit(EXIT_FAILURE);
    }
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    const GuiThreadGuard::EventScope delivering(receiver, event);
    if (isSessionManagerSocket(receiver, event)) {
        m_sessionMessageLevels.push_back(thread()->loopLevel());
        const bool handled = QApplication::notify(receiver, event);
        m_sessionMessageLevels.pop_back();
        return handled;
    }
    return QApplication::notify(receiver, event);
}

bool VelmoraApplication::handlingSessionManagerMessage() const
{
    // An event loop run inside the message's handling (the wait of a save request) delivers
    // what the person does meanwhile: that is not the message.
    return !m_sessionMessageLevels.empty()
        && m_sessionMessageLevels.back() == thread()->loopLevel();
}

void VelmoraApplication::setQuitHandler(std::function<void(QuitCause)> handler)
{
    m_quitHandler = std::move(handler);
}

bool VelmoraApplication::event(QEvent *event)
{
    // Qt's own quit would close the windows and end the event loop at once, dropping what the
    // screens still hold: the program's quit stores it first and ends the loop itself.
    if (event->type() == QEvent::Quit && m_quitHandler) {
        m_quitHandler(handlingSessionManagerMessage() ? QuitCause::SessionEnded : QuitCause::Asked);
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

} // namespace velmora
