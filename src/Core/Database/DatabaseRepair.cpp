#include "Core/Database/DatabaseRepair.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFileReader.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/StepBudget.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/USER_PHOTO_FLAG.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// SQLite's companions of a database file: whatever of them exists belongs to the file.
const QStringList kDatabaseCompanions { QStringLiteral("-wal"), QStringLiteral("-shm"),
    QStringLiteral("-journal") };

// A marker is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxMarkerSize = 64 * 1024;

// How many times a salvage of one file is started before it is given up: a launch killed during
// it (a power cut, a person tired of waiting) tries once more; one that never ends again, or a
// salvage run in the launch's own process that takes it down, is not run a third time.
constexpr int kMaxSalvageStarts = 2;

// How many launches try a salvage that could not run for the machine's reasons
// (DatabaseRepair::salvageNotRun) before the repair goes on without it: the machine's trouble
// (a program being updated, a disk slow to wake) has had two more launches to pass.
constexpr int kMaxSalvagesNotRun = 3;

// Where an error of the repair's own comes from, and its codes.
const QString kRepairDomain = QStringLiteral("DatabaseRepair");
constexpr int kSalvageNotRunCode = 1;

// The marker of an unfinished repair: which file was set aside and, once the new database is
// built, what the repair found (the message of the launch that finishes it).
struct RepairMarker
{
    QString kept; // the set-aside file's name in the data folder
    bool built = false;
    // Salvages of the kept file started and not ended by a launch: one counted here is one that
    // took its launch down with it.
    int salvageStarts = 0;
    // Launches whose salvage of the kept file could not run for the machine's reasons.
    int salvagesNotRun = 0;
    DatabaseRepair::Report report;
};

Result<void> writeMarker(const QString &path, const RepairMarker &marker)
{
    QJsonObject object = DatabaseRepair::reportToJson(marker.report);
    object.insert(QStringLiteral("kept"), marker.kept);
    object.insert(QStringLiteral("built"), marker.built);
    object.insert(QStringLiteral("salvageStarts"), marker.salvageStarts);
    object.insert(QStringLiteral("salvagesNotRun"), marker.salvagesNotRun);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error::file(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return Error::file(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

std::optional<RepairMarker> readMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMarkerSize)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonValue kept = o.value(QStringLiteral("kept"));
    // Only a name this program gives a file it sets aside, in the data folder itself.
    if (!kept.isString() || !DataFolder::isDamagedDatabaseName(kept.toString())
        || !DataFolder::isSingleComponent(kept.toString()))
        return std::nullopt;
    RepairMarker marker;
    marker.kept = kept.toString();
    marker.built = o.value(QStringLiteral("built")).toBool(false);
    marker.salvageStarts = std::clamp(o.value(QStringLiteral("salvageStarts")).toInt(0), 0,
        kMaxSalvageStarts);
    marker.salvagesNotRun
        = std::clamp(o.value(QStringLiteral("salvagesNotRun")).toInt(0), 0, kMaxSalvagesNotRun);
    marker.report = DatabaseRepair::reportFromJson(o);
    return marker;
}

// A kept file's name as the repair gives it: "db.sqlite.damaged-<yyyyMMdd-HHmmss>", with "-2",
// "-3"… when that name was taken; its companions add their own suffixes.
const QRegularExpression &keptName()
{
    static const QRegularExpression name(
        QStringLiteral("^db\\.sqlite\\.damaged-(\\d{8}-\\d{6})(?:-(\\d{1,9}))?$"));
    return name;
}

// The name of a kept file still legible in a marker that does not parse (a flipped byte, a
// write cut short), when that file is there; empty otherwise.
QString keptNameIn(const QString &markerPath, const DataFolder &folder)
{
    QFile file(markerPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression inText(
        QStringLiteral("db\\.sqlite\\.damaged-\\d{8}-\\d{6}(?:-\\d{1,9})?"));
    const QString text = QString::fromLatin1(file.read(kMaxMarkerSize));
    for (QRegularExpressionMatchIterator it = inText.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(0);
        const std::optional<QString> path = folder.filePath(name);
        if (path && QFileInfo(*path).isFile())
            return name;
    }
    return {};
}

// `from` goes to `to`, or to `to` with "-2", "-3"… when that name is taken; a file that cannot
// be renamed is copied, and removed from where it was only once the copy is whole.
Result<void> keepAside(const QString &from, const QString &to)
{
    QString target = to;
    for (int n = 2; QFile::exists(target); ++n)
        target = to + QStringLiteral("-%1").arg(n);
    if (QFile::rename(from, target))
        return {};
    if (!QFile::copy(from, target))
        return Error::file(QStringLiteral("cannot move or copy %1 to %2").arg(from, target));
    if (!QFile::remove(from))
        return Error::file(QStringLiteral("%1 was copied aside but cannot be removed").arg(from));
    VLOG_W(QStringLiteral("%1 could not be moved; copied to %2").arg(from, target));
    return {};
}

Result<void> removeWithCompanions(const QString &path)
{
    for (const QString &suffix : QStringList { QString() } + kDatabaseCompanions) {
        const QString file = path + suffix;
        if (QFile::exists(file) && !QFile::remove(file))
            return Error::file(QStringLiteral("cannot remove %1").arg(file));
    }
    return {};
}

// How the rows of a table are chosen: the changes not yet sent, every row of a removal table,
// or the photos waiting to be sent.
enum class Carry { Unsent, Every, PhotosToSend };

struct FreshTable
{
    QString name;
    QStringList columns;
    QStringList types;
    QList<bool> notNull;
    int rowidColumn = -1;
    qint64 rootPage = 0;
};

std::vector<FreshTable> freshTables(DbQueue &fresh)
{
    std::vector<FreshTable> tables;
    fresh.sync([&](Database &db) {
        for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
            FreshTable t;
            t.name = meta->databaseTableName();
            const Result<Rows> info
                = db.fetchAll(QStringLiteral("select name, upper(type) as type, \"notnull\" as nn, "
                                             "pk from pragma_table_info(?)"),
                    { t.name });
            if (!info.ok() || info->empty())
                continue;
            int keys = 0;
            for (const Row &row : *info) {
                t.columns << row.text(QStringLiteral("name"));
                t.types << row.text(QStringLiteral("type"));
                t.notNull << (row.int64(QStringLiteral("nn")) != 0);
                if (row.int64(QStringLiteral("pk")) > 0) {
                    ++keys;
                    if (row.text(QStringLiteral("type")) == QLatin1String("INTEGER"))
                        t.rowidColumn = int(t.columns.size()) - 1;
                }
            }
            if (keys != 1)
                t.rowidColumn = -1;
            t.rootPage = db.fetchValue(QStringLiteral("select rootpage from sqlite_master where "
                                                      "type = 'table' and name = ? collate nocase"),
                               { t.name })
                             .valueOr(QVariant())
                             .toLongLong();
            tables.push_back(std::move(t));
        }
    });
    return tables;
}

} // namespace

