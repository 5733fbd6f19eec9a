#include "Core/Database/DbQueue.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/RowsDigest.h"
#include "Core/Database/StepBudget.h"
#include "Core/Database/UnsentChangesMark.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>

#include <sqlite3.h>

namespace velmora {

namespace {
thread_local const DbQueue *t_queueInBlock = nullptr;
}

struct ObservationHandle::State
{
    std::atomic<bool> cancelled{false};
};

struct DbQueue::Observer
{
    QString sql;
    QVariantList args;
    QSet<QString> tables;
    QPointer<QObject> context;
    std::function<void(const Rows &)> onChange;
    std::shared_ptr<ObservationHandle::State> state;
    // The digest of the rows delivered last; the rows themselves live only as long as the
    // delivery that carries them.
    QByteArray lastDigest;
};

ObservationHandle &ObservationHandle::operator=(ObservationHandle &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void ObservationHandle::cancel()
{
    if (m_state)
        m_state->cancelled.store(true);
    m_state.reset();
}

bool ObservationHandle::isActive() const
{
    return m_state && !m_state->cancelled.load();
}

// SQLite's busy timeout, with a way out: a lock held by another program is waited for in short
// sleeps (SQLite's own steps), none past the time the program stops waiting (a steady clock's
// nanoseconds, as QDeadlineTimer counts them).
struct DbQueue::BusyWait
{
    int timeoutMs = 0;
    std::atomic<qint64> stopAt { std::numeric_limits<qint64>::max() };
    // A look at the lock (lockNow()) waits for nothing.
    std::atomic<bool> noWait { false };
};

Result<std::unique_ptr<DbQueue>> DbQueue::open(const QString &path, Config config)
{
    sqlite3 *db = nullptr;
    const int flags = (config.readOnly ? SQLITE_OPEN_READONLY
                                       : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), rc,
                               QStringLiteral("cannot open %1: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(db, 1);
    auto busyWait = std::make_unique<BusyWait>();
    busyWait->timeoutMs = config.busyTimeoutMs;
    sqlite3_busy_handler(db, &DbQueue::busyHandler, busyWait.get());
    if (config.beforeFirstRead) {
        sqlite3_file *file = nullptr;
        const auto readFile = [&file](qint64 offset, int size) -> QByteArray {
            if (file == nullptr || file->pMethods == nullptr || size <= 0)
                return {};
            QByteArray bytes(size, '\0');
            // Bytes past the end (a short read) are none.
            return file->pMethods->xRead(file, bytes.data(), size, offset) == SQLITE_OK
                ? bytes
                : QByteArray();
        };
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
            file = nullptr;
        if (Result<void> checked = config.beforeFirstRead(readFile); !checked.ok()) {
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(db);
            return checked.error();
        }
    }
    // Reading the schema proves the file is a database before anyone relies on it. Its pages
    // are walked as they link, so the walk is bounded by what a file of that size can hold (at
    // the smallest page size, before the header is known): links that go round end in damage.
    // The first statement, since SQLite reads the whole schema at the first that needs it (the
    // journal's mode among them), and reading a schema of many thousand objects takes a time
    // that grows with their square: the bound's processor time ends that too.
    int probe = SQLITE_OK;
    bool ranOut = false;
    {
        StepBudget budget(db, StepBudget::forPages(StepBudget::pagesOnDisk(path, 512), 512));
        probe = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        budget.stop();
        ranOut = budget.exhausted();
    }
    if (probe != SQLITE_OK) {
        const QString message = ranOut ? QStringLiteral("database disk image is malformed: "
                                                        "reading its schema took more work than "
                                                        "a file of its size can need")
                                       : QString::fromUtf8(sqlite3_errmsg(db));
        const int code = ranOut ? SQLITE_CORRUPT : sqlite3_extended_errcode(db);
        // Not a readable database: it is closed as it was found (see leaveFilesAsTheyAre).
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
        return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), code,
                               QStringLiteral("cannot read %1: %2").arg(path, message));
    }
    if (config.writeAheadLog && !config.readOnly)
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // A large sort (a search over every task orders tens of thousands of wide rows) writes sorted
    // runs and merges them; two helper threads let SQLite do that beside the statement's own
    // thread. A sort that fits in memory never starts one.
    sqlite3_exec(db, "PRAGMA threads=2", nullptr, nullptr, nullptr);
    return std::unique_ptr<DbQueue>(new DbQueue(path, db, std::move(busyWait)));
}

int DbQueue::busyHandler(void *wait, int attempts)
{
    auto *busy = static_cast<BusyWait *>(wait);
    if (busy->noWait.load())
        return 0;
    static constexpr int kDelays[] = { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100 };
    static constexpr int kSteps = int(std::size(kDelays));
    int waited = 0;
    for (int i = 0; i < std::min(attempts, kSteps); ++i)
        waited += kDelays[i];
    if (attempts > kSteps)
        waited += (attempts - kSteps) * kDelays[kSteps - 1];
    int delay = kDelays[std::min(attempts, kSteps - 1)];
    if (waited + delay > busy->timeoutMs)
        delay = busy->timeoutMs - waited;
    const auto left = [busy] {
        return std::chrono::nanoseconds(
            busy->stopAt.load() - QDeadlineTimer::current().deadlineNSecs());
    };
    if (delay <= 0 || left().count() <= 0)
        return 0;
    // The last sleep ends with the wait's deadline, not a step after it.
    std::this_thread::sleep_for(
        std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(delay), left()));
    return left().count() > 0 ? 1 : 0;
}

