#include "Core/Database/Database.h"

#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/OwnerUidSets.h"
#include "Core/Log/Log.h"

#include <QDateTime>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace velmora {

struct Database::Capture
{
    QSet<QString> reads;
    QSet<QString> writes;
};

struct Database::Statement
{
    sqlite3_stmt *stmt = nullptr;
    QSet<QString> writes;
    std::shared_ptr<const QStringList> columns;
    bool inUse = false;
    ~Statement() { sqlite3_finalize(stmt); }
};

namespace {

// "yyyy-MM-dd HH:mm:ss.zzz" of the UTC clock, written by hand: QDateTime::toString parses its
// format on every call, which shows when thousands of rows are written.
constexpr int kDateTextRoom = 32;

// Writes it into `out` (kDateTextRoom bytes); its length.
int writeUtcDateText(const QDateTime &value, char *out)
{
    if (!value.isValid())
        return 0;
    const QDateTime utc = value.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    const int year = d.year();
    if (year < 0 || year > 9999) {
        const int n = std::snprintf(out, kDateTextRoom, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, d.month(), d.day(),
                                    t.hour(), t.minute(), t.second(), t.msec());
        return n > 0 ? qMin(n, kDateTextRoom - 1) : 0;
    }
    // The usual four-digit year is written by hand: every date of every record passes here, and
    // the formatted print cost more than the rest of the binding.
    const auto two = [](char *at, int v) {
        at[0] = char('0' + v / 10);
        at[1] = char('0' + v % 10);
    };
    two(out, year / 100);
    two(out + 2, year % 100);
    out[4] = '-';
    two(out + 5, d.month());
    out[7] = '-';
    two(out + 8, d.day());
    out[10] = ' ';
    two(out + 11, t.hour());
    out[13] = ':';
    two(out + 14, t.minute());
    out[16] = ':';
    two(out + 17, t.second());
    out[19] = '.';
    const int ms = t.msec();
    out[20] = char('0' + ms / 100);
    two(out + 21, ms % 100);
    return 23;
}

// A text's UTF-8 bytes written into `out` (room for size() bytes) when it is all ASCII, as
// QString::toUtf8 would write them; -1 otherwise.
qsizetype writeAscii(const QString &text, char *out)
{
    const QChar *in = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i].unicode() >= 0x80)
            return -1;
        out[i] = char(in[i].unicode());
    }
    return size;
}

bool isInternalTable(const char *name)
{
    return name == nullptr || qstrnicmp(name, "sqlite_", 7) == 0;
}

} // namespace

Database::Database(sqlite3 *db, DbQueue *queue) : m_db(db), m_queue(queue)
{
    sqlite3_set_authorizer(m_db, &Database::authorizer, this);
    m_ownerUidSets = OwnerUidSets::install(m_db);
    if (!m_ownerUidSets)
        VLOG_E(QStringLiteral("the task mark function is not registered: ")
            + QString::fromUtf8(sqlite3_errmsg(m_db)));
}

Database::~Database()
{
    forgetRecent();
    qDeleteAll(m_statements);
    m_statements.clear();
    qDeleteAll(m_oneShot);
}

int Database::authorizer(void *self, int action, const char *a, const char *b, const char *, const char *)
{
    auto *database = static_cast<Database *>(self);
    Capture *capture = database->m_capture;
    if (!capture)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
        if (!isInternalTable(a))
            capture->reads.insert(QString::fromUtf8(a).toLower());
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (!isInternalTable(a))
            capture->writes.insert(QString::fromUtf8(a).toLower());
        break;
    case SQLITE_FUNCTION:
        // The function reads its tables outside the statement: name them, so an observer of
        // the statement still hears of their changes.
        if (b && qstricmp(b, OwnerUidSets::kFunctionName) == 0) {
            for (const QString &table : OwnerUidSets::tablesRead())
                capture->reads.insert(table);
        }
        break;
    default: break;
    }
    return SQLITE_OK;
}

Error Database::lastError(const QString &context) const
{
    return noted(Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"),
        sqlite3_extended_errcode(m_db),
        context + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db))));
}

Error Database::noted(Error error) const
{
    // Damage is the file's, not the statement's: the queue hears of it whichever read or write
    // met it first, so the file goes to the repair.
    if (m_queue && DatabaseRepair::isDamage(error))
        m_queue->noteDamage(error);
    return error;
}

void Database::forgetRecent()
{
    for (Recent &recent : m_recent)
        recent = {};
    m_recentNext = 0;
}

