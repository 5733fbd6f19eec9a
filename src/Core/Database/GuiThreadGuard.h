#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <source_location>

class QEvent;
class QObject;
class QThread;
class QThreadPool;

namespace velmora {

// Catches the GUI thread waiting: on the database queue, for another thread or a pool, or in a
// nested event loop that waits for one.
//
// The GUI thread never waits once the first window is up: a sync holds the queue for a whole
// change document, seconds on a large account, and a worker may wait behind it as long; the
// window would freeze for as long. DbQueue hands every entry to check(); the program's waits for
// a thread or a pool go through wait() and waitForDone(), which check first; and the
// application object watches for a nested event loop (watchNestedEventLoops()). Each is a fault
// when it happens on the GUI thread, while that thread delivers an event (the event loop runs
// the screens: clicks, keys, timers, queued answers), and the guard is armed. The reporter then
// gets the caller's place and the event being delivered: the program writes one warning per
// place to the log, the tests fail the running test.
//
// A nested loop that waits for the person (a modal alert, a file chooser, a drag) is no such
// wait: the code that runs one holds a PersonsTurn around it.
//
// What counts as "delivering an event" is told by the application object: its notify() holds
// an EventScope for each event (VelmoraApplication, in the program and in every test program).
// Code outside any event is not watched: start-up before the event loop, a test's own body
// building its fixture and checking rows, shut-down after the loop.
//
// Thread: setReporter() and setArmed() on the GUI thread while no event is being delivered
// (start-up, a test's set-up); check() and EventScope from any thread.
class GuiThreadGuard
{
public:
    struct Report
    {
        // What waited: the queue's entry point ("sync", "inTransaction" or "observe"),
        // "QThread::wait", "QThreadPool::waitForDone" or "event loop".
        const char *call;
        // The caller's place, as the compiler named it.
        std::source_location where;
        // The innermost event being delivered: its type and the receiver's class.
        QString during;

        // "src/Area/File.cpp:12", the path cut to the tree's own part.
        QString place() const;
        // One line naming the call, the place, the caller and the event.
        QString describe() const;
    };
    using Reporter = std::function<void(const Report &)>;

    // Counts, for its lifetime, one event being delivered on the calling thread.
    class EventScope
    {
    public:
        EventScope(const QObject *receiver, const QEvent *event);
        ~EventScope();
        EventScope(const EventScope &) = delete;
        EventScope &operator=(const EventScope &) = delete;

    private:
        const EventScope *m_outer;
        const char *m_receiverClass;
        int m_eventType;
        friend class GuiThreadGuard;
    };

    // Held by a test that runs a worker's part on its main thread for want of another (a sync
    // run driven step by step, a chat's worker): the program runs that part on a thread of its
    // own, so what it waits for there is not the GUI's wait. Nothing in the program holds one.
    class WorkerStandIn
    {
    public:
        WorkerStandIn();
        ~WorkerStandIn();
        WorkerStandIn(const WorkerStandIn &) = delete;
        WorkerStandIn &operator=(const WorkerStandIn &) = delete;
    };

    // Held around a nested event loop that waits for the person's answer (a modal alert, a file
    // chooser, a drag): that loop is no wait on another thread.
    class PersonsTurn
    {
    public:
        PersonsTurn();
        ~PersonsTurn();
        PersonsTurn(const PersonsTurn &) = delete;
        PersonsTurn &operator=(const PersonsTurn &) = delete;
    };

    // Held around the nested event loop that answers the desktop session manager's save request:
    // the session manager takes the answer only when the handler returns (Qt's own handler
    // runs such loops there too), and the loop keeps the windows painting while the writes land.
    class SessionSave
    {
    public:
        SessionSave();
        ~SessionSave();
        SessionSave(const SessionSave &) = delete;
        SessionSave &operator=(const SessionSave &) = delete;
    };

    // Held by the launch around its own wait for the database's opening (a worker, with the
    // event loop turning meanwhile): it runs before any window exists, so nothing can freeze.
    class BeforeAnyWindow
    {
    public:
        BeforeAnyWindow();
        ~BeforeAnyWindow();
        BeforeAnyWindow(const BeforeAnyWindow &) = delete;
        BeforeAnyWindow &operator=(const BeforeAnyWindow &) = delete;
    };

    // Returns the reporter it replaces.
    static Reporter setReporter(Reporter reporter);
    // Off until the program's first window comes up; the test programs arm it at once.
    static void setArmed(bool armed);
    static bool isArmed();

    // The program's reporter: one warning per place, with the place as the entry's source.
    static Reporter logOncePerPlace();

    // Called by DbQueue on every entry, before it waits for the queue, and by every other wait
    // of the program's that the guard knows.
    static void check(const char *call, const std::source_location &where);

    // QThread::wait and QThreadPool::waitForDone, checked first: the program's waits for another
    // thread go through these, so a wait reached from an event is found.
    [[nodiscard]] static bool wait(QThread &thread,
        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
        const std::source_location &where = std::source_location::current());
    [[nodiscard]] static bool waitForDone(QThreadPool &pool, int msecs = -1,
        const std::source_location &where = std::source_location::current());

    // Reports a nested event loop of the calling thread's (the GUI thread's) that is about to
    // block while an event is being delivered, unless the person's turn holds. Called once by
    // the application object.
    static void watchNestedEventLoops();
};

} // namespace velmora
