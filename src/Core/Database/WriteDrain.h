#pragma once

#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace velmora {

// What quitting waits for: the database writes the screens have asked for and that have not run
// yet (an edit queued on a screen's worker is otherwise lost when the program exits).
//
// A write holds a Ticket from the moment it is queued until it has run (EditWorker does this for
// every job). A screen with an editor that commits on its own (a title being typed) adds a flush:
// drain() calls it first, so what is typed is queued like any other edit.
//
// Thread: enter(), pending() and the tickets from any thread; addFlush() and drain() on the GUI
// thread. drain() blocks the GUI thread (nothing else may run at quit) but never for longer than
// its bound; it processes no events, so a write must not wait for the GUI thread.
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

    WriteDrain() = default;
    WriteDrain(const WriteDrain &) = delete;
    WriteDrain &operator=(const WriteDrain &) = delete;

    // The drain the program's quit path calls (wired in App); tests make their own.
    static WriteDrain &shared();

    [[nodiscard]] Ticket enter();
    int pending() const;

    // Called by drain() on the GUI thread, before it waits, for as long as `context` lives.
    void addFlush(QObject *context, std::function<void()> flush);

    // Runs the flushes, then waits until no write is pending or `bound` has passed. True when
    // every write ran.
    bool drain(std::chrono::milliseconds bound);

private:
    void leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_pending = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_flushes;
};

} // namespace velmora
