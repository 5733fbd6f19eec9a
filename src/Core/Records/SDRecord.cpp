/*
 * Implements the base of the stored records. Its Meta defines, migrates and indexes a table's
 * columns and writes server-merged rows through cached statements. A record inserts, updates and
 * deletes itself by row id. Field helpers merge server data with stored rows under a RESULT_TYPE.
 * INSERT copies server values into resDic for a new row. UPDATE compares the server's per-field
 * counter with the stored one and takes the server value only when the server's is newer. UPLOAD
 * reads the stored row into the map sent to the server. resDic then goes to insertMerged or
 * updateMerged. A dated field stores a negative counter to mark a value the server reported as not
 * set.
 */
#include "Core/Records/SDRecord.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/Stage.h"
#include "Core/Utils/Utils.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora {

namespace {

// The key under which the merge puts "0" when the stored field is newer than the server's.
QString usnKey()
{
    return QStringLiteral("usn");
}

// Logs and returns an invalid-argument error; `what` names the input the mode needed, such as
// "inDic" for INSERT without server data.
Error missingPrecondition(RESULT_TYPE resType, const char *what)
{
    // A broken invariant of the caller (the applier or a list builder), not bad data.
    const QString message = QStringLiteral("updateField resType= %1 %2 - false")
                                .arg(resultTypeName(resType), QString::fromLatin1(what));
    VLOG_E(message);
    return Error::invalid(message);
}

// Where the server's counter stands against the stored one.
struct CounterOrder
{
    // Skip means no comparison could be made (no server record, or no readable server counter);
    // the field is then left alone.
    enum Kind { Skip, ServerNewer, LocalNewer, Same };
    Kind kind = Skip;
    qint32 server = 0;
    qint32 stored = 0; // as the row holds it
};

// Whether the counter guards a dated field (see SDRecord::notSetCounter).
enum class Counted { Value, Dated };

// A missing server record or an unreadable server counter gives Skip. A missing row or an
// unreadable stored counter gives an error, because the caller has broken its contract. For a
// dated field the stored counter is compared by its magnitude: a stored -7 against server 7 gives
// Same, and against server 9 gives ServerNewer.
Result<CounterOrder> compareCounters(const ServerRecord *inDic, const Row *inRow,
    RESULT_TYPE resType, const QString &server_fieldUsn, const QString &base_fieldUsn,
    Counted counted = Counted::Value)
{
    if (!inDic)
        return CounterOrder{};
    if (!inRow)
        return missingPrecondition(resType, "usnRow");
    Result<qint32> server = Utils::getInt32(*inDic, server_fieldUsn);
    if (!server.ok())
        return CounterOrder{};
    // A dated field's stored sign is this client's mark; a negative counter from the server
    // could only be mistaken for it.
    if (counted == Counted::Dated && *server < 0)
        return CounterOrder {};
    Result<qint32> stored = RowRead::int32(*inRow, base_fieldUsn);
    if (!stored.ok())
        return stored.error();
    const qint32 local = counted == Counted::Dated ? SDRecord::datedCounter(*stored) : *stored;
    if (*server > local)
        return CounterOrder { CounterOrder::ServerNewer, *server, *stored };
    if (*server < local)
        return CounterOrder { CounterOrder::LocalNewer, *server, *stored };
    return CounterOrder { CounterOrder::Same, *server, *stored };
}

// INSERT: the server's counter, only when it is a 32-bit decimal text; a counter column that
// held anything else could not be read back.
std::optional<qint32> insertCounter(const ServerRecord &inDic, const QString &server_fieldUsn,
    const QString &base_fieldUsn, Counted counted)
{
    // When textView gives nothing, the column keeps its default without a warning. Only a text
    // that fails to parse, or a negative one for a dated field, is logged.
    const std::optional<QStringView> text = inDic.textView(server_fieldUsn);
    if (!text)
        return std::nullopt;
    const std::optional<qint32> value = Utils::parseInt32(*text);
    // A dated counter must be 0 or more because the stored negative sign is reserved for the
    // not-set mark; "-3" is rejected there but taken for a plain value.
    if (value && (counted == Counted::Value || *value >= 0))
        return value;
    VLOG_W(QStringLiteral("server counter %1 is no %2 (%3); %4 keeps its default")
               .arg(server_fieldUsn,
                   counted == Counted::Value ? QStringLiteral("32-bit integer")
                                             : QStringLiteral("32-bit integer of 0 or more"),
                   Utils::excerpt(*text), base_fieldUsn));
    return std::nullopt;
}

void takeInsertCounter(const ServerRecord &inDic, QVariantMap &resDic, const QString &server_fieldUsn,
                       const QString &base_fieldUsn)
{
    // In its decimal form, as the text itself when it arrived in that form.
    if (const std::optional<qint32> value
        = insertCounter(inDic, server_fieldUsn, base_fieldUsn, Counted::Value))
        resDic.insert(base_fieldUsn, QString::number(*value));
}

// INSERT and UPDATE of a dated field: the counter stored beside its value, or beside no value.
void putDatedCounter(
    QVariantMap &resDic, const QString &base_fieldUsn, qint32 server, bool holdsValue)
{
    // With holdsValue false, server 5 is stored as "-5"; server 0 stays "0" because notSetCounter
    // cannot negate it.
    resDic.insert(
        base_fieldUsn, QString::number(holdsValue ? server : SDRecord::notSetCounter(server)));
}

// UPDATE with equal counters: a dated field stored without a value under the server's own
// counter (an earlier build's way, or a date cleared here and since confirmed by the server) is
// marked as the server's "not set" once the server says so too, so uploads stop sending it.
bool storedAsNotSetWithoutTheMark(
    const CounterOrder &order, const Row &row, const QStringList &dates)
{
    // A stored counter of 0 or less already carries the mark or has nothing to mark. So only a
    // positive counter with every listed date column NULL qualifies.
    if (order.stored <= 0)
        return false;
    return std::none_of(dates.begin(), dates.end(),
        [&](const QString &date) { return row.date(date).has_value(); });
}

Result<qint32> storedCounter(const Row &row, const QString &base_fieldUsn)
{
    return RowRead::int32(row, base_fieldUsn);
}

// With StoresNull an empty text becomes the null marker; bindableMergedValue later binds it as
// NULL, or as the empty text or nothing for a required column.
QVariant textOrNull(const QString &text, SDRecord::EmptyText emptyText)
{
    if (text.isEmpty() && emptyText == SDRecord::EmptyText::StoresNull)
        return SDRecord::nullValue();
    return text;
}

// Table and column names are quoted and each value is a placeholder in the order of `columns`.
// Replace turns the statement into INSERT OR REPLACE, so a row clashing on a unique column
// replaces the old one instead of failing.
QString boundInsertSql(const QString &table, const QStringList &columns, SDRecord::Conflict conflict)
{
    QString sql = conflict == SDRecord::Conflict::Replace ? QStringLiteral("INSERT OR REPLACE INTO ")
                                                          : QStringLiteral("INSERT INTO ");
    sql += quoteIdentifier(table) + QStringLiteral(" (");
    QString marks;
    for (int i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            sql += QStringLiteral(", ");
            marks += QStringLiteral(", ");
        }
        sql += quoteIdentifier(columns[i]);
        marks += QLatin1Char('?');
    }
    sql += QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
    return sql;
}

