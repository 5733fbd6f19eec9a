#pragma once

#include "Controls/TextsOnTheirWay.h"
#include "Controls/TypingSession.h"
#include "Core/Database/Row.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/SDTaskPropertiesData.h"
#include "ViewControllers/Task/CheckListModel.h"
#include "ViewControllers/Task/TagsItemsTaskMVC.h"
#include "ViewControllers/Task/TaskPanelButtons.h"
#include "ViewControllers/Task/TaskPanelServices.h"
#include "ViewControllers/Task/TaskPanelWrites.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class KeptEdits;
class OwnBatchChanges;
class ObservationHandle;
struct TaskPanelCheckListBacklog;

// How the panel follows up one edit of a task.
struct TaskPanelWriteOptions
{
    bool redraw = true; // the buttons redraw at once
    bool refreshNavigator = true; // the navigator's counts follow half a second later
    bool refreshNode = false; // the cached node reads the stored row again afterwards
    // A check-list edit: written after the edits of the task's list the database refused
    // before (kept), in the same write, and kept with them when it is refused too.
    std::shared_ptr<TaskPanelCheckListBacklog> checkListBacklog = nullptr;
};

// A typed field of the task ("name" or "comment") and its text: when the database refuses its
// write for a cause that may clear, the write is kept to be tried again and the panel goes on
// showing the text.
struct TaskPanelTypedText
{
    QString field;
    QString text;
    // What it is, for the list of kept edits ("the title “…”").
    QString what;
    // The end's place among the ends of its field (TypingSession::End::serial); 0: not typed.
    quint64 serial = 0;
};

// The task panel's state and rules, without widgets: what it shows (one task, a selection or
// nothing), the property buttons, the check list, and every edit and batch action. TaskMVC
// draws it and opens the pickers; tests drive it directly.
//
// Opening: "openTasks" with one node loads that task on the worker and observes its row (a
// change reloads it, a deleted row closes the pane); the task already shown is read again in
// place, its fields and their typing left as they are; several nodes switch to the
// multi-selection (their first task is read as the anchor that pickers preselect from); no node,
// or no object (a closed pane, a sign-out), drops the task and ends its observation at once.
//
// Editing: every edit goes the shared way (RecordEdit, through TaskPanelWrites::edit): it names
// its task by uid, and on the worker the task is read as stored, the user's right checked on it,
// the change applied and only the changed columns written, in one transaction, so a sync's change
// to the task's other fields is kept. The shown task shows the edit at once; the cached nodes,
// the task list and a sync follow only when it was stored. A refused or failed write is reported
// (in the user's language) and the panel shows the task as stored again. A picker's answer goes
// to the task the picker was opened for, whatever is shown by then (the uid overloads). Rows the
// observation delivers while writes are on their way wait until the last of them is back, so an
// older row never overwrites a newer edit.
//
// Thread: GUI thread. Database work runs on one worker shared by every panel, one job at a time.
class TaskPanelLogic : public QObject
{
    Q_OBJECT

public:
    enum class Mode { none, single, multi };

    explicit TaskPanelLogic(TaskPanelServices services, QObject *parent = nullptr);
    ~TaskPanelLogic() override;

    // Waits until every worker job of every panel has run (tests, teardown).
    static void waitForWorker();

    const TaskPanelServices &services() const { return m_services; }

    // ---- opening ----
    // The "openTasks" handler: a QVariantList of SDTaskListCellDataPtr, or no object.
    void openTasks(const QVariant &object);
    // Loads and observes the task with this row id (none: nothing).
    void setTaskId(std::optional<qint64> taskId);
    // Closes the right pane (the close command).
    void closeTaskMVC();

