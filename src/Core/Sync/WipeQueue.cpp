#include "Core/Sync/WipeQueue.h"

#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace velmora {

struct WipeQueue::Pending
{
    QPointer<ServerAPI> api;
    std::function<bool()> work;
    std::function<void()> then;
    bool removesData = false;
    std::function<void(std::function<void()>)> beforeWork;
    // beforeWork has been called.
    bool checked = false;
    // Its work was refused this many times in a row.
    int refusals = 0;
    // Its own cancel was asked, once it came first in line.
    bool asked = false;
    // The run that cancel stopped has ended.
    bool stopped = false;
    // Its engine went before the run's end was told.
    bool dropped = false;
    // How many times the patience passed with writes still pending.
    int overdue = 0;
};

WipeQueue::WipeQueue(WriteDrain &drain, QObject *parent)
    : QObject(parent)
    , m_drain(drain)
{ }

WipeQueue::~WipeQueue() = default;

void WipeQueue::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_retryFirst = first;
    m_retryLongest = std::max(first, longest);
}

void WipeQueue::updateRemoving()
{
    const bool removing
        = std::any_of(m_steps.begin(), m_steps.end(), [](const std::shared_ptr<Pending> &step) {
              return step->removesData || step->refusals > 0;
          });
    if (removing == m_removing)
        return;
    m_removing = removing;
    Q_EMIT removingDataChanged(removing);
}

WipeQueue &WipeQueue::shared()
{
    // Never destroyed: a wipe's worker may still report back while the program's statics go.
    static WipeQueue *queue = [] {
        auto *made = new WipeQueue(WriteDrain::shared());
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *queue;
}

void WipeQueue::add(Step step)
{
    Q_ASSERT(QThread::currentThread() == thread());
    auto pending = std::make_shared<Pending>();
    pending->api = step.api;
    pending->work = std::move(step.work);
    pending->then = std::move(step.then);
    pending->removesData = step.removesData;
    pending->beforeWork = std::move(step.beforeWork);
    m_steps.push_back(pending);
    updateRemoving();
    if (step.api) {
        // At once, whatever waits ahead: the run of the account being left stops now. The
        // step's own wait for a run's end comes once it is first in line.
        step.api->cancelSync({});
        const std::weak_ptr<Pending> weak = pending;
        connect(step.api, &QObject::destroyed, this, [this, weak] {
            if (const std::shared_ptr<Pending> p = weak.lock(); p && !p->stopped) {
                p->dropped = true;
                advance();
            }
        });
    } else {
        VLOG_E(QStringLiteral("an account hand-over without its sync engine is dropped"));
        pending->dropped = true;
    }
    // Nothing more arrives for the account being left: a file that landed after the wipe would
    // be a file of that account in the next one's data folder, and its row with it.
    SDTaskFileDownloads::shared().cancelAll();
    advance();
}

void WipeQueue::advance()
{
    while (!m_busy && !m_steps.empty()) {
        const std::shared_ptr<Pending> head = m_steps.front();
        if (head->dropped || !head->api) {
            drop(head, "its sync engine has gone");
            continue;
        }
        if (!head->asked) {
            head->asked = true;
            // A run started since the step was asked (none should) is cancelled and waited for
            // as well. The answer may come within this call.
            const QPointer<WipeQueue> self(this);
            const std::weak_ptr<Pending> weak = head;
            head->api->cancelSync([self, weak] {
                const std::shared_ptr<Pending> p = weak.lock();
                if (!self || !p)
                    return;
                p->stopped = true;
                self->advance();
            });
            continue;
        }
        if (!head->stopped)
            return;
        m_busy = true;
        waitForWrites(head);
        return;
    }
}

void WipeQueue::waitForWrites(const std::shared_ptr<Pending> &head)
{
    const quint64 wait = ++m_wait;
    m_drain.whenIdle(this, m_patience, [this, head, wait](bool idle) {
        if (!goesOn(head, wait))
            return;
        if (!idle) {
            // Never wiped under a write still pending: it would land afterwards, a row of the
            // account being left, marked for upload to whoever signs in next.
            const int pending = m_drain.pending();
            if (head->overdue++ == 0)
                VLOG_W(QStringLiteral("the local data's wipe waits for %1 database writes of the "
                                      "previous account, for as long as they take")
                           .arg(pending));
            else
                VLOG_I(QStringLiteral("the local data's wipe still waits for %1 database writes")
                           .arg(pending));
            Q_EMIT stillWaiting(pending);
            waitForWrites(head);
            return;
        }
        // A download started since the step was asked ends as well; what its completion queues
        // is waited for, and so is a write that began after the answer was sent.
        SDTaskFileDownloads::shared().cancelAll();
        if (m_drain.pending() > 0) {
            waitForWrites(head);
            return;
        }
        if (head->beforeWork && !head->checked) {
            head->checked = true;
            const QPointer<WipeQueue> self(this);
            head->beforeWork([self, head, wait] {
                // What it stored meanwhile is waited for before the work.
                if (self && wait == self->m_wait)
                    self->waitForWrites(head);
            });
            return;
        }
        run(head);
    });
}

bool WipeQueue::goesOn(const std::shared_ptr<Pending> &head, quint64 wait)
{
    if (wait != m_wait)
        return false;
    if (!head->api) {
        drop(head, "its sync engine has gone");
        advance();
        return false;
    }
    return true;
}

void WipeQueue::run(const std::shared_ptr<Pending> &head)
{
    if (head->overdue > 0)
        VLOG_I(QStringLiteral("the writes of the previous account have landed; the wipe goes on"));
    // Taken here, on the GUI thread, before a quit waiting for the writes hears they are done:
    // the quit waits for the wipe too.
    WriteDrain::Ticket ticket = m_drain.enter();
    const QPointer<WipeQueue> self(this);
    WorkerPools::shared().start(WorkerPools::Kind::Database, [self, head, ticket]() mutable {
        const bool done = head->work ? head->work() : true;
        // On the worker: a program whose event loop has ended still sees the wipe end.
        ticket.release();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, head, done] {
                if (self)
                    self->finish(head, done);
            },
            Qt::QueuedConnection);
    });
}

