#pragma once

#include "Core/Database/DbQueue.h"

#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

namespace velmora {

class KeptEdits;

// While an edit is kept because another program held the database, its lock is looked at about
// once a second (DbQueue::lockNow(): no wait for the lock nor for the queue, on a worker, never
// the GUI thread); once it is free, the kept edits are tried at once (KeptEdits::retryNow()), as
// they are when room is made on a full disk (DiskRoomWatch): what waits on the edits (a quit's
// or a sign-out's question) follows the lock's end, instead of the keeper's back-off, which
// grows towards a minute. Nothing is looked at while no edit is kept for that cause, nor while
// the keeper's own attempts run: they meet the lock's end themselves.
//
// Thread: GUI thread (the keeper's).
class DatabaseLockWatch : public QObject
{
    Q_OBJECT

public:
    // The lock now, looked at on a worker.
    using LockProbe = std::function<DbQueue::Lock()>;

    static constexpr std::chrono::milliseconds kInterval { 1000 };

    DatabaseLockWatch(KeptEdits &kept, LockProbe probe, QObject *parent = nullptr);
    ~DatabaseLockWatch() override;

    // The lock of the file `queue` holds, for as long as the queue lives (a look after it
    // closed finds nothing to tell).
    static LockProbe lockOf(DbQueue &queue);

    bool watching() const;

private:
    void keptChanged();
    void look();
    void looked(DbQueue::Lock lock);

    KeptEdits &m_kept;
    LockProbe m_probe;
    QTimer *m_timer = nullptr;
    // A look is on its way: the next waits for it.
    bool m_looking = false;
};

} // namespace velmora
