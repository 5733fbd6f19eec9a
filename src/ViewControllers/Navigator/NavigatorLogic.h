#pragma once

#include "Core/Database/DbSnapshotReader.h"
#include "Core/Files/DataFolder.h"
#include "ViewControllers/Navigator/NavigatorDrop.h"
#include "ViewControllers/Navigator/NavigatorSnapshot.h"
#include "ViewControllers/Navigator/SDNavigatorSection.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

class Clock;
class DbQueue;
class NavigatorLists;
class NotificationCenter;
class SDTaskListDataSource;
class SDUserDefaults;
class TasksCache;
class TodayListProvider;

// The navigator's state and rules, without widgets: which sections are listed and in which
// order, their counters and rows, the flat list of table rows (the calendar, the banner, then
// each section's header and its shown rows), the selection and what it opens, collapsing, the
// row menus, drops, deletions, the mini calendar's marked days and the banner.
//
// Refreshing: the change notifications ("updateSectionsInNavigator", "updateSectionsItemsInNavigator",
// "updateCurrentDay") ask for a refresh; requests within one turn of the event loop, and any
// that arrive while a refresh is running, give one more refresh. A refresh reads everything on
// a worker (NavigatorSnapshot) through a read connection of its own (DbSnapshotReader), so the
// GUI thread never waits on the database and the pass keeps nobody waiting on the shared queue;
// the selection is found again by its section and row uid.
//
// Thread: GUI thread. Workers report back through the event loop; a result that arrives after
// the logic is gone is dropped.
class NavigatorLogic : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        DbQueue *queue = nullptr; // null: the program's queue at each use
        TasksCache *cache = nullptr; // null: the shared cache at each use
        SDUserDefaults *settings = nullptr; // null: the shared settings
        NotificationCenter *center = nullptr; // null: the shared centre
        const Clock *clock = nullptr; // null: the system clock
        std::optional<DataFolder> folder; // none: the shared data folder
        TodayListProvider *today = nullptr; // null: the shared provider
        std::function<void()> startSync;
        std::function<void(const QString &event, const QString &additional, bool multi)> postEvent;
        // Opens a link of the banner (only http and https ones are ever passed).
        std::function<void(const QUrl &url)> openUrl;
        // Removes a colleague from the organisation: the reply says whether the server did,
        // with its text when it refused.
        std::function<void(const QString &email,
            std::function<void(bool removed, const std::optional<QString> &message)>)>
            removeEmployee;
        // Runs work off the GUI thread (default: the global thread pool).
        std::function<void(std::function<void()>)> runInBackground;
        // The interface language for dates ("en", "ru"); empty: the current one.
        QString localeName;
    };

    // What a selection opens in the middle pane.
    struct Open
    {
        enum class Kind { List, Board };
        Kind kind = Kind::List;
        std::shared_ptr<SDTaskListDataSource> list;
        QString boardUid;
        QString boardName;
    };

    // One row of the table as the model shows it.
    struct Row
    {
        enum class Type { Calendar, Banner, Header, Item };
        Type type = Type::Calendar;
        QString key; // stable identity across refreshes
        int section = -1; // index in sections()
        int item = -1; // index below the header
        NavSectionKind sectionKind = NavSectionKind::Today;
        QString title;
        QString iconName;
        QImage icon;
        QString counter; // "" for none
        bool bold = false;
        std::optional<QColor> titleColor;
        int titlePixelSize = 15;
        int level = 0;
        bool hasArrow = false; // a header of a row section, a tree row with children
        bool collapsed = false;
        bool selected = false;
        bool selectable = false;
        bool showSettings = false; // a selected item row
        std::optional<QColor> iconBorder; // people rows
        std::optional<NavRowKind> rowKind;
        QString uid;
    };

    // One entry of a row's context menu.
    struct MenuEntry
    {
        enum class Action { AddChild, Delete };
        Action action;
        QString title;
    };

    // An editor the screen should show.
    struct EditorRequest
    {
        enum class Kind { Project, Tag, Marker, Board, User };
        Kind kind = Kind::Project;
        std::optional<QString> uid; // none: a new one
        std::optional<QString> parentUid;
        // The row whose settings button or menu asked; -1: the add button.
        int anchorRow = -1;
    };

    enum class AddKind { Board, Project, Tag, Marker, Employee };

    explicit NavigatorLogic(Services services, QObject *parent = nullptr);
    ~NavigatorLogic() override;

    // Observes the change notifications and starts the first refresh; the Today header is
    // selected once it has arrived.
    void start();
    void requestRefresh();
    // Whether a refresh is scheduled or running.
    bool refreshPending() const { return m_refreshScheduled || m_running; }
    // Applies a snapshot as a finished refresh does (tests feed their own).
    void applySnapshot(const NavigatorSnapshot &snapshot);
    // The input of a refresh from the settings now.
    NavigatorSnapshot::Input snapshotInput() const;
    bool loaded() const { return m_loaded; }

    const std::vector<SDNavigatorSection> &sections() const { return m_sections; }
    const std::vector<Row> &rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    // The row of a listed section's header; none when the section is not listed.
    std::optional<int> headerRow(NavSectionKind kind) const;
    // The first item row of `kind` whose uid (or e-mail) is `cellUid`.
    std::optional<int> itemRow(NavSectionKind kind, const QString &cellUid) const;
    const SDNavCellData *rowData(int row) const;

    // ---- selection ----
    bool isSelectable(int row) const;
    // Selects the row as a click does and opens what it shows; an unselectable row does
    // nothing. The banner row opens its link and goes, and the row that takes its place is
    // selected instead.
    void selectRow(int row);
    std::optional<int> selectedRow() const;
    void clearCurrentSelection();
    // A search shows its results: no row stays selected and the calendar's day is let go.
    void clearSelectionForSearch();
    // Opens the first listed item row whose uid equals `uid` exactly, then runs `whenOpen`; a
    // refresh in flight is waited for. No such row: nothing opens and `whenOpen` never runs.
    void openRow(const QString &uid, std::function<void()> whenOpen = {});

    // ---- collapsing ----
    // The arrow of a header (the section folds in memory) or a tree row (stored).
    void toggleCollapse(int row);
    // Opens the tree row (stored).
    void expandRow(int row);

    // ---- menus and editors ----
    std::vector<MenuEntry> menuForRow(int row);
    void triggerMenu(int row, MenuEntry::Action action);
    // The row whose menu was opened last, while it is still listed.
    std::optional<int> selectedRowMenu() const;
    // The settings button of a selected item row.
    void showProperties(int row);
    std::vector<AddKind> addMenu() const { return m_addMenu; }
    static QString addTitleKey(AddKind kind);
    void addMenuChosen(AddKind kind);
    // Rows of the Staff section; none while it is not listed.
    std::optional<int> staffRowCount() const;

    // ---- drag and drop ----
    // The drag text of a row that can be dragged (an own project): "<section>_<uid>".
    std::optional<QString> dragTextForRow(int row) const;
    // A drag of the row starts: its text, and from now until endDrag() dropped uids are never
    // taken for cards. None: the row cannot be dragged.
    std::optional<QString> startDrag(int row);
    void endDrag();
    bool draggingProject() const { return m_draggingProjectUid.has_value(); }
    // Whether a drop is offered. `above`: in the gap just above `row` (row may be rowCount()
    // for the gap below the last row); otherwise onto the row. Dragged tasks and cards land on
    // any item row, on the Today and Focus headers and above a row of the Projects section. A
    // dragged project row lands onto another of the user's projects (nested), in the gap
    // above one (takes its place) or in the gap below the last one of a level (placed after
    // it).
    bool canDrop(int row, bool above) const;
    // Applies a drop of dragged text; false when it is not offered. The work runs on a worker.
    bool drop(int row, bool above, const QString &text);

    // ---- calendar ----
    std::optional<std::pair<qint32, qint32>> calendarDayWindow() const { return m_dayWindow; }
    void updateDaysIdForCalendar(qint32 first, qint32 last, bool hideCompletedTasks);
    bool hasTasksOnDay(qint32 day) const { return m_daysWithTasks.contains(day); }
    // A day chosen in the calendar: no row stays selected and the day's list opens.
    void showTasksOfDay(const QDate &day);

    // ---- banner ----
    bool needPresentMessage() const { return m_needPresentMessage; }
    QString bannerText() const;
    void hideBanner();

    // Set by the screen.
    std::function<void(const Open &open)> onOpen;
    std::function<void(const EditorRequest &request)> onEditor;
    // The board view shows this board (clearing it when it is deleted).
    std::function<std::optional<QString>()> shownBoardUid;
    std::function<void()> clearShownBoard;
    std::function<void()> recreateBoard;

    // The texts of toasts (first word of "STR_GOTODAY_HELP_LABEL", " - ", the name).
    static QString toastTitle(const QString &name);