bool DatabaseRepair::isDamage(const Error &error)
{
    if (error.kind != Error::Kind::Database || error.domain != QLatin1String("SQLite"))
        return false;
    const int primary = error.code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool DatabaseRepair::isDamageAtStart(const Error &error, const QString &databasePath)
{
    if (error.kind != Error::Kind::Database || error.domain != QLatin1String("SQLite"))
        return false;
    switch (error.code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_NOLFS:
    case SQLITE_INTERRUPT:
        return false;
    case SQLITE_PROTOCOL:
    case SQLITE_SCHEMA:
        // Passing states (isPassingState): still there after the start's tries, they are the
        // machine's (another program at the file), never its content.
        return false;
    case SQLITE_READONLY:
        // A file or folder this process may not write is the machine's; a file SQLite takes as
        // read-only though it may be written says so in its own header.
        return rightsAllowWriting(databasePath);
    default:
        return true;
    }
}

bool DatabaseRepair::isPassingState(const Error &error)
{
    if (error.kind != Error::Kind::Database || error.domain != QLatin1String("SQLite"))
        return false;
    const int primary = error.code & 0xff;
    return primary == SQLITE_PROTOCOL || primary == SQLITE_SCHEMA;
}

bool DatabaseRepair::rightsAllowWriting(const QString &databasePath)
{
    const QFileInfo file(databasePath);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable() || !folder.isExecutable())
        return false;
    for (const QString &suffix : QStringList { QString() } + kDatabaseCompanions) {
        const QFileInfo f(databasePath + suffix);
        if (f.exists() && (!f.isFile() || !f.isReadable() || !f.isWritable()))
            return false;
    }
    return true;
}

Error DatabaseRepair::asDamage(const Error &error)
{
    if (isDamage(error))
        return error;
    return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), SQLITE_CORRUPT,
        QStringLiteral("%1 (SQLite's code %2)").arg(error.detail).arg(error.code));
}

namespace {

Error malformed(const QString &what)
{
    return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), SQLITE_CORRUPT,
        QStringLiteral("database disk image is malformed: ") + what);
}

// The path of the connection's main database; empty for one in memory.
QString mainFile(Database &db)
{
    const char *file = sqlite3_db_filename(db.handle(), "main");
    return file != nullptr ? QString::fromUtf8(file) : QString();
}

} // namespace

Result<void> DatabaseRepair::checkHeader(Database &db)
{
    // SQLite's own reading of the header, newest pages of the log included.
    const Result<QVariant> encoding = db.fetchValue(QStringLiteral("PRAGMA encoding"));
    if (!encoding.ok())
        return encoding.error();
    if (encoding->toString() != QLatin1String("UTF-8"))
        return malformed(QStringLiteral("its text is stated to be %1").arg(encoding->toString()));
    int reserved = -1;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved)
            == SQLITE_OK
        && reserved > 0)
        return malformed(
            QStringLiteral("%1 bytes of each page are stated to be reserved").arg(reserved));
    const Result<QVariant> vacuum = db.fetchValue(QStringLiteral("PRAGMA auto_vacuum"));
    if (!vacuum.ok())
        return vacuum.error();
    if (vacuum->toLongLong() != 0)
        return malformed(QStringLiteral("it is stated to vacuum itself"));
    if (sqlite3_db_readonly(db.handle(), "main") == 1)
        return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), SQLITE_READONLY,
            QStringLiteral("the database can only be read"));

    // The bytes SQLite does not show, from the file itself while no log holds a newer first
    // page (a log of its header alone holds none). Read through SQLite's own descriptor: closing
    // one of ours would drop the locks SQLite holds on the file (they belong to the process).
    const QString path = mainFile(db);
    if (path.isEmpty() || QFileInfo(path + QStringLiteral("-wal")).size() > 32)
        return {};
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK
        || file == nullptr || file->pMethods == nullptr)
        return {}; // SQLite reads it; what it reads was checked above
    QByteArray header(100, '\0');
    if (file->pMethods->xRead(file, header.data(), int(header.size()), 0) != SQLITE_OK)
        return {}; // a new, empty file (a short read), or none SQLite could not make either
    const auto byte = [&header](int at) { return quint8(header.at(at)); };
    const auto u32 = [&](int at) {
        return (quint32(byte(at)) << 24) | (quint32(byte(at + 1)) << 16)
            | (quint32(byte(at + 2)) << 8) | quint32(byte(at + 3));
    };
    if (byte(18) < 1 || byte(18) > 2 || byte(19) < 1 || byte(19) > 2)
        return malformed(
            QStringLiteral("file format versions %1 and %2").arg(byte(18)).arg(byte(19)));
    if (byte(20) != 0)
        return malformed(QStringLiteral("%1 bytes of each page reserved").arg(byte(20)));
    if (u32(52) != 0 || u32(64) != 0)
        return malformed(QStringLiteral("stated to vacuum itself"));
    // A file without a schema yet (made new, its first table to come) states neither.
    const Result<QVariant> objects
        = db.fetchValue(QStringLiteral("select count(*) from sqlite_master"));
    if (!objects.ok())
        return objects.error();
    if (objects->toLongLong() == 0)
        return {};
    if (u32(44) != 4)
        return malformed(QStringLiteral("schema format %1").arg(u32(44)));
    if (u32(56) != 1)
        return malformed(QStringLiteral("text encoding %1").arg(u32(56)));
    return {};
}

