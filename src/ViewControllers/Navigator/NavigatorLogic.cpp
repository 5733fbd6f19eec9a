/*
 * Drives the navigator's side list on the GUI thread. It turns database snapshots into a flat
 * vector of rows (calendar, optional banner, section headers and their items), keeps the selection
 * and the folded state across rebuilds, and answers clicks, menus, deletions, drops and calendar
 * requests. A refresh is coalesced to one per event-loop turn, built on a worker by
 * NavigatorSnapshot::build, and handed back through deliver(), which runs its callback only while
 * this object still exists. applySnapshot() picks the sections to show, setSections() fills their
 * rows, and rebuildRows() makes m_rows and repairs the selection. Row indices therefore hold only
 * until the next rebuild. Writes go through write() on a database worker under a lease of the
 * queue.
 */
#include "ViewControllers/Navigator/NavigatorLogic.h"

#include "Controls/Alerts.h"
#include "Core/Database/DbSnapshotReader.h"
#include "Core/DataSources/DragText.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/DataSources/TodayListProvider.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/User.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/CommonConstants.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"
#include "ViewControllers/Navigator/NavigatorDeletion.h"
#include "ViewControllers/Navigator/NavigatorDrop.h"
#include "ViewControllers/Navigator/NavigatorLists.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace velmora {

namespace {

// The display order of the sections: applySnapshot() walks this array, so a section's place in the
// navigator is its place here.
constexpr NavSectionKind kAllSections[] = { NavSectionKind::Today, NavSectionKind::Overdue,
    NavSectionKind::Unsorted, NavSectionKind::Focus, NavSectionKind::Unread,
    NavSectionKind::InWork, NavSectionKind::Ready, NavSectionKind::Access,
    NavSectionKind::OrdersFromMe, NavSectionKind::AssignedToMe, NavSectionKind::Projects,
    NavSectionKind::AvailableProjects, NavSectionKind::Boards, NavSectionKind::AvailableBoards,
    NavSectionKind::Tags, NavSectionKind::Markers, NavSectionKind::Staff };

// The table whose collapsed flag a row of this kind stores. Markers, users and other kinds return
// empty, so their folding is never written.
QString tableOf(NavRowKind kind)
{
    switch (kind) {
    case NavRowKind::Project:
    case NavRowKind::AvailableProject:
        return QStringLiteral("Projects");
    case NavRowKind::Board:
    case NavRowKind::AvailableBoard:
        return QStringLiteral("Boards");
    case NavRowKind::Tag:
        return QStringLiteral("Tags");
    default:
        return {};
    }
}

// Only the three people sections give their items' icons a coloured border; all others get none.
std::optional<QColor> peopleBorder(NavSectionKind kind)
{
    switch (kind) {
    case NavSectionKind::AssignedToMe:
        return NavigatorConstants::assignedToMe();
    case NavSectionKind::OrdersFromMe:
        return NavigatorConstants::ordersFromMe();
    case NavSectionKind::Staff:
        return NavigatorConstants::staff();
    default:
        return std::nullopt;
    }
}

} // namespace

NavigatorLogic::NavigatorLogic(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Each missing service falls back to a shared instance. A missing folder gives the context a
    // null pointer, and a missing today provider means TodayListProvider::shared().
    m_lists = std::make_unique<NavigatorLists>(
        DataSourceContext(m_services.cache, m_services.folder ? &*m_services.folder : nullptr,
            m_services.startSync),
        m_services.today ? *m_services.today : TodayListProvider::shared());
}

NavigatorLogic::~NavigatorLogic() = default;

DbQueue *NavigatorLogic::queue() const
{
    // This may still be null. Every caller checks the result and skips its work when there is no
    // queue.
    return m_services.queue ? m_services.queue : DatabaseSetup::dbQueue();
}

TasksCache &NavigatorLogic::cache() const
{
    return m_services.cache ? *m_services.cache : TasksCache::shared();
}

SDUserDefaults &NavigatorLogic::settings() const
{
    return m_services.settings ? *m_services.settings : SDUserDefaults::shared();
}

NotificationCenter &NavigatorLogic::center() const
{
    return m_services.center ? *m_services.center : NotificationCenter::shared();
}

const Clock &NavigatorLogic::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::system();
}

DataFolder NavigatorLogic::folder() const
{
    return m_services.folder ? *m_services.folder : DataFolder::shared();
}

QDate NavigatorLogic::localToday() const
{
    return clock().wallClockNow().date();
}

void NavigatorLogic::background(std::function<void()> work)
{
    // An injected runner takes the work when present; otherwise it goes to the database worker
    // pool.
    if (m_services.runInBackground)
        m_services.runInBackground(std::move(work));
    else
        WorkerPools::shared().start(WorkerPools::Kind::Database, std::move(work));
}

void NavigatorLogic::write(std::function<void(DbQueue &)> work)
{
    // Without a queue the work is dropped without a message.
    DbQueue *q = queue();
    if (!q)
        return;
    // Held by the write drain from now on: quitting waits for it, and so does a sign-out's wipe,
    // which it would otherwise follow into the next account.
    background(heldByTheDrain([lease = q->lease(), work = std::move(work)] {
        // A queue closed meanwhile (a write left behind by the quit's bound) takes nothing.
        static_cast<void>(lease.with(work));
    }));
}

void NavigatorLogic::deliver(
    const QPointer<NavigatorLogic> &self, std::function<void(NavigatorLogic &)> done)
{
    // Called on a worker with a pointer made on the GUI thread: the application object outlives
    // every screen, and the pointer is looked at only on the GUI thread.
    QMetaObject::invokeMethod(
        qApp,
        [self, done = std::move(done)] {
            // When the logic has been destroyed before the queued call runs, the pointer reads
            // null and done is skipped.
            if (self)
                done(*self);
        },
        Qt::QueuedConnection);
}

// ---- refreshing -----------------------------------------------------------------------------

void NavigatorLogic::start()
{
    // start() runs only once, so a second call cannot add duplicate observers.
    if (m_started)
        return;
    m_started = true;
    NotificationCenter &c = center();
    // Each of the three notifications both re-reads the sections and re-reads the calendar's day
    // marks.
    auto refresh = [this](const Notification &) {
        requestRefresh();
        refreshCalendarDays();
    };
    c.addObserver(QString(NotificationName::updateSectionsInNavigator), this, refresh,
        NotificationCenter::Delivery::ContextThread);
    c.addObserver(QString(NotificationName::updateSectionsItemsInNavigator), this, refresh,
        NotificationCenter::Delivery::ContextThread);
    c.addObserver(QString(NotificationName::updateCurrentDay), this,
        [this, refresh](const Notification &n) {
            refresh(n);
            // The open Today section moves on with the day: the calendar and the planner show
            // the new today (the task list moves its own list).
            if (m_selection && m_selection->kind == NavSectionKind::Today && !m_selection->cellUid)
                announceToday();
        },
        NotificationCenter::Delivery::ContextThread);
    if (DbQueue *q = queue()) {
        // The calendar's marks follow every committed change of the tasks.
        connect(q, &DbQueue::tablesChanged, this, [this](const QStringList &tables) {
            // Only commits that touch the tasks table re-read the calendar; changes to other
            // tables leave it alone.
            if (tables.contains(QStringLiteral("tasks")))
                refreshCalendarDays();
        }, Qt::QueuedConnection);
    }
    // Read before the first refresh so the banner row can appear in the first build.
    m_needPresentMessage = settings().getPresentInformationMessage();
    requestRefresh();
}

