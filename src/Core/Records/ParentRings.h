#pragma once

#include "Core/Records/SDRecord.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velmora {

class Database;

// Parent links that close a ring (a record that is its own ancestor) in a tree table: tasks,
// projects, tags, boards. Crossing moves on two devices (X under Y here, Y under X there) are
// both accepted by the per-field merge, and every copy then holds the ring; left alone, each
// screen and each launch would arrange it differently, or hide it.
//
// The rule, the same on every client that holds the same rows: in each ring, the record whose
// uid is the smallest (byte order of its UTF-8 text, as SQLite's BINARY collation orders it)
// goes to the top level. The cut is a local edit: its parent becomes NULL, its parent counter is
// raised by one (held at the largest 32-bit value), its usn becomes 0, so the next upload sends
// it and the server and the other devices converge on one tree. Links that lead to no stored
// record, or to the empty text, end a chain; tails that lead into a ring are not cut.
//
// Thread: inside the caller's block (and transaction) on the database queue.
class ParentRings
{
public:
    // One cut link: the record now stands at the top level.
    struct Broken
    {
        QString uid;
        qint64 rowId = 0;
        qint32 parentUidUsn = 0; // the raised counter, as stored
    };

    // Every ring of the meta's table, found in one pass over its parent links (one SELECT of the
    // rows that have a parent, then linear work in memory).
    static Result<std::vector<Broken>> breakAll(Database &db, const SDRecord::Meta &meta);

    // The rings reached by following the parent links up from `uids`, one indexed lookup per
    // step. A record that was just given a parent closes a ring only if it stands on it, so
    // walking from the records a write re-parented finds every ring that write closed, at a cost
    // bounded by their depth, not by the table.
    static Result<std::vector<Broken>> breakReachedFrom(
        Database &db, const SDRecord::Meta &meta, const QStringList &uids);

    // Up to this many re-parented records are walked from; past it one pass over the table costs
    // less (a first sync gives every subtask a parent).
    static constexpr int kWalkLimit = 512;
};

} // namespace velmora
