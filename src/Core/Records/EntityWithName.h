#pragma once

#include "Core/Records/EntityWithOrder.h"

namespace velmora {

// A positioned record with a display name and its counter.
class EntityWithName : public EntityWithOrder
{
public:
    class Meta : public EntityWithOrder::Meta
    {
    public:
        void createColumns(TableDefinition &t) const override;
        // The base's keys, then "Name"/"usn_name". "name" is NOT NULL: an empty server name is
        // stored as the empty text, not as NULL (which would reject the whole record).
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                               RESULT_TYPE resType) const override;
    };

    static constexpr QLatin1String FN_name{"name"};
    static constexpr QLatin1String FN_nameUsn{"nameUsn"};

    EntityWithName(const QString &uid, const QString &name) : EntityWithOrder(uid), m_name(name) {}
    explicit EntityWithName(DecodeTag tag) : EntityWithOrder(tag) {}

    const QString &name() const { return m_name; }
    // Follows the change rule; on a change calls nameUpdated().
    void setName(const QString &name);
    qint32 nameUsn() const { return m_nameUsn; }
    void setNameUsn(qint32 value) { m_nameUsn = value; }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

protected:
    // Called after every change of the name through setName(). Subclasses keep derived values
    // in step here (the task its lower-case copy and its task node).
    virtual void nameUpdated() {}

private:
    QString m_name;
    qint32 m_nameUsn = 0;
};

} // namespace velmora
