#include "Core/Database/DbSnapshotReader.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"

namespace velmora {

DbSnapshotReader::DbSnapshotReader() = default;
DbSnapshotReader::~DbSnapshotReader() = default;

DbQueue &DbSnapshotReader::queueFor(DbQueue &shared)
{
    std::lock_guard lock(m_mutex);
    if (m_source != &shared || !m_own) {
        m_own.reset();
        m_source = &shared;
        DbQueue::Config config;
        config.readOnly = true;
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(shared.path(), config);
        if (opened.ok()) {
            m_own = std::move(opened.value());
            // Damage met through this connection is the shared file's.
            m_own->setDamageHandler(shared.damageHandler());
        } else {
            // The reads still run, holding the shared queue as before.
            VLOG_W(QStringLiteral("no read connection of its own: ") + opened.error().detail);
        }
    }
    return m_own ? *m_own : shared;
}

} // namespace velmora
