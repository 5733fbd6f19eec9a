#include "ViewControllers/Navigator/NavigatorSnapshot.h"

#include "ViewControllers/Navigator/NavigatorTopLevel.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/Colleagues.h"
#include "Core/Records/RecordIcons.h"
#include "Core/Records/SqlJson.h"
#include "Core/TaskCache/TasksCache.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

namespace {

constexpr qint32 kNote = 3;

QString notCompleted()
{
    return SDTaskListDataSource::notCompletedCondition();
}

// The signed-in login as the queries use it; "ERROR" stands in for none, as nobody has it.
QString loginOr(const std::optional<QString> &login)
{
    return login && !login->isEmpty() ? *login : QStringLiteral("ERROR");
}

QString peopleSelect(const QString &emailColumn, bool distinct)
{
    return QStringLiteral("select %1case when u.orderInt is not null then u.orderInt else %2 end "
                          "as orderInt, %3 as email, emps.id as id, u.uid as uid, "
                          "case when u.title is not null then u.title when emps.name is not null "
                          "then emps.name else %3 end as name, UserPhotos.pathToFile as "
                          "userImageFile from Tasks ts left join Employees emps on emps.email = %3 "
                          "left join Users u on u.login = %3 "
                          "left join (select userUid, max(pathToFile) as pathToFile from "
                          "UserPhotos group by userUid) UserPhotos on u.uid = UserPhotos.userUid ")
        .arg(distinct ? QStringLiteral("distinct ") : QString())
        .arg(Colleagues::kUnordered)
        .arg(emailColumn);
}

SDNavCellData readRow(const Row &row, NavRowKind kind)
{
    SDNavCellData d;
    d.kind = kind;
    if (!row.isNull(QStringLiteral("id")))
        d.id = row.int64(QStringLiteral("id"));
    d.uid = row.optionalText(QStringLiteral("uid"));
    d.name = row.text(QStringLiteral("name"));
    if (row.hasColumn(QStringLiteral("parentUid"))) {
        d.parentUid = row.optionalText(QStringLiteral("parentUid"));
        if (d.parentUid && d.parentUid->isEmpty())
            d.parentUid.reset();
    }
    if (row.hasColumn(QStringLiteral("collapsed")))
        d.collapsed = row.boolean(QStringLiteral("collapsed"));
    if (row.hasColumn(QStringLiteral("creatorIsCurrentUser")))
        d.creatorIsCurrentUser = row.boolean(QStringLiteral("creatorIsCurrentUser"));
    if (row.hasColumn(QStringLiteral("sharedUsers")))
        d.sharedUsers = row.optionalText(QStringLiteral("sharedUsers"));
    if (row.hasColumn(QStringLiteral("orderInt")) && !row.isNull(QStringLiteral("orderInt")))
        d.orderInt = row.int64(QStringLiteral("orderInt"));
    if (row.hasColumn(QStringLiteral("backColor")))
        d.backColor = row.optionalText(QStringLiteral("backColor"));
    if (row.hasColumn(QStringLiteral("textColor")))
        d.textColor = row.optionalText(QStringLiteral("textColor"));
    if (row.hasColumn(QStringLiteral("color")))
        d.color = row.optionalText(QStringLiteral("color"));
    if (row.hasColumn(QStringLiteral("isSharedBoard")))
        d.isSharedBoard = row.boolean(QStringLiteral("isSharedBoard"));
    if (row.hasColumn(QStringLiteral("email")))
        d.email = row.text(QStringLiteral("email"));
    if (row.hasColumn(QStringLiteral("userImageFile")))
        d.userImageFile = row.optionalText(QStringLiteral("userImageFile"));
    return d;
}

// Keys compared as the counting queries compare: uids and e-mails exactly, tag uids ignoring
// ASCII case (LIKE).
std::string exactKey(const QString &text)
{
    return text.toStdString();
}

// Folds ASCII letters in place, as LIKE compares them.
void foldAsciiCase(std::string &key)
{
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

std::string tagKey(std::string_view utf8)
{
    std::string key(utf8);
    foldAsciiCase(key);
    return key;
}

struct TransparentHash
{
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KeyIndex = std::unordered_map<std::string, std::vector<int>, TransparentHash, std::equal_to<>>;
using KeySet = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

// The rows of one counted kind: key → row positions, and the tasks counted per row (positions
// in the pass).
struct Tally
{
    KeyIndex index;
    std::vector<std::vector<int>> tasks;

    void add(std::string key, int row) { index[std::move(key)].push_back(row); }
    void prepare(size_t rows) { tasks.assign(rows, {}); }
    bool empty() const { return index.empty(); }
    // Tasks come in pass order, so a task the row already holds is its last: a list naming one
    // tag twice counts the task once.
    void count(std::string_view key, int task)
    {
        const auto it = index.find(key);
        if (it == index.end())
            return;
        for (int row : it->second) {
            std::vector<int> &counted = tasks[size_t(row)];
            if (counted.empty() || counted.back() != task)
                counted.push_back(task);
        }
    }
};

// The tasks of one person, by e-mail; the key is made only for an e-mail not met before.
void addByEmail(KeyIndex &index, std::string_view email, int task)
{
    auto it = index.find(email);
    if (it == index.end())
        it = index.emplace(std::string(email), std::vector<int>()).first;
    it->second.push_back(task);
}

// What the one pass over the tasks gathers.
struct TaskPass
{
    // Every task's uid in the pass's order, the stored UTF-8 texts one after another: a pass
    // over 100,000 tasks makes no string per task.
    std::string uidBytes;
    std::vector<size_t> uidEnds;
    std::vector<std::vector<int>> lists; // per counted list: its tasks
    Tally projects;
    Tally tags;
    Tally markers;
    Tally staff;
    // The tasks counted on a person of the task-based sections, by their e-mail (the rows are
    // known only after the pass has found the people).
    KeyIndex ordersByEmail;
    KeyIndex assignedByEmail;
    // The people of the two task-based sections, each once, in order of first appearance.
    QStringList ordersFromMeEmails;
    QStringList assignedToMeEmails;
    KeySet seenOrders;
    KeySet seenAssigned;
};

std::string_view view(QByteArrayView bytes)
{
    return std::string_view(bytes.data(), size_t(bytes.size()));
}

int taskCount(const TaskPass &pass)
{
    return int(pass.uidEnds.size());
}

void addUid(TaskPass &pass, std::string_view uid)
{
    pass.uidBytes.append(uid);
    pass.uidEnds.push_back(pass.uidBytes.size());
}

// The cached node of every task of the pass (null: not cached), each uid read into one reused
// string for the lookup.
std::vector<TasksCache::NodePtr> cachedNodesOfPass(const TasksCache &cache, const TaskPass &pass)
{
    std::vector<TasksCache::NodePtr> nodes(pass.uidEnds.size());
    QString uid;
    size_t start = 0;
    for (size_t i = 0; i < pass.uidEnds.size(); ++i) {
        const std::string_view bytes(pass.uidBytes.data() + start, pass.uidEnds[i] - start);
        start = pass.uidEnds[i];
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; })) {
            uid.resize(qsizetype(bytes.size()));
            QChar *out = uid.data();
            for (char c : bytes)
                *out++ = QLatin1Char(c);
        } else {
            uid = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        }
        nodes[i] = cache.getUnsafeTaskData(uid);
    }
    return nodes;
}

