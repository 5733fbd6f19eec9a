/*
 * Keeps one task of the task cache as a node of the task tree, built from a database row
 * (fromRow), a new record (forNewTask) or a server change map (updateTask). Fields sit under the
 * node's own mutex, except the status, which is an atomic that sibling filters read without
 * locking. A node owns its children through shared pointers and reaches its parent through a weak
 * one. A version counter and a stale flag let the filtered list and the re-sort notice changes to
 * the children. Database actions run on the cache's queue and touch the node only after their
 * statement succeeds.
 */
#include "Core/TaskCache/SDTaskListCellData.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Row.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/ParentRings.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/ChangeMapReader.h"
#include "Core/TaskCache/TaskNodeArena.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Core/Utils/TextPool.h"
#include "Core/Utils/Utils.h"

#include <algorithm>
#include <unordered_set>

namespace velmora {

namespace {

// The task statuses this file decides on (TASK_STATUS raw values).
constexpr qint32 kNotBegin = 0;
constexpr qint32 kCompleted = 1;
constexpr qint32 kNote = 3;
constexpr qint32 kReady = 5;
constexpr qint32 kCancelled = 7;
constexpr qint32 kRejected = 8;

// ---- Record values (what a record's encode() writes) ----

bool isAbsent(const QVariant &v)
{
    // Besides an invalid or null variant, SDRecord's own null marker also counts as no value, so
    // every reader below treats the three alike.
    return !v.isValid() || v.isNull() || SDRecord::isNullValue(v);
}

std::optional<QString> recordText(const QVariant &v)
{
    if (isAbsent(v))
        return std::nullopt;
    // Bytes are decoded as UTF-8; any other kind goes through the variant's text conversion.
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

std::optional<QDateTime> recordDate(const QVariant &v)
{
    if (isAbsent(v))
        return std::nullopt;
    // A date-time value is converted to UTC; any other kind is read as text by Row::parseDate.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toUTC();
    return Row::parseDate(v.toString());
}

bool recordBool(const QVariant &v, bool fallback)
{
    if (isAbsent(v))
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // A value that does not convert to a whole number, such as "yes", gives the fallback rather
    // than false; "0" gives false and "2" gives true.
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n != 0 : fallback;
}

qint64 recordInt(const QVariant &v, qint64 fallback)
{
    if (isAbsent(v))
        return fallback;
    // As with booleans, an unconvertible value gives the fallback: recordInt("abc", 0) is 0.
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

// ---- Change-map values ----

// "1" is true; other texts are false; other kinds leave the flag alone.
void mergeFlag(const ChangeMapReader &changes, QLatin1StringView column, bool &field)
{
    if (const std::optional<QString> text = changes.text(column))
        field = *text == QLatin1String("1");
}

void mergeOptionalText(const ChangeMapReader &changes, QLatin1StringView column,
    Nullable<QString> &field)
{
    // A present key always overwrites the field with whatever text() yields, including no value;
    // only an absent key leaves the field as it is.
    if (changes.contains(column))
        field = changes.text(column);
}

void mergeDate(const ChangeMapReader &changes, QLatin1StringView column,
    Nullable<QDateTime> &field)
{
    // The same rule holds for dates: presence of the key, not its value, decides whether the field
    // changes.
    if (changes.contains(column))
        field = changes.date(column);
}

// A text holding a 32-bit whole number sets it, any other text clears it; other kinds leave it.
void mergeSeconds(const ChangeMapReader &changes, QLatin1StringView column,
    std::optional<qint32> &field)
{
    if (const std::optional<QString> text = changes.text(column))
        field = Utils::parseInt32(*text);
}

template <typename T>
bool reportFailure(const Result<T> &r, const QString &what, const QString &uid)
{
    // Logs what was tried, the task uid and the error detail, then returns false, so callers can
    // return straight from a failed step.
    if (r.ok())
        return true;
    VLOG_E(QStringLiteral("error: %1 of task %2: %3").arg(what, uid, r.error().detail));
    return false;
}

} // namespace

// ---- Sort key ----

struct SDTaskListCellData::SortKey
{
    // customerKnown is set only when the cache finds the customer's user; customerOrder and
    // customerTitle take part in ordering only then.
    bool customerIsCurrentUser = false;
    bool customerKnown = false;
    qint32 customerOrder = 0;
    QString customerTitle;
    double orderNew = 0;
    QString name;
};

// ---- Construction ----

SDTaskListCellData::SDTaskListCellData(QString uid, std::optional<qint64> id)
    : m_uid(std::move(uid)), m_id(id), m_customerEmail(QString())
{
}

// Frees descendants with an explicit stack instead of nested destructor calls, so a very deep
// chain of subtasks cannot exhaust the call stack. A node still held elsewhere keeps its children
// and is only dropped from the stack.
SDTaskListCellData::~SDTaskListCellData()
{
    std::vector<Ptr> pending = std::move(m_children);
    pending.insert(pending.end(), std::make_move_iterator(m_sortedChildrens.begin()),
        std::make_move_iterator(m_sortedChildrens.end()));
    while (!pending.empty()) {
        Ptr node = std::move(pending.back());
        pending.pop_back();
        // The last owner takes the children before the node dies, so no destructor below
        // this one has any to release.
        if (node.use_count() == 1) {
            std::lock_guard lock(node->m_lock);
            std::move(node->m_children.begin(), node->m_children.end(), std::back_inserter(pending));
            std::move(node->m_sortedChildrens.begin(), node->m_sortedChildrens.end(),
                std::back_inserter(pending));
            node->m_children.clear();
            node->m_sortedChildrens.clear();
        }
    }
}

// Finds each named column's index in a result's column list, ignoring letter case; a column absent
// from the list gets -1. fromRow then reads every row by these positions.
SDTaskListCellData::RowColumns SDTaskListCellData::RowColumns::of(const QStringList &columns)
{
    const auto at = [&columns](QLatin1StringView name) {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    RowColumns c;
    c.id = at(FN_id);
    c.uid = at(FN_uid);
    c.name = at(FN_name);
    c.status = at(FN_status);
    c.tagUidsStr = at(FN_tagUidsStr);
    c.markerUid = at(FN_markerUid);
    c.projectUid = at(FN_projectUid);
    c.termBegin = at(FN_termBegin);
    c.termEnd = at(FN_termEnd);
    c.customerTermBegin = at(FN_customerTermBegin);
    c.customerTermEnd = at(FN_customerTermEnd);
    c.customerImageFile = at(FN_customerImageFile);
    c.performerImageFile = at(FN_performerImageFile);
    c.existComment = at(FN_existComment);
    c.customerIsCurrentUser = at(FN_customerIsCurrentUser);
    c.performerIsCurrentUser = at(FN_performerIsCurrentUser);
    c.existPerformer = at(FN_existPerformer);
    c.isOverdue = at(FN_isOverdue);
    c.customerEmail = at(FN_customerEmail);
    c.performerEmail = at(FN_performerEmail);
    c.orderNew = at(FN_orderNew);
    c.isRepeatTask = at(FN_isRepeatTask);
    c.isReaded = at(FN_isReaded);
    c.isFocused = at(FN_isFocused);
    c.checkList = at(FN_checkList);
    c.sharedAccess = at(FN_sharedAccess);
    c.isPerformerReaded = at(FN_isPerformerReaded);
    c.inWorkTime = at(FN_inWorkTime);
    c.time = at(FN_time);
    c.plan = at(FN_plan);
    c.parentUid = at(FN_parentUid);
    c.collapsed = at(FN_collapsed);
    return c;
}

SDTaskListCellData::Ptr SDTaskListCellData::create(QString uid, std::optional<qint64> id)
{
    // std::allocate_shared places the node and its shared-pointer control block in one allocation
    // obtained through TaskNodeAllocator.
    return std::allocate_shared<SDTaskListCellData>(TaskNodeAllocator<SDTaskListCellData>(), std::move(uid), id);
}

// Every column checked below must be present and non-null, or the row is rejected with a parse
// error naming the uid ("?" when the uid itself is missing). The other columns become absent
// values or false.
Result<SDTaskListCellData::Ptr> SDTaskListCellData::fromRow(const RowView &values, const RowColumns &c, TextPool *pool)
{
    // Texts that repeat across tasks (logins, marker and project uids) share one string.
    const auto sharedText = [&values, pool](int i) { return pool ? values.text(i, *pool) : values.text(i); };
    const std::optional<QString> uid = values.text(c.uid);
    const std::optional<QString> name = values.text(c.name);
    const std::optional<qint32> status = values.int32(c.status);
    const std::optional<bool> customerIsCurrentUser = values.boolean(c.customerIsCurrentUser);
    const std::optional<bool> performerIsCurrentUser = values.boolean(c.performerIsCurrentUser);
    const std::optional<bool> existPerformer = values.boolean(c.existPerformer);
    const std::optional<double> orderNew = values.real(c.orderNew);
    const std::optional<bool> isReaded = values.boolean(c.isReaded);
    const std::optional<bool> isFocused = values.boolean(c.isFocused);
    const std::optional<bool> isPerformerReaded = values.boolean(c.isPerformerReaded);
    const std::optional<bool> collapsed = values.boolean(c.collapsed);
    if (!uid || !name || !status || !customerIsCurrentUser || !performerIsCurrentUser
        || !existPerformer || !orderNew || !isReaded || !isFocused || !isPerformerReaded
        || !collapsed) {
        return Error::parse(QStringLiteral("Tasks: row of task %1 lacks a required column")
                                .arg(uid.value_or(QStringLiteral("?"))));
    }

    // The id may be absent; a node without one counts as inline (see isInlineTask).
    auto node = create(*uid, values.int64(c.id));
    // Not published yet: no lock needed.
    SDTaskListCellData &n = *node;
    n.m_name = *name;
    n.m_status.store(*status, std::memory_order_relaxed);
    n.m_tagUidsStr = values.text(c.tagUidsStr);
    n.m_markerUid = sharedText(c.markerUid);
    n.m_projectUid = sharedText(c.projectUid);
    n.m_termBegin = values.date(c.termBegin);
    n.m_termEnd = values.date(c.termEnd);
    n.m_customerTermBegin = values.date(c.customerTermBegin);
    n.m_customerTermEnd = values.date(c.customerTermEnd);
    n.m_customerImageFile = sharedText(c.customerImageFile);
    n.m_performerImageFile = sharedText(c.performerImageFile);
    n.m_existComment = values.boolean(c.existComment).value_or(false);
    n.m_customerIsCurrentUser = *customerIsCurrentUser;
    n.m_performerIsCurrentUser = *performerIsCurrentUser;
    n.m_existPerformer = *existPerformer;
    n.m_isOverdue = values.boolean(c.isOverdue).value_or(false);
    n.m_customerEmail = sharedText(c.customerEmail);
    n.m_performerEmail = sharedText(c.performerEmail);
    n.m_orderNew = *orderNew;
    n.m_isRepeatTask = values.boolean(c.isRepeatTask).value_or(false);
    n.m_isReaded = *isReaded;
    n.m_isFocused = *isFocused;
    n.m_checkList = values.text(c.checkList);
    n.m_sharedAccess = sharedText(c.sharedAccess);
    n.m_isPerformerReaded = *isPerformerReaded;
    n.m_inWorkTime = values.date(c.inWorkTime);
    n.m_time = values.int32(c.time);
    n.m_plan = values.int32(c.plan);
    n.m_parentUid = values.text(c.parentUid);
    n.m_collapsed = *collapsed;
    return node;
}

SDTaskListCellData::Ptr SDTaskListCellData::forNewTask(const SDRecord::ColumnValues &task,
    std::optional<qint64> id, Database *db, const QDateTime &startOfToday)
{
    const auto value = [&task](QLatin1StringView column) { return task.value(QString(column)); };
    // Missing columns take defaults: empty uid and name, status not begun, collapsed and
    // performer-read true, and the other flags false.
    auto node = create(recordText(value(FN_uid)).value_or(QString()), id);
    SDTaskListCellData &n = *node;
    n.m_name = recordText(value(FN_name)).value_or(QString());
    n.m_status.store(qint32(recordInt(value(FN_status), kNotBegin)), std::memory_order_relaxed);
    n.m_tagUidsStr = recordText(value(FN_tagUidsStr));
    n.m_markerUid = recordText(value(FN_markerUid));
    n.m_projectUid = recordText(value(FN_projectUid));
    n.m_termBegin = recordDate(value(FN_termBegin));
    n.m_termEnd = recordDate(value(FN_termEnd));
    n.m_customerTermBegin = recordDate(value(FN_customerTermBegin));
    n.m_customerTermEnd = recordDate(value(FN_customerTermEnd));
    n.m_checkList = recordText(value(FN_checkList));
    // Only whether the comment is non-empty is kept; an empty comment counts as none.
    const std::optional<QString> comment = recordText(task.value(QStringLiteral("comment")));
    n.m_existComment = comment && !comment->isEmpty();
    n.m_customerIsCurrentUser = recordBool(value(FN_customerIsCurrentUser), false);
    n.m_performerIsCurrentUser = recordBool(value(FN_performerIsCurrentUser), false);
    n.m_existPerformer = recordBool(value(FN_existPerformer), false);
    n.m_customerEmail = recordText(value(FN_customerEmail));
    n.m_performerEmail = recordText(value(FN_performerEmail));
    n.m_orderNew = value(FN_orderNew).toDouble();
    // Any non-zero series type marks a repeating task; an absent one counts as 0.
    n.m_isRepeatTask = recordInt(task.value(QStringLiteral("seriesType")), 0) != 0;
    // The creator has seen the task, whatever the record says.
    n.m_isReaded = true;
    n.m_isFocused = recordBool(value(FN_isFocused), false);
    n.m_isPerformerReaded = recordBool(value(FN_isPerformerReaded), true);
    n.m_parentUid = recordText(value(FN_parentUid));
    n.m_collapsed = recordBool(value(FN_collapsed), true);
    n.m_sharedAccess = recordText(value(FN_sharedAccess));
    // Computed last, once status, terms and both current-user flags are set, because overdueLocked
    // reads them all. No lock is taken because the node is not yet shared.
    n.m_isOverdue = n.overdueLocked(startOfToday);

    // The photo path is looked up only for a task someone else performs: a database is given, a
    // performer email is set, a performer exists, and the performer is not the current user.
    if (db && n.m_performerEmail && n.m_existPerformer && !n.m_performerIsCurrentUser) {
        Result<QVariant> path = db->fetchValue(
            QStringLiteral("select performerPhoto.pathToFile from UserPhotos performerPhoto "
                           "inner join Users performer on performer.uid = performerPhoto.userUid "
                           "and performer.login = ?"),
            {*n.m_performerEmail});
        // A missing photo only leaves the row without a picture.
        if (path.ok() && path->isValid() && !path->isNull())
            n.m_performerImageFile = path->toString();
    }
    return node;
}

// ---- Fields ----

std::optional<qint64> SDTaskListCellData::getId() const
{
    std::lock_guard lock(m_lock);
    return m_id;
}

QString SDTaskListCellData::getName() const
{
    std::lock_guard lock(m_lock);
    return m_name;
}

double SDTaskListCellData::getOrderNew() const
{
    std::lock_guard lock(m_lock);
    return m_orderNew;
}

// Each generated getter copies its field under the node's lock, so the caller gets a whole value
// even while another thread merges changes.
#define VELMORA_LOCKED_GETTER(Type, getter, field)                                                 \
    Type SDTaskListCellData::getter() const                                                        \
    {                                                                                              \
        std::lock_guard lock(m_lock);                                                              \
        return field;                                                                              \
    }

VELMORA_LOCKED_GETTER(std::optional<QString>, getTags, m_tagUidsStr)
VELMORA_LOCKED_GETTER(std::optional<QString>, getMarkerUid, m_markerUid)
VELMORA_LOCKED_GETTER(std::optional<QString>, getProjectUid, m_projectUid)
VELMORA_LOCKED_GETTER(std::optional<QString>, getSharedAccess, m_sharedAccess)
VELMORA_LOCKED_GETTER(std::optional<QString>, getCustomerEmail, m_customerEmail)
VELMORA_LOCKED_GETTER(std::optional<QString>, getPerformerEmail, m_performerEmail)
VELMORA_LOCKED_GETTER(std::optional<QString>, getCheckListString, m_checkList)
VELMORA_LOCKED_GETTER(bool, getCustomerIsCurrentUser, m_customerIsCurrentUser)
VELMORA_LOCKED_GETTER(bool, getPerformerIsCurrentUser, m_performerIsCurrentUser)
VELMORA_LOCKED_GETTER(bool, getExistPerformer, m_existPerformer)
VELMORA_LOCKED_GETTER(bool, getExistComment, m_existComment)
VELMORA_LOCKED_GETTER(bool, getIsReaded, m_isReaded)
VELMORA_LOCKED_GETTER(bool, getIsFocused, m_isFocused)
VELMORA_LOCKED_GETTER(bool, getIsPerformerReaded, m_isPerformerReaded)
VELMORA_LOCKED_GETTER(QVariant, getNode, m_node)
VELMORA_LOCKED_GETTER(std::optional<QString>, getParentUid, m_parentUid)
VELMORA_LOCKED_GETTER(int, getLevel, m_level)
VELMORA_LOCKED_GETTER(bool, getColapsed, m_collapsed)

#undef VELMORA_LOCKED_GETTER

void SDTaskListCellData::setNode(const QVariant &node)
{
    std::lock_guard lock(m_lock);
    m_node = node;
}

std::optional<QString> SDTaskListCellData::getCheckList() const
{
    std::optional<QString> text = getCheckListString();
    // No stored list and an empty list both give no value rather than "0/0"; the same holds when
    // no chunk forms an entry.
    if (!text || text->isEmpty())
        return std::nullopt;
    // The stored form: entries joined by an empty line, each its box line ("1" done) and its
    // name line; a chunk without both lines is no entry.
    text->remove(QLatin1Char('\r'));
    int entries = 0;
    int done = 0;
    // For "1\nmilk\n\n0\nbread" the chunks are "1\nmilk" and "0\nbread": two entries, one done,
    // giving "1/2". Only a box line exactly "1" counts as done.
    for (QStringView chunk : QStringView(*text).split(QStringLiteral("\n\n"))) {
        const qsizetype newline = chunk.indexOf(QLatin1Char('\n'));
        if (newline < 0)
            continue;
        ++entries;
        if (chunk.first(newline) == QLatin1String("1"))
            ++done;
    }
    if (entries == 0)
        return std::nullopt;
    return QStringLiteral("%1/%2").arg(done).arg(entries);
}

SDTaskDataUserPtr SDTaskListCellData::getPerformerUser(const TasksCache &cache) const
{
    // Copy under the lock, look up after it: the map lock is never taken inside a node lock.
    return cache.getSafeUser(getPerformerEmail());
}

SDTaskDataUserPtr SDTaskListCellData::getCustomerUser(const TasksCache &cache) const
{
    return cache.getSafeUser(getCustomerEmail());
}

// A node without a database id is inline: folding then changes only memory, and switchStatus
// refuses it.
bool SDTaskListCellData::isInlineTask() const
{
    std::lock_guard lock(m_lock);
    return !m_id.has_value();
}

// Completed and cancelled always count. Ready and rejected count only when the current user
// performs the task: status 5 is complete on a task the user performs, but not on one someone else
// performs. Statuses 0 and 3 never count.
bool SDTaskListCellData::isComplete() const
{
    const qint32 status = getStatus();
    if (status == kCompleted || status == kCancelled)
        return true;
    return (status == kReady || status == kRejected) && getPerformerIsCurrentUser();
}

// Copies every field under one lock, so the item is a consistent snapshot. The children vector
// copies the pointers, so the item shares the child nodes.
SDTaskListCellDataItem SDTaskListCellData::getCellDataItem() const
{
    std::lock_guard lock(m_lock);
    SDTaskListCellDataItem item;
    item.id = m_id;
    item.uid = m_uid;
    item.name = m_name;
    item.status = getStatus();
    item.tagUidsStr = m_tagUidsStr;
    item.markerUid = m_markerUid;
    item.projectUid = m_projectUid;
    item.termBegin = m_termBegin;
    item.termEnd = m_termEnd;
    item.customerTermBegin = m_customerTermBegin;
    item.customerTermEnd = m_customerTermEnd;
    item.customerImageFile = m_customerImageFile;
    item.performerImageFile = m_performerImageFile;
    item.existComment = m_existComment;
    item.existMessages = m_existMessages;
    item.existAttachments = m_existAttachments;
    item.customerIsCurrentUser = m_customerIsCurrentUser;
    item.performerIsCurrentUser = m_performerIsCurrentUser;
    item.existPerformer = m_existPerformer;
    item.isOverdue = m_isOverdue;
    item.isRepeatTask = m_isRepeatTask;
    item.isReaded = m_isReaded;
    item.isFocused = m_isFocused;
    item.isPerformerReaded = m_isPerformerReaded;
    item.inWorkTime = m_inWorkTime;
    item.time = m_time;
    item.plan = m_plan;
    item.parentUid = m_parentUid;
    item.collapsed = m_collapsed;
    item.children = m_children;
    item.level = m_level;
    item.checkList = m_checkList;
    item.sharedAccess = m_sharedAccess;
    // The copy carries no people's names or logins and no order.
    return item;
}

// Each generated setter replaces its field under the node's lock; unlike setStatus, none of them
// marks the parent's filtered list stale.
#define VELMORA_LOCKED_SETTER(setter, Type, field)                                                 \
    void SDTaskListCellData::setter(Type value)                                                    \
    {                                                                                              \
        std::lock_guard lock(m_lock);                                                              \
        field = value;                                                                             \
    }

VELMORA_LOCKED_SETTER(setName, const QString &, m_name)
VELMORA_LOCKED_SETTER(setOrderNew, double, m_orderNew)
VELMORA_LOCKED_SETTER(setTagUidsStr, const std::optional<QString> &, m_tagUidsStr)
VELMORA_LOCKED_SETTER(setMarkerUid, const std::optional<QString> &, m_markerUid)
VELMORA_LOCKED_SETTER(setProjectUid, const std::optional<QString> &, m_projectUid)
VELMORA_LOCKED_SETTER(setSharedAccess, const std::optional<QString> &, m_sharedAccess)
VELMORA_LOCKED_SETTER(setParentUid, const std::optional<QString> &, m_parentUid)
VELMORA_LOCKED_SETTER(setCheckList, const std::optional<QString> &, m_checkList)
VELMORA_LOCKED_SETTER(setExistComment, bool, m_existComment)
VELMORA_LOCKED_SETTER(setIsReaded, bool, m_isReaded)
VELMORA_LOCKED_SETTER(setIsFocused, bool, m_isFocused)
VELMORA_LOCKED_SETTER(setIsPerformerReaded, bool, m_isPerformerReaded)
VELMORA_LOCKED_SETTER(setExistAttachments, bool, m_existAttachments)
VELMORA_LOCKED_SETTER(seteExistMessages, bool, m_existMessages)
VELMORA_LOCKED_SETTER(setLevel, int, m_level)

#undef VELMORA_LOCKED_SETTER

void SDTaskListCellData::setFocus(bool active)
{
    std::lock_guard lock(m_lock);
    m_isFocused = active || !m_isFocused;
}

void SDTaskListCellData::setPerformerReaded()
{
    std::lock_guard lock(m_lock);
    m_isPerformerReaded = !m_isPerformerReaded;
}

// Takes only the comment and repeat flags from the item; the attachment and message flags become
// unknown.
void SDTaskListCellData::setCellDataItemAttachmentsOrChat(const SDTaskListCellDataItem &item)
{
    std::lock_guard lock(m_lock);
    m_existComment = item.existComment;
    m_isRepeatTask = item.isRepeatTask;
    m_existAttachments.reset();
    m_existMessages.reset();
}

// Swaps in the new status and reports whether it differed. Storing 1 over 1 returns false, so no
// parent is told of a non-change. Callers hold the node lock.
bool SDTaskListCellData::storeStatusLocked(qint32 status)
{
    return m_status.exchange(status, std::memory_order_relaxed) != status;
}

void SDTaskListCellData::setStatus(qint32 status)
{
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        changed = storeStatusLocked(status);
    }
    // The parent is told only after this node's lock is released, because statusChanged locks the
    // parent.
    if (changed)
        statusChanged();
}

// A child's status decides whether the parent's hide-completed list shows it, so the parent's
// cached list is marked for rebuilding.
void SDTaskListCellData::statusChanged()
{
    if (const Ptr parent = getParent())
        parent->markChildrenStale();
}

void SDTaskListCellData::markChildrenStale()
{
    std::lock_guard lock(m_lock);
    m_needUpdateChildrens = true;
}

void SDTaskListCellData::setPerformer(bool existPerformer, bool performerIsCurrentUser,
    const std::optional<QString> &performerEmail)
{
    std::lock_guard lock(m_lock);
    // Every call also clears the performer-read flag, whatever the new performer is.
    m_existPerformer = existPerformer;
    if (m_performerIsCurrentUser != performerIsCurrentUser)
        m_needUpdateChildrens = true; // the visible-children filter depends on it
    m_performerIsCurrentUser = performerIsCurrentUser;
    m_performerEmail = performerEmail;
    m_isPerformerReaded = false;
}

void SDTaskListCellData::setPerformer(bool existPerformer, bool performerIsCurrentUser,
    const std::optional<QString> &performerEmail, const std::optional<QString> &performerImageFile)
{
    std::lock_guard lock(m_lock);
    setPerformer(existPerformer, performerIsCurrentUser, performerEmail);
    m_performerImageFile = performerImageFile;
}

void SDTaskListCellData::setStatusAndPlan(qint32 status, const std::optional<QDateTime> &inWorkTime,
    const std::optional<qint32> &time)
{
    // Like setStatus, but the work start and time are written under the same lock as the status.
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        changed = storeStatusLocked(status);
        m_inWorkTime = inWorkTime;
        m_time = time;
    }
    if (changed)
        statusChanged();
}

void SDTaskListCellData::setTerm(const std::optional<QDateTime> &termBegin,
    const std::optional<QDateTime> &termEnd, const std::optional<QDateTime> &customerTermBegin,
    const std::optional<QDateTime> &customerTermEnd, bool isOverdue)
{
    // The overdue flag is taken as given and is not recomputed from the new terms.
    std::lock_guard lock(m_lock);
    m_termBegin = termBegin;
    m_termEnd = termEnd;
    m_customerTermBegin = customerTermBegin;
    m_customerTermEnd = customerTermEnd;
    m_isOverdue = isOverdue;
}

void SDTaskListCellData::updateTask(const QVariantMap &resDic, const TasksCache &cache)
{
    // Uses the cache's start of today for the overdue recomputation.
    updateTask(resDic, cache, cache.startOfToday());
}

void SDTaskListCellData::updateTask(
    const QVariantMap &resDic, const TasksCache &cache, const QDateTime &startOfToday)
{
    const ChangeMapReader changes(resDic);

    // The parent node is found before this node is locked (the map lock is never taken inside a
    // node lock), and a parent that would close a ring is not linked.
    const bool parentReported = changes.contains(FN_parentUid);
    // The uid is read even when the key is absent; parentReported decides whether the link changes
    // at all. A parent missing from the cache, or one that has this node among its ancestors,
    // leaves m_parent empty while m_parentUid still takes the reported uid.
    const std::optional<QString> parentUid = changes.text(FN_parentUid);
    Ptr parent;
    if (parentUid) {
        parent = cache.getUnsafeTaskData(*parentUid);
        if (parent && parent->isSelfOrAncestor(this))
            parent.reset();
    }

    bool newStatus = false;
    {
        std::lock_guard lock(m_lock);
        if (changes.contains(FN_name)) {
            // The applier sends the null marker for an empty server title.
            m_name = changes.text(FN_name).value_or(QString());
        }
        // Only a status text that parses as a 32-bit number is stored. newStatus records whether
        // it changed, so the parent can be told after the lock is released.
        if (const std::optional<QString> text = changes.text(FN_status)) {
            if (const std::optional<qint32> status = Utils::parseInt32(*text))
                newStatus = storeStatusLocked(*status);
        }
        mergeOptionalText(changes, FN_tagUidsStr, m_tagUidsStr);
        mergeOptionalText(changes, FN_markerUid, m_markerUid);
        mergeOptionalText(changes, FN_projectUid, m_projectUid);
        mergeDate(changes, FN_termBegin, m_termBegin);
        mergeDate(changes, FN_termEnd, m_termEnd);
        mergeDate(changes, FN_customerTermBegin, m_customerTermBegin);
        mergeDate(changes, FN_customerTermEnd, m_customerTermEnd);
        mergeFlag(changes, FN_customerIsCurrentUser, m_customerIsCurrentUser);
        // The filtered-children rule reads this flag, so a change marks this node's filtered list
        // stale.
        const bool performerWas = m_performerIsCurrentUser;
        mergeFlag(changes, FN_performerIsCurrentUser, m_performerIsCurrentUser);
        if (performerWas != m_performerIsCurrentUser)
            m_needUpdateChildrens = true;
        // Recomputed on every update after status, terms and both current-user flags are merged,
        // because overdueLocked reads all of them.
        m_isOverdue = overdueLocked(startOfToday);
        mergeFlag(changes, FN_existPerformer, m_existPerformer);
        // Any series text other than "0" marks a repeating task.
        if (const std::optional<QString> series = changes.text(QLatin1StringView("seriesType")))
            m_isRepeatTask = *series != QLatin1String("0");
        mergeFlag(changes, FN_isReaded, m_isReaded);
        mergeFlag(changes, FN_isFocused, m_isFocused);
        mergeFlag(changes, FN_isPerformerReaded, m_isPerformerReaded);
        mergeDate(changes, FN_inWorkTime, m_inWorkTime);
        mergeSeconds(changes, FN_time, m_time);
        // A cleared check list arrives as the null marker and clears the node's too.
        if (const std::optional<QString> text = changes.text(FN_checkList))
            m_checkList = *text;
        else if (changes.isNull(FN_checkList))
            m_checkList.reset();
        mergeSeconds(changes, FN_plan, m_plan);
        // Update maps carry only the columns the server changed: no key, no change.
        mergeOptionalText(changes, FN_sharedAccess, m_sharedAccess);
        if (parentReported) {
            m_parentUid = parentUid;
            m_parent = parent;
        }
        mergeFlag(changes, FN_collapsed, m_collapsed);
        if (changes.contains(QLatin1StringView("comment"))) {
            const std::optional<QString> comment = changes.text(QLatin1StringView("comment"));
            m_existComment = comment && !comment->isEmpty();
        }
        // The message and attachment flags become unknown on every update, whatever the map holds.
        m_existMessages.reset();
        m_existAttachments.reset();
        // A null customer email becomes the empty text, while a null performer email on the next
        // step becomes no value.
        if (changes.contains(FN_customerEmail))
            m_customerEmail = changes.text(FN_customerEmail).value_or(QString());
        mergeOptionalText(changes, FN_performerEmail, m_performerEmail);
        // The order comes from a text that parses as a number or from a double; an integer-typed
        // or unparsable value leaves it unchanged.
        const QVariant order = changes.value(FN_orderNew);
        if (order.typeId() == QMetaType::QString) {
            bool ok = false;
            const double value = order.toString().toDouble(&ok);
            if (ok)
                m_orderNew = value;
        } else if (order.typeId() == QMetaType::Double) {
            m_orderNew = order.toDouble();
        }
    }
    if (newStatus)
        statusChanged();
}

void SDTaskListCellData::sendUpdateTask(const TasksCache &cache)
{
    // Posts the node itself as the notification's object; the node must be owned by a shared
    // pointer, as shared_from_this requires.
    cache.notificationCenter().post(QString(NotificationName::updateTaskListRequest),
        QVariant::fromValue(shared_from_this()));
}

// ---- Tree ----

SDTaskListCellData::Ptr SDTaskListCellData::getParent() const
{
    // Null when no parent was linked or the parent node is gone, because the parent is held
    // weakly.
    std::lock_guard lock(m_lock);
    return m_parent.lock();
}

std::vector<SDTaskListCellData::Ptr> SDTaskListCellData::children() const
{
    std::lock_guard lock(m_lock);
    return m_children;
}

void SDTaskListCellData::setChildren(std::vector<Ptr> children)
{
    std::lock_guard lock(m_lock);
    m_children.swap(children);
    // Both the stale flag and the version change, so a resortChildren still in progress discards
    // its sort.
    m_needUpdateChildrens = true;
    ++m_childrenVersion;
    // `children` now holds the old list and dies after the lock is released.
}

// Without hiding, the full list is returned. With hiding, the filtered list is rebuilt only when
// the children changed or the previous call did not hide; otherwise the cached list is returned.
std::vector<SDTaskListCellData::Ptr> SDTaskListCellData::childrens(bool hideCompletedTasks) const
{
    std::vector<Ptr> stale; // released after the lock
    std::lock_guard lock(m_lock);
    if (!hideCompletedTasks)
        return m_children;
    if (m_needUpdateChildrens || m_saveHideCompletedTasks != hideCompletedTasks) {
        // Children's statuses are atomics: the filter reads them without locking the children.
        std::vector<Ptr> shown;
        shown.reserve(m_children.size());
        for (const Ptr &child : m_children) {
            const qint32 status = child->getStatus();
            // The same rule as isComplete, but using this parent's performer flag instead of the
            // child's: a ready or rejected child is hidden when the current user performs the
            // parent.
            const bool finished = status == kCompleted || status == kCancelled
                || (m_performerIsCurrentUser && (status == kReady || status == kRejected));
            if (!finished)
                shown.push_back(child);
        }
        // After the two swaps the new list is cached and the previous one sits in stale, which
        // dies only after the guard.
        m_sortedChildrens.swap(shown);
        stale.swap(shown);
        m_needUpdateChildrens = false;
        m_saveHideCompletedTasks = hideCompletedTasks;
    }
    return m_sortedChildrens;
}

std::vector<SDTaskListCellData::Ptr> SDTaskListCellData::childrens(const TasksCache &cache) const
{
    return childrens(cache.hideCompletedTasks());
}

int SDTaskListCellData::count() const
{
    std::lock_guard lock(m_lock);
    return int(m_children.size());
}

QSet<QString> SDTaskListCellData::findAllParents() const
{
    QSet<QString> uids;
    // Walks up to the root collecting ancestor uids; a uid met twice means a ring and ends the
    // walk.
    for (Ptr ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (uids.contains(ancestor->getUid()))
            break;
        uids.insert(ancestor->getUid());
    }
    return uids;
}

bool SDTaskListCellData::isSelfOrAncestor(const SDTaskListCellData *candidate) const
{
    if (candidate == this)
        return true;
    // seen starts with this node, so a ring back to it, or any ring higher up, ends the walk with
    // false instead of looping.
    std::unordered_set<const SDTaskListCellData *> seen { this };
    for (Ptr ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (ancestor.get() == candidate)
            return true;
        if (!seen.insert(ancestor.get()).second)
            break;
    }
    return false;
}

namespace {

// Pre-order uids of the nodes and their descendants, `next` giving a node's children.
template <typename Next>
QStringList preOrderUids(QStringList uids, const std::vector<SDTaskListCellData::Ptr> &nodes,
    Next next)
{
    // Pushing in reverse makes the first node pop first. For [A, B], where A's children are [C],
    // the walk appends A, C, B after the uids already given. A node reached twice is listed once
    // and its subtree is not walked again.
    std::vector<SDTaskListCellData::Ptr> stack(nodes.rbegin(), nodes.rend());
    std::unordered_set<const SDTaskListCellData *> seen;
    while (!stack.empty()) {
        const SDTaskListCellData::Ptr node = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(node.get()).second)
            continue;
        uids.append(node->getUid());
        const std::vector<SDTaskListCellData::Ptr> children = next(*node);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return uids;
}

} // namespace

QStringList SDTaskListCellData::findChildrens(QStringList uids, const std::vector<Ptr> &nodes,
    bool hideCompletedTasks)
{
    // Walks the filtered lists, so when hiding, finished tasks and their whole subtrees are left
    // out.
    return preOrderUids(std::move(uids), nodes,
        [hideCompletedTasks](const SDTaskListCellData &n) { return n.childrens(hideCompletedTasks); });
}

QStringList SDTaskListCellData::findChildrensWithCompletedAndHide(QStringList uids,
    const std::vector<Ptr> &nodes)
{
    // Walks the full children lists, finished tasks included.
    return preOrderUids(std::move(uids), nodes,
        [](const SDTaskListCellData &n) { return n.children(); });
}

// Lists this node and its shown descendants in display order, writing each one's level back.
// Called with parentLevel 0, this node gets level 1 and its children level 2. A collapsed node is
// listed without its children.
std::vector<SDTaskListCellData::Ptr> SDTaskListCellData::flatChildren(bool hideCompletedTasks,
    int parentLevel)
{
    struct Pending
    {
        Ptr node;
        int parentLevel;
    };
    std::vector<Ptr> rows;
    std::vector<Pending> stack { { shared_from_this(), parentLevel } };
    std::unordered_set<const SDTaskListCellData *> seen;
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        SDTaskListCellData &n = *next.node;
        if (!seen.insert(&n).second)
            continue;
        bool collapsed = false;
        int level = 0;
        std::vector<Ptr> children;
        {
            std::lock_guard lock(n.m_lock);
            const qint32 status = n.getStatus();
            // This test uses the node's own performer flag, as isComplete does. A hidden node
            // drops its whole subtree, and when this node itself is hidden the result is empty.
            if (hideCompletedTasks
                && (status == kCompleted || status == kCancelled
                    || (n.m_performerIsCurrentUser && (status == kReady || status == kRejected)))) {
                continue;
            }
            n.m_level = next.parentLevel + 1;
            level = n.m_level;
            collapsed = n.m_collapsed;
            if (!collapsed)
                children = n.m_children;
        }
        rows.push_back(next.node);
        if (collapsed || children.empty())
            continue;
        // Shown by orderNew ascending; equal orders in the reverse of their order among the
        // children.
        std::vector<std::pair<double, Ptr>> ordered;
        ordered.reserve(children.size());
        // Children X(2), Y(1), Z(1) come out Z, Y, X. They are reversed to Z, Y, X, stably sorted
        // ascending (Z 1, Y 1, X 2), then pushed backwards so Z pops first.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            ordered.emplace_back((*it)->getOrderNew(), *it);
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
            stack.push_back({ it->second, level });
    }
    return rows;
}

// Takes no lock: the caller holds this node's lock or still owns the node alone. A null parent
// clears both the link and the parent uid.
void SDTaskListCellData::setUnsafeParent(const Ptr &parent)
{
    m_parent = parent;
    if (parent)
        m_parentUid = parent->m_uid; // shares the parent's text
    else
        m_parentUid.reset();
}

void SDTaskListCellData::setParent(const Ptr &parent)
{
    std::lock_guard lock(m_lock);
    setUnsafeParent(parent);
}

// Takes no lock on either node. A null child, a child that would close a ring, or a uid already
// among the children returns false; otherwise the child is appended at the end.
bool SDTaskListCellData::appendUnsafeNewChild(const Ptr &child)
{
    if (!child || isSelfOrAncestor(child.get()))
        return false;
    for (const Ptr &existing : m_children)
        if (existing->m_uid == child->m_uid)
            return false;
    m_children.push_back(child);
    m_needUpdateChildrens = true;
    ++m_childrenVersion;
    child->setUnsafeParent(shared_from_this());
    return true;
}

// Appends with no lock and no duplicate or ring check, and neither marks the filtered list stale
// nor raises the version.
void SDTaskListCellData::linkUnsafe(const Ptr &child)
{
    m_children.push_back(child);
    child->setUnsafeParent(shared_from_this());
}

void SDTaskListCellData::linkChildUnchecked(const Ptr &child, std::optional<size_t> position)
{
    {
        std::lock_guard lock(m_lock);
        // No value appends at the end, and a position past the end is clamped: 5 with three
        // children inserts at 3. This node's lock is released before the child's lock is taken.
        const size_t at = std::min(position.value_or(m_children.size()), m_children.size());
        m_children.insert(m_children.begin() + qsizetype(at), child);
        m_needUpdateChildrens = true;
        ++m_childrenVersion;
    }
    const Ptr self = shared_from_this();
    std::lock_guard lock(child->m_lock);
    child->setUnsafeParent(self);
}

bool SDTaskListCellData::appendNewChild(const Ptr &child, bool toBottom)
{
    if (!child || isSelfOrAncestor(child.get()))
        return false;
    {
        std::lock_guard lock(m_lock);
        for (const Ptr &existing : m_children)
            if (existing->m_uid == child->m_uid)
                return false;
    }
    // toBottom false inserts the child first.
    linkChildUnchecked(child, toBottom ? std::nullopt : std::optional<size_t>(0));
    return true;
}

bool SDTaskListCellData::appendNewChildAndSort(const Ptr &child, const TasksCache &cache)
{
    if (!child || isSelfOrAncestor(child.get()))
        return false;
    const std::vector<Ptr> current = children();
    for (const Ptr &existing : current)
        if (existing->m_uid == child->m_uid)
            return false;
    // The child goes before the first existing child its key precedes, or at the end when it
    // precedes none. All keys are read outside this node's lock.
    const SortKey key = child->sortKey(cache);
    size_t position = current.size();
    for (size_t i = 0; i < current.size(); ++i) {
        if (goesBefore(key, current[i]->sortKey(cache))) {
            position = i;
            break;
        }
    }
    // Children added meanwhile only shift the place; it is clamped to the list.
    linkChildUnchecked(child, position);
    return true;
}

bool SDTaskListCellData::removeChild(const Ptr &child)
{
    Ptr removed; // released after the lock: a node never dies inside another node's lock
    std::lock_guard lock(m_lock);
    // Matches by pointer, not uid. The child's own parent link is left as it was; clearParent is
    // the separate step.
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    removed = std::move(*it);
    m_children.erase(it);
    m_needUpdateChildrens = true;
    ++m_childrenVersion;
    return true;
}

void SDTaskListCellData::clearParent()
{
    std::lock_guard lock(m_lock);
    m_parent.reset();
}

void SDTaskListCellData::copyChildrens(const SDTaskListCellData &other)
{
    if (&other == this)
        return;
    // Shares the other node's child pointers; the children's parent links still name their
    // previous parent.
    setChildren(other.children());
}

void SDTaskListCellData::copyParent(const SDTaskListCellData &other)
{
    if (&other == this)
        return;
    // Only the weak link is copied; m_parentUid keeps its value.
    const Ptr parent = other.getParent();
    if (parent && parent->isSelfOrAncestor(this))
        return; // would make a ring
    std::lock_guard lock(m_lock);
    m_parent = parent;
}

int SDTaskListCellData::compareByScalarValues(QStringView a, QStringView b)
{
    // UTF-16 orders code points above U+FFFF (surrogates, 0xD800-0xDFFF) before U+E000-U+FFFF;
    // shifting the units from 0xD800 up restores code point order without decoding.
    const auto fix = [](char16_t u) -> char32_t {
        if (u >= 0xE000)
            return char32_t(u) - 0x800;
        // For U+E000 against the surrogate unit 0xD83D, raw units put the surrogate first. The
        // mapped values 0xD800 and 0xF83D put it after, as code points above U+FFFF should be.
        if (u >= 0xD800)
            return char32_t(u) + 0x2000;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return fix(x) < fix(y) ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Copies its own fields under the lock, then looks up the customer with the lock released; an
// unknown customer leaves customerKnown false.
SDTaskListCellData::SortKey SDTaskListCellData::sortKey(const TasksCache &cache) const
{
    SortKey key;
    std::optional<QString> customerEmail;
    {
        std::lock_guard lock(m_lock);
        key.customerIsCurrentUser = m_customerIsCurrentUser;
        key.orderNew = m_orderNew;
        key.name = m_name;
        customerEmail = m_customerEmail;
    }
    if (const SDTaskDataUserPtr customer = cache.getSafeUser(customerEmail)) {
        key.customerKnown = true;
        key.customerOrder = customer->getOrder();
        key.customerTitle = customer->getTitle();
    }
    return key;
}

// True when a is shown before b. Tasks whose customer is not the current user come first. If both
// customers are known, a higher customer order comes first, then the customer title later in code
// point order. After that a higher orderNew wins, then the name later in code point order:
// orderNew 3 goes before 2, and "b" before "a". Equal keys give false, so stable sorting keeps
// their order.
bool SDTaskListCellData::goesBefore(const SortKey &a, const SortKey &b)
{
    if (a.customerIsCurrentUser != b.customerIsCurrentUser)
        return !a.customerIsCurrentUser;
    if (a.customerKnown && b.customerKnown) {
        if (a.customerOrder != b.customerOrder)
            return a.customerOrder > b.customerOrder;
        if (const int c = compareByScalarValues(a.customerTitle, b.customerTitle))
            return c > 0;
    }
    if (a.orderNew != b.orderNew)
        return a.orderNew > b.orderNew;
    return compareByScalarValues(a.name, b.name) > 0;
}

bool SDTaskListCellData::compare(const SDTaskListCellData &other, const TasksCache &cache) const
{
    return goesBefore(sortKey(cache), other.sortKey(cache));
}

void SDTaskListCellData::resortChildren(const TasksCache &cache)
{
    // Keys are read one node at a time outside this node's lock; a list changed meanwhile is
    // sorted again from the start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Gives up after three attempts whose list changed mid-sort, leaving the children in their
        // current order.
        quint32 version = 0;
        std::vector<Ptr> current;
        {
            std::lock_guard lock(m_lock);
            version = m_childrenVersion;
            current = m_children;
        }
        std::vector<std::pair<SortKey, Ptr>> keyed;
        keyed.reserve(current.size());
        for (const Ptr &child : current)
            keyed.emplace_back(child->sortKey(cache), child);
        std::stable_sort(keyed.begin(), keyed.end(),
            [](const auto &a, const auto &b) { return goesBefore(a.first, b.first); });
        std::lock_guard lock(m_lock);
        if (version != m_childrenVersion)
            continue;
        // An unchanged version means the same list, so writing back by index stays in range.
        for (size_t i = 0; i < keyed.size(); ++i)
            m_children[i] = keyed[i].second;
        m_needUpdateChildrens = true;
        ++m_childrenVersion;
        return;
    }
}

// Searches depth-first through the list and each node's shown children. The returned index is the
// match's place within the list that holds it, which is a nested shown list when the match is not
// at the top level. No uid gives no value.
std::optional<int> SDTaskListCellData::findIndexForUid(const std::vector<Ptr> &list,
    const std::optional<QString> &uid, bool hideCompletedTasks)
{
    if (!uid)
        return std::nullopt;
    struct Frame
    {
        // Each frame keeps its own copy of a list and its next index, so changes made to a node's
        // children during the search are not seen.
        std::vector<Ptr> list;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({ list, 0 });
    std::unordered_set<const SDTaskListCellData *> seen;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next >= frame.list.size()) {
            stack.pop_back();
            continue;
        }
        const size_t index = frame.next++;
        const Ptr node = frame.list[index];
        if (node->getUid() == *uid)
            return int(index);
        if (!seen.insert(node.get()).second)
            continue;
        std::vector<Ptr> shown = node->childrens(hideCompletedTasks);
        if (!shown.empty())
            stack.push_back({ std::move(shown), 0 });
    }
    return std::nullopt;
}

// ---- With the database ----

std::optional<bool> SDTaskListCellData::switchColapsed(const TasksCache &cache)
{
    // An inline node has no row, so it is toggled only in memory. For a stored task the new state
    // is written first, and the node follows only after the write succeeds. The result is the new
    // state, or no value when the database is closed or the write fails.
    if (isInlineTask()) {
        std::lock_guard lock(m_lock);
        m_collapsed = !m_collapsed;
        return m_collapsed;
    }
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("error: the database is not open; task %1 not folded").arg(m_uid));
        return std::nullopt;
    }
    // Inside one block, so two toggles of the same task cannot interleave; the node is locked
    // only around its fields, never across the statement.
    return queue->sync([&](Database &db) -> std::optional<bool> {
        std::optional<qint64> id;
        bool next = false;
        {
            std::lock_guard lock(m_lock);
            id = m_id;
            next = !m_collapsed;
        }
        const Result<void> r = db.execute(
            QStringLiteral("UPDATE tasks set collapsed = ?, collapsedUsn = collapsedUsn + 1, "
                           "usn = 0 where id = ?"),
            { next ? 1 : 0, *id });
        if (!reportFailure(r, QStringLiteral("fold"), m_uid))
            return std::nullopt;
        std::lock_guard lock(m_lock);
        m_collapsed = next;
        return next;
    });
}