void NavigatorLogic::requestRefresh()
{
    // While a refresh is scheduled, further requests return at once; the flag is cleared inside
    // the timer callback.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // One refresh for every request of this turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        // A refresh already running on a worker only marks one more to follow. startRefresh() is
        // called again when its snapshot arrives, so any number of requests during one run gives
        // exactly one extra pass.
        if (m_running) {
            m_pendingRefresh = true;
            return;
        }
        startRefresh();
    });
}

NavigatorSnapshot::Input NavigatorLogic::snapshotInput() const
{
    // Everything the worker needs is read here on the GUI thread, so the snapshot build gets plain
    // values instead of touching settings or list objects.
    const SDUserDefaults &s = settings();
    NavigatorSnapshot::Input in;
    in.hideCompletedTasks = s.boolValue(SETTINGS_KEY::hideCompletedTasks);
    in.showOverdue = s.boolValue(SETTINGS_KEY::showOverdueInNavigator);
    in.showTags = s.boolValue(SETTINGS_KEY::showTagsInNavigator);
    in.showMarkers = s.boolValue(SETTINGS_KEY::showMarkersInNavigator);
    in.showEmployees = s.boolValue(SETTINGS_KEY::showEmployeesInNavigator);
    in.login = s.login();
    // Each counted list contributes its SQL, taken with the hide-completed setting and no extra
    // filter.
    for (const auto &[kind, list] : m_lists->countedLists(in.showOverdue)) {
        NavigatorSnapshot::Input::List entry { kind, std::nullopt,
            list->sql(in.hideCompletedTasks, std::nullopt, false, false) };
        // Lists with a filter string carry no condition. For the others, an empty condition
        // becomes the constant " 0 ", which is false in SQL, so such a list matches no task
        // instead of every task.
        if (!list->filterStr()) {
            TaskListSql condition = list->additionalConditionWithPrifixT();
            entry.condition = condition.isEmpty() ? TaskListSql { QStringLiteral(" 0 "), {} }
                                                  : std::move(condition);
        }
        in.lists.push_back(std::move(entry));
    }
    return in;
}

void NavigatorLogic::startRefresh()
{
    DbQueue *q = queue();
    if (!q || !settings().login()) {
        // Signed out, or no database: nothing to count.
        VLOG_D(QStringLiteral("navigator: no refresh without an account and a database"));
        return;
    }
    // Stays true until the snapshot is delivered; requestRefresh() checks it to defer new passes.
    m_running = true;
    NavigatorSnapshot::Input input = snapshotInput();
    TasksCache *c = &cache();
    const DataFolder f = folder();
    QPointer<NavigatorLogic> self(this);
    // The pass over every task reads through a connection of its own: the shared queue stays
    // free for the screens' reads and the sync's writes meanwhile.
    background([self, q, c, f, reader = m_reader, input = std::move(input)]() mutable {
        // The worker builds the snapshot through the reader's queue for q. The raw queue and cache
        // pointers are used only inside this call.
        NavigatorSnapshot snapshot
            = NavigatorSnapshot::build(reader->queueFor(*q), *c, f, std::move(input));
        deliver(self, [snapshot = std::move(snapshot)](NavigatorLogic &self) {
            self.m_running = false;
            self.applySnapshot(snapshot);
            // A follow-up pass starts before runPendingOpenRow(), which returns early while
            // refreshPending() says so; waiting row openings are then retried after the newer
            // snapshot.
            if (self.m_pendingRefresh) {
                self.m_pendingRefresh = false;
                self.startRefresh();
            }
            self.runPendingOpenRow();
        });
    });
}

void NavigatorLogic::applySnapshot(const NavigatorSnapshot &s)
{
    // From now on openRow() searches the rows instead of queuing its requests.
    m_loaded = true;
    // Copied so the failed sections can be patched before the copy replaces m_rawRows.
    std::map<NavSectionKind, std::vector<SDNavCellData>> rows = s.rows;
    for (NavSectionKind kind : s.failedSections) {
        // A read that failed says nothing about the section's records: the rows last read stay
        // (a list open from one of them stays open), and a section never read shows none
        // without taking its selected record for deleted.
        const auto previous = m_rawRows.find(kind);
        if (previous != m_rawRows.end())
            rows[kind] = previous->second;
        else
            rows.erase(kind);
    }
    m_rawRows = std::move(rows);
    const bool numbers = settings().boolValue(SETTINGS_KEY::showTaskNumbersInNavigator);
    // A change of the setting makes every section anew, which starts it unfolded.
    if (m_previousNumbers && *m_previousNumbers != numbers)
        m_collapsedSections.clear();
    // The first snapshot only records the setting. A later change of it clears the folded
    // sections.
    m_previousNumbers = numbers;

    const SDCommonNavigatorDataNew &n = s.counts;
    // True only for a section whose rows were read and are not empty.
    auto hasRows = [&](NavSectionKind kind) {
        const auto it = m_rawRows.find(kind);
        return it != m_rawRows.end() && !it->second.empty();
    };
    std::vector<SDNavigatorSection> listed;
    for (NavSectionKind kind : kAllSections) {
        bool show = false;
        switch (kind) {
        case NavSectionKind::Today: show = true; break;
        // Overdue needs both the setting and at least one overdue task.
        case NavSectionKind::Overdue: show = s.input.showOverdue && n.existOverdueTasks; break;
        case NavSectionKind::Unsorted: show = n.existUnsortedTasks; break;
        case NavSectionKind::Focus: show = n.existFocusTasks; break;
        case NavSectionKind::Unread: show = n.existUnreadTasks; break;
        case NavSectionKind::InWork: show = n.inWorkTaskCount > 0; break;
        case NavSectionKind::Ready: show = n.readyTaskCount > 0; break;
        case NavSectionKind::Access: show = n.existAccessTasks; break;
        case NavSectionKind::OrdersFromMe:
        case NavSectionKind::AssignedToMe:
        case NavSectionKind::AvailableProjects:
        case NavSectionKind::AvailableBoards:
            show = hasRows(kind);
            break;
        // Projects and Boards show even when empty, so they are always there to add to and drop
        // onto.
        case NavSectionKind::Projects:
        case NavSectionKind::Boards:
            show = true;
            break;
        case NavSectionKind::Tags: show = s.input.showTags; break;
        case NavSectionKind::Markers: show = s.input.showMarkers; break;
        case NavSectionKind::Staff: show = s.input.showEmployees; break;
        }
        if (!show) {
            // A section listed again later is a new one, unfolded.
            m_collapsedSections.erase(kind);
            continue;
        }
        SDNavigatorSection section;
        section.kind = kind;
        section.showTaskNumbersInNavigator = numbers;
        // Only one-row sections carry a count and an unread mark on their header. Focus uses its
        // own flag for unread focus tasks.
        if (section.isOneRow()) {
            section.tasksCount = n.count(kind);
            if (kind == NavSectionKind::Focus)
                section.existFocusUnreadTasks = n.existFocusUnreadTasks;
            else
                section.existUnreadTasks = n.unread(kind);
        }
        listed.push_back(std::move(section));
    }
    // The add menu keeps its rows in the order of their first registration, which is the order
    // in which the sections are made: boards, projects, tags, markers, employees.
    auto listedKind = [&listed](NavSectionKind kind) {
        return std::any_of(listed.begin(), listed.end(),
            [kind](const SDNavigatorSection &section) { return section.kind == kind; });
    };
    if (listedKind(NavSectionKind::Boards))
        registerAddMenu(AddKind::Board);
    if (listedKind(NavSectionKind::Projects))
        registerAddMenu(AddKind::Project);
    if (listedKind(NavSectionKind::Tags))
        registerAddMenu(AddKind::Tag);
    if (listedKind(NavSectionKind::Markers))
        registerAddMenu(AddKind::Marker);
    // The Employee entry is added only for a director, checked through the settings.
    if (listedKind(NavSectionKind::Staff) && User::userIsDirector(settings()))
        registerAddMenu(AddKind::Employee);

    // Only switched on here. hideBanner() and a click on the banner switch it off.
    if (!m_needPresentMessage && settings().getPresentInformationMessage())
        m_needPresentMessage = true;
    setSections(std::move(listed));
    // Emitted before the first selection below, so listeners see the new rows before Today opens.
    Q_EMIT refreshed();

    // The first snapshot after start() selects Today once; later snapshots keep whatever the user
    // has selected.
    if (m_started && !m_initialSelectionDone) {
        m_initialSelectionDone = true;
        if (const std::optional<int> today = headerRow(NavSectionKind::Today))
            selectRow(*today);
    }
}

