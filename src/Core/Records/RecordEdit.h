#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/SDRecord.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace velmora {

// How one edit ended.
struct EditOutcome
{
    enum class Kind {
        Written, // stored; `columns` names the columns written
        Unchanged, // the change left the stored record as it was: nothing written
        Refused, // the user may not make this change to the record as stored: nothing written
        Gone, // no stored record has the uid (deleted here or by a sync): nothing written
        Failed, // the database failed: the whole transaction rolled back
    };

    Kind kind = Kind::Unchanged;
    // For the user, in the current language: why it was refused, is gone or failed. Empty
    // otherwise, and for a refusal the check gave no reason for.
    QString message;
    // For the log: what the database said (Failed).
    QString detail;
    // Why the database failed, as a sentence in the current language ("The disk is full.");
    // empty when it names no reason the person can act on (Failed).
    QString reason;
    // The database's cause may clear by itself or by the person's hand (a full disk, another
    // program holding the database): the same write may succeed later (Failed).
    bool mayClear = false;
    // The columns written (Written).
    QStringList columns;

    bool written() const { return kind == Kind::Written; }
    // Nothing went wrong: written, or nothing to write.
    bool ok() const { return kind == Kind::Written || kind == Kind::Unchanged; }

    // The texts shown for a missing record and a failed write (the current language).
    static QString goneMessage();
    static QString failedMessage();

    // A screen's own write outcome, as the kept edits judge a write tried again: `kind`, and
    // for one not stored the screen's message for the person (the log's detail too; a missing
    // record without one gets goneMessage()) and the database's cause: whether it may clear
    // and why. A stored or unchanged outcome carries nothing more.
    static EditOutcome judged(Kind kind, const QString &message = QString(), bool mayClear = false,
        const QString &reason = QString());
};

// One edit's outcome with the record as stored once it ended: after the write (Written), as
// read (Unchanged, Refused); none when it is gone or the edit failed. A screen shows this
// record, so a refused or failed edit never leaves the screen showing what is not stored.
template <typename R>
struct EditResult : EditOutcome
{
    std::optional<R> stored;
};

// The columns whose encoded values differ between two states of one record ("id" never counts):
// the columns an edit writes. Both must be of the same record class.
QStringList changedColumns(const SDRecord &before, const SDRecord &after);

// The one way the screens edit a stored record.
//
// An edit names its record by uid (never by a row number or a copy read earlier) and says what
// it changes. It runs as one step on the database queue, in one transaction: it reads the record
// as stored now, checks the user's right to make this change to that record, applies the change
// through the record's setters (each changed synchronised field raises its counter and sets
// `usn` to 0), and writes only the columns the change made different. A sync that stored a
// server change to the same record a moment before is therefore kept in every other column, and
// one that comes after merges by the counters as always.
//
//     RecordEdit<Task> rename(uid,
//         [](const Task &t) -> std::optional<QString> {
//             if (t.canEdit()) return std::nullopt;
//             return SDLoc::STR_TASKLIST_ONLY_AUTHOR_RENAMES();
//         },
//         [text](Task &t) { t.setName(text); });
//     EditResult<Task> done = rename.run(queue); // on a worker
//
// Tasks go through TaskEdit (Core/TaskCache), which adds the task cache's node and the sync
// request; screens run either on an EditWorker, which hands the result back to the GUI thread
// and lets quit wait for it.
//
// Thread: run() and applyIn() on a worker, never on the GUI thread; run() enters the queue
// itself (never call it inside a block), applyIn() uses the caller's block. An edit is a value;
// its functions are called on the running thread.
template <typename R>
class RecordEdit
{
public:
    // The right to make the change, judged on the record as stored now: none when the user may;
    // otherwise the reason, for the user (may be empty).
    using Check = std::function<std::optional<QString>(const R &stored)>;
    // The change, through the record's setters. It may read and write other rows through `db`,
    // inside the same transaction; an error rolls the whole edit back (Failed).
    using Change = std::function<Result<void>(R &record, Database &db)>;
    // Finds the stored record (default: the row of the record's table whose "uid" is the uid).
    using Locate = std::function<Result<std::optional<R>>(Database &db, const QString &uid)>;

