#include "ViewControllers/Diary/DiaryLogic.h"

#include "Controls/Palette.h"
#include "Core/DataSources/DragText.h"
#include "Core/DataSources/SDDataSourceFromTermForDiary.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/RowsDigest.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/Marker.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/DateUtils.h"
#include "Core/Utils/FreedMemory.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/DiaryOverlapLayout.h"
#include "ViewControllers/Diary/SDDiaryFetchTaskModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace velmora {

using namespace DiaryConstants;

namespace {

// A day this large gives the memory its build freed back (FreedMemory).
constexpr size_t largeDay = 2000;

// The planner's new task and its key among the kept edits.
const QString kKeptTask = QStringLiteral("task");
const QString kKeptPlannedTask = QStringLiteral("planned");

bool samePlannerLogin(const std::optional<QString> &login, const std::optional<QString> &email)
{
    return login && email && !login->isEmpty()
        && login->compare(*email, Qt::CaseInsensitive) == 0;
}

// Marker colours as stored: none where a marker has no readable colour.
struct MarkerColors
{
    std::optional<QColor> back;
    std::optional<QColor> text;
};


// Runs `job` on a worker thread; the GUI thread never waits for it.
template <typename F>
void onWorker(F &&job)
{
    WorkerPools::shared().start(WorkerPools::Kind::Database, std::forward<F>(job));
}

// Hands `result` to the GUI thread; it runs only while `self` lives.
template <typename F>
void toGui(QPointer<DiaryLogic> self, F &&result)
{
    QMetaObject::invokeMethod(
        qApp,
        [self, result = std::forward<F>(result)]() mutable {
            if (self)
                result(*self);
        },
        Qt::QueuedConnection);
}

} // namespace

DiaryLogic::DiaryLogic(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_timer(new QTimer(this))
{
    m_date = wallClockNow();
    m_geometry = DiaryGeometry::fromWorkTime(m_services.context.settings().fetchWorkTime(), 0);

    m_timer->setInterval(currentTimeIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &DiaryLogic::updateCurrentTimeLine);
    m_timer->start();

    NotificationCenter &center = m_services.context.center();
    using Delivery = NotificationCenter::Delivery;
    // "updateDiary" may come from the sync's thread (a working day from the server): handled on
    // this object's thread.
    m_observers.push_back(center.addObserver(QString(NotificationName::updateDiary), this,
        [this](const Notification &) { updateTimeLines(); }, Delivery::ContextThread));
    m_observers.push_back(center.addObserver(QString(NotificationName::updateSelectionDate), this,
        [this](const Notification &n) { updateSelectedDate(n.userInfo); },
        Delivery::ContextThread));
    // The cache reloads, or a task's node changes: the blocks read it again.
    m_observers.push_back(center.addObserver(QString(NotificationName::updateTaskListRequest),
        this, [this](const Notification &) { scheduleRebuild(); }, Delivery::ContextThread));

    if (DbQueue *queue = m_services.context.dbQueue()) {
        connect(queue, &DbQueue::tablesChanged, this,
            [this](const QStringList &tables) {
                if (tables.contains(QStringLiteral("markers")))
                    refreshMarkers();
            },
            Qt::QueuedConnection);
    }
    refreshMarkers();
    updateCurrentTimeLine();

    if (KeptEdits *kept = m_services.keptEdits) {
        // A new task kept after a refusal is stored at last: the day and the lists show it.
        connect(kept, &KeptEdits::stored, this, [this](const KeptEdits::Shown &edit) {
            if (edit.kind == kKeptTask && edit.field == kKeptPlannedTask)
                newTaskStored(edit.uid);
        });
    }
}

DiaryLogic::~DiaryLogic()
{
    for (quint64 token : m_observers)
        m_services.context.center().removeObserver(token);
}

QDateTime DiaryLogic::wallClockNow() const
{
    return m_services.context.clock().wallClockNow();
}

// ---- the chosen day ----

void DiaryLogic::setDatePerform(const QDateTime &date)
{
    if (!date.isValid())
        return;
    m_date = date.toUTC();
    clearTasks();
    emit dateChanged();
    emit dayRebuilt();
    VLOG_I(QStringLiteral("setDatePerform: ") + m_date.toString(Qt::ISODate));
    updateCurrentTimeLine();
    // Queued, as the picker's own action is: several changes in one turn query the last day.
    QPointer<DiaryLogic> self(this);
    const QDateTime chosen = m_date;
    QMetaObject::invokeMethod(
        this,
        [self, chosen] {
            if (self && self->m_date == chosen)
                self->fetchTasks();
        },
        Qt::QueuedConnection);
}

void DiaryLogic::updateSelectedDate(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(rawValue(SDNCInfoKey::date));
    if (value.metaType().id() != QMetaType::QDateTime)
        return;
    const QDateTime date = value.toDateTime();
    if (!date.isValid() || date == m_date)
        return;
    setDatePerform(date);
}

void DiaryLogic::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    if (!hidden)
        fetchTasks();
}

