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

#include <atomic>
#include <memory>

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
        const std::vector<const SDRecord::Meta *> kanban{&Board::meta(),    &Card::meta(),          &CardMessage::meta(),
                                                          &CardFile::meta(), &Stage::meta(),         &CardRem::meta(),
                                                          &BoardRem::meta(), &CardMessageRem::meta(), &CardFileRem::meta()};
        for (const SDRecord::Meta *meta : kanban) {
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

Result<void> DatabaseSetup::setupDatabase(const QString &path)
{
    if (g_sharedQueue.load())
        return Error::invalid(QStringLiteral("the database is already open"));
    VLOG_I(QStringLiteral("database: ") + path);
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
    if (!opened.ok())
        return opened.error();
    std::unique_ptr<DbQueue> queue = std::move(opened.value());
    // Read through before anything is written: a damaged file is left exactly as it was found.
    if (Result<void> read = queue->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); });
        !read.ok()) {
        if (DatabaseRepair::isDamage(read.error()))
            queue->leaveFilesAsTheyAre();
        return read;
    }
    if (Result<void> prepared = prepare(*queue); !prepared.ok()) {
        if (DatabaseRepair::isDamage(prepared.error()))
            queue->leaveFilesAsTheyAre();
        return prepared;
    }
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
