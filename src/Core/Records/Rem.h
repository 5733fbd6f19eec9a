#pragma once

#include "Core/Records/SDRecord.h"

#include <QJsonObject>

namespace velmora {

class DbQueue;

// A removal table: the uid of an entity deleted here, kept until the server confirms the
// deletion. One subclass per kind of entity; each table is named after its class. The uid is
// unique per table, so a second insert of a pending uid fails and the table keeps one row.
class Rem : public SDRecord
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        std::optional<QString> roza() const override { return std::nullopt; }
        QString shortLabel() const override { return QString(); }
        void createColumns(TableDefinition &t) const override;

        // Puts [{"uid": …}, …] of every pending row under `parentName` (an empty array for an
        // empty table). False, with nothing put, when the read failed (logged).
        bool addObjectsToRemoveJSON(DbQueue &queue, QJsonObject &to, const QString &parentName) const;
        bool addObjectsToRemoveJSON(Database &db, QJsonObject &to, const QString &parentName) const;
        bool addObjectsToRemoveJSON(QJsonObject &to, const QString &parentName) const;
    };

    static constexpr QLatin1String FN_uid{"uid"};

    explicit Rem(const QString &uid) : m_uid(uid) {}
    explicit Rem(DecodeTag tag) : SDRecord(tag) {}

    const QString &uid() const { return m_uid; }
    void setUid(const QString &uid) { m_uid = uid; }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_uid;
};

} // namespace velmora