void DiaryLogic::clearTasks()
{
    m_allDay.clear();
    m_blocks.clear();
    m_blockIndex.clear();
    m_palette.clear();
    m_blocksRight = 0;
    m_rows.reset();
    ++m_rowsSerial;
    m_dayQuery.reset();
    m_shownDigest.clear();
    m_inputChanged = true;
    m_delivered = false;
}

TaskListSql DiaryLogic::daySql() const
{
    const SDDataSourceFromTermForDiary source(m_date, m_services.context);
    TaskListSql sql = source.sql(
        m_services.context.hideCompletedTasks(), std::nullopt, false, false);
    // The observation keeps the rows it delivered last, to compare the next ones with, for as
    // long as the day is shown: with tens of thousands of tasks on a day each value counts. Only
    // the values whose change moves or redraws a block are read (the build takes the rest from
    // the task cache), and the terms as julian days: a number inside the row instead of a
    // string of its own per date.
    sql.sql = QStringLiteral("select uid, name, markerUid, julianday(termBegin) as termBegin, "
                             "julianday(termEnd) as termEnd, julianday(customerTermBegin) as "
                             "customerTermBegin, julianday(customerTermEnd) as customerTermEnd "
                             "from (")
        + sql.sql + QLatin1Char(')');
    return sql;
}

void DiaryLogic::fetchTasksUnlessWatched()
{
    // At a launch the pane's showing has usually started the day's observation before the
    // set-up's delayed first query comes: a second observation of the same query would read
    // the whole day again, and build it again, to show the same blocks.
    if (m_watched) {
        const TaskListSql now = daySql();
        if (m_watched->sql == now.sql && m_watched->binds == now.binds)
            return;
    }
    fetchTasks();
}

void DiaryLogic::fetchTasks()
{
    const quint64 generation = ++m_generation;
    // Replacing the handle cancels the previous observation.
    m_observation.reset();
    m_watched.reset();
    m_delivered = false;
    DbQueue *queue = m_services.context.dbQueue();
    if (!queue) {
        VLOG_W(QStringLiteral("the planner's day is not read: the database is not open"));
        return;
    }
    const TaskListSql sql = daySql();
    m_watched = sql;
    QPointer<DiaryLogic> self(this);
    onWorker([queue, sql, self, generation] {
        // Deliveries reach the GUI thread through qApp, which outlives every planner; a
        // delivery for a replaced observation or a gone planner does nothing.
        // The rows are read on the build's worker: a day of thousands of tasks costs the GUI
        // thread one copy of the row handles.
        auto deliver = [self, generation](const Rows &rows) {
            if (!self || self->m_generation != generation)
                return;
            self->m_rows = std::make_shared<const Rows>(rows);
            ++self->m_rowsSerial;
            self->scheduleBuild();
        };
        Result<ObservationHandle> observed = queue->observe(sql.sql, sql.binds, qApp, deliver);
        if (!observed.ok()) {
            // The planner keeps what it shows; a later query of the same day tries again.
            VLOG_E(QStringLiteral("the planner's day cannot be watched: ")
                + observed.error().detail);
            toGui(self, [generation](DiaryLogic &logic) {
                if (logic.m_generation == generation)
                    logic.m_watched.reset();
            });
            return;
        }
        auto handle = std::make_shared<ObservationHandle>(std::move(observed.value()));
        toGui(self, [generation, handle](DiaryLogic &logic) {
            if (logic.m_generation == generation)
                logic.m_observation = handle;
            // Otherwise the handle is dropped with this step, which cancels it.
        });
    });
}

// ---- the grid ----

void DiaryLogic::setGridWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    m_geometry = DiaryGeometry(m_geometry.startHour(), m_geometry.endHour(), width);
    updateCurrentTimeLine();
    scheduleRebuild();
}

void DiaryLogic::drawHours()
{
    const WorkTime workTime = m_services.context.settings().fetchWorkTime();
    const DiaryGeometry previous = m_geometry;
    m_geometry = DiaryGeometry::fromWorkTime(workTime, m_width);
    VLOG_I(QStringLiteral("drawHours: %1 : %2").arg(m_geometry.startHour()).arg(m_geometry.endHour()));
    emit gridChanged();
    updateCurrentTimeLine();
    // The same hours place every block where it stands.
    if (m_geometry.startHour() != previous.startHour()
        || m_geometry.endHour() != previous.endHour() || m_geometry.width() != previous.width())
        scheduleRebuild();
}

void DiaryLogic::updateTimeLines()
{
    drawHours();
    fetchTasks();
}

void DiaryLogic::updateCurrentTimeLine()
{
    const QDateTime now = wallClockNow();
    TimeLine line = m_timeLine;
    const std::optional<double> y = m_geometry.currentTimeLineY(now.time());
    if (y)
        line.widgetY = m_geometry.flip(*y);
    line.visible = y.has_value() && now.date() == day();
    if (line.widgetY != m_timeLine.widgetY || line.visible != m_timeLine.visible) {
        m_timeLine = line;
        emit currentTimeLineChanged();
    }
}

