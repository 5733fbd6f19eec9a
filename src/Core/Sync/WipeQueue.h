#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace velmora {

class ServerAPI;
class WriteDrain;

// The hand-overs from one account to the next: the user menu's sign-out, an answered account
// deletion, a sign-in (as another account, or after either of those). Each is a step, and the
// steps run one after another in the order they were asked for:
//
// 1. At once: the sync run of the account is cancelled and the attachment downloads in progress
//    end, stored nowhere (SDTaskFileDownloads::cancelAll()).
// 2. Once the steps asked before it have ended, its cancelled run has ended (a document in
//    progress would bring rows back) and no write the program started is pending (one that
//    landed after the wipe would be a row of the old account, marked for upload to whoever signs
//    in next; a real-time document being applied holds a ticket like any write): that wait has
//    no bound. A database locked by another program makes it long; each time `patience` passes
//    it is logged and stillWaiting() tells how many writes are left.
// 3. `beforeWork`, when set, runs on the GUI thread once (it may ask the person about the edits
//    the database refused meanwhile, which the wipe would drop); the step goes on when it calls
//    its continuation, from the wait for the writes again (what it stored is waited for).
//    `work` then runs on a database worker (the wipe; it blocks on the database queue), holding a
//    ticket of the write drain, so a quit waits for it like for any write. A wipe the database
//    refuses (another program holds it, the disk is full) is decided all the same: it is tried
//    again after a back-off, from step 2, for as long as it takes, and every step after it waits
//    (a sign-in's run would otherwise go on over the old account's rows and send them as its
//    own). workRefused() tells each refusal.
// 4. `then` runs on the GUI thread (the next account's sign-in run, its window); the next step
//    begins after it.
//
// So a sign-in asked while a sign-out's wipe still waits for an old write, or is refused, comes
// after that wipe, and the new account's writes after both. A program that ends while a step
// waits leaves it undone: a decided wipe is kept on disk (PendingWipe) and finished at the next
// launch. A step whose sync engine went meanwhile (the program's services were released) is
// dropped for the same reason.
//
// Thread: GUI thread (made, called and destroyed there).
class WipeQueue : public QObject
{
    Q_OBJECT

public:
    struct Step
    {
        // The engine whose run is cancelled; required.
        ServerAPI *api = nullptr;
        // On a database worker; may be empty (a sign-in with no wipe pending). True when done
        // (or nothing was to be done); false when the database refused it: tried again.
        std::function<bool()> work;
        // On the GUI thread once `work` is done; may be empty.
        std::function<void()> then;
        // The step removes an account's data (a sign-out, a deletion, a wipe decided earlier):
        // removingData() holds until it is done. A step whose work is refused counts too.
        bool removesData = false;
        // On the GUI thread, once, after the writes have landed and before `work`; the step
        // goes on when `goOn` is called (never, when it is not). May be empty.
        std::function<void(std::function<void()> goOn)> beforeWork;
    };

    // How long the writes are waited for before the wait is logged (and logged again).
    static constexpr std::chrono::milliseconds kPatience { 10000 };
    // A refused work is tried again after the first delay, doubled at each refusal up to the
    // longest.
    static constexpr std::chrono::milliseconds kRetryFirst { 1000 };
    static constexpr std::chrono::milliseconds kRetryLongest { 30000 };

    explicit WipeQueue(WriteDrain &drain, QObject *parent = nullptr);
    ~WipeQueue() override;

    // The program's queue, over the shared write drain; lives for the process.
    static WipeQueue &shared();

    void add(Step step);

    // The steps asked for and not ended yet.
    int steps() const { return int(m_steps.size()); }
    // An account's data is still to be removed: a step that removes it waits or runs, or a
    // step's work was refused and waits to be tried again. What comes after waits for it.
    bool removingData() const { return m_removing; }

    // For tests: a shorter patience makes a held write "held past the bound" at once.
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    std::chrono::milliseconds patience() const { return m_patience; }
    // For tests: the back-off of a refused work.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);

Q_SIGNALS:
    // The first step still waits for `pending` writes after another `patience`.
    void stillWaiting(int pending);
    // The first step's work was refused for the `refusals`-th time in a row; it is tried again.
    void workRefused(int refusals);
    // removingData() changed.
    void removingDataChanged(bool removing);

private:
    struct Pending;
    void advance();
    void waitForWrites(const std::shared_ptr<Pending> &head);
    // At the end of the wait `wait` of the first step `head`: whether it goes on. Not when a
    // newer wait took the place of this one; not when its sync engine has gone, and then the
    // step is dropped and the next one goes on.
    bool goesOn(const std::shared_ptr<Pending> &head, quint64 wait);
    void run(const std::shared_ptr<Pending> &head);
    void finish(const std::shared_ptr<Pending> &head, bool done);
    void retryLater(const std::shared_ptr<Pending> &head);
    void drop(const std::shared_ptr<Pending> &head, const char *why);
    void updateRemoving();

    WriteDrain &m_drain;
    std::chrono::milliseconds m_patience = kPatience;
    std::chrono::milliseconds m_retryFirst = kRetryFirst;
    std::chrono::milliseconds m_retryLongest = kRetryLongest;
    std::deque<std::shared_ptr<Pending>> m_steps;
    // The first step waits for the writes (or runs): the next waits for it.
    bool m_busy = false;
    bool m_removing = false;
    // Which wait for the writes is current: an answer to an older one is ignored.
    quint64 m_wait = 0;
};

} // namespace velmora
