#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace velmora {

class KeptEdits;

// While an edit is kept because the disk was full, the room on the data folder's disk is looked
// at now and then (one file-system query a look, nothing written); once it has grown by kRoom
// since its lowest, the kept edits are tried at once (KeptEdits::retryNow()), as they are when
// another program lets go of the database: what waits on the edits (a quit's or a sign-out's
// question) follows the room made, instead of the keeper's back-off, which grows towards a
// minute. Nothing is looked at while no edit is kept for that cause.
//
// Thread: GUI thread (the keeper's).
class DiskRoomWatch : public QObject
{
    Q_OBJECT

public:
    // The free bytes on a disk now; absent when they cannot be read.
    using FreeBytes = std::function<std::optional<qint64>()>;

    static constexpr std::chrono::milliseconds kInterval { 1000 };
    // Room for a write, its journal and the database's growth.
    static constexpr qint64 kRoom = 1024 * 1024;

    DiskRoomWatch(KeptEdits &kept, FreeBytes freeBytes, QObject *parent = nullptr);
    ~DiskRoomWatch() override;

    // The free bytes on the disk that holds `path`, as the file system tells them.
    static FreeBytes freeBytesOf(const QString &path);

    bool watching() const;

private:
    void keptChanged();
    void look();

    KeptEdits &m_kept;
    FreeBytes m_freeBytes;
    QTimer *m_timer = nullptr;
    // The least room seen since the watch began.
    std::optional<qint64> m_lowest;
};

} // namespace velmora