// ---- the day's contents ----

const DiaryEntry *DiaryLogic::block(const QString &uid) const
{
    const auto it = std::lower_bound(m_blockIndex.begin(), m_blockIndex.end(), uid,
        [this](quint32 i, const QString &key) { return m_blocks[i].uid < key; });
    return it != m_blockIndex.end() && m_blocks[*it].uid == uid ? &m_blocks[*it] : nullptr;
}

const DiaryEntry *DiaryLogic::allDayTask(const QString &uid) const
{
    for (const DiaryEntry &entry : m_allDay)
        if (entry.uid == uid)
            return &entry;
    return nullptr;
}

QColor DiaryLogic::backColor(const DiaryEntry &entry) const
{
    return entry.palette < m_palette.size() ? m_palette[entry.palette].first
                                            : colorsFor(std::nullopt).first;
}

QColor DiaryLogic::textColor(const DiaryEntry &entry) const
{
    return entry.palette < m_palette.size() ? m_palette[entry.palette].second
                                            : colorsFor(std::nullopt).second;
}

void DiaryLogic::scheduleRebuild()
{
    m_inputChanged = true;
    scheduleBuild();
}

void DiaryLogic::scheduleBuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, &DiaryLogic::rebuild, Qt::QueuedConnection);
}

std::pair<QColor, QColor> DiaryLogic::colorsFor(const std::optional<QString> &markerUid) const
{
    QColor back = Palette::backgroundDiaryCell();
    QColor text = labelColor();
    if (markerUid) {
        const auto it = m_markerColors.constFind(*markerUid);
        if (it != m_markerColors.constEnd()) {
            if (it->first.isValid())
                back = it->first;
            if (it->second.isValid())
                text = it->second;
        }
    }
    return { back, text };
}

// What a build keeps of the day's query once it has read a delivery: all a later build needs,
// since names, terms and markers come from the task cache.
struct DiaryLogic::DayQuery
{
    // The uids the query selected, in its order: the cached node's own string where the cache
    // held the task when the rows were read, else the row's.
    std::vector<QString> uids;
    QByteArray digest;
};

// What a build reads, copied on the GUI thread.
struct DiaryLogic::BuildInput
{
    // A delivery no build has read yet; else what the last build kept of the query.
    std::shared_ptr<const Rows> rows;
    std::shared_ptr<const DayQuery> query;
    // The digest of the rows the day shown was built from, while nothing else it was built from
    // may have changed; else empty.
    QByteArray unchangedDigest;
    TasksCache *cache = nullptr;
    DiaryGeometry geometry;
    QDate day;
    QDateTime now;
    QHash<QString, std::pair<QColor, QColor>> markerColors;
    QColor defaultBack;
    QColor defaultText;
};

// What a build hands back to the GUI thread.
struct DiaryLogic::BuiltDay
{
    std::shared_ptr<const DayQuery> query;
    // The query's rows are those of the day shown and nothing else changed: nothing was built.
    bool unchanged = false;
    std::vector<DiaryEntry> allDay;
    std::vector<DiaryEntry> blocks;
    // The blocks' positions ordered by uid.
    std::vector<quint32> blockIndex;
    // The colours the entries name (DiaryEntry::palette).
    std::vector<std::pair<QColor, QColor>> palette;
    double blocksRight = 0;
};