Result<void> DatabaseRepair::readEveryTree(Database &db, ReadThroughFigures *figures)
{
    const QString file = mainFile(db);
    const int pageSize = int(
        db.fetchValue(QStringLiteral("PRAGMA page_size")).valueOr(QVariant(4096)).toLongLong());
    const qint64 pages = StepBudget::pagesOnDisk(file, pageSize);
    // Every cell SQLite loads from here on is checked against its page (a cell pointer past the
    // page or into its header, a cell reaching past it), at the cost of a pass over each page's
    // cells as it is read. For the walk below only: a fresh connection's pages are all loaded by
    // it, and the program's later reads go as SQLite's default has them.
    if (Result<void> r = db.execute(QStringLiteral("PRAGMA cell_size_check = ON")); !r.ok())
        return r;
    std::optional<StepBudget> budget;
    budget.emplace(db.handle(), StepBudget::forPages(pages, pageSize));
    const auto ranOut = [&]() -> Error {
        return malformed(QStringLiteral("reading its %1 pages through took more than %2 page "
                                        "reads or %3 steps")
                             .arg(pages)
                             .arg(budget->limits().fetches)
                             .arg(budget->limits().steps));
    };
    const Result<void> read = [&]() -> Result<void> {
        // A name read from the schema goes into a statement only quoted, and only as the text
        // SQLite gave: one it cannot have given back whole is not a name of this file.
        const auto checked = [](const QString &name) {
            return !name.isEmpty() && !name.contains(QChar(0))
                && !name.contains(QChar::ReplacementCharacter);
        };
        // Virtual tables keep their rows in tables of their own, which are read instead.
        const Result<QStringList> tables
            = db.fetchStrings(QStringLiteral("select name from sqlite_master where type = 'table' "
                                             "and rootpage > 0 order by rootpage"));
        if (!tables.ok())
            return budget->exhausted() ? ranOut() : tables.error();
        for (const QString &table : *tables) {
            if (!checked(table))
                return malformed(QStringLiteral("a table's name is not text"));
            const Result<QStringList> columns = db.fetchStrings(
                QStringLiteral("select name from pragma_table_info(?)"), { table });
            if (!columns.ok())
                return budget->exhausted() ? ranOut() : columns.error();
            if (columns->isEmpty())
                continue;
            if (!checked(columns->back()))
                return malformed(QStringLiteral("a column's name of %1 is not text").arg(table));
            // The type of a row's last column: its record header read to its end, every size
            // in it added up and checked against the record's own, without a value loaded.
            // Cheaper than SQLite's quick check, which decodes every NOT NULL column too.
            QStringList statements {
                QStringLiteral("select count(*) from %1 not indexed where typeof(%2) <> ''")
                    .arg(quoteIdentifier(table), quoteIdentifier(columns->back()))
            };
            // The table's indexes as SQLite itself attached them to it when it read the
            // schema: the table name stored beside an index is never read by SQLite, so a
            // damaged one would only send this walk to a table that does not exist.
            const Result<QStringList> indexes = db.fetchStrings(
                QStringLiteral("select name from pragma_index_list(?)"), { table });
            if (!indexes.ok())
                return budget->exhausted() ? ranOut() : indexes.error();
            for (const QString &index : *indexes) {
                if (!checked(index))
                    return malformed(
                        QStringLiteral("an index's name of %1 is not text").arg(table));
                // Each entry's header, as far as the row it points to.
                statements << QStringLiteral(
                    "select count(*) from %1 indexed by %2 where typeof(rowid) <> ''")
                                  .arg(quoteIdentifier(table), quoteIdentifier(index));
            }
            for (const QString &sql : statements)
                if (const Result<QVariant> counted = db.fetchValue(sql); !counted.ok())
                    return budget->exhausted() ? ranOut() : counted.error();
        }
        // The free list is read only when a write needs a page, and a damaged one then refuses
        // that write, or hands out a page a tree still holds (its rows overwritten): the edit
        // would be the first to find the damage. Its trunks are few; they are read from the file
        // and its log as SQLite reads them.
        QString freePages = QStringLiteral("[]");
        if (!file.isEmpty()) {
            const Result<std::unique_ptr<DatabaseFileReader>> reader
                = DatabaseFileReader::openBesideSQLite(file, file + QStringLiteral("-wal"));
            if (!reader.ok()) {
                // Ignoring a failure: SQLite reads the trees below; the free list stays unchecked.
                VLOG_I(QStringLiteral("the free list is not checked: ") + reader.error().detail);
            } else if (const std::optional<std::vector<quint32>> free = (*reader)->soundFreelist();
                       !free) {
                return malformed(QStringLiteral("the free list is damaged"));
            } else {
                QStringList numbers;
                numbers.reserve(qsizetype(free->size()));
                for (const quint32 n : *free)
                    numbers << QString::number(n);
                freePages = QLatin1Char('[') + numbers.join(QLatin1Char(',')) + QLatin1Char(']');
            }
        }
        // A page met twice on the walk of every tree, overflow chain and the free list: an
        // overflow chain that loops (or two trees sharing a page, or a free page a tree holds).
        // SQLite reads such a chain without an error, the looped page's bytes standing in for the
        // rest of the value, and the walk above does not load long values: the file would pass
        // the start and serve wrong text from then on.
        // An SQLite built without the page statistics cannot take this check: the file is no
        // worse than SQLite's own reads find it. Any other failure of the walk is the file's: one
        // link it cannot follow (a page number past what SQLite can address) would otherwise
        // switch the check off for every other page.
        if (sqlite3_compileoption_used("ENABLE_DBSTAT_VTAB") == 0) {
            VLOG_I(QStringLiteral("the database's pages are not counted: this SQLite has no page "
                                  "statistics"));
        } else if (const Result<QVariant> twice = db.fetchValue(
                       QStringLiteral("select count(*) from (select pageno from (select pageno "
                                      "from dbstat union all select value from json_each(?)) "
                                      "group by pageno having count(*) > 1)"),
                       { freePages });
                   !twice.ok()) {
            if (budget->exhausted())
                return ranOut();
            const int primary = twice.error().code & 0xff;
            const bool machines = twice.error().domain == QLatin1String("SQLite")
                && (primary == SQLITE_IOERR || primary == SQLITE_NOMEM || primary == SQLITE_BUSY
                    || primary == SQLITE_LOCKED);
            // The machine's, or a passing state: the start judges it as it judges any other.
            if (machines || isPassingState(twice.error()))
                return twice.error();
            return malformed(QStringLiteral("its pages cannot be walked: ") + twice.error().detail);
        } else if (twice->toLongLong() > 0) {
            return malformed(QStringLiteral("%1 pages are reached twice").arg(twice->toLongLong()));
        }
        if (figures)
            *figures = { pages, budget->used().fetches, budget->limits().fetches,
                budget->used().steps, budget->limits().steps };
        budget.reset();
        return {};
    }();
    budget.reset();
    // Ignoring a failure: the check stays on, which costs the later reads a little and no more.
    static_cast<void>(db.execute(QStringLiteral("PRAGMA cell_size_check = OFF")));
    return read;
}