void NavigatorLogic::registerAddMenu(AddKind kind)
{
    // Each kind is added at most once, keeping the order in which it was first seen.
    if (std::find(m_addMenu.begin(), m_addMenu.end(), kind) == m_addMenu.end())
        m_addMenu.push_back(kind);
}

void NavigatorLogic::setSections(std::vector<SDNavigatorSection> sections)
{
    for (SDNavigatorSection &section : sections) {
        // Folded state lives in m_collapsedSections, not in the sections themselves, so it
        // survives every rebuild.
        section.isCollapsed = m_collapsedSections.count(section.kind) > 0;
        const auto it = m_rawRows.find(section.kind);
        // A section absent from m_rawRows, because it was never read or its first read failed,
        // shows no rows.
        if (it == m_rawRows.end()) {
            section.rows.clear();
            continue;
        }
        const std::optional<NavRowKind> rowKind = SDNavigatorSection::rowKind(section.kind);
        // Tree kinds are flattened by treeItemsFlatArr into display order with levels; other kinds
        // are taken as stored.
        section.rows = rowKind && SDNavCellData::isTreeKind(*rowKind)
            ? SDNavCellData::treeItemsFlatArr(it->second)
            : it->second;
    }
    m_sections = std::move(sections);
    rebuildRows();
}

void NavigatorLogic::rebuildRows()
{
    const QString locale = m_services.localeName.isEmpty() ? SDLocalization::currentLocale()
                                                           : m_services.localeName;
    const QDate today = localToday();
    std::vector<Row> rows;
    // The calendar is always row 0, and the banner, when shown, is row 1.
    Row calendar;
    calendar.type = Row::Type::Calendar;
    calendar.key = QStringLiteral("calendar");
    rows.push_back(calendar);
    if (m_needPresentMessage) {
        Row banner;
        banner.type = Row::Type::Banner;
        banner.key = QStringLiteral("banner");
        banner.title = bannerText();
        banner.selectable = true;
        rows.push_back(banner);
    }
    bool selectionFound = false;
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const SDNavigatorSection &section = m_sections[size_t(s)];
        Row header;
        header.type = Row::Type::Header;
        // The key is built from the section's class name and kind number, so it stays the same
        // across rebuilds; selectedRowMenu() finds rows by key.
        header.key = QStringLiteral("h:") + SDNavigatorSection::className(section.kind)
            + QString::number(int(section.kind));
        header.section = s;
        header.sectionKind = section.kind;
        header.title = SDNavigatorSection::title(section.kind, today, locale);
        header.iconName = SDNavigatorSection::iconName(section.kind);
        header.counter = section.counterText();
        header.bold = section.boldTitle();
        header.titleColor = SDNavigatorSection::titleColor(section.kind);
        header.titlePixelSize = SDNavigatorSection::titlePixelSize(section.kind);
        header.hasArrow = section.showCollapseButton();
        header.collapsed = section.isCollapsed;
        // A header is selectable only when its section is folded or has no rows. An open section
        // with items is chosen through its items.
        header.selectable = section.isCollapsed || section.rows.empty();
        header.selected = m_selection && m_selection->kind == section.kind
            && !m_selection->cellUid && section.isSelectable();
        // The selection counts as found whenever its section is listed, even when the header
        // cannot show it as selected.
        if (m_selection && m_selection->kind == section.kind && !m_selection->cellUid)
            selectionFound = true;
        rows.push_back(header);
        // A folded section adds no item rows, so a selected item inside it is not found here.
        if (section.isCollapsed)
            continue;
        QSet<QString> keys;
        for (int i = 0; i < int(section.rows.size()); ++i) {
            const SDNavCellData &data = section.rows[size_t(i)];
            Row item;
            item.type = Row::Type::Item;
            const QString cellUid = data.getCellUid();
            item.key = QStringLiteral("i:%1:%2").arg(int(section.kind)).arg(cellUid);
            // Duplicate or empty cell uids get the item index appended. For example, a second
            // "i:<kind>:abc" at index 4 becomes "i:<kind>:abc#4", so every key in the section is
            // unique.
            if (keys.contains(item.key) || cellUid.isEmpty())
                item.key += QStringLiteral("#%1").arg(i);
            keys.insert(item.key);
            item.section = s;
            item.item = i;
            item.sectionKind = section.kind;
            item.title = data.name;
            item.iconName = data.iconName();
            item.icon = data.icon;
            // Per-row counts show only when task numbers are enabled and the count is at least 1.
            if (section.showTaskNumbersInNavigator && data.tasksCount >= 1)
                item.counter = QString::number(data.tasksCount);
            item.bold = data.existUnreadedTasks;
            item.titlePixelSize = NavigatorConstants::labelPixelSize;
            // Only tree kinds indent. All other rows stay at level 0.
            item.level = data.isTreeKind() ? data.level : 0;
            item.hasArrow = data.hasChildren;
            item.collapsed = data.collapsed;
            item.selectable = true;
            item.selected = m_selection && m_selection->kind == section.kind
                && m_selection->cellUid && *m_selection->cellUid == cellUid && !cellUid.isEmpty();
            if (item.selected)
                selectionFound = true;
            // The settings button appears only on the selected row, and only when it stands for a
            // stored record.
            item.showSettings = item.selected && data.uid.has_value();
            item.iconBorder = peopleBorder(section.kind);
            item.rowKind = data.kind;
            item.uid = data.uid.value_or(QString());
            rows.push_back(std::move(item));
        }
    }
    // A selected row that is gone (deleted, or folded away) is no longer selected. When its
    // project, tag or marker was deleted, its list goes too: a task typed into it would point
    // at a record that no longer exists. Today opens in its place.
    bool openToday = false;
    // Example: a selected project deleted elsewhere is missing from its section's raw rows, so
    // recordGone is true and Today opens. A selected project folded under a collapsed parent is
    // still in m_rawRows, so it stays selected but is not drawn.
    if (m_selection && !selectionFound) {
        const bool sectionListed = headerRow(m_selection->kind).has_value();
        const auto raw = m_rawRows.find(m_selection->kind);
        bool exists = false;
        if (raw != m_rawRows.end() && m_selection->cellUid) {
            for (const SDNavCellData &data : raw->second)
                exists = exists || data.getCellUid() == *m_selection->cellUid;
        }
        const bool recordGone = m_selection->cellUid && raw != m_rawRows.end() && !exists;
        if (recordGone && listsRecord(m_selection->kind))
            openToday = true;
        // Folded away below a collapsed section or tree row: kept, to show again when unfolded.
        if (!m_selection->cellUid || !sectionListed || !exists)
            m_selection.reset();
    }
    m_rows = std::move(rows);
    // Both signals fire on every rebuild, even when the selection is unchanged.
    Q_EMIT rowsChanged();
    Q_EMIT selectionChanged();
    // selectRow() rebuilds once more, now with Today selected.
    if (openToday) {
        if (const std::optional<int> today = headerRow(NavSectionKind::Today))
            selectRow(*today);
    }
}