Result<Database::Statement *> Database::prepare(const QString &sql)
{
    Statement *cached = nullptr;
    for (const Recent &recent : m_recent) {
        if (recent.statement && recent.sql.size() == sql.size()
            && recent.sql.constData() == sql.constData()) {
            cached = recent.statement;
            break;
        }
    }
    if (!cached) {
        cached = m_statements.value(sql);
        if (cached) {
            m_recent[m_recentNext] = { sql, cached };
            m_recentNext = (m_recentNext + 1) % m_recent.size();
        }
    }
    if (cached && !cached->inUse) {
        sqlite3_reset(cached->stmt);
        sqlite3_clear_bindings(cached->stmt);
        return cached;
    }
    Capture capture;
    m_capture = &capture;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, &tail);
    m_capture = nullptr;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return lastError(QStringLiteral("prepare"));
    }
    if (!stmt)
        return Error::database(QStringLiteral("empty statement"));
    if (tail && *tail) {
        // Only whitespace or a trailing semicolon may follow: a second statement would run
        // unbound and unseen.
        const QString rest = QString::fromUtf8(tail).trimmed();
        if (!rest.isEmpty() && rest != QStringLiteral(";")) {
            sqlite3_finalize(stmt);
            return Error::database(QStringLiteral("more than one statement in a prepared query"));
        }
    }
    auto *statement = new Statement;
    statement->stmt = stmt;
    statement->writes = capture.writes;
    QStringList columns;
    const int count = sqlite3_column_count(stmt);
    columns.reserve(count);
    for (int i = 0; i < count; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
    statement->columns = std::make_shared<const QStringList>(std::move(columns));
    if (m_statements.contains(sql)) {
        // The cached one is being stepped by an outer loop: this one lives for one run only.
        m_oneShot.push_back(statement);
        return statement;
    }
    if (m_statements.size() > 512) {
        bool anyInUse = false;
        for (Statement *s : std::as_const(m_statements))
            anyInUse = anyInUse || s->inUse;
        if (!anyInUse) {
            forgetRecent();
            qDeleteAll(m_statements);
            m_statements.clear();
        }
    }
    m_statements.insert(sql, statement);
    return statement;
}

Result<QSet<QString>> Database::tablesReadBy(const QString &sql)
{
    Capture capture;
    m_capture = &capture;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    m_capture = nullptr;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK)
        return lastError(QStringLiteral("prepare"));
    return capture.reads;
}

Result<void> Database::bindAll(sqlite3_stmt *stmt, const QVariantList &args, std::vector<QByteArray> &keep)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != args.size())
        return Error::database(QStringLiteral("statement expects %1 values, got %2").arg(expected).arg(args.size()));
    // One block for the ASCII texts and the dates, sized first so that it never moves.
    qsizetype needed = 0;
    for (const QVariant &v : args) {
        if (v.typeId() == QMetaType::QString)
            needed += static_cast<const QString *>(v.constData())->size();
        else if (v.typeId() == QMetaType::QDateTime)
            needed += kDateTextRoom;
    }
    char *next = nullptr;
    if (needed > 0)
        next = keep.emplace_back(needed, Qt::Uninitialized).data();
    // An empty text is bound from a real (empty) place: a null pointer would bind NULL.
    static char emptyText[1] = { 0 };
    const auto room = [&next](qsizetype size) {
        if (size == 0)
            return emptyText;
        char *at = next;
        next += size;
        return at;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QVariant &v = args[i];
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool: rc = sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0); break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort: rc = sqlite3_bind_int64(stmt, index, v.toLongLong()); break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(stmt, index, qint64(v.toULongLong())); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(stmt, index, v.toDouble()); break;
            // Bytes and texts are bound in place (SQLITE_STATIC) from buffers the caller keeps
            // until the statement's bindings are cleared, ASCII texts and dates all in one: no
            // allocation and no copy per value, which a sync writing every field of every record
            // would otherwise pay twice.
            case QMetaType::QByteArray: {
                const QByteArray &data = keep.emplace_back(v.toByteArray());
                rc = sqlite3_bind_blob64(stmt, index, data.constData(), sqlite3_uint64(data.size()), SQLITE_STATIC);
                break;
            }
            case QMetaType::QDateTime: {
                // Stored dates are UTC text, so comparisons of the text order correctly.
                char *out = room(kDateTextRoom);
                const int length = writeUtcDateText(v.toDateTime(), out);
                rc = sqlite3_bind_text64(stmt, index, out, sqlite3_uint64(length), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            case QMetaType::QString: {
                const QString &text = *static_cast<const QString *>(v.constData());
                char *out = room(text.size());
                const qsizetype ascii = writeAscii(text, out);
                if (ascii >= 0) {
                    rc = sqlite3_bind_text64(stmt, index, out, sqlite3_uint64(ascii), SQLITE_STATIC, SQLITE_UTF8);
                } else {
                    const QByteArray &utf8 = keep.emplace_back(text.toUtf8());
                    rc = sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC,
                                             SQLITE_UTF8);
                }
                break;
            }
            default: {
                const QByteArray &text = keep.emplace_back(v.toString().toUtf8());
                rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC,
                                         SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            return lastError(QStringLiteral("bind"));
    }
    return {};
}