// One quoted "column = ?" per name, joined by commas; an empty list gives the empty text, so
// callers return early before building an UPDATE from nothing.
QString setList(const QStringList &columns)
{
    QString sql;
    for (int i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql += QStringLiteral(", ");
        sql += quoteIdentifier(columns[i]) + QStringLiteral(" = ?");
    }
    return sql;
}

// Logs with `what` as the caller's name when no database is open, so the queue-less wrappers can
// simply answer false.
DbQueue *sharedQueue(const QString &what)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        VLOG_E(what + QStringLiteral(": the database is not open"));
    return queue;
}

} // namespace

// ---- ColumnValues ----

void SDRecord::ColumnValues::put(const QString &column, const QVariant &value)
{
    // A repeated column overwrites its earlier value in place, so the later put wins and the order
    // of the first put is kept; the lookup is a linear search.
    const qsizetype i = m_columns.indexOf(column);
    if (i >= 0) {
        m_values[i] = value;
        return;
    }
    // A record writes dozens of columns: room for them at once, not a regrowth every few.
    if (m_columns.isEmpty()) {
        m_columns.reserve(128);
        m_values.reserve(128);
    }
    m_columns << column;
    m_values << value;
}

// A column never put reads as an invalid QVariant, which looks the same here as a column put as
// NULL.
QVariant SDRecord::ColumnValues::value(const QString &column) const
{
    const qsizetype i = m_columns.indexOf(column);
    return i < 0 ? QVariant() : m_values[i];
}

// ---- Meta ----

SDRecord::Meta::~Meta() = default;

std::optional<QString> SDRecord::Meta::databaseRemTableName() const
{
    return std::nullopt;
}

// No default exists: reaching this stops the process, so every subclass that can be asked for it
// must override it.
std::optional<QString> SDRecord::Meta::roza() const
{
    qFatal("subclass must override");
}

QString SDRecord::Meta::shortLabel() const
{
    qFatal("subclass must override");
}

// Every table begins with the integer primary key by which decode, updateColumns and deleteRow
// address rows; overrides such as Rem's call this before adding their own columns.
void SDRecord::Meta::createColumns(TableDefinition &t) const
{
    t.column(FN_id, QStringLiteral("INTEGER")).primaryKey();
}

void SDRecord::Meta::alterColumns(TableDefinition &, MIGRATION_VERSION) const {}

// Only createColumns is applied here; the migrations' columns reach an existing table through
// alterTable.
Result<void> SDRecord::Meta::createTable(Database &db) const
{
    TableDefinition t;
    createColumns(t);
    return db.execute(t.createSql(databaseTableName()));
}

Result<void> SDRecord::Meta::alterTable(Database &db, MIGRATION_VERSION version) const
{
    TableDefinition t;
    alterColumns(t, version);
    // Stops at the first failing statement and returns its error; statements already run stay
    // applied unless the caller holds a transaction.
    for (const QString &statement : t.alterSql(databaseTableName()))
        if (Result<void> r = db.execute(statement); !r.ok())
            return r;
    return {};
}