// The sections whose item rows stand for deletable records backing their task lists.
bool NavigatorLogic::listsRecord(NavSectionKind kind)
{
    switch (kind) {
    case NavSectionKind::Projects:
    case NavSectionKind::AvailableProjects:
    case NavSectionKind::Tags:
    case NavSectionKind::Markers:
        return true;
    default:
        return false;
    }
}

std::optional<int> NavigatorLogic::headerRow(NavSectionKind kind) const
{
    // A linear search of m_rows; the result is valid only until the next rebuild.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = m_rows[size_t(i)];
        if (r.type == Row::Type::Header && r.sectionKind == kind)
            return i;
    }
    return std::nullopt;
}

std::optional<int> NavigatorLogic::itemRow(NavSectionKind kind, const QString &cellUid) const
{
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = m_rows[size_t(i)];
        if (r.type != Row::Type::Item || r.sectionKind != kind)
            continue;
        // Matches only item rows of the given section whose cell uid equals the given one.
        if (const SDNavCellData *data = rowData(i); data && data->getCellUid() == cellUid)
            return i;
    }
    return std::nullopt;
}

const SDNavCellData *NavigatorLogic::rowData(int row) const
{
    // Returns a pointer into m_sections. Any setSections() or rebuild invalidates it, so callers
    // copy the fields they need before rebuilding.
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    const Row &r = m_rows[size_t(row)];
    if (r.type != Row::Type::Item || r.section < 0 || r.section >= int(m_sections.size()))
        return nullptr;
    const SDNavigatorSection &section = m_sections[size_t(r.section)];
    if (r.item < 0 || r.item >= int(section.rows.size()))
        return nullptr;
    return &section.rows[size_t(r.item)];
}

// ---- selection ------------------------------------------------------------------------------

bool NavigatorLogic::isSelectable(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return false;
    return m_rows[size_t(row)].selectable;
}

void NavigatorLogic::selectRow(int row)
{
    if (!isSelectable(row))
        return;
    // Copied because rebuildRows() below replaces m_rows.
    const Row target = m_rows[size_t(row)];
    if (target.type == Row::Type::Banner) {
        const std::optional<QString> link = settings().stringValue(SETTINGS_KEY::offerLink);
        if (!link)
            return; // nothing to open: the banner stays
        // The link text comes from the settings.
        const QUrl url(*link);
        // Server text: only web links leave the program.
        if (url.isValid()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            && m_services.openUrl)
            m_services.openUrl(url);
        else
            VLOG_W(QStringLiteral("the banner's link is not a web link; it was not opened"));
        // The banner is hidden for good whether or not the link opened.
        settings().setValue(true, SETTINGS_KEY::offerHide);
        m_needPresentMessage = false;
        rebuildRows();
        // The row that takes the banner's place is opened instead.
        if (m_rows.size() > 1)
            selectRow(1);
        return;
    }
    if (target.type == Row::Type::Header) {
        // A header selection carries no cell uid; this is what marks "the section itself".
        m_selection = Selection { target.sectionKind, std::nullopt };
    } else {
        const SDNavCellData *data = rowData(row);
        if (!data)
            return;
        m_selection = Selection { target.sectionKind, data->getCellUid() };
    }
    rebuildRows();
    // The list opens only after the rows show the new selection.
    openSelection(*m_selection, row);
}

void NavigatorLogic::openSelection(const Selection &selection, int row)
{
    if (!selection.cellUid) {
        // For headers, Today sends its date to the calendar and every other header clears it. The
        // section's list opens only if the section has one.
        if (selection.kind == NavSectionKind::Today) {
            announceToday();
        } else {
            Q_EMIT calendarCleared();
        }
        if (std::shared_ptr<SDTaskListDataSource> list = m_lists->forSection(selection.kind)) {
            if (onOpen)
                onOpen(Open { Open::Kind::List, std::move(list), {}, {} });
        }
        return;
    }
    Q_EMIT calendarCleared();
    const SDNavCellData *data = rowData(row);
    if (!data)
        return;
    // An item opens its own list when it has one. A board row with a uid opens its board instead.
    if (std::shared_ptr<SDTaskListDataSource> list = m_lists->forRow(selection.kind, *data)) {
        if (onOpen)
            onOpen(Open { Open::Kind::List, std::move(list), {}, {} });
        return;
    }
    if ((data->kind == NavRowKind::Board || data->kind == NavRowKind::AvailableBoard) && data->uid
        && onOpen)
        onOpen(Open { Open::Kind::Board, nullptr, *data->uid, data->name });
}

void NavigatorLogic::announceToday()
{
    // One clock read feeds both the calendar signal and the posted date, so both see the same
    // moment.
    const QDateTime wallClock = clock().wallClockNow();
    Q_EMIT calendarToday(wallClock.date());
    center().post(QString(NotificationName::updateSelectionDate), {},
        makeUserInfo({ { SDNCInfoKey::date, wallClock } }));
}

std::optional<int> NavigatorLogic::selectedRow() const
{
    // The first row marked selected, whether a header or an item.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[size_t(i)].selected)
            return i;
    }
    return std::nullopt;
}

void NavigatorLogic::clearCurrentSelection()
{
    if (!m_selection)
        return;
    m_selection.reset();
    rebuildRows();
}

void NavigatorLogic::clearSelectionForSearch()
{
    // The calendar is cleared even when nothing was selected.
    clearCurrentSelection();
    Q_EMIT calendarCleared();
}

void NavigatorLogic::openRow(const QString &uid, std::function<void()> whenOpen)
{
    if (uid.isEmpty())
        return;
    // Requests are held until a snapshot has arrived and no refresh is pending.
    if (!m_loaded || refreshPending()) {
        // The row of something just made arrives with the refresh in flight.
        m_pendingOpenRows.emplace_back(uid, std::move(whenOpen));
        return;
    }
    // Searches every section for a record uid; the first matching row wins.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const SDNavCellData *data = rowData(i);
        if (!data || !data->uid || *data->uid != uid)
            continue;
        selectRow(i);
        // whenOpen runs on the next event-loop turn, after the selection and the list opening have
        // finished.
        if (whenOpen)
            QTimer::singleShot(0, this, std::move(whenOpen));
        return;
    }
    // A uid with no row is only logged; whenOpen is not called.
    VLOG_I(QStringLiteral("navigator: no row of %1 to open").arg(uid));
}

