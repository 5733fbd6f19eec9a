#include "Core/Database/WriteDrain.h"

#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace velmora {

namespace {

// Where a waiter's answer is posted: a child of the waiter's context, so it lives on the
// context's thread and goes with it. Posting and going are ordered by the waiter's lock: an answer
// posted before the link went is removed with the link's own posted events; one that comes after
// is not posted at all. (A thread that only checked a guarded pointer to the context, then posted
// to it, could post to an object freed in between.)
class WaiterLink final : public QObject
{
public:
    WaiterLink(QObject *context, std::shared_ptr<std::mutex> lock, std::shared_ptr<bool> gone)
        : QObject(context)
        , m_lock(std::move(lock))
        , m_gone(std::move(gone))
    { }

    ~WaiterLink() override
    {
        std::lock_guard guard(*m_lock);
        *m_gone = true;
    }

private:
    std::shared_ptr<std::mutex> m_lock;
    std::shared_ptr<bool> m_gone;
};

} // namespace

// One whenIdle() or whenChanged() call: answered once, by the last write (or the next one to end)
// or by its timer, whichever comes first; never after its context has gone.
struct WriteDrain::Waiter
{
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<bool> gone = std::make_shared<bool>(false);
    // Owned by the context (its child); read only under `lock` while `gone` is false.
    WaiterLink *link = nullptr;
    std::function<void(bool)> done;
    std::atomic<bool> answered { false };

    // On the context's thread, as the call registers it.
    explicit Waiter(QObject *context, std::function<void(bool)> call)
        : done(std::move(call))
    {
        if (context)
            link = new WaiterLink(context, lock, gone);
        else
            *gone = true;
    }

    void answer(bool idle)
    {
        if (answered.exchange(true))
            return;
        std::lock_guard guard(*lock);
        if (*gone)
            return;
        // Queued even on the context's own thread: the caller's stack unwinds first. The link
        // goes once it has answered: one child per call, not one per call for the context's life.
        QMetaObject::invokeMethod(
            link,
            [link = link, done = done, idle] {
                link->deleteLater();
                if (done)
                    done(idle);
            },
            Qt::QueuedConnection);
    }
};

// Read by a ticket as it goes and by a turn posted to the GUI thread as it runs: the drain they
// are for, null once gone. Taken before the drain's own lock.
struct WriteDrain::Life
{
    std::mutex mutex;
    WriteDrain *drain = nullptr;
};

WriteDrain::WriteDrain()
    : m_life(std::make_shared<Life>())
{
    m_life->drain = this;
}

WriteDrain::~WriteDrain()
{
    std::lock_guard lock(m_life->mutex);
    m_life->drain = nullptr;
}

WriteDrain &WriteDrain::shared()
{
    // Never destroyed: a worker thread may still let go of a ticket while the program's statics
    // are being torn down.
    static WriteDrain *drain = new WriteDrain;
    return *drain;
}

WriteDrain::Ticket WriteDrain::enter(const QString &what, std::function<bool()> stillWanted)
{
    quint64 id = 0;
    {
        std::lock_guard lock(m_mutex);
        ++m_pending;
        id = ++m_nextId;
        if (!what.isEmpty() || stillWanted)
            m_described.emplace(id, Described { what, std::move(stillWanted) });
    }
    // A ticket may outlive its drain (a keeper's attempt still running as a test's drain goes):
    // it leaves through the drain's life, and leaves nothing once the drain has gone.
    return Ticket(std::shared_ptr<void>(this, [life = m_life, id](void *) {
        std::lock_guard alive(life->mutex);
        if (life->drain)
            life->drain->leave(id);
    }));
}

std::function<bool()> WriteDrain::notAChange()
{
    return [] { return false; };
}

void WriteDrain::setNobodyToAsk(bool nobody)
{
    std::lock_guard lock(m_mutex);
    m_nobodyToAsk = nobody;
}

bool WriteDrain::nobodyToAsk() const
{
    std::lock_guard lock(m_mutex);
    return m_nobodyToAsk;
}

void WriteDrain::leave(quint64 id)
{
    QCoreApplication *app = QCoreApplication::instance();
    // On the GUI thread, whatever the write answered has been taken already.
    const bool handOver = app && QThread::currentThread() != app->thread();
    std::vector<std::shared_ptr<Waiter>> idle;
    std::vector<std::shared_ptr<Waiter>> changed;
    {
        std::lock_guard lock(m_mutex);
        const auto described = m_described.find(id);
        if (handOver) {
            ++m_handOverSerial;
            if (described != m_described.end())
                described->second.handedOver = m_handOverSerial;
            postHandOver();
        } else if (described != m_described.end()) {
            m_described.erase(described);
        }
        changed.swap(m_changeWaiters);
        if (--m_pending == 0) {
            m_idle.notify_all();
            idle.swap(m_waiters);
        }
    }
    for (const std::shared_ptr<Waiter> &waiter : changed)
        waiter->answer(true);
    for (const std::shared_ptr<Waiter> &waiter : idle)
        waiter->answer(true);
}

