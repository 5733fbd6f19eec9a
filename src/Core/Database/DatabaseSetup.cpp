#include "Core/Database/DatabaseSetup.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Migrator.h"
#include "Core/Database/SchemaFootprint.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/Board.h"
#include "Core/Records/BoardRem.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardFileRem.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/CardMessageRem.h"
#include "Core/Records/CardRem.h"
#include "Core/Records/Employee.h"
#include "Core/Records/File.h"
#include "Core/Records/FileRem.h"
#include "Core/Records/Marker.h"
#include "Core/Records/MarkerRem.h"
#include "Core/Records/Project.h"
#include "Core/Records/ProjectRem.h"
#include "Core/Records/Stage.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TagRem.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskFileRem.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/TaskMessageRem.h"
#include "Core/Records/TaskRem.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Task/Task.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace velmora {

namespace {

std::atomic<DbQueue *> g_sharedQueue{nullptr};

// The queue setupDatabase() opened: it lives for the process.
std::unique_ptr<DbQueue> &ownedQueue()
{
    static std::unique_ptr<DbQueue> owned;
    return owned;
}

// NEED_DOWNLOAD of the user photo transfer state: a new user's photo is fetched by the next sync.
constexpr int kNeedDownloadFlag = 2;

Result<void> alterAll(Database &db, MIGRATION_VERSION version)
{
    for (const SDRecord::Meta *meta : DatabaseSetup::allTables())
        if (Result<void> r = meta->alterTable(db, version); !r.ok())
            return r;
    return {};
}

} // namespace

const std::vector<const SDRecord::Meta *> &DatabaseSetup::allTables()
{
    static const std::vector<const SDRecord::Meta *> tables{
        &Task::meta(),           &Tag::meta(),        &Marker::meta(),      &User::meta(),
        &UserPhoto::meta(),      &Project::meta(),    &TaskMessage::meta(), &TaskFile::meta(),
        &File::meta(),           &TaskFileRem::meta(), &CardFile::meta(),   &CardMessage::meta(),
        &FileRem::meta(),        &Employee::meta(),   &Board::meta(),       &Card::meta(),
        &Stage::meta(),          &TaskRem::meta(),    &TaskMessageRem::meta(), &CardRem::meta(),
        &BoardRem::meta(),       &CardMessageRem::meta(), &CardFileRem::meta(), &ProjectRem::meta(),
        &TagRem::meta(),         &MarkerRem::meta()};
    return tables;
}

QStringList DatabaseSetup::triggerStatements()
{
    return {
        QStringLiteral("CREATE TRIGGER trigger6 AFTER INSERT ON Tasks WHEN NEW.projectUid NOT NULL BEGIN UPDATE Tasks SET "
                       "existProjectInBase = ((SELECT 1 FROM Projects WHERE Projects.uid = NEW.projectUid) NOT NULL) "
                       "WHERE uid = NEW.uid; END;"),
        QStringLiteral("CREATE TRIGGER trigger7 AFTER UPDATE OF projectUid ON Tasks WHEN NEW.projectUid NOT NULL BEGIN "
                       "UPDATE Tasks SET existProjectInBase = ((SELECT 1 FROM Projects WHERE Projects.uid = "
                       "NEW.projectUid) NOT NULL) WHERE uid = NEW.uid; END;"),
        QStringLiteral("CREATE TRIGGER trigger8 AFTER INSERT ON Projects BEGIN UPDATE Tasks SET existProjectInBase = 1 "
                       "WHERE projectUid = NEW.uid; END;"),
        QStringLiteral("CREATE TRIGGER trigger9 AFTER DELETE ON Projects BEGIN UPDATE Tasks SET existProjectInBase = 0 "
                       "WHERE projectUid = OLD.uid; END;"),
        QStringLiteral("CREATE TRIGGER trigger101 AFTER INSERT ON Users BEGIN ")
            + QStringLiteral("INSERT INTO UserPhotos (userUid, photoUsn, flag) VALUES (NEW.uid, 0, ")
            + QString::number(kNeedDownloadFlag) + QStringLiteral("); ") + QStringLiteral("END;"),
        QStringLiteral("CREATE TRIGGER trigger202 AFTER UPDATE OF isTempEntity ON TaskFiles BEGIN UPDATE Files SET "
                       "isTempEntity = NEW.isTempEntity WHERE uid = NEW.fileUid; END;"),
        QStringLiteral("CREATE TRIGGER trigger303 AFTER UPDATE OF isTempEntity ON CardFiles BEGIN UPDATE Files SET "
                       "isTempEntity = NEW.isTempEntity WHERE uid = NEW.fileUid; END;"),
    };
}

