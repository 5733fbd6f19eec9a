#pragma once

#include "Core/Utils/Result.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>

namespace velmora {

class Database;

// Whether the database may hold changes the server does not have yet: rows of records changed
// here (usn 0) or asked for again by the server (needSendObject 1), pending deletions (the
// removal tables) and photos waiting to be sent. The repair of a damaged database reads it to
// tell whether something may have been lost with the unreadable part.
//
// The mark goes up as such a row is stored, whatever stores it (a screen, a sync, the quit's
// drain): watch() puts temporary triggers on the connection that call noteStored() from inside
// the statement, so the mark is up before the row's transaction commits. Only going up writes
// the store; a mark already up costs one atomic increment per row.
//
// It comes down only through clearIfNothingStoredSince(): a sync run takes generation() as it
// builds its upload (which takes every such row stored before) and, once the run has ended well,
// the mark comes down unless a row was stored since (while the upload went, during the rest of
// the run). The few rows the run's earlier change list takes instead are counted apart
// (changeListGeneration()), so the run can tell none came between its two messages.
//
// Thread: any. `store` is called with the mark's own lock held and must not wait for the
// database queue.
class UnsentChangesMark
{
public:
    using Store = std::function<void(bool raised)>;

    // `raised`: the stored mark as found at start (unknown counts as up); `store` persists a
    // change of it.
    UnsentChangesMark(bool raised, Store store);
    ~UnsentChangesMark();
    UnsentChangesMark(const UnsentChangesMark &) = delete;
    UnsentChangesMark &operator=(const UnsentChangesMark &) = delete;

    // Watches the tables of `db`'s connection that can hold such rows (the program's tables as
    // they stand in the file) with triggers of the connection alone: nothing is written to the
    // file. The mark must outlive the connection. Fails when SQLite refuses the function or a
    // trigger; the connection then has none of them.
    [[nodiscard]] Result<void> watch(Database &db);

    // Which message of a sync run takes a row to the server: the upload (PutAll) takes all but
    // the removals of files, which go with the change list (ProcessAll), sent before it.
    enum class Carrier { Upload, ChangeList };

    // Counts every such row stored since the mark was made.
    quint64 generation() const { return m_generation.load(); }
    // Counts those of them the change list takes.
    quint64 changeListGeneration() const { return m_changeListGeneration.load(); }
    bool isRaised() const { return m_raised.load(); }

    // A row not yet sent was stored (or is about to be, with its transaction).
    void noteStored(Carrier carrier = Carrier::Upload);
    // Lowers the mark when no such row was stored since generation() gave `generation`; false
    // (the mark stays up) otherwise.
    bool clearIfNothingStoredSince(quint64 generation);

private:
    const Store m_store;
    std::mutex m_mutex; // orders the writes of the store
    std::atomic<bool> m_raised;
    std::atomic<quint64> m_generation { 0 };
    std::atomic<quint64> m_changeListGeneration { 0 };
};

} // namespace velmora