// Adds a person once, in order of first appearance.
void addPerson(KeySet &seen, QStringList &people, std::string_view email)
{
    if (seen.find(email) != seen.end())
        return;
    seen.emplace(email);
    people << QString::fromUtf8(email.data(), qsizetype(email.size()));
}

// How many lists the pass answers in its one column of list bits; any more run alone.
constexpr size_t kListsInOnePass = 62;

// The pass: every task with the columns the rows test and one column whose bits say which
// counted lists hold the task (each list's own condition, under the lists' rules for drafts and
// finished tasks). The conditions of the rows are those of rowTasksSql(); of the people sections
// those of their row queries.
//
// The list bits are one CASE: SQLite evaluates a CASE's conditions with early exits, where the
// same conditions as result values would be worked out whole for every task. A task the lists
// all leave out (a draft, a finished task while those are hidden) stops at the first test.
// Projects' uids are unique and Tasks' ids their key, so the join keeps each task once.
Result<void> passOverTasks(Database &db, TaskPass &pass, const NavigatorSnapshot::Input &in,
    const std::vector<int> &combined, qsizetype expectedTasks)
{
    TaskListSql sql;
    sql << QStringLiteral("select t.uid, t.projectUid, t.tagUidsStr, t.markerUid, t.customerEmail, "
                          "t.performerEmail, t.status, t.isTempEntity, t.customerIsCurrentUser, "
                          "t.performerIsCurrentUser, t.existPerformer");
    if (!combined.empty()) {
        sql << QStringLiteral(", case when t.isTempEntity == 0");
        if (in.hideCompletedTasks)
            sql << QStringLiteral(" and") << notCompleted();
        sql << QStringLiteral(" then 0");
        for (size_t c = 0; c < combined.size(); ++c) {
            sql << QStringLiteral(" + (case when (") << *in.lists[size_t(combined[c])].condition
                << QStringLiteral(") then %1 else 0 end)").arg(qint64(1) << c);
        }
        sql << QStringLiteral(" else 0 end");
    }
    // The projects' join is the one the lists that read "t_project" make.
    sql << QStringLiteral(" from Tasks t left join Projects t_project on t.projectUid = "
                          "t_project.uid");
    constexpr int kListBits = 11;
    const bool hide = in.hideCompletedTasks;
    pass.uidEnds.reserve(size_t(std::max<qsizetype>(expectedTasks, 0)));
    std::string scratch;
    return db.forEachView(sql.sql, sql.binds, [&](const RowView &r) {
        const int task = taskCount(pass);
        addUid(pass, view(r.utf8(0)));
        if (!combined.empty()) {
            const qint64 bits = r.int64(kListBits).value_or(0);
            for (size_t c = 0; bits != 0 && c < combined.size(); ++c) {
                if (bits & (qint64(1) << c))
                    pass.lists[size_t(combined[c])].push_back(task);
            }
        }
        const qint32 status = r.int32(6).value_or(0);
        const bool note = status == kNote; // notes are never counted on a row
        const bool temp = r.int64(7).value_or(0) != 0;
        const bool customer = r.int64(8).value_or(0) != 0;
        const bool performer = r.int64(9).value_or(0) != 0;
        const bool completed = status == 1 || status == 7
            || (!customer && performer && (status == 5 || status == 8));
        if (!note && !completed && !pass.projects.empty() && !r.isNull(1))
            pass.projects.count(view(r.utf8(1)), task);
        if (!note && (!hide || !completed) && !pass.tags.empty() && !r.isNull(2)) {
            // Each entry between "..", folded as LIKE folds it; the tally counts the task once
            // however often the list names a tag.
            const std::string_view list = view(r.utf8(2));
            size_t start = 0;
            while (start <= list.size()) {
                size_t end = list.find("..", start);
                if (end == std::string_view::npos)
                    end = list.size();
                if (end > start) {
                    scratch.assign(list.substr(start, end - start));
                    foldAsciiCase(scratch);
                    pass.tags.count(scratch, task);
                }
                start = end + 2;
            }
        }
        if (temp)
            return true;
        if (!note && !completed && !pass.markers.empty() && !r.isNull(3))
            pass.markers.count(view(r.utf8(3)), task);
        if (!note && !completed && performer && !r.isNull(4))
            addByEmail(pass.assignedByEmail, view(r.utf8(4)), task);
        if (!note && status != 1 && status != 7 && customer && !r.isNull(5))
            addByEmail(pass.ordersByEmail, view(r.utf8(5)), task);
        if (!note && !completed && !pass.staff.empty() && !r.isNull(5))
            pass.staff.count(view(r.utf8(5)), task);
        // The people sections' rows: those who author what the user performs (not finished,
        // ready or rejected), and those who perform what the user authored (not finished).
        if (performer && !customer && status != 1 && status != 7 && status != 5 && status != 8
            && !r.isNull(4))
            addPerson(pass.seenAssigned, pass.assignedToMeEmails, view(r.utf8(4)));
        const bool existPerformer = r.int64(10).value_or(0) != 0;
        if (customer && !performer && existPerformer && status != 1 && status != 7
            && !r.isNull(5))
            addPerson(pass.seenOrders, pass.ordersFromMeEmails, view(r.utf8(5)));
        return true;
    });
}

