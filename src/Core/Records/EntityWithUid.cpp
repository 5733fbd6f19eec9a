/*
 * Implements the uid level of synchronised records: the columns for the uid, draft and forced-send
 * flags, and the class-wide operations the sync engine runs against a table by uid. The upload
 * list and the verification list are each built inside one queued database access, stepping
 * through the rows one at a time. The upload list maps each row through updateDic and turns each
 * value into text. The verification list writes compact JSON bytes directly with a small encoder.
 * The list builder leaves the forced-send flags set, so clearNeedSendObject has to be called as a
 * separate step after the server confirms the upload.
 */
#include "Core/Records/EntityWithUid.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/RowView.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace velmora {

namespace {

// Returns the shared queue, or null with an error log naming the caller when no database is open;
// each queue-less overload below then returns nullopt or false.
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
    // Every integer width goes through qlonglong, so 42 becomes "42"; a bool becomes "1" or "0"
    // rather than "true" or "false".
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Shortest text that reads back as the same double: 2.5 → "2.5", 1e-07 → "1e-07".
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Any other type takes QJsonValue's conversion and then its string form; a value QJsonValue
    // holds as a non-string gives an empty text.
    default: return QJsonValue::fromVariant(value).toString();
    }
}

QString uidsJson(const QStringList &uids)
{
    // The uids become one compact JSON array text such as ["a","b"], so any number of uids binds
    // as a single SQL parameter.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(uids)).toJson(QJsonDocument::Compact));
}

} // namespace

