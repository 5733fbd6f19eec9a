#include "Core/Records/EntityWithUid.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace velmora {

namespace {

DbQueue *entityQueue(const QString &what)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        VLOG_E(what + QStringLiteral(": the database is not open"));
    return queue;
}

// A value of an upload object as its text: the server reads every member as a string.
QJsonValue uploadText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Shortest text that reads back as the same double: 2.5 → "2.5", 1e-07 → "1e-07".
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: return QJsonValue::fromVariant(value).toString();
    }
}

QString uidsJson(const QStringList &uids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(uids)).toJson(QJsonDocument::Compact));
}

} // namespace

void EntityWithUid::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUsn::Meta::createColumns(t);
    t.column(FN_uid, QStringLiteral("TEXT")).notNull().unique();
    t.column(FN_isTempEntity, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_needSendObject, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

Result<void> EntityWithUid::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                            QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityWithUsn::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (resType == RESULT_TYPE::UPLOAD && inRow) {
        const QVariant uid = inRow->value(FN_uid);
        if (uid.typeId() == QMetaType::QString)
            resDic.insert(QStringLiteral("UID"), uid.toString());
        else if (uid.typeId() == QMetaType::QByteArray)
            resDic.insert(QStringLiteral("UID"), QString::fromUtf8(uid.toByteArray()));
    }
    return {};
}

Result<void> EntityWithUid::Meta::needDownloadObject(Database &, const QString &) const
{
    return {};
}

Result<void> EntityWithUid::Meta::needSendObject(Database &db, const QString &uid) const
{
    return db.execute(QStringLiteral("update %1 set needSendObject = 1 where uid = ?").arg(databaseTableName()),
                      {uid});
}

Result<bool> EntityWithUid::Meta::deleteObject(Database &db, const QString &uid) const
{
    Result<void> r = db.execute(QStringLiteral("delete from %1 where uid = ?").arg(databaseTableName()), {uid});
    if (!r.ok())
        return r.error();
    return db.changes() > 0;
}

Result<void> EntityWithUid::Meta::processDeleted(Database &db, const QString &uid) const
{
    const std::optional<QString> remTable = databaseRemTableName();
    if (!remTable)
        return {};
    return db.execute(QStringLiteral("delete from %1 where uid = ?").arg(*remTable), {uid});
}

std::optional<QStringList> EntityWithUid::Meta::addObjectsToJSON(DbQueue &queue, QJsonObject &to,
                                                                 const QString &parentName) const
{
    return queue.sync([&](Database &db) -> std::optional<QStringList> {
        QJsonArray list;
        QStringList forced;
        std::optional<Error> mappingError;
        const QString sql = QStringLiteral("SELECT * FROM %1 WHERE (usn = 0 or needSendObject = 1) and isTempEntity = 0 ")
                                .arg(databaseTableName());
        // A cursor: each row is mapped and released before the next is read.
        Result<void> stepped = db.forEach(sql, {}, [&](const Row &row) {
            QVariantMap resDic;
            Result<void> mapped = updateDic(&db, nullptr, &row, resDic, RESULT_TYPE::UPLOAD);
            if (!mapped.ok()) {
                mappingError = mapped.error();
                return false;
            }
            QJsonObject object;
            for (auto it = resDic.constBegin(); it != resDic.constEnd(); ++it) {
                if (it.key() == QLatin1String("Stages"))
                    object.insert(it.key(), QJsonValue::fromVariant(it.value()));
                else
                    object.insert(it.key(), uploadText(it.value()));
            }
            list.append(object);
            if (row.int64(FN_needSendObject) == 1)
                forced << row.text(FN_uid);
            return true;
        });
        if (!stepped.ok()) {
            VLOG_E(QStringLiteral("rows not fetched: ") + stepped.error().detail);
            return std::nullopt;
        }
        if (mappingError) {
            VLOG_E(QStringLiteral("error addObjectsTo: ") + mappingError->detail + QLatin1Char(' '));
            return std::nullopt;
        }
        to.insert(parentName, list);
        return forced;
    });
}