void DatabaseSetup::dropAllTriggers(Database &db)
{
    Result<QStringList> names = db.fetchStrings(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' and name like '%trigger%';"));
    if (!names.ok()) {
        VLOG_E(QStringLiteral("triggers not listed: ") + names.error().detail);
        return;
    }
    VLOG_D(QStringLiteral("dropping triggers: ") + names->join(QStringLiteral(", ")));
    for (const QString &name : *names)
        if (Result<void> r = db.execute(QStringLiteral("drop trigger if exists ") + quoteIdentifier(name)); !r.ok())
            VLOG_E(QStringLiteral("trigger %1 not dropped: %2").arg(name, r.error().detail));
}

void DatabaseSetup::createTriggers(Database &db, MIGRATION_VERSION)
{
    for (const QString &statement : triggerStatements())
        if (Result<void> r = db.execute(statement); !r.ok())
            VLOG_E(QStringLiteral("trigger not created: ") + r.error().detail);
}

Result<void> DatabaseSetup::createUsersFullText(Database &db)
{
    return db.executeScript(QStringLiteral(
        "CREATE VIRTUAL TABLE users_ft USING fts4(content=\"users\", title, tokenize=unicode61 \"remove_diacritics=0\");"
        // Names without the word the system's trigger drop looks for, so that drop never removes them.
        "CREATE TRIGGER __users_ft_bu BEFORE UPDATE ON users BEGIN DELETE FROM users_ft WHERE docid = old.rowid; END;"
        "CREATE TRIGGER __users_ft_bd BEFORE DELETE ON users BEGIN DELETE FROM users_ft WHERE docid = old.rowid; END;"
        "CREATE TRIGGER __users_ft_au AFTER UPDATE ON users BEGIN "
        "INSERT INTO users_ft (docid, title) VALUES (new.rowid, new.title); END;"
        "CREATE TRIGGER __users_ft_ai AFTER INSERT ON users BEGIN "
        "INSERT INTO users_ft (docid, title) VALUES (new.rowid, new.title); END;"
        "INSERT INTO users_ft (users_ft) VALUES ('rebuild');"));
}

void DatabaseSetup::registerMigrations(Migrator &migrator, int lastVersion)
{
    migrator.registerMigration(QStringLiteral("v2"), [](Database &db) -> Result<void> {
        if (Result<void> r = db.execute(QStringLiteral("PRAGMA recursive_triggers = ON;")); !r.ok())
            return r;
        for (const SDRecord::Meta *meta : allTables())
            if (Result<void> r = meta->createTable(db); !r.ok())
                return r;
        return createUsersFullText(db);
    });
    for (MIGRATION_VERSION version : allMigrationVersions) {
        const int number = int(version) + 3;
        if (number > lastVersion || number > 13)
            break;
        migrator.registerMigration(migrationVersionName(version), [version, number](Database &db) -> Result<void> {
            dropAllTriggers(db);
            if (Result<void> r = alterAll(db, version); !r.ok())
                return r;
            if (number >= 9)
                createTriggers(db, version);
            return {};
        });
    }
}

const std::vector<const SDRecord::Meta *> &DatabaseSetup::kanbanTables()
{
    static const std::vector<const SDRecord::Meta *> tables { &Board::meta(), &Card::meta(),
        &CardMessage::meta(), &CardFile::meta(), &Stage::meta(), &CardRem::meta(),
        &BoardRem::meta(), &CardMessageRem::meta(), &CardFileRem::meta() };
    return tables;
}

Result<void> DatabaseSetup::runStartStep(Database &db)
{
    return db.transaction([](Database &tx) -> Result<void> {
        dropAllTriggers(tx);
        createTriggers(tx, MIGRATION_VERSION::v13);
        Result<QStringList> names = tx.fetchStrings(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type <> 'trigger' and name not like '%trigger%' and name "
                           "not like '%autoindex%';"));
        if (!names.ok())
            return {}; // the kanban check is skipped; the triggers stand
        for (const SDRecord::Meta *meta : kanbanTables()) {
            if (names->contains(meta->databaseTableName(), Qt::CaseSensitive))
                continue;
            if (Result<void> r = meta->createTable(tx); !r.ok())
                return r;
        }
        return {};
    });
}