void DiaryLogic::rebuild()
{
    m_rebuildPending = false;
    if (m_hidden || (!m_rows && !m_dayQuery))
        return;
    if (m_buildRunning) {
        m_buildAgain = true;
        return;
    }
    BuildInput input;
    input.rows = m_rows;
    if (!input.rows)
        input.query = m_dayQuery;
    if (!m_inputChanged)
        input.unchangedDigest = m_shownDigest;
    m_inputChanged = false;
    input.cache = &m_services.context.cache();
    input.geometry = m_geometry;
    input.day = day();
    input.now = wallClockNow();
    input.markerColors = m_markerColors;
    std::tie(input.defaultBack, input.defaultText) = colorsFor(std::nullopt);

    m_buildRunning = true;
    const quint64 generation = m_generation;
    const quint64 writes = m_writeCount;
    const quint64 rowsSerial = m_rowsSerial;
    const QDate shownDay = input.day;
    const double width = m_geometry.width();
    QPointer<DiaryLogic> self(this);
    onWorker([self, input = std::move(input), generation, writes, rowsSerial, shownDay,
                 width]() mutable {
        BuiltDay built = buildDay(input);
        input = {};
        toGui(self,
            [built = std::move(built), generation, writes, rowsSerial, shownDay, width](
                DiaryLogic &logic) mutable {
                logic.m_buildRunning = false;
                // Rows still the latest delivery are kept only as the build read them (a
                // delivery that came meanwhile waits for the next build); they are freed on a
                // worker.
                if (logic.m_rowsSerial == rowsSerial && logic.m_rows) {
                    logic.m_dayQuery = built.query;
                    const bool large = logic.m_rows->size() >= largeDay;
                    onWorker([rows = std::move(logic.m_rows), large]() mutable {
                        rows.reset();
                        if (large)
                            FreedMemory::release();
                    });
                    logic.m_rows.reset();
                }
                // Built for another day or observation, before one of the planner's own writes
                // reached the cache, or for another width: the build that follows replaces it.
                const bool current = logic.m_generation == generation
                    && logic.m_writeCount == writes && logic.day() == shownDay
                    && logic.m_geometry.width() == width && !logic.m_hidden;
                if (current && built.unchanged) {
                    VLOG_D(QStringLiteral("the planner's day is as shown: not built again"));
                    logic.m_delivered = true;
                } else if (current) {
                    VLOG_D(QStringLiteral("the planner's day built: %1 blocks, %2 all-day")
                               .arg(built.blocks.size())
                               .arg(built.allDay.size()));
                    logic.m_shownDigest = built.query->digest;
                    logic.applyBuiltDay(std::move(built));
                } else {
                    logic.m_inputChanged = true;
                    // Not shown: freed on a worker, as a replaced day is.
                    const bool large = built.blocks.size() + built.allDay.size() >= largeDay;
                    onWorker([unused = std::move(built), large]() mutable {
                        unused = {};
                        if (large)
                            FreedMemory::release();
                    });
                }
                if (logic.m_buildAgain || !current) {
                    logic.m_buildAgain = false;
                    logic.scheduleBuild();
                }
            });
    });
}

DiaryLogic::BuiltDay DiaryLogic::buildDay(const BuildInput &input)
{
    BuiltDay built;
    // The cached node of each uid, in the query's order; null where the cache lacks the task.
    std::vector<SDTaskListCellData::Ptr> nodes;
    if (input.rows) {
        auto query = std::make_shared<DayQuery>();
        query->digest = digestOf(*input.rows);
        query->uids.reserve(input.rows->size());
        nodes.reserve(input.rows->size());
        for (const Row &row : *input.rows) {
            const std::optional<SDDiaryFetchTaskModel> model = SDDiaryFetchTaskModel::fromRow(row);
            if (!model)
                continue;
            SDTaskListCellData::Ptr node = input.cache->getUnsafeTaskData(model->uid);
            query->uids.push_back(node ? node->getUid() : model->uid);
            nodes.push_back(std::move(node));
        }
        built.query = std::move(query);
    } else {
        built.query = input.query;
    }
    if (!input.unchangedDigest.isEmpty() && built.query->digest == input.unchangedDigest) {
        built.unchanged = true;
        return built;
    }
    if (!input.rows) {
        nodes.reserve(built.query->uids.size());
        for (const QString &uid : built.query->uids)
            nodes.push_back(input.cache->getUnsafeTaskData(uid));
    }

    struct Found
    {
        DiaryEntry entry;
        QDateTime sortKey;
    };
    std::vector<Found> found;
    found.reserve(nodes.size());
    // Position 0: a task without a marker, or with one the markers' read does not know.
    built.palette.push_back({ input.defaultBack, input.defaultText });
    std::unordered_map<QString, quint32> markerPlaces;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const SDTaskListCellData::Ptr &node = nodes[i];
        if (!node) {
            VLOG_E(QStringLiteral("fail get cache task ") + built.query->uids[i]);
            continue;
        }
        const SDTaskListCellDataItem item = node->getCellDataItem();
        Found f;
        // The node's own strings: the day's entries hold no copies of uids and names.
        f.entry.uid = node->getUid();
        f.entry.name = item.name;
        if (item.markerUid) {
            // Each marker's colours enter the day's palette once, when a block first uses them.
            const auto it = input.markerColors.constFind(*item.markerUid);
            if (it != input.markerColors.constEnd()) {
                auto [at, added] = markerPlaces.try_emplace(it.key(), quint32(0));
                if (added) {
                    at->second = quint32(built.palette.size());
                    built.palette.push_back({ it->first.isValid() ? it->first : input.defaultBack,
                        it->second.isValid() ? it->second : input.defaultText });
                }
                f.entry.palette = at->second;
            }
        }
        const std::optional<QDateTime> gridBegin = DiaryGeometry::gridBegin(item);
        f.entry.setTerms(item.termBegin, gridBegin, DiaryGeometry::gridEnd(item));
        f.sortKey = gridBegin.value_or(input.now);
        found.push_back(std::move(f));
    }
    nodes = {};
    std::stable_sort(found.begin(), found.end(),
        [](const Found &a, const Found &b) { return a.sortKey < b.sortKey; });

    // The day is kept for as long as it is shown: each list takes exactly what it holds.
    const size_t allDayCount = size_t(std::count_if(found.begin(), found.end(),
        [](const Found &f) {
            return DiaryGeometry::isFullDayTask(f.entry.gridBegin(), f.entry.gridEnd());
        }));
    built.allDay.reserve(allDayCount);
    built.blocks.reserve(found.size() - allDayCount);
    const DiaryGeometry &geometry = input.geometry;
    for (Found &f : found) {
        DiaryEntry &e = f.entry;
        const std::optional<QDateTime> gridBegin = e.gridBegin();
        const std::optional<QDateTime> gridEnd = e.gridEnd();
        if (DiaryGeometry::isFullDayTask(gridBegin, gridEnd)) {
            // Like a block, a row's frame is one point lower than its height.
            e.frame = geometry.allDayRowRect(int(built.allDay.size()));
            e.frame.setHeight(allDayRowHeight - 1);
            e.height = allDayRowHeight;
            built.allDay.push_back(std::move(e));
        } else {
            const DiaryGeometry::BlockSpan span = geometry.blockSpan(
                input.day, gridBegin.value_or(input.now), gridEnd.value_or(input.now));
            e.height = span.height;
            e.frame = geometry.blockRect(span, timeColumnWidth, geometry.blockAreaWidth());
            built.blocks.push_back(std::move(e));
        }
    }
    found = {};

    std::vector<DiaryOverlapLayout::Item> items;
    items.reserve(built.blocks.size());
    for (const DiaryEntry &e : built.blocks)
        items.push_back({ e.frame.bottom() - e.height, e.frame.bottom() });
    const std::vector<DiaryOverlapLayout::Placement> placed
        = DiaryOverlapLayout::layout(items, geometry.blockAreaWidth());
    for (size_t i = 0; i < built.blocks.size(); ++i) {
        DiaryEntry &e = built.blocks[i];
        e.frame.moveLeft(placed[i].x);
        e.frame.setWidth(placed[i].width);
        e.group = placed[i].group;
        e.column = placed[i].column;
        e.columns = placed[i].columns;
        e.crossingCount = placed[i].crossingCount;
        built.blocksRight = std::max(built.blocksRight, e.frame.right());
    }
    built.blockIndex.resize(built.blocks.size());
    std::iota(built.blockIndex.begin(), built.blockIndex.end(), quint32(0));
    std::sort(built.blockIndex.begin(), built.blockIndex.end(),
        [&blocks = built.blocks](quint32 a, quint32 b) { return blocks[a].uid < blocks[b].uid; });
    return built;
}

