// The launch's repair of a damaged database when the salvage itself goes wrong. The salvage runs
// in a process of its own (this test program started again with its salvage replaced by a fault,
// or the program itself on a file that makes it loop); whatever that process does, the launch's
// repair step ends within its bound with a new database and a notice that names the kept file,
// and the next launch does not repair again.

#include "LaunchFixture.h"

#include "App/SalvageProcess.h"
#include "App/StartUp.h"
#include "Controls/WaitNotice.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"
#include "support/CraftedFile.h"
#include "support/DamagedDatabase.h"
#include "support/QuestionPictures.h"
#include "support/ScreenshotHarness.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::DamagedDatabase;
using K = SETTINGS_KEY;

const char kSalvageFault[] = "VELMORA_SALVAGE_CHILD_FAULT";

// The salvage's process, with the salvage replaced by the fault its parent names. It ends the
// process itself, so nothing of this test program's teardown runs in it.
TEST(SalvageChild, Salvage)
{
    const QString fault = qEnvironmentVariable(kSalvageFault);
    if (fault.isEmpty())
        GTEST_SKIP() << "run by LaunchRepairBoundTest in a process of its own";
    const DatabaseRepair::Salvager play
        = [fault](const QString &, const QString &, bool) -> Result<DatabaseRepair::Report> {
        if (fault == QLatin1String("crash")) {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        } else if (fault == QLatin1String("hang")) {
            for (;;)
                ::pause();
        } else if (fault == QLatin1String("exhaustMemory")) {
            // Address space taken and never touched: the limit ends it, not the machine's memory.
            std::vector<std::unique_ptr<char[]>> held;
            for (;;)
                held.emplace_back(new char[std::size_t(64) << 20]);
        } else if (fault == QLatin1String("nonsense")) {
            std::fputs("velmora-salvage-answer {\"report\": 7}\n", stdout);
            std::fflush(stdout);
            ::_exit(0);
        } else if (fault == QLatin1String("exitCode")) {
            ::_exit(1);
        }
        return Error::invalid(QStringLiteral("unknown fault"));
    };
    ::_exit(SalvageProcess::childMain(QCoreApplication::arguments(), play));
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LaunchRepairBoundTest : public test::LaunchFixture
{
protected:
    // A fresh data folder whose database holds synced tasks and unsent changes; closed.
    void earlierRun()
    {
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        ASSERT_EQ(StartUp::run(options), 0);
        ASSERT_TRUE(DamagedDatabase::fill(*DatabaseSetup::dbQueue()).ok());
        middlePage = DamagedDatabase::middleTaskPage(*DatabaseSetup::dbQueue());
        TearDown();
    }

    // As earlierRun(), with what crafted damage needs (DamagedDatabase::fillForCrafting) and
    // where it goes; the file closed, its log folded in.
    void craftingRun(DamagedDatabase::CraftPages &pages)
    {
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        ASSERT_EQ(StartUp::run(options), 0);
        ASSERT_TRUE(DamagedDatabase::fillForCrafting(*DatabaseSetup::dbQueue()).ok());
        pages = DamagedDatabase::craftPagesOf(*DatabaseSetup::dbQueue());
        ASSERT_GT(pages.lastPage, 0) << "the file's last page is no page of the task table";
        TearDown();
        ASSERT_FALSE(QFile::exists(databasePath() + QStringLiteral("-wal")));
    }

    QStringList localTasks() const
    {
        return DatabaseSetup::dbQueue()
            ->sync([](Database &db) {
                return db.fetchStrings(QStringLiteral("select uid from Tasks order by uid"));
            })
            .valueOr({ QStringLiteral("(unreadable)") });
    }

    // The uids of the changes not yet sent the database holds: tasks and deletions.
    QStringList unsentChanges() const
    {
        return DatabaseSetup::dbQueue()
            ->sync([](Database &db) {
                return db.fetchStrings(QStringLiteral("select uid from Tasks where usn = 0 "
                                                      "union all select uid from TaskRem "
                                                      "order by 1"));
            })
            .valueOr({ QStringLiteral("(unreadable)") });
    }

    // The second launch: the database is sound, nothing is repaired and nothing told.
    void secondStartDoesNotRepair()
    {
        int salvages = 0;
        const DatabaseRepair::Salvager counted
            = [&](const QString &damaged, const QString &newPath, bool unsent) {
                  ++salvages;
                  return DatabaseRepair::salvageInto(damaged, newPath, unsent);
              };
        const QStringList before = kept();
        ASSERT_EQ(start(counted), 0);
        EXPECT_EQ(salvages, 0);
        EXPECT_FALSE(StartUp::databaseRepair().has_value());
        EXPECT_TRUE(StartUp::takeLaunchNotice().isEmpty());
        EXPECT_EQ(kept(), before);
        EXPECT_FALSE(QFile::exists(DataFolder::shared().databaseRepairMarkerPath()));
    }

    qint64 middlePage = 0;
};

// Whatever the salvage's process does (crash, hang past its deadline, run out of memory, answer
// nonsense, fail), the launch goes on with a new, empty database, the account's full download
// pending, the damaged file kept as it was, and a notice that names it and says its changes
// could not be read. The next launch neither repairs nor runs the salvage again.
TEST_F(LaunchRepairBoundTest, ASalvageThatGoesWrongEndsInANewDatabaseAndANotice)
{
    struct Row
    {
        const char *name;
        const char *fault;
        std::chrono::milliseconds deadline;
    };
    // The deadline only matters to the one that hangs; the others have all the time they need.
    const Row rows[] = {
        { "crashes", "crash", 120s },
        { "hangs", "hang", 3s },
        { "runs out of memory", "exhaustMemory", 120s },
        { "answers nonsense", "nonsense", 120s },
        { "ends with an error code", "exitCode", 120s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers take the address-space limit away (they reserve terabytes up front).
        if (QLatin1String(row.fault) == QLatin1String("exhaustMemory"))
            continue;
#endif
        earlierRun();
        ASSERT_TRUE(DamagedDatabase::damage(
            databasePath(), DamagedDatabase::Damage::ZeroedMiddle, middlePage));
        const QByteArray damagedBytes = bytesOf(databasePath());

        qputenv(kSalvageFault, row.fault);
        const SalvageProcess::Command child { QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=SalvageChild.Salvage") }, row.deadline };
        const int code = start(SalvageProcess::salvager(child));
        qunsetenv(kSalvageFault);
        ASSERT_EQ(code, 0);

        const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
        ASSERT_TRUE(report.has_value());
        EXPECT_TRUE(report->salvageFailed);
        const QStringList aside = kept();
        ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(bytesOf(*options.dataFolderPath + QLatin1Char('/') + aside.front()),
            damagedBytes);
        const QString notice = StartUp::takeLaunchNotice();
        EXPECT_TRUE(notice.contains(aside.front())) << notice.toStdString();
        EXPECT_TRUE(notice.contains(SDLocalization::text("STR_DATABASE_CHANGES_NOT_READ")))
            << notice.toStdString();
        EXPECT_TRUE(SDUserDefaults::shared().boolValue(K::accountReloadPending));
        EXPECT_EQ(localTasks(), QStringList());
        EXPECT_FALSE(QFile::exists(DataFolder::shared().databaseRepairMarkerPath()));
        EXPECT_FALSE(QFile::exists(DataFolder::shared().rebuiltDatabasePath()));

        secondStartDoesNotRepair();
    }
}

// A salvage process that cannot be started (its program is gone, as while the program is being
// updated) says nothing of the file: the salvage never runs in the launch's own process, where
// what the damaged file makes it do would keep the window from showing, and the repair does not
// go on without it. The launch stops and says the repair goes on at the next start, the file kept
// as it was; the next launch that can start it carries every unsent change. A process that never
// starts is tried at three launches; the third goes on with a new, empty database and says the
// changes could not be read.
TEST_F(LaunchRepairBoundTest, ASalvageProcessThatCannotStartIsTriedAgainAtTheNextLaunch)
{
    struct Row
    {
        const char *name;
        int launchesWithoutIt; // launches whose salvage process cannot start
    };
    const Row rows[] = {
        { "back at the next launch", 1 },
        { "back at the third launch", 2 },
        { "never back", 3 },
    };
    const SalvageProcess::Command missing { dir.filePath(QStringLiteral("no-such-program")), {},
        120s };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        earlierRun();
        ASSERT_TRUE(DamagedDatabase::damage(
            databasePath(), DamagedDatabase::Damage::ZeroedMiddle, middlePage));
        const QByteArray damagedBytes = bytesOf(databasePath());
        for (int launch = 1; launch <= row.launchesWithoutIt; ++launch) {
            SCOPED_TRACE(launch);
            const int code = start(SalvageProcess::salvager(missing));
            const QStringList aside = kept();
            ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(
                bytesOf(*options.dataFolderPath + QLatin1Char('/') + aside.front()), damagedBytes);
            const QString notice = StartUp::takeLaunchNotice();
            if (launch < 3) {
                EXPECT_NE(code, 0) << "the launch went on without the salvage";
                EXPECT_FALSE(StartUp::databaseRepair().has_value());
                EXPECT_TRUE(notice.startsWith(SDLocalization::text("STR_DATABASE_REPAIR_DEFERRED")
                                                  .section(QStringLiteral("%@"), 0, 0)))
                    << notice.toStdString();
                EXPECT_FALSE(QFile::exists(databasePath()));
                EXPECT_TRUE(QFile::exists(DataFolder::shared().databaseRepairMarkerPath()));
                continue;
            }
            ASSERT_EQ(code, 0);
            const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
            ASSERT_TRUE(report.has_value());
            EXPECT_TRUE(report->salvageFailed);
            EXPECT_EQ(localTasks(), QStringList());
            EXPECT_TRUE(notice.contains(SDLocalization::text("STR_DATABASE_CHANGES_NOT_READ")))
                << notice.toStdString();
        }
        if (row.launchesWithoutIt < 3) {
            ASSERT_EQ(start(programSalvager()), 0);
            const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
            ASSERT_TRUE(report.has_value());
            EXPECT_FALSE(report->salvageFailed);
            EXPECT_EQ(unsentChanges(),
                QStringList({ DamagedDatabase::kFirst, DamagedDatabase::kLast,
                    DamagedDatabase::kDeletion }));
            EXPECT_EQ(report->savedRecords, 3);
            EXPECT_EQ(kept().size(), 1);
        }
        secondStartDoesNotRepair();
    }
}

// While the repair runs, a small window says that the local database is being repaired, with a
// busy indicator, shown and painted by the launch's thread as it waits for the open; it goes
// with the repair, before the launch's own windows come. Pictured in English and Russian.
TEST_F(LaunchRepairBoundTest, ARepairShowsAWindowWhileItRuns)
{
    earlierRun();
    ASSERT_TRUE(DamagedDatabase::damage(
        databasePath(), DamagedDatabase::Damage::ZeroedMiddle, middlePage));
    struct Seen
    {
        int windows = 0;
        QString heading;
        bool busy = false;
        QImage picture;
    } seen;
    const auto repairWindows = [] {
        QList<WaitNotice *> found;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<WaitNotice *>(widget))
                found << window;
        return found;
    };
    const DatabaseRepair::Salvager program = programSalvager();
    const DatabaseRepair::Salvager watched
        = [&](const QString &damaged, const QString &newPath, bool unsent) {
              // On the open's worker, as the salvage begins: what the launch's thread shows.
              QMetaObject::invokeMethod(
                  qApp,
                  [&] {
                      for (WaitNotice *window : repairWindows()) {
                          if (!window->isVisible())
                              continue;
                          ++seen.windows;
                          seen.heading = window->text();
                          const auto *bar = window->findChild<QProgressBar *>();
                          // A range of 0..0 is Qt's indeterminate, animated bar.
                          seen.busy = bar && bar->isVisible() && bar->minimum() == 0
                              && bar->maximum() == 0;
                          seen.picture = window->grab().toImage();
                      }
                  },
                  Qt::BlockingQueuedConnection);
              return program(damaged, newPath, unsent);
          };
    ASSERT_EQ(start(watched), 0);
    ASSERT_TRUE(StartUp::databaseRepair().has_value());
    EXPECT_EQ(seen.windows, 1) << "no window while the repair ran";
    EXPECT_EQ(seen.heading, SDLocalization::text("STR_DATABASE_REPAIRING"));
    EXPECT_TRUE(seen.busy);
    EXPECT_FALSE(seen.picture.isNull());
    EXPECT_TRUE(repairWindows().isEmpty()) << "the window outlived the repair";

    const test::Screenshots shots = test::writeScreenshots(QStringLiteral("launch"),
        QStringLiteral("database-repair"), QStringLiteral("busy"), QSize(),
        [] {
            auto notice = std::make_unique<WaitNotice>();
            notice->say(SDLoc::STR_DATABASE_REPAIRING(), SDLoc::STR_DATABASE_REPAIRING_DETAIL(),
                nullptr, true);
            return notice;
        });
    EXPECT_FALSE(shots.en.isNull());
    EXPECT_FALSE(shots.ru.isNull());
}

// Files crafted where a page reader must not trust their numbers (a header counting pages the
// file does not have, column sizes that wrap, overflow and tree loops, a cell in the last bytes
// of the file, a free-list loop, a file cut inside a cell), each salvaged by the program itself
// in its own process: the launch goes on to its window with a new database holding the unsent
// changes that could be read, and a notice whose counts are those of the changes it carried and
// which tells of possible loss exactly when part of a table of changes could not be read. The
// next launch neither repairs nor leaves a marker. The deadlines only catch a hang.
TEST_F(LaunchRepairBoundTest, CraftedDamageEndsInANewDatabaseAndAnHonestNotice)
{
    using Crafted = DamagedDatabase::Crafted;
    struct Row
    {
        const char *name;
        Crafted damage;
        QStringList carried; // the unsent changes (tasks and deletions) the new database holds
        bool partUnread; // part of a table of changes could not be read: loss is told
    };
    const QStringList all { DamagedDatabase::kFirst, DamagedDatabase::kLast,
        DamagedDatabase::kDeletion };
    const Row rows[] = {
        { "page count 0xFFFFFFFF", Crafted::PageCountAllOnes, all, false },
        { "page count 0x80000000", Crafted::PageCountTopBit, all, false },
        { "column sizes that wrap", Crafted::WrappingColumnSizes, all, true },
        { "overflow page linked to itself", Crafted::OverflowSelfLoop, all, true },
        { "two overflow pages in a loop", Crafted::OverflowTwoPageLoop, all, true },
        { "child is itself", Crafted::ChildIsItself, all, true },
        { "child is an ancestor", Crafted::ChildIsAncestor, all, true },
        { "cell in the last 3 bytes of the last page", Crafted::CellInLastBytes, all, true },
        { "freelist loop", Crafted::FreelistLoop, all, false },
        // The unsent task written last lies past the cut.
        { "cut mid-cell", Crafted::CutMidCell,
            { DamagedDatabase::kFirst, DamagedDatabase::kDeletion }, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DamagedDatabase::CraftPages pages;
        craftingRun(pages);
        ASSERT_TRUE(DamagedDatabase::craft(databasePath(), row.damage, pages));
        const QByteArray damagedBytes = bytesOf(databasePath());

        test::Watchdog watchdog(std::string("two launches on a crafted file: ") + row.name,
            std::chrono::minutes(10));
        ASSERT_EQ(start(programSalvager()), 0) << "no window";

        const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
        ASSERT_TRUE(report.has_value()) << "the launch ran on the damaged file";
        EXPECT_FALSE(report->salvageFailed) << "the salvage crashed or hung";
        const QStringList aside = kept();
        ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(bytesOf(*options.dataFolderPath + QLatin1Char('/') + aside.front()),
            damagedBytes);
        EXPECT_FALSE(QFile::exists(DataFolder::shared().databaseRepairMarkerPath()));
        EXPECT_FALSE(QFile::exists(DataFolder::shared().rebuiltDatabasePath()));

        // The counts are those of the changes in the new database, each once.
        const QStringList carried = unsentChanges();
        EXPECT_EQ(carried, row.carried);
        EXPECT_EQ(report->savedRecords, carried.size());
        EXPECT_EQ(report->refusedRecords, 0);
        const QString notice = StartUp::takeLaunchNotice();
        EXPECT_TRUE(notice.contains(aside.front())) << notice.toStdString();
        const QString saved = SDLocalization::text("STR_DATABASE_CHANGES_SAVED");
        EXPECT_TRUE(notice.contains(
            QString(saved).replace(QStringLiteral("%@"), QString::number(carried.size()))))
            << notice.toStdString();
        EXPECT_EQ(notice.contains(SDLocalization::text("STR_DATABASE_CHANGES_LOST")),
            row.partUnread)
            << notice.toStdString();

        secondStartDoesNotRepair();
    }
}

// Damage inside the rows of unsent changes, salvaged by the program itself in its own process: a
// neighbour's cell pointer flipped into an unsent task's cell keeps that task, and a byte of an
// unsent task's name that is not UTF-8 (the file damaged elsewhere too) keeps the task with that
// byte read as U+FFFD. The report that comes back from the process counts the mended change, and
// the notice says so; the next launch does not repair again.
TEST_F(LaunchRepairBoundTest, DamageInsideAnUnsentRowKeepsTheRowAndTheNoticeCountsWhatWasMended)
{
    struct Row
    {
        const char *name;
        std::function<void(const DamagedDatabase::CraftPages &)> damage;
        QString firstName; // the name the unsent task kFirst is carried with
        int mended;
    };
    const QString sound = QStringLiteral("first unsent");
    const Row rows[] = {
        { "a neighbour's cell pointer flipped into the unsent task's cell",
            [&](const DamagedDatabase::CraftPages &pages) {
                test::CraftedFile file(databasePath());
                const std::optional<test::CraftedFile::CellAt> unsent
                    = file.cellHolding(pages.taskRoot, QByteArrayLiteral("last unsent"));
                ASSERT_TRUE(unsent.has_value());
                ASSERT_GE(unsent->pointer, 1);
                ASSERT_TRUE(
                    file.flipPointerInto(unsent->leaf, unsent->pointer - 1, unsent->pointer));
            },
            sound, 0 },
        { "a byte of the unsent task's name not UTF-8, a page between zeroed",
            [&](const DamagedDatabase::CraftPages &pages) {
                {
                    test::CraftedFile file(databasePath());
                    ASSERT_TRUE(file.replaceOnLeaf(
                        pages.taskRoot, sound.toUtf8(), QByteArrayLiteral("first \xf5nsent")));
                }
                ASSERT_TRUE(DamagedDatabase::damage(
                    databasePath(), DamagedDatabase::Damage::ZeroedMiddle, pages.middleTask));
            },
            QStringLiteral("first \uFFFDnsent"), 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DamagedDatabase::CraftPages pages;
        craftingRun(pages);
        row.damage(pages);
        if (HasFatalFailure())
            return;

        test::Watchdog watchdog(
            std::string("a launch on a damaged row: ") + row.name, std::chrono::minutes(10));
        ASSERT_EQ(start(programSalvager()), 0) << "no window";
        const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
        ASSERT_TRUE(report.has_value()) << "the damage went unnoticed";
        EXPECT_FALSE(report->salvageFailed);
        EXPECT_EQ(unsentChanges(),
            QStringList(
                { DamagedDatabase::kFirst, DamagedDatabase::kLast, DamagedDatabase::kDeletion }));
        EXPECT_EQ(DatabaseSetup::dbQueue()
                      ->sync([](Database &db) {
                          return db.fetchValue(
                              QStringLiteral("select name from Tasks where uid = ?"),
                              { DamagedDatabase::kFirst });
                      })
                      .valueOr(QVariant())
                      .toString(),
            row.firstName);
        EXPECT_EQ(report->savedRecords, 3);
        EXPECT_EQ(report->mendedRecords, row.mended);
        const QString notice = StartUp::takeLaunchNotice();
        const QString mended = SDLocalization::text("STR_DATABASE_CHANGES_MENDED")
                                   .replace(QStringLiteral("%@"), QString::number(row.mended));
        EXPECT_EQ(notice.contains(mended), row.mended > 0) << notice.toStdString();
        // A row was lost either way: the flipped pointer's, or those of the zeroed page.
        EXPECT_TRUE(notice.contains(SDLocalization::text("STR_DATABASE_CHANGES_LOST")))
            << notice.toStdString();

        secondStartDoesNotRepair();
    }
}

// The notice says what the repair did, in both languages: the changes carried and the changes
// refused are counted apart, each once (a refused change is not one of those carried), those of
// the carried ones whose text was mended are counted among them, and a salvage that failed says
// the kept file's changes could not be read.
TEST(LaunchRepairNoticeTest, TheNoticeCountsCarriedAndRefusedChangesApart)
{
    DatabaseRepair::Report counted;
    counted.keptAside = QStringLiteral("/data/db.sqlite.damaged-20241215-000102");
    counted.readable = true;
    counted.savedRecords = 2;
    counted.refusedRecords = 1;
    DatabaseRepair::Report mended = counted;
    mended.refusedRecords = 0;
    mended.mendedRecords = 1;
    DatabaseRepair::Report failed;
    failed.keptAside = counted.keptAside;
    failed.salvageFailed = true;
    // An unfinished repair whose kept file was gone before it could be read.
    DatabaseRepair::Report gone;
    gone.salvageFailed = true;
    struct Row
    {
        const char *language;
        const DatabaseRepair::Report &report;
        QString text;
    };
    const Row rows[] = {
        { "en", counted,
            QStringLiteral("The local database was damaged and could not be used. It is kept as "
                           "\u201c/data/db.sqlite.damaged-20241215-000102\u201d, and your account "
                           "is being loaded again from the server. Changes not yet sent that were "
                           "carried into the new database: 2. They will be sent. Changes not yet "
                           "sent that could not be saved in the new database: 1. They remain in "
                           "the kept file.") },
        { "en", mended,
            QStringLiteral("The local database was damaged and could not be used. It is kept as "
                           "\u201c/data/db.sqlite.damaged-20241215-000102\u201d, and your account "
                           "is being loaded again from the server. Changes not yet sent that were "
                           "carried into the new database: 2. They will be sent. In 1 of them "
                           "some characters could not be read and were replaced with "
                           "\u201c\uFFFD\u201d.") },
        { "en", failed,
            QStringLiteral("The local database was damaged and could not be used. It is kept as "
                           "\u201c/data/db.sqlite.damaged-20241215-000102\u201d, and your account "
                           "is being loaded again from the server. Its changes could not be read, "
                           "so changes made since the last sync may be missing.") },
        { "ru", counted,
            QStringLiteral("Локальная база данных повреждена, и её нельзя использовать. Она "
                           "сохранена как «/data/db.sqlite.damaged-20241215-000102», а учётная "
                           "запись заново загружается с сервера. Ещё не отправленные изменения, "
                           "перенесённые в новую базу данных: 2. Они будут отправлены. Ещё не "
                           "отправленные изменения, которые не удалось сохранить в новой базе "
                           "данных: 1. Они остаются в сохранённом файле.") },
        { "ru", mended,
            QStringLiteral("Локальная база данных повреждена, и её нельзя использовать. Она "
                           "сохранена как «/data/db.sqlite.damaged-20241215-000102», а учётная "
                           "запись заново загружается с сервера. Ещё не отправленные изменения, "
                           "перенесённые в новую базу данных: 2. Они будут отправлены. В 1 из "
                           "них некоторые символы не удалось прочитать, и они заменены на "
                           "«\uFFFD».") },
        { "ru", failed,
            QStringLiteral("Локальная база данных повреждена, и её нельзя использовать. Она "
                           "сохранена как «/data/db.sqlite.damaged-20241215-000102», а учётная "
                           "запись заново загружается с сервера. Изменения из неё прочитать не "
                           "удалось, поэтому изменений после последней синхронизации может не "
                           "хватать.") },
        { "en", gone,
            QStringLiteral(
                "The local database was damaged and could not be used, and the copy of it "
                "kept aside is gone. Your account is being loaded again from the server. "
                "Its changes could not be read, so changes made since the last sync may "
                "be missing.") },
        { "ru", gone,
            QStringLiteral(
                "Локальная база данных повреждена, и её нельзя использовать, а "
                "сохранённая её копия пропала. Учётная запись заново загружается с "
                "сервера. Изменения из неё прочитать не удалось, поэтому изменений после "
                "последней синхронизации может не хватать.") },
    };
    const QString before = SDLocalization::currentLocale();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        SDLocalization::setCurrentLocale(QString::fromLatin1(row.language));
        EXPECT_EQ(StartUp::repairText(row.report).toStdString(), row.text.toStdString());
    }
    SDLocalization::setCurrentLocale(before);
    // The notice as the launch shows it, every count in it.
    DatabaseRepair::Report all = counted;
    all.mendedRecords = 1;
    QMessageBox *shown = nullptr;
    const test::Screenshots shots = test::writeQuestionPictures(
        QStringLiteral("launch"), QStringLiteral("database-repair"),
        QStringLiteral("notice-mended"),
        [&] {
            return test::questionInAFrame(
                { AlertPresenter::Style::Critical, StartUp::repairText(all), QString(),
                    { SDLoc::STR_OK() } },
                shown);
        },
        shown);
    EXPECT_FALSE(shots.en.isNull());
    EXPECT_FALSE(shots.ru.isNull());
}

// A database that cannot be opened tells SQLite's reason, the cause in words and the advice that
// fits the cause: room on the disk only when the disk is full.
TEST(LaunchRepairNoticeTest, ADatabaseNotOpenedIsToldWithTheAdviceOfItsCause)
{
    const auto sqlite = [](int code) {
        return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), code,
            QStringLiteral("cannot open /data/db.sqlite: why"));
    };
    struct Row
    {
        const char *name;
        const char *language;
        Error error;
        QString text;
    };
    const QString en = QStringLiteral(
        "Velmora cannot open its local database (cannot open /data/db.sqlite: why). ");
    const QString ru = QStringLiteral(
        "Velmora не может открыть локальную базу данных (cannot open /data/db.sqlite: why). ");
    const Row rows[] = {
        { "disk full", "en", sqlite(SQLITE_FULL),
            en
                + QStringLiteral(
                    "The disk is full. Free some disk space, then start Velmora again.") },
        { "no rights", "en", sqlite(SQLITE_CANTOPEN),
            en
                + QStringLiteral(
                    "The local database cannot be written. Check the rights on the database and "
                    "its folder, then start Velmora again.") },
        { "busy", "en", sqlite(SQLITE_BUSY),
            en
                + QStringLiteral(
                    "Another program keeps the local database busy. Close the other program, "
                    "then start Velmora again.") },
        { "disk error", "en", sqlite(SQLITE_IOERR_READ),
            en
                + QStringLiteral(
                    "The disk could not be read or written. Check the disk, then start Velmora "
                    "again.") },
        { "out of memory", "en", sqlite(SQLITE_NOMEM),
            en
                + QStringLiteral("There is not enough memory. Close other programs, then start "
                                 "Velmora again.") },
        { "a repair that could not be done", "en",
            Error::file(QStringLiteral("cannot open /data/db.sqlite: why")),
            en + QStringLiteral("Start Velmora again.") },
        { "disk full", "ru", sqlite(SQLITE_FULL),
            ru
                + QStringLiteral(
                    "Диск заполнен. Освободите место на диске и запустите Velmora снова.") },
        { "no rights", "ru", sqlite(SQLITE_READONLY),
            ru
                + QStringLiteral(
                    "В локальную базу данных нельзя записывать. Проверьте права на базу данных и "
                    "её папку и запустите Velmora снова.") },
    };
    const QString before = SDLocalization::currentLocale();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.language) + ", " + row.name);
        SDLocalization::setCurrentLocale(QString::fromLatin1(row.language));
        EXPECT_EQ(StartUp::notOpenedText(row.error).toStdString(), row.text.toStdString());
    }
    SDLocalization::setCurrentLocale(before);
}