Result<void> DatabaseSetup::prepare(DbQueue &queue)
{
    Migrator migrator;
    registerMigrations(migrator);
    if (Result<void> migrated = migrator.migrate(queue); !migrated.ok())
        return migrated;
    const Result<void> started = queue.sync([](Database &db) { return runStartStep(db); });
    if (!started.ok()) // the program works with the tables it has; the next start tries again
        VLOG_E(QStringLiteral("database start step failed: ") + started.error().detail);
    return {};
}

namespace {

// An object of a schema as the start judges it: a row of the schema's table. Its statement is
// compared as text, so every clause of it counts (a CHECK, a COLLATE, an ON CONFLICT, an index's
// columns and expressions): SQLite runs what the text says, and the program's own text of each
// object is the same in every file it made (each migration adds its columns to a table's text
// in its own words).
struct SchemaObject
{
    QString type;
    QString table;
    bool ownPages = false;
    // None for SQLite's own index of a PRIMARY KEY or UNIQUE column.
    std::optional<QString> sql;

    friend bool operator==(const SchemaObject &, const SchemaObject &) = default;
};

using SchemaObjects = QMap<QString, SchemaObject>;

// The triggers the start step drops and makes again: what the file holds of them is never used.
bool isSystemTrigger(const QString &name, const SchemaObject &object)
{
    return object.type == QLatin1String("trigger")
        && name.contains(QLatin1String("trigger"), Qt::CaseInsensitive);
}

// Whether `found` is `expected` as the start takes it: one of the system's triggers by its name
// and table (the start makes its text again before any of them can fire), anything else whole.
bool sameObject(const QString &name, const SchemaObject &found, const SchemaObject &expected)
{
    if (isSystemTrigger(name, found) || isSystemTrigger(name, expected))
        return found.type == expected.type
            && found.table.compare(expected.table, Qt::CaseInsensitive) == 0;
    return found == expected;
}

Result<SchemaObjects> objectsOf(Database &db)
{
    const Result<Rows> rows = db.fetchAll(
        QStringLiteral("select type, name, tbl_name, rootpage, sql from sqlite_master"));
    if (!rows.ok())
        return rows.error();
    SchemaObjects objects;
    for (const Row &row : *rows) {
        SchemaObject object { row.text(QStringLiteral("type")),
            row.text(QStringLiteral("tbl_name")), row.int64(QStringLiteral("rootpage")) > 0,
            std::nullopt };
        if (!row.isNull(QStringLiteral("sql")))
            object.sql = row.text(QStringLiteral("sql"));
        objects.insert(row.text(QStringLiteral("name")), object);
    }
    return objects;
}

// The tables SQLite makes of its own when told to (ANALYZE, a tool's "optimize"), with SQLite's
// own text: statistics the planner reads, never a statement of the file's.
const SchemaObjects &sqliteOwnTables()
{
    static const SchemaObjects tables {
        { QStringLiteral("sqlite_stat1"),
            { QStringLiteral("table"), QStringLiteral("sqlite_stat1"), true,
                QStringLiteral("CREATE TABLE sqlite_stat1(tbl,idx,stat)") } },
        { QStringLiteral("sqlite_stat4"),
            { QStringLiteral("table"), QStringLiteral("sqlite_stat4"), true,
                QStringLiteral("CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)") } },
    };
    return tables;
}

// The schemas the program makes, from a database made new in memory: every object some
// migration's schema holds, in each form it has held, and the schema the start leaves.
struct ProgramSchema
{
    QHash<QString, QList<SchemaObject>> anyVersion;
    SchemaObjects current;
    // What a file's schema can hold at most when it is one of these: as many objects as have
    // names here, and about as many bytes as their longest forms (twice, for the records' own
    // bytes and a text stored in UTF-16).
    qint64 mostObjects = 0;
    qint64 mostBytes = 0;
};

Result<ProgramSchema> makeProgramSchema()
{
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(QStringLiteral(":memory:"));
    if (!opened.ok())
        return opened.error();
    ProgramSchema schema;
    const auto take = [&](Database &db) -> Result<void> {
        const Result<SchemaObjects> objects = objectsOf(db);
        if (!objects.ok())
            return objects.error();
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
            QList<SchemaObject> &forms = schema.anyVersion[it.key()];
            if (!forms.contains(it.value()))
                forms << it.value();
        }
        schema.current = *objects;
        return {};
    };
    const Result<void> made = (*opened)->sync([&](Database &db) -> Result<void> {
        // The migrations' record alone (made before the first migration, which may not have
        // ended), then the schema each migration leaves, then the start's.
        if (Result<void> r = Migrator().migrate(db); !r.ok())
            return r;
        if (Result<void> r = take(db); !r.ok())
            return r;
        for (int version = 2; version <= 13; ++version) {
            Migrator migrator;
            DatabaseSetup::registerMigrations(migrator, version);
            if (Result<void> r = migrator.migrate(db); !r.ok())
                return r;
            if (Result<void> r = take(db); !r.ok())
                return r;
        }
        if (Result<void> r = DatabaseSetup::runStartStep(db); !r.ok())
            return r;
        return take(db);
    });
    if (!made.ok())
        return made.error();
    for (auto it = sqliteOwnTables().cbegin(); it != sqliteOwnTables().cend(); ++it)
        schema.anyVersion[it.key()] << it.value();
    for (auto it = schema.anyVersion.cbegin(); it != schema.anyVersion.cend(); ++it) {
        qint64 longest = 0;
        for (const SchemaObject &form : it.value())
            longest = std::max<qint64>(longest,
                form.type.size() + it.key().size() + form.table.size()
                    + (form.sql ? form.sql->size() : 0) + 16);
        schema.mostBytes += 2 * longest;
    }
    schema.mostObjects = schema.anyVersion.size();
    return schema;
}

