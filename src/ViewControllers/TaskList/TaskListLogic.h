#pragma once

#include "Core/DataSources/SDDataSourceIcon.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/ScreenStateSnapshot.h"
#include "ViewControllers/TaskList/TaskListEdits.h"
#include "ViewControllers/TaskList/TaskListModel.h"
#include "ViewControllers/TaskList/TaskListServices.h"
#include "ViewControllers/TaskList/TreeController.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class SDTaskListCellDataForSorting;
class SDTaskListDataSource;

// The task list screen's state and rules, without painting: the list shown, its rebuilds, the
// selection and what it opens, and every action on the rows (status, rename, new tasks, folding,
// keyboard moves, drag and drop, clipboard, delete, re-sort, menus, search, placeholder).
//
// The GUI thread never enters the database queue here: reads and writes run on the list's
// worker (one at a time, in order) and come back queued. A burst of refresh requests gives one
// rebuild; a rebuild's rows are installed only while its list is still the one shown. Every
// pause of the sync asked for while reading is released, whatever happens to the screen.
//
// Thread: GUI thread.
class TaskListLogic : public QObject
{
    Q_OBJECT

public:
    enum class CopyPasteStatus { NONE = 0, COPY = 1, CUT = 2 };
    enum class Move { Up, Down, Left, Right };

    // The rows of the outline's context menu that show.
    struct ContextMenuRows
    {
        bool copyTaskName = false;
        bool copy = false;
        bool cut = false;
        bool paste = false;
        bool remove = false;
    };

    // The rows of a row's all-actions menu that show.
    struct HoverMenuRows
    {
        bool moves = false; // up, down, left, right and the separator
        bool tomorrow = false;
        bool copyTaskName = true;
        bool paste = false;
        bool authorRows = false; // copy, cut, delete
    };

    struct Placeholder
    {
        bool hidden = true;
        QString image;
        QString title;
        QStringList lines;
    };

    struct Avatar
    {
        QImage photo;
        QString title;
    };

    explicit TaskListLogic(TaskListServices services, QObject *parent = nullptr);
    ~TaskListLogic() override;

    // While true and the unread list is shown, a rebuild only re-sorts the rows it holds (the
    // task panel sets it when it marks the open task read). A new list clears it.
    static bool &blockUnreadUpdateTaskList();

    const TaskListServices &services() const { return m_services; }
    TaskListModel &model() { return m_model; }
    TreeController &tree() { return *m_tree; }

    // ---- the list ----
    // Shows `list` (the same object again still resets the view and reads it anew).
    void setDataSource(std::shared_ptr<SDTaskListDataSource> list);
    const std::shared_ptr<SDTaskListDataSource> &dataSource() const { return m_dataSource; }
    // The list's title, following a rename of the project, tag or marker it shows.
    QString title() const;
    SDDataSourceIcon icon() const;
    // The inline new-task row shows.
    bool canAddTasks() const;
    bool hasTopLevelTasks() const { return m_model.hasTopLevelTasks(); }

    void recreateController(bool hideCompletedTasks);
    void recreateControllerIfNeed();
    void updateTaskListRequest();
    // The task cache published its read number `load`: the rows are read again unless they
    // were read after it.
    void taskCacheLoaded(quint64 load);
    // Redraws one row (unless the first sync runs); with `updateNavigator` the navigator too.
    void updateDataOneRow(const QString &uid, bool updateNavigator);
    bool pendingRecreateController() const { return m_pendingRecreateController; }
    // Nothing is being read or written for this screen.
    bool idle() const { return m_inFlight == 0 && !m_buildInFlight && !m_rebuildQueued; }
    // Blocks until the lists' worker has run everything asked of it (shut-down, tests); never
    // from a screen.
    static void waitForWorker();
    // Rows installed since the screen was made.
    int builds() const { return m_builds; }

    // ---- editing in place ----
    bool inlineEditing() const { return m_inlineEditing; }
    void beginInlineEditing();
    void finishInlineEditing(bool recreateContrIfNeed);
    const std::optional<QString> &selectedUidForEditing() const { return m_selectedUidForEditing; }
    bool processCreatingSubTask() const { return m_processCreatingSubTask; }
    bool processDragNDrop() const { return m_processDragNDrop; }

    // ---- selection and the right pane ----
    bool findTaskForSelect(const QString &uid, bool addSelect);
    // Selects the task's row when shown, then shows the task in the task panel.
    void didSelectTask(const QString &uid, bool didSelectRow);
    // Selects the row of the task when the list shows it; whether it did.
    bool selectTaskMVCTaskInTableViewRow(const QString &uid);
    void openTaskSelected();
    // Escape: no selection and no right pane, unless something is edited in place.
    void clearSelection();

