#include "ViewControllers/Editors/EditorRecordWatch.h"

#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace velmora {

struct EditorRecordWatch::State
{
    std::shared_ptr<ObservationHandle> handle;
};

EditorRecordWatch::EditorRecordWatch(DbQueue &queue, const QString &table, const QString &uid,
    QObject *context, std::function<void(const Rows &rows)> onRows)
    : m_state(std::make_shared<State>())
{
    const QString sql = QStringLiteral("select * from %1 where uid = ?").arg(table);
    const std::weak_ptr<State> state = m_state;
    // The rows are handed over through the application object, which outlives every editor: a
    // commit on another thread posts them at any moment, also while the editor is being
    // destroyed, and only the GUI thread looks at whether it still lives.
    auto deliver = [editor = QPointer<QObject>(context), onRows = std::move(onRows)](
                       const Rows &rows) {
        if (editor)
            onRows(rows);
    };
    readOnWorker(
        queue, context,
        [sql, uid, deliver = std::move(deliver), state](
            DbQueue &open) -> std::shared_ptr<ObservationHandle> {
            // An editor closed before the worker started follows nothing.
            if (state.expired())
                return nullptr;
            Result<ObservationHandle> observed
                = open.observe(sql, { uid }, QCoreApplication::instance(), deliver);
            if (!observed.ok()) {
                // The editor still works; it only keeps the values it read when it opened.
                VLOG_W(QStringLiteral("the editor cannot follow %1: %2")
                           .arg(uid, observed.error().detail));
                return nullptr;
            }
            return std::make_shared<ObservationHandle>(std::move(observed.value()));
        },
        [state](std::shared_ptr<ObservationHandle> handle) {
            // A watch ended meanwhile drops the handle here, which ends the observation.
            if (const std::shared_ptr<State> alive = state.lock())
                alive->handle = std::move(handle);
        });
}

EditorRecordWatch::~EditorRecordWatch()
{
    if (m_state->handle)
        m_state->handle->cancel();
}

} // namespace velmora
