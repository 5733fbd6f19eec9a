#pragma once

#include "Core/Database/Row.h"
#include "Core/Database/RowView.h"
#include "Core/Utils/Result.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

class DbQueue;
class OwnerUidSets;

// The open connection, handed to blocks run on DbQueue. Only valid inside such a block; never
// keep it. Every statement takes its values as bound arguments ("?" placeholders); outside input
// is never part of the SQL text.
class Database
{
public:
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    Result<void> execute(const QString &sql, const QVariantList &args = {});
    // Several statements without arguments: schema text of the program only.
    Result<void> executeScript(const QString &sql);

    Result<Rows> fetchAll(const QString &sql, const QVariantList &args = {});
    Result<std::optional<Row>> fetchOne(const QString &sql, const QVariantList &args = {});
    // The first column of every row, as text (NULL rows skipped).
    Result<QStringList> fetchStrings(const QString &sql, const QVariantList &args = {});
    // The first column of the first row; an invalid QVariant when there is no row.
    Result<QVariant> fetchValue(const QString &sql, const QVariantList &args = {});
    // Steps through the rows without collecting them; `visit` returns false to stop early.
    Result<void> forEach(const QString &sql, const QVariantList &args,
                         const std::function<bool(const Row &)> &visit);
    // The same, handing each row over as SQLite holds it: for readers of many rows that take
    // their columns by position and keep only what they convert.
    Result<void> forEachView(const QString &sql, const QVariantList &args,
                             const std::function<bool(const RowView &)> &visit);

    qint64 lastInsertRowId() const;
    int changes() const;
    bool isInTransaction() const { return m_transactionDepth > 0; }
    // Gives back the page cache's pages no statement holds, after a read of the whole account:
    // SQLite keeps them for the connection's life otherwise. Later reads fetch them again from
    // the file (the system's cache).
    void releaseCachedPages();

    // Runs `work` in a transaction (a savepoint when one is already open). `work` returns bool
    // or Result<T>; a false/failed result or an exception rolls everything back.
    template <typename F>
    auto transaction(F &&work) -> std::invoke_result_t<F, Database &>;
    // The same for reads: a deferred transaction takes no write lock, so with the write-ahead
    // log it reads one committed state even while another program holds the database to write.
    // A write inside it first has to get that lock.
    template <typename F>
    auto readTransaction(F &&work) -> std::invoke_result_t<F, Database &>;

    // Tables (lower case) a statement reads, learned from SQLite's authorizer when preparing.
    Result<QSet<QString>> tablesReadBy(const QString &sql);

    sqlite3 *handle() const { return m_db; }
    // The connection's "vl_task_has" sets (see OwnerUidSets); nullptr if SQLite refused the
    // function. Owned by the connection.
    OwnerUidSets *ownerUidSets() const { return m_ownerUidSets; }

private:
    friend class DbQueue;
    struct Statement;
    struct Capture;

    explicit Database(sqlite3 *db, DbQueue *queue);

    Result<Statement *> prepare(const QString &sql);
    // Binds every value; bytes and texts point into `keep`, which must outlive the bindings.
    Result<void> bindAll(sqlite3_stmt *stmt, const QVariantList &args, std::vector<QByteArray> &keep);
    Result<void> run(const QString &sql, const QVariantList &args,
                     const std::function<bool(const RowView &)> &visit);
    Error lastError(const QString &context) const;
    // `error`, after telling the queue when it is damage.
    Error noted(Error error) const;

    template <typename F>
    auto transactionFrom(bool deferred, F &&work) -> std::invoke_result_t<F, Database &>;
    Result<void> begin(bool deferred = false);
    Result<void> commit();
    void rollback();

    static int authorizer(void *self, int action, const char *a, const char *b, const char *c,
                          const char *d);

    sqlite3 *m_db = nullptr;
    DbQueue *m_queue = nullptr;
    OwnerUidSets *m_ownerUidSets = nullptr;
    QHash<QString, Statement *> m_statements;
    // The statements last found, by the identity of their text (the same shared QString data):
    // a statement run for every record of a sync (a merged record's INSERT, some kilobytes of
    // text; the savepoints around it) is found without hashing and comparing its text each time.
    struct Recent
    {
        QString sql;
        Statement *statement = nullptr;
    };
    std::array<Recent, 8> m_recent;
    size_t m_recentNext = 0;
    void forgetRecent();
    std::vector<Statement *> m_oneShot;
    Capture *m_capture = nullptr;
    int m_transactionDepth = 0;
};

namespace detail {
inline bool succeeded(bool ok) { return ok; }
template <typename T>
bool succeeded(const Result<T> &r)
{
    return r.ok();
}
} // namespace detail

template <typename F>
auto Database::transaction(F &&work) -> std::invoke_result_t<F, Database &>
{
    return transactionFrom(false, std::forward<F>(work));
}

template <typename F>
auto Database::readTransaction(F &&work) -> std::invoke_result_t<F, Database &>
{
    return transactionFrom(true, std::forward<F>(work));
}

template <typename F>
auto Database::transactionFrom(bool deferred, F &&work) -> std::invoke_result_t<F, Database &>
{
    using R = std::invoke_result_t<F, Database &>;
    if (Result<void> started = begin(deferred); !started.ok()) {
        if constexpr (std::is_same_v<R, bool>)
            return false;
        else
            return R(started.error());
    }
    try {
        R result = work(*this);
        if (!detail::succeeded(result)) {
            rollback();
            return result;
        }
        if (Result<void> done = commit(); !done.ok()) {
            rollback();
            if constexpr (std::is_same_v<R, bool>)
                return false;
            else
                return R(done.error());
        }
        return result;
    } catch (...) {
        rollback();
        throw;
    }
}

} // namespace velmora
