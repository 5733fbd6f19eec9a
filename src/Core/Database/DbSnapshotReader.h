#pragma once

#include <memory>
#include <mutex>

namespace velmora {

class DbQueue;

// A read-only connection of its own to the file a shared queue writes, for a long read that must
// not keep the shared queue from everybody else (the navigator's pass over every task holds its
// queue for the whole pass). With the write-ahead log a read transaction on it sees one committed
// state and never waits for the writers; the shared queue stays free meanwhile.
//
// The connection is opened at the first use and again when the shared queue is another one (a
// new database); when it cannot be opened, the shared queue itself is used.
//
// Thread: any, one caller at a time; the connection is used only inside queueFor()'s answer.
class DbSnapshotReader
{
public:
    DbSnapshotReader();
    ~DbSnapshotReader();

    // The queue to read `shared`'s file through: the reader's own, or `shared` when it has none.
    DbQueue &queueFor(DbQueue &shared);

private:
    std::mutex m_mutex;
    const DbQueue *m_source = nullptr;
    std::unique_ptr<DbQueue> m_own;
};

} // namespace velmora