// The tasks of each person row, from the pass's tasks by e-mail.
std::vector<std::vector<int>> peopleTasks(const KeyIndex &byEmail, const std::vector<SDNavCellData> &rows)
{
    std::vector<std::vector<int>> out(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto it = byEmail.find(exactKey(rows[i].email));
        if (it != byEmail.end())
            out[i] = it->second;
    }
    return out;
}

// The rows of a people section for the e-mails the pass found, as its row query gives them.
TaskListSql peopleRows(const QStringList &emails)
{
    TaskListSql q;
    q << QStringLiteral("select case when u.orderInt is not null then u.orderInt else %1 end as "
                        "orderInt, x.value as email, emps.id as id, u.uid as uid, case when "
                        "u.title is not null then u.title when emps.name is not null then "
                        "emps.name else x.value end as name, UserPhotos.pathToFile as "
                        "userImageFile from json_each(?) x left join Employees emps on "
                        "emps.email = x.value left join Users u on u.login = x.value left join "
                        "(select userUid, max(pathToFile) as pathToFile from UserPhotos group by "
                        "userUid) UserPhotos on u.uid = UserPhotos.userUid group by x.value, "
                        "emps.id order by orderInt, name, email")
             .arg(Colleagues::kUnordered);
    q.binds << SqlJson::array(emails);
    return q;
}