Result<void> Database::run(const QString &sql, const QVariantList &args,
                           const std::function<bool(const RowView &)> &visit)
{
    Result<Statement *> prepared = prepare(sql);
    if (!prepared.ok())
        return prepared.error();
    Statement *statement = *prepared;
    sqlite3_stmt *stmt = statement->stmt;
    statement->inUse = true;
    // The bound bytes: they must outlive the bindings, which Release clears (declared after, so
    // it runs first).
    std::vector<QByteArray> bound;
    bound.reserve(size_t(args.size()));
    qint64 rows = 0;
    struct Release
    {
        Database *db;
        Statement *statement;
        const qint64 &rows;
        ~Release()
        {
            statement->inUse = false;
            sqlite3_reset(statement->stmt);
            sqlite3_clear_bindings(statement->stmt);
            // A read of tens of thousands of rows (a task list, a planner day, the whole
            // account) fills the page cache with pages no later statement is likely to want;
            // the connection would keep them for its life.
            constexpr qint64 kLargeRead = 10000;
            if (rows >= kLargeRead)
                db->releaseCachedPages();
            auto it = std::find(db->m_oneShot.begin(), db->m_oneShot.end(), statement);
            if (it != db->m_oneShot.end()) {
                db->m_oneShot.erase(it);
                delete statement;
            }
        }
    } release{this, statement, rows};
    if (Result<void> r = bindAll(stmt, args, bound); !r.ok())
        return r.error();
    if (!sqlite3_stmt_readonly(stmt) && m_queue)
        m_queue->noteWrites(statement->writes);

    const RowView view(stmt, statement->columns);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return lastError(QStringLiteral("step"));
        ++rows;
        if (visit && !visit(view))
            break;
    }
    return {};
}

Result<void> Database::execute(const QString &sql, const QVariantList &args)
{
    return run(sql, args, {});
}

Result<void> Database::executeScript(const QString &sql)
{
    Capture capture;
    m_capture = &capture;
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    m_capture = nullptr;
    if (m_queue)
        m_queue->noteWrites(capture.writes);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        return noted(Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), rc, text));
    }
    return {};
}

Result<Rows> Database::fetchAll(const QString &sql, const QVariantList &args)
{
    Rows rows;
    Result<void> r = run(sql, args, [&rows](const RowView &row) {
        rows.push_back(row.toRow());
        return true;
    });
    if (!r.ok())
        return r.error();
    return rows;
}

Result<std::optional<Row>> Database::fetchOne(const QString &sql, const QVariantList &args)
{
    std::optional<Row> first;
    Result<void> r = run(sql, args, [&first](const RowView &row) {
        first = row.toRow();
        return false;
    });
    if (!r.ok())
        return r.error();
    return first;
}

Result<QStringList> Database::fetchStrings(const QString &sql, const QVariantList &args)
{
    QStringList list;
    Result<void> r = run(sql, args, [&list](const RowView &row) {
        if (std::optional<QString> text = row.text(0))
            list << std::move(*text);
        return true;
    });
    if (!r.ok())
        return r.error();
    return list;
}

Result<QVariant> Database::fetchValue(const QString &sql, const QVariantList &args)
{
    QVariant value;
    Result<void> r = run(sql, args, [&value](const RowView &row) {
        value = row.value(0);
        return false;
    });
    if (!r.ok())
        return r.error();
    return value;
}

Result<void> Database::forEach(const QString &sql, const QVariantList &args,
                               const std::function<bool(const Row &)> &visit)
{
    if (!visit)
        return run(sql, args, {});
    return run(sql, args, [&visit](const RowView &row) { return visit(row.toRow()); });
}

Result<void> Database::forEachView(const QString &sql, const QVariantList &args,
                                   const std::function<bool(const RowView &)> &visit)
{
    return run(sql, args, visit);
}

void Database::releaseCachedPages()
{
    sqlite3_db_release_memory(m_db);
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

Result<void> Database::begin(bool deferred)
{
    const QString sql = m_transactionDepth == 0
        ? (deferred ? QStringLiteral("BEGIN DEFERRED") : QStringLiteral("BEGIN IMMEDIATE"))
        : QStringLiteral("SAVEPOINT sp%1").arg(m_transactionDepth);
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError(sql);
    ++m_transactionDepth;
    return {};
}

Result<void> Database::commit()
{
    const int depth = m_transactionDepth - 1;
    const QString sql = depth == 0 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE sp%1").arg(depth);
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError(sql);
    m_transactionDepth = depth;
    return {};
}

void Database::rollback()
{
    if (m_transactionDepth == 0)
        return;
    if (sqlite3_get_autocommit(m_db)) {
        // SQLite has rolled the whole transaction back itself (after SQLITE_FULL or an I/O
        // error): a ROLLBACK now would only fail with "no transaction is active".
        m_transactionDepth = 0;
        return;
    }
    const int depth = m_transactionDepth - 1;
    const QString sql = depth == 0
        ? QStringLiteral("ROLLBACK")
        : QStringLiteral("ROLLBACK TO sp%1; RELEASE sp%1").arg(depth);
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        VLOG_E(QStringLiteral("rollback failed: ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    m_transactionDepth = sqlite3_get_autocommit(m_db) ? 0 : depth;
}

} // namespace velmora
