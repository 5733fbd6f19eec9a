/*
 * Tests for program start-up. Each case calls StartUp::run with Options that point into a
 * temporary folder laid out like a home directory, keep secrets in memory and read a fake clock.
 * The cases cover the data folder, the settings file and the log that a launch creates, the errors
 * that stop it, daily log rotation, settings that survive between launches, writes that happen
 * after the event loop ends, and file permissions. The fixture's destructor resets the shared
 * state so that each case starts from nothing.
 */
#include "App/StartUp.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Settings/SettingsFile.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using K = SETTINGS_KEY;

namespace {

class StartUpTest : public ::testing::Test
{
protected:
    // Member destructors run after this body, so the log is detached from the temporary folder
    // before m_dir deletes that folder.
    ~StartUpTest() override
    {
        StartUp::shutDown();
        // Each case opens the database of its own folder, whatever ran before it.
        DatabaseSetup::closeDatabase();
        // Detach the log from the temporary folder before it goes.
        static_cast<void>(Log::configure(QString(), false));
    }

    // Builds a new set of options on every call, so a case can change its copy without affecting
    // later calls.
    StartUp::Options options()
    {
        StartUp::Options o;
        o.dataFolderPath = m_dir.filePath(QStringLiteral("home/.local/share/VIDO"));
        o.settingsFilePath = m_dir.filePath(QStringLiteral("home/.config/Velmora/settings.dat"));
        o.secrets = &m_secrets;
        o.clock = &m_clock;
        o.console = false;
        return o;
    }

    // Dereferencing the optional path is only valid while the options carry a data folder, and the
    // default options always do.
    QString logFile() { return *options().dataFolderPath + QStringLiteral("/logFile.log"); }

    test::TempDir m_dir;
    MemorySecretStore m_secrets;
    // Noon UTC on 5 March 2024 gives a log day id of 98, which is 3 × 31 + 5.
    test::FakeClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)};
};

TEST_F(StartUpTest, FirstLaunchCreatesTheFolderTheLogAndTheSettings)
{
    ASSERT_EQ(StartUp::run(options()), 0);
    EXPECT_TRUE(QFileInfo(*options().dataFolderPath).isDir());
    EXPECT_EQ(DataFolder::shared().rootPath(), *options().dataFolderPath);

    SDUserDefaults &defaults = SDUserDefaults::shared();
    EXPECT_EQ(defaults.filePath(), *options().settingsFilePath);
    EXPECT_EQ(defaults.value(K::tapOnStatus), QVariant(QStringLiteral("COMPLETE_TASK")));
    // The stored id follows month × 31 + day: for 5 March that is 3 × 31 + 5 = 98.
    EXPECT_EQ(defaults.int32Value(K::lastLogDayId), 98) << "5 March";
    EXPECT_TRUE(SDSyncSettings::shared().values().showTagsInNavigator) << "mirror loaded";

    // A sign-in stores the account; the secrets never reach the file.
    defaults.setDic({{K::Login, QStringLiteral("ann@example.org")},
                     {K::Password, QStringLiteral("Secret-Pass-1")}});
    defaults.setValue(QStringLiteral("Session-Id-77"), K::uidSession);
    // The message contains the session id that was just stored; the log has to write it masked.
    VLOG_I(QStringLiteral("session Session-Id-77 opened"));
    StartUp::shutDown();
    // Flushing after shutDown puts every buffered line on disk before the file is read back.
    Log::flush();

    QFile log(logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("starting"));
    EXPECT_TRUE(logText.contains("session *** opened"));
    EXPECT_FALSE(logText.contains("Session-Id-77"));

    QFile settings(*options().settingsFilePath);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray bytes = settings.readAll();
    // Each secret is searched for as UTF-8 and as UTF-16 big-endian, so it cannot hide in the file
    // under either encoding.
    for (const QString &secret : {QStringLiteral("Secret-Pass-1"), QStringLiteral("Session-Id-77")}) {
        EXPECT_FALSE(bytes.contains(secret.toUtf8()));
        QByteArray utf16be;
        for (QChar c : secret)
            utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        EXPECT_FALSE(bytes.contains(utf16be));
    }
    // Reading the file back shows that the login is written to it while the password and the
    // session id are left out.
    const auto onDisk = SettingsFile::read(*options().settingsFilePath);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->value(QStringLiteral("Login")), QVariant(QStringLiteral("ann@example.org")));
    EXPECT_FALSE(onDisk->contains(QStringLiteral("Password")));
    EXPECT_FALSE(onDisk->contains(QStringLiteral("uidSession")));
}

