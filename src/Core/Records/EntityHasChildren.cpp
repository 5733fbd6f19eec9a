/*
 * Keeps the tree columns of a record (parent link, collapsed state, comment, each with a counter,
 * and the ids path) and builds in-memory trees from flat lists of shared records.
 * createTreeOfNodes() links children into parents and sets levels through
 * setLevelForParentLevel(), and flatChildren() walks one tree in display order, skipping what lies
 * under collapsed records. A parent change made through setParentUid() sets m_parentMoved. After
 * the row is stored, afterUpdate() asks ParentRings to cut any ring the move closed and copies
 * that cut into this record.
 */
#include "Core/Records/EntityHasChildren.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/ParentRings.h"
#include "Core/Records/RowRead.h"

#include <QHash>

#include <utility>

namespace velmora {

void EntityHasChildren::Meta::createColumns(TableDefinition &t) const
{
    EntityWithName::Meta::createColumns(t);
    t.column(FN_parentUid, QStringLiteral("TEXT"));
    t.column(FN_parentUidUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    // New rows start collapsed (1), which matches the in-memory default.
    t.column(FN_collapsed, QStringLiteral("BOOLEAN")).notNull().defaults(1);
    t.column(FN_collapsedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_comment, QStringLiteral("TEXT"));
    t.column(FN_commentUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    // The column is NOT NULL with an empty-text default, so decode() can read it as plain text.
    t.column(FN_idsPath, QStringLiteral("TEXT")).notNull().defaults(QString());
}

Result<void> EntityHasChildren::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                                QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityWithName::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    // Each on its own: a server record without one of these still merges the others.
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_uid_parent"), QStringLiteral("UIDParent"),
                      key<FN_parentUidUsn>(), key<FN_parentUid>());
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_collapsed"), QStringLiteral("Collapsed"),
                      key<FN_collapsedUsn>(), key<FN_collapsed>());
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_comment"), QStringLiteral("Comment"),
                      key<FN_commentUsn>(), key<FN_comment>());
    return {};
}

void EntityHasChildren::setComment(const std::optional<QString> &comment)
{
    if (changeTracked(m_comment, comment, m_commentUsn))
        commentUpdated();
}

void EntityHasChildren::setLevelForParentLevel(qint64 parentLevel)
{
    // Iterative: a deep chain of records must not exhaust the stack.
    std::vector<std::pair<EntityHasChildren *, qint64>> pending{{this, parentLevel}};
    while (!pending.empty()) {
        auto [record, parent] = pending.back();
        pending.pop_back();
        record->m_level = parent + 1;
        for (auto it = record->m_children.rbegin(); it != record->m_children.rend(); ++it)
            pending.emplace_back(it->get(), record->m_level);
    }
}

bool EntityHasChildren::switchCollaplsed(DbQueue &queue, bool saveToBase)
{
    // The value is toggled before any check, so it stays toggled when the row is not written. The
    // counter is left alone.
    m_collapsed = !m_collapsed;
    if (!saveToBase)
        return true;
    if (!id()) {
        VLOG_E(QStringLiteral("collapsed state of %1 not saved: the record has no row").arg(uid()));
        return false;
    }
    const Result<void> r = queue.sync([&](Database &db) {
        // Only the collapsed column is written, selected by row id, in the record's own table.
        return db.execute(QStringLiteral("update %1 set collapsed = ? where id = ?").arg(recordMeta().databaseTableName()),
                          {m_collapsed, qlonglong(*id())});
    });
    if (!r.ok())
        VLOG_E(QStringLiteral("collapsed state of %1 not saved: %2").arg(uid(), r.error().detail));
    return r.ok();
}

bool EntityHasChildren::switchCollaplsed(bool saveToBase)
{
    if (!saveToBase) {
        m_collapsed = !m_collapsed;
        return true;
    }
    DbQueue *queue = DatabaseSetup::dbQueue();
    // Without a queue the toggle still happens, as on the queue overload's failure paths, and
    // false is returned.
    if (!queue) {
        m_collapsed = !m_collapsed;
        VLOG_E(QStringLiteral("switchCollaplsed: the database is not open"));
        return false;
    }
    return switchCollaplsed(*queue, saveToBase);
}

std::vector<EntityHasChildren::Node> EntityHasChildren::flatChildren(const Node &record)
{
    std::vector<Node> flat;
    if (!record)
        return flat;
    std::vector<Node> pending{record};
    while (!pending.empty()) {
        Node node = std::move(pending.back());
        pending.pop_back();
        flat.push_back(node);
        // A collapsed record is already in the list; only its children are skipped. For example, A
        // (open) with children B (collapsed, with child C) and D gives A, B, D.
        if (node->m_collapsed)
            continue;
        for (auto it = node->m_children.rbegin(); it != node->m_children.rend(); ++it)
            pending.push_back(*it);
    }
    return flat;
}