// Made once per process.
const Result<ProgramSchema> &programSchema()
{
    static const Result<ProgramSchema> schema = makeProgramSchema();
    return schema;
}

Result<const ProgramSchema *> expectedSchema()
{
    const Result<ProgramSchema> &expected = programSchema();
    if (!expected.ok())
        return Error::database(
            QStringLiteral("the program's own schema cannot be made: ") + expected.error().detail);
    return &expected.value();
}

Error schemaDamage(const QString &what)
{
    return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), SQLITE_CORRUPT,
        QStringLiteral("database disk image is malformed: ") + what);
}

// What the file holds beside the program's own `expected` object of that name (none: a name
// the program never gives).
Error foreignObject(const QString &name, const SchemaObject &found, const SchemaObject *expected)
{
    if (!expected)
        return schemaDamage(
            QStringLiteral("the %1 %2 is none the program makes").arg(found.type, name));
    if (found.type != expected->type || found.table != expected->table)
        return schemaDamage(QStringLiteral("the %1 %2 is stored as a row of type %3 on %4")
                                .arg(expected->type, name, found.type, found.table));
    return schemaDamage(
        QStringLiteral("the %1 %2 is not the program's: %3")
            .arg(found.type, name,
                found.sql ? found.sql->left(200) : QStringLiteral("(SQLite's own index)")));
}

} // namespace