void NavigatorLogic::runPendingOpenRow()
{
    if (refreshPending() || m_pendingOpenRows.empty())
        return;
    // The queue is taken over before replaying, because openRow() may queue the same request
    // again.
    auto pending = std::move(m_pendingOpenRows);
    m_pendingOpenRows.clear();
    for (auto &[uid, whenOpen] : pending)
        openRow(uid, std::move(whenOpen));
}

// ---- collapsing ------------------------------------------------------------------------------

void NavigatorLogic::toggleCollapse(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const Row r = m_rows[size_t(row)];
    if (r.type == Row::Type::Header && r.hasArrow) {
        // erase() returns 0 when the kind was not folded, in which case it is folded now.
        if (!m_collapsedSections.erase(r.sectionKind))
            m_collapsedSections.insert(r.sectionKind);
        // m_sections is moved into the by-value parameter and assigned back, so the sections are
        // redone with the new folded state without a copy.
        setSections(std::move(m_sections));
        return;
    }
    if (r.type != Row::Type::Item || !r.hasArrow)
        return;
    const SDNavCellData *data = rowData(row);
    if (!data)
        return;
    // id, uid and table are copied now, because setSections() below invalidates data.
    const bool collapsed = !data->collapsed;
    const std::optional<qint64> id = data->id;
    const QString uid = data->uid.value_or(QString());
    const QString table = tableOf(data->kind);
    // Every raw row with this uid flips, so the change shows at once without waiting for the
    // database.
    for (SDNavCellData &raw : m_rawRows[r.sectionKind]) {
        if (raw.uid && *raw.uid == uid)
            raw.collapsed = collapsed;
    }
    setSections(std::move(m_sections));
    // With no id or no table the fold stays in memory until the next snapshot replaces it.
    if (!id || table.isEmpty())
        return;
    // Only the flag, as the row shows it; a failed write is dropped and the next refresh shows
    // what is stored.
    QPointer<NavigatorLogic> self(this);
    write([self, id, collapsed, table](DbQueue &q) {
        const Result<void> written = q.sync([&](Database &db) {
            return db.execute(QStringLiteral("update %1 set collapsed = ? where id = ?").arg(table),
                { collapsed ? 1 : 0, *id });
        });
        if (!written.ok())
            VLOG_W(QStringLiteral("a row's folding was not stored: ") + written.error().detail);
        // The navigator update is posted whether or not the write succeeded, so the rows reread
        // what is stored.
        deliver(self, [](NavigatorLogic &logic) {
            SDChangingList::updateNavigator(logic.center(), logic.settings());
        });
    });
}

void NavigatorLogic::expandRow(int row)
{
    const SDNavCellData *data = rowData(row);
    // A row that already has children is unfolded through toggleCollapse(), which also stores the
    // flag.
    if (data && data->hasChildren && data->collapsed)
        toggleCollapse(row);
    else if (data && data->collapsed && data->id) {
        // A row that is about to get its first child: stored open so the child shows.
        const qint64 id = *data->id;
        const QString table = tableOf(data->kind);
        const QString uid = data->uid.value_or(QString());
        // Only the raw rows change here. The open state shows at the next setSections(), which the
        // new child's refresh brings.
        for (SDNavCellData &raw : m_rawRows[m_rows[size_t(row)].sectionKind]) {
            if (raw.uid && *raw.uid == uid)
                raw.collapsed = false;
        }
        if (table.isEmpty())
            return;
        write([id, table](DbQueue &q) {
            const Result<void> written = q.sync([&](Database &db) {
                return db.execute(
                    QStringLiteral("update %1 set collapsed = 0 where id = ?").arg(table), { id });
            });
            if (!written.ok())
                VLOG_W(QStringLiteral("a row's opening was not stored: ") + written.error().detail);
        });
    }
}

// ---- menus and editors -----------------------------------------------------------------------

std::vector<NavigatorLogic::MenuEntry> NavigatorLogic::menuForRow(int row)
{
    std::vector<MenuEntry> out;
    const SDNavCellData *data = rowData(row);
    if (!data || !data->uid)
        return out;
    // The key, unlike the index, survives rebuilds; selectedRowMenu() finds the row again by it.
    m_menuRowKey = m_rows[size_t(row)].key;
    const NavSectionKind kind = m_rows[size_t(row)].sectionKind;
    switch (kind) {
    case NavSectionKind::Projects:
    case NavSectionKind::Boards:
    case NavSectionKind::Tags:
        // Only the creator's own projects, boards and tags get "add child" and "delete".
        if (data->creatorIsCurrentUser) {
            const char *key = kind == NavSectionKind::Projects ? "STR_ADD_SUBPROJECT"
                : kind == NavSectionKind::Boards               ? "STR_ADD_SUBBOARD"
                                                               : "STR_ADD_SUBTAGS";
            out.push_back({ MenuEntry::Action::AddChild, SDLocalization::text(key) });
            out.push_back({ MenuEntry::Action::Delete, SDLocalization::text("STR_DELETE") });
        }
        break;
    case NavSectionKind::Markers:
        if (data->creatorIsCurrentUser)
            out.push_back({ MenuEntry::Action::Delete, SDLocalization::text("STR_DELETE") });
        break;
    case NavSectionKind::Staff: {
        const std::optional<QString> login = settings().login();
        // Deletion is offered only to a director, and never on the current user's own row, matched
        // by uid or by e-mail ignoring case.
        if (User::currentUserIsDirector(settings()) && *data->uid != kUserCurrentUserUid
            && !(login && login->compare(data->email, Qt::CaseInsensitive) == 0))
            out.push_back({ MenuEntry::Action::Delete, SDLocalization::text("STR_DELETE") });
        break;
    }
    default:
        break;
    }
    return out;
}

std::optional<int> NavigatorLogic::selectedRowMenu() const
{
    // Null when no menu has been opened or its row is gone after a rebuild.
    if (!m_menuRowKey)
        return std::nullopt;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[size_t(i)].key == *m_menuRowKey)
            return i;
    }
    return std::nullopt;
}

void NavigatorLogic::triggerMenu(int row, MenuEntry::Action action)
{
    const SDNavCellData *data = rowData(row);
    if (!data || !data->uid)
        return;
    // Deletion checks its own rules in deleteRow(). Adding a child needs the creator's own record.
    if (action == MenuEntry::Action::Delete) {
        deleteRow(row);
        return;
    }
    if (!data->creatorIsCurrentUser)
        return;
    EditorRequest request;
    switch (m_rows[size_t(row)].sectionKind) {
    case NavSectionKind::Projects: request.kind = EditorRequest::Kind::Project; break;
    case NavSectionKind::Boards: request.kind = EditorRequest::Kind::Board; break;
    case NavSectionKind::Tags: request.kind = EditorRequest::Kind::Tag; break;
    default: return;
    }
    // The editor is asked for a new child of this record, anchored at the clicked row.
    request.parentUid = *data->uid;
    request.anchorRow = row;
    if (onEditor)
        onEditor(request);
}