// Replays the table's creation and then every migration version on one TableDefinition to learn
// the final column list. m_columnIndex maps each column's exact and lower-case name to its
// position. m_columnsByName lists the positions sorted by name, and m_namePlace is its inverse.
// INTEGER and BOOLEAN columns bind text as integers and DOUBLE columns bind it as numbers; other
// types keep the default binding.
void SDRecord::Meta::buildColumns() const
{
    TableDefinition t;
    createColumns(t);
    for (MIGRATION_VERSION version : allMigrationVersions)
        alterColumns(t, version);
    for (const ColumnDefinition &c : t.columns()) {
        m_columnIndex.insert(c.name(), int(m_columns.size()));
        // Two names differing only in case would share the lower-case key, and the later column
        // would own it.
        m_columnIndex.insert(c.name().toLower(), int(m_columns.size()));
        Column column{c.name(), c.type(), c.isNotNull(), c.hasDefault(), c.isPrimaryKey()};
        if (column.type == QLatin1String("INTEGER") || column.type == QLatin1String("BOOLEAN"))
            column.binds = Column::Binds::Integer;
        else if (column.type == QLatin1String("DOUBLE"))
            column.binds = Column::Binds::Number;
        column.isText = column.type == QLatin1String("TEXT");
        m_columns.push_back(std::move(column));
    }
    // Example: columns id, uid, Name (positions 0, 1, 2) sort as Name, id, uid because upper case
    // sorts first, giving m_columnsByName [2, 0, 1] and m_namePlace [1, 2, 0].
    m_columnsByName.resize(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columnsByName[i] = int(i);
    std::sort(m_columnsByName.begin(), m_columnsByName.end(),
              [this](int a, int b) { return m_columns[size_t(a)].name < m_columns[size_t(b)].name; });
    m_namePlace.resize(m_columns.size());
    for (size_t place = 0; place < m_columnsByName.size(); ++place)
        m_namePlace[size_t(m_columnsByName[place])] = int(place);
}

const std::vector<SDRecord::Column> &SDRecord::Meta::columns() const
{
    // Built once under std::call_once, so concurrent first callers all see the finished indexes;
    // cachedSql reads m_columnsByName relying on mergedRow having come through here first.
    std::call_once(m_columnsOnce, [this] { buildColumns(); });
    return m_columns;
}

const SDRecord::Column *SDRecord::Meta::column(const QString &name) const
{
    const std::vector<Column> &all = columns();
    // The exact name is tried first, then the lower-case key: "UID" finds "uid" through the second
    // lookup, and an unknown name gives nullptr.
    auto it = m_columnIndex.constFind(name);
    if (it == m_columnIndex.constEnd())
        it = m_columnIndex.constFind(name.toLower());
    return it == m_columnIndex.constEnd() ? nullptr : &all[size_t(*it)];
}

// Default hook: the base adds nothing to resDic and reports success.
Result<void> SDRecord::Meta::updateDic(Database *, const ServerRecord *, const Row *, QVariantMap &, RESULT_TYPE) const
{
    return {};
}

Result<void> SDRecord::Meta::needDownloadObject(Database &, const QString &) const
{
    return {};
}

Result<void> SDRecord::Meta::needSendObject(Database &, const QString &) const
{
    return {};
}

// Default: nothing deleted, so false.
Result<bool> SDRecord::Meta::deleteObject(Database &, const QString &) const
{
    return false;
}

Result<void> SDRecord::Meta::processDeleted(Database &, const QString &) const
{
    return {};
}

namespace {

// The value to bind for one merged column, or nothing when it must be left out.
std::optional<QVariant> bindableMergedValue(const SDRecord::Meta &meta, const SDRecord::Column *column,
                                            const QString &key, const QVariant &value)
{
    // A key that is no column would make the whole statement fail, so it is dropped with an error
    // log instead.
    if (!column) {
        VLOG_E(QStringLiteral("merged value for %1, which is no column of %2; left out")
                   .arg(key, meta.databaseTableName()));
        return std::nullopt;
    }
    // The null marker binds as real NULL only where the column allows NULL.
    if (SDRecord::isNullValue(value)) {
        if (!column->notNull)
            return QVariant();
        // NULL would reject the whole record: an empty server value leaves the column as it is
        // (its default for a new row), or stores the empty text where a text is required.
        if (!column->hasDefault && column->isText)
            return QVariant(QString());
        VLOG_W(QStringLiteral("empty server value for the required column %1 of %2; left out")
                   .arg(key, meta.databaseTableName()));
        return std::nullopt;
    }
    // Non-text values and columns without a conversion are bound unchanged; only text destined for
    // an integer or number column is converted.
    if (value.typeId() != QMetaType::QString || column->binds == SDRecord::Column::Binds::AsIs)
        return value;
    const QString &text = *static_cast<const QString *>(value.constData());
    if (column->binds == SDRecord::Column::Binds::Integer) {
        // Text that neither plainDecimal nor a base-10 toLongLong accepts, such as "abc", is
        // dropped with a warning so that the rest of the row still binds.
        if (std::optional<qint64> plain = Utils::plainDecimal(text))
            return QVariant(qlonglong(*plain));
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        if (!ok) {
            VLOG_W(QStringLiteral("server value \"%1\" for the integer column %2 of %3 is no integer; left out")
                       .arg(Utils::excerpt(text), key, meta.databaseTableName()));
            return std::nullopt;
        }
        return QVariant(qlonglong(number));
    }
    bool ok = false;
    // The remaining case is a number column. A text that parses to infinity or NaN is dropped like
    // one that does not parse, so no non-finite double reaches the column.
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        VLOG_W(QStringLiteral("server value \"%1\" for the number column %2 of %3 is no number; left out")
                   .arg(Utils::excerpt(text), key, meta.databaseTableName()));
        return std::nullopt;
    }
    return QVariant(number);
}

} // namespace

