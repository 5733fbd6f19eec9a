#pragma once

#include "Core/Records/EntityWithName.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class DbQueue;

// A named record that forms a tree inside its own table (tasks, projects, tags): the parent
// link, the collapsed state and a comment, each with its counter, plus an in-memory tree
// (children, level) that pick lists build from a flat list of fetched rows.
//
// Trees are built over shared records: createTree() takes the records as shared pointers and
// links children into their parents, so every node is one object however it is reached.
class EntityHasChildren : public EntityWithName
{
public:
    class Meta : public EntityWithName::Meta
    {
    public:
        bool hasChildren() const override { return true; }
        void createColumns(TableDefinition &t) const override;
        // The bases' keys (their errors end the mapping), then "UIDParent", "Collapsed" and
        // "Comment" with their counters, each on its own: an error of one is dropped.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                               RESULT_TYPE resType) const override;
    };

    using Node = std::shared_ptr<EntityHasChildren>;

    static constexpr QLatin1String FN_parentUid{"parentUid"};
    static constexpr QLatin1String FN_parentUidUsn{"parentUidUsn"};
    static constexpr QLatin1String FN_collapsed{"collapsed"};
    static constexpr QLatin1String FN_collapsedUsn{"collapsedUsn"};
    static constexpr QLatin1String FN_comment{"comment"};
    static constexpr QLatin1String FN_commentUsn{"commentUsn"};
    static constexpr QLatin1String FN_idsPath{"idsPath"};

    EntityHasChildren(const QString &uid, const QString &name) : EntityWithName(uid, name) {}
    explicit EntityHasChildren(DecodeTag tag) : EntityWithName(tag) {}

    const std::optional<QString> &parentUid() const { return m_parentUid; }
    // Follows the change rule. The update that stores a changed parent also cuts the parent ring
    // it closed (ParentRings), in the same transaction; when the cut falls on this record, the
    // record takes the stored result (no parent, the raised counter).
    void setParentUid(const std::optional<QString> &parentUid)
    {
        if (changeTracked(m_parentUid, parentUid, m_parentUidUsn))
            m_parentMoved = true;
    }
    qint32 parentUidUsn() const { return m_parentUidUsn; }
    void setParentUidUsn(qint32 value) { m_parentUidUsn = value; }
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool value) { m_collapsed = value; }
    qint32 collapsedUsn() const { return m_collapsedUsn; }
    void setCollapsedUsn(qint32 value) { m_collapsedUsn = value; }
    const std::optional<QString> &comment() const { return m_comment; }
    // Follows the change rule; on a change calls commentUpdated().
    void setComment(const std::optional<QString> &comment);
    qint32 commentUsn() const { return m_commentUsn; }
    void setCommentUsn(qint32 value) { m_commentUsn = value; }
    const QString &idsPath() const { return m_idsPath; }
    void setIdsPath(const QString &value) { m_idsPath = value; }

    const std::vector<Node> &children() const { return m_children; }
    void setChildren(std::vector<Node> children) { m_children = std::move(children); }
    qint64 level() const { return m_level; }
    void setLevel(qint64 level) { m_level = level; }

    // level = parentLevel + 1, and so on down the children (-1 for a root).
    void setLevelForParentLevel(qint64 parentLevel);

    // Inverts `collapsed` without touching its counter (the change is not sent). With
    // `saveToBase` also writes the column "collapsed" of the record's row; a failure is logged,
    // the in-memory value stays toggled and the result is false. Enters the queue: never call
    // it inside a block.
    bool switchCollaplsed(DbQueue &queue, bool saveToBase);
    bool switchCollaplsed(bool saveToBase = false);

    // The record followed by its visible descendants, depth first (a collapsed record's
    // descendants are left out, the record itself is included).
    static std::vector<Node> flatChildren(const Node &record);

    // Arranges a list: a record whose parent is in the list is appended to that parent's
    // children (list order kept; a later record with the same uid wins as a parent); every
    // other record is a root. Records in a parent cycle are reached from no root. Roots get
    // level 0. The records' children lists must start empty (fresh from the database).
    template <typename T>
    static std::vector<std::shared_ptr<T>> createTree(const std::vector<std::shared_ptr<T>> &list)
    {
        const std::vector<Node> roots = createTreeOfNodes(std::vector<Node>(list.begin(), list.end()));
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(roots.size());
        for (const Node &root : roots)
            typed.push_back(std::static_pointer_cast<T>(root));
        return typed;
    }

    // The visible records of trees made by createTree(), in display order.
    template <typename T>
    static std::vector<std::shared_ptr<T>> treeItemsFlatArr(const std::vector<std::shared_ptr<T>> &roots)
    {
        std::vector<std::shared_ptr<T>> flat;
        for (const std::shared_ptr<T> &root : roots)
            for (const Node &node : flatChildren(root))
                flat.push_back(std::static_pointer_cast<T>(node));
        return flat;
    }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

protected:
    // Called after every change of the comment through setComment().
    virtual void commentUpdated() {}
    // Called, inside the update's transaction, for each record of the table whose parent link
    // the update of this record's move cut (this record's own uid included).
    virtual void parentRingCut(const QString &uid) { Q_UNUSED(uid); }

    bool needsAfterUpdate(const QStringList &columns) const override;
    Result<void> afterUpdate(Database &db, const QStringList &columns) override;

private:
    static std::vector<Node> createTreeOfNodes(const std::vector<Node> &list);

    std::optional<QString> m_parentUid;
    qint32 m_parentUidUsn = 0;
    bool m_collapsed = true;
    qint32 m_collapsedUsn = 0;
    std::optional<QString> m_comment;
    qint32 m_commentUsn = 0;
    QString m_idsPath;
    bool m_parentMoved = false; // the parent was changed since the row was read or stored
    std::vector<Node> m_children;
    qint64 m_level = 0;
};

} // namespace velmora
