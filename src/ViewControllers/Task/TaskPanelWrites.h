#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Task/SDTaskPropertiesData.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/TaskStatusChange.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class Database;
class OwnBatchChanges;

// What one write of the task panel did, for the panel to show and follow up: refused (and why,
// in the user's language) or failed (nothing written, nothing to sync), what was stored, and how
// many tasks of a batch were left alone.
struct TaskPanelOutcome
{
    // False: refused or failed.
    bool ok = true;
    // The database refused the write (as opposed to a rights refusal).
    bool failed = false;
    // The database's cause may clear (a full disk, another program holding it): the same write
    // may succeed later; `reason` says why, as a sentence.
    bool mayClear = false;
    QString reason;
    // For the user: why it was refused, why it failed, or what a batch left alone.
    QString message;
    // Something was stored: the lists refresh and a sync is asked for.
    bool written = false;
    // The navigator's counts may have changed.
    bool navigatorChanged = false;
    // A batch finished tasks: the done sound plays once.
    bool playDone = false;
    // Tasks of a batch left unchanged because the user may not change them.
    int skipped = 0;
    // Tasks written.
    QStringList changedUids;
    // The task a write created (the copy assigned to another user).
    QString newTaskUid;
    // Attachments a copy goes without.
    QStringList leftOutFiles;
    // One task's edit that was stored or changed nothing: the task as stored once it ended.
    std::optional<Task> stored;

    static TaskPanelOutcome refused(const QString &message);
    static TaskPanelOutcome failure(const QString &message);
};

// The task panel's database work: the edits of one task, the copy assigned to another user, and
// the batch actions of the multi-selection. Every edit goes the shared way (RecordEdit through
// TaskEdit): the task is read as stored inside the transaction, the user's right to the change
// is checked on it (TaskRights), only the changed columns are written, so a sync's change to
// the task's other fields is never overwritten. A batch is one transaction over its tasks and
// skips those the user may not change; a failure stores nothing and changes no cached node. The
// batches of the marker, project, tags, members and focus read, in one statement, only the
// columns their right and their change need, and change them by the setters' rule.
//
// Thread: the panel's worker (each call enters the context's database queue: never call it on
// the GUI thread or inside a block).
class TaskPanelWrites
{
public:
    // A chosen employee (the performer picker's row).
    struct Employee
    {
        QString login;
        QString title;
        std::optional<QString> imageFile;
    };
    // The term picker's four values.
    struct Term
    {
        std::optional<QDateTime> begin;
        std::optional<QDateTime> end;
        bool dateEnabled = false;
        bool timeEnabled = false;
    };
    struct ParentLink
    {
        qint64 id = 0;
        std::optional<QString> name;
        // The user authors it.
        bool author = false;
    };

    explicit TaskPanelWrites(DataSourceContext context);
    // The selection's own changes: each batch records what it stored there, and a status
    // choice is checked against the tasks as seen, carried through them (none: not carried).
    void setOwnChanges(std::shared_ptr<OwnBatchChanges> own) { m_own = std::move(own); }

    // The performer flags as the final e-mail gives them: a performer exists when it is someone
    // other than the author; the user performs when the e-mail is the user's login.
    static void derivePerformerFlags(Task &task, const std::optional<QString> &login);

    // ---- the shown task, or the task a picker was opened for ----
    // One edit the shared way: the task as stored read, the user's right checked on it
    // (`check`), `change` applied through the setters, the task marked read (the panel reads
    // what it edits) and made a real task, only the changed columns written; its draft
    // attachments become real in the same transaction. Refused (with the reason), gone or
    // failed: nothing is written.
    TaskPanelOutcome edit(const QString &uid, const RecordEdit<Task>::Check &check,
        const std::function<void(Task &)> &change);
    // Marks the task read, in memory, as every save of the panel does: the user's read mark
    // (and the performer's, when that is still off); nothing when it is read already.
    static void readTask(Task &task);
    // The stored title of a task (for an emptied title field); none when not stored.
    std::optional<QString> storedName(const QString &uid);
    // The parent's row id and name; none when no task has the uid.
    std::optional<ParentLink> parentLink(const QString &parentUid);
    // The current record of a task (a picker's anchor); none when it is gone.
    std::optional<SDTaskPropertiesData> record(qint64 taskId);
    // A copy of the stored task `uid` as a new subtask of it, authored by the user, performed
    // by `performerLogin`, inserted and then added to the task cache. The user must author or
    // perform the task as stored.
    TaskPanelOutcome assignCopy(const QString &uid, const std::optional<QString> &performerLogin);

    // ---- batches (uids of the selected tasks, in selection order) ----
    // `seen`: each task as its row showed it when the status was chosen (by uid); a task that
    // is no longer that is left as it is, and the outcome's message says so.
    TaskPanelOutcome setStatus(const QStringList &uids, TASK_STATUS status,
        const QHash<QString, TaskStatusChange::Seen> &seen = {});
    // No employee: each task's author performs it again.
    TaskPanelOutcome setPerformer(const QStringList &uids, const std::optional<Employee> &employee);
    TaskPanelOutcome setTerm(const QStringList &uids, const Term &term);
    // None chosen: no task changes (the list refresh and sync still follow).
    TaskPanelOutcome setMarker(const QStringList &uids, const std::optional<QString> &markerUid);
    TaskPanelOutcome setProject(const QStringList &uids, const std::optional<QString> &projectUid);
    // The chosen tags replace each task's tags (none: the empty list).
    TaskPanelOutcome setTags(const QStringList &uids, const QStringList &tagUids);
    // The chosen members replace each task's access list.
    TaskPanelOutcome setSharedAccess(const QStringList &uids, const QStringList &logins);
    // Each task's focus mark flips on its own.
    TaskPanelOutcome toggleFocus(const QStringList &uids);
    // Deletes the tasks the user authored, with their subtrees and chats.
    TaskPanelOutcome remove(const QStringList &uids);

private:
    // The author's tasks of the selection take `value` in `column` (one of this class's own
    // names, never outside text) and are marked read; the others are skipped.
    TaskPanelOutcome setColumn(const QStringList &uids, const QString &column, const QString &value);
    // One edit per task, all in one transaction; `check` decides which tasks are skipped.
    // `afterCommit` runs once the batch is stored. `ownChange`: what it stores is recorded as
    // the selection's own change (setOwnChanges()).
    TaskPanelOutcome batch(const QStringList &uids, const RecordEdit<Task>::Check &check,
        const std::function<Result<void>(Task &, Database &, qsizetype)> &change,
        const std::function<void()> &afterCommit = {}, bool ownChange = true);

    DataSourceContext m_context;
    std::shared_ptr<OwnBatchChanges> m_own;
};

} // namespace velmora