// Turns resDic into the values to bind plus a bit set of the columns they fill, so cachedSql can
// reuse one statement per distinct set. Byte 0 of the set is left for cachedSql's statement kind.
// Bit p of the later bytes marks the column at place p of m_columnsByName. The values end up in
// that same place order, which is the order in which the statement names its columns.
SDRecord::Meta::MergedRow SDRecord::Meta::mergedRow(const QVariantMap &resDic) const
{
    const std::vector<Column> &all = columns();
    MergedRow row;
    row.values.reserve(resDic.size());
    // Place in m_columnsByName of each value; the statement names its columns in that order.
    std::vector<int> places;
    places.reserve(size_t(resDic.size()));
    // The map's keys and m_columnsByName are in the same order, so each key is matched by
    // walking on from the last; a key that is no column's exact name (another case) is looked
    // up the general way, and the values are then put in order afterwards.
    bool inOrder = true;
    size_t next = 0;
    for (auto it = resDic.constBegin(); it != resDic.constEnd(); ++it) {
        const QString &key = it.key();
        const Column *c = nullptr;
        // QVariantMap iterates its keys in ascending QString order, the same comparison used to
        // sort m_columnsByName, so `next` only moves forward. With sorted names [Name, id, uid]
        // and keys {id, uid}, "id" stops at place 1 and "uid" at place 2.
        while (next < m_columnsByName.size()) {
            const Column &candidate = all[size_t(m_columnsByName[next])];
            const int order = candidate.name.compare(key);
            if (order < 0) {
                ++next;
                continue;
            }
            if (order == 0)
                c = &candidate;
            break;
        }
        // Without an exact match, `next` only marks where the key would sort; the place is
        // replaced below when a column is found, and otherwise the value is dropped.
        int place = int(next);
        if (!c) {
            // The case-insensitive fallback: "UID" finds "uid", whose place need not follow the
            // previous key's, so the values are re-sorted afterwards.
            c = column(key);
            if (c) {
                place = m_namePlace[size_t(c - all.data())];
                inOrder = false;
            }
        }
        if (std::optional<QVariant> v = bindableMergedValue(*this, c, key, it.value())) {
            row.values.emplace_back(std::move(*v));
            places.push_back(place);
        }
    }
    if (!inOrder) {
        // Two keys of one column (in two cases): the later key in the map's order counts.
        std::vector<size_t> order(places.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // A stable sort keeps map order among equal places, so keeping only the last of each run
        // keeps the later key. Keys "UID" and "uid" for one column keep the value of "uid", which
        // sorts after "UID".
        std::stable_sort(order.begin(), order.end(), [&places](size_t a, size_t b) { return places[a] < places[b]; });
        QVariantList values;
        std::vector<int> kept;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i + 1 < order.size() && places[order[i + 1]] == places[order[i]])
                continue;
            values << row.values[qsizetype(order[i])];
            kept.push_back(places[order[i]]);
        }
        row.values = std::move(values);
        places = std::move(kept);
    }
    // Byte 0 is the kind marker and the rest hold one bit per column. With 10 columns the set has
    // 10/8+2 = 3 bytes, and place 9 sets bit 1 of byte 2.
    row.set = QByteArray(qsizetype(all.size() / 8 + 2), '\0');
    for (const int place : places)
        row.set[qsizetype(1 + place / 8)] = char(row.set[qsizetype(1 + place / 8)] | char(1 << (place % 8)));
    return row;
}

// Stamping byte 0 with 'U' or 'I' caches an update and an insert statement separately for the same
// columns. `set` is taken by value, so the caller's copy is unchanged. The cache is shared between
// threads under m_sqlMutex, and each distinct set builds its statement once.
QString SDRecord::Meta::cachedSql(bool update, QByteArray set) const
{
    set[0] = update ? 'U' : 'I';
    std::lock_guard lock(m_sqlMutex);
    auto it = m_sqlBySet.constFind(set);
    if (it != m_sqlBySet.constEnd())
        return *it;
    QStringList names;
    // Names come out in place order, which matches the order in which mergedRow put the values.
    for (size_t place = 0; place < m_columnsByName.size(); ++place)
        if (set[qsizetype(1 + place / 8)] & char(1 << (place % 8)))
            names << m_columns[size_t(m_columnsByName[place])].name;
    QString sql;
    // The UPDATE addresses the row by uid, not by row id, so updateMerged appends the uid as the
    // last bound value. An insert without columns still adds a row of defaults.
    if (update)
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE uid = ?").arg(quoteIdentifier(databaseTableName()), setList(names));
    else if (names.isEmpty())
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(databaseTableName()));
    else
        sql = boundInsertSql(databaseTableName(), names, Conflict::Abort);
    m_sqlBySet.insert(set, sql);
    return sql;
}

Result<void> SDRecord::Meta::insertMerged(Database &db, const QVariantMap &resDic) const
{
    MergedRow row = mergedRow(resDic);
    // Keys without a bindable value are left out rather than failing. A required column without a
    // default that ends up absent makes the insert itself fail.
    return db.execute(cachedSql(false, std::move(row.set)), row.values);
}

Result<void> SDRecord::Meta::updateMerged(Database &db, const QString &uid, const QVariantMap &resDic) const
{
    MergedRow row = mergedRow(resDic);
    // Nothing to write is success without touching the database. An UPDATE that matches no uid
    // changes nothing and is not reported as an error here.
    if (row.values.isEmpty())
        return {};
    row.values << uid;
    return db.execute(cachedSql(true, std::move(row.set)), row.values);
}

Result<void> SDRecord::Meta::deleteAll(Database &db) const
{
    return db.execute(QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(databaseTableName())));
}

// ---- instance ----

SDRecord::~SDRecord() = default;

Result<void> SDRecord::decode(const Row &row)
{
    // The row id is optional: a query that selects no id, or a NULL id, leaves the record without
    // one, so updateColumns then fails and deleteRow answers false.
    Result<std::optional<qint64>> id = RowRead::optionalInt64(row, FN_id);
    if (!id.ok())
        return id.error();
    m_id = *id;
    return {};
}

void SDRecord::encode(ColumnValues &to) const
{
    // No row id encodes as NULL, so an insert lets SQLite assign the integer primary key.
    to.put(FN_id, m_id ? QVariant(qlonglong(*m_id)) : QVariant());
}

// Inserts every column that the record's encode chain puts in one bound statement; on success
// didInsert gets the row id that SQLite assigned.
Result<void> SDRecord::insert(Database &db, Conflict conflict)
{
    ColumnValues values;
    encode(values);
    Result<void> r = db.execute(boundInsertSql(recordMeta().databaseTableName(), values.columns(), conflict),
                                values.values());
    if (!r.ok())
        return r;
    didInsert(db.lastInsertRowId());
    return {};
}