// Pictures are kept across refreshes while what they are made of stays the same (a colour, a
// photo file of the same size and time), so an unchanged row keeps the very same picture and the
// view redraws only rows that changed.
QImage cachedIcon(const QString &key, const std::function<QImage()> &make)
{
    static std::mutex mutex;
    static QHash<QString, QImage> icons;
    {
        std::lock_guard lock(mutex);
        const auto it = icons.constFind(key);
        if (it != icons.constEnd())
            return *it;
    }
    QImage image = make();
    std::lock_guard lock(mutex);
    // Bounded: colours are few; photos change rarely. A full cache starts again.
    if (icons.size() > 2000)
        icons.clear();
    icons.insert(key, image);
    return image;
}

QImage rowIcon(const SDNavCellData &row, const DataFolder &folder)
{
    switch (row.kind) {
    case NavRowKind::Tag:
        return cachedIcon(QStringLiteral("tag:") + row.backColor.value_or(QString()), [&] {
            return RecordIcons::tinted(RecordIcons::tagTemplate(), RecordIcons::tintForHex(row.backColor));
        });
    case NavRowKind::Marker:
        return cachedIcon(QStringLiteral("marker:") + row.backColor.value_or(QString()), [&] {
            return RecordIcons::marker(RecordIcons::tintForHex(row.backColor));
        });
    case NavRowKind::User: {
        if (!row.userImageFile || row.userImageFile->isEmpty())
            return {};
        const std::optional<QString> path = folder.filePath(*row.userImageFile);
        if (!path)
            return {};
        const QFileInfo file(*path);
        if (!file.exists())
            return {};
        const QString key = QStringLiteral("photo:%1:%2:%3")
                                .arg(*path)
                                .arg(file.size())
                                .arg(file.lastModified().toMSecsSinceEpoch());
        return cachedIcon(key, [&] {
            return Colleagues::photo(row.userImageFile, folder, NavigatorSnapshot::kIconPixels);
        });
    }
    default:
        return {};
    }
}

} // namespace