bool SDTaskListCellData::expand(const TasksCache &cache)
{
    // An already expanded node returns true without touching the database.
    if (!getColapsed())
        return true;
    return setupColapsed(0, cache);
}

bool SDTaskListCellData::setupColapsed(int open, const TasksCache &cache)
{
    // An inline node is expanded in memory only; a stored one is marked expanded only after its
    // row is written.
    if (isInlineTask()) {
        std::lock_guard lock(m_lock);
        m_collapsed = false;
        return true;
    }
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("error: the database is not open; task %1 not unfolded").arg(m_uid));
        return false;
    }
    return queue->sync([&](Database &db) {
        const Result<void> r = db.execute(
            QStringLiteral("UPDATE tasks set collapsed = ?, collapsedUsn = collapsedUsn + 1, "
                           "usn = 0 where id = ?"),
            { open, *getId() });
        if (!reportFailure(r, QStringLiteral("unfold"), m_uid))
            return false;
        std::lock_guard lock(m_lock);
        m_collapsed = false;
        return true;
    });
}

bool SDTaskListCellData::switchStatus(const TasksCache &cache)
{
    if (isInlineTask())
        return false;
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("error: the database is not open; task %1 keeps its status").arg(m_uid));
        return false;
    }
    return queue->sync([&](Database &db) {
        std::optional<qint32> next;
        qint64 id = 0;
        {
            std::lock_guard lock(m_lock);
            id = *m_id;
            const qint32 status = getStatus();
            // The customer flips completed to not begun and any status but note to completed.
            // Otherwise the performer flips ready to not begun and any status but completed, note
            // or cancelled to ready. Anyone else, or a barred status, leaves no next status and
            // returns false with no write. A customer's ready task (5) becomes completed (1).
            if (m_customerIsCurrentUser) {
                if (status == kCompleted)
                    next = kNotBegin;
                else if (status != kNote)
                    next = kCompleted;
            } else if (m_performerIsCurrentUser) {
                if (status == kReady)
                    next = kNotBegin;
                else if (status != kCompleted && status != kNote && status != kCancelled)
                    next = kReady;
            }
        }
        if (!next)
            return false;
        const Result<void> r = db.execute(
            QStringLiteral("UPDATE tasks set status = ?, statusUsn = statusUsn + 1, usn = 0 "
                           "where id = ?"),
            { *next, id });
        if (!reportFailure(r, QStringLiteral("status change"), m_uid))
            return false;
        // setStatus runs inside the queue block, after the write, and tells the parent outside
        // this node's lock.
        setStatus(*next);
        return true;
    });
}

