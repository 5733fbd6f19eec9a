#pragma once

#include "Core/Database/Database.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <vector>

namespace velmora {

class DbQueue;
class UnsentChangesMark;

// Keeps an observation alive; destroying or cancelling it stops further deliveries.
class ObservationHandle
{
public:
    ObservationHandle() = default;
    ObservationHandle(ObservationHandle &&) noexcept = default;
    ObservationHandle &operator=(ObservationHandle &&other) noexcept;
    ObservationHandle(const ObservationHandle &) = delete;
    ObservationHandle &operator=(const ObservationHandle &) = delete;
    ~ObservationHandle() { cancel(); }

    void cancel();
    bool isActive() const;

private:
    friend class DbQueue;
    struct State;
    explicit ObservationHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The one serialised queue over the one connection to "db.sqlite".
//
// Thread: sync() may be called from any thread; blocks of different threads run one after the
// other, each to its end. A block must never enter the queue again (it gets the Database and
// passes it down); a nested call is logged as an error and runs inline instead of deadlocking.
// The queue is held for SQL work only, never across network or GUI waits. The GUI thread never
// enters it while it delivers events: every entry names its caller's place (a defaulted
// argument) for GuiThreadGuard, which reports such an entry.
//
// Change tracking: the tables each statement writes (including through triggers) are learned
// when it is prepared; after a commit, observers of those tables re-run their query and are
// told on their context object's thread when their rows changed, and tablesChanged() is emitted
// once per block from the writing thread (connect queued).
class DbQueue : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        bool writeAheadLog = true;
        int busyTimeoutMs = 5000;
        // A second connection that only reads the file another queue writes: with the write-ahead
        // log, its read transactions see one committed state and never wait for that queue.
        bool readOnly = false;
        // Run once the file is open and before SQLite reads anything of it (its schema is read
        // at the first statement), with the file's bytes read through SQLite's own descriptor
        // (see SchemaFootprint); a failure closes the file as it was found and is open()'s.
        std::function<Result<void>(const std::function<QByteArray(qint64 offset, int size)> &)>
            beforeFirstRead;
    };

    static Result<std::unique_ptr<DbQueue>> open(const QString &path, Config config);
    static Result<std::unique_ptr<DbQueue>> open(const QString &path) { return open(path, Config{}); }
    ~DbQueue() override;

    QString path() const { return m_path; }

    template <typename F>
    auto sync(F &&block, std::source_location where = std::source_location::current())
        -> std::invoke_result_t<F, Database &>;

    // sync() with the block in one transaction (see Database::transaction).
    template <typename F>
    auto inTransaction(F &&block, std::source_location where = std::source_location::current())
        -> std::invoke_result_t<F, Database &>
    {
        return enter("inTransaction", where,
            [&](Database &db) { return db.transaction(block); });
    }

    // sync() with the block in one read transaction (see Database::readTransaction).
    template <typename F>
    auto inReadTransaction(F &&block, std::source_location where = std::source_location::current())
        -> std::invoke_result_t<F, Database &>
    {
        return enter("inReadTransaction", where,
            [&](Database &db) { return db.readTransaction(block); });
    }

    // Runs `sql` now and whenever a commit touches a table it reads; `onChange` runs on the
    // thread of `context`, which must outlive this call (it may wait long for the queue), with
    // the first rows, then only with rows unlike the last ones; fails if `sql` cannot be prepared.
    Result<ObservationHandle> observe(const QString &sql, const QVariantList &args,
        QObject *context, std::function<void(const Rows &)> onChange,
        std::source_location where = std::source_location::current());

    // True while the calling thread runs a block of this queue.
    bool isInBlockOnThisThread() const;

    // Another program's lock on the file is waited for no longer: a statement waiting for it
    // fails now, as it does when the busy timeout passes, and later ones fail at once. For a
    // quit that has given up what it still had to write, or has nothing of the person's left to
    // write (what still waits would otherwise hold the program's end for a timeout each). Any
    // thread.
    void stopWaitingForLocks();
    // As stopWaitingForLocks() once `until` passes, whoever waits (an edit, a sync run, a job):
    // for an end bound in time, whose waits all end by then. The earliest time given holds.
    // Any thread.
    void stopWaitingForLocksAt(QDeadlineTimer until);

    // Whether another program (or connection) holds the file's write lock now, asked without
    // waiting, neither for the lock nor for this queue: a block running here (this program's own
    // work, which meets the lock itself) answers Unknown, as does any other failure. A free lock
    // is taken for an instant. For a watch that looks now and then, on a worker: never on the GUI
    // thread, which does not enter the queue. Any other thread.
    enum class Lock { Free, Held, Unknown };
    Lock lockNow(std::source_location where = std::source_location::current());

    // The file turned out damaged: closing the queue leaves it and its write-ahead log exactly
    // as they are (SQLite otherwise copies the log into the file as the last connection closes,
    // and deletes the log), so the newest transactions stay where a repair reads them.
    void leaveFilesAsTheyAre();

    // What to do when SQLite answers a statement of this queue with damage (the file's content
    // is malformed, or not a database): called once for the queue's life, on the thread that met
    // it, inside the block that met it (it must not enter the queue). Set it before the queue is
    // shared; none: damage is only the failing statement's error.
    using DamageHandler = std::function<void(const Error &error)>;
    void setDamageHandler(DamageHandler handler);
    DamageHandler damageHandler() const;
    // The first damage a statement of this queue met, handler or not, also where the code that
    // ran it logged the failure and went on; none while none was met. Any thread.
    std::optional<Error> firstDamage() const;