TaskListSql NavigatorSnapshot::rowSql(NavSectionKind kind, const std::optional<QString> &login)
{
    TaskListSql q;
    const QString projects = QStringLiteral(
        "select p.id as id, p.uid as uid, p.name as name, p.parentUid as parentUid, "
        "p.orderInt as orderInt, p.collapsed as collapsed, p.creatorIsCurrentUser as "
        "creatorIsCurrentUser, p.sharedUsers as sharedUsers from Projects p ");
    const QString projectOrder = QStringLiteral(" order by p.orderInt, p.name");
    switch (kind) {
    case NavSectionKind::Projects:
        q << projects << QStringLiteral("where p.creatorIsCurrentUser = 1") << projectOrder;
        return q;
    case NavSectionKind::AvailableProjects:
        // Someone else's project that names the user as a whole member entry.
        q << projects << QStringLiteral("where p.creatorIsCurrentUser = 0 and ")
          << LikePattern::listEntryCondition(QStringLiteral("p.sharedUsers"));
        q.binds << LikePattern::entryPattern(loginOr(login));
        q << projectOrder;
        return q;
    case NavSectionKind::Boards:
    case NavSectionKind::AvailableBoards: {
        const QString l = loginOr(login);
        const QString pattern = LikePattern::entryPattern(l);
        q << QStringLiteral("select bd.id as id, bd.uid as uid, bd.name as name, bd.parentUid as "
                            "parentUid, bd.collapsed as collapsed, bd.color as color, "
                            "bd.creatorIsCurrentUser as creatorIsCurrentUser, "
                            "(bd.EmailCreator <> ? and (")
          << LikePattern::listEntryCondition(QStringLiteral("bd.admins")) << QStringLiteral(" or ")
          << LikePattern::listEntryCondition(QStringLiteral("bd.reads")) << QStringLiteral(" or ")
          << LikePattern::listEntryCondition(QStringLiteral("bd.writes"))
          << QStringLiteral(") and bd.creatorIsCurrentUser = 0) as isSharedBoard from Boards bd "
                            "where isSharedBoard = ")
          << (kind == NavSectionKind::Boards ? QStringLiteral("0") : QStringLiteral("1"))
          << QStringLiteral(" order by bd.orderNew, bd.name");
        q.binds << l << pattern << pattern << pattern;
        return q;
    }
    case NavSectionKind::Tags:
        q << QStringLiteral("select tg.id as id, tg.uid as uid, tg.name as name, tg.parentUid as "
                            "parentUid, tg.collapsed as collapsed, tg.backColor as backColor, "
                            "tg.creatorIsCurrentUser as creatorIsCurrentUser from Tags tg where "
                            "tg.creatorIsCurrentUser = 1 order by tg.orderInt, tg.name");
        return q;
    case NavSectionKind::Markers:
        q << QStringLiteral("select m.id as id, m.uid as uid, m.name as name, m.backColor as "
                            "backColor, m.textColor as textColor, m.creatorIsCurrentUser as "
                            "creatorIsCurrentUser from Markers m where m.creatorIsCurrentUser = 1 "
                            "order by m.orderInt desc, m.name");
        return q;
    case NavSectionKind::AssignedToMe:
        q << peopleSelect(QStringLiteral("ts.customerEmail"), false)
          << QStringLiteral("where ts.isTempEntity == 0 and ts.performerIsCurrentUser = 1 and "
                            "ts.customerIsCurrentUser = 0 and not (ts.status = 1 or ts.status = 7 "
                            "or ts.status = 5 or ts.status = 8) group by ts.customerEmail, emps.id "
                            "order by orderInt, name, email");
        return q;
    case NavSectionKind::OrdersFromMe:
        q << peopleSelect(QStringLiteral("ts.performerEmail"), true)
          << QStringLiteral("where ts.isTempEntity == 0 and ts.performerEmail is not null and "
                            "ts.performerIsCurrentUser = 0 and ts.customerIsCurrentUser = 1 and "
                            "ts.existPerformer and not (ts.status = 1 or ts.status = 7) group by "
                            "ts.performerEmail, emps.id order by orderInt, name, email");
        return q;
    case NavSectionKind::Staff:
        q << Colleagues::staffSql();
        return q;
    default:
        return q;
    }
}