void EntityWithUid::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUsn::Meta::createColumns(t);
    // The uid is what every by-uid statement below matches on; notNull and unique allow at most
    // one row per uid.
    t.column(FN_uid, QStringLiteral("TEXT")).notNull().unique();
    t.column(FN_isTempEntity, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_needSendObject, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

Result<void> EntityWithUid::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                            QVariantMap &resDic, RESULT_TYPE resType) const
{
    // The base's keys come first, and an error there returns before "UID" is added.
    if (Result<void> r = EntityWithUsn::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (resType == RESULT_TYPE::UPLOAD && inRow) {
        const QVariant uid = inRow->value(FN_uid);
        // Only a text or blob uid gives a "UID" key, and a blob is read as UTF-8; a NULL or any
        // other type adds no key.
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
    // The table name is formatted into the statement, while the uid is bound.
    return db.execute(QStringLiteral("update %1 set needSendObject = 1 where uid = ?").arg(databaseTableName()),
                      {uid});
}

Result<bool> EntityWithUid::Meta::deleteObject(Database &db, const QString &uid) const
{
    Result<void> r = db.execute(QStringLiteral("delete from %1 where uid = ?").arg(databaseTableName()), {uid});
    if (!r.ok())
        return r.error();
    // True only when the statement removed a row, so an unknown uid gives false rather than an
    // error.
    return db.changes() > 0;
}

Result<void> EntityWithUid::Meta::processDeleted(Database &db, const QString &uid) const
{
    const std::optional<QString> remTable = databaseRemTableName();
    // A class without a removal table has nothing to clear, so this succeeds without touching the
    // database.
    if (!remTable)
        return {};
    return db.execute(QStringLiteral("delete from %1 where uid = ?").arg(*remTable), {uid});
}

std::optional<QStringList> EntityWithUid::Meta::addObjectsToJSON(DbQueue &queue, QJsonObject &to,
                                                                 const QString &parentName) const
{
    // Reading, mapping and building the list all happen within one queued access.
    return queue.sync([&](Database &db) -> std::optional<QStringList> {
        QJsonArray list;
        QStringList forced;
        std::optional<Error> mappingError;
        // Rows changed here (usn 0) and rows the server asked for again are both listed; drafts
        // are excluded.
        const QString sql = QStringLiteral("SELECT * FROM %1 WHERE (usn = 0 or needSendObject = 1) and isTempEntity = 0 ")
                                .arg(databaseTableName());
        // A cursor: each row is mapped and released before the next is read.
        Result<void> stepped = db.forEach(sql, {}, [&](const Row &row) {
            QVariantMap resDic;
            // A mapping failure is kept, and returning false ends the walk, so no later row is
            // mapped.
            Result<void> mapped = updateDic(&db, nullptr, &row, resDic, RESULT_TYPE::UPLOAD);
            if (!mapped.ok()) {
                mappingError = mapped.error();
                return false;
            }
            QJsonObject object;
            for (auto it = resDic.constBegin(); it != resDic.constEnd(); ++it) {
                // Only the key "Stages" keeps its JSON shape; every other value goes through
                // uploadText.
                if (it.key() == QLatin1String("Stages"))
                    object.insert(it.key(), QJsonValue::fromVariant(it.value()));
                else
                    object.insert(it.key(), uploadText(it.value()));
            }
            list.append(object);
            // Only rows flagged by needSendObject are reported back, not the usn-0 rows; these are
            // the uids clearNeedSendObject must later reset.
            if (row.int64(FN_needSendObject) == 1)
                forced << row.text(FN_uid);
            return true;
        });
        if (!stepped.ok()) {
            VLOG_E(QStringLiteral("rows not fetched: ") + stepped.error().detail);
            return std::nullopt;
        }
        // A mapping error discards the whole list and gives `to` no key, so a partial list is
        // never put there.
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
    // An empty list succeeds at once without entering the queue.
    if (uids.isEmpty())
        return true;
    Result<void> r = queue.sync([&](Database &db) {
        // The needSendObject = 1 condition leaves rows that are already cleared untouched.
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

namespace {

// A JSON string of `text`: the escapes JSON requires, everything else as UTF-8.
void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            const char escape[] = { '\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf] };
            out.append(escape, sizeof escape);
        } else {
            // Bytes from 0x80 up pass through unchanged, because the caller sends only text
            // already checked as valid UTF-8.
            out.append(c);
        }
    }
    out.append('"');
}

// A column's value as QJsonValue::fromVariant gives it, written as compact JSON text.
void appendJsonValue(QByteArray &out, const RowView &row, int column)
{
    if (row.isInteger(column)) {
        // value_or(0) covers a failed integer read after isInteger said yes.
        out.append(QByteArray::number(row.int64(column).value_or(0)));
        return;
    }
    // Text that is not valid UTF-8 goes to the generic path below instead of being written raw.
    if (row.isText(column) && row.utf8(column).isValidUtf8()) {
        appendJsonString(out, row.utf8(column));
        return;
    }
    // Rare here (a real, a blob, broken text): the exact text QJson writes for it.
    const QByteArray one = QJsonDocument(QJsonArray { QJsonValue::fromVariant(row.value(column)) })
                               .toJson(QJsonDocument::Compact);
    // Wrapping the value in a one-element array lets QJson write it; dropping the first and last
    // byte removes the brackets, so "[2.5]" becomes "2.5".
    out.append(one.mid(1, one.size() - 2));
}

} // namespace

std::optional<QByteArray> EntityWithUid::Meta::verifyListJSON(DbQueue &queue) const
{
    // Runs the Database overload inside one queued access.
    return queue.sync([this](Database &db) { return verifyListJSON(db); });
}

std::optional<QByteArray> EntityWithUid::Meta::verifyListJSON(Database &db) const
{
    QByteArray list;
    // Reserving 64 KiB up front avoids repeated growth on large tables.
    list.reserve(64 * 1024);
    list.append('[');
    bool first = true;
    // Column 0 is uid and column 1 is usn, in the order the select names them.
    Result<void> stepped = db.forEachView(
        QStringLiteral("SELECT uid, usn FROM %1 where isTempEntity = 0 ").arg(databaseTableName()), {},
        [&](const RowView &row) {
            // `first` puts commas only between objects: one row gives [{...}] and no rows give [].
            if (!first)
                list.append(',');
            first = false;
            list.append('{');
            // A NULL is no key at all, as in the object lists.
            const bool hasUid = !row.isNull(0);
            if (hasUid) {
                list.append("\"uid\":");
                appendJsonValue(list, row, 0);
            }
            if (!row.isNull(1)) {
                // The comma before "usn" is written only when "uid" came first, so a row with a
                // NULL uid and usn 3 gives {"usn":3}.
                list.append(hasUid ? ",\"usn\":" : "\"usn\":");
                appendJsonValue(list, row, 1);
            }
            list.append('}');
            return true;
        });
    // On a failed read the partly written bytes are dropped and nothing is returned.
    if (!stepped.ok()) {
        VLOG_E(QStringLiteral("error getVerTasksRows: ") + stepped.error().detail + QLatin1Char(' '));
        return std::nullopt;
    }
    list.append(']');
    return list;
}

Result<void> EntityWithUid::Meta::removeAllTempEntities(Database &db) const
{
    return db.execute(QStringLiteral("delete from %1 where isTempEntity = 1").arg(databaseTableName()));
}

Result<bool> EntityWithUid::Meta::noRecords(Database &db, const QString &sqlWhere, const QVariantList &args) const
{
    // An empty condition adds no where clause, so every row counts; a non-empty one is wrapped in
    // spaces, so "usn = ?" gives " where usn = ? ".
    const QString where = sqlWhere.isEmpty() ? QString() : QStringLiteral(" where ") + sqlWhere + QLatin1Char(' ');
    Result<QVariant> none = db.fetchValue(
        QStringLiteral("select Count(*) = 0 from %1 %2 limit 1").arg(databaseTableName(), where), args);
    if (!none.ok())
        return none.error();
    // The query yields 1 when nothing matched and 0 otherwise, so three matching rows give false.
    return none->toLongLong() != 0;
}

Result<void> EntityWithUid::decode(const Row &row)
{
    // All three columns are read before any field is set, so a failed read leaves this level's
    // fields as they were.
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
    // The usn level decodes after this one; if it fails, its error is returned with these fields
    // already set.
    return EntityWithUsn::decode(row);
}

void EntityWithUid::encode(ColumnValues &to) const
{
    // The base columns are put first, then this level's three.
    EntityWithUsn::encode(to);
    to.put(FN_uid, m_uid);
    to.put(FN_isTempEntity, m_isTempEntity);
    to.put(FN_needSendObject, m_needSendObject);
}

} // namespace velmora