    RecordEdit(QString uid, Check check, Change change)
        : m_uid(std::move(uid))
        , m_check(std::move(check))
        , m_change(std::move(change))
    { }
    // A change that only calls setters.
    RecordEdit(QString uid, Check check, std::function<void(R &record)> change)
        : RecordEdit(std::move(uid), std::move(check),
              Change([change = std::move(change)](R &record, Database &) -> Result<void> {
                  change(record);
                  return {};
              }))
    { }

    // Anybody may (the change itself decides, or the right is the caller's own).
    static Check anybody()
    {
        return [](const R &) { return std::optional<QString>(); };
    }

    RecordEdit &locatedBy(Locate locate)
    {
        m_locate = std::move(locate);
        return *this;
    }

    const QString &uid() const { return m_uid; }

    // Inside the caller's block and transaction (a batch edits several records in one): reads,
    // checks, changes and writes the changed columns. A database error is returned for the caller
    // to roll back; a refusal, a missing record and no change are outcomes and write nothing.
    Result<EditResult<R>> applyIn(Database &db) const
    {
        EditResult<R> result;
        Result<std::optional<R>> found = locate(db);
        if (!found.ok())
            return found.error();
        if (!*found) {
            result.kind = EditOutcome::Kind::Gone;
            result.message = EditOutcome::goneMessage();
            return result;
        }
        const R before = **found;
        if (m_check)
            if (std::optional<QString> refusal = m_check(before)) {
                result.kind = EditOutcome::Kind::Refused;
                result.message = std::move(*refusal);
                result.stored = before;
                return result;
            }
        R after = before;
        if (m_change)
            if (Result<void> changed = m_change(after, db); !changed.ok())
                return changed.error();
        result.columns = changedColumns(before, after);
        if (result.columns.isEmpty()) {
            result.kind = EditOutcome::Kind::Unchanged;
            result.stored = std::move(after);
            return result;
        }
        if (Result<void> written = after.updateColumns(db, result.columns); !written.ok())
            return written.error();
        result.kind = EditOutcome::Kind::Written;
        result.stored = std::move(after);
        return result;
    }

    // One step on the queue: applyIn in a transaction of its own. A database failure rolls
    // everything back and comes back as Failed (not logged here: the caller decides).
    EditResult<R> run(DbQueue &queue) const
    {
        std::optional<EditResult<R>> done;
        const Result<void> r = queue.sync([&](Database &db) {
            return db.transaction([&](Database &tx) -> Result<void> {
                Result<EditResult<R>> applied = applyIn(tx);
                if (!applied.ok())
                    return applied.error();
                done = std::move(applied.value());
                return {};
            });
        });
        if (!r.ok())
            return failed(r.error());
        return std::move(*done);
    }

    // The outcome of a failed transaction.
    static EditResult<R> failed(const Error &error)
    {
        EditResult<R> result;
        result.kind = EditOutcome::Kind::Failed;
        result.reason = DatabaseFailure::reason(error);
        result.mayClear = DatabaseFailure::mayClear(error);
        result.message = DatabaseFailure::withReason(EditOutcome::failedMessage(), error);
        result.detail = error.detail;
        return result;
    }

private:
    Result<std::optional<R>> locate(Database &db) const
    {
        if (m_locate)
            return m_locate(db, m_uid);
        return R::fetchOne(db,
            QStringLiteral("select * from ") + R::meta().databaseTableName()
                + QStringLiteral(" where uid = ?"),
            { m_uid });
    }

    QString m_uid;
    Check m_check;
    Change m_change;
    Locate m_locate;
};

} // namespace velmora
