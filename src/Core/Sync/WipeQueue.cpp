#include "Core/Sync/WipeQueue.h"

#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace velmora {

struct WipeQueue::Pending
{
    QPointer<ServerAPI> api;
    std::function<void()> work;
    std::function<void()> then;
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
    m_steps.push_back(pending);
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
        if (wait != m_wait)
            return;
        if (!head->api) {
            drop(head, "its sync engine has gone");
            advance();
            return;
        }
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
        run(head);
    });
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
        if (head->work)
            head->work();
        // On the worker: a program whose event loop has ended still sees the wipe end.
        ticket.release();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, head] {
                if (self)
                    self->finish(head);
            },
            Qt::QueuedConnection);
    });
}

void WipeQueue::finish(const std::shared_ptr<Pending> &head)
{
    if (!m_steps.empty() && m_steps.front() == head)
        m_steps.pop_front();
    m_busy = false;
    ++m_wait;
    if (head->then)
        head->then();
    advance();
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
}

} // namespace velmora