    // ---- what is shown ----
    Mode mode() const { return m_mode; }
    const std::optional<SDTaskPropertiesData> &task() const { return m_task; }
    // The multi-selection's anchor (the first selected task), once read.
    const std::optional<SDTaskPropertiesData> &anchor() const { return m_anchor; }
    const std::vector<SDTaskListCellDataPtr> &cellData() const { return m_cellData; }
    QStringList selectedUids() const;
    bool tasksUidsHaveOtherCustomer() const { return m_otherCustomer; }
    const BaseTags &baseTags() const { return m_baseTags; }
    const std::vector<TagsItemsTaskMVCPtr> &tagsItems() const { return m_tagsItems; }
    const std::vector<TaskPanelButtons::MenuRow> &menuRows() const { return m_menuRows; }
    CheckListModel &checkList() { return m_checkList; }
    const CheckListModel &checkList() const { return m_checkList; }
    bool checkListHidden() const;
    // A new entry is being typed (shown, not stored yet).
    bool checkListIsCreating() const { return m_checkList.newEntryRow() >= 0; }
    bool mainBoxVisible() const { return m_mainBoxVisible; }
    // The title and comment as the panel shows them (the multi-selection's count line).
    QString titleText() const;
    QString commentText() const;
    // The title and the description take typing: the author's task, shown alone. The title
    // does from the moment the task is opened (its list row names it and its author); the
    // description only once the task was read, since what it holds is known only then.
    bool titleEditable() const;
    bool textEditable() const;
    QString creationDateText() const;
    std::optional<qint64> parentTaskId() const { return m_parentTaskId; }
    std::optional<QString> parentTaskName() const { return m_parentTaskName; }
    // The uid of the task whose chat shows; empty for none and for a selection.
    QString chatTaskUid() const;
    // The tasks on screen, for the sync's change collector.
    QSet<QString> taskUids() const;
    // No worker job of this panel is on its way.
    bool idle() const { return m_jobs == 0; }
    int loads() const { return m_loads; }
    // Reads the shown task again (a sync changed it); the text being typed is kept.
    void reloadTaskPanel();

    // ---- title and comment ----
    // The typing sessions of the two fields. They show the task on screen (a field follows
    // every change of its task until the user types in it, and ends the typing for the task it
    // was typed for when another is shown) and hand what was typed to titleEnded() and
    // commentEnded(). The widget wires its fields to them; tests type through them.
    TypingSession &titleTyping() { return m_titleTyping; }
    TypingSession &commentTyping() { return m_commentTyping; }
    // A title typed for the task `end.uid`: stored; an emptied one is not, and the field shows
    // the stored title again.
    void titleEnded(const TypingSession::End &end);
    // A description typed for the task `end.uid`: stored; when it really changed the stored one,
    // a task someone else performs and marked ready or rejected goes back to rework.
    void commentEnded(const TypingSession::End &end);


    // A usage event with the additional text "multi".
    void postEvent(const QString &name, bool multi = true);

    // ---- single-task actions (each checks the user's right itself) ----
    // False, with the reason told, when the user may not; the openers ask before a picker.
    bool checkMayEdit();
    bool checkMayAssignOrSchedule();
    // The forms with `taskUid` are the pickers' answers: they change the task the picker was
    // opened for (its right checked as stored), whatever the panel shows by then.
    void setProject(const std::optional<QString> &uid, const std::optional<QString> &name);
    void setProject(const QString &taskUid, const std::optional<QString> &uid,
        const std::optional<QString> &name);
    void setMarker(const std::optional<QString> &uid);
    void setMarker(const QString &taskUid, const std::optional<QString> &uid);
    void setTags(const QStringList &uids);
    void setTags(const QString &taskUid, const QStringList &uids);
    void focusDidClicked();
    // The performer picker's choice (none: the author performs it again). False when ignored.
    bool setPerformer(const std::optional<TaskPanelWrites::Employee> &employee);
    bool setPerformer(
        const QString &taskUid, const std::optional<TaskPanelWrites::Employee> &employee);
    void takeToPerform();
    // A copy as a new subtask performed by `login`, then shown.
    void assignCopy(const std::optional<QString> &login);
    void assignCopy(const QString &taskUid, const std::optional<QString> &login);
    void setSharedAccess(const QStringList &logins);
    void setSharedAccess(const QString &taskUid, const QStringList &logins);
    void setTerm(const TaskPanelWrites::Term &term);
    void setTerm(const QString &taskUid, const TaskPanelWrites::Term &term);
    void setSeries(const SDSeriesDTO &dto);
    void setSeries(const QString &taskUid, const SDSeriesDTO &dto);
    void projectRemove();
    void performerRemove();
    void termRemove();
    void repeatRemove();
    void markersRemove();
    void tagsRemove(const std::optional<QString> &uid);
    void sharedRemove(const std::optional<QString> &login);
    // The "more" menu.
    void removeTaskMenuFunc();
    void copyTaskLinkMenuFunc();
    void parentTaskSelected();