Result<void> SDRecord::update(Database &db)
{
    ColumnValues values;
    encode(values);
    // The id is removed because it is the WHERE key, not a value to set.
    QStringList columns = values.columns();
    columns.removeAll(QString(FN_id));
    return updateColumns(db, columns);
}

Result<void> SDRecord::updateColumns(Database &db, const QStringList &columns)
{
    // A row id is required. The values come from a fresh encode, so they are the record's current
    // fields.
    if (!m_id)
        return Error::invalid(QStringLiteral("%1: a record without a row id cannot be updated")
                                  .arg(recordMeta().databaseTableName()));
    if (columns.isEmpty())
        return {};
    ColumnValues all;
    encode(all);
    QVariantList values;
    for (const QString &c : columns) {
        // A requested name that encode never puts fails the whole update before anything is
        // written.
        if (!all.contains(c))
            return Error::invalid(QStringLiteral("%1 has no column %2").arg(recordMeta().databaseTableName(), c));
        values << all.value(c);
    }
    // Bound last, to match the id placeholder that follows the SET list.
    values << qlonglong(*m_id);
    // When the subclass needs follow-up writes for these columns, the UPDATE and afterUpdate run
    // in one transaction, so a failed follow-up rolls back the update; otherwise the single
    // statement runs directly.
    const bool followUp = needsAfterUpdate(columns);
    const auto write = [&](Database &tx) -> Result<void> {
        Result<void> r = tx.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                                        .arg(quoteIdentifier(recordMeta().databaseTableName()), setList(columns)),
                                    values);
        if (!r.ok())
            return r;
        // Zero changed rows means no row has this id any more, reported as a database error
        // instead of silent success.
        if (tx.changes() == 0)
            return Error::database(QStringLiteral("%1: no row with id %2")
                                       .arg(recordMeta().databaseTableName())
                                       .arg(*m_id));
        return followUp ? afterUpdate(tx, columns) : Result<void>();
    };
    return followUp ? db.transaction(write) : write(db);
}

bool SDRecord::needsAfterUpdate(const QStringList &) const
{
    return false;
}

Result<void> SDRecord::afterUpdate(Database &, const QStringList &)
{
    return {};
}

Result<bool> SDRecord::deleteRow(Database &db)
{
    // Without a row id there is nothing to delete: false, not an error.
    if (!m_id)
        return false;
    Result<void> r = db.execute(
        QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoteIdentifier(recordMeta().databaseTableName())),
        {qlonglong(*m_id)});
    if (!r.ok())
        return r.error();
    // True only when a row was actually removed; an id that is already gone gives false.
    return db.changes() > 0;
}

bool SDRecord::insertToDB(DbQueue &queue)
{
    // Runs the insert synchronously on the queue and logs a failure; the caller learns only
    // success or failure.
    Result<void> r = queue.sync([this](Database &db) { return insert(db); });
    if (!r.ok())
        VLOG_E(QStringLiteral("insert into %1 failed: %2").arg(recordMeta().databaseTableName(), r.error().detail));
    return r.ok();
}

bool SDRecord::insertToDB()
{
    DbQueue *queue = sharedQueue(QStringLiteral("insertToDB"));
    // False, after sharedQueue's log, when no database is open.
    return queue && insertToDB(*queue);
}

bool SDRecord::updateInDB(DbQueue &queue)
{
    Result<void> r = queue.sync([this](Database &db) { return update(db); });
    if (!r.ok())
        VLOG_E(QStringLiteral("update of %1 failed: %2").arg(recordMeta().databaseTableName(), r.error().detail));
    return r.ok();
}

bool SDRecord::updateInDB()
{
    DbQueue *queue = sharedQueue(QStringLiteral("updateInDB"));
    return queue && updateInDB(*queue);
}

QVariant SDRecord::nullValue()
{
    // A QVariant holding nullptr, distinct from an invalid QVariant, marks "store NULL" in resDic;
    // bindableMergedValue decides per column what is actually bound.
    return QVariant::fromValue(nullptr);
}

bool SDRecord::isNullValue(const QVariant &value)
{
    return value.typeId() == QMetaType::Nullptr;
}

// Maps a stored value to what the upload sends. Text goes as it is, and a blob as UTF-8 text.
// Integers, booleans and whole doubles go as 32-bit integers. Values outside the 32-bit range,
// fractional doubles and other kinds, NULL included, give nothing, and the caller then leaves the
// field out: 3000000000 or 2.5 is not sent.
std::optional<QVariant> SDRecord::uploadValue(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::QString: return stored;
    case QMetaType::QByteArray: return QVariant(QString::fromUtf8(stored.toByteArray()));
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool: {
        const qint64 n = stored.toLongLong();
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return QVariant(qint32(n));
    }
    case QMetaType::Double: {
        const double d = stored.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<qint32>::min()
            || d > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return QVariant(qint32(d));
    }
    default: return std::nullopt;
    }
}

// ---- dated counters ----

qint32 SDRecord::notSetCounter(qint32 serverCounter)
{
    // Server 7 becomes -7; 0 and negative counters become 0 because they have no negative form to
    // carry the mark.
    return serverCounter > 0 ? -serverCounter : 0;
}