void DiaryLogic::applyBuiltDay(BuiltDay day)
{
    std::swap(m_allDay, day.allDay);
    std::swap(m_blocks, day.blocks);
    std::swap(m_blockIndex, day.blockIndex);
    std::swap(m_palette, day.palette);
    m_blocksRight = day.blocksRight;
    // The old day is freed on a worker: thousands of entries cost the GUI thread nothing. After
    // a large day the heap's free memory goes back to the system: the allocator would keep what
    // the build and the old day freed, and the program would rest that much larger.
    const bool large = std::max(m_blocks.size() + m_allDay.size(),
                           day.blocks.size() + day.allDay.size())
        >= largeDay;
    onWorker([old = std::move(day), large]() mutable {
        old = {};
        if (large)
            FreedMemory::release();
    });
    m_delivered = true;
    emit dayRebuilt();
}

void DiaryLogic::refreshMarkers()
{
    DbQueue *queue = m_services.context.dbQueue();
    if (!queue)
        return;
    const quint64 generation = ++m_markerGeneration;
    QPointer<DiaryLogic> self(this);
    onWorker([queue, self, generation] {
        Result<std::vector<Marker>> markers = queue->sync([](Database &db) {
            return Marker::fetchAll(db, QStringLiteral("select * from markers"));
        });
        if (!markers.ok()) {
            // The blocks keep the colours they have.
            VLOG_W(QStringLiteral("the planner's marker colours are not read: ")
                + markers.error().detail);
            return;
        }
        QHash<QString, std::pair<QColor, QColor>> colors;
        for (const Marker &marker : *markers) {
            QColor back;
            QColor text;
            if (marker.backColor())
                back = ColorUtils::colorFromHex(*marker.backColor(), 1.0).value_or(QColor());
            if (marker.textColor())
                text = ColorUtils::colorFromHex(*marker.textColor(), 1.0).value_or(QColor());
            colors.insert(marker.uid(), { back, text });
        }
        toGui(self, [generation, colors](DiaryLogic &logic) {
            if (logic.m_markerGeneration != generation)
                return;
            // The same colours redraw nothing.
            if (logic.m_markerColors == colors)
                return;
            logic.m_markerColors = colors;
            logic.scheduleRebuild();
        });
    });
}

// ---- drag labels ----

QLocale DiaryLogic::locale() const
{
    return m_services.localeName.isEmpty() ? DateUtils::interfaceLocale()
                                           : QLocale(m_services.localeName);
}

