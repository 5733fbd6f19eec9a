#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/TaskListSql.h"
#include "Core/Database/Row.h"
#include "Core/Records/EditWorker.h"
#include "ViewControllers/Diary/DiaryEntry.h"
#include "ViewControllers/Diary/DiaryGeometry.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace velmora {

class Database;
class KeptEdits;
class ObservationHandle;
class Task;
struct Error;

// What the day planner knows and does, without widgets: the chosen day, the working hours and
// the grid's geometry, the live query of the day's tasks and the blocks and all-day rows built
// from it, the current-time line, and every write the planner makes (a stretched block, tasks
// dropped on the grid or the all-day strip, a task created from the click menu).
//
// The GUI thread never enters the database queue: the observation is started on a worker (its
// first run reads the day), writes run on a worker in one transaction, and their results come
// back queued. Deliveries of the observation, a cache reload ("updateTaskListRequest") and the
// markers' colours all lead to one rebuild per turn of the event loop; the rebuild reads the
// task cache, as the task list does.
//
// Every term the planner writes goes through the shared edit (TaskEdit) on the planner's own
// worker: the task is named by uid, read as stored, checked and written (only the term's
// columns) in one transaction, and its cached node follows what was stored. Who may change a
// term: the task must exist and the signed-in user be its author or its performer (the rule
// the month calendar's drops follow); a term whose end would fall before its begin is refused.
// A line of a drop that names no task of the task cache (not uid-shaped, or the uid of
// something else, such as a board's card) is ignored and not reported; each dropped task is
// written or refused on its own. Every write that changes a term asks for a sync and refreshes the task lists and
// the navigator. A refused or failed write rebuilds the day from what is stored, so a moved or
// stretched block returns to its place, and says why in the interface language
// (writeRefused, and the window's toast). A new task the database refuses for a cause that may
// clear (another program holding it, a full disk) is kept instead (KeptEdits): listed with the
// kept edits, named by the quit, and stored once the cause clears.
//
// Notifications observed: "updateDiary" (any thread: the hours are read again, the line placed
// and the day queried again), "updateSelectionDate" (the day under "date") and
// "updateTaskListRequest" (the cache changed: rebuilt from the rows last read).
//
// Thread: GUI thread.
class DiaryLogic : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        // Cache, clock, settings, notification centre, database queue, sync request.
        DataSourceContext context;
        // Posts a usage event (event, additional text, multi); may be empty.
        std::function<void(const QString &, const QString &, bool)> postEvent;
        // Keeps a new task the database refused for a cause that may clear, to be written
        // again; null: such a task is reported and dropped. Outlives the planner.
        KeptEdits *keptEdits = nullptr;
        // The interface language dates and times are written in ("en", "ru"); empty: the one
        // chosen now.
        QString localeName;
        // How long after the planner is made its day is first queried: start-up has the
        // database queue busy with the cache and the first sync, and the planner waits its turn.
        int firstQueryDelayMs = 2000;
    };

    // Where the current-time line runs (widget y in the grid) and whether it shows: it exists
    // from the first drawing on, shows from the first to the last working hour inclusive, and
    // only while the chosen day is today.
    struct TimeLine
    {
        double widgetY = 0;
        bool visible = false;
    };

    explicit DiaryLogic(Services services, QObject *parent = nullptr);
    ~DiaryLogic() override;

    // ---- the chosen day ----
    // The date picker's value: a wall-clock date labelled UTC; its UTC date is the day shown.
    // Today's wall-clock now at creation.
    QDateTime date() const { return m_date; }
    QDate day() const { return m_date.toUTC().date(); }
    // Empties the planner at once, places the line and queries the new day.
    void setDatePerform(const QDateTime &date);
    // "updateSelectionDate": the date under "date"; missing, not a date, or the current value:
    // nothing.
    void updateSelectedDate(const QVariantMap &userInfo);
    // (Re)starts the observation of the chosen day, replacing the previous one.
    void fetchTasks();
    // fetchTasks(), unless the day's query as it stands now is the one already watched.
    void fetchTasksUnlessWatched();
    // While hidden, deliveries change nothing; becoming visible queries the day again.
    void setHidden(bool hidden);
    bool isHidden() const { return m_hidden; }

    // ---- the grid ----
    // The width of the hour grid (the blocks' layout follows it).
    void setGridWidth(double width);
    const DiaryGeometry &geometry() const { return m_geometry; }
    // Reads the working day from the settings and redraws the grid.
    void drawHours();
    // "updateDiary": the hours, the line and the day again.
    void updateTimeLines();

    // ---- the current-time line ----
    TimeLine currentTimeLine() const { return m_timeLine; }
    // Moves the line to the wall clock's time (the 20-second timer calls it).
    void updateCurrentTimeLine();

    // ---- what the day shows (after the last rebuild) ----
    const std::vector<DiaryEntry> &allDayTasks() const { return m_allDay; }
    const std::vector<DiaryEntry> &blocks() const { return m_blocks; }
    const DiaryEntry *block(const QString &uid) const;
    // The right edge of the rightmost block in grid widget coordinates; 0 without blocks. A
    // group of more columns than the grid's width holds reaches past it.
    double blocksRight() const { return m_blocksRight; }
    const DiaryEntry *allDayTask(const QString &uid) const;
    // An entry's colours: its marker's, else the planner's own. Only for an entry of the day
    // shown (the palette is the day's).
    QColor backColor(const DiaryEntry &entry) const;
    QColor textColor(const DiaryEntry &entry) const;
    // True once a delivery of the current observation has been built (or found equal to the
    // rows the day shown was built from, which builds nothing).
    bool hasDelivered() const { return m_delivered; }
    // Builds the day again from the rows last read (what the task cache holds may have
    // changed), on a worker, asked for on the next turn of the event loop (once however often
    // it is asked within that turn). One build runs at a time; asks meanwhile start one more
    // build when it ends.
    void scheduleRebuild();
    // A build is asked for, running or to follow.
    bool isBuilding() const { return m_rebuildPending || m_buildRunning || m_buildAgain; }

    // ---- drag labels ----
    // The interface language's conventions for dates and times.
    QLocale locale() const;
    // The text a drag label shows for a time: hours and minutes as the hour axis writes them.
    QString timeText(const QDateTime &time) const;
    // The two label texts for a block whose edges stand at these widget y values: the begin at
    // the top edge (empty while only the bottom edge moves) and the end at the bottom edge. None
    // when a time cannot be read there.
    std::optional<std::pair<QString, QString>> dragLabelTexts(
        double topWidgetY, double bottomWidgetY, bool bottomEdgeOnly) const;

    // ---- writes ----
    // Writes a task's new term (the planner's one write of a term). `timeEnabled` false makes
    // it the whole day of `begin`.
    void setTermTask(const QString &uid, const QDateTime &begin, const QDateTime &end,
        bool timeEnabled);
    // A stretch has ended with the block's edges at these widget y values. By the top edge (or
    // a block placed by its author's term) the term runs from the top to the bottom edge; by
    // the bottom edge the task's own begin stays and only the end moves.
    void endStretch(const QString &uid, double topWidgetY, double bottomWidgetY, bool bottomEdge);
    // Text dropped on the grid at widget y. A block of the planner carries `grabOffset`, the
    // distance from its top edge to the point it was held by: its top edge lands there. Other
    // drags (task list rows) are half an hour high, their bottom edge at the drop point. The top
    // edge stays within the grid. Timed tasks keep their duration; all-day and point-in-time
    // tasks become a point in time at the top edge.
    void dropOnGrid(const QString &text, double widgetY, std::optional<double> grabOffset);
    // Text dropped on the all-day strip: each task gets the whole chosen day.
    void dropOnAllDay(const QString &text);
    // A new top-level task of the signed-in user with this title (kept as typed; blank titles
    // create nothing): at the time shown at widget y of the grid, or, without one, for the
    // whole chosen day; `forDay`: of that day (the one the title was typed for) instead.
    void addNewTask(const QString &title, std::optional<double> widgetY,
        std::optional<QDate> forDay = std::nullopt);

    // The uids a drop will consider: the dragged text's lines, without those that are no uid.
    static QStringList droppedUids(const QString &text);
    // Of those, the ones naming a task the task cache holds. Anything else (a board's card, a
    // task long gone) changes nothing and is not reported.
    QStringList knownDroppedUids(const QString &text) const;