qint32 SDRecord::datedCounter(qint32 stored)
{
    // The magnitude of a stored counter, with INT_MIN mapped to INT_MAX because its negation would
    // overflow: -7 and 7 both give 7.
    if (stored == std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::max();
    return stored < 0 ? -stored : stored;
}

// Stored -7 with a value uploads 7; stored -7 without a value uploads 0; stored 7 without a value
// uploads 7.
qint32 SDRecord::uploadedDatedCounter(qint32 stored, bool holdsValue)
{
    // A value always goes with the number it stands for (stored positive by every path that
    // writes a value); no value with a positive counter is a date cleared here.
    return holdsValue ? datedCounter(stored) : std::max(stored, 0);
}

QString SDRecord::raisedDatedCounterSql(const QString &column)
{
    // As EntityWithUsn::raiseCounter: from the magnitude, held at the largest 32-bit value.
    const QString name = quoteIdentifier(column);
    // A stored -5 gives 6. Any magnitude at or above 2147483646 gives 2147483647, so the raised
    // counter never overflows 32 bits.
    return QStringLiteral("min(abs(%1), 2147483646) + 1").arg(name);
}

// ---- the merge family ----

Result<void> SDRecord::updateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                   RESULT_TYPE resType, const QString &server_field, const QString &base_field)
{
    // A field without a counter: INSERT copies the server text, UPDATE never changes the stored
    // value, and UPLOAD sends the stored value when uploadValue accepts it.
    switch (resType) {
    case RESULT_TYPE::INSERT: {
        if (!inDic)
            return missingPrecondition(resType, "inDic");
        // Server data that cannot be read as text fails the record's mapping; the field is not
        // inserted empty.
        Result<QString> text = Utils::getString(*inDic, server_field);
        if (!text.ok())
            return text.error();
        resDic.insert(base_field, *text);
        return {};
    }
    case RESULT_TYPE::UPDATE: return {};
    case RESULT_TYPE::UPLOAD: {
        if (!inRow)
            return missingPrecondition(resType, "inRow");
        if (std::optional<QVariant> v = uploadValue(inRow->value(base_field)))
            resDic.insert(server_field, *v);
        return {};
    }
    }
    return {};
}

Result<void> SDRecord::updateDateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                       RESULT_TYPE resType, const QString &server_field, const QString &base_field)
{
    switch (resType) {
    case RESULT_TYPE::INSERT: {
        if (!inDic)
            return missingPrecondition(resType, "inDic");
        // An unreadable date fails the INSERT outright, unlike the counted variant, which stores
        // the counter first.
        Result<QDateTime> date = Utils::getDate(*inDic, server_field);
        if (!date.ok())
            return date.error();
        resDic.insert(base_field, *date);
        return {};
    }
    case RESULT_TYPE::UPDATE: return {};
    case RESULT_TYPE::UPLOAD: {
        if (!inRow)
            return missingPrecondition(resType, "inRow");
        if (std::optional<QDateTime> date = inRow->date(base_field))
            resDic.insert(server_field, Utils::serverDateString(*date));
        return {};
    }
    }
    return {};
}

Result<void> SDRecord::updateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                   RESULT_TYPE resType, const QString &server_fieldUsn, const QString &server_field,
                                   const QString &base_fieldUsn, const QString &base_field, EmptyText emptyText)
{
    switch (resType) {
    case RESULT_TYPE::INSERT: {
        if (!inDic)
            return missingPrecondition(resType, "inDic");
        Result<QString> text = Utils::getString(*inDic, server_field);
        if (!text.ok())
            return text.error();
        // With StoresNull an empty server text becomes the null marker, so the column holds NULL
        // rather than the empty text.
        resDic.insert(base_field, textOrNull(*text, emptyText));
        // The counter follows the value, so after the insert the stored counter equals the
        // server's and the next compare reads Same.
        takeInsertCounter(*inDic, resDic, server_fieldUsn, base_fieldUsn);
        return {};
    }
    case RESULT_TYPE::UPDATE: {
        Result<CounterOrder> order = compareCounters(inDic, inRow, resType, server_fieldUsn, base_fieldUsn);
        if (!order.ok())
            return order.error();
        switch (order->kind) {
        case CounterOrder::ServerNewer:
            // An unreadable server text keeps the stored value but still takes the server's
            // counter, so the field is not compared again until the server's counter moves.
            if (Result<QString> text = Utils::getString(*inDic, server_field); text.ok())
                resDic.insert(base_field, textOrNull(*text, emptyText));
            resDic.insert(base_fieldUsn, QString::number(order->server));
            break;
        // The local edit is newer: the server value is not taken, and "0" is put under the "usn"
        // key.
        case CounterOrder::LocalNewer: resDic.insert(usnKey(), QStringLiteral("0")); break;
        case CounterOrder::Same:
        case CounterOrder::Skip: break;
        }
        return {};
    }
    case RESULT_TYPE::UPLOAD: {
        if (!inRow)
            return missingPrecondition(resType, "inRow");
        const QVariant stored = inRow->value(base_field);
        // orderNew is first sent as a double. When uploadValue also accepts the value (a whole
        // number in 32-bit range), the next step overwrites it with the 32-bit form. So only a
        // fractional order such as 2.5 stays a double.
        if (base_field == QLatin1String("orderNew")
            && (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::LongLong))
            resDic.insert(server_field, stored.toDouble());
        if (std::optional<QVariant> v = uploadValue(stored))
            resDic.insert(server_field, *v);
        Result<qint32> counter = storedCounter(*inRow, base_fieldUsn);
        if (!counter.ok())
            return counter.error();
        // The stored counter goes as decimal text; a counter that cannot be read fails the upload
        // of the record.
        resDic.insert(server_fieldUsn, QString::number(*counter));
        return {};
    }
    }
    return {};
}