QString DiaryLogic::timeText(const QDateTime &time) const
{
    // The interface language's short time, as the task list, the task panel and the term picker
    // write a term's times ("6:30 PM" in English, "18:30" in Russian): the label says what the
    // task's term will read once the block is let go.
    return locale().toString(time.toUTC().time(), QLocale::ShortFormat);
}

std::optional<std::pair<QString, QString>> DiaryLogic::dragLabelTexts(
    double topWidgetY, double bottomWidgetY, bool bottomEdgeOnly) const
{
    const std::optional<QDateTime> end = m_geometry.dateAtWidgetY(day(), bottomWidgetY);
    if (!end)
        return std::nullopt;
    const std::optional<QDateTime> begin = m_geometry.dateAtWidgetY(day(), topWidgetY);
    if (!begin)
        return std::nullopt;
    return std::make_pair(bottomEdgeOnly ? QString() : timeText(*begin), timeText(*end));
}

// ---- writes ----

QStringList DiaryLogic::droppedUids(const QString &text)
{
    QStringList uids;
    for (const QString &uid : DragText::uids(text))
        if (DataFolder::isUidShaped(uid))
            uids << uid;
    return uids;
}

QStringList DiaryLogic::knownDroppedUids(const QString &text) const
{
    QStringList known;
    const TasksCache &cache = m_services.context.cache();
    for (const QString &uid : droppedUids(text))
        if (cache.getUnsafeTaskData(uid))
            known << uid;
    return known;
}

void DiaryLogic::setTermTask(
    const QString &uid, const QDateTime &begin, const QDateTime &end, bool timeEnabled)
{
    writeTerms({ TermChange { uid, begin, end, timeEnabled, false } },
        QStringLiteral("setTermTask"));
}

void DiaryLogic::endStretch(
    const QString &uid, double topWidgetY, double bottomWidgetY, bool bottomEdge)
{
    const std::optional<QDateTime> end = m_geometry.dateAtWidgetY(day(), bottomWidgetY);
    if (!end) {
        finishWrite(false);
        return;
    }
    const std::optional<QDateTime> begin = m_geometry.dateAtWidgetY(day(), topWidgetY);
    if (!begin) {
        finishWrite(false);
        return;
    }
    // The edge not dragged stays where the task has it (read when the edit runs): a sync may
    // have moved it since the block was drawn, and a term running into another day keeps its
    // end there. A block placed by its author's term takes both from its edges.
    const DiaryEntry *entry = block(uid);
    const bool ownTerm = entry && entry->termBegin();
    TermChange change { uid, *begin, *end, true, false };
    change.keepStoredBegin = bottomEdge && ownTerm;
    change.keepStoredEnd = !bottomEdge && ownTerm;
    writeTerms({ change }, QStringLiteral("diaryCellEndDragging"));
}

void DiaryLogic::dropOnGrid(
    const QString &text, double widgetY, std::optional<double> grabOffset)
{
    const QStringList uids = knownDroppedUids(text);
    if (uids.isEmpty()) {
        finishWrite(false);
        return;
    }
    const double gridHeight = m_geometry.height();
    double top = 0;
    if (grabOffset) {
        top = widgetY - *grabOffset;
    } else {
        // Half an hour high, its bottom edge at the drop point; at least that half hour inside.
        double bottom = widgetY;
        if (bottom < minimumBlockHeight)
            bottom = minimumBlockHeight;
        top = bottom - minimumBlockHeight;
    }
    top = std::clamp(top, 0.0, std::max(0.0, gridHeight - minimumBlockHeight));
    const std::optional<QDateTime> begin = m_geometry.dateAtWidgetY(day(), top);
    if (!begin) {
        finishWrite(false);
        return;
    }
    std::vector<TermChange> changes;
    for (const QString &uid : uids)
        changes.push_back(TermChange { uid, *begin, *begin, true, true });
    writeTerms(std::move(changes), QStringLiteral("TaskDidDraggingEnded: time task setTerm"));
}

void DiaryLogic::dropOnAllDay(const QString &text)
{
    const QStringList uids = knownDroppedUids(text);
    if (uids.isEmpty()) {
        finishWrite(false);
        return;
    }
    const QDateTime date = QDateTime(day(), QTime(0, 0), QTimeZone::utc());
    std::vector<TermChange> changes;
    for (const QString &uid : uids)
        changes.push_back(TermChange { uid, date, date, false, false });
    writeTerms(std::move(changes), QStringLiteral("TaskDidDraggingEnded: fullDayTask setTerm"));
}