Result<void> DatabaseRepair::withinStartBudget(
    Database &db, const std::function<Result<void>()> &steps)
{
    const int pageSize = int(
        db.fetchValue(QStringLiteral("PRAGMA page_size")).valueOr(QVariant(4096)).toLongLong());
    const qint64 pages = StepBudget::pagesOnDisk(mainFile(db), pageSize);
    std::optional<StepBudget> budget;
    budget.emplace(db.handle(), StepBudget::forPages(pages, pageSize));
    const Result<void> done = steps();
    const StepBudget::Limits limits = budget->limits();
    // Also when the steps went past the interrupted statement (a step that logs a failure and
    // goes on): what ran out of the bound was the file's doing.
    const bool ranOut = budget->exhausted();
    budget.reset();
    if (ranOut)
        return malformed(QStringLiteral("preparing its %1 pages took more than %2 page reads or "
                                        "%3 steps")
                             .arg(pages)
                             .arg(limits.fetches)
                             .arg(limits.steps));
    return done;
}

Result<void> DatabaseRepair::setAside(const QString &databasePath, const QString &asidePath)
{
    if (QFile::exists(asidePath))
        return Error::file(QStringLiteral("%1 already exists").arg(asidePath));
    if (!QFile::rename(databasePath, asidePath))
        return Error::file(QStringLiteral("cannot move %1 to %2").arg(databasePath, asidePath));
    // The write-ahead log holds the newest committed transactions: it goes with the file, byte
    // for byte. Left behind, any companion would be taken for the new database's own.
    for (const QString &suffix : kDatabaseCompanions) {
        const QString companion = databasePath + suffix;
        if (!QFile::exists(companion))
            continue;
        if (Result<void> kept = keepAside(companion, asidePath + suffix); !kept.ok())
            return kept;
    }
    return {};
}

namespace {

// Whether a salvage carries `uid`, a carried row's own (`key`) or a link to another record. This
// program makes its uids as upper-case UUIDs (8-4-4-4-12 hexadecimal digits) and gives a few
// names of its own in their place ("current_user", "default"); the server's are of its own making,
// in any shape: lower-case UUIDs, numbers, other printable text. What neither gives is what one
// flipped bit makes of a UUID: a byte outside printable ASCII (a control byte; one past ASCII is
// not UTF-8 and reads as U+FFFD), one letter of the other case among the rest, or one character
// that is neither a hexadecimal digit nor the dash where it stands. Those are damage: carried,
// the row would reach the server as a record of its own (the record it was never updated), or as
// a link to nothing. A text of UUID length that breaks the shape in two places or more is no UUID
// a flipped bit came from: a shape of the server's, carried.
bool carriesUid(const QVariant &uid, bool key)
{
    if (!key && (uid.isNull() || (uid.typeId() == QMetaType::QString && uid.toString().isEmpty())))
        return true; // a link to nothing
    if (uid.typeId() != QMetaType::QString)
        return false;
    const QString text = uid.toString();
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    if (text.size() != 36)
        return true;
    int misplaced = 0;
    bool upper = false;
    bool lower = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        upper = upper || (c >= u'A' && c <= u'F');
        lower = lower || (c >= u'a' && c <= u'f');
        const bool hex
            = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        if (dash ? c != u'-' : !hex)
            ++misplaced;
    }
    return misplaced > 1 || (misplaced == 0 && !(upper && lower));
}

} // namespace