void WipeQueue::finish(const std::shared_ptr<Pending> &head, bool done)
{
    if (!done) {
        retryLater(head);
        return;
    }
    if (head->refusals > 0)
        VLOG_I(QStringLiteral("the wipe was done after %1 refusals; what waited for it goes on")
                   .arg(head->refusals));
    if (!m_steps.empty() && m_steps.front() == head)
        m_steps.pop_front();
    m_busy = false;
    ++m_wait;
    updateRemoving();
    if (head->then)
        head->then();
    advance();
}

void WipeQueue::retryLater(const std::shared_ptr<Pending> &head)
{
    // Decided is decided: the step stays first in line, so nothing after it (a sign-in's run)
    // goes on over the rows it could not remove.
    const int refusals = ++head->refusals;
    std::chrono::milliseconds delay = m_retryFirst;
    for (int i = 1; i < refusals && delay < m_retryLongest; ++i)
        delay = std::min(delay * 2, m_retryLongest);
    if (refusals == 1)
        VLOG_W(QStringLiteral("the database refused the local data's wipe; it is tried again, "
                              "and the next account waits for it"));
    else
        VLOG_I(QStringLiteral("the database refused the local data's wipe again (%1 times); "
                              "tried again in %2 ms")
                   .arg(refusals)
                   .arg(delay.count()));
    updateRemoving();
    Q_EMIT workRefused(refusals);
    const quint64 wait = ++m_wait;
    QTimer::singleShot(delay, this, [this, head, wait] {
        if (!goesOn(head, wait))
            return;
        // From the wait for the writes again: a write may have come meanwhile.
        waitForWrites(head);
    });
}

void WipeQueue::drop(const std::shared_ptr<Pending> &head, const char *why)
{
    VLOG_W(QStringLiteral("an account hand-over is dropped (%1); a decided wipe is finished at "
                          "the next launch")
               .arg(QLatin1String(why)));
    if (!m_steps.empty() && m_steps.front() == head)
        m_steps.pop_front();
    m_busy = false;
    ++m_wait;
    updateRemoving();
}

} // namespace velmora