std::optional<QStringList> EntityWithUid::Meta::addObjectsToJSON(QJsonObject &to, const QString &parentName) const
{
    DbQueue *queue = entityQueue(QStringLiteral("addObjectsToJSON"));
    return queue ? addObjectsToJSON(*queue, to, parentName) : std::nullopt;
}

bool EntityWithUid::Meta::clearNeedSendObject(DbQueue &queue, const QStringList &uids) const
{
    if (uids.isEmpty())
        return true;
    Result<void> r = queue.sync([&](Database &db) {
        return db.execute(QStringLiteral("update %1 set needSendObject = 0 where needSendObject = 1 and uid in "
                                         "(select value from json_each(?))")
                              .arg(databaseTableName()),
                          {uidsJson(uids)});
    });
    if (!r.ok())
        VLOG_E(QStringLiteral("needSendObject of %1 not cleared: %2").arg(databaseTableName(), r.error().detail));
    return r.ok();
}

bool EntityWithUid::Meta::clearNeedSendObject(const QStringList &uids) const
{
    DbQueue *queue = entityQueue(QStringLiteral("clearNeedSendObject"));
    return queue && clearNeedSendObject(*queue, uids);
}

bool EntityWithUid::Meta::addObjectsToVerifyJSON(DbQueue &queue, QJsonObject &to, const QString &parentName) const
{
    return queue.sync([&](Database &db) {
        QJsonArray list;
        Result<void> stepped = db.forEach(
            QStringLiteral("SELECT uid, usn FROM %1 where isTempEntity = 0 ").arg(databaseTableName()), {},
            [&list](const Row &row) {
                QJsonObject object;
                const QVariant uid = row.value(0);
                const QVariant usn = row.value(1);
                if (uid.isValid())
                    object.insert(QStringLiteral("uid"), QJsonValue::fromVariant(uid));
                if (usn.isValid())
                    object.insert(QStringLiteral("usn"), QJsonValue::fromVariant(usn));
                list.append(object);
                return true;
            });
        if (!stepped.ok()) {
            VLOG_E(QStringLiteral("error getVerTasksRows: ") + stepped.error().detail + QLatin1Char(' '));
            return false;
        }
        to.insert(parentName, list);
        return true;
    });
}

bool EntityWithUid::Meta::addObjectsToVerifyJSON(QJsonObject &to, const QString &parentName) const
{
    DbQueue *queue = entityQueue(QStringLiteral("addObjectsToVerifyJSON"));
    return queue && addObjectsToVerifyJSON(*queue, to, parentName);
}

Result<void> EntityWithUid::Meta::removeAllTempEntities(Database &db) const
{
    return db.execute(QStringLiteral("delete from %1 where isTempEntity = 1").arg(databaseTableName()));
}

Result<bool> EntityWithUid::Meta::noRecords(Database &db, const QString &sqlWhere, const QVariantList &args) const
{
    const QString where = sqlWhere.isEmpty() ? QString() : QStringLiteral(" where ") + sqlWhere + QLatin1Char(' ');
    Result<QVariant> none = db.fetchValue(
        QStringLiteral("select Count(*) = 0 from %1 %2 limit 1").arg(databaseTableName(), where), args);
    if (!none.ok())
        return none.error();
    return none->toLongLong() != 0;
}

Result<void> EntityWithUid::decode(const Row &row)
{
    Result<bool> isTemp = RowRead::boolean(row, FN_isTempEntity);
    if (!isTemp.ok())
        return isTemp.error();
    Result<bool> needSend = RowRead::boolean(row, FN_needSendObject);
    if (!needSend.ok())
        return needSend.error();
    Result<QString> uid = RowRead::text(row, FN_uid);
    if (!uid.ok())
        return uid.error();
    m_isTempEntity = *isTemp;
    m_needSendObject = *needSend;
    m_uid = *uid;
    return EntityWithUsn::decode(row);
}

void EntityWithUid::encode(ColumnValues &to) const
{
    EntityWithUsn::encode(to);
    to.put(FN_uid, m_uid);
    to.put(FN_isTempEntity, m_isTempEntity);
    to.put(FN_needSendObject, m_needSendObject);
}

} // namespace velmora