Result<DatabaseRepair::Report> DatabaseRepair::salvage(
    const QString &damagedPath, DbQueue &fresh, bool unsentMayHaveExisted)
{
    Report report;
    report.keptAside = damagedPath;
    report.unsentMayHaveExisted = unsentMayHaveExisted;

    const std::vector<FreshTable> tables = freshTables(fresh);
    const QString usersTable = User::meta().databaseTableName();
    const QString photosTable = UserPhoto::meta().databaseTableName();
    auto carryOf
        = [&](const FreshTable &table, const QStringList &columns) -> std::optional<Carry> {
        if (table.name.compare(photosTable, Qt::CaseInsensitive) == 0)
            return Carry::PhotosToSend;
        if (columns.contains(QStringLiteral("usn")))
            return Carry::Unsent;
        if (table.name.endsWith(QLatin1String("Rem")))
            return Carry::Every;
        return std::nullopt; // the server's own records: the full sync brings them
    };

    Result<std::unique_ptr<DatabaseFileReader>> opened
        = DatabaseFileReader::open(damagedPath, damagedPath + QStringLiteral("-wal"));
    if (!opened.ok()) {
        VLOG_W(QStringLiteral("damaged database not readable: ") + opened.error().detail);
        for (const FreshTable &table : tables)
            if (carryOf(table, table.columns))
                ++report.unreadTables;
        return report;
    }
    DatabaseFileReader &reader = **opened;
    std::vector<DatabaseFileReader::Wanted> wanted;
    for (const FreshTable &table : tables)
        wanted.push_back({ table.name, table.columns, table.types, table.notNull, table.rowidColumn,
            table.rootPage });
    reader.locate(wanted);
    VLOG_I(QStringLiteral("damaged database: pages of %1 bytes, %2 from its write-ahead log, "
                          "%3 unreadable")
               .arg(reader.pageSize())
               .arg(reader.pagesFromLog())
               .arg(reader.unreadablePages()));

    // How each table's rows are told and carried.
    struct Plan
    {
        std::size_t table = 0;
        Carry carry = Carry::Every;
        bool photos = false;
        bool users = false;
        int usn = -1;
        int needSend = -1;
        int flag = -1;
        int owner = -1;
        int key = -1; // its own uid (a photo's: its user's)
        std::vector<int> links; // the uids of other records
        // Columns both files have, without the rowid: the new table numbers its rows.
        std::vector<int> from;
        QStringList columns;
    };
    std::vector<Plan> plans;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const DatabaseFileReader::Table &found = reader.tables()[i];
        const std::optional<Carry> carry = carryOf(tables[i], found.columns);
        if (!carry)
            continue;
        if (found.found)
            report.readable = true;
        if (!found.complete)
            ++report.unreadTables;
        Plan plan;
        plan.table = i;
        plan.carry = *carry;
        plan.photos = *carry == Carry::PhotosToSend;
        plan.users = tables[i].name.compare(usersTable, Qt::CaseInsensitive) == 0;
        plan.usn = int(found.columns.indexOf(QStringLiteral("usn")));
        plan.needSend = int(found.columns.indexOf(QStringLiteral("needSendObject")));
        plan.flag = int(found.columns.indexOf(QString(UserPhoto::FN_flag)));
        plan.owner = int(found.columns.indexOf(QString(UserPhoto::FN_userUid)));
        plan.key = plan.photos ? plan.owner : int(found.columns.indexOf(QStringLiteral("uid")));
        for (qsizetype c = 0; c < found.columns.size(); ++c) {
            const QString &column = found.columns[c];
            if (int(c) != plan.key && column.endsWith(QLatin1String("uid"), Qt::CaseInsensitive))
                plan.links.push_back(int(c));
            if (int(c) != found.rowidColumn && tables[i].columns.contains(found.columns[c])) {
                plan.from.push_back(int(c));
                plan.columns << found.columns[c];
            }
        }
        plans.push_back(std::move(plan));
    }
    auto at = [](const QVariantList &values, int c) {
        return c >= 0 && c < values.size() ? values[c] : QVariant();
    };

    // A first reading: the owners of the photos waiting for upload, who keep their users rows (a
    // users row that came later would bring a second photo row marked for download, and the old
    // photo would be fetched over the new one). Rows are carried on a second reading, each
    // written as it is read: what a salvage holds stays small whatever the file's size.
    QSet<QString> photoOwners;
    for (const Plan &plan : plans)
        if (plan.photos)
            reader.forEachRow(plan.table, [&](qint64, const QVariantList &values, int) {
                if (at(values, plan.flag).toLongLong() == qint64(USER_PHOTO_FLAG::NEED_SEND))
                    photoOwners.insert(at(values, plan.owner).toString());
            });

    int saved = 0;
    int refused = 0;
    int mended = 0;
    const Result<void> written = fresh.inTransaction([&](Database &db) -> Result<void> {
        for (const Plan &plan : plans) {
            if (plan.columns.isEmpty())
                continue;
            const FreshTable &table = tables[plan.table];
            // A row written before a migration added columns to its table ends before them, and
            // SQLite reads those as their defaults: it is inserted without them, so the new table
            // gives it the same. One statement per number of the columns a row has.
            QHash<qsizetype, QString> inserts;
            auto insertOf = [&](qsizetype present) -> const QString & {
                auto it = inserts.find(present);
                if (it != inserts.end())
                    return *it;
                QStringList quoted;
                QStringList marks;
                for (qsizetype c = 0; c < present; ++c) {
                    quoted << quoteIdentifier(plan.columns[c]);
                    marks << QStringLiteral("?");
                }
                return *inserts.insert(present,
                    present == 0
                        ? QStringLiteral("insert into %1 default values")
                              .arg(quoteIdentifier(table.name))
                        : QStringLiteral("insert into %1 (%2) values (%3)")
                              .arg(quoteIdentifier(table.name), quoted.join(QStringLiteral(", ")),
                                  marks.join(QStringLiteral(", "))));
            };
            QSet<QString> keys;
            int malformed = 0;
            int mendedHere = 0;
            std::optional<Error> failed;
            reader.forEachRow(plan.table, [&](qint64, const QVariantList &values, int mendedTexts) {
                if (failed)
                    return;
                bool change = false;
                bool companion = false;
                switch (plan.carry) {
                case Carry::Every:
                    change = true;
                    break;
                case Carry::PhotosToSend:
                    change
                        = at(values, plan.flag).toLongLong() == qint64(USER_PHOTO_FLAG::NEED_SEND);
                    break;
                case Carry::Unsent:
                    change
                        = (at(values, plan.usn).isValid() && at(values, plan.usn).toLongLong() == 0)
                        || (plan.needSend >= 0 && at(values, plan.needSend).toLongLong() == 1);
                    companion = plan.users && plan.key >= 0
                        && photoOwners.contains(at(values, plan.key).toString());
                    break;
                }
                if (!change && !companion)
                    return;
                const QString id = plan.key >= 0 ? at(values, plan.key).toString() : QString();
                // A row met twice (a page cut off from its tree holds an older copy): the first,
                // the tree's, is the one kept, or not carried.
                if (plan.key >= 0 && keys.contains(id))
                    return;
                // A row whose uids are not this program's or its server's is not carried: it is
                // counted with what could not be saved.
                bool sound = plan.key < 0 || carriesUid(at(values, plan.key), true);
                for (std::size_t l = 0; sound && l < plan.links.size(); ++l)
                    sound = carriesUid(at(values, plan.links[l]), false);
                if (!sound) {
                    ++malformed;
                    if (change)
                        ++refused;
                    if (plan.key >= 0)
                        keys.insert(id);
                    return;
                }
                QVariantList row;
                row.reserve(qsizetype(plan.from.size()));
                for (const int c : plan.from)
                    if (c < values.size())
                        row << values[c];
                const QString &insert = insertOf(row.size());
                const Result<void> one = db.transaction([&](Database &tx) -> Result<void> {
                    if (plan.photos) {
                        // The photo row a carried users row made just now gives way to the one
                        // waiting for upload.
                        if (Result<void> r
                            = tx.execute(QStringLiteral("delete from %1 where %2 = ?")
                                             .arg(quoteIdentifier(table.name),
                                                 quoteIdentifier(QString(UserPhoto::FN_userUid))),
                                { id });
                            !r.ok())
                            return r;
                    }
                    return tx.execute(insert, row);
                });
                if (!one.ok()) {
                    const int primary = one.error().code & 0xff;
                    if (primary == SQLITE_FULL || primary == SQLITE_IOERR
                        || primary == SQLITE_NOMEM) {
                        failed = one.error(); // the new database, not the row: the repair fails
                        return;
                    }
                    if (change)
                        ++refused;
                    VLOG_W(QStringLiteral("damaged database: a row of %1 (%2) was refused: %3")
                               .arg(table.name, id, one.error().detail));
                    return;
                }
                if (plan.key >= 0)
                    keys.insert(id);
                if (change) {
                    ++saved;
                    if (mendedTexts > 0)
                        ++mendedHere;
                }
            });
            if (failed)
                return *failed;
            if (malformed > 0) {
                VLOG_W(QStringLiteral("damaged database: %1 rows of %2 not carried: a uid of "
                                      "them is none this program or its server gives")
                           .arg(malformed)
                           .arg(table.name));
            }
            if (mendedHere > 0) {
                VLOG_W(
                    QStringLiteral("damaged database: %1 rows of %2 carried with bytes of a text "
                                   "that are not UTF-8, each read as U+FFFD")
                        .arg(mendedHere)
                        .arg(table.name));
                mended += mendedHere;
            }
        }
        return {};
    });
    if (!written.ok())
        return written.error();
    report.savedRecords = saved;
    report.refusedRecords = refused;
    report.mendedRecords = mended;
    return report;
}