Result<void> SDRecord::updateDateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                       RESULT_TYPE resType, const QString &server_fieldUsn,
                                       const QString &server_field, const QString &base_fieldUsn,
                                       const QString &base_field)
{
    switch (resType) {
    case RESULT_TYPE::INSERT: {
        if (!inDic)
            return missingPrecondition(resType, "inDic");
        // The counter is taken whatever the date: a date the server sends as "not set" (or
        // cannot be read) leaves the column NULL, as UPDATE stores it, and the counter must
        // stand for the server's, or the record never reads as unchanged on the next full sync.
        const std::optional<qint32> counter
            = insertCounter(*inDic, server_fieldUsn, base_fieldUsn, Counted::Dated);
        Result<QDateTime> date = Utils::getEndDate(*inDic, server_field);
        // The counter is put before the date error returns. When the date could not be read it is
        // stored negated: server 4 with no date stores "-4".
        if (counter)
            putDatedCounter(resDic, base_fieldUsn, *counter, date.ok());
        if (!date.ok())
            return date.error();
        resDic.insert(base_field, *date);
        return {};
    }
    case RESULT_TYPE::UPDATE: {
        Result<CounterOrder> order = compareCounters(
            inDic, inRow, resType, server_fieldUsn, base_fieldUsn, Counted::Dated);
        if (!order.ok())
            return order.error();
        switch (order->kind) {
        case CounterOrder::ServerNewer: {
            Result<QDateTime> date = Utils::getEndDate(*inDic, server_field);
            // A server date that cannot be read stores NULL with the negated counter: server 9
            // without a date gives NULL and -9.
            resDic.insert(base_field, date.ok() ? QVariant(*date) : nullValue());
            putDatedCounter(resDic, base_fieldUsn, order->server, date.ok());
            break;
        }
        case CounterOrder::LocalNewer: resDic.insert(usnKey(), QStringLiteral("0")); break;
        case CounterOrder::Same:
            // Rewrites only while the server still reports no date. Stored 6 with no stored date
            // and server 6 without a date becomes -6, and later compares still read Same through
            // the magnitude.
            if (storedAsNotSetWithoutTheMark(*order, *inRow, { base_field })
                && !Utils::getEndDate(*inDic, server_field).ok())
                putDatedCounter(resDic, base_fieldUsn, order->server, false);
            break;
        case CounterOrder::Skip: break;
        }
        return {};
    }
    case RESULT_TYPE::UPLOAD: {
        if (!inRow)
            return missingPrecondition(resType, "inRow");
        // A present date uploads the counter's magnitude. Without a date, a stored -4 sends "0"
        // and a stored 4 sends "4".
        const std::optional<QDateTime> date = inRow->date(base_field);
        if (date)
            resDic.insert(server_field, Utils::serverDateString(*date));
        Result<qint32> counter = storedCounter(*inRow, base_fieldUsn);
        if (!counter.ok())
            return counter.error();
        resDic.insert(
            server_fieldUsn, QString::number(uploadedDatedCounter(*counter, date.has_value())));
        return {};
    }
    }
    return {};
}

Result<void> SDRecord::updateTermField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                       RESULT_TYPE resType, const QString &server_fieldUsn,
                                       const QString &server_fieldBegin, const QString &server_fieldEnd,
                                       const QString &base_fieldUsn, const QString &base_fieldBegin,
                                       const QString &base_fieldEnd)
{
    switch (resType) {
    case RESULT_TYPE::INSERT: {
        if (!inDic)
            return missingPrecondition(resType, "inDic");
        // As for a date: a term that is not set leaves both columns NULL but takes the counter.
        const std::optional<qint32> counter
            = insertCounter(*inDic, server_fieldUsn, base_fieldUsn, Counted::Dated);
        Result<QDateTime> begin = Utils::getBeginDate(*inDic, server_fieldBegin);
        // The end is read only when the begin was, so a missing begin carries its error into `end`
        // and the whole term counts as not set.
        Result<QDateTime> end = begin.ok() ? Utils::getEndDate(*inDic, server_fieldEnd)
                                           : Result<QDateTime>(begin.error());
        // The mark depends on end.ok() alone, which already implies a readable begin.
        if (counter)
            putDatedCounter(resDic, base_fieldUsn, *counter, end.ok());
        if (!end.ok())
            return end.error();
        resDic.insert(base_fieldBegin, *begin);
        resDic.insert(base_fieldEnd, *end);
        return {};
    }
    case RESULT_TYPE::UPDATE: {
        Result<CounterOrder> order = compareCounters(
            inDic, inRow, resType, server_fieldUsn, base_fieldUsn, Counted::Dated);
        if (!order.ok())
            return order.error();
        // Called only in the Same case, after storedAsNotSetWithoutTheMark has passed, because &&
        // short-circuits.
        const auto serverTermSet = [&] {
            return Utils::getBeginDate(*inDic, server_fieldBegin).ok()
                && Utils::getEndDate(*inDic, server_fieldEnd).ok();
        };
        switch (order->kind) {
        case CounterOrder::ServerNewer: {
            Result<QDateTime> begin = Utils::getBeginDate(*inDic, server_fieldBegin);
            Result<QDateTime> end = Utils::getEndDate(*inDic, server_fieldEnd);
            // The term is set only when both ends read; one unreadable end clears both columns, so
            // a half term is never stored.
            const bool set = begin.ok() && end.ok();
            if (set) {
                resDic.insert(base_fieldBegin, *begin);
                resDic.insert(base_fieldEnd, *end);
            } else {
                resDic.insert(base_fieldBegin, nullValue());
                resDic.insert(base_fieldEnd, nullValue());
            }
            putDatedCounter(resDic, base_fieldUsn, order->server, set);
            break;
        }
        case CounterOrder::LocalNewer: resDic.insert(usnKey(), QStringLiteral("0")); break;
        case CounterOrder::Same:
            // Both columns must be NULL for the mark; a stored begin alone leaves the counter as
            // it is.
            if (storedAsNotSetWithoutTheMark(*order, *inRow, { base_fieldBegin, base_fieldEnd })
                && !serverTermSet())
                putDatedCounter(resDic, base_fieldUsn, order->server, false);
            break;
        case CounterOrder::Skip: break;
        }
        return {};
    }
    case RESULT_TYPE::UPLOAD: {
        if (!inRow)
            return missingPrecondition(resType, "inRow");
        const std::optional<QDateTime> begin = inRow->date(base_fieldBegin);
        const std::optional<QDateTime> end = inRow->date(base_fieldEnd);
        if (begin)
            resDic.insert(server_fieldBegin, Utils::serverDateString(*begin));
        if (end)
            resDic.insert(server_fieldEnd, Utils::serverDateString(*end));
        Result<qint32> counter = storedCounter(*inRow, base_fieldUsn);
        if (!counter.ok())
            return counter.error();
        // Either end being present counts as holding a value for the uploaded counter.
        resDic.insert(server_fieldUsn,
            QString::number(uploadedDatedCounter(*counter, begin.has_value() || end.has_value())));
        return {};
    }
    }
    return {};
}

