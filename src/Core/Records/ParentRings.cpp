#include "Core/Records/ParentRings.h"

#include "Core/Database/Database.h"
#include "Core/Log/Log.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

namespace {

// One ring found: its members' uids (UTF-8) and the one the rule cuts.
struct Ring
{
    std::string cut;
    int size = 0;
};

// The rule's order: bytes compared as unsigned values (std::char_traits<char> compares so), the
// order of SQLite's BINARY collation over UTF-8 text.
template <typename Members>
Ring ringOf(const Members &members)
{
    Ring ring;
    std::string_view smallest;
    for (const auto &m : members) {
        const std::string_view uid(m);
        if (ring.size == 0 || uid.compare(smallest) < 0)
            smallest = uid;
        ++ring.size;
    }
    ring.cut = std::string(smallest);
    return ring;
}

std::string_view bytesOfView(const QByteArrayView &view)
{
    return std::string_view(view.data(), size_t(view.size()));
}

// The stored parent of `uid`: absent when the record has no row, no parent or the empty text.
Result<std::optional<std::string>> parentLink(
    Database &db, const QString &sql, const std::string &uid)
{
    std::optional<std::string> parent;
    Result<void> read = db.forEachView(sql, { QString::fromStdString(uid) },
        [&parent](const RowView &row) {
            const QByteArrayView bytes = row.utf8(0);
            if (!bytes.isEmpty())
                parent = std::string(bytesOfView(bytes));
            return false;
        });
    if (!read.ok())
        return read.error();
    return parent;
}

// Writes each cut as a local edit and reads back what the observers are told.
Result<std::vector<ParentRings::Broken>> cut(
    Database &db, const SDRecord::Meta &meta, const std::vector<Ring> &rings)
{
    std::vector<ParentRings::Broken> broken;
    if (rings.empty())
        return broken;
    const QString table = meta.databaseTableName();
    const QString update = QStringLiteral(
        "update %1 set parentUid = NULL, "
        "parentUidUsn = min(coalesce(parentUidUsn, 0) + 1, 2147483647), usn = 0 where uid = ?")
                               .arg(table);
    const QString readBack
        = QStringLiteral("select id, parentUidUsn from %1 where uid = ?").arg(table);
    broken.reserve(rings.size());
    for (const Ring &ring : rings) {
        const QString uid = QString::fromStdString(ring.cut);
        if (Result<void> r = db.execute(update, { uid }); !r.ok())
            return r.error();
        Result<std::optional<Row>> row = db.fetchOne(readBack, { uid });
        if (!row.ok())
            return row.error();
        ParentRings::Broken b;
        b.uid = uid;
        if (*row) {
            b.rowId = (*row)->int64(QStringLiteral("id"), 0);
            b.parentUidUsn = qint32((*row)->int64(QStringLiteral("parentUidUsn"), 0));
        }
        VLOG_I(QStringLiteral("%1: a parent ring of %2 records cut; %3 moved to the top level")
                   .arg(table)
                   .arg(ring.size)
                   .arg(uid));
        broken.push_back(std::move(b));
    }
    return broken;
}

} // namespace

Result<std::vector<ParentRings::Broken>> ParentRings::breakAll(
    Database &db, const SDRecord::Meta &meta)
{
    // Only records with a parent can stand on a ring. Their uids and parents are kept as bytes
    // in one buffer: no text object per row.
    struct Span
    {
        size_t at = 0;
        size_t size = 0;
    };
    std::string bytes;
    std::vector<Span> uids;
    std::vector<Span> parents;
    const QString sql = QStringLiteral(
        "select uid, parentUid from %1 where parentUid is not null and parentUid <> ''")
                            .arg(meta.databaseTableName());
    Result<void> read = db.forEachView(sql, {}, [&](const RowView &row) {
        const QByteArrayView uid = row.utf8(0);
        const QByteArrayView parent = row.utf8(1);
        if (uid.isEmpty() || parent.isEmpty())
            return true;
        uids.push_back({ bytes.size(), size_t(uid.size()) });
        bytes.append(bytesOfView(uid));
        parents.push_back({ bytes.size(), size_t(parent.size()) });
        bytes.append(bytesOfView(parent));
        return true;
    });
    if (!read.ok())
        return read.error();

    const int n = int(uids.size());
    const auto view = [&bytes](const Span &s) { return std::string_view(bytes).substr(s.at, s.size); };
    std::unordered_map<std::string_view, int> index;
    index.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        index.emplace(view(uids[size_t(i)]), i);
    // A parent that has no parent of its own is not in the index: the chain ends there.
    std::vector<int> parent(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const auto found = index.find(view(parents[size_t(i)]));
        if (found != index.end())
            parent[size_t(i)] = found->second;
    }
    index = {};

    // Each record has one parent, so the rings are disjoint and each chain ends in at most one:
    // follow every chain until it ends, reaches a record already settled, or comes back onto
    // itself. Every record is stepped over once.
    enum : unsigned char { Unseen, OnPath, Settled };
    std::vector<unsigned char> state(size_t(n), Unseen);
    std::vector<int> path;
    std::vector<Ring> rings;
    for (int start = 0; start < n; ++start) {
        if (state[size_t(start)] != Unseen)
            continue;
        path.clear();
        int at = start;
        while (at >= 0 && state[size_t(at)] == Unseen) {
            state[size_t(at)] = OnPath;
            path.push_back(at);
            at = parent[size_t(at)];
        }
        if (at >= 0 && state[size_t(at)] == OnPath) {
            const auto first = std::find(path.begin(), path.end(), at);
            std::vector<std::string_view> members;
            for (auto it = first; it != path.end(); ++it)
                members.push_back(view(uids[size_t(*it)]));
            rings.push_back(ringOf(members));
        }
        for (const int p : path)
            state[size_t(p)] = Settled;
    }
    return cut(db, meta, rings);
}

Result<std::vector<ParentRings::Broken>> ParentRings::breakReachedFrom(
    Database &db, const SDRecord::Meta &meta, const QStringList &uids)
{
    const QString lookup
        = QStringLiteral("select parentUid from %1 where uid = ?").arg(meta.databaseTableName());
    std::unordered_set<std::string> settled;
    std::vector<Ring> rings;
    std::vector<std::string> path;
    std::unordered_map<std::string, size_t> onPath; // uid → its place in path
    for (const QString &start : uids) {
        path.clear();
        onPath.clear();
        std::string at = start.toStdString();
        while (!at.empty() && !settled.count(at)) {
            if (const auto found = onPath.find(at); found != onPath.end()) {
                rings.push_back(ringOf(std::vector<std::string_view>(
                    path.begin() + std::ptrdiff_t(found->second), path.end())));
                break;
            }
            onPath.emplace(at, path.size());
            path.push_back(at);
            Result<std::optional<std::string>> next = parentLink(db, lookup, at);
            if (!next.ok())
                return next.error();
            at = next->value_or(std::string());
        }
        settled.insert(path.begin(), path.end());
    }
    return cut(db, meta, rings);
}

} // namespace velmora