Result<void> DatabaseSetup::checkSchemaSize(
    const std::function<QByteArray(qint64 offset, int size)> &readFile, const QString &walPath)
{
    const Result<const ProgramSchema *> expected = expectedSchema();
    if (!expected.ok())
        return expected.error();
    const qint64 mostObjects = (*expected)->mostObjects;
    const qint64 mostBytes = (*expected)->mostBytes;
    const std::optional<SchemaFootprint> footprint
        = SchemaFootprint::count(readFile, walPath, mostObjects, mostBytes);
    // Pages that cannot be read as a schema: SQLite finds that for itself (under the start's
    // bound).
    if (!footprint)
        return {};
    if (footprint->rows > mostObjects || footprint->bytes > mostBytes
        || footprint->pages > 2 * mostObjects)
        return schemaDamage(QStringLiteral("its schema holds more than the %1 objects and %2 "
                                           "bytes the program's own can hold")
                                .arg(mostObjects)
                                .arg(mostBytes));
    return {};
}

Result<void> DatabaseSetup::checkBeforeMigrations(Database &db)
{
    const Result<const ProgramSchema *> expected = expectedSchema();
    if (!expected.ok())
        return expected.error();
    const Result<SchemaObjects> found = objectsOf(db);
    if (!found.ok())
        return found.error();
    for (auto it = found->cbegin(); it != found->cend(); ++it) {
        const QList<SchemaObject> forms = (*expected)->anyVersion.value(it.key());
        if (std::any_of(forms.cbegin(), forms.cend(),
                [&](const SchemaObject &form) { return sameObject(it.key(), *it, form); }))
            continue;
        return foreignObject(it.key(), *it, forms.isEmpty() ? nullptr : &forms.constLast());
    }
    return {};
}

Result<void> DatabaseSetup::checkSchema(Database &db)
{
    const Result<const ProgramSchema *> expected = expectedSchema();
    if (!expected.ok())
        return expected.error();
    const SchemaObjects &current = (*expected)->current;
    const Result<SchemaObjects> found = objectsOf(db);
    if (!found.ok())
        return found.error();
    for (auto it = found->cbegin(); it != found->cend(); ++it) {
        const auto own = sqliteOwnTables().constFind(it.key());
        if (own != sqliteOwnTables().cend() && *own == *it)
            continue;
        const auto expectedObject = current.constFind(it.key());
        if (expectedObject == current.cend())
            return foreignObject(it.key(), *it, nullptr);
        if (!sameObject(it.key(), *it, *expectedObject))
            return foreignObject(it.key(), *it, &*expectedObject);
    }
    // The kanban tables may still be missing, with SQLite's indexes of them: the start step
    // makes them.
    QSet<QString> laterTables;
    for (const SDRecord::Meta *meta : kanbanTables())
        laterTables.insert(meta->databaseTableName());
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        if (!found->contains(it.key()) && !isSystemTrigger(it.key(), *it)
            && !laterTables.contains(it->table))
            return schemaDamage(QStringLiteral("the %1 %2 is missing").arg(it->type, it.key()));
    return {};
}