std::vector<EntityHasChildren::Node> EntityHasChildren::createTreeOfNodes(const std::vector<Node> &list)
{
    QHash<QString, EntityHasChildren *> byUid;
    byUid.reserve(qsizetype(list.size()));
    // insert replaces an earlier entry, so when a uid repeats, the later record is the one found
    // as a parent.
    for (const Node &record : list)
        byUid.insert(record->uid(), record.get());

    // Attaching a record below one of its own descendants would close a ring of shared
    // pointers that nothing frees; such records stay out of every tree.
    auto closesCycle = [&byUid](const EntityHasChildren *record, EntityHasChildren *parent) {
        // The walk follows stored parent uids, not the children being linked. It stops after
        // byUid.size() + 1 steps, so a ring that does not pass through `record` ends the loop
        // instead of repeating forever.
        for (qsizetype steps = 0; parent && steps <= byUid.size(); ++steps) {
            if (parent == record)
                return true;
            parent = parent->m_parentUid ? byUid.value(*parent->m_parentUid) : nullptr;
        }
        return false; // reached a root, or a ring above that does not hold `record`
    };

    std::vector<Node> roots;
    for (const Node &record : list) {
        // A parent uid that is absent, or that names no record in the list, makes this record a
        // root.
        EntityHasChildren *parent = record->m_parentUid ? byUid.value(*record->m_parentUid) : nullptr;
        if (!parent) {
            roots.push_back(record);
            continue;
        }
        // A record on a ring, including one that names itself as parent, is neither attached nor a
        // root, so it is missing from the result. For example, with A under B and B under A, each
        // record's walk reaches the record itself.
        if (!closesCycle(record.get(), parent))
            parent->m_children.push_back(record);
    }
    for (const Node &root : roots)
        root->setLevelForParentLevel(-1);
    return roots;
}

Result<void> EntityHasChildren::decode(const Row &row)
{
    // All columns are read before any field is set, so a read error leaves the record unchanged.
    Result<std::optional<QString>> parentUid = RowRead::optionalText(row, FN_parentUid);
    if (!parentUid.ok())
        return parentUid.error();
    Result<qint32> parentUidUsn = RowRead::int32(row, FN_parentUidUsn);
    if (!parentUidUsn.ok())
        return parentUidUsn.error();
    Result<bool> collapsed = RowRead::boolean(row, FN_collapsed);
    if (!collapsed.ok())
        return collapsed.error();
    Result<qint32> collapsedUsn = RowRead::int32(row, FN_collapsedUsn);
    if (!collapsedUsn.ok())
        return collapsedUsn.error();
    Result<std::optional<QString>> comment = RowRead::optionalText(row, FN_comment);
    if (!comment.ok())
        return comment.error();
    Result<qint32> commentUsn = RowRead::int32(row, FN_commentUsn);
    if (!commentUsn.ok())
        return commentUsn.error();
    Result<QString> idsPath = RowRead::text(row, FN_idsPath);
    if (!idsPath.ok())
        return idsPath.error();
    m_parentUid = *parentUid;
    m_parentUidUsn = *parentUidUsn;
    m_collapsed = *collapsed;
    m_collapsedUsn = *collapsedUsn;
    m_comment = *comment;
    m_commentUsn = *commentUsn;
    m_idsPath = *idsPath;
    // A decoded record starts fresh, with no pending move, no children and level 0, so
    // createTree() can link it.
    m_parentMoved = false;
    m_children.clear();
    m_level = 0;
    return EntityWithName::decode(row);
}

void EntityHasChildren::encode(ColumnValues &to) const
{
    EntityWithName::encode(to);
    to.put(FN_parentUid, m_parentUid ? QVariant(*m_parentUid) : QVariant());
    to.put(FN_parentUidUsn, m_parentUidUsn);
    to.put(FN_collapsed, m_collapsed);
    to.put(FN_collapsedUsn, m_collapsedUsn);
    to.put(FN_comment, m_comment ? QVariant(*m_comment) : QVariant());
    to.put(FN_commentUsn, m_commentUsn);
    to.put(FN_idsPath, m_idsPath);
}

bool EntityHasChildren::needsAfterUpdate(const QStringList &columns) const
{
    // Only a move under a parent can close a ring; a move to the top level cannot.
    return m_parentMoved && m_parentUid && columns.contains(QString(FN_parentUid));
}

Result<void> EntityHasChildren::afterUpdate(Database &db, const QStringList &columns)
{
    // Only a stored move under a parent goes on; every other update returns at once.
    if (!needsAfterUpdate(columns))
        return {};
    Result<std::vector<ParentRings::Broken>> cut
        = ParentRings::breakReachedFrom(db, recordMeta(), { uid() });
    // On failure m_parentMoved stays set and the record's fields are untouched.
    if (!cut.ok())
        return cut.error();
    m_parentMoved = false;
    for (const ParentRings::Broken &broken : *cut) {
        // When the cut falls on this record, it takes the stored state: no parent, the counter
        // reported by the cut, and usn set to 0.
        if (broken.uid == uid()) {
            m_parentUid.reset();
            m_parentUidUsn = broken.parentUidUsn;
            setUsn(0);
        }
        parentRingCut(broken.uid);
    }
    return {};
}

} // namespace velmora
