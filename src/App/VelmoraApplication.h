#pragma once

#include <QApplication>

#include <chrono>
#include <functional>
#include <vector>

namespace velmora {

// The program's application object (the test programs use it too): it tells the GUI-thread
// guard which events are being delivered, so a screen's handler that waits on the database, on
// another thread or in a nested event loop is found however it was reached (a click, a key, a
// timer, a queued answer); and it hands a quit that the platform asks for (the desktop session
// ending, QCoreApplication::quit()) to the program's own graceful quit.
//
// The desktop session's end: Qt's X11 session management (XSMP, through libSM) reads the
// session manager's messages on a socket notifier of its own and, for the "Die" message, sends
// the application a quit event while it handles that message. Qt tells nothing more, so the
// application object notes when such a message is being handled: a quit that comes then is the
// session's end, where nobody is left to answer a question (QuitCause::SessionEnded). Only one
// sent by the message's own handling, though: a quit that an event loop run inside that handling
// delivers (Ctrl+Q pressed while the program answers a save request) is the person's.
class VelmoraApplication : public QApplication
{
    Q_OBJECT
public:
    enum class QuitCause
    {
        Asked,        // QCoreApplication::quit(), a quit event posted by the program
        SessionEnded, // the desktop session manager's "Die"
    };

    // How long the application object waits, as it goes, for the jobs of the program's pools.
    static constexpr std::chrono::milliseconds kPoolsBound { 10000 };

    VelmoraApplication(int &argc, char **argv);
    // Waits for the jobs of the program's pools (WorkerPools), as QCoreApplication waits for
    // Qt's global pool: a job ending later would hand its result to an application gone. The
    // wait is bounded (kPoolsBound): a job that still runs then ends with the process, which
    // ends at once, as a failure, without tearing anything down under it.
    ~VelmoraApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // What a quit event does; empty: the event loop ends at once, as Qt's default does.
    void setQuitHandler(std::function<void(QuitCause)> handler);

    // True while a message of the desktop session manager is being handled (on the GUI thread),
    // outside any event loop its handling runs.
    bool handlingSessionManagerMessage() const;

protected:
    bool event(QEvent *event) override;

private:
    std::function<void(QuitCause)> m_quitHandler;
    // The event loop level at which each session manager message being handled came, the
    // innermost last.
    std::vector<int> m_sessionMessageLevels;
};

} // namespace velmora
