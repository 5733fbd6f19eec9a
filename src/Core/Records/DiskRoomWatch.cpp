/*
 * While an edit is kept for a full disk, a timer samples the free bytes and tracks the lowest
 * value seen. When the free bytes rise by kRoom above that low, it calls KeptEdits::retryNow().
 * KeptEdits::changed starts and stops the sampling, and stopping clears the low mark.
 */
#include "Core/Records/DiskRoomWatch.h"

#include "Core/Database/DatabaseFailure.h"
#include "Core/Log/Log.h"
#include "Core/Records/KeptEdits.h"

#include <QStorageInfo>
#include <QTimer>

namespace velmora {

DiskRoomWatch::DiskRoomWatch(KeptEdits &kept, FreeBytes freeBytes, QObject *parent)
    : QObject(parent)
    , m_kept(kept)
    , m_freeBytes(std::move(freeBytes))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kInterval);
    connect(m_timer, &QTimer::timeout, this, &DiskRoomWatch::look);
    connect(&m_kept, &KeptEdits::changed, this, &DiskRoomWatch::keptChanged);
    keptChanged();
}

DiskRoomWatch::~DiskRoomWatch() = default;

DiskRoomWatch::FreeBytes DiskRoomWatch::freeBytesOf(const QString &path)
{
    return [path]() -> std::optional<qint64> {
        const QStorageInfo disk(path);
        if (!disk.isValid() || !disk.isReady())
            return std::nullopt;
        return disk.bytesAvailable();
    };
}

bool DiskRoomWatch::watching() const
{
    return m_timer->isActive();
}

void DiskRoomWatch::keptChanged()
{
    if (!m_kept.keptFor(DatabaseFailure::reason(DatabaseFailure::Cause::DiskFull))) {
        m_timer->stop();
        // Clearing the low mark makes a later watch start from a new baseline.
        m_lowest.reset();
        return;
    }
    if (m_timer->isActive() || !m_freeBytes)
        return;
    // This is the baseline. If the read fails, it stays absent and the first readable look sets
    // it.
    m_lowest = m_freeBytes();
    m_timer->start();
}

void DiskRoomWatch::look()
{
    const std::optional<qint64> now = m_freeBytes();
    if (!now)
        return;
    // A new low only moves the baseline, and nothing is retried.
    if (!m_lowest || *now < *m_lowest) {
        m_lowest = now;
        return;
    }
    // With a low of 200000 and a current value of 1300000, the gain is 1100000, which reaches
    // kRoom (1048576), so the edits are retried.
    if (*now - *m_lowest < kRoom)
        return;
    VLOG_I(QStringLiteral("room was made on the disk: the edits kept for it are tried now"));
    // From here the room counts anew: a try the disk still refuses waits for more.
    m_lowest = now;
    m_kept.retryNow();
}

} // namespace velmora