void NavigatorLogic::showProperties(int row)
{
    const SDNavCellData *data = rowData(row);
    if (!data || !data->uid)
        return;
    EditorRequest request;
    // Properties open for any row kind with a uid, own or not.
    switch (data->kind) {
    case NavRowKind::Project:
    case NavRowKind::AvailableProject: request.kind = EditorRequest::Kind::Project; break;
    case NavRowKind::Board:
    case NavRowKind::AvailableBoard: request.kind = EditorRequest::Kind::Board; break;
    case NavRowKind::Tag: request.kind = EditorRequest::Kind::Tag; break;
    case NavRowKind::Marker: request.kind = EditorRequest::Kind::Marker; break;
    case NavRowKind::User: request.kind = EditorRequest::Kind::User; break;
    }
    request.uid = *data->uid;
    request.anchorRow = row;
    if (onEditor)
        onEditor(request);
}

QString NavigatorLogic::addTitleKey(AddKind kind)
{
    switch (kind) {
    case AddKind::Board: return QStringLiteral("STR_BOARD_ADD");
    case AddKind::Project: return QStringLiteral("STR_ADD_PROJECT");
    case AddKind::Tag: return QStringLiteral("STR_ADD_CATEGORY");
    case AddKind::Marker: return QStringLiteral("STR_ADD_COLOUR");
    case AddKind::Employee: return QStringLiteral("STR_ADD_EMPLOYEE");
    }
    return {};
}

void NavigatorLogic::addMenuChosen(AddKind kind)
{
    EditorRequest request;
    switch (kind) {
    case AddKind::Board: request.kind = EditorRequest::Kind::Board; break;
    case AddKind::Project: request.kind = EditorRequest::Kind::Project; break;
    case AddKind::Tag: request.kind = EditorRequest::Kind::Tag; break;
    case AddKind::Marker: request.kind = EditorRequest::Kind::Marker; break;
    case AddKind::Employee: request.kind = EditorRequest::Kind::User; break;
    }
    if (onEditor)
        onEditor(request);
}

std::optional<int> NavigatorLogic::staffRowCount() const
{
    // Null when Staff is not listed, 0 when it is listed but has no rows read.
    for (const SDNavigatorSection &section : m_sections) {
        if (section.kind == NavSectionKind::Staff) {
            const auto it = m_rawRows.find(NavSectionKind::Staff);
            return it == m_rawRows.end() ? 0 : int(it->second.size());
        }
    }
    return std::nullopt;
}

// ---- deletions --------------------------------------------------------------------------------

void NavigatorLogic::deleteRow(int row)
{
    const SDNavCellData *data = rowData(row);
    if (!data || !data->uid)
        return;
    const NavSectionKind kind = m_rows[size_t(row)].sectionKind;
    // uid and e-mail are copied so nothing after the question reads through data.
    const QString uid = *data->uid;
    const QString email = data->email;
    const char *question = nullptr;
    switch (kind) {
    case NavSectionKind::Projects: question = "STR_REALY_DELETE_PROJECT"; break;
    case NavSectionKind::Tags: question = "STR_REALY_DELETE_TAG"; break;
    case NavSectionKind::Markers: question = "STR_REALY_DELETE_COLOUR"; break;
    case NavSectionKind::Boards: question = "STR_REALY_DELETE_BOARD"; break;
    case NavSectionKind::Staff: question = "STR_REALY_DELETE_EMPLOYEE"; break;
    default: return;
    }
    if (kind == NavSectionKind::Staff) {
        // Who may: the director, from the Staff section, never for their own row.
        const std::optional<QString> login = settings().login();
        // An empty e-mail also stops the deletion, since removal is by e-mail.
        if (!User::currentUserIsDirector(settings()) || uid == kUserCurrentUserUid
            || (login && login->compare(email, Qt::CaseInsensitive) == 0) || email.isEmpty())
            return;
        if (!Alerts::modalAskDeleteCancel(SDLocalization::text(question)))
            return;
        // Without a removal service the employee cannot be removed, and the user is told so.
        if (!m_services.removeEmployee) {
            Alerts::showErrorMessage(SDLocalization::text("STR_NAV_EMPLOYEE_NOT_REMOVED"));
            return;
        }
        QPointer<NavigatorLogic> self(this);
        // The server removes the employee first. The local row goes only after it reports success.
        m_services.removeEmployee(email,
            [self, email](bool removed, const std::optional<QString> &message) {
                if (!self)
                    return;
                if (!removed) {
                    // The server's words, as plain text; nothing changes here.
                    Alerts::showErrorMessage(message && !message->isEmpty()
                            ? *message
                            : SDLocalization::text("STR_NAV_EMPLOYEE_NOT_REMOVED"));
                    Q_EMIT self->operationFinished();
                    return;
                }
                self->write([self, email](DbQueue &q) {
                    const Result<void> gone = NavigatorDeletion::removeEmployeeRow(q, email);
                    if (!gone.ok())
                        VLOG_E(QStringLiteral("the removed employee's row stays: ")
                            + gone.error().detail);
                    deliver(self, [](NavigatorLogic &logic) {
                        // The selection is cleared while the row that opened the menu is still
                        // listed.
                        if (logic.selectedRowMenu())
                            logic.clearCurrentSelection();
                        SDChangingList::updateAll(logic.center(), logic.settings());
                        Q_EMIT logic.operationFinished();
                    });
                });
            });
        return;
    }
    // Projects, tags, markers and boards can be deleted only by their creator.
    if (!data->creatorIsCurrentUser)
        return;
    if (!Alerts::modalAskDeleteCancel(SDLocalization::text(question)))
        return;
    if (!queue())
        return;
    const DataFolder f = folder();
    QPointer<NavigatorLogic> self(this);
    write([self, f, kind, uid](DbQueue &q) {
        // Stays Failed if an unexpected kind ever reaches the switch.
        NavigatorDeletion::Outcome outcome = NavigatorDeletion::Outcome::Failed;
        switch (kind) {
        case NavSectionKind::Projects:
            outcome = NavigatorDeletion::deleteProject(q, f, uid);
            break;
        case NavSectionKind::Tags:
            outcome = NavigatorDeletion::deleteTag(q, uid);
            break;
        case NavSectionKind::Markers:
            outcome = NavigatorDeletion::deleteMarker(q, uid);
            break;
        case NavSectionKind::Boards:
            outcome = NavigatorDeletion::deleteBoard(q, f, uid);
            break;
        default:
            break;
        }
        deliver(self, [outcome, kind, uid](NavigatorLogic &logic) {
            // The outcome travels as an int and is cast back in afterDeletion().
            logic.afterDeletion(int(outcome), kind, uid);
        });
    });
}

void NavigatorLogic::afterDeletion(int outcome, NavSectionKind kind, const QString &uid)
{
    switch (NavigatorDeletion::Outcome(outcome)) {
    case NavigatorDeletion::Outcome::Failed:
        Alerts::showErrorMessage(SDLocalization::text("STR_NAV_DELETE_FAILED"));
        break;
    case NavigatorDeletion::Outcome::NotAllowed:
        Alerts::showErrorMessage(SDLocalization::text("STR_NAV_DELETE_NOT_ALLOWED"));
        break;
    case NavigatorDeletion::Outcome::Deleted:
        // A deleted board that is on screen is taken off it, when both board callbacks are set.
        if (kind == NavSectionKind::Boards && shownBoardUid && clearShownBoard
            && shownBoardUid() == uid)
            clearShownBoard();
        // The project's deletion refreshed and synced by itself; the navigator reads its rows
        // again all the same, so an open list of the deleted project goes at once.
        if (kind != NavSectionKind::Projects) {
            SDChangingList::updateAll(center(), settings());
            if (m_services.startSync)
                m_services.startSync();
        } else {
            requestRefresh();
        }
        break;
    }
    // Emitted for every outcome, so the view can end its busy state.
    Q_EMIT operationFinished();
}

