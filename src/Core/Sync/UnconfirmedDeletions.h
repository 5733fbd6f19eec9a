#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Sync/SyncTransport.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velmora {

class Database;

// Records deleted here whose deletion a run sent and let go without the server's confirmation
// (SDSync). Either the server carried the deletion out and left the confirmation out of its
// reply, or it kept the record; only the record's return tells the two apart. So each is
// watched: a run that brings it back (the server kept it) names it for the person, and a full
// run that ends without it (the server has no copy: it did delete it) ends the watch quietly.
//
// Thread: pure, on the caller's thread; the database calls run inside the caller's block.
class UnconfirmedDeletions
{
public:
    // One record watched: its class and uid.
    struct Record
    {
        const EntityWithUid::Meta *meta = nullptr;
        QString uid;
    };

    // Inside the caller's transaction: deletes `sent` from their removal tables (a confirmed
    // removal is gone from its table already) and answers the records those rows were for.
    static Result<std::vector<Record>> letGo(
        Database &tx, const std::vector<SyncTransport::RemovalsSent> &sent);

    struct Checked
    {
        // The names of the records stored here again, in the watch's order.
        QStringList back;
        // Those still watched: not back yet, and the run was not a full one.
        std::vector<Record> waiting;
    };
    // After a run that ended well: which of `watched` are stored again.
    static Result<Checked> check(Database &db, const std::vector<Record> &watched, bool fullRun);

    // The person's message for the records the server kept (empty: none).
    static QString message(const QStringList &names);
};

} // namespace velmora
