#include "Core/Database/GuiThreadGuard.h"

#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QSet>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

thread_local const GuiThreadGuard::EventScope *t_innermostEvent = nullptr;
thread_local int t_standIns = 0;
std::atomic<bool> g_armed { false };

GuiThreadGuard::Reporter &reporter()
{
    static GuiThreadGuard::Reporter installed;
    return installed;
}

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

QString GuiThreadGuard::Report::describe() const
{
    return QStringLiteral("the GUI thread waits on the database queue (%1) at %2 in %3, while "
                          "delivering %4")
        .arg(QString::fromLatin1(call), place(), QString::fromUtf8(where.function_name()), during);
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
    struct Seen
    {
        std::mutex mutex;
        QSet<QString> places;
    };
    auto seen = std::make_shared<Seen>();
    return [seen](const Report &report) {
        {
            std::lock_guard lock(seen->mutex);
            const QString place = report.place();
            if (seen->places.contains(place))
                return;
            seen->places.insert(place);
        }
        Log::write(Log::Level::Warning, report.describe(), report.where.file_name(),
            report.where.function_name(), int(report.where.line()));
    };
}

void GuiThreadGuard::check(const char *call, const std::source_location &where)
{
    const EventScope *event = t_innermostEvent;
    if (!event || t_standIns > 0 || !g_armed.load() || !onGuiThread())
        return;
    const Reporter &report = reporter();
    if (!report)
        return;
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->m_eventType);
    const QString during = (type ? QString::fromLatin1(type) : QString::number(event->m_eventType))
        + QStringLiteral(" to ")
        + (event->m_receiverClass ? QString::fromLatin1(event->m_receiverClass)
                                  : QStringLiteral("nothing"));
    report(Report { call, where, during });
}

} // namespace velmora