Error DatabaseRepair::salvageNotRun(const QString &why)
{
    return Error::inDomain(Error::Kind::Other, kRepairDomain, kSalvageNotRunCode, why);
}

bool DatabaseRepair::isSalvageNotRun(const Error &error)
{
    return error.domain == kRepairDomain && error.code == kSalvageNotRunCode;
}

bool DatabaseRepair::isOutOfMemory(const Error &error)
{
    return error.kind == Error::Kind::Database && error.domain == QLatin1String("SQLite")
        && (error.code & 0xff) == SQLITE_NOMEM;
}

Result<DatabaseRepair::Report> DatabaseRepair::salvageInto(
    const QString &damagedPath, const QString &newPath, bool unsentMayHaveExisted)
{
    DbQueue::Config config;
    // A rollback journal: the finished file stands alone, with no log to carry along.
    config.writeAheadLog = false;
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(newPath, config);
    if (!opened.ok())
        return opened.error();
    if (Result<void> prepared = DatabaseSetup::prepare(**opened); !prepared.ok())
        return prepared.error();
    return salvage(damagedPath, **opened, unsentMayHaveExisted);
}

QJsonObject DatabaseRepair::reportToJson(const Report &report)
{
    return QJsonObject {
        { QStringLiteral("unsentMayHaveExisted"), report.unsentMayHaveExisted },
        { QStringLiteral("readable"), report.readable },
        { QStringLiteral("saved"), report.savedRecords },
        { QStringLiteral("refused"), report.refusedRecords },
        { QStringLiteral("mended"), report.mendedRecords },
        { QStringLiteral("unreadTables"), report.unreadTables },
        { QStringLiteral("salvageFailed"), report.salvageFailed },
    };
}

DatabaseRepair::Report DatabaseRepair::reportFromJson(const QJsonObject &o)
{
    Report r;
    r.unsentMayHaveExisted = o.value(QStringLiteral("unsentMayHaveExisted")).toBool(true);
    r.readable = o.value(QStringLiteral("readable")).toBool(false);
    r.savedRecords = std::max(0, o.value(QStringLiteral("saved")).toInt(0));
    r.refusedRecords = std::max(0, o.value(QStringLiteral("refused")).toInt(0));
    // Never more than were carried: a damaged or older report cannot claim others.
    r.mendedRecords = std::clamp(o.value(QStringLiteral("mended")).toInt(0), 0, r.savedRecords);
    r.unreadTables = std::max(0, o.value(QStringLiteral("unreadTables")).toInt(0));
    r.salvageFailed = o.value(QStringLiteral("salvageFailed")).toBool(false);
    return r;
}