    // ---- status ----
    // Reads the task for the status pick list; `done` gets it (none: not found, or not the
    // user's to change: the alert was shown), with the task as its row showed it at the click,
    // which the chosen status carries (setStatus).
    void statusSelectMenu(const QString &uid,
        std::function<void(const Task &task, const TaskListEdits::Shown &shown)> done);
    // `shown`: the task as the row showed it when the user acted (TaskListEdits::setStatus).
    void setStatus(const QString &uid, TASK_STATUS status,
        const std::optional<TaskListEdits::Shown> &shown = std::nullopt);
    // Space: completes the selected task by the user's role.
    void completeSelected();

    // ---- keys ----
    // The screen's keys while a row is selected; true when the key was used here.
    bool keyDown(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    void moveSelected(Move move);

    // ---- titles ----
    void renameTaskDoubleClick();
    void startRename(const QString &uid);
    // Return or leaving the field with `text`; `typingSerial` is the end's place among the
    // title's ends (TypingSession::End::serial), 0 when it came from elsewhere (it takes the
    // next one then).
    void titleEditingEnded(const QString &uid, const QString &text, quint64 typingSerial = 0);
    void titleEditingCancelled(const QString &uid);

    // ---- new tasks ----
    // `list`: the list the name was typed for (none: the list shown), which may be another by now.
    void saveNewTask(const QString &name, std::shared_ptr<SDTaskListDataSource> list = {});
    void cancelNewTask();
    // Puts a typed new task that was refused and that nobody keeps to write it again (the cause
    // will not clear, or there are no kept edits) back into the inline row, as typed; false when
    // the row holds the next name already (the screen wires it to its row).
    std::function<bool(const QString &name)> putBackNewTask;
    void tableViewAddSubTaskItemClicked(const QString &uid);
    // The toolbar's add-subtask: under the task the task panel shows, when it is a top-level
    // row.
    void addSubTaskToOpenTask();

    // ---- folding ----
    void setCollapsed(const QString &uid, bool collapsed);

    // ---- drag and drop ----
    void dragStarted() { m_processDragNDrop = true; }
    bool drop(const QStringList &uids, const TaskListDropTarget &target);

    // ---- clipboard ----
    CopyPasteStatus copyStatus() const { return m_copyStatus; }
    void copy();
    void cut();
    void paste();
    void tableViewEditItemClicked();
    // The clipboard holds tasks to paste.
    static bool clipboardHasTasks();

    // ---- delete ----
    // The number of tasks a delete of these rows removes, each once: the rows and the subtasks
    // below them that the user authored (a colleague's subtask stays, at the top level).
    int removalCount(const QStringList &uids) const;
    void tableViewDeleteItemClicked();

    // ---- menus ----
    ContextMenuRows contextMenuRows() const;
    HoverMenuRows hoverMenuRows(const QString &uid) const;
    void hoverTomorrow();
    // The header menu's first row: show or hide finished tasks.
    QString completedTasksItemTitle() const;
    void showCompletedTasksItemMenuClicked();
    void sortTermItemMenuClicked();
    void sortMarkerItemMenuClicked();
    void sortCreationDateItemMenuClicked();

    // ---- search ----
    void search(const QString &text);

    // ---- placeholder and avatars ----
    bool placeholderHidden() const;
    void updatePlaceholderIfNeeded();
    const Placeholder &placeholder() const { return m_placeholder; }
    // Each photo as shown: a square of the strip's size in device pixels, cut from the middle of
    // the stored picture (a member's full-size photo is never kept).
    const std::vector<Avatar> &avatars() const { return m_avatars; }
    // Device pixels per point of the screen the header is on; read by the next list's photos.
    void setAvatarPixelRatio(qreal ratio) { m_avatarPixelRatio = ratio > 0 ? ratio : 1.0; }
    // 35 per photo plus 3.
    int avatarStripWidth() const;

    // ---- day, sync, first run ----
    void dayChanged();
    void syncCompleted();
    void setupStartUpWizard();

    // ---- what the sync's change collector sees ----
    ScreenStateSnapshot::TaskList screenState() const;

Q_SIGNALS:
    void listChanged();
    void rowsInstalled();
    void placeholderChanged();
    void avatarsChanged();
    // The row's title is to be edited in place.
    void editTitleRequested(const QString &uid);
    // Editing of the row's title ended; the row shows `name`.
    void titleEditingFinished(const QString &uid, const QString &name);
    // The header shows `title` until the next list switch (the Today list on a new day, a day's
    // new date text, the shown project, tag or marker renamed).
    void titleOverride(const QString &title);

private:
    struct BuildResult;
    struct SelectionBefore
    {
        std::optional<QString> parentUid;
        double orderNew = 0;
        std::optional<QString> lastParentUid;
    };

    // `ticket` (when held) is let go once `work` has run and its result is on its way to `done`.
    template <typename R>
    void inBackground(std::function<R()> work, std::function<void(R)> done,
        WriteDrain::Ticket ticket = WriteDrain::Ticket());
    // inBackground() for work that writes: held by the write drain from this call until `work`
    // has run, so quitting and a sign-out's wipe wait for it. `what` names the write for the
    // person while it is pending (the quit's question), as its kept edit would be named.
    template <typename R>
    void writeInBackground(
        std::function<R()> work, std::function<void(R)> done, const QString &what = QString());
    // Brings the tasks' attachments onto the disk (services' fetchAttachments), then runs `then`
    // on the GUI thread while this list lives.
    void fetchAttachmentsThen(const QStringList &uids, std::function<void()> then);
    void startBuild(bool hideCompletedTasks);
    void install(BuildResult result);
    void refreshRows(const QStringList &uids);
    void applyOutcome(const TaskListEditOutcome &outcome);
    // `before` sees the outcome before the list refreshes for it and may change what it tells;
    // `after` sees it once the list has asked to refresh.
    void runEdit(std::function<TaskListEditOutcome(TaskListEdits &)> edit,
        std::function<void(const TaskListEditOutcome &)> after = {},
        std::function<void(TaskListEditOutcome &)> before = {},
        const QString &what = QString());
    // The row that takes the place of this row when it leaves the list.
    std::optional<QString> placeTakerOf(const QString &uid) const;
    // False when the selected rows left the list while their tasks stay: nothing is selected
    // then, and the panel keeps the task.
    bool restoreSelection(const QStringList &before, const SelectionBefore &was);
    void updatePlaceholder();
    void loadAvatars();
    void writeClipboard(const QStringList &uids);
    void resort(const std::function<bool(const SDTaskListCellDataForSorting &,
            const SDTaskListCellDataForSorting &)> &goesBefore);
    bool hideCompletedTasks() const;
    void postEvent(const QString &event, const QString &additional, bool multi);
    void showMessage(const QString &text);
    // Hands a title the database refused (`end`: its place among the title's ends) to the kept
    // edits; Final also when there is no keeper.
    KeptEdits::Refusal keepTitle(
        const QString &uid, const QString &text, quint64 end, const TaskListEditOutcome &failure);
    // Hands a new task the database refused for a cause that may clear to the kept edits; false
    // when there is no keeper. `creator`: the account signed in as it was typed.
    bool keepNewTask(const QString &name, const QString &uid, const QDateTime &created,
        const std::shared_ptr<SDTaskListDataSource> &list, const std::optional<QString> &creator,
        const TaskListEditOutcome &failure);
    // Rows of titles kept after a refusal show the kept text.
    void showKeptTitles();

    TaskListServices m_services;
    TaskListModel m_model;
    TreeController *m_tree;
    std::shared_ptr<SDTaskListDataSource> m_dataSource;
    // The shown list's title as last read from its record, once it differs from the title the
    // list was opened with (renamed here or by a sync); cleared by every list switch.
    std::optional<QString> m_storedTitle;
    std::shared_ptr<const TaskListDecorations> m_decorations;

    bool m_inlineEditing = false;
    bool m_pendingRecreateController = false;
    bool m_processCreatingSubTask = false;
    bool m_processDragNDrop = false;
    std::optional<QString> m_selectedUidForEditing;
    // The subtask just added, named in place: an empty name or Escape deletes it.
    std::optional<QString> m_namingSubtaskUid;
    // Tasks typed into the new-task row of the list shown now: they stay in it until another
    // list is chosen, whether or not its query finds them.
    QStringList m_typedUids;
    // The list generation whose rows are shown, and the task to select once the rows of the
    // list chosen last have arrived.
    quint64 m_installedGeneration = 0;
    std::optional<QString> m_selectOnArrival;
    CopyPasteStatus m_copyStatus = CopyPasteStatus::NONE;
    // The paste on its way, and the clipboard entry it uses up: its data object (the
    // clipboard's own, gone once replaced) and its text.
    struct Pasting
    {
        quint64 paste = 0;
        QPointer<const QMimeData> data;
        QByteArray entry;
    };
    std::optional<Pasting> m_pasting;
    quint64 m_pasteCount = 0;

    // Rebuilds: one at a time; a request meanwhile asks for one more; rows of an earlier list
    // are dropped.
    bool m_buildInFlight = false;
    bool m_rebuildWanted = false;
    // The newest cache read announced while a build ran, and the one the rows shown came after.
    quint64 m_cacheLoadWanted = 0;
    quint64 m_cacheLoadsShown = 0;
    bool m_rebuildQueued = false;
    quint64 m_listGeneration = 0;
    int m_builds = 0;
    int m_inFlight = 0;
    // The row to select once the rows that hold it are installed.
    std::optional<QString> m_pendingSelect;
    bool m_pendingEdit = false;
    // The selection repair and the panel follow only user changes.
    bool m_restoringSelection = false;
    QStringList m_lastOpened;

    Placeholder m_placeholder;
    bool m_placeholderShown = false;
    std::vector<Avatar> m_avatars;
    quint64 m_avatarGeneration = 0;
    qreal m_avatarPixelRatio = 1.0;
};

} // namespace velmora