namespace {

// Inserts the stages of a server list, in the list's order, for one board.
Result<void> insertStages(Database &db, const QJsonArray &list, const QString &boardUid)
{
    // Elements that are not objects or have no text UID are skipped silently; a missing or
    // non-text Name or Color becomes the empty text.
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        const QJsonObject stageDic = element.toObject();
        const QJsonValue uid = stageDic.value(QStringLiteral("UID"));
        if (!uid.isString())
            continue;
        const QJsonValue name = stageDic.value(QStringLiteral("Name"));
        const QJsonValue color = stageDic.value(QStringLiteral("Color"));
        // Computed after the previous stages went in, so the stages keep the server's order.
        Result<double> order = Stage::calcNextOrderNew(true, db);
        if (!order.ok())
            return order.error();
        Stage stage(uid.toString(), name.isString() ? name.toString() : QString(), boardUid,
                    color.isString() ? color.toString() : QString(), *order);
        // The first failing insert stops the loop; both callers run this inside a transaction, so
        // the stages already inserted are rolled back.
        if (Result<void> inserted = stage.insert(db); !inserted.ok())
            return inserted;
    }
    return {};
}

} // namespace

// The array is the board's stages, written to the stages table rather than into resDic; the base
// field name is not used.
Result<void> SDRecord::updateArrayField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                        RESULT_TYPE resType, const QString &server_fieldUsn,
                                        const QString &server_field, const QString &base_fieldUsn,
                                        const QString &, Database &db)
{
    switch (resType) {
    case RESULT_TYPE::INSERT: {
        if (!inDic)
            return missingPrecondition(resType, "inDic");
        Result<QJsonArray> list = Utils::getArray(*inDic, server_field);
        if (!list.ok())
            return list.error();
        // The board uid is taken from resDic, so the uid field must already be merged before this
        // one; otherwise the stages get an empty board uid.
        const QVariant uid = resDic.value(QStringLiteral("uid"));
        const QString boardUid = uid.typeId() == QMetaType::QString ? uid.toString() : QString();
        // All of the board's stages or none: the caller skips a record whose mapping failed.
        Result<void> inserted = db.transaction([&](Database &tx) { return insertStages(tx, *list, boardUid); });
        if (!inserted.ok())
            return inserted;
        // The counter is taken only after the stages have gone in.
        takeInsertCounter(*inDic, resDic, server_fieldUsn, base_fieldUsn);
        return {};
    }
    case RESULT_TYPE::UPDATE: {
        Result<CounterOrder> order = compareCounters(inDic, inRow, resType, server_fieldUsn, base_fieldUsn);
        if (!order.ok())
            return order.error();
        if (order->kind == CounterOrder::LocalNewer) {
            resDic.insert(usnKey(), QStringLiteral("0"));
            return {};
        }
        if (order->kind != CounterOrder::ServerNewer)
            return {};
        Result<QJsonArray> list = Utils::getArray(*inDic, server_field);
        // A newer server counter without a readable list is logged and leaves both the stages and
        // the counter unchanged, so the next sync compares again.
        if (!list.ok()) {
            VLOG_E(QStringLiteral("resDic not have update value, only usn"));
            return {};
        }
        const QJsonValue uid = inDic->value(QStringLiteral("UID"));
        // Without a text UID, the delete targets the board uid "ERROR" while the inserted stages
        // get the empty board uid.
        const QString deleteUid = uid.isString() ? uid.toString() : QStringLiteral("ERROR");
        const QString boardUid = uid.isString() ? uid.toString() : QString();
        // Replace inside a savepoint: a failed insert must not leave the board without stages.
        Result<void> replaced = db.transaction([&](Database &tx) -> Result<void> {
            if (Result<void> r = tx.execute(QStringLiteral("delete from stages where boardUid = ?"), {deleteUid});
                !r.ok())
                return r;
            return insertStages(tx, *list, boardUid);
        });
        if (!replaced.ok())
            return replaced;
        // The counter is stored only once the replacement has committed.
        resDic.insert(base_fieldUsn, QString::number(order->server));
        return {};
    }
    case RESULT_TYPE::UPLOAD: {
        if (!inRow)
            return missingPrecondition(resType, "inRow");
        Result<qint32> counter = storedCounter(*inRow, base_fieldUsn);
        if (!counter.ok())
            return counter.error();
        const QVariant uid = inRow->value(QStringLiteral("uid"));
        const QString boardUid = uid.typeId() == QMetaType::QString ? uid.toString() : QStringLiteral("ERROR");
        // The stages are added under "Stages" for the row's uid, or for "ERROR" when the stored
        // uid is not text, before the counter is put.
        Stage::addObjectsToJSON(resDic, QStringLiteral("Stages"), boardUid, db);
        resDic.insert(server_fieldUsn, QString::number(*counter));
        return {};
    }
    }
    return {};
}

} // namespace velmora