namespace {

// A passing state of SQLite's (DatabaseRepair::isPassingState) is met again after a pause: the
// other connection is done within a few tries, or the state is the machine's for now.
constexpr int kPassingStateTries = 4;
constexpr std::chrono::milliseconds kPassingStatePause { 100 };

// setupDatabase()'s one try: the file opened, checked, read through, migrated and prepared; the
// queue, or the reason it cannot be used (classified as setupDatabase() says).
Result<std::unique_ptr<DbQueue>> openChecked(const QString &path, bool existing)
{
    // A file of this program's, found as it is: whatever keeps the start from using it is taken
    // for damage unless it plainly belongs to the machine. A file made just now is the start's.
    auto failure = [&](const Error &error) {
        return existing && DatabaseRepair::isDamageAtStart(error, path)
            ? DatabaseRepair::asDamage(error)
            : error;
    };
    DbQueue::Config config;
    // A schema of more objects than the program's is damage before SQLite reads it: its reading
    // alone would hold the start for as long as the file makes it.
    config.beforeFirstRead = [&path](const std::function<QByteArray(qint64, int)> &readFile) {
        return DatabaseSetup::checkSchemaSize(readFile, path + QStringLiteral("-wal"));
    };
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path, config);
    if (!opened.ok())
        return failure(opened.error());
    std::unique_ptr<DbQueue> queue = std::move(opened.value());
    auto fail = [&](const Error &error) -> Error {
        const Error classified = failure(error);
        // A damaged file is left exactly as it was found.
        if (DatabaseRepair::isDamage(classified))
            queue->leaveFilesAsTheyAre();
        return classified;
    };
    // Nothing of the file runs before its schema is judged: every object in it is one the
    // program makes, in the program's own words, before any statement that reads it (the
    // read-through's own included). Then checked and read through before anything is written.
    if (Result<void> read = queue->sync([](Database &db) -> Result<void> {
            if (Result<void> checked = DatabaseRepair::withinStartBudget(db,
                    [&]() -> Result<void> {
                        if (Result<void> judged = DatabaseSetup::checkBeforeMigrations(db);
                            !judged.ok())
                            return judged;
                        return DatabaseRepair::checkHeader(db);
                    });
                !checked.ok())
                return checked;
            return DatabaseRepair::readEveryTree(db);
        });
        !read.ok())
        return fail(read.error());
    // What the migrations and the start step run is bounded as the read-through was.
    Migrator migrator;
    DatabaseSetup::registerMigrations(migrator);
    std::optional<Error> startStep;
    const Result<void> prepared = queue->sync([&](Database &db) {
        return DatabaseRepair::withinStartBudget(db, [&]() -> Result<void> {
            if (Result<void> migrated = migrator.migrate(db); !migrated.ok())
                return migrated;
            if (Result<void> checked = DatabaseSetup::checkSchema(db); !checked.ok())
                return checked;
            if (Result<void> started = DatabaseSetup::runStartStep(db); !started.ok())
                startStep = started.error();
            return {};
        });
    });
    if (!prepared.ok())
        return fail(prepared.error());
    // Damage that a statement of the start met is the file's, also where its step logged the
    // failure and went on (a trigger that could not be made): it goes to the repair now, before
    // any damage handler is there to hear of it.
    if (const std::optional<Error> damage = queue->firstDamage())
        return fail(*damage);
    if (startStep) {
        if (DatabaseRepair::isDamage(failure(*startStep)))
            return fail(*startStep);
        // The machine's (a full disk): the program works with the tables it has, and the next
        // start tries again.
        VLOG_E(QStringLiteral("database start step failed: ") + startStep->detail);
    }
    return queue;
}

} // namespace

Result<void> DatabaseSetup::setupDatabase(const QString &path)
{
    if (g_sharedQueue.load())
        return Error::invalid(QStringLiteral("the database is already open"));
    VLOG_I(QStringLiteral("database: ") + path);
    const QFileInfo before(path);
    const bool existing = before.isFile() && before.size() > 0;
    for (int attempt = 1;; ++attempt) {
        Result<std::unique_ptr<DbQueue>> opened = openChecked(path, existing);
        if (opened.ok()) {
            ownedQueue() = std::move(opened.value());
            g_sharedQueue.store(ownedQueue().get());
            return {};
        }
        if (!DatabaseRepair::isPassingState(opened.error()) || attempt >= kPassingStateTries)
            return opened.error();
        VLOG_I(QStringLiteral("the database is opened again after a passing state (%1)")
                   .arg(opened.error().detail));
        std::this_thread::sleep_for(kPassingStatePause * attempt);
    }
}

void DatabaseSetup::closeDatabase()
{
    if (g_sharedQueue.load() == ownedQueue().get())
        g_sharedQueue.store(nullptr);
    ownedQueue().reset();
}

DbQueue *DatabaseSetup::dbQueue()
{
    return g_sharedQueue.load();
}

DatabaseSetup::ScopedSharedQueue::ScopedSharedQueue(DbQueue *queue) : m_previous(g_sharedQueue.exchange(queue)) {}

DatabaseSetup::ScopedSharedQueue::~ScopedSharedQueue()
{
    g_sharedQueue.store(m_previous);
}

} // namespace velmora