    // Keeps `mark` up as rows not yet sent are stored through this queue's connection (see
    // UnsentChangesMark::watch) and hands it to the sync runs; the queue owns it from here.
    // Call it once, before the queue is shared. Fails when the connection refuses the watch.
    [[nodiscard]] Result<void> watchUnsentChanges(std::unique_ptr<UnsentChangesMark> mark);
    // The mark watchUnsentChanges() installed; null when none. Any thread.
    UnsentChangesMark *unsentChanges() const { return m_unsentChanges.load(); }

    // The queue for a job on another thread that may outlive it (a worker's read for a screen,
    // still waiting when the queue is closed): with() runs `use` with the queue and answers true,
    // or answers false without running it once the queue is being destroyed. The destructor
    // waits for every with() already begun. Copy it freely; any thread.
    class Lease
    {
    public:
        template <typename F>
        bool with(F &&use) const;

    private:
        friend class DbQueue;
        struct State
        {
            std::mutex mutex;
            std::condition_variable idle;
            DbQueue *queue = nullptr;
            int users = 0;
        };
        explicit Lease(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };
    Lease lease() const { return Lease(m_leaseState); }

    // For tests: plays another thread's work landing at a chosen moment, such as a sync applying
    // a server change between a screen's read and its write. `step` runs once, on the thread
    // that enters the queue, outside any block and just before that thread takes the queue for
    // the block `skip` blocks from now (0: the very next block). `counts` picks the blocks that
    // count and may run it (none: every block; a screen's test passes "not the GUI thread", as
    // screens read and write on workers). The step may enter the queue itself (the
    // change-document applier does); its own blocks are not counted. Arming again replaces a
    // step not yet run.
    void runBeforeBlockForTesting(
        int skip, std::function<void()> step, std::function<bool()> counts = {});

Q_SIGNALS:
    // Lower-case names of the tables changed by the commits of one block.
    void tablesChanged(const QStringList &tables);

private:
    friend class Database;
    struct Observer;

    struct BusyWait;
    DbQueue(QString path, sqlite3 *db, std::unique_ptr<BusyWait> busyWait);
    static int busyHandler(void *wait, int attempts);
    template <typename F>
    auto enter(const char *call, const std::source_location &where, F &&block)
        -> std::invoke_result_t<F, Database &>;
    void runBlock(const char *call, const std::source_location &where,
        const std::function<void(Database &)> &block);
    void noteWrites(const QSet<QString> &tables);
    // A statement met damage (see setDamageHandler); any thread, inside a block.
    void noteDamage(const Error &error);
    void afterBlock(std::unique_lock<std::mutex> &lock);

    static int commitHook(void *self);
    static void rollbackHook(void *self);
    static void updateHook(void *self, int op, const char *dbName, const char *table, long long rowid);

    QString m_path;
    std::shared_ptr<Lease::State> m_leaseState;
    std::unique_ptr<BusyWait> m_busyWait;
    std::unique_ptr<Database> m_database;
    std::mutex m_mutex;
    // The test step of runBeforeBlockForTesting and the blocks still to pass before it runs.
    std::mutex m_testStepMutex;
    std::function<void()> m_testStep;
    std::function<bool()> m_testStepCounts;
    int m_testStepSkip = 0;
    QSet<QString> m_pendingWrites;   // written in the open transaction
    QSet<QString> m_committedWrites; // committed since the block started
    std::vector<std::shared_ptr<Observer>> m_observers;
    mutable std::mutex m_damageMutex; // guards m_damageHandler and m_firstDamage
    DamageHandler m_damageHandler;
    std::optional<Error> m_firstDamage;
    std::atomic<bool> m_damageNoted { false };
    // Owned; freed after the connection closes, which calls into it.
    std::unique_ptr<UnsentChangesMark> m_ownedUnsentChanges;
    std::atomic<UnsentChangesMark *> m_unsentChanges { nullptr };
};

template <typename F>
auto DbQueue::sync(F &&block, std::source_location where) -> std::invoke_result_t<F, Database &>
{
    return enter("sync", where, std::forward<F>(block));
}

template <typename F>
bool DbQueue::Lease::with(F &&use) const
{
    DbQueue *queue = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        queue = m_state->queue;
        if (!queue)
            return false;
        ++m_state->users;
    }
    struct Release
    {
        State &state;
        ~Release()
        {
            std::lock_guard lock(state.mutex);
            if (--state.users == 0)
                state.idle.notify_all();
        }
    } release { *m_state };
    use(*queue);
    return true;
}

template <typename F>
auto DbQueue::enter(const char *call, const std::source_location &where, F &&block)
    -> std::invoke_result_t<F, Database &>
{
    using R = std::invoke_result_t<F, Database &>;
    if constexpr (std::is_void_v<R>) {
        runBlock(call, where, [&](Database &db) { block(db); });
    } else {
        std::optional<R> out;
        runBlock(call, where, [&](Database &db) { out.emplace(block(db)); });
        return std::move(*out);
    }
}

} // namespace velmora
