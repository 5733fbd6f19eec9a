#pragma once

#include "Core/Records/SDRecord.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora {

class Database;

// What the change-document applier (SDJSONParser2) tells the rest of the program while it
// applies one document: the task cache keeps its nodes current from the written columns, and
// the sync run's change collector learns which kinds of records changed so that exactly the
// affected views refresh when the run ends. Every member has a no-op default; an observer
// overrides what it needs.
//
// When and where each call comes:
//   * recordWritten, recordRemoved and detectAction are made INSIDE the document's transaction,
//     on the applying thread (the thread that delivered the downloaded reply for batch
//     documents; the real-time channel's worker for real-time documents), once per record,
//     right after the record's row was written or deleted. The database queue is held at that
//     moment: an observer must not enter it (it would deadlock) and should only note the change.
//   * documentWritten comes once after the document's last record (and the parent rings it cut),
//     still inside its transaction, with the open database: an observer may read what the
//     document wrote through it, never through the queue.
//   * Exactly one of documentCommitted and documentRolledBack follows, on the same thread, after
//     the transaction ended and the queue was released. Until documentCommitted the changes
//     are provisional: after documentRolledBack none of the rows reported for this document
//     exist as reported, and an observer that applied them eagerly must reload.
//   * A document rejected before its transaction (unreadable, or refused by its error code)
//     makes no call at all.
//
// The applier reports to two observers: the process-wide one of the task cache (every document)
// and the sync run's change collector (batch documents of a run only). Each receives every
// call; each ignores what is not its business.
class ChangeApplyObserver
{
public:
    // The kind of a recorded change (the values of the change collector's actions).
    enum class Action { Insert = 0, Update = 1, Remove = 2 };

    // What an update changed, for the views that redraw only on some columns.
    struct UpdateFlags
    {
        bool onlyUsnUpdate = false; // nothing but the record counter was written
        bool parentUpdate = false; // "parentUid" was written
        bool orderUpdate = false; // "orderNew" was written
        bool collapsedUpdate = false; // "collapsed" was written
    };

    virtual ~ChangeApplyObserver();

    // A record's row was inserted or updated with `columns` (column name to the value written;
    // SDRecord::nullValue() stands for NULL). `rowId` is the row's "id". The task cache's
    // addOrUpdate.
    virtual void recordWritten(
        const SDRecord::Meta &meta, qint64 rowId, const QString &uid, const QVariantMap &columns);
    // The server deleted a record, or its key map removed the row while merging it. The task
    // cache's removal of a task.
    virtual void recordRemoved(const SDRecord::Meta &meta, const QString &uid);
    // One change for the refresh at the end of the run. `boardUid` is the record object's "Board"
    // text when it has one (cards). The change collector's detectAction.
    virtual void detectAction(const SDRecord::Meta &meta, const QString &uid, Action action,
        UpdateFlags flags, const std::optional<QString> &boardUid);

    // Every record of the document is written; the transaction is still open and `db` is it.
    // The task cache builds the nodes it lacks from their rows.
    virtual void documentWritten(Database &db);
    virtual void documentCommitted();
    virtual void documentRolledBack();
};

} // namespace velmora
