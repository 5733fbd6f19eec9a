#include "Core/Database/OwnerUidSets.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

struct Kind
{
    const char *name;
    // Fixed text of the program: the kind picks one of these, nothing of the caller's reaches it.
    const char *select;
};

constexpr std::array<Kind, 2> kKinds { {
    { "messages", "select taskUid from TaskMessages" },
    { "files", "select taskUid from TaskFiles" },
} };

int kindOf(sqlite3_value *value)
{
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return -1;
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    for (size_t i = 0; i < kKinds.size(); ++i) {
        if (text && std::strcmp(text, kKinds[i].name) == 0)
            return int(i);
    }
    return -1;
}

// A set of byte strings, looked up once or twice per listed task: open addressing over one
// block of slots (hash, place of the bytes), the bytes themselves in one buffer. A lookup costs
// one slot read and, on a hash match, one comparison, where a node-based set chases a bucket,
// a node and the string's own allocation for each of 100,000 rows.
class ByteStrings
{
public:
    bool contains(std::string_view s) const
    {
        if (m_slots.empty())
            return false;
        const std::uint64_t h = hashOf(s);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.hash == 0)
                return false;
            if (slot.hash == h && holds(slot, s))
                return true;
        }
    }

    void insert(std::string_view s)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const std::uint64_t h = hashOf(s);
        size_t i = h & m_mask;
        for (;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.hash == 0)
                break;
            if (slot.hash == h && holds(slot, s))
                return;
        }
        m_slots[i] = { h, m_bytes.size(), s.size() };
        m_bytes.append(s);
        ++m_count;
    }

private:
    struct Slot
    {
        std::uint64_t hash = 0; // 0: empty
        size_t offset = 0;
        size_t size = 0;
    };

    // An empty uid (the empty text or blob) comes as a view whose data() is null, and memcmp
    // with a null pointer is undefined even for 0 bytes: the view's own comparison checks the
    // sizes first and touches no byte for an empty one.
    bool holds(const Slot &slot, std::string_view s) const
    {
        return std::string_view(m_bytes.data() + slot.offset, slot.size) == s;
    }

    static std::uint64_t hashOf(std::string_view s)
    {
        return std::uint64_t(std::hash<std::string_view>()(s)) | 1;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot());
        m_mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.hash == 0)
                continue;
            size_t i = slot.hash & m_mask;
            while (m_slots[i].hash != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::string m_bytes;
    size_t m_count = 0;
    size_t m_mask = 0;
};

} // namespace

struct OwnerUidSets::Set
{
    ByteStrings texts;
    ByteStrings blobs;
    bool anyRow = false;
    bool anyNull = false;
};

namespace {

// What one statement keeps on its constant kind argument until it ends.
struct Held
{
    std::shared_ptr<const OwnerUidSets::Set> set;
};

void dropHeld(void *held)
{
    delete static_cast<Held *>(held);
}

std::string_view bytesOf(const void *data, int size)
{
    return data ? std::string_view(static_cast<const char *>(data), size_t(size))
                : std::string_view();
}

} // namespace

const std::array<QString, 2> &OwnerUidSets::tablesRead()
{
    static const std::array<QString, 2> tables { QStringLiteral("taskmessages"),
        QStringLiteral("taskfiles") };
    return tables;
}

OwnerUidSets::~OwnerUidSets() = default;

OwnerUidSets *OwnerUidSets::install(sqlite3 *db)
{
    auto *sets = new OwnerUidSets(db);
    // Not deterministic: the answer follows the tables, not the arguments alone.
    const int rc = sqlite3_create_function_v2(db, kFunctionName, 2, SQLITE_UTF8, sets,
        &OwnerUidSets::call, nullptr, nullptr, &OwnerUidSets::destroy);
    // On failure SQLite has already called destroy().
    return rc == SQLITE_OK ? sets : nullptr;
}

void OwnerUidSets::destroy(void *self)
{
    delete static_cast<OwnerUidSets *>(self);
}

bool OwnerUidSets::currentStamp(Stamp &stamp, QString &error) const
{
    stamp.totalChanges = sqlite3_total_changes64(m_db);
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &stamp.dataVersion)
        != SQLITE_OK) {
        error = QStringLiteral("no data version of the database file");
        return false;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA schema_version", -1, &stmt, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
        return false;
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        stamp.schemaVersion = sqlite3_column_int64(stmt, 0);
    else
        error = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

std::shared_ptr<const OwnerUidSets::Set> OwnerUidSets::setFor(int kind, QString &error)
{
    ++m_lookups;
    Stamp stamp;
    if (!currentStamp(stamp, error))
        return nullptr;
    Kept &kept = m_kept[size_t(kind)];
    if (kept.set && kept.stamp == stamp)
        return kept.set;
    kept = {};

    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, kKinds[size_t(kind)].select, -1, &stmt, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    auto set = std::make_shared<Set>();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        set->anyRow = true;
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_NULL: set->anyNull = true; break;
        case SQLITE_BLOB: {
            const void *data = sqlite3_column_blob(stmt, 0);
            set->blobs.insert(bytesOf(data, sqlite3_column_bytes(stmt, 0)));
            break;
        }
        default: {
            // A number in the column compares as its text, as the TEXT column's affinity makes it.
            const unsigned char *text = sqlite3_column_text(stmt, 0);
            set->texts.insert(bytesOf(text, sqlite3_column_bytes(stmt, 0)));
            break;
        }
        }
    }
    if (rc != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    sqlite3_finalize(stmt);
    ++m_builds;
    kept.stamp = stamp;
    kept.set = std::move(set);
    return kept.set;
}

void OwnerUidSets::call(sqlite3_context *context, int, sqlite3_value **argv)
{
    auto *held = static_cast<Held *>(sqlite3_get_auxdata(context, 0));
    std::shared_ptr<const Set> set;
    if (held) {
        set = held->set;
    } else {
        const int kind = kindOf(argv[0]);
        if (kind < 0) {
            sqlite3_result_error(context, "vl_task_has: unknown kind", -1);
            return;
        }
        auto *self = static_cast<OwnerUidSets *>(sqlite3_user_data(context));
        QString error;
        set = self->setFor(kind, error);
        if (!set) {
            const QByteArray message = (QStringLiteral("vl_task_has: ") + error).toUtf8();
            sqlite3_result_error(context, message.constData(), int(message.size()));
            return;
        }
        // Kept for the rest of the statement when the kind is a constant; SQLite frees it then
        // (or at once, when it cannot keep it).
        sqlite3_set_auxdata(context, 0, new Held { set }, &dropHeld);
    }

    // "x in (an empty set)" is false even for a NULL x.
    if (!set->anyRow) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_value *uid = argv[1];
    bool found = false;
    switch (sqlite3_value_type(uid)) {
    case SQLITE_NULL: sqlite3_result_null(context); return;
    case SQLITE_BLOB: {
        const void *data = sqlite3_value_blob(uid);
        found = set->blobs.contains(bytesOf(data, sqlite3_value_bytes(uid)));
        break;
    }
    default: {
        const unsigned char *text = sqlite3_value_text(uid);
        found = set->texts.contains(bytesOf(text, sqlite3_value_bytes(uid)));
        break;
    }
    }
    if (found)
        sqlite3_result_int(context, 1);
    else if (set->anyNull)
        sqlite3_result_null(context);
    else
        sqlite3_result_int(context, 0);
}

} // namespace velmora
