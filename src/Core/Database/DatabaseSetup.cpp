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

// A schema as the check compares it: each table's columns (or, for a virtual table, its
// statement), each index's table, each trigger's statement, by name.
struct SchemaShape
{
    QMap<QString, QString> tables;
    QMap<QString, QString> indexes;
    QMap<QString, QString> triggers;
    // The system's triggers by name, each with its table's name in lower case.
    QMap<QString, QString> systemTriggers;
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
            if (isSystemTrigger(name))
                shape.systemTriggers.insert(
                    name, object.text(QStringLiteral("tbl_name")).toLower());
            else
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

// What the file holds that the program never makes, whatever the version of its schema: a view,
// a table or an index of another name (an index stored for another table than its own
// included), a migrations' record of other columns (a virtual table's included), a trigger of
// the full-text table's name with another text, and a trigger the start's drop takes that is
// none of the system's, by name and table (its text is made again by every start).
std::optional<Error> foreignObject(const SchemaShape &found, const SchemaShape &expected)
{
    if (!found.views.isEmpty())
        return schemaDamage(
            QStringLiteral("a view %1 the program never makes").arg(found.views.front()));
    const QString bookkeeping = QString::fromLatin1(Migrator::kTableName);
    for (auto it = found.tables.cbegin(); it != found.tables.cend(); ++it) {
        if (!expected.tables.contains(it.key()))
            return schemaDamage(QStringLiteral("a table %1 the program never makes").arg(it.key()));
        if (it.key() == bookkeeping && expected.tables.value(it.key()) != it.value())
            return schemaDamage(QStringLiteral("the migrations' record is not the program's"));
    }
    for (auto it = found.indexes.cbegin(); it != found.indexes.cend(); ++it) {
        if (!expected.indexes.contains(it.key()))
            return schemaDamage(
                QStringLiteral("an index %1 the program never makes").arg(it.key()));
        if (expected.indexes.value(it.key()) != it.value())
            return schemaDamage(QStringLiteral("the index %1 is stored for the table %2")
                                    .arg(it.key(), it.value()));
    }
    for (auto it = found.triggers.cbegin(); it != found.triggers.cend(); ++it)
        if (expected.triggers.value(it.key()) != it.value())
            return schemaDamage(
                QStringLiteral("a trigger %1 the program never makes").arg(it.key()));
    for (auto it = found.systemTriggers.cbegin(); it != found.systemTriggers.cend(); ++it)
        if (expected.systemTriggers.value(it.key()) != it.value())
            return schemaDamage(QStringLiteral("a trigger %1 on %2 the program never makes")
                                    .arg(it.key(), it.value()));
    return std::nullopt;
}

// The file's schema once nothing in it is foreign (foreignObject()), beside the program's own.
struct CheckedShapes
{
    const SchemaShape *expected = nullptr;
    SchemaShape found;
};

Result<CheckedShapes> shapesWithoutForeign(Database &db)
{
    const Result<SchemaShape> &expected = programSchema();
    if (!expected.ok())
        return Error::database(
            QStringLiteral("the program's own schema cannot be made: ") + expected.error().detail);
    Result<SchemaShape> found = shapeOf(db);
    if (!found.ok())
        return found.error();
    if (std::optional<Error> foreign = foreignObject(*found, *expected))
        return *foreign;
    return CheckedShapes { &expected.value(), std::move(found.value()) };
}

} // namespace

Result<void> DatabaseSetup::checkBeforeMigrations(Database &db)
{
    const Result<CheckedShapes> shapes = shapesWithoutForeign(db);
    if (!shapes.ok())
        return shapes.error();
    return {};
}

Result<void> DatabaseSetup::checkSchema(Database &db)
{
    const Result<CheckedShapes> shapes = shapesWithoutForeign(db);
    if (!shapes.ok())
        return shapes.error();
    const SchemaShape &expected = *shapes->expected;
    const SchemaShape &found = shapes->found;
    QSet<QString> laterTables;
    for (const SDRecord::Meta *meta : kanbanTables())
        laterTables.insert(meta->databaseTableName());
    for (auto it = found.tables.cbegin(); it != found.tables.cend(); ++it)
        if (expected.tables.value(it.key()) != it.value())
            return schemaDamage(
                QStringLiteral("the columns of %1 are not the program's").arg(it.key()));
    for (auto it = expected.tables.cbegin(); it != expected.tables.cend(); ++it)
        if (!found.tables.contains(it.key()) && !laterTables.contains(it.key()))
            return schemaDamage(QStringLiteral("the table %1 is missing").arg(it.key()));
    for (auto it = expected.indexes.cbegin(); it != expected.indexes.cend(); ++it)
        if (!found.indexes.contains(it.key()) && found.tables.contains(it.value()))
            return schemaDamage(QStringLiteral("the index %1 is missing").arg(it.key()));
    if (found.triggers != expected.triggers)
        return schemaDamage(QStringLiteral("the full-text table's triggers are not the program's"));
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
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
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
    // Checked and read through before anything is written.
    if (Result<void> read = queue->sync([](Database &db) -> Result<void> {
            if (Result<void> header = DatabaseRepair::checkHeader(db); !header.ok())
                return header;
            return DatabaseRepair::readEveryTree(db);
        });
        !read.ok())
        return fail(read.error());
    // Nothing of the file runs before it is checked: the objects the migrations and the start
    // step meet (the migrations' record, views, triggers) are the program's own before the
    // first of them runs, and what they run is bounded as the read-through was.
    Migrator migrator;
    DatabaseSetup::registerMigrations(migrator);
    std::optional<Error> startStep;
    const Result<void> prepared = queue->sync([&](Database &db) {
        return DatabaseRepair::withinStartBudget(db, [&]() -> Result<void> {
            if (Result<void> checked = DatabaseSetup::checkBeforeMigrations(db); !checked.ok())
                return checked;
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
    // The schema the check compares with is made once, in memory (some tens of milliseconds):
    // beside the read-through of the file, which takes longer on an account of any size.
    const std::jthread schemaMade([] { static_cast<void>(programSchema()); });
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