// Each row breaks one precondition of run. The case expects a nonzero exit code and a stderr
// message that names the problem.
TEST_F(StartUpTest, StopsWhenTheDataFolderCannotBeMade)
{
    struct Row
    {
        const char *name;
        std::function<void(StartUp::Options &)> arrange;
        const char *message;
    };
    const std::vector<Row> rows{
        {"no location", [](StartUp::Options &o) { o.dataFolderPath.reset(); },
         "no folder for application data"},
        {"a plain file in the way",
         [this](StartUp::Options &o) {
             // The temporary folder may not exist yet, and the file below is opened inside it.
             QDir().mkpath(m_dir.path());
             QFile file(m_dir.filePath(QStringLiteral("plain")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The data folder path names an existing plain file, not a folder.
             o.dataFolderPath = file.fileName();
         },
         "is not a folder"},
        {"a plain file as a parent",
         [this](StartUp::Options &o) {
             QFile file(m_dir.filePath(QStringLiteral("parent")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The folder would have to sit beneath a plain file, so creating the path cannot
             // succeed.
             o.dataFolderPath = file.fileName() + QStringLiteral("/VIDO");
         },
         "cannot create the data folder"},
        {"no settings location", [](StartUp::Options &o) { o.settingsFilePath.reset(); },
         "no folder for settings"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StartUp::Options o = options();
        row.arrange(o);
        testing::internal::CaptureStderr();
        const int code = StartUp::run(o);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(code, 0);
        EXPECT_NE(err.find(row.message), std::string::npos) << err;
    }
}

// rotateLogFile deletes the log when the stored day id differs from today's. It then stores
// today's id as an integer in every row. A missing id or an id that is not an integer leaves the
// file alone.
TEST_F(StartUpTest, LogFileHoldsOneDay)
{
    struct Row
    {
        const char *name;
        std::optional<QVariant> storedId;
        QDate today;
        bool kept;
    };
    const std::vector<Row> rows{
        {"first launch ever keeps the file", std::nullopt, QDate(2024, 3, 5), true},
        {"same day keeps the file", QVariant(98), QDate(2024, 3, 5), true},
        {"same day next year keeps the file", QVariant(98), QDate(2025, 3, 5), true},
        {"another day starts afresh", QVariant(97), QDate(2024, 3, 5), false},
        {"an id that is no integer keeps the file", QVariant(QStringLiteral("98")),
         QDate(2024, 3, 6), true},
    };
    test::TempDir dir;
    const QString log = dir.filePath(QStringLiteral("logFile.log"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SDUserDefaults defaults(QString(), &m_secrets);
        if (row.storedId)
            defaults.setValue(*row.storedId, K::lastLogDayId);
        {
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("yesterday\n");
        }
        StartUp::rotateLogFile(defaults, log, row.today);
        EXPECT_EQ(QFileInfo::exists(log), row.kept);
        EXPECT_EQ(defaults.value(K::lastLogDayId), QVariant(StartUp::logDayId(row.today)));
    }
    // More worked ids: 1 × 31 + 31 = 62, 3 × 31 + 31 = 124, 12 × 31 + 31 = 403.
    EXPECT_EQ(StartUp::logDayId(QDate(2024, 1, 31)), 62);
    EXPECT_EQ(StartUp::logDayId(QDate(2024, 3, 31)), 124);
    EXPECT_EQ(StartUp::logDayId(QDate(2024, 12, 31)), 403);
}

TEST_F(StartUpTest, LogDayFollowsTheUsersZone)
{
    // 23:30 UTC on 4 March is already 5 March in Moscow.
    m_clock.setNow(QDateTime(QDate(2024, 3, 4), QTime(23, 30), Qt::UTC));
    m_clock.setTimeZone(QTimeZone("Europe/Moscow"));
    ASSERT_EQ(StartUp::run(options()), 0);
    // Read in UTC, the day would be 4 March and the id 97; read in Moscow time it is 5 March, so
    // the id is 98.
    EXPECT_EQ(SDUserDefaults::shared().int32Value(K::lastLogDayId), 98);
}

// The first launch changes a plain setting and a synced one. The second launch must read both from
// the file, and the synced change is still marked for upload with that field's usn at 1.
TEST_F(StartUpTest, SecondLaunchKeepsTheSettings)
{
    ASSERT_EQ(StartUp::run(options()), 0);
    SDUserDefaults::shared().setValue(false, K::hideCompletedTasks);
    SDSyncSettings::shared().set_showTagsInNavigator(false);
    StartUp::shutDown();

    ASSERT_EQ(StartUp::run(options()), 0);
    EXPECT_EQ(SDUserDefaults::shared().value(K::hideCompletedTasks), QVariant(false));
    EXPECT_TRUE(SDSyncSettings::shared().values().needUploadData);
    EXPECT_EQ(SDSyncSettings::shared().values().usn_field_nav_show_tags, 1);
}

// Quit ends the event loop first; the program deletes its windows after that, and a window may
// still read or write a setting as it goes (the calendar reads its week rule). The store stays
// the file-backed one until the program releases it last, so such a write is there next time.
TEST_F(StartUpTest, ASettingWrittenAfterTheEventLoopEndsReachesTheFile)
{
    ASSERT_EQ(StartUp::run(options()), 0);
    // A zero-delay timer posts the exit, so exec returns as soon as the loop starts.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    ASSERT_EQ(QCoreApplication::exec(), 0);

    SDUserDefaults &defaults = SDUserDefaults::shared();
    EXPECT_EQ(defaults.filePath(), *options().settingsFilePath);
    defaults.setValue(false, K::hideCompletedTasks);
    StartUp::shutDown();

    const Result<QVariantMap> stored = SettingsFile::read(*options().settingsFilePath);
    ASSERT_TRUE(stored.ok());
    // rawValue gives the key name under which the setting is written in the file.
    EXPECT_EQ(stored->value(rawValue(K::hideCompletedTasks)), QVariant(false));
}

// The account is its owner's alone: the folder 0700, every file in it 0600, for a first launch
// and for a folder an older version left 0755 with 0644 files.
TEST_F(StartUpTest, TheDataFolderAndEveryFileInItAreTheOwnersAlone)
{
    struct Row
    {
        const char *name;
        bool existingOpenFolder;
    };
    const Row rows[] = { { "fresh folder", false }, { "existing 0755 folder", true } };
    // Fixing the mask makes the result depend on what start-up sets rather than on the mask the
    // process inherited; the old mask is restored after the loop.
    const mode_t previousMask = ::umask(022); // the usual mask, whatever an earlier case set
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        StartUp::Options o = options();
        const QString root = dir.filePath(QStringLiteral("share/VIDO"));
        o.dataFolderPath = root;
        o.settingsFilePath = dir.filePath(QStringLiteral("config/settings.dat"));
        if (row.existingOpenFolder) {
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/F1")));
            // The dot-prefixed name checks that hidden files are included in the permission pass.
            for (const char *name : { "db.sqlite", "logFile.log", "F1/notes.txt", ".part-old" }) {
                QFile file(root + QLatin1Char('/') + QLatin1String(name));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/F1")).constData(), 0755), 0);
            QFile::remove(root + QStringLiteral("/db.sqlite")); // a real database is made anew
        }
        ASSERT_EQ(StartUp::run(o), 0);
        VLOG_I(QStringLiteral("written to the log"));
        Log::flush();
        // The write-ahead log and its index exist while the database is open.
        ASSERT_TRUE(QFileInfo::exists(root + QStringLiteral("/db.sqlite-wal")));
        ASSERT_TRUE(QFileInfo::exists(root + QStringLiteral("/db.sqlite-shm")));
        QFile debugCopy(root + QStringLiteral("/logs/ProcessAll.json"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/logs")));
        ASSERT_TRUE(debugCopy.open(QIODevice::WriteOnly));
        debugCopy.close();

        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &info), 0);
        // Masking with 07777 keeps the permission bits, including setuid, setgid and sticky, and
        // drops the file-type bits.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        int files = 0;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, S_ISDIR(info.st_mode) ? 0700u : 0600u);
            files += S_ISDIR(info.st_mode) ? 0 : 1;
        }
        // A fresh folder holds at least db.sqlite, its -wal and -shm files, logFile.log and
        // ProcessAll.json, which makes 5; the old folder adds F1/notes.txt and .part-old, which
        // makes 7.
        EXPECT_GE(files, row.existingOpenFolder ? 7 : 5);
        // This repeats the fixture's cleanup because each row's TempDir is deleted at the end of
        // its iteration.
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
    }
    ::umask(previousMask);
}

} // namespace