// ---- drag and drop ---------------------------------------------------------------------------

std::optional<QString> NavigatorLogic::dragTextForRow(int row) const
{
    const SDNavCellData *data = rowData(row);
    // Only the user's own project rows can be dragged within the navigator.
    if (!data || data->kind != NavRowKind::Project || !data->uid || !data->creatorIsCurrentUser)
        return std::nullopt;
    // The text is "<section index>_<uid>"; for uid p1 in section 3 it is "3_p1". drop() checks the
    // uid suffix.
    return QString::number(m_rows[size_t(row)].section) + QLatin1Char('_') + *data->uid;
}

std::optional<QString> NavigatorLogic::startDrag(int row)
{
    std::optional<QString> text = dragTextForRow(row);
    // A non-null text means the row passed dragTextForRow(), so rowData() is not null here.
    if (text)
        m_draggingProjectUid = rowData(row)->uid;
    return text;
}

void NavigatorLogic::endDrag()
{
    // Cleared so the next drop is taken for tasks or cards again.
    m_draggingProjectUid.reset();
}

std::optional<QString> NavigatorLogic::ownProjectAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return std::nullopt;
    const Row &r = m_rows[size_t(row)];
    const SDNavCellData *data = rowData(row);
    // Only the user's own items in the Projects section, not shared projects.
    if (r.type != Row::Type::Item || r.sectionKind != NavSectionKind::Projects || !data
        || !data->uid || !data->creatorIsCurrentUser)
        return std::nullopt;
    return data->uid;
}

std::optional<std::pair<QString, NavigatorDrop::Place>> NavigatorLogic::projectPlace(
    int row, bool above) const
{
    if (!m_draggingProjectUid)
        return std::nullopt;
    std::optional<std::pair<QString, NavigatorDrop::Place>> place;
    // On a row: the dragged project becomes its child. In the gap above a row: it takes that row's
    // place.
    if (!above) {
        if (const std::optional<QString> uid = ownProjectAt(row))
            place = std::make_pair(*uid, NavigatorDrop::Place::Onto);
    } else if (const std::optional<QString> uid = ownProjectAt(row)) {
        // The gap above a project row: the dragged project takes that row's place.
        place = std::make_pair(*uid, NavigatorDrop::Place::Above);
    } else if (const std::optional<QString> last = ownProjectAt(row - 1)) {
        // The gap below the last project of its level: right after it.
        place = std::make_pair(*last, NavigatorDrop::Place::After);
    }
    // A project cannot be dropped on or beside itself.
    if (place && place->first == *m_draggingProjectUid)
        return std::nullopt;
    return place;
}

bool NavigatorLogic::canDrop(int row, bool above) const
{
    // While a project is dragged, only project places count; the rules below are for tasks and
    // cards.
    if (m_draggingProjectUid)
        return projectPlace(row, above).has_value();
    if (row < 0 || row >= int(m_rows.size()))
        return false;
    const Row &r = m_rows[size_t(row)];
    switch (r.type) {
    case Row::Type::Calendar:
    case Row::Type::Banner:
        return false;
    case Row::Type::Header:
        // Only the Today and Focus headers take drops, and only on the row itself, not the gap
        // above.
        return !above
            && (r.sectionKind == NavSectionKind::Today || r.sectionKind == NavSectionKind::Focus);
    case Row::Type::Item:
        switch (r.sectionKind) {
        case NavSectionKind::Projects:
            // Project items take a drop on the row and in the gap above it. The other targets take
            // it only on the row.
            return true;
        case NavSectionKind::Tags:
        case NavSectionKind::Boards:
        case NavSectionKind::Markers:
        case NavSectionKind::OrdersFromMe:
        case NavSectionKind::AssignedToMe:
        case NavSectionKind::Staff:
            return !above;
        default:
            // Shared projects and boards take nothing.
            return false;
        }
    }
    return false;
}

bool NavigatorLogic::drop(int row, bool above, const QString &text)
{
    // The same rules as the drag feedback, checked again at the moment of the drop.
    if (!canDrop(row, above))
        return false;
    DbQueue *q = queue();
    if (!q)
        return false;

    if (m_draggingProjectUid) {
        const QString dragged = *m_draggingProjectUid;
        const std::optional<std::pair<QString, NavigatorDrop::Place>> place
            = projectPlace(row, above);
        // The text must be the dragged row's own ("<section>_<uid>").
        if (!text.endsWith(QLatin1Char('_') + dragged) || !place)
            return false;
        // The place is recomputed here rather than taken from the hover, so it matches the current
        // rows.
        const auto [target, where] = *place;
        QPointer<NavigatorLogic> guard(this);
        write([guard, dragged, target = target, where = where](DbQueue &q) {
            const NavigatorDrop::MoveResult moved
                = NavigatorDrop::moveProject(q, dragged, target, where);
            deliver(guard, [moved](NavigatorLogic &self) {
                switch (moved) {
                case NavigatorDrop::MoveResult::Moved:
                    SDChangingList::updateNavigator(self.center(), self.settings());
                    if (self.m_services.startSync)
                        self.m_services.startSync();
                    break;
                case NavigatorDrop::MoveResult::Refused:
                    self.toast(SDLocalization::text("STR_NAV_PROJECT_NOT_MOVED"));
                    break;
                case NavigatorDrop::MoveResult::Failed:
                    Alerts::showErrorMessage(SDLocalization::text("STR_NAV_DROP_FAILED"));
                    break;
                }
                // Emitted for every result, including a refusal.
                Q_EMIT self.operationFinished();
            });
        });
        return true;
    }

    // Copied because m_rows may be replaced before the drop's result comes back.
    const Row r = m_rows[size_t(row)];
    const SDNavCellData *data = rowData(row);
    NavigatorDrop::Request request;
    request.uids = DragText::uids(text);
    // A text with no uids does nothing but still counts as handled.
    if (request.uids.isEmpty())
        return true;
    QString name;
    if (r.type == Row::Type::Header) {
        request.target = r.sectionKind == NavSectionKind::Today ? NavigatorDrop::Target::Today
                                                                : NavigatorDrop::Target::Focus;
        name = SDLocalization::text(r.sectionKind == NavSectionKind::Today ? "STR_TODAY" : "STR_BADGE_TYPE_FOCUS");
    } else {
        if (!data)
            return false;
        switch (r.sectionKind) {
        case NavSectionKind::Tags: request.target = NavigatorDrop::Target::Tag; break;
        case NavSectionKind::Boards: request.target = NavigatorDrop::Target::Board; break;
        case NavSectionKind::Markers: request.target = NavigatorDrop::Target::Marker; break;
        case NavSectionKind::Projects: request.target = NavigatorDrop::Target::Project; break;
        // The remaining targets are the three people sections, which canDrop() admits.
        default: request.target = NavigatorDrop::Target::Person; break;
        }
        // An item without a cell uid cannot be a target.
        request.targetUid = data->getCellUid();
        if (request.targetUid.isEmpty())
            return false;
        // The name is kept for the toast that confirms the drop.
        name = data->name;
    }
    request.login = settings().login();
    const QDate today = localToday();
    // The local calendar day's 00:00:00 and 23:59:59 are stamped as UTC, which is how terms are
    // stored.
    request.todayBegin = QDateTime(today, QTime(0, 0, 0), QTimeZone::utc());
    request.todayEnd = QDateTime(today, QTime(23, 59, 59), QTimeZone::utc());
    request.addingTasksToBottom = settings().boolValue(SETTINGS_KEY::addingTasksToBottom);
    TasksCache *c = &cache();
    QPointer<NavigatorLogic> guard(this);
    // The request is copied into the worker, so later settings changes do not touch it.
    write([guard, c, request, name](DbQueue &q) {
        const NavigatorDrop::Outcome outcome = NavigatorDrop::apply(q, *c, request);
        deliver(guard, [outcome, name](NavigatorLogic &self) {
            if (outcome.failed) {
                Alerts::showErrorMessage(SDLocalization::text("STR_NAV_DROP_FAILED"));
            } else if (outcome.changed > 0) {
                self.toast(toastTitle(name));
                if (self.m_services.postEvent) {
                    if (outcome.taskToProject)
                        self.m_services.postEvent(
                            QStringLiteral("drop_task_to_project"), QStringLiteral("multi"), true);
                    if (outcome.taskToPerson)
                        self.m_services.postEvent(
                            QStringLiteral("drop_task_to_teammate"), QStringLiteral("multi"), true);
                }
                // Success reloads all lists, the board when a card was made or moved, and starts a
                // sync.
                SDChangingList::updateAll(self.center(), self.settings());
                if (outcome.boardChanged && self.recreateBoard)
                    self.recreateBoard();
                if (self.m_services.startSync)
                    self.m_services.startSync();
            } else {
                // Nothing was written: say why.
                const char *why = outcome.foreign > 0 ? "STR_NAV_DROP_NOT_YOURS"
                    : outcome.alreadyThere > 0       ? "STR_NAV_DROP_ALREADY"
                                                     : "STR_NAV_DROP_UNKNOWN";
                self.toast(SDLocalization::text(why));
            }
            Q_EMIT self.operationFinished();
        });
    });
    return true;
}