    // ---- check list ----
    // Every change is one entry's, written by the entry's origin into the list as stored
    // (CheckListEdit), so a tick or an entry made elsewhere meanwhile stays.
    //
    // Adds an empty entry for the author to type and gives it the keyboard; while one is being
    // typed, that one gets the keyboard again. None for anybody else. Its row, or -1.
    int createCheckBox();
    // An editor is open on the entry `id` (none: closed): the entry stays shown through redraws.
    void setCheckListEditing(std::optional<quint64> id);
    // The editor of the entry `id` of the task `taskUid` ended, Return (`addNext`) or not, with
    // `text`; `end` is what its typing session handed on (none: nothing typed changed it). A
    // change is written to the task it was typed for, whatever is shown by then; on the shown
    // task an emptied entry goes and Return goes on to a new one.
    void checkListEntryEnded(const QString &taskUid, quint64 id, const QString &text,
        const std::optional<TypingSession::End> &end, bool addNext);
    // What an editor of the entry in `row` does when `text` is typed and its editing ends.
    void checkListEndEditing(int row, const QString &text, bool addNext);
    // Escape in the editor of the entry `id`: the entry goes, whatever its name.
    void checkListCancel(const QString &taskUid, quint64 id);
    void checkListCancel(int row);
    void setCheckListMark(int row);

    // ---- the multi-selection (each task checked on its own) ----
    // `uids`: the selection the picker was opened for; none: the selection now.
    // `seen`: the selected tasks as their rows showed them when the picker opened
    // (seenStatuses()); a task changed since is left as it is and the person told.
    void batchStatus(TASK_STATUS status, std::optional<QStringList> uids = std::nullopt,
        const QHash<QString, TaskStatusChange::Seen> &seen = {});
    QHash<QString, TaskStatusChange::Seen> seenStatuses() const;
    void batchPerformer(const std::optional<TaskPanelWrites::Employee> &employee,
        std::optional<QStringList> uids = std::nullopt);
    void batchTerm(const TaskPanelWrites::Term &term, std::optional<QStringList> uids = std::nullopt);
    void batchMarker(
        const std::optional<QString> &markerUid, std::optional<QStringList> uids = std::nullopt);
    void batchProject(
        const std::optional<QString> &projectUid, std::optional<QStringList> uids = std::nullopt);
    void batchTags(const QStringList &tagUids, std::optional<QStringList> uids = std::nullopt);
    void batchSharedAccess(
        const QStringList &logins, std::optional<QStringList> uids = std::nullopt);
    void batchFocus();
    void batchRemove();

Q_SIGNALS:
    // What is shown changed: buttons, texts, mode.
    void changed();
    // The title field shows this text again (an emptied title was put back).
    void titleRestored(const QString &text);
    // The check list's new entry wants the keyboard.
    void focusCheckListRow(int row);
    // The chat shows another task (empty: none).
    void chatTaskChanged(const QString &taskUid);
    // Scroll the panel to its top.
    void scrollToTop();

private:
    // Runs `work` on the worker, then `done` with its result here (never once this panel is
    // gone). `what` and `stillWanted` tell a quit what the write is while it waits
    // (WriteDrain::enter).
    template <typename R>
    void onWorker(std::function<R()> work, std::function<void(R)> done,
        const QString &what = QString(), std::function<bool()> stillWanted = {});
    // The same for a read: a quit waits for it behind the writes, but never counts it among the
    // changes not stored yet.
    template <typename R>
    void readOnWorker(std::function<R()> work, std::function<void(R)> done);
    void startJob(std::function<std::function<void()>()> job, const QString &what,
        std::function<bool()> stillWanted);
    void clearTask();
    // The task as the panel knows it before its row is read: its uid, its title and whether the
    // user authors it.
    struct Opening
    {
        QString uid;
        QString name;
        bool author = false;
    };
    // Opens the task with this row id; `opening` (from its list row or a link to it) shows its
    // title until it is read.
    void openTask(std::optional<qint64> taskId, std::optional<Opening> opening);
    void delivered(quint64 generation, const Rows &rows);
    void updateOnlyNewFromTask(const std::optional<SDTaskPropertiesData> &record);
    void updateData();
    void updateParentLink();
    void redrawSoon();
    void updateDataMultiTasks();
    void setMainBoxVisible(bool visible);
    // Changes the shown task in memory for display; the nodes follow only the stored task.
    void edit(const std::function<void(SDTaskPropertiesData &)> &change);
    // One edit of the task `uid` the shared way (see the class comment); `show` changes what
    // only the panel shows (names and photos) on the task on screen.
    void write(const QString &uid, RecordEdit<Task>::Check check,
        std::function<void(Task &)> change,
        std::function<void(SDTaskPropertiesData &)> show = {},
        TaskPanelWriteOptions options = {}, TaskPanelTypedText typed = {});
    static RecordEdit<Task>::Check onlyAuthor();
    static RecordEdit<Task>::Check authorOrPerformer();
    void writeFinished(const TaskPanelOutcome &outcome, bool refreshNavigator);
    // Hands a typed field's refused write to the kept edits: true when they keep it or a newer
    // end of its field came since (nothing to tell either way); false when there is no keeper or
    // the refusal is final. A check-list edit is kept in the task's backlog (`backlog`), which
    // the kept write writes whole.
    bool keepTyped(const QString &uid, const RecordEdit<Task>::Check &check,
        const std::function<void(Task &)> &change, const TaskPanelTypedText &typed,
        const TaskPanelOutcome &failure,
        const std::shared_ptr<TaskPanelCheckListBacklog> &backlog = nullptr);
    // The shown task shows the texts kept for it in place of the stored ones.
    void showKeptTexts();
    // The shown task shows the title and description typed for it and still on their way (it was
    // opened again before they landed) in place of the stored ones.
    void showWritingTexts();
    // A text kept for the shown task is not the one shown (another screen kept it).
    bool keptTextsDiffer() const;
    // The selection's tasks, or `uids` when given.
    void batch(std::function<TaskPanelOutcome(TaskPanelWrites &, const QStringList &)> write,
        std::optional<QStringList> uids = std::nullopt);
    void batchFinished(const TaskPanelOutcome &outcome);
    void refuse(const QString &message);
    // The typing sessions show what is on screen now.
    void showTyping();
    // One entry's change, written into the list of the task `uid` as stored (after the task's
    // kept check-list edits); refused for a cause that may clear, it is kept and written again.
    void writeCheckList(const QString &uid, const CheckListEdit &edit,
        const RecordEdit<Task>::Check &check, const QString &entryName);
    // An empty entry at the end, with the keyboard.
    int startNewEntry();
    void checkListChanged();
    void syncAddCheckListButton();
    void emitChatTask();

