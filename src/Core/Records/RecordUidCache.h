#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordCacheSignals.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The class-wide uid map of one record class (projects, tags, markers), answering lookups
// without a database access.
//
// The first lookup binds the map to the process-wide queue and asks for a refresh; the map is
// filled when that read, made on a worker, comes back, so the very first lookup answers absent.
// From then on every committed change of the table (DbQueue::tablesChanged, delivered queued)
// refetches the whole table on a worker: the map follows committed states only, never a
// half-written one, and keeps the previous state until the newest read arrives (an older read
// arriving later is dropped); RecordCacheSignals tells when a new state is taken. A table
// without rows leaves the map absent. When the process-wide
// queue is replaced (a new database), the next lookup binds to the new one and starts afresh.
//
// Thread: the main thread only (lookups, binding, and the reads' answers); no lock. The GUI
// thread never waits on the queue for it.
template <typename T> class RecordUidCache
{
public:
    static RecordUidCache &shared()
    {
        static RecordUidCache cache;
        return cache;
    }

    // Binds to the current process-wide queue when not bound to it yet.
    void ensureStarted()
    {
        Q_ASSERT(!QCoreApplication::instance()
            || QThread::currentThread() == QCoreApplication::instance()->thread());
        DbQueue *queue = DatabaseSetup::dbQueue();
        if (!queue) {
            VLOG_E(
                T::meta().databaseTableName() + QStringLiteral(" cache: the database is not open"));
            return;
        }
        if (m_context && m_queue == queue)
            return;
        m_map.reset();
        m_queue = queue;
        // A new context drops the connection to a previous queue.
        m_context = std::make_unique<QObject>();
        const QString table = T::meta().databaseTableName().toLower();
        QObject::connect(
            queue, &DbQueue::tablesChanged, m_context.get(),
            [this, table](const QStringList &tables) {
                if (tables.contains(table))
                    refresh();
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            m_context.get(), [this] { refresh(); }, Qt::QueuedConnection);
    }

    // The map as last refreshed: absent before the first refresh and while the table is empty.
    const std::optional<QHash<QString, T>> &map()
    {
        ensureStarted();
        return m_map;
    }

    std::optional<T> find(const QString &uid)
    {
        const std::optional<QHash<QString, T>> &all = map();
        if (!all)
            return std::nullopt;
        const auto it = all->constFind(uid);
        if (it == all->constEnd())
            return std::nullopt;
        return *it;
    }

private:
    RecordUidCache() = default;

    void refresh()
    {
        if (!m_queue)
            return;
        const quint64 generation = ++m_generation;
        const QString table = T::meta().databaseTableName();
        readOnWorker(
            *m_queue, m_context.get(),
            [table](DbQueue &queue) {
                return queue.sync([&](Database &db) {
                    return T::fetchAll(db, QStringLiteral("select * from ") + table);
                });
            },
            [this, generation, table](Result<std::vector<T>> rows) {
                if (generation != m_generation)
                    return;
                if (!rows.ok()) {
                    VLOG_E(table + QStringLiteral(" cache not refreshed: ") + rows.error().detail);
                    return;
                }
                m_map.reset();
                if (!rows->empty()) {
                    QHash<QString, T> byUid;
                    for (T &record : *rows)
                        byUid.insert(record.uid(), std::move(record));
                    m_map = std::move(byUid);
                }
                VLOG_D(QStringLiteral("%1 cache refreshed: %2 rows").arg(table).arg(rows->size()));
                Q_EMIT RecordCacheSignals::shared().refreshed(table.toLower());
            });
    }

    QPointer<DbQueue> m_queue;
    std::unique_ptr<QObject> m_context;
    std::optional<QHash<QString, T>> m_map;
    // The newest refresh asked for; only its answer is taken.
    quint64 m_generation = 0;
};

} // namespace velmora
