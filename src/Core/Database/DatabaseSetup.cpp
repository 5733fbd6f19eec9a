#include "Core/Database/DatabaseSetup.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Migrator.h"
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
#include <QMap>
#include <QSet>

#include <sqlite3.h>

#include <atomic>
#include <memory>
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

// A schema as the check compares it: each table's columns (or, for a virtual table, its
// statement), each index's table, each trigger's statement, by name.
struct SchemaShape
{
    QMap<QString, QString> tables;
    QMap<QString, QString> indexes;
    QMap<QString, QString> triggers;
    QStringList views;
};

// The triggers the start step drops and makes again: what the file holds of them is never used.
bool isSystemTrigger(const QString &name)
{
    return name.contains(QLatin1String("trigger"), Qt::CaseInsensitive);
}

Result<SchemaShape> shapeOf(Database &db)
{
    const Result<Rows> objects = db.fetchAll(
        QStringLiteral("select type, name, tbl_name, rootpage, sql from sqlite_master"));
    if (!objects.ok())
        return objects.error();
    SchemaShape shape;
    for (const Row &object : *objects) {
        const QString type = object.text(QStringLiteral("type"));
        const QString name = object.text(QStringLiteral("name"));
        if (type == QLatin1String("table")) {
            if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                continue; // SQLite's own bookkeeping
            QStringList columns;
            const Result<Rows> info = db.fetchAll(
                QStringLiteral("select name, type, \"notnull\", dflt_value, pk, hidden "
                               "from pragma_table_xinfo(?)"),
                { name });
            if (!info.ok())
                return info.error();
            for (const Row &column : *info)
                columns << QStringLiteral("%1 %2 %3 %4 %5 %6")
                               .arg(quoteIdentifier(column.text(QStringLiteral("name"))),
                                   column.text(QStringLiteral("type")),
                                   column.text(QStringLiteral("notnull")),
                                   column.isNull(QStringLiteral("dflt_value"))
                                       ? QStringLiteral("(none)")
                                       : column.text(QStringLiteral("dflt_value")),
                                   column.text(QStringLiteral("pk")),
                                   column.text(QStringLiteral("hidden")));
            QString text = columns.join(QStringLiteral(", "));
            if (object.int64(QStringLiteral("rootpage")) == 0)
                text += QStringLiteral("; ") + object.text(QStringLiteral("sql"));
            shape.tables.insert(name, text);
        } else if (type == QLatin1String("index")) {
            shape.indexes.insert(name, object.text(QStringLiteral("tbl_name")));
        } else if (type == QLatin1String("trigger")) {
            if (!isSystemTrigger(name))
                shape.triggers.insert(name, object.text(QStringLiteral("sql")));
        } else {
            shape.views << name;
        }
    }
    return shape;
}

// The schema the program makes, from a database made new in memory; once per process.
const Result<SchemaShape> &programSchema()
{
    static const Result<SchemaShape> shape = []() -> Result<SchemaShape> {
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(QStringLiteral(":memory:"));
        if (!opened.ok())
            return opened.error();
        if (Result<void> prepared = DatabaseSetup::prepare(**opened); !prepared.ok())
            return prepared.error();
        return (*opened)->sync([](Database &db) { return shapeOf(db); });
    }();
    return shape;
}

Error schemaDamage(const QString &what)
{
    return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), SQLITE_CORRUPT,
        QStringLiteral("database disk image is malformed: ") + what);
}

} // namespace