void WriteDrain::postHandOver()
{
    if (m_handOverPosted)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    m_handOverPosted = true;
    // Posted under the lock, after the answers of the tickets let go up to now: it runs after
    // them. Tickets let go after it get a turn of their own once it has run.
    QMetaObject::invokeMethod(
        app,
        [life = m_life, upTo = m_handOverSerial] {
            std::lock_guard alive(life->mutex);
            if (life->drain)
                life->drain->handedOver(upTo);
        },
        Qt::QueuedConnection);
}

void WriteDrain::handedOver(quint64 upTo)
{
    std::vector<std::shared_ptr<Waiter>> changed;
    std::vector<std::shared_ptr<Waiter>> after;
    {
        std::lock_guard lock(m_mutex);
        m_handOverPosted = false;
        m_handOversTaken = std::max(m_handOversTaken, upTo);
        std::erase_if(m_described, [upTo](const auto &entry) {
            return entry.second.handedOver != 0 && entry.second.handedOver <= upTo;
        });
        if (m_handOverSerial > m_handOversTaken)
            postHandOver();
        changed.swap(m_changeWaiters);
        std::erase_if(m_handOverWaiters, [&](const auto &waiter) {
            if (waiter.first > upTo)
                return false;
            after.push_back(waiter.second);
            return true;
        });
    }
    // What is named as pending changed: a change its screen has just kept is named as kept now,
    // one stored not at all.
    for (const std::shared_ptr<Waiter> &waiter : changed)
        waiter->answer(true);
    for (const std::shared_ptr<Waiter> &waiter : after)
        waiter->answer(true);
}

int WriteDrain::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

int WriteDrain::handingOver() const
{
    std::lock_guard lock(m_mutex);
    return int(m_handOverSerial - m_handOversTaken);
}

WriteDrain::Work WriteDrain::pendingWork() const
{
    std::vector<Described> described;
    int pending = 0;
    {
        std::lock_guard lock(m_mutex);
        described.reserve(m_described.size());
        for (const auto &entry : m_described)
            described.push_back(entry.second);
        pending = m_pending + int(m_handOverSerial - m_handOversTaken);
    }
    // The tests run outside the lock: they take locks of their own.
    Work work;
    int notWanted = 0;
    for (const Described &d : described) {
        if (d.stillWanted && !d.stillWanted()) {
            ++notWanted;
            continue;
        }
        if (!d.what.isEmpty())
            work.named << d.what;
    }
    work.unnamed = std::max(0, pending - notWanted - int(work.named.size()));
    return work;
}

void WriteDrain::addFlush(QObject *context, std::function<void()> flush, Occasion occasion)
{
    std::lock_guard lock(m_mutex);
    m_flushes.push_back({ QPointer<QObject>(context), std::move(flush), occasion });
}

void WriteDrain::flush()
{
    runFlushes(false);
}

void WriteDrain::flushForSave()
{
    runFlushes(true);
}

void WriteDrain::runFlushes(bool forSave)
{
    std::vector<Flush> flushes;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_flushes, [](const Flush &entry) { return entry.context.isNull(); });
        flushes = m_flushes;
    }
    // A flush may close a screen whose flush comes later: each is called only while its
    // context lives.
    for (const Flush &flush : flushes)
        if (flush.context && flush.call && !(forSave && flush.occasion == Occasion::EndOnly))
            flush.call();
}

bool WriteDrain::wait(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    const bool done = m_idle.wait_for(lock, bound, [this] { return m_pending == 0; });
    if (!done)
        VLOG_E(QStringLiteral("quit did not wait for %1 pending database writes").arg(m_pending));
    return done;
}

bool WriteDrain::drain(std::chrono::milliseconds bound)
{
    flush();
    return wait(bound);
}

void WriteDrain::whenIdle(
    QObject *context, std::chrono::milliseconds bound, std::function<void(bool)> done)
{
    auto waiter = std::make_shared<Waiter>(context, std::move(done));
    {
        std::lock_guard lock(m_mutex);
        if (m_pending != 0) {
            m_waiters.push_back(waiter);
            // The timer lives with the context, on its thread; a waiter answered by the last
            // write ignores it.
            QTimer::singleShot(bound, context, [this, waiter] {
                int left = 0;
                {
                    std::lock_guard lock(m_mutex);
                    std::erase(m_waiters, waiter);
                    left = m_pending;
                }
                if (left == 0) {
                    waiter->answer(true);
                    return;
                }
                if (!waiter->answered.load())
                    VLOG_E(QStringLiteral("%1 database writes still pending as the wait's bound passes")
                               .arg(left));
                waiter->answer(false);
            });
            return;
        }
    }
    waiter->answer(true);
}

void WriteDrain::whenChanged(QObject *context, std::function<void()> changed)
{
    auto waiter = std::make_shared<Waiter>(context, [changed = std::move(changed)](bool) {
        if (changed)
            changed();
    });
    std::lock_guard lock(m_mutex);
    m_changeWaiters.push_back(std::move(waiter));
}

void WriteDrain::afterHandOvers(QObject *context, std::function<void()> then)
{
    auto waiter = std::make_shared<Waiter>(context, [then = std::move(then)](bool) {
        if (then)
            then();
    });
    {
        std::lock_guard lock(m_mutex);
        if (m_handOverSerial > m_handOversTaken) {
            m_handOverWaiters.emplace_back(m_handOverSerial, std::move(waiter));
            return;
        }
    }
    waiter->answer(true);
}

} // namespace velmora
