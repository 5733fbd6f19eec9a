#include "Core/Sync/UnconfirmedDeletions.h"

#include "Core/Database/Database.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/File.h"
#include "Core/Records/SqlJson.h"
#include "Core/Sync/SDPutAllBody.h"

#include <QHash>
#include <QSet>

namespace velmora {

namespace {

// The record class whose removal table `rem` is (none: not one the client deletes).
const EntityWithUid::Meta *recordOf(const Rem::Meta &rem)
{
    const QString table = rem.databaseTableName();
    if (File::meta().databaseRemTableName() == table)
        return &File::meta();
    for (const SDPutAllBody::RecordList &list : SDPutAllBody::standardRecordLists())
        if (list.meta->databaseRemTableName() == table)
            return list.meta;
    return nullptr;
}

// The column that names a record of the class for the person: a title or name, a file's name,
// a message's text. Empty: none.
QString nameColumn(const EntityWithUid::Meta &meta)
{
    for (const QLatin1String column :
        { QLatin1String("name"), QLatin1String("fileName"), QLatin1String("msg") })
        if (meta.column(column))
            return column;
    return QString();
}

// A name on one line, cut short when long: a toast is no place for a whole message.
QString shortName(const QString &name)
{
    constexpr qsizetype kLongest = 60;
    QString line = name.simplified();
    if (line.size() > kLongest)
        line = line.left(kLongest - 1).trimmed() + QChar(0x2026);
    return line;
}

} // namespace

Result<std::vector<UnconfirmedDeletions::Record>> UnconfirmedDeletions::letGo(
    Database &tx, const std::vector<SyncTransport::RemovalsSent> &sent)
{
    std::vector<Record> letGo;
    for (const SyncTransport::RemovalsSent &removals : sent) {
        if (!removals.meta || removals.uids.isEmpty())
            continue;
        // The table name is the record class's own, never the server's text.
        const QString rows = removals.meta->databaseTableName() + QStringLiteral(" where uid in ")
            + SqlJson::inList();
        const QVariantList uids { SqlJson::array(removals.uids) };
        Result<Rows> waiting = tx.fetchAll(QStringLiteral("select uid from ") + rows, uids);
        if (!waiting.ok())
            return waiting.error();
        if (waiting->empty())
            continue;
        Result<void> deleted = tx.execute(QStringLiteral("delete from ") + rows, uids);
        if (!deleted.ok())
            return deleted.error();
        const EntityWithUid::Meta *record = recordOf(*removals.meta);
        for (const Row &row : *waiting)
            letGo.push_back(Record { record, row.text(QStringLiteral("uid")) });
    }
    return letGo;
}

Result<UnconfirmedDeletions::Checked> UnconfirmedDeletions::check(
    Database &db, const std::vector<Record> &watched, bool fullRun)
{
    // By class: one read per table.
    QHash<const EntityWithUid::Meta *, QStringList> byClass;
    for (const Record &record : watched)
        if (record.meta)
            byClass[record.meta] << record.uid;
    QHash<QString, QString> back; // class table + uid -> name
    for (auto it = byClass.constBegin(); it != byClass.constEnd(); ++it) {
        const EntityWithUid::Meta &meta = *it.key();
        const QString column = nameColumn(meta);
        Result<Rows> stored
            = db.fetchAll(QStringLiteral("select uid%1 from %2 where uid in %3")
                              .arg(column.isEmpty() ? QString() : QStringLiteral(", ") + column,
                                  meta.databaseTableName(), SqlJson::inList()),
                { SqlJson::array(it.value()) });
        if (!stored.ok())
            return stored.error();
        for (const Row &row : *stored)
            back.insert(
                meta.databaseTableName() + QLatin1Char('/') + row.text(QStringLiteral("uid")),
                column.isEmpty() ? QString() : row.text(column));
    }
    Checked checked;
    for (const Record &record : watched) {
        if (!record.meta)
            continue;
        const QString key = record.meta->databaseTableName() + QLatin1Char('/') + record.uid;
        if (back.contains(key))
            checked.back << back.value(key);
        else if (!fullRun)
            checked.waiting.push_back(record);
    }
    return checked;
}

QString UnconfirmedDeletions::message(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    if (names.size() == 1)
        return SDLocalization::text("STR_SERVER_KEPT_DELETED")
            .replace(QStringLiteral("%@"), shortName(names.front()));
    // The first few by name; the toast is one short line.
    constexpr qsizetype kNamed = 3;
    QStringList quoted;
    for (qsizetype i = 0; i < names.size() && i < kNamed; ++i)
        quoted << SDLocalization::text("STR_SERVER_KEPT_DELETED_NAME")
                      .replace(QStringLiteral("%@"), shortName(names[i]));
    QString list = quoted.join(QStringLiteral(", "));
    if (names.size() > kNamed)
        list += QStringLiteral(", ") + QChar(0x2026);
    return SDLocalization::text("STR_SERVER_KEPT_DELETED_SEVERAL")
        .replace(QStringLiteral("%@"), list);
}

} // namespace velmora