std::optional<std::pair<std::optional<QDateTime>, std::optional<QDateTime>>> DiaryLogic::termFor(
    const TermChange &change, const Task &task, const QDate &day)
{
    QDateTime begin = change.begin;
    if (change.keepStoredBegin && task.termBegin()) {
        // The begin as stored now, not as it stood when the stretch began: a sync may have
        // moved it since. A task carried over from another day stands at its times of day:
        // kept on that day, its begin would turn the stretched hour into a term of several
        // days.
        begin = *task.termBegin();
        if (DiaryGeometry::isCarriedOver(day, begin, task.termEnd().value_or(begin)))
            begin = QDateTime(day, begin.toUTC().time(), QTimeZone::utc());
    }
    QDateTime end = change.end;
    if (change.keepStoredEnd && task.termEnd()) {
        end = *task.termEnd();
        const QDateTime storedBegin = task.termBegin().value_or(end);
        if (DiaryGeometry::isCarriedOver(day, storedBegin, end)) {
            // Carried over, it stands at its times of day on the day shown; one that ran past
            // midnight keeps the end the block showed.
            const QDateTime onDay(day, end.toUTC().time(), QTimeZone::utc());
            end = onDay < begin ? change.end : onDay;
        }
    }
    if (change.keepDuration) {
        // The term the planner shows: the own one, else the author's.
        std::optional<QDateTime> b = task.termBegin();
        std::optional<QDateTime> e = task.termEnd();
        if (!b) {
            b = task.customerTermBegin();
            e = task.customerTermEnd();
        }
        if (b && e && *b != *e && !DiaryGeometry::isFullDayTask(b, e) && *b < *e)
            end = begin.addMSecs(b->msecsTo(*e));
    }
    const auto term = Task::convertTerm(begin, end, true, change.timeEnabled);
    if (term.first && term.second && *term.second < *term.first)
        return std::nullopt;
    return term;
}

void DiaryLogic::writeTerms(std::vector<TermChange> changes, const QString &what)
{
    DbQueue *queue = m_services.context.dbQueue();
    if (!queue || changes.empty()) {
        finishWrite(false);
        return;
    }
    const std::optional<QString> login = m_services.context.login();
    const QDate shown = day();
    std::vector<RecordEdit<Task>> edits;
    for (const TermChange &change : changes) {
        // The right and the term are judged on the task as stored when the edit runs.
        auto check = [login, change, shown](const Task &task) -> std::optional<QString> {
            if (!samePlannerLogin(login, task.customerEmail())
                && !samePlannerLogin(login, task.performerEmail()))
                return SDLocalization::localizedStringForKey(QStringLiteral("STR_DIARY_NOT_YOURS"));
            if (!termFor(change, task, shown))
                return SDLocalization::localizedStringForKey(
                    QStringLiteral("STR_DIARY_END_BEFORE_BEGIN"));
            return std::nullopt;
        };
        auto apply = [change, shown](Task &task) {
            const auto term = termFor(change, task, shown);
            if (!term)
                return;
            task.setTermBegin(term->first);
            task.setTermEnd(term->second);
            if (task.customerIsCurrentUser()) {
                task.setCustomerTermBegin(term->first);
                task.setCustomerTermEnd(term->second);
            }
            task.recalcOrigDate();
        };
        edits.emplace_back(change.uid, std::move(check), std::function<void(Task &)>(apply));
    }
    TasksCache *cache = &m_services.context.cache();
    using Results = std::vector<EditResult<Task>>;
    m_edits.submit<Results>(
        this,
        [queue, cache, edits = std::move(edits)] {
            // Each task is read, checked and written in one transaction; its cached node
            // follows what was stored.
            return TaskEdit(*queue, *cache).runAll(edits);
        },
        [this, what](Results results) {
            bool written = false;
            QStringList reasons;
            for (const EditResult<Task> &result : results) {
                written = written || result.written();
                if (result.kind == EditOutcome::Kind::Failed)
                    VLOG_W(what + QStringLiteral(": not stored: ") + result.detail);
                if (!result.ok() && !result.message.isEmpty() && !reasons.contains(result.message))
                    reasons << result.message;
            }
            VLOG_I(what + QStringLiteral(": %1 of %2 task(s) written")
                              .arg(std::count_if(results.begin(), results.end(),
                                  [](const EditResult<Task> &r) { return r.written(); }))
                              .arg(results.size()));
            if (written)
                ++m_writeCount;
            // The day is built again from the cache, which follows what is stored: a refused
            // or failed block returns to its place, and the user is told why.
            if (!reasons.isEmpty())
                tell(reasons.join(QLatin1Char(' ')));
            finishWrite(written);
        });
}

void DiaryLogic::tell(const QString &message)
{
    emit writeRefused(message);
    m_services.context.center().post(QString(NotificationName::showToastNotification), {},
        QVariantMap { { QString(kShowToastTitleKey), message } });
}

void DiaryLogic::finishWrite(bool written)
{
    if (written) {
        SDChangingList::updateAll(m_services.context.center(), m_services.context.settings());
        m_services.context.startSync();
    }
    // A refused or failed write puts the moved or stretched block back.
    scheduleRebuild();
    emit writeFinished(written);
}

