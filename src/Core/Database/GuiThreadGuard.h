#pragma once

#include <QString>

#include <functional>
#include <source_location>

class QEvent;
class QObject;

namespace velmora {

// Catches the GUI thread waiting on the database queue.
//
// The GUI thread never enters the queue once the main window is up: a sync holds the queue for a
// whole change document, seconds on a large account, and the window would freeze for as long.
// DbQueue hands every entry to check(); an entry is a fault when it is made on the GUI thread,
// while that thread delivers an event (the event loop runs the screens: clicks, keys, timers,
// queued answers), and the guard is armed. The reporter then gets the caller's place and the
// event being delivered: the program writes one warning per place to the log, the tests fail
// the running test.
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
        // The queue's entry point: "sync", "inTransaction" or "observe".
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

    // Returns the reporter it replaces.
    static Reporter setReporter(Reporter reporter);
    // Off until the program's main window comes up; the test programs arm it at once.
    static void setArmed(bool armed);
    static bool isArmed();

    // The program's reporter: one warning per place, with the place as the entry's source.
    static Reporter logOncePerPlace();

    // Called by DbQueue on every entry, before it waits for the queue.
    static void check(const char *call, const std::source_location &where);
};

} // namespace velmora