// The program itself, started twice on such a file (no test seam: its own salvage process and
// deadline): both launches end well, the first with the file set aside and a sound database in
// its place, the second without a repair.
TEST(LaunchRepairProgramTest, TheProgramStartsTwiceOnAHeaderCountingPagesThatDoNotExist)
{
    test::TempDir dir;
    const QString dataHome = dir.filePath(QStringLiteral("share"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nothing listens there: the launch's sync fails at once and quietly.
    environment.insert(QStringLiteral("VELMORA_SYNC_URL"), QStringLiteral("http://127.0.0.1:9/"));
    environment.insert(
        QStringLiteral("VELMORA_ACCOUNT_HOST"), QStringLiteral("http://127.0.0.1:9/"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    auto launch = [&] {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(QStringLiteral(VELMORA_PROGRAM_PATH), { QStringLiteral("--exit-after-startup") });
        // The salvage's own deadline is about ten seconds here; this only catches a hang.
        if (!program.waitForStarted(60000) || !program.waitForFinished(240000)) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    };
    ASSERT_EQ(launch(), 0);
    const QString folder = dataHome + QStringLiteral("/VIDO");
    const QString database = folder + QStringLiteral("/db.sqlite");
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(28));
        ASSERT_EQ(file.write(QByteArray(4, char(0xFF))), 4);
    }
    // The damaged files kept aside, without the companions that go with them.
    auto keptFiles = [&] {
        QStringList names
            = QDir(folder).entryList({ QStringLiteral("db.sqlite.damaged-*") }, QDir::Files);
        names.removeIf([](const QString &name) {
            return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"))
                || name.endsWith(QLatin1String("-journal"));
        });
        return names;
    };

    ASSERT_EQ(launch(), 0);
    const QStringList kept = keptFiles();
    EXPECT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/db.sqlite.repair")));
    {
        auto placed = DbQueue::open(database);
        ASSERT_TRUE(placed.ok()) << placed.error().detail.toStdString();
        EXPECT_TRUE(
            (*placed)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); }).ok());
    }

    ASSERT_EQ(launch(), 0);
    EXPECT_EQ(keptFiles(), kept) << "the second launch repaired again";
}

} // namespace
} // namespace velmora