DbQueue::Lock DbQueue::lockNow(std::source_location where)
{
    GuiThreadGuard::check("lockNow", where);
    WorkerPools::checkNotOnGlobalPool("lockNow", where);
    if (t_queueInBlock == this)
        return Lock::Unknown;
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return Lock::Unknown;
    sqlite3 *db = m_database->handle();
    if (!sqlite3_get_autocommit(db))
        return Lock::Unknown;
    // The write lock, taken and let go at once: a write of ours would take it the same way, so
    // a free one means the next write goes in.
    m_busyWait->noWait.store(true);
    const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    m_busyWait->noWait.store(false);
    if (begun == SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Lock::Free;
    }
    return (begun & 0xff) == SQLITE_BUSY ? Lock::Held : Lock::Unknown;
}

void DbQueue::stopWaitingForLocks()
{
    stopWaitingForLocksAt(QDeadlineTimer(0));
}

void DbQueue::stopWaitingForLocksAt(QDeadlineTimer until)
{
    if (until.isForever())
        return;
    const qint64 at = until.deadlineNSecs();
    qint64 known = m_busyWait->stopAt.load();
    while (at < known && !m_busyWait->stopAt.compare_exchange_weak(known, at)) { }
}

DbQueue::DbQueue(QString path, sqlite3 *db, std::unique_ptr<BusyWait> busyWait)
    : m_path(std::move(path))
    , m_leaseState(std::make_shared<Lease::State>())
    , m_busyWait(std::move(busyWait))
{
    m_leaseState->queue = this;
    m_database.reset(new Database(db, this));
    sqlite3_commit_hook(db, &DbQueue::commitHook, this);
    sqlite3_rollback_hook(db, &DbQueue::rollbackHook, this);
    sqlite3_update_hook(db, &DbQueue::updateHook, this);
}

DbQueue::~DbQueue()
{
    {
        // Jobs of other threads holding a lease finish first; later ones find the queue gone.
        std::unique_lock lock(m_leaseState->mutex);
        m_leaseState->queue = nullptr;
        m_leaseState->idle.wait(lock, [this] { return m_leaseState->users == 0; });
    }
    std::lock_guard lock(m_mutex);
    sqlite3 *db = m_database->handle();
    sqlite3_commit_hook(db, nullptr, nullptr);
    sqlite3_rollback_hook(db, nullptr, nullptr);
    sqlite3_update_hook(db, nullptr, nullptr);
    m_database.reset();
    sqlite3_close_v2(db);
}

bool DbQueue::isInBlockOnThisThread() const
{
    return t_queueInBlock == this;
}