// Moves the task one level up: the parent's own parentUid becomes the task's, and the order is the
// next one calcNextOrderNew gives among the new siblings. A task without a stored parent, or whose
// parent row is missing, returns false.
bool SDTaskListCellData::moveToParent(const TasksCache &cache)
{
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("error: the database is not open; task %1 not moved").arg(m_uid));
        return false;
    }
    const bool toBottom = cache.addingTasksToBottom();
    std::optional<double> movedOrder;
    const bool moved = queue->inTransaction([&](Database &db) -> bool {
        Result<std::optional<Row>> task = db.fetchOne(
            QStringLiteral("select parentUid, orderNew from Tasks where uid = ?"), { m_uid });
        if (!reportFailure(task, QStringLiteral("move to the parent's level"), m_uid))
            return false;
        if (!task->has_value())
            return false;
        const std::optional<QString> parentUid = (*task)->optionalText(QString(FN_parentUid));
        if (!parentUid)
            return false;
        Result<std::optional<Row>> parent = db.fetchOne(
            QStringLiteral("select parentUid from Tasks where uid = ?"), { *parentUid });
        if (!reportFailure(parent, QStringLiteral("move to the parent's level"), m_uid))
            return false;
        if (!parent->has_value())
            return false;
        const std::optional<QString> newParentUid = (*parent)->optionalText(QString(FN_parentUid));
        // A parent stored with an empty parent uid stands at the top level like one without: its
        // siblings are both kinds.
        const std::optional<QString> siblingsOf
            = newParentUid && !newParentUid->isEmpty() ? newParentUid : std::nullopt;
        Result<double> order = Task::calcNextOrderNew(toBottom, siblingsOf, db);
        if (!reportFailure(order, QStringLiteral("move to the parent's level"), m_uid))
            return false;
        // Each counter rises only when its value changes, as the task record's setters do.
        const bool parentChanged = newParentUid != parentUid;
        const bool orderChanged = (*task)->real(QString(FN_orderNew)) != *order;
        // With nothing to write the move succeeds but movedOrder stays unset, so the node's order
        // is not touched.
        if (!parentChanged && !orderChanged)
            return true;
        const Result<void> r = db.execute(
            QStringLiteral("update Tasks set parentUid = ?, parentUidUsn = parentUidUsn + ?, "
                           "orderNew = ?, orderNewUsn = orderNewUsn + ?, usn = 0 where uid = ?"),
            { newParentUid ? QVariant(*newParentUid) : QVariant(), parentChanged ? 1 : 0, *order,
                orderChanged ? 1 : 0, m_uid });
        if (!reportFailure(r, QStringLiteral("move to the parent's level"), m_uid))
            return false;
        // Rows whose parents already ran in a ring (the grandparent being the task itself) must
        // not keep one: the ring's cut is part of the move.
        if (parentChanged && newParentUid) {
            const Result<std::vector<ParentRings::Broken>> cut
                = ParentRings::breakReachedFrom(db, Task::meta(), { m_uid });
            if (!reportFailure(cut, QStringLiteral("move to the parent's level"), m_uid))
                return false;
        }
        movedOrder = *order;
        return true;
    });
    // Only the node's order changes here; its parent link in the tree is left as it was.
    if (moved && movedOrder)
        setOrderNew(*movedOrder);
    return moved;
}