TaskListSql NavigatorSnapshot::rowTasksSql(NavSectionKind kind, const QString &u, bool hide)
{
    TaskListSql q;
    switch (kind) {
    case NavSectionKind::Projects:
    case NavSectionKind::AvailableProjects:
        q << QStringLiteral("select t.uid from Tasks t where t.projectUid = ");
        q.bind(u);
        q << QStringLiteral(" and t.status <> 3 and") << notCompleted();
        return q;
    case NavSectionKind::Tags:
        q << QStringLiteral("select t.uid from Tasks t where ")
          << LikePattern::listEntryCondition(QStringLiteral("t.tagUidsStr"));
        q.binds << LikePattern::entryPattern(u);
        q << QStringLiteral(" and t.status <> 3 ");
        if (hide)
            q << QStringLiteral(" and") << notCompleted();
        return q;
    case NavSectionKind::Markers:
        q << QStringLiteral("select t.uid from Tasks t where t.isTempEntity == 0 and t.markerUid = ");
        q.bind(u);
        q << QStringLiteral(" and t.status <> 3 and") << notCompleted();
        return q;
    case NavSectionKind::AssignedToMe:
        q << QStringLiteral("select t.uid from Tasks t where t.isTempEntity == 0 and "
                            "t.performerIsCurrentUser = 1 and t.customerEmail = ");
        q.bind(u);
        q << QStringLiteral(" and t.status <> 3 and") << notCompleted();
        return q;
    case NavSectionKind::OrdersFromMe:
        q << QStringLiteral("select t.uid from Tasks t where t.isTempEntity == 0 and "
                            "t.customerIsCurrentUser = 1 and t.performerEmail = ");
        q.bind(u);
        q << QStringLiteral(" and t.status <> 3 and not (t.status = 1 or t.status = 7) ");
        return q;
    case NavSectionKind::Staff:
        q << QStringLiteral("select t.uid from Tasks t where t.isTempEntity == 0 and t.performerEmail = ");
        q.bind(u);
        q << QStringLiteral(" and t.status <> 3 and") << notCompleted();
        return q;
    case NavSectionKind::Boards:
    case NavSectionKind::AvailableBoards:
        q << QStringLiteral("select c.uid from Cards c where c.board = ");
        q.bind(u);
        return q;
    default:
        return q;
    }
}