Result<void> DatabaseSetup::checkSchema(Database &db)
{
    const Result<SchemaShape> &expected = programSchema();
    if (!expected.ok())
        return Error::database(
            QStringLiteral("the program's own schema cannot be made: ") + expected.error().detail);
    const Result<SchemaShape> found = shapeOf(db);
    if (!found.ok())
        return found.error();
    QSet<QString> laterTables;
    for (const SDRecord::Meta *meta : kanbanTables())
        laterTables.insert(meta->databaseTableName());
    for (auto it = found->tables.cbegin(); it != found->tables.cend(); ++it) {
        if (!expected->tables.contains(it.key()))
            return schemaDamage(QStringLiteral("a table %1 the program never makes").arg(it.key()));
        if (expected->tables.value(it.key()) != it.value())
            return schemaDamage(
                QStringLiteral("the columns of %1 are not the program's").arg(it.key()));
    }
    for (auto it = expected->tables.cbegin(); it != expected->tables.cend(); ++it)
        if (!found->tables.contains(it.key()) && !laterTables.contains(it.key()))
            return schemaDamage(QStringLiteral("the table %1 is missing").arg(it.key()));
    for (auto it = found->indexes.cbegin(); it != found->indexes.cend(); ++it) {
        if (!expected->indexes.contains(it.key()))
            return schemaDamage(
                QStringLiteral("an index %1 the program never makes").arg(it.key()));
        if (expected->indexes.value(it.key()) != it.value())
            return schemaDamage(QStringLiteral("the index %1 is stored for the table %2")
                                    .arg(it.key(), it.value()));
    }
    for (auto it = expected->indexes.cbegin(); it != expected->indexes.cend(); ++it)
        if (!found->indexes.contains(it.key()) && found->tables.contains(it.value()))
            return schemaDamage(QStringLiteral("the index %1 is missing").arg(it.key()));
    if (found->triggers != expected->triggers)
        return schemaDamage(QStringLiteral("the full-text table's triggers are not the program's"));
    if (!found->views.isEmpty())
        return schemaDamage(
            QStringLiteral("a view %1 the program never makes").arg(found->views.front()));
    return {};
}

Result<void> DatabaseSetup::setupDatabase(const QString &path)
{
    if (g_sharedQueue.load())
        return Error::invalid(QStringLiteral("the database is already open"));
    VLOG_I(QStringLiteral("database: ") + path);
    // A file of this program's, found as it is: whatever keeps the start from using it is taken
    // for damage unless it plainly belongs to the machine. A file made just now is the start's.
    const QFileInfo before(path);
    const bool existing = before.isFile() && before.size() > 0;
    auto failure = [&](const Error &error) {
        return existing && DatabaseRepair::isDamageAtStart(error, path)
            ? DatabaseRepair::asDamage(error)
            : error;
    };
    // The schema the check compares with is made once, in memory (some tens of milliseconds):
    // beside the read-through of the file, which takes longer on an account of any size.
    const std::jthread schemaMade([] { static_cast<void>(programSchema()); });
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
    if (!opened.ok())
        return failure(opened.error());
    std::unique_ptr<DbQueue> queue = std::move(opened.value());
    auto fail = [&](const Error &error) -> Result<void> {
        const Error classified = failure(error);
        // A damaged file is left exactly as it was found.
        if (DatabaseRepair::isDamage(classified))
            queue->leaveFilesAsTheyAre();
        return classified;
    };
    // Checked and read through before anything is written.
    if (Result<void> read = queue->sync([](Database &db) -> Result<void> {
            if (Result<void> header = DatabaseRepair::checkHeader(db); !header.ok())
                return header;
            return DatabaseRepair::readEveryTree(db);
        });
        !read.ok())
        return fail(read.error());
    Migrator migrator;
    registerMigrations(migrator);
    if (Result<void> migrated = migrator.migrate(*queue); !migrated.ok())
        return fail(migrated.error());
    if (Result<void> checked = queue->sync([](Database &db) { return checkSchema(db); });
        !checked.ok())
        return fail(checked.error());
    const Result<void> started = queue->sync([](Database &db) { return runStartStep(db); });
    if (!started.ok()) // the program works with the tables it has; the next start tries again
        VLOG_E(QStringLiteral("database start step failed: ") + started.error().detail);
    ownedQueue() = std::move(queue);
    g_sharedQueue.store(ownedQueue().get());
    return {};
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
