#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/EntityWithUid.h"
#include "Core/Records/SDRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <concepts>
#include <optional>
#include <vector>

namespace velmora {

// The step between a concrete record class and its base: `class Tag : public Record<Tag,
// EntityForGrouping>`. Gives the class its typed class-level reads and ties `recordMeta()` to
// `Tag::meta()`. `Derived` needs `static const Derived::Meta &meta()` and a constructor
// `explicit Derived(SDRecord::DecodeTag)`.
//
// Reads with a `Database &` run inside the caller's block and return the error; the others
// enter a queue (the one given, else the process-wide one), log a failure at error level and
// give an empty or absent result, so callers outside a block never handle database errors.
// A row that cannot be read as the record (bad stored data) is logged and skipped.
template <typename Derived, typename Base>
class Record : public Base
{
public:
    using Base::Base;

    const SDRecord::Meta &recordMeta() const override { return Derived::meta(); }

    static Result<Derived> fromRow(const Row &row)
    {
        Derived record{SDRecord::DecodeTag{}};
        if (Result<void> r = record.decode(row); !r.ok())
            return Error::parse(Derived::meta().databaseTableName() + QStringLiteral(": ") + r.error().detail);
        return record;
    }

    // ---- inside a block ----

    static Result<std::vector<Derived>> fetchAll(Database &db, const QString &sql, const QVariantList &args = {})
    {
        std::vector<Derived> records;
        Result<void> r = db.forEach(sql, args, [&records](const Row &row) {
            Result<Derived> record = fromRow(row);
            if (record.ok())
                records.push_back(std::move(record.value()));
            else
                VLOG_E(QStringLiteral("row skipped: ") + record.error().detail);
            return true;
        });
        if (!r.ok())
            return r.error();
        return records;
    }

    static Result<std::optional<Derived>> fetchOne(Database &db, const QString &sql, const QVariantList &args = {})
    {
        Result<std::optional<Row>> row = db.fetchOne(sql, args);
        if (!row.ok())
            return row.error();
        if (!row->has_value())
            return std::optional<Derived>();
        Result<Derived> record = fromRow(**row);
        if (!record.ok())
            return record.error();
        return std::optional<Derived>(std::move(record.value()));
    }

    // ---- one-shot access helpers ----

    static std::vector<Derived> fetchAll(DbQueue &queue, const QString &sql, const QVariantList &args = {})
    {
        Result<std::vector<Derived>> r = queue.sync([&](Database &db) { return fetchAll(db, sql, args); });
        if (!r.ok()) {
            VLOG_E(r.error().detail);
            return {};
        }
        return std::move(r.value());
    }

    static std::vector<Derived> fetchAll(const QString &sql, const QVariantList &args = {})
    {
        DbQueue *queue = sharedQueue();
        return queue ? fetchAll(*queue, sql, args) : std::vector<Derived>();
    }

    static std::optional<Derived> fetchOne(DbQueue &queue, const QString &sql, const QVariantList &args = {})
    {
        Result<std::optional<Derived>> r = queue.sync([&](Database &db) { return fetchOne(db, sql, args); });
        if (!r.ok()) {
            VLOG_E(r.error().detail);
            return std::nullopt;
        }
        return std::move(r.value());
    }

    static std::optional<Derived> fetchOne(const QString &sql, const QVariantList &args = {})
    {
        DbQueue *queue = sharedQueue();
        return queue ? fetchOne(*queue, sql, args) : std::nullopt;
    }

    // ---- lookups of synchronised records (uids are bound, never pasted) ----

    static Result<std::optional<Derived>> fetchOneWithUid(Database &db, const QString &uid)
        requires std::derived_from<Base, EntityWithUid>
    {
        return fetchOne(db, selectAllSql() + QStringLiteral(" where uid = ?"), {uid});
    }

    static std::optional<Derived> fetchOneWithUid(DbQueue &queue, const std::optional<QString> &uid)
        requires std::derived_from<Base, EntityWithUid>
    {
        if (!uid)
            return std::nullopt;
        return fetchOne(queue, selectAllSql() + QStringLiteral(" where uid = ?"), {*uid});
    }

    static std::optional<Derived> fetchOneWithUid(const std::optional<QString> &uid)
        requires std::derived_from<Base, EntityWithUid>
    {
        if (!uid)
            return std::nullopt;
        DbQueue *queue = sharedQueue();
        return queue ? fetchOneWithUid(*queue, uid) : std::nullopt;
    }

    // In the order the database returns them; an empty list touches no database.
    static Result<std::vector<Derived>> fetchAllWithUids(Database &db, const QStringList &uids)
        requires std::derived_from<Base, EntityWithUid>
    {
        if (uids.isEmpty())
            return std::vector<Derived>();
        return fetchAll(db, selectAllSql() + QStringLiteral(" where uid in (select value from json_each(?))"),
                        {jsonArrayText(uids)});
    }

    static std::vector<Derived> fetchAllWithUids(DbQueue &queue, const QStringList &uids)
        requires std::derived_from<Base, EntityWithUid>
    {
        if (uids.isEmpty())
            return {};
        return fetchAll(queue, selectAllSql() + QStringLiteral(" where uid in (select value from json_each(?))"),
                        {jsonArrayText(uids)});
    }

    static std::vector<Derived> fetchAllWithUids(const QStringList &uids)
        requires std::derived_from<Base, EntityWithUid>
    {
        if (uids.isEmpty())
            return {};
        DbQueue *queue = sharedQueue();
        return queue ? fetchAllWithUids(*queue, uids) : std::vector<Derived>();
    }

    // The uids as one bound JSON array text, for "… in (select value from json_each(?))".
    static QString jsonArrayText(const QStringList &uids)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(uids)).toJson(QJsonDocument::Compact));
    }

private:
    static QString selectAllSql()
    {
        return QStringLiteral("select * from ") + Derived::meta().databaseTableName();
    }

    static DbQueue *sharedQueue()
    {
        DbQueue *queue = DatabaseSetup::dbQueue();
        if (!queue)
            VLOG_E(Derived::meta().databaseTableName() + QStringLiteral(": the database is not open"));
        return queue;
    }
};

} // namespace velmora