Q_SIGNALS:
    void rowsChanged();
    void selectionChanged();
    void calendarDaysChanged();
    // Today's header was selected: the calendar marks today; any other selection clears it.
    void calendarToday(const QDate &today);
    void calendarCleared();
    // A refresh has been applied (tests wait on it).
    void refreshed();
    // A drop, deletion or move finished (tests wait on it).
    void operationFinished();

private:
    struct Selection
    {
        NavSectionKind kind;
        std::optional<QString> cellUid; // none: the header
    };

    DbQueue *queue() const;
    TasksCache &cache() const;
    SDUserDefaults &settings() const;
    NotificationCenter &center() const;
    const Clock &clock() const;
    DataFolder folder() const;
    void background(std::function<void()> work);
    // A write on the background: held by the write drain from this call until it has run, with
    // the queue while it is open.
    void write(std::function<void(DbQueue &)> work);
    // From a worker: runs `done` on the GUI thread while the logic lives.
    static void deliver(const QPointer<NavigatorLogic> &self,
        std::function<void(NavigatorLogic &)> done);

    void startRefresh();
    void rebuildRows();
    void setSections(std::vector<SDNavigatorSection> sections);
    void openSelection(const Selection &selection, int row);
    // The calendar and the day planner show the local today.
    void announceToday();
    void runPendingOpenRow();
    void toast(const QString &title);
    void refreshCalendarDays();
    void readCalendarDays();
    void deleteRow(int row);
    void afterDeletion(int outcome, NavSectionKind kind, const QString &uid);
    void registerAddMenu(AddKind kind);
    // Rows of this section open the list of one stored record (a project, tag or marker) whose
    // defaults a new task there takes.
    static bool listsRecord(NavSectionKind kind);
    // The uid of the user's own project shown in `row`, if it is one.
    std::optional<QString> ownProjectAt(int row) const;
    // Where the dragged project row goes for a drop at (row, above); none when it goes nowhere.
    std::optional<std::pair<QString, NavigatorDrop::Place>> projectPlace(int row, bool above) const;
    QDate localToday() const;

    Services m_services;
    std::unique_ptr<NavigatorLists> m_lists;
    std::vector<SDNavigatorSection> m_sections;
    std::vector<Row> m_rows;
    // The last rows read per section, in query order (trees are built from them).
    std::map<NavSectionKind, std::vector<SDNavCellData>> m_rawRows;
    std::set<NavSectionKind> m_collapsedSections;
    std::optional<Selection> m_selection;
    std::optional<QString> m_menuRowKey;
    std::vector<AddKind> m_addMenu;
    std::optional<bool> m_previousNumbers;
    bool m_needPresentMessage = false;
    bool m_loaded = false;
    bool m_started = false;
    bool m_initialSelectionDone = false;
    bool m_refreshScheduled = false;
    bool m_running = false;
    // The refresh's own read connection, shared with the worker running it.
    std::shared_ptr<DbSnapshotReader> m_reader = std::make_shared<DbSnapshotReader>();
    bool m_pendingRefresh = false;
    std::optional<QString> m_draggingProjectUid;
    std::vector<std::pair<QString, std::function<void()>>> m_pendingOpenRows;

    std::optional<std::pair<qint32, qint32>> m_dayWindow;
    QSet<qint32> m_daysWithTasks;
    quint64 m_daysRequest = 0;
    bool m_daysHide = true;
    bool m_daysScheduled = false;
    bool m_daysRunning = false;
    bool m_daysPending = false;
};

} // namespace velmora