bool SDTaskListCellData::addSubtaskAndReorder(const Ptr &task, const TasksCache &cache)
{
    return addSubtasksAndReorder(std::vector<Ptr> { task }, cache);
}

bool SDTaskListCellData::addSubtasksAndReorder(const std::vector<Ptr> &tasks,
    const TasksCache &cache)
{
    // An empty list succeeds without touching the database.
    if (tasks.empty())
        return true;
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("error: the database is not open; no subtasks added to %1").arg(m_uid));
        return false;
    }
    const bool toBottom = cache.addingTasksToBottom();
    return queue->inTransaction([&](Database &db) -> bool {
        Result<double> order = Task::calcNextOrderNew(toBottom, m_uid, db);
        if (!reportFailure(order, QStringLiteral("adding subtasks"), m_uid))
            return false;
        // Orders start at the value calcNextOrderNew gives and step by one: 10, 11, 12 at the
        // bottom, or 10, 9, 8 at the top. Null entries are skipped, and the nodes' tree links and
        // orders are not touched here.
        double next = *order;
        QStringList moved;
        for (const Ptr &task : tasks) {
            if (!task)
                continue;
            const Result<void> r = db.execute(
                QStringLiteral("update Tasks set orderNew = ?, orderNewUsn = orderNewUsn + 1, "
                               "parentUid = ?, parentUidUsn = parentUidUsn + 1, usn = 0 "
                               "where uid = ?"),
                { next, m_uid, task->getUid() });
            // One failure rolls back every subtask of the call.
            if (!reportFailure(r, QStringLiteral("adding subtasks"), m_uid))
                return false;
            next += toBottom ? 1.0 : -1.0;
            moved << task->getUid();
        }
        // A task made a subtask of its own descendant closes a ring; its cut is part of the move.
        const Result<std::vector<ParentRings::Broken>> cut
            = ParentRings::breakReachedFrom(db, Task::meta(), moved);
        return reportFailure(cut, QStringLiteral("adding subtasks"), m_uid);
    });
}