namespace {

// A new database with nothing carried into it: what a repair whose salvage failed puts in place.
Result<void> buildEmpty(const QString &path)
{
    DbQueue::Config config;
    config.writeAheadLog = false;
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path, config);
    if (!opened.ok())
        return opened.error();
    return DatabaseSetup::prepare(**opened);
}

// Builds the new database beside the set-aside file and puts it in place (see the header).
Result<DatabaseRepair::Report> buildAndPlace(const DataFolder &folder, const QString &asidePath,
    RepairMarker marker, const DatabaseRepair::Salvager &salvager)
{
    const QString path = folder.databasePath();
    const QString rebuilt = folder.rebuiltDatabasePath();
    const QString markerPath = folder.databaseRepairMarkerPath();
    // A new database an earlier launch did not finish is started over: the kept file is read
    // again, so nothing of a half-written one is relied on.
    if (Result<void> removed = removeWithCompanions(rebuilt); !removed.ok())
        return removed.error();
    // Companions still beside the database's name are the damaged file's (the new file has not
    // taken the name yet): they join it.
    for (const QString &suffix : kDatabaseCompanions)
        if (QFile::exists(path + suffix))
            if (Result<void> kept = keepAside(path + suffix, asidePath + suffix); !kept.ok())
                return kept.error();

    const bool unsentMayHaveExisted = marker.report.unsentMayHaveExisted;
    std::optional<DatabaseRepair::Report> salvaged;
    if (marker.report.salvageFailed) {
        VLOG_W(QStringLiteral("the salvage of %1 failed before; it is not run again")
                   .arg(asidePath));
    } else if (marker.salvageStarts >= kMaxSalvageStarts) {
        VLOG_E(QStringLiteral("the salvage of %1 was started %2 times and never ended; it is not "
                              "run again")
                   .arg(asidePath)
                   .arg(marker.salvageStarts));
    } else {
        // Counted before it starts: a salvage that takes its launch down is counted all the same.
        ++marker.salvageStarts;
        if (Result<void> noted = writeMarker(markerPath, marker); !noted.ok())
            return noted.error();
        Result<DatabaseRepair::Report> done = salvager
            ? salvager(asidePath, rebuilt, unsentMayHaveExisted)
            : DatabaseRepair::salvageInto(asidePath, rebuilt, unsentMayHaveExisted);
        if (!done.ok()) {
            // It ended, with an answer: the next launch tries it again as if it had not started.
            --marker.salvageStarts;
            const bool notRun = DatabaseRepair::isSalvageNotRun(done.error());
            if (notRun)
                ++marker.salvagesNotRun;
            if (!notRun || marker.salvagesNotRun < kMaxSalvagesNotRun) {
                // Nothing of the kept file was carried: the next launch starts the new database
                // over and reads the kept file again.
                static_cast<void>(writeMarker(markerPath, marker)); // at worst one try too many
                return done.error();
            }
            VLOG_E(QStringLiteral("the salvage of %1 could not run at %2 launches; it is not "
                                  "tried again: %3")
                       .arg(asidePath)
                       .arg(marker.salvagesNotRun)
                       .arg(done.error().detail));
        } else if (!done->salvageFailed) {
            salvaged = *done;
        }
    }
    if (!salvaged) {
        DatabaseRepair::Report failed;
        failed.unsentMayHaveExisted = unsentMayHaveExisted;
        failed.salvageFailed = true;
        marker.report = failed;
        // Recorded before anything else: no later launch reads that file again.
        if (Result<void> noted = writeMarker(markerPath, marker); !noted.ok())
            return noted.error();
        if (Result<void> removed = removeWithCompanions(rebuilt); !removed.ok())
            return removed.error();
        if (Result<void> built = buildEmpty(rebuilt); !built.ok())
            return built.error();
        salvaged = failed;
    }
    salvaged->unsentMayHaveExisted = unsentMayHaveExisted;
    salvaged->keptAside = asidePath;
    marker.built = true;
    marker.report = *salvaged;
    if (Result<void> noted = writeMarker(markerPath, marker); !noted.ok())
        return noted.error();
    if (QFile::exists(path))
        return Error::file(QStringLiteral("%1 appeared while the repair ran").arg(path));
    if (!QFile::rename(rebuilt, path))
        return Error::file(QStringLiteral("cannot move %1 to %2").arg(rebuilt, path));
    if (!QFile::remove(markerPath))
        VLOG_W(QStringLiteral("the repair's marker cannot be removed; the next launch removes it"));
    return *salvaged;
}

} // namespace

