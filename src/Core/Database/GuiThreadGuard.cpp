/*
 * Decides whether a wait on the calling thread is reported, using thread-local state: each
 * EventScope links itself to the scope it interrupts, so the innermost event being delivered is
 * always at hand, and the holder classes raise counters that silence reports while held. check()
 * reports only when an event is in delivery, no holder is active, the guard is armed, a reporter
 * is installed and the caller runs on the application's thread. It then names the innermost event
 * and hands a Report to the reporter. wait(), waitForDone() and the dispatcher's aboutToBlock hook
 * each call check() before they block.
 */
#include "Core/Database/GuiThreadGuard.h"

#include "Core/Log/Log.h"
#include "Core/Log/LogOncePerPlace.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

// Scopes must end in the reverse order they began on a thread, since each destructor restores the
// scope it saved as outer.
thread_local const GuiThreadGuard::EventScope *t_innermostEvent = nullptr;
// Counters rather than flags, so holders of the same kind may nest; any count above zero silences
// check().
thread_local int t_standIns = 0;
thread_local int t_allowedWaits = 0;
std::atomic<bool> g_armed { false };

// Built on first use; an empty reporter makes check() report nothing.
GuiThreadGuard::Reporter &reporter()
{
    static GuiThreadGuard::Reporter installed;
    return installed;
}

// False before the application object exists and after it is gone, so no report is made then.
bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

GuiThreadGuard::EventScope::EventScope(const QObject *receiver, const QEvent *event)
    : m_outer(t_innermostEvent)
    , m_receiverClass(receiver ? receiver->metaObject()->className() : nullptr)
    , m_eventType(event ? int(event->type()) : int(QEvent::None))
{
    t_innermostEvent = this;
}

GuiThreadGuard::EventScope::~EventScope()
{
    t_innermostEvent = m_outer;
}

GuiThreadGuard::WorkerStandIn::WorkerStandIn()
{
    ++t_standIns;
}

GuiThreadGuard::WorkerStandIn::~WorkerStandIn()
{
    --t_standIns;
}

GuiThreadGuard::PersonsTurn::PersonsTurn()
{
    ++t_allowedWaits;
}

GuiThreadGuard::PersonsTurn::~PersonsTurn()
{
    --t_allowedWaits;
}

GuiThreadGuard::SessionSave::SessionSave()
{
    ++t_allowedWaits;
}

GuiThreadGuard::SessionSave::~SessionSave()
{
    --t_allowedWaits;
}

GuiThreadGuard::BeforeAnyWindow::BeforeAnyWindow()
{
    ++t_allowedWaits;
}

GuiThreadGuard::BeforeAnyWindow::~BeforeAnyWindow()
{
    --t_allowedWaits;
}

QString GuiThreadGuard::Report::place() const
{
    QString file = QString::fromUtf8(where.file_name());
    // The build names files by their full path; the report names them as the tree does.
    for (const QString &root : { QStringLiteral("/src/"), QStringLiteral("/tests/"),
             QStringLiteral("/bench/") }) {
        const qsizetype at = file.indexOf(root);
        if (at >= 0) {
            file = file.mid(at + 1);
            break;
        }
    }
    return file + QLatin1Char(':') + QString::number(where.line());
}

// The call name picks the wording: "event loop" is a nested loop, a name with "::" is a thread or
// pool wait, any other is the queue.
QString GuiThreadGuard::Report::describe() const
{
    const QLatin1StringView what(call);
    QString waits = QStringLiteral("on the database queue");
    if (what == QLatin1StringView("event loop"))
        waits = QStringLiteral("in a nested event loop");
    else if (what.contains(QLatin1StringView("::")))
        waits = QStringLiteral("for another thread");
    return QStringLiteral("the GUI thread waits %1 (%2) at %3 in %4, while delivering %5")
        .arg(waits, QString::fromLatin1(call), place(), QString::fromUtf8(where.function_name()),
            during);
}

GuiThreadGuard::Reporter GuiThreadGuard::setReporter(Reporter installed)
{
    return std::exchange(reporter(), std::move(installed));
}

void GuiThreadGuard::setArmed(bool armed)
{
    g_armed.store(armed);
}

bool GuiThreadGuard::isArmed()
{
    return g_armed.load();
}

GuiThreadGuard::Reporter GuiThreadGuard::logOncePerPlace()
{
    return velmora::logOncePerPlace<Report>();
}

void GuiThreadGuard::check(const char *call, const std::source_location &where)
{
    const EventScope *event = t_innermostEvent;
    // Cheap thread-local tests come first; the armed flag and the thread lookup follow only when
    // they pass.
    if (!event || t_standIns > 0 || t_allowedWaits > 0 || !g_armed.load() || !onGuiThread())
        return;
    const Reporter &report = reporter();
    if (!report)
        return;
    // Null for a type the enum does not name, such as a user event type, which then shows as its
    // number.
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->m_eventType);
    const QString during = (type ? QString::fromLatin1(type) : QString::number(event->m_eventType))
        + QStringLiteral(" to ")
        + (event->m_receiverClass ? QString::fromLatin1(event->m_receiverClass)
                                  : QStringLiteral("nothing"));
    report(Report { call, where, during });
}

bool GuiThreadGuard::wait(QThread &thread, QDeadlineTimer deadline,
    const std::source_location &where)
{
    check("QThread::wait", where);
    return thread.wait(deadline);
}

bool GuiThreadGuard::waitForDone(QThreadPool &pool, int msecs, const std::source_location &where)
{
    check("QThreadPool::waitForDone", where);
    return pool.waitForDone(msecs);
}

void GuiThreadGuard::watchNestedEventLoops()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // With no dispatcher yet, nested loops stay unwatched.
    if (!dispatcher)
        return;
    // Direct: emitted on the blocking thread itself, inside the nested loop, while the event that
    // started that loop is still being delivered.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
        [] {
            // The outermost loop blocks between events: nothing is being delivered then.
            if (t_innermostEvent)
                check("event loop", std::source_location::current());
        },
        Qt::DirectConnection);
}

} // namespace velmora