void DbQueue::leaveFilesAsTheyAre()
{
    std::lock_guard lock(m_mutex);
    sqlite3_db_config(m_database->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

int DbQueue::commitHook(void *self)
{
    auto *queue = static_cast<DbQueue *>(self);
    queue->m_committedWrites.unite(queue->m_pendingWrites);
    queue->m_pendingWrites.clear();
    return 0;
}

void DbQueue::rollbackHook(void *self)
{
    static_cast<DbQueue *>(self)->m_pendingWrites.clear();
}

void DbQueue::updateHook(void *self, int, const char *, const char *table, long long)
{
    if (table)
        static_cast<DbQueue *>(self)->m_pendingWrites.insert(QString::fromUtf8(table).toLower());
}

void DbQueue::noteWrites(const QSet<QString> &tables)
{
    m_pendingWrites.unite(tables);
}

void DbQueue::setDamageHandler(DamageHandler handler)
{
    std::lock_guard lock(m_damageMutex);
    m_damageHandler = std::move(handler);
}

DbQueue::DamageHandler DbQueue::damageHandler() const
{
    std::lock_guard lock(m_damageMutex);
    return m_damageHandler;
}

std::optional<Error> DbQueue::firstDamage() const
{
    std::lock_guard lock(m_damageMutex);
    return m_firstDamage;
}

void DbQueue::noteDamage(const Error &error)
{
    {
        std::lock_guard lock(m_damageMutex);
        if (!m_firstDamage)
            m_firstDamage = error;
    }
    DamageHandler handler = damageHandler();
    // Once: every later statement that reaches the damaged pages fails the same way.
    if (!handler || m_damageNoted.exchange(true))
        return;
    handler(error);
}

Result<void> DbQueue::watchUnsentChanges(std::unique_ptr<UnsentChangesMark> mark)
{
    if (!mark)
        return Error::invalid(QStringLiteral("no mark to keep"));
    if (m_unsentChanges.load())
        return Error::invalid(QStringLiteral("the queue keeps a mark already"));
    Result<void> watched = sync([&mark](Database &db) { return mark->watch(db); });
    if (!watched.ok())
        return watched;
    m_ownedUnsentChanges = std::move(mark);
    m_unsentChanges.store(m_ownedUnsentChanges.get());
    return {};
}

void DbQueue::runBeforeBlockForTesting(
    int skip, std::function<void()> step, std::function<bool()> counts)
{
    std::lock_guard lock(m_testStepMutex);
    m_testStep = std::move(step);
    m_testStepCounts = std::move(counts);
    m_testStepSkip = std::max(0, skip);
}

void DbQueue::runBlock(const char *call, const std::source_location &where,
    const std::function<void(Database &)> &block)
{
    GuiThreadGuard::check(call, where);
    WorkerPools::checkNotOnGlobalPool(call, where);
    if (t_queueInBlock == this) {
        // A nested entry would deadlock on the mutex; run inline and make the bug loud.
        VLOG_E(QStringLiteral("database block entered from inside a database block"));
        block(*m_database);
        return;
    }
    std::function<void()> testStep;
    {
        std::lock_guard lock(m_testStepMutex);
        if (m_testStep && (!m_testStepCounts || m_testStepCounts()) && m_testStepSkip-- == 0)
            testStep = std::exchange(m_testStep, {});
    }
    if (testStep)
        testStep();
    std::unique_lock lock(m_mutex);
    t_queueInBlock = this;
    struct Leave
    {
        DbQueue *queue;
        std::unique_lock<std::mutex> &lock;
        ~Leave()
        {
            if (queue->m_database->isInTransaction()) {
                VLOG_E(QStringLiteral("database block left a transaction open; rolled back"));
                queue->m_database->rollback();
            }
            queue->afterBlock(lock);
        }
    } leave{this, lock};
    block(*m_database);
}

void DbQueue::afterBlock(std::unique_lock<std::mutex> &lock)
{
    // A cancelled observation goes at once, not at the next commit: what it holds (its query,
    // its context's closure) would otherwise outlive the screen that made it.
    std::erase_if(m_observers, [](const std::shared_ptr<Observer> &o) {
        return o->state->cancelled.load() || o->context.isNull();
    });
    if (m_committedWrites.isEmpty()) {
        t_queueInBlock = nullptr;
        return;
    }
    const QSet<QString> changed = std::exchange(m_committedWrites, {});

    // Observers re-run their queries while the connection is still ours, so they see exactly
    // the committed state and never a later half-written one.
    for (const std::shared_ptr<Observer> &observer : m_observers) {
        if (!observer->tables.intersects(changed))
            continue;
        Result<Rows> rows = m_database->fetchAll(observer->sql, observer->args);
        if (!rows.ok()) {
            VLOG_E(QStringLiteral("observed query failed: ") + rows.error().detail);
            continue;
        }
        QByteArray digest = digestOf(*rows);
        if (digest == observer->lastDigest)
            continue;
        observer->lastDigest = std::move(digest);
        QMetaObject::invokeMethod(
            observer->context.data(),
            [observer, delivered = std::make_shared<const Rows>(std::move(*rows))] {
                if (!observer->state->cancelled.load())
                    observer->onChange(*delivered);
            },
            Qt::QueuedConnection);
    }
    // The observers' own reads commit nothing, but clear whatever they might have noted.
    m_committedWrites.clear();
    t_queueInBlock = nullptr;
    lock.unlock();

    QStringList tables(changed.begin(), changed.end());
    tables.sort();
    Q_EMIT tablesChanged(tables);
}

Result<ObservationHandle> DbQueue::observe(const QString &sql, const QVariantList &args,
    QObject *context, std::function<void(const Rows &)> onChange, std::source_location where)
{
    auto observer = std::make_shared<Observer>();
    observer->sql = sql;
    observer->args = args;
    observer->context = context;
    observer->onChange = std::move(onChange);
    observer->state = std::make_shared<ObservationHandle::State>();

    std::optional<Error> failure;
    // Taken inside the block: once the observer is registered, a commit on another thread may
    // replace its rows at any moment.
    std::shared_ptr<const Rows> first;
    enter("observe", where, [&](Database &db) {
        Result<QSet<QString>> tables = db.tablesReadBy(sql);
        if (!tables.ok()) {
            failure = tables.error();
            return;
        }
        observer->tables = *tables;
        Result<Rows> rows = db.fetchAll(sql, args);
        if (!rows.ok()) {
            failure = rows.error();
            return;
        }
        observer->lastDigest = digestOf(*rows);
        first = std::make_shared<const Rows>(std::move(*rows));
        m_observers.push_back(observer);
    });
    if (failure)
        return *failure;
    QMetaObject::invokeMethod(
        context,
        [observer, first = std::move(first)] {
            if (!observer->state->cancelled.load())
                observer->onChange(*first);
        },
        Qt::QueuedConnection);
    return ObservationHandle(observer->state);
}

} // namespace velmora
