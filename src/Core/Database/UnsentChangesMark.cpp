#include "Core/Database/UnsentChangesMark.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/FileRem.h"
#include "Core/Records/USER_PHOTO_FLAG.h"
#include "Core/Records/UserPhoto.h"

#include <QStringList>

#include <sqlite3.h>

namespace velmora {

namespace {

constexpr const char *kFunctionName = "vl_unsent_stored";

// vl_unsent_stored(carrier): the Carrier's value.
void stored(sqlite3_context *context, int, sqlite3_value **arguments)
{
    static_cast<UnsentChangesMark *>(sqlite3_user_data(context))
        ->noteStored(sqlite3_value_int(arguments[0])
                    == int(UnsentChangesMark::Carrier::ChangeList)
                ? UnsentChangesMark::Carrier::ChangeList
                : UnsentChangesMark::Carrier::Upload);
    sqlite3_result_null(context);
}

// When a row of `table` (with these columns) written by an INSERT or an UPDATE (`update`) is
// one to send, as the trigger's condition; "" for every row; none for a table whose rows are
// never sent from here. The rows the repair of a damaged database carries over: changed here
// (usn 0), asked for again (needSendObject 1), pending deletions and photos to send. An update
// that leaves the server's ask as it was (the run applying what it has just sent, before it
// clears the ask) stores nothing new to send.
std::optional<QString> unsentCondition(
    const QString &table, const QStringList &columns, bool update)
{
    if (table.compare(UserPhoto::meta().databaseTableName(), Qt::CaseInsensitive) == 0)
        return QStringLiteral("NEW.%1 = %2")
            .arg(quoteIdentifier(QString(UserPhoto::FN_flag)))
            .arg(qint32(USER_PHOTO_FLAG::NEED_SEND));
    QStringList either;
    if (columns.contains(QStringLiteral("usn")))
        either << QStringLiteral("NEW.usn = 0");
    if (columns.contains(QStringLiteral("needSendObject")))
        either << (update ? QStringLiteral("(NEW.needSendObject = 1 AND OLD.needSendObject <> 1)")
                          : QStringLiteral("NEW.needSendObject = 1"));
    if (!either.isEmpty())
        return either.join(QStringLiteral(" OR "));
    if (table.endsWith(QLatin1String("Rem")))
        return update ? std::nullopt : std::optional<QString>(QString()); // every new row
    return std::nullopt;
}

} // namespace

UnsentChangesMark::UnsentChangesMark(bool raised, Store store)
    : m_store(std::move(store))
    , m_raised(raised)
{ }

UnsentChangesMark::~UnsentChangesMark() = default;

Result<void> UnsentChangesMark::watch(Database &db)
{
    // Not deterministic, and called for its effect: SQLite must call it for every row.
    if (sqlite3_create_function_v2(db.handle(), kFunctionName, 1, SQLITE_UTF8, this, &stored,
            nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return Error::database(QStringLiteral("the unsent rows' function is not registered: ")
            + QString::fromUtf8(sqlite3_errmsg(db.handle())));
    Result<void> watched = db.transaction([](Database &tx) -> Result<void> {
        for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
            const QString table = meta->databaseTableName();
            const Result<QStringList> columns = tx.fetchStrings(
                QStringLiteral("select name from pragma_table_info(?)"), { table });
            if (!columns.ok())
                return columns.error();
            if (columns->isEmpty())
                continue; // not in this file
            const UnsentChangesMark::Carrier carrier
                = table.compare(FileRem::meta().databaseTableName(), Qt::CaseInsensitive) == 0
                ? UnsentChangesMark::Carrier::ChangeList
                : UnsentChangesMark::Carrier::Upload;
            // Temporary: the connection's own, never in the file, so neither the schema nor the
            // start's trigger clean-up (which reads the file's schema) ever sees them.
            for (const bool update : { false, true }) {
                const std::optional<QString> condition
                    = unsentCondition(table, *columns, update);
                if (!condition)
                    continue;
                const QString event = update ? QStringLiteral("UPDATE") : QStringLiteral("INSERT");
                const QString when
                    = condition->isEmpty() ? QString() : QStringLiteral(" WHEN ") + *condition;
                const QString sql
                    = QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER %2 ON main.%3%4 "
                                     "BEGIN SELECT %5(%6); END")
                          .arg(quoteIdentifier(QStringLiteral("vl_unsent_%1_%2")
                                                   .arg(table, event.toLower())),
                              event, quoteIdentifier(table), when, QLatin1String(kFunctionName),
                              QString::number(int(carrier)));
                if (Result<void> made = tx.execute(sql); !made.ok())
                    return made;
            }
        }
        return {};
    });
    if (!watched.ok()) // no trigger calls it now; gone, it cannot outlive this mark
        sqlite3_create_function_v2(db.handle(), kFunctionName, 1, SQLITE_UTF8, nullptr, nullptr,
            nullptr, nullptr, nullptr);
    return watched;
}

void UnsentChangesMark::noteStored(Carrier carrier)
{
    if (carrier == Carrier::ChangeList)
        m_changeListGeneration.fetch_add(1);
    // Counted before the mark is read: a run that clears it either sees this row's count or
    // leaves the mark down for this call to raise (see clearIfNothingStoredSince).
    m_generation.fetch_add(1);
    if (m_raised.load())
        return;
    std::lock_guard lock(m_mutex);
    if (m_raised.load())
        return;
    m_raised.store(true);
    if (m_store)
        m_store(true);
}

bool UnsentChangesMark::clearIfNothingStoredSince(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    // Down before the count is read: a row counted after the read finds the mark down and
    // raises it again, after this call's write (it waits for the lock).
    m_raised.store(false);
    if (m_generation.load() != generation) {
        m_raised.store(true);
        return false;
    }
    if (m_store)
        m_store(false);
    return true;
}

} // namespace velmora
