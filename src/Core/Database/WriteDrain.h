#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace velmora {

// What quitting waits for: the database writes the screens have asked for and that have not run
// yet (an edit queued on a screen's worker is otherwise lost when the program exits).
//
// A write holds a Ticket from the moment it is queued until it has run (EditWorker does this for
// every job). A ticket may name its write for the person ("the title “…”", in the interface
// language): a quit whose bound passes with writes still pending names them in its question
// (pendingWork()), and counts those without a name. A screen with an editor that commits on its own (a title being typed) adds a flush:
// flush() calls it while the screen still exists, so what is typed is queued like any other edit.
//
// The program's quit, sign-out and session end run flush(), stop the sync run, then wait with
// whenIdle(), which keeps the event loop (and the windows) going; wait() blocks and is for the
// teardown after the event loop has ended (and for tests).
//
// A worker posts its write's answer to the GUI thread before it lets go of the ticket, and the
// screen takes it there (keeping an edit the database refused). In between, the change would be
// neither pending nor kept: a ticket let go off the GUI thread is handed over until the GUI thread
// has taken what was posted to it before. Meanwhile pendingWork() still names and counts it, so
// that what a quit notes for the next launch never loses a change on its way; it is no write any
// more, so pending(), whenIdle() and wait() are as before (the teardown's wait() has no event loop
// left to hand anything over).
//
// Thread: enter(), pending() and the tickets from any thread; addFlush(), flush(), drain(),
// wait() and whenIdle() on the GUI thread, whenChanged() and afterHandOvers() on its context's
// thread (the waiters' contexts may go at any time, whichever thread lets go of a ticket). A
// write must never wait for the GUI thread.
class WriteDrain
{
public:
    // One pending write; copies share it, and it ends when the last copy goes (or release()).
    class Ticket
    {
    public:
        Ticket() = default;
        void release() { m_token.reset(); }
        bool active() const { return m_token != nullptr; }

    private:
        friend class WriteDrain;
        explicit Ticket(std::shared_ptr<void> token) : m_token(std::move(token)) {}
        std::shared_ptr<void> m_token;
    };

    WriteDrain();
    ~WriteDrain();
    WriteDrain(const WriteDrain &) = delete;
    WriteDrain &operator=(const WriteDrain &) = delete;

    // The drain the program's quit path calls (wired in App); tests make their own.
    static WriteDrain &shared();

    // `what`: how the person knows the write (may be empty). `stillWanted` (any thread, may be
    // empty): false once the write has become no change of the person's (a kept edit's attempt
    // that a newer edit of the same field replaced stores nothing): it is still waited for, but
    // neither named nor counted by pendingWork().
    [[nodiscard]] Ticket enter(
        const QString &what = QString(), std::function<bool()> stillWanted = {});
    // The `stillWanted` of a job that is waited for but is no change of the person's (a read
    // queued behind a screen's writes): it is never named or counted as a change not stored.
    static std::function<bool()> notAChange();
    int pending() const;
    // How many tickets are being handed over (see the class comment).
    int handingOver() const;

    // The writes still pending or handed over that are still wanted: the names of those that
    // have one, in the order they were queued, and how many have none.
    struct Work
    {
        QStringList named;
        int unnamed = 0;
    };
    Work pendingWork() const;

    // Set by a quit that nobody can answer (a signal, the desktop session's end): a screen's
    // question is not asked then, and one on screen is closed. Any thread.
    void setNobodyToAsk(bool nobody);
    bool nobodyToAsk() const;

    // When a flush is called: when the program or the account goes (a quit, a sign-out) and
    // when the desktop session asks the program to save and it runs on; or only at the end
    // (what the flush does ends something the person is still doing: a voice recording).
    enum class Occasion
    {
        EndAndSave,
        EndOnly,
    };
    // Called by flush() (and by flushForSave(), unless EndOnly) on the GUI thread, for as long
    // as `context` lives.
    void addFlush(QObject *context, std::function<void()> flush,
        Occasion occasion = Occasion::EndAndSave);
    // Ends every typing session and hands every screen's pending write to its worker: runs the
    // flushes of the contexts still alive, in the order they were added.
    void flush();
    // The same for a save the program outlives: the flushes registered EndOnly are left out.
    void flushForSave();

    // Blocks until no write is pending or `bound` has passed; true when every write ran. It
    // processes no events, so it belongs after the event loop (the program's teardown) or in a
    // test's own body.
    bool wait(std::chrono::milliseconds bound);
    // flush(), then wait().
    bool drain(std::chrono::milliseconds bound);

    // Returns at once; calls `done(true)` on `context`'s thread once no write is pending, or
    // `done(false)` when `bound` passes first (the pending writes are logged). Nothing is
    // called when `context` is gone by then.
    void whenIdle(QObject *context, std::chrono::milliseconds bound, std::function<void(bool)> done);
    // Returns at once; calls `changed` once, on `context`'s thread, after the next write ends or
    // is handed over (nothing when `context` is gone by then). For a question that names what is
    // pending.
    void whenChanged(QObject *context, std::function<void()> changed);
    // Returns at once; calls `then` once on `context`'s thread (the GUI thread) after every
    // ticket let go so far has been handed over: what reads what is pending and what the screens
    // keep reads both with no change on its way between them. Nothing when `context` is gone.
    void afterHandOvers(QObject *context, std::function<void()> then);

private:
    struct Waiter;
    struct Life;
    void leave(quint64 id);
    // On the GUI thread, which has taken what was posted to it before the hand-overs up to
    // `upTo` began.
    void handedOver(quint64 upTo);
    // Under m_mutex: one turn at a time is posted to the GUI thread, whatever the number of
    // tickets let go meanwhile.
    void postHandOver();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_pending = 0;
    quint64 m_nextId = 0;
    bool m_nobodyToAsk = false;
    // The tickets let go off the GUI thread take serials in the order they go; those up to
    // m_handOversTaken have been handed over, the rest are being handed over. Those who wait for
    // them wait for the serial last given when they asked.
    quint64 m_handOverSerial = 0;
    quint64 m_handOversTaken = 0;
    bool m_handOverPosted = false;
    std::vector<std::pair<quint64, std::shared_ptr<Waiter>>> m_handOverWaiters;
    // Lets a turn posted to the GUI thread find out whether this drain is still there.
    std::shared_ptr<Life> m_life;
    // The tickets with a name or a "still wanted" test still held or handed over, by the order
    // they were taken.
    struct Described
    {
        QString what;
        std::function<bool()> stillWanted;
        // The hand-over's serial once let go off the GUI thread; 0 while held.
        quint64 handedOver = 0;
    };
    std::map<quint64, Described> m_described; // by ticket, in the order taken
    struct Flush
    {
        QPointer<QObject> context;
        std::function<void()> call;
        Occasion occasion = Occasion::EndAndSave;
    };
    void runFlushes(bool forSave);
    std::vector<Flush> m_flushes;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    std::vector<std::shared_ptr<Waiter>> m_changeWaiters;
};

} // namespace velmora