Result<DatabaseRepair::Report> DatabaseRepair::repair(const DataFolder &folder,
    const QDateTime &now, bool unsentMayHaveExisted, const Salvager &salvager)
{
    const QString path = folder.databasePath();
    const QString base = folder.damagedDatabasePath(now);
    QString aside = base;
    auto taken = [](const QString &name) {
        if (QFile::exists(name))
            return true;
        for (const QString &suffix : kDatabaseCompanions)
            if (QFile::exists(name + suffix))
                return true;
        return false;
    };
    for (int n = 2; taken(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);

    RepairMarker marker;
    marker.kept = QFileInfo(aside).fileName();
    marker.report.unsentMayHaveExisted = unsentMayHaveExisted;
    // Named before anything moves: from here on a launch that finds the marker finishes this.
    if (Result<void> noted = writeMarker(folder.databaseRepairMarkerPath(), marker); !noted.ok())
        return noted.error();
    if (Result<void> moved = setAside(path, aside); !moved.ok()) {
        if (QFile::exists(path) && !QFile::exists(aside))
            static_cast<void>(QFile::remove(folder.databaseRepairMarkerPath())); // nothing moved
        return moved.error();
    }
    VLOG_W(QStringLiteral("the damaged database is kept as %1").arg(aside));
    return buildAndPlace(folder, aside, marker, salvager);
}

std::optional<Result<DatabaseRepair::Report>> DatabaseRepair::resume(
    const DataFolder &folder, const Salvager &salvager)
{
    const QString markerPath = folder.databaseRepairMarkerPath();
    if (!QFile::exists(markerPath))
        return std::nullopt;
    const std::optional<RepairMarker> marker = readMarker(markerPath);
    const QString path = folder.databasePath();
    const QString rebuilt = folder.rebuiltDatabasePath();
    const std::optional<QString> aside
        = marker ? folder.filePath(marker->kept) : std::optional<QString>();
    const bool keptThere = aside && QFile::exists(*aside);
    if (marker && marker->built) {
        DatabaseRepair::Report report = marker->report;
        report.keptAside = keptThere ? *aside : QString();
        if (QFile::exists(path) && !QFile::exists(rebuilt)) {
            static_cast<void>(QFile::remove(markerPath)); // only the marker was left
            return Result<Report>(report);
        }
        if (QFile::exists(rebuilt) && !QFile::exists(path)) {
            if (!QFile::rename(rebuilt, path))
                return Result<Report>(
                    Error::file(QStringLiteral("cannot move %1 to %2").arg(rebuilt, path)));
            static_cast<void>(QFile::remove(markerPath));
            return Result<Report>(report);
        }
    }
    if (QFile::exists(path)) {
        if (keptThere)
            // A database took the name while the repair was unfinished (an older program, say):
            // it is what the person has worked with since, and it stays. The kept file stays too.
            VLOG_E(QStringLiteral("a database is in place while a repair was unfinished; it is "
                                  "kept and the repair dropped"));
        else
            // The damaged file was never moved (or the marker is not one): the database is
            // opened as it is, and found damaged again if it is.
            VLOG_W(QStringLiteral("a repair that never set its file aside is dropped"));
        static_cast<void>(QFile::remove(markerPath));
        return std::nullopt;
    }
    // No database in place: the repair is finished here, whatever is left of its marker, or
    // SQLite would make an empty database that nobody is told of, the changes of the kept file
    // never read.
    if (keptThere) {
        VLOG_W(
            QStringLiteral("finishing the repair of the damaged database kept as %1").arg(*aside));
        return buildAndPlace(folder, *aside, *marker, salvager);
    }
    RepairMarker restarted;
    if (!marker) {
        // The name it held, when still legible; else the newest file kept, which the marker
        // was written for just before the database was moved there.
        QString name = keptNameIn(markerPath, folder);
        if (name.isEmpty() && !keptCopies(folder).isEmpty())
            name = keptCopies(folder).constLast();
        if (!name.isEmpty()) {
            VLOG_E(QStringLiteral("the repair's marker cannot be read; the repair is finished "
                                  "with the kept file %1")
                       .arg(name));
            restarted.kept = name;
            // Unknown: as the repair takes it when nothing says otherwise.
            restarted.report.unsentMayHaveExisted = true;
            if (Result<void> noted = writeMarker(markerPath, restarted); !noted.ok())
                return Result<Report>(noted.error());
            return buildAndPlace(folder, *folder.filePath(name), restarted, salvager);
        }
    }
    // Nothing kept is left to read: a new database, and a report that says so.
    VLOG_E(QStringLiteral("the file an unfinished repair kept is gone; the new database starts "
                          "empty"));
    restarted.report.unsentMayHaveExisted = marker ? marker->report.unsentMayHaveExisted : true;
    restarted.report.salvageFailed = true;
    if (Result<void> removed = removeWithCompanions(rebuilt); !removed.ok())
        return Result<Report>(removed.error());
    if (Result<void> built = buildEmpty(rebuilt); !built.ok())
        return Result<Report>(built.error());
    if (!QFile::rename(rebuilt, path))
        return Result<Report>(
            Error::file(QStringLiteral("cannot move %1 to %2").arg(rebuilt, path)));
    static_cast<void>(QFile::remove(markerPath));
    return Result<Report>(restarted.report);
}

QStringList DatabaseRepair::keptCopies(const DataFolder &folder)
{
    struct Kept
    {
        QString name;
        QString stamp;
        int number;
    };
    std::vector<Kept> kept;
    const QStringList names
        = QDir(folder.rootPath()).entryList({ QStringLiteral("db.sqlite.damaged-*") }, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = keptName().match(name);
        if (match.hasMatch())
            kept.push_back({ name, match.captured(1),
                match.captured(2).isEmpty() ? 1 : match.captured(2).toInt() });
    }
    std::sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
    });
    QStringList ordered;
    for (const Kept &k : kept)
        ordered << k.name;
    return ordered;
}

void DatabaseRepair::pruneKeptCopies(const DataFolder &folder, const QString &keep)
{
    const QString kept = QFileInfo(keep).fileName();
    QStringList older = keptCopies(folder);
    older.removeAll(kept);
    // The newest of the others stays beside the one just kept.
    if (!older.isEmpty())
        older.removeLast();
    for (const QString &name : std::as_const(older)) {
        const std::optional<QString> path = folder.filePath(name);
        if (!path)
            continue;
        // The file and every companion kept with it (a companion that found its name taken
        // went under that name plus "-2", "-3"…).
        QStringList files { name };
        for (const QString &suffix : kDatabaseCompanions) {
            files << name + suffix;
            files << QDir(folder.rootPath())
                         .entryList({ name + suffix + QStringLiteral("-*") }, QDir::Files);
        }
        bool removed = true;
        for (const QString &file : std::as_const(files)) {
            const std::optional<QString> at = folder.filePath(file);
            if (at && QFileInfo::exists(*at) && !QFile::remove(*at)) {
                removed = false;
                VLOG_W(QStringLiteral("the old kept database %1 cannot be removed").arg(*at));
            }
        }
        if (removed)
            VLOG_I(QStringLiteral("the old kept database %1 was removed").arg(*path));
    }
}

} // namespace velmora