bool SDTaskListCellData::insertAfterTask(const Ptr &task, const TasksCache &cache)
{
    return insertNextTo(task, true, cache);
}

bool SDTaskListCellData::insertBeforeTask(const Ptr &task, const TasksCache &cache)
{
    return insertNextTo(task, false, cache);
}

bool SDTaskListCellData::insertNextTo(const Ptr &task, bool after, const TasksCache &cache)
{
    // Refuses a null task, the task itself, and a target whose customer is not the current user.
    if (!task || task->getUid() == m_uid || !task->getCustomerIsCurrentUser())
        return false;
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("error: the database is not open; task %1 not moved").arg(m_uid));
        return false;
    }
    // No node lock is held here: the record's move writes rows and then tells the nodes, which
    // lock themselves inside the database block. The nodes hear of it only after the commit.
    TasksCacheNodeSink::HeldSteps held;
    const bool moved = queue->inTransaction([&](Database &db) -> bool {
        Result<std::optional<Task>> target = Task::fetchOneWithUid(db, task->getUid());
        if (!reportFailure(target, QStringLiteral("move next to a task"), m_uid))
            return false;
        Result<std::optional<Task>> self = Task::fetchOneWithUid(db, m_uid);
        if (!reportFailure(self, QStringLiteral("move next to a task"), m_uid))
            return false;
        if (!target->has_value() || !self->has_value())
            return false;
        const Result<void> r
            = after ? (*self)->insertAfter(&**target, db) : (*self)->insertBefore(&**target, db);
        return reportFailure(r, QStringLiteral("move next to a task"), m_uid);
    });
    // commit() is reached only when the whole transaction returned true.
    if (moved)
        held.commit();
    return moved;
}