Q_SIGNALS:
    // The working hours were read again: the grid is redrawn (the day follows separately).
    void gridChanged();
    // Another day was chosen (the date picker follows).
    void dateChanged();
    // The blocks and all-day rows were rebuilt (or emptied).
    void dayRebuilt();
    void currentTimeLineChanged();
    // A write has ended: `written` when terms (or a new task) reached the database.
    void writeFinished(bool written);
    // Some or all of a write was refused or failed: why, in the interface language (also shown
    // as the window's toast).
    void writeRefused(const QString &message);
    void taskCreated(const QString &uid);

private:
    struct TermChange
    {
        QString uid;
        QDateTime begin;
        QDateTime end;
        bool timeEnabled = true;
        // Keep the task's own duration from `begin` (a moved timed task).
        bool keepDuration = false;
        // Keep the task's own begin as stored, on the day shown (a stretch by the bottom edge);
        // `begin` stands in when it has none.
        bool keepStoredBegin = false;
        // The same for its end (a stretch by the top edge).
        bool keepStoredEnd = false;
    };

    // The term `change` gives `task` as stored, normalised by its switches; none when its end
    // would fall before its begin.
    static std::optional<std::pair<std::optional<QDateTime>, std::optional<QDateTime>>> termFor(
        const TermChange &change, const Task &task, const QDate &day);
    void tell(const QString &message);

    struct BuiltDay;
    struct BuildInput;
    struct DayQuery;
    static BuiltDay buildDay(const BuildInput &input);

    void clearTasks();
    // The chosen day's query as it stands now (the day, the completed tasks shown or not).
    TaskListSql daySql() const;
    // A build on the next turn of the event loop, asked for by a delivery of the day's query:
    // rows equal to those the day shown was built from change nothing.
    void scheduleBuild();
    void rebuild();
    void applyBuiltDay(BuiltDay day);
    void refreshMarkers();
    void writeTerms(std::vector<TermChange> changes, const QString &what);
    void finishWrite(bool written);
    // The planner's new task `uid` is stored: a sync, the usage event, the lists follow.
    void newTaskStored(const QString &uid);
    // Hands a new task the database refused (`failure`, a cause that may clear) to the kept
    // edits; false: nobody keeps it.
    bool keepNewTask(const Task &task, bool toBottom, const Error &failure);
    std::pair<QColor, QColor> colorsFor(const std::optional<QString> &markerUid) const;
    QDateTime wallClockNow() const;

    Services m_services;
    DiaryGeometry m_geometry;
    double m_width = 0;
    QDateTime m_date;
    bool m_hidden = false;

    quint64 m_generation = 0;
    std::shared_ptr<ObservationHandle> m_observation;
    // The query the observation runs (or is being registered with); none when none runs.
    std::optional<TaskListSql> m_watched;
    // The day's query as last delivered, while no build has read it yet: a build keeps only
    // what later builds need of it (m_dayQuery), and the rows go.
    std::shared_ptr<const Rows> m_rows;
    // Counts deliveries and emptied days: a build hands back what it read of the rows only
    // while they are still the latest.
    quint64 m_rowsSerial = 0;
    // What the last build read of the day's query; none before the first delivery.
    std::shared_ptr<const DayQuery> m_dayQuery;
    // The digest of the query's rows the day shown was built from; empty when none.
    QByteArray m_shownDigest;
    // Something besides the query's rows (the cache, the grid, colours, a write) may have
    // changed since the day shown was built: the next build may not be skipped.
    bool m_inputChanged = true;
    bool m_delivered = false;
    bool m_rebuildPending = false;
    bool m_buildRunning = false;
    bool m_buildAgain = false;
    // Counts the planner's own term writes: a build that started before the latest one read the
    // cache without it and is not shown.
    quint64 m_writeCount = 0;

    QHash<QString, std::pair<QColor, QColor>> m_markerColors;
    quint64 m_markerGeneration = 0;

    std::vector<DiaryEntry> m_allDay;
    std::vector<DiaryEntry> m_blocks;
    // The colours of the day shown, named by its entries' `palette`.
    std::vector<std::pair<QColor, QColor>> m_palette;
    double m_blocksRight = 0;
    // The blocks' positions ordered by uid, for block().
    std::vector<quint32> m_blockIndex;
    TimeLine m_timeLine;
    QTimer *m_timer;
    std::vector<quint64> m_observers;
    // The planner's edits, one at a time in order; quit waits for them.
    EditWorker m_edits;
};

} // namespace velmora