NavigatorSnapshot NavigatorSnapshot::build(
    DbQueue &queue, const TasksCache &cache, const DataFolder &folder, Input input)
{
    NavigatorSnapshot out;
    out.input = std::move(input);
    const Input &in = out.input;

    std::vector<NavSectionKind> sections = { NavSectionKind::Projects,
        NavSectionKind::AvailableProjects, NavSectionKind::Boards,
        NavSectionKind::AvailableBoards };
    if (in.showTags)
        sections.push_back(NavSectionKind::Tags);
    if (in.showMarkers)
        sections.push_back(NavSectionKind::Markers);
    if (in.showEmployees)
        sections.push_back(NavSectionKind::Staff);

    TaskPass pass;
    pass.lists.resize(in.lists.size());
    std::vector<int> combined; // the lists answered by the pass
    std::vector<int> alone; // the lists that run their own SELECT
    for (int k = 0; k < int(in.lists.size()); ++k)
        (in.lists[size_t(k)].condition && combined.size() < kListsInOnePass ? combined : alone)
            .push_back(k);
    std::vector<std::optional<QStringList>> aloneUids(in.lists.size());
    QHash<QString, int> cardsPerBoard;
    bool cardsRead = false;
    bool passRead = false;

    auto readRows = [&](Database &db, NavSectionKind kind, const TaskListSql &sql) {
        Result<Rows> rows = db.fetchAll(sql.sql, sql.binds);
        if (!rows.ok()) {
            VLOG_E(QStringLiteral("navigator: the rows of %1 could not be read: %2")
                       .arg(SDNavigatorSection::className(kind), rows.error().detail));
            out.failedSections.push_back(kind);
            return;
        }
        std::vector<SDNavCellData> &list = out.rows[kind];
        const NavRowKind rowKind = *SDNavigatorSection::rowKind(kind);
        list.reserve(rows.value().size());
        for (const Row &row : rows.value())
            list.push_back(readRow(row, rowKind));
    };

    // All SQL in one block and one read transaction: the counts come from one committed state,
    // the queue is taken once, and what it returns is counted after it has been let go.
    queue.inTransaction([&](Database &db) {
        for (NavSectionKind kind : sections)
            readRows(db, kind, rowSql(kind, in.login));
        // Which rows each task key answers to; two sections of projects share one tally, their
        // positions following each other.
        auto fill = [&](Tally &tally, std::initializer_list<NavSectionKind> kinds, bool tags) {
            int offset = 0;
            for (NavSectionKind kind : kinds) {
                const auto it = out.rows.find(kind);
                if (it == out.rows.end())
                    continue;
                for (int i = 0; i < int(it->second.size()); ++i) {
                    const QString key = it->second[size_t(i)].getCellUid();
                    if (!key.isEmpty())
                        tally.add(tags ? tagKey(key.toStdString()) : exactKey(key), offset + i);
                }
                offset += int(it->second.size());
            }
            tally.prepare(size_t(offset));
        };
        fill(pass.projects, { NavSectionKind::Projects, NavSectionKind::AvailableProjects }, false);
        fill(pass.tags, { NavSectionKind::Tags }, true);
        fill(pass.markers, { NavSectionKind::Markers }, false);
        fill(pass.staff, { NavSectionKind::Staff }, false);

        if (Result<void> read = passOverTasks(db, pass, in, combined, cache.taskCount());
            read.ok()) {
            passRead = true;
        } else {
            // Every row keeps 0, and each list runs alone, so one failing list leaves the others.
            VLOG_E(QStringLiteral("navigator: the tasks could not be counted in one pass: ")
                + read.error().detail);
            pass = TaskPass();
            pass.lists.resize(in.lists.size());
            alone.insert(alone.end(), combined.begin(), combined.end());
            // The tasks the lists are counted against.
            if (Result<QStringList> all = db.fetchStrings(QStringLiteral("select uid from Tasks"));
                all.ok())
                for (const QString &uid : all.value())
                    addUid(pass, uid.toStdString());
            else
                VLOG_E(QStringLiteral("navigator: the tasks could not be read: ") + all.error().detail);
        }
        for (int k : alone) {
            const TaskListSql &sql = in.lists[size_t(k)].sql;
            Result<QStringList> uids = db.fetchStrings(sql.sql, sql.binds);
            if (!uids.ok()) {
                VLOG_E(QStringLiteral("navigator: the list of %1 could not be counted: %2")
                           .arg(SDNavigatorSection::className(in.lists[size_t(k)].kind),
                               uids.error().detail));
                continue;
            }
            aloneUids[size_t(k)] = std::move(uids.value());
        }

        // The people of the task-based sections, then the tasks counted on each of them (a
        // second, smaller walk over what the pass kept would need the rows first).
        readRows(db, NavSectionKind::OrdersFromMe, peopleRows(pass.ordersFromMeEmails));
        readRows(db, NavSectionKind::AssignedToMe, peopleRows(pass.assignedToMeEmails));

        const bool anyBoard = !out.rows[NavSectionKind::Boards].empty()
            || !out.rows[NavSectionKind::AvailableBoards].empty();
        if (anyBoard) {
            const Result<void> cards = db.forEachView(
                QStringLiteral("select c.board, count(*) from Cards c where c.board is not null "
                               "group by c.board"),
                {}, [&](const RowView &r) {
                    cardsPerBoard.insert(r.text(0).value_or(QString()),
                        int(r.int64(1).value_or(0)));
                    return true;
                });
            if (!cards.ok())
                VLOG_E(QStringLiteral("navigator: the boards' cards could not be counted: ")
                    + cards.error().detail);
            else
                cardsRead = true;
        }
        return true;
    });

    NavigatorTopLevel topLevel(cache, cachedNodesOfPass(cache, pass));
    for (size_t k = 0; k < in.lists.size(); ++k) {
        // A list that ran alone counts its own uids; one the pass answered, the pass's tasks;
        // a failed one stays at 0 without a mark.
        std::optional<NavigatorTopLevel::Count> top;
        if (aloneUids[k])
            top = topLevel.count(*aloneUids[k]);
        else if (passRead && in.lists[k].condition)
            top = topLevel.count(pass.lists[k]);
        if (top)
            out.counts.set(in.lists[k].kind, qint32(top->count), top->unread);
    }

    auto apply = [&](const std::vector<std::vector<int>> &tasks,
                     std::initializer_list<NavSectionKind> kinds) {
        int offset = 0;
        for (NavSectionKind kind : kinds) {
            const auto it = out.rows.find(kind);
            if (it == out.rows.end())
                continue;
            for (int i = 0; i < int(it->second.size()); ++i) {
                SDNavCellData &row = it->second[size_t(i)];
                const size_t at = size_t(offset + i);
                if (at >= tasks.size() || tasks[at].empty())
                    continue;
                const NavigatorTopLevel::Count top = topLevel.count(tasks[at]);
                row.tasksCount = top.count;
                row.existUnreadedTasks = top.unread;
            }
            offset += int(it->second.size());
        }
    };
    apply(pass.projects.tasks, { NavSectionKind::Projects, NavSectionKind::AvailableProjects });
    apply(pass.tags.tasks, { NavSectionKind::Tags });
    apply(pass.markers.tasks, { NavSectionKind::Markers });
    apply(pass.staff.tasks, { NavSectionKind::Staff });
    if (passRead) {
        // People of the task-based sections: their tasks by author or performer, kept by the
        // pass's own positions.
        apply(peopleTasks(pass.ordersByEmail, out.rows[NavSectionKind::OrdersFromMe]),
            { NavSectionKind::OrdersFromMe });
        apply(peopleTasks(pass.assignedByEmail, out.rows[NavSectionKind::AssignedToMe]),
            { NavSectionKind::AssignedToMe });
    }

    for (NavSectionKind kind : { NavSectionKind::Boards, NavSectionKind::AvailableBoards }) {
        for (SDNavCellData &row : out.rows[kind]) {
            // Boards count their cards and never carry an unread mark.
            row.tasksCount = cardsRead && row.uid ? cardsPerBoard.value(*row.uid, 0) : 0;
            row.existUnreadedTasks = false;
        }
    }
    for (auto &[kind, list] : out.rows) {
        for (SDNavCellData &row : list)
            row.icon = rowIcon(row, folder);
    }
    return out;
}

} // namespace velmora