// ---- calendar --------------------------------------------------------------------------------

void NavigatorLogic::updateDaysIdForCalendar(qint32 first, qint32 last, bool hideCompletedTasks)
{
    // Asked from inside the calendar's fill: the window moves now, its days arrive later and
    // the calendar is drawn again then.
    m_dayWindow = std::make_pair(first, last);
    m_daysHide = hideCompletedTasks;
    // The day marks are read again for the new window.
    refreshCalendarDays();
}

void NavigatorLogic::refreshCalendarDays()
{
    // Nothing is read until the calendar has asked for a window.
    if (!m_dayWindow || m_daysScheduled)
        return;
    m_daysScheduled = true;
    // One read for every request of this turn of the event loop (a sync commits often), and
    // one more for those that come while a read runs.
    QTimer::singleShot(0, this, [this] {
        m_daysScheduled = false;
        if (m_daysRunning) {
            m_daysPending = true;
            return;
        }
        readCalendarDays();
    });
}

void NavigatorLogic::readCalendarDays()
{
    DbQueue *q = queue();
    if (!q || !m_dayWindow)
        return;
    // After start(), the stored setting overrides the hide flag the calendar passed in.
    if (m_started)
        m_daysHide = settings().boolValue(SETTINGS_KEY::hideCompletedTasks);
    m_daysRunning = true;
    // Each read gets a number. Only the newest read's result is kept.
    const quint64 request = ++m_daysRequest;
    const auto [first, last] = *m_dayWindow;
    // Each day in the window that has a non-temporary task for the user, or one without a
    // performer; grouping returns each day once.
    QString sql = QStringLiteral(
        "select t.ordinalDayInEra from tasks t where t.isTempEntity == 0 and t.ordinalDayInEra "
        ">= ? and t.ordinalDayInEra <= ? and ( t.performerIsCurrentUser = 1 or t.existPerformer "
        "= 0 )");
    if (m_daysHide)
        sql += QStringLiteral(" and") + SDTaskListDataSource::notCompletedCondition();
    sql += QStringLiteral(" group by t.ordinalDayInEra order by t.ordinalDayInEra");
    QPointer<NavigatorLogic> self(this);
    background([self, q, sql, first = first, last = last, request] {
        QSet<qint32> days;
        const Result<void> read = q->sync([&](Database &db) {
            return db.forEachView(sql, { first, last }, [&](const RowView &row) {
                // A row whose day is null is skipped, and the read goes on.
                if (const std::optional<qint32> day = row.int32(0))
                    days.insert(*day);
                return true;
            });
        });
        if (!read.ok())
            // The marks stay as last read.
            VLOG_W(QStringLiteral("the calendar's days were not read: ") + read.error().detail);
        deliver(self, [days, request, ok = read.ok()](NavigatorLogic &logic) {
            logic.m_daysRunning = false;
            // A failed or superseded read leaves m_daysWithTasks as it was.
            if (ok && request == logic.m_daysRequest) {
                logic.m_daysWithTasks = days;
                Q_EMIT logic.calendarDaysChanged();
            }
            // Requests that came while this read ran get a single follow-up read.
            if (logic.m_daysPending) {
                logic.m_daysPending = false;
                logic.readCalendarDays();
            }
        });
    });
}

void NavigatorLogic::showTasksOfDay(const QDate &day)
{
    if (!day.isValid())
        return;
    // Clears the navigator's selection so no row stays highlighted over the day's list.
    clearCurrentSelection();
    auto list = std::make_shared<SDDataSourceFromTerm>(
        QDateTime(day, QTime(0, 0), QTimeZone::utc()), m_lists->context());
    if (onOpen)
        onOpen(Open { Open::Kind::List, std::move(list), {}, {} });
}

// ---- banner ----------------------------------------------------------------------------------

QString NavigatorLogic::bannerText() const
{
    // The text comes from the settings, with "Error" when none is stored.
    return settings().stringValue(SETTINGS_KEY::offerTextRu).value_or(QStringLiteral("Error"));
}

void NavigatorLogic::hideBanner()
{
    // The hide is stored even when the banner is not currently shown.
    settings().setValue(true, SETTINGS_KEY::offerHide);
    if (!m_needPresentMessage)
        return;
    m_needPresentMessage = false;
    rebuildRows();
    // The navigator update is posted two seconds later, on the next refresh path.
    QTimer::singleShot(2000, this, [this] { SDChangingList::updateNavigator(center(), settings()); });
}

// ---- toasts ----------------------------------------------------------------------------------

QString NavigatorLogic::toastTitle(const QString &name)
{
    const QString label = SDLocalization::text("STR_GOTODAY_HELP_LABEL");
    // The title is the label's first word, a dash, then the target's name. A label whose first
    // word is "Moved" gives "Moved - Inbox" for a target named Inbox.
    return label.split(QLatin1Char(' ')).value(0) + QStringLiteral(" - ") + name;
}

void NavigatorLogic::toast(const QString &title)
{
    // The toast is posted as a notification carrying its title.
    center().post(QString(NotificationName::showToastNotification), {},
        QVariantMap { { QString(kShowToastTitleKey), title } });
}

} // namespace velmora