    TaskPanelServices m_services;
    BaseTags m_baseTags;
    CheckListModel m_checkList;
    Mode m_mode = Mode::none;
    std::vector<SDTaskListCellDataPtr> m_cellData;
    bool m_otherCustomer = false;
    std::optional<qint64> m_taskId;
    std::optional<SDTaskPropertiesData> m_task;
    // The task opened, as its list row (or the link it was opened by) shows it, until its row
    // is read: a read held up behind the database (a sync, a write waiting for another
    // program's lock) must not leave the title empty and closed to the keys typed meanwhile,
    // then fill it under the caret.
    std::optional<Opening> m_opening;
    std::optional<SDTaskPropertiesData> m_anchor;
    // What this selection's own batches stored, for its next status choice (a fresh one with
    // every selection).
    std::shared_ptr<OwnBatchChanges> m_ownChanges;
    std::vector<TagsItemsTaskMVCPtr> m_tagsItems;
    std::vector<TaskPanelButtons::MenuRow> m_menuRows;
    std::shared_ptr<ObservationHandle> m_observation;
    quint64 m_generation = 0;
    bool m_firstDelivery = true;
    bool m_saveIfUnread = false;
    // The next delivery answers an opening of the task shown (loads()).
    bool m_countNextLoad = false;
    int m_pendingWrites = 0;
    std::optional<Rows> m_deferredRows;
    std::optional<quint64> m_checkListEditing;
    TypingSession m_titleTyping;
    TypingSession m_commentTyping;
    // The titles and descriptions typed here and being written, whichever task is shown now.
    TextsOnTheirWay m_writing;
    bool m_mainBoxVisible = false;
    std::optional<qint64> m_parentTaskId;
    std::optional<QString> m_parentTaskName;
    bool m_parentAuthor = false;
    std::optional<QString> m_parentLookedUp;
    QString m_chatTaskUid;
    int m_jobs = 0;
    bool m_cachesWarm = false;
    bool m_redrawScheduled = false;
    int m_loads = 0;
};

} // namespace velmora