namespace {

// Inserts the planner's new task (its order among the top-level tasks taken now) and adds it to
// the cache once stored. `wanted` (when given) is asked first: false stores nothing.
Result<void> insertPlannedTask(DbQueue &queue, TasksCache &cache, Task task, bool toBottom,
    const std::function<bool()> &wanted = {})
{
    return queue.sync([&](Database &db) -> Result<void> {
        if (wanted && !wanted())
            return {};
        const Result<double> order = Task::calcNextOrderNew(toBottom, std::nullopt, db);
        if (!order.ok())
            return order.error();
        task.setOrderNew(*order);
        if (Result<void> r = task.insert(db); !r.ok())
            return r;
        // Only a stored task enters the cache.
        cache.addNewTask(task, &db);
        return {};
    });
}

// The planner's new task as the kept edits hold it (its write left to the keeper); its name is
// also the name a quit gives the first write while it waits.
KeptEdits::Edit plannedTaskEdit(const Task &task)
{
    return KeptEdits::typed(
        kKeptTask, task.uid(), kKeptPlannedTask, task.name(), SDLoc::STR_KEPT_NEW_TASK());
}

} // namespace

void DiaryLogic::addNewTask(
    const QString &title, std::optional<double> widgetY, std::optional<QDate> forDay)
{
    if (title.trimmed().isEmpty())
        return;
    const std::optional<QString> login = m_services.context.login();
    if (!login)
        return;
    const QDate taskDay = forDay.value_or(day());
    std::optional<QDateTime> at;
    if (widgetY) {
        at = m_geometry.dateAtWidgetY(taskDay, *widgetY);
        if (!at)
            return;
    }
    DbQueue *queue = m_services.context.dbQueue();
    if (!queue)
        return;
    const QDateTime allDay(taskDay, QTime(0, 0), QTimeZone::utc());
    Task task(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), title, *login);
    task.setCreateTime(wallClockNow());
    task.setCustomerIsCurrentUser(true);
    task.setPerformerEmail(*login);
    task.setPerformerIsCurrentUser(true);
    task.setIsTempEntity(false);
    task.setIsReaded(true);
    const auto [begin, end] = at ? Task::convertTerm(*at, *at, true, true)
                                 : Task::convertTerm(allDay, allDay, true, false);
    task.setTermBegin(begin);
    task.setTermEnd(end);
    task.setCustomerTermBegin(begin);
    task.setCustomerTermEnd(end);
    task.recalcOrigDate();
    const bool toBottom = m_services.context.addingTasksToBottom();
    TasksCache *cache = &m_services.context.cache();
    QPointer<DiaryLogic> self(this);
    // On the planner's edit worker: after the planner's earlier edits, and quit waits for it.
    m_edits.post([=] {
        const Result<void> stored = insertPlannedTask(*queue, *cache, task, toBottom);
        if (!stored.ok()) {
            VLOG_W(QStringLiteral("the planner's new task was not stored: ")
                + stored.error().detail);
            const Error error = stored.error();
            toGui(self, [task, toBottom, error](DiaryLogic &logic) {
                // Refused for a cause that may clear: kept and listed with the kept edits,
                // written again on its own, not announced here.
                if (!(DatabaseFailure::mayClear(error) && logic.keepNewTask(task, toBottom, error)))
                    logic.tell(DatabaseFailure::withReason(EditOutcome::failedMessage(), error));
                emit logic.writeFinished(false);
            });
            return;
        }
        const QString uid = task.uid();
        toGui(self, [uid](DiaryLogic &logic) {
            logic.newTaskStored(uid);
            emit logic.writeFinished(true);
        });
    }, plannedTaskEdit(task).what);
}

void DiaryLogic::newTaskStored(const QString &uid)
{
    m_services.context.startSync();
    if (m_services.postEvent)
        m_services.postEvent(QStringLiteral("add_task"), QStringLiteral("multi"), true);
    SDChangingList::updateAll(m_services.context.center(), m_services.context.settings());
    emit taskCreated(uid);
}

bool DiaryLogic::keepNewTask(const Task &task, bool toBottom, const Error &failure)
{
    KeptEdits *kept = m_services.keptEdits;
    DbQueue *queue = m_services.context.dbQueue();
    if (!kept || !queue)
        return false;
    TasksCache *cache = &m_services.context.cache();
    KeptEdits::Edit edit = plannedTaskEdit(task);
    // At the time it was typed for, whatever day the planner shows then.
    edit.write = [queue, cache, task, toBottom](const KeptEdits::Wanted &wanted) {
        const Result<void> stored = insertPlannedTask(*queue, *cache, task, toBottom, wanted);
        if (stored.ok())
            return EditOutcome::judged(EditOutcome::Kind::Written);
        return EditOutcome::judged(EditOutcome::Kind::Failed,
            DatabaseFailure::withReason(EditOutcome::failedMessage(), stored.error()),
            DatabaseFailure::mayClear(stored.error()), DatabaseFailure::reason(stored.error()));
    };
    EditOutcome refused = EditOutcome::judged(EditOutcome::Kind::Failed,
        EditOutcome::failedMessage(), true, DatabaseFailure::reason(failure));
    refused.detail = failure.detail;
    kept->keep(std::move(edit), refused);
    return true;
}

} // namespace velmora
