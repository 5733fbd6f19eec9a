#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace velmora {

// The SQL function "vl_task_has(kind, uid)" of one connection: whether `uid` is among the
// taskUid values of the table that `kind` names ('messages': TaskMessages, 'files': TaskFiles).
// It answers exactly as "uid in (select taskUid from <table>)" does, NULLs included (an empty
// table gives 0 even for a NULL uid; otherwise a NULL uid, or a uid not found while the table
// holds a NULL taskUid, gives NULL), for a uid compared as text (a TEXT column, a text or a
// number; BLOBs only equal BLOBs).
//
// Why: without an index on taskUid, SQLite builds a b-tree of every taskUid for each statement
// that asks "in (select ...)", which costs a list over all tasks more than the rest of its
// SELECT. Here the uids go into a hash set once and are kept while nothing could have changed
// them: the set is stamped with the connection's count of changed rows (its own writes, rolled
// back or not), the file's data version (commits of this and every other connection) and the
// schema version (tables made or dropped in an open transaction); any difference rebuilds it.
// A statement checks the stamp once, at its first call, and keeps that set to its end.
//
// Owned by the connection: made by install(), freed by SQLite when the connection closes. Used
// only on the connection's thread, like the connection itself.
class OwnerUidSets
{
public:
    static constexpr const char *kFunctionName = "vl_task_has";
    // Tables read by the function, lower case, for callers that learn what a statement reads.
    static const std::array<QString, 2> &tablesRead();

    OwnerUidSets(const OwnerUidSets &) = delete;
    OwnerUidSets &operator=(const OwnerUidSets &) = delete;
    ~OwnerUidSets();

    // Registers the function on `db`; the returned object lives until the connection closes.
    // nullptr when SQLite refused (the caller's statements using the function then fail to
    // prepare, with SQLite's message).
    static OwnerUidSets *install(sqlite3 *db);

    // How many times a set was read from its table since the connection opened.
    int builds() const { return m_builds; }
    // How many times a statement looked for its set (once per statement and call site).
    int lookups() const { return m_lookups; }

    // The taskUid values of one table: texts and BLOBs apart (they never equal each other), and
    // whether any row, or any NULL, was seen.
    struct Set;

private:
    struct Stamp
    {
        std::int64_t totalChanges = -1;
        unsigned int dataVersion = 0;
        std::int64_t schemaVersion = -1;
        bool operator==(const Stamp &) const = default;
    };
    struct Kept
    {
        Stamp stamp;
        std::shared_ptr<const Set> set;
    };

    explicit OwnerUidSets(sqlite3 *db) : m_db(db) { }

    static void call(sqlite3_context *context, int argc, sqlite3_value **argv);
    static void destroy(void *self);

    bool currentStamp(Stamp &stamp, QString &error) const;
    std::shared_ptr<const Set> setFor(int kind, QString &error);

    sqlite3 *m_db = nullptr;
    std::array<Kept, 2> m_kept;
    int m_builds = 0;
    int m_lookups = 0;
};

} // namespace velmora