bool SDTaskListCellData::removeTaskAndOtherData(bool needUpdate, const TasksCache &cache)
{
    // Without the node's lock: the removal enters the database queue and the cache, which must
    // never wait behind a node.
    DbQueue *queue = cache.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("failed remove task with error = the database is not open"));
        return false;
    }
    // Passes only this task's uid and forwards needUpdate unchanged.
    return Task::removeTaskAndOtherData(*queue, DataFolder::shared(), { m_uid }, needUpdate);
}

// The caller holds the node lock. A task with both of its own terms is overdue when its end is
// before the start of today. For another's task the current user performs, the customer end counts
// when it is at or before that start. With today starting at 00:00, an own end at 00:00 today is
// not overdue, but a customer end at 00:00 today is.
bool SDTaskListCellData::overdueLocked(const QDateTime &startOfToday) const
{
    const qint32 status = getStatus();
    if (status == kCompleted || status == kCancelled)
        return false;
    const bool othersTaskIPerform = !m_customerIsCurrentUser && m_performerIsCurrentUser;
    if (othersTaskIPerform && (status == kReady || status == kRejected))
        return false;
    if (m_termBegin && m_termEnd)
        return *m_termEnd < startOfToday;
    if (m_customerTermBegin && m_customerTermEnd && othersTaskIPerform)
        return *m_customerTermEnd <= startOfToday;
    return false;
}

bool SDTaskListCellData::taskIsOverdue(const QDateTime &startOfToday) const
{
    std::lock_guard lock(m_lock);
    return overdueLocked(startOfToday);
}

bool SDTaskListCellData::taskIsOverdue(const TasksCache &cache) const
{
    // Uses the cache's start of today, as updateTask does.
    return taskIsOverdue(cache.startOfToday());
}

} // namespace velmora
