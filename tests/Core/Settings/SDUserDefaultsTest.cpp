/*
 * Exercises SDUserDefaults, the settings store that keeps values in a file under a temporary
 * directory, routes secret keys to a separate secret store and reads time from an injected clock.
 * Each test builds stores through the fixture's open(). Destroying a store and opening a new one
 * over the same path stands for a restart, so persistence is always checked on a second instance.
 * WarningLog hooks the global log for the lifetime of one object to count warnings and inspect
 * logged text. A last test checks raw key names and the list of all keys.
 */
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Settings/SettingsFile.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/FakeClock.h"
#include "support/RoomForBytes.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QPoint>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;
using K = SETTINGS_KEY;

namespace {

// Shares one temporary directory, secret store and fake clock across every store a test opens, so
// a reopened store sees the same file, secrets and time.
class SDUserDefaultsTest : public ::testing::Test
{
protected:
    // The file sits in a cfg subdirectory of the temporary directory; the unreadable-file test
    // creates that subdirectory itself before writing there.
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("cfg/settings.dat")); }

    std::unique_ptr<SDUserDefaults> open()
    {
        // Each call makes an independent instance over the same path and secret store, so calling
        // it after an earlier store is destroyed simulates a restart.
        return std::make_unique<SDUserDefaults>(settingsPath(), &m_secrets, m_clock);
    }

    // Raw bytes of the settings file, used to search for leaked secrets and to compare the file
    // before and after a refused save; a failed open is reported as a test failure.
    QByteArray fileBytes() const
    {
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    test::TempDir m_dir;
    MemorySecretStore m_secrets;
    test::FakeClock m_clock;
};

// Collects log entries at warning level and above while alive.
class WarningLog
{
public:
    WarningLog()
    {
        // The observer captures this, so the destructor must remove it before the object goes
        // away.
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            // Only warnings and worse are counted, but every message is kept whatever its level,
            // which lets the masking test look at an info-level entry.
            if (entry.level >= Log::Level::Warning)
                ++m_count;
            // The count is atomic and the list is guarded by the mutex, so entries arriving from
            // another thread can be recorded while the test thread reads them.
            std::lock_guard lock(m_mutex);
            m_messages << entry.message;
        });
    }
    ~WarningLog() { Log::removeObserver(m_id); }
    int count() const { return m_count; }
    QStringList messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    // Handle returned by Log::addObserver, needed to detach in the destructor.
    int m_id = 0;
    std::atomic<int> m_count{0};
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

// Every value written must come back after a restart with the same QMetaType, not just an
// equal-looking value; the typed getters then accept or refuse it by that type.
TEST_F(SDUserDefaultsTest, ValuesKeepTheirTypeAcrossAReopen)
{
    struct Row
    {
        const char *name;
        SETTINGS_KEY key;
        QVariant value;
        int type;
    };
    // An explicit UTC date-time, so the comparison after the round trip does not depend on the
    // machine's time zone.
    const QDateTime synced(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    const std::vector<Row> rows{
        {"text YES stays text", K::checkWizardShowOrNo, QStringLiteral("YES"), QMetaType::QString},
        {"32-bit counter", K::usn_field_nav_show_tags, qint32(7), QMetaType::Int},
        {"64-bit byte count", K::countBytes, qint64(5'000'000'000LL), QMetaType::LongLong},
        {"Boolean", K::hideCompletedTasks, false, QMetaType::Bool},
        {"double minutes", K::remindersN, 12.5, QMetaType::Double},
        {"date of last sync", K::lastSyncDate, synced, QMetaType::QDateTime},
        {"text of a running sync", K::offerLink, QStringLiteral("https://example.org/x"),
         QMetaType::QString},
    };
    {
        // The first store lives only inside this block; its destruction is where the values must
        // reach the file, before the second store reads it.
        auto store = open();
        for (const Row &row : rows)
            store->setValue(row.value, row.key);
    }
    auto reopened = open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QVariant back = reopened->value(row.key);
        // Checked before equality, because Qt 6 QVariant comparison treats an int 7 and a qint64 7
        // as equal; only typeId shows that the width was kept.
        EXPECT_EQ(back.typeId(), row.type);
        EXPECT_EQ(back, row.value);
    }
    // The text YES is stored as text, so boolValue treats it as no Boolean and reports false.
    EXPECT_FALSE(reopened->boolValue(K::checkWizardShowOrNo)) << "a text YES is no Boolean";
    EXPECT_EQ(reopened->int32Value(K::usn_field_nav_show_tags), 7);
    EXPECT_EQ(reopened->integerValue(K::countBytes), 5'000'000'000LL);
    // 5,000,000,000 exceeds the largest qint32 (2,147,483,647), so the 32-bit getter returns an
    // empty optional instead of a cut-down number.
    EXPECT_FALSE(reopened->int32Value(K::countBytes)) << "does not fit 32 bits";
    EXPECT_EQ(reopened->dateValue(K::lastSyncDate), synced);

    // The same key may hold a text one time and a date the next.
    reopened->setValue(QStringLiteral("STR_SYNC_PROCESS"), K::lastSyncDate);
    // Dropping the store before opening again makes the new type reach the file, so the second
    // open sees a QString where a QDateTime was.
    reopened.reset();
    EXPECT_EQ(open()->value(K::lastSyncDate).typeId(), QMetaType::QString);
}

// All five typed getters are tried on one key for each stored value; each returns a value only
// when the stored type fits, with no conversion from text.
TEST_F(SDUserDefaultsTest, TypedReadsRefuseOtherTypes)
{
    struct Row
    {
        const char *name;
        QVariant stored;
        bool isBool;
        std::optional<qint32> int32;
        std::optional<qint64> integer;
        std::optional<double> number;
        std::optional<QString> text;
    };
    // Reading the rows: an int 5 satisfies every numeric getter; a double -3.7 gives integerValue
    // -3, cut toward zero, but no int32; 2^40 fits 64 bits but not 32; text of digits never
    // becomes a number and true never becomes 1.
    const std::vector<Row> rows{
        {"unset", QVariant(), false, {}, {}, {}, {}},
        {"true", true, true, {}, {}, {}, {}},
        {"text YES", QStringLiteral("YES"), false, {}, {}, {}, QStringLiteral("YES")},
        {"text of digits", QStringLiteral("5"), false, {}, {}, {}, QStringLiteral("5")},
        {"int", 5, false, 5, 5, 5.0, {}},
        {"double cut toward zero", -3.7, false, {}, -3, -3.7, {}},
        {"int64 above 32 bits", qint64(1) << 40, false, {}, qint64(1) << 40, double(qint64(1) << 40),
         {}},
    };
    auto store = open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Reusing one key shows that each read depends only on the latest value, not on what the
        // key held before.
        store->setValue(row.stored, K::alarmsEnabled);
        EXPECT_EQ(store->boolValue(K::alarmsEnabled), row.isBool);
        EXPECT_EQ(store->int32Value(K::alarmsEnabled), row.int32);
        EXPECT_EQ(store->integerValue(K::alarmsEnabled), row.integer);
        EXPECT_EQ(store->doubleValue(K::alarmsEnabled), row.number);
        EXPECT_EQ(store->stringValue(K::alarmsEnabled), row.text);
    }
}

TEST_F(SDUserDefaultsTest, RefusesAValueTheFileCannotKeep)
{
    WarningLog log;
    auto store = open();
    store->setValue(5, K::alarmsEnabled);
    // A QPoint has no form the settings file can store: the write is dropped and the earlier int 5
    // survives.
    store->setValue(QPoint(1, 2), K::alarmsEnabled);
    EXPECT_EQ(store->value(K::alarmsEnabled), QVariant(5));
    // The count covers the first, valid write too, so storing 5 must log no warning and the
    // refused QPoint exactly one.
    EXPECT_EQ(log.count(), 1);
}

// Password, uidSession and uniqueAppleIDIdentifier go to the secret store; Login, which is not
// secret, stays in the file.
TEST_F(SDUserDefaultsTest, SecretsLiveInTheSecretStoreNeverInTheFile)
{
    const QString password = QStringLiteral("pa55-Word-9");
    const QString session = QStringLiteral("SESSION-4f1c9a");
    const QString apple = QStringLiteral("001234.apple.5678");
    {
        auto store = open();
        // setDic writes several keys at once and routes each by the same rule as setValue.
        store->setDic({{K::Login, QStringLiteral("ann@example.org")}, {K::Password, password}});
        store->setValue(session, K::uidSession);
        store->setValue(apple, K::uniqueAppleIDIdentifier);
        EXPECT_EQ(store->value(K::Password), QVariant(password));
        // The QString overload looks a key up by its raw name and still finds a value held in the
        // secret store.
        EXPECT_EQ(store->value(QStringLiteral("uidSession")), QVariant(session));
    }
    // Read after the store is destroyed, so the file holds everything saved for these writes.
    const QByteArray bytes = fileBytes();
    ASSERT_FALSE(bytes.isEmpty());
    for (const QString &secret : {password, session, apple}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(bytes.contains(secret.toUtf8()));
        // QString::utf16() exposes the code units in host byte order, so this catches UTF-16 in
        // native order; the next loop builds the big-endian form by hand.
        const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()),
                               secret.size() * 2);
        EXPECT_FALSE(bytes.contains(utf16));
        // Each code unit is split high byte first: 'p' (0x0070) becomes 0x00 then 0x70.
        QByteArray utf16be;
        for (QChar c : secret)
            utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        EXPECT_FALSE(bytes.contains(utf16be));
    }
    // Parsing the file with its own reader proves it is valid and lets the test name which keys it
    // holds.
    const auto onDisk = SettingsFile::read(settingsPath());
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE(onDisk->contains(QStringLiteral("Login")));
    EXPECT_FALSE(onDisk->contains(QStringLiteral("Password")));
    EXPECT_FALSE(onDisk->contains(QStringLiteral("uidSession")));
    EXPECT_FALSE(onDisk->contains(QStringLiteral("uniqueAppleIDIdentifier")));
    // The secret store keeps the value under the key's raw name.
    EXPECT_EQ(m_secrets.read(QStringLiteral("Password")), password);

    // After a restart the secrets come from the secret store again.
    auto reopened = open();
    EXPECT_EQ(reopened->value(K::Password), QVariant(password));
    // An invalid QVariant clears the key, and for a secret key that removal reaches the secret
    // store as well.
    reopened->setValue(QVariant(), K::Password);
    EXPECT_FALSE(reopened->value(K::Password).isValid());
    EXPECT_FALSE(m_secrets.read(QStringLiteral("Password")));
}

TEST_F(SDUserDefaultsTest, SecretsFoundInTheFileMoveToTheSecretStore)
{
    // SettingsFile::write lays the file down directly, bypassing SDUserDefaults, so the Password
    // starts out in the file itself.
    ASSERT_TRUE(SettingsFile::write(settingsPath(),
                                    {{QStringLiteral("Login"), QStringLiteral("ann@example.org")},
                                     {QStringLiteral("Password"), QStringLiteral("old-secret")}}));
    // Opening alone, with no write by the test, must move Password into the secret store and
    // rewrite the file without it.
    auto store = open();
    EXPECT_EQ(store->value(K::Password), QVariant(QStringLiteral("old-secret")));
    EXPECT_EQ(m_secrets.read(QStringLiteral("Password")), QStringLiteral("old-secret"));
    const auto onDisk = SettingsFile::read(settingsPath());
    ASSERT_TRUE(onDisk);
    EXPECT_FALSE(onDisk->contains(QStringLiteral("Password")));
    EXPECT_TRUE(onDisk->contains(QStringLiteral("Login")));
}

// Once a value is stored for a secret key, any later log message containing that text carries ***
// in its place, even at info level.
TEST_F(SDUserDefaultsTest, SecretsAreMaskedInTheLog)
{
    WarningLog log;
    auto store = open();
    store->setValue(QStringLiteral("Sesame-77"), K::Password);
    // The secret sits inside an ordinary sentence; the check looks for the exact masked sentence
    // to prove the rest of the text survives.
    VLOG_I(QStringLiteral("opening a session with Sesame-77"));
    bool seen = false;
    for (const QString &message : log.messages()) {
        EXPECT_FALSE(message.contains(QStringLiteral("Sesame-77")));
        seen = seen || message.contains(QStringLiteral("opening a session with ***"));
    }
    EXPECT_TRUE(seen);
}

// Writing any value creates the file; its permissions must deny group and others both reading and
// writing while the owner can read.
TEST_F(SDUserDefaultsTest, FileIsReadableByItsOwnerOnly)
{
    open()->setValue(QStringLiteral("ann@example.org"), K::Login);
    const auto permissions = QFileInfo(settingsPath()).permissions();
    // Masking with the four group and other bits and comparing with an empty set fails if any one
    // of them is present.
    EXPECT_EQ(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup
                             | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(permissions & QFileDevice::ReadOwner);
}

// A file the reader cannot parse is renamed with the suffix .unreadable, byte for byte, one
// warning is logged, and the store starts empty but usable.
TEST_F(SDUserDefaultsTest, UnreadableFileIsSetAsideAndTheStoreStartsEmpty)
{
    // No store has run yet, so the cfg directory is created here for the hand-written file.
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a settings file at all");
    }
    WarningLog log;
    auto store = open();
    // No key from the garbage file is visible.
    EXPECT_FALSE(store->value(K::Login).isValid());
    EXPECT_EQ(log.count(), 1);
    QFile aside(settingsPath() + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("not a settings file at all"));

    // Writing after the recovery must create a new, readable file at the original path.
    store->setValue(QStringLiteral("ann@example.org"), K::Login);
    store.reset();
    EXPECT_EQ(open()->stringValue(K::Login), QStringLiteral("ann@example.org"));
}

// A save the disk refuses (no room at all, or room for the file's first bytes only) leaves the
// settings saved before whole: read again, they are all there, nothing is set aside as
// unreadable, and the store keeps the new value in memory and says once that it could not save.
TEST_F(SDUserDefaultsTest, ASaveTheDiskRefusesLeavesTheSavedSettingsWhole)
{
    struct Row
    {
        const char *name;
        rlim_t room;
    };
    // 0 bytes refuses the very first byte; 12 lets the start of the file through and then fails
    // part-way through the write.
    const Row rows[] = {
        { "no room", 0 },
        { "room for the file's header only", 12 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row begins without a file so its baseline is written fresh.
        QFile::remove(settingsPath());
        {
            auto store = open();
            store->setValue(QStringLiteral("ann@example.org"), K::Login);
            store->setValue(QStringLiteral("ru"), K::Locale);
        }
        const QByteArray saved = fileBytes();
        // If the saved file fit within the room, the limit would never interrupt the save and the
        // row would prove nothing.
        ASSERT_GT(saved.size(), qsizetype(row.room));
        {
            auto store = open();
            // Created after opening, so only warnings from the refused save are counted.
            WarningLog log;
            {
                // Caps the bytes that can be written at row.room until the end of this block;
                // isSet confirms the limit took effect.
                const test::RoomForBytes full(row.room);
                ASSERT_TRUE(full.isSet());
                store->setValue(QStringLiteral("bob@example.org"), K::Login);
                store->setValue(QStringLiteral("en"), K::Locale);
                // synchronize reports the failed save with false.
                EXPECT_FALSE(store->synchronize());
            }
            EXPECT_EQ(store->stringValue(K::Login), QStringLiteral("bob@example.org"));
            // Two refused writes plus synchronize still give exactly one warning; the joined
            // messages are printed when the count is off.
            EXPECT_EQ(log.count(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
        }
        // The limit was lifted before the store was destroyed, yet the file must still equal
        // saved, so destroying the store does not write the in-memory values out again.
        EXPECT_EQ(fileBytes(), saved);
        // The untouched file must still parse, and reopening it must log nothing, recover both old
        // values and make no .unreadable copy.
        const Result<QVariantMap> read = SettingsFile::read(settingsPath());
        ASSERT_TRUE(read.ok()) << read.error().detail.toStdString();
        WarningLog reopening;
        auto reopened = open();
        EXPECT_EQ(reopening.count(), 0) << reopening.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(reopened->stringValue(K::Login), QStringLiteral("ann@example.org"));
        EXPECT_EQ(reopened->stringValue(K::Locale), QStringLiteral("ru"));
        EXPECT_FALSE(QFile::exists(settingsPath() + QStringLiteral(".unreadable")));
    }
}

// setUpDefaults fills the 15 keys below only where nothing is stored; a preset value survives even
// when its type differs from the default (text YES over Boolean true), and a second call changes
// nothing.
TEST_F(SDUserDefaultsTest, DefaultsAreWrittenOnlyWhereUnset)
{
    struct Row
    {
        SETTINGS_KEY key;
        QVariant value;
    };
    const std::vector<Row> defaults{
        {K::tapOnStatus, QStringLiteral("COMPLETE_TASK")},
        {K::showTagsInNavigator, true},
        {K::showMarkersInNavigator, true},
        {K::showOverdueInNavigator, false},
        {K::hideCompletedTasks, true},
        {K::alarmsEnabled, 5},
        {K::remindersN, 0},
        {K::showTaskNumbersInNavigator, true},
        {K::showEmployeesInNavigator, true},
        {K::addingTasksToBottom, false},
        {K::enableTiming, true},
        {K::cal_number_of_first_week, true},
        {K::cal_show_week_number, true},
        {K::showUnreadInNavigator, true},
        {K::background, QStringLiteral("none")},
    };
    auto store = open();
    store->setValue(false, K::hideCompletedTasks);
    store->setValue(QStringLiteral("YES"), K::enableTiming);
    store->setUpDefaults();
    store->setUpDefaults();
    store.reset();

    const auto onDisk = SettingsFile::read(settingsPath());
    ASSERT_TRUE(onDisk);
    // The two preset keys are among the defaults, so a count of exactly 15 shows no other key was
    // written.
    EXPECT_EQ(onDisk->size(), qsizetype(defaults.size()));
    auto reopened = open();
    for (const Row &row : defaults) {
        SCOPED_TRACE(rawValue(row.key).toStdString());
        // The two keys written before setUpDefaults keep their preset values; every other key
        // expects the default, type included.
        QVariant expected = row.value;
        if (row.key == K::hideCompletedTasks)
            expected = false;
        if (row.key == K::enableTiming)
            expected = QStringLiteral("YES");
        const QVariant stored = reopened->value(row.key);
        EXPECT_EQ(stored.typeId(), expected.typeId());
        EXPECT_EQ(stored, expected);
    }
}

// removeAllValues first calls the tasks-cache reset callback once, then clears every key except
// Locale, clientUidForEvents and cidIdentificator, restores the defaults, removes secrets from the
// secret store and keeps the result across a restart.
TEST_F(SDUserDefaultsTest, WipeKeepsLocaleAndTheInstallationIdsOnly)
{
    auto store = open();
    int cacheResets = 0;
    // The callback checks that Login is still set when it runs, proving it fires before the values
    // are cleared.
    store->setTasksCacheReset([&] {
        ++cacheResets;
        EXPECT_TRUE(store->value(K::Login).isValid()) << "the cache empties before the wipe";
    });
    store->setDic({
        {K::Login, QStringLiteral("ann@example.org")},
        {K::Password, QStringLiteral("secret-1")},
        {K::uidSession, QStringLiteral("session-1")},
        {K::uniqueAppleIDIdentifier, QStringLiteral("apple-1")},
        {K::Locale, QStringLiteral("ru")},
        {K::clientUidForEvents, QStringLiteral("8D2C9E1A-0000-4000-8000-000000000001")},
        {K::cidIdentificator, QStringLiteral("cid-42")},
        {K::lastSyncDate, QDateTime::currentDateTimeUtc()},
        {K::usn_field_nav_show_tags, 4},
        {K::offerTextRu, QStringLiteral("hello")},
        {K::offerDateBegin, QDateTime::currentDateTimeUtc()},
        {K::hideCompletedTasks, false},
        {K::userID, 1234},
        {K::countBytes, qint64(10)},
    });
    ASSERT_EQ(store->login(), QStringLiteral("ann@example.org"));

    store->removeAllValues();
    EXPECT_EQ(cacheResets, 1);
    // The login goes with the wipe.
    EXPECT_FALSE(store->login());

    // The same checks run on the live store and on a reopened one, so the wipe must hold both in
    // memory and in the file.
    auto check = [&](const SDUserDefaults &s) {
        EXPECT_EQ(s.stringValue(K::Locale), QStringLiteral("ru"));
        EXPECT_EQ(s.stringValue(K::clientUidForEvents),
                  QStringLiteral("8D2C9E1A-0000-4000-8000-000000000001"));
        EXPECT_EQ(s.stringValue(K::cidIdentificator), QStringLiteral("cid-42"));
        for (SETTINGS_KEY gone : {K::Login, K::Password, K::uidSession, K::uniqueAppleIDIdentifier,
                                  K::lastSyncDate, K::usn_field_nav_show_tags, K::offerTextRu,
                                  K::offerDateBegin, K::userID, K::countBytes}) {
            SCOPED_TRACE(rawValue(gone).toStdString());
            EXPECT_FALSE(s.value(gone).isValid());
        }
        // hideCompletedTasks had been false; after the wipe it reads as the default true.
        EXPECT_EQ(s.value(K::hideCompletedTasks), QVariant(true)) << "defaults come back";
        EXPECT_EQ(s.value(K::background), QVariant(QStringLiteral("none")));
    };
    check(*store);
    // Secrets are looked up by raw key name and must be gone from the secret store, not only from
    // memory.
    for (const char *secret : {"Password", "uidSession", "uniqueAppleIDIdentifier"})
        EXPECT_FALSE(m_secrets.read(QLatin1String(secret))) << secret;
    store.reset();
    check(*open());
}

// login() returns the value set by setLogin when one is cached and otherwise reads Login from the
// store on each call; setLogin never writes the store.
TEST_F(SDUserDefaultsTest, LoginIsCachedAndSettingItWritesNothing)
{
    auto store = open();
    // Nothing stored and nothing cached gives an empty optional.
    EXPECT_FALSE(store->login());
    // While nothing is cached, every read looks at the store again.
    store->setValue(QStringLiteral("ann@example.org"), K::Login);
    EXPECT_EQ(store->login(), QStringLiteral("ann@example.org"));

    store->setLogin(QStringLiteral("bob@example.org"));
    EXPECT_EQ(store->login(), QStringLiteral("bob@example.org"));
    // The stored Login is unaffected by the cached one.
    EXPECT_EQ(store->stringValue(K::Login), QStringLiteral("ann@example.org"));

    // Clearing the cache with nullopt falls back to the stored value.
    store->setLogin(std::nullopt);
    EXPECT_EQ(store->login(), QStringLiteral("ann@example.org"));

    // 42 is an int, not text, so once the cache is cleared login() returns nothing.
    store->setValue(42, K::Login);
    store->setLogin(std::nullopt);
    EXPECT_FALSE(store->login()) << "a stored login that is no text is no login";

    store->setLogin(QStringLiteral("bob@example.org"));
    store.reset();
    // The cached bob was never written and Login still holds 42, so a new store reports no login.
    EXPECT_FALSE(open()->login()) << "only a stored login survives a restart";
}

// fetchWorkTime parses cal_work_time as two H:MM times joined by a dash; if any part fails, the
// whole result is the fallback 9:00-20:00 rather than a mixture.
TEST_F(SDUserDefaultsTest, WorkingDayIsReadOrFallsBackAsAWhole)
{
    struct Row
    {
        const char *name;
        QVariant stored;
        WorkTime expected;
    };
    // Fields are start hour, start minute, end hour, end minute, as the 08:30-17:45 row shows.
    const WorkTime fallback{9, 0, 20, 0};
    // Hours run up to 24, minutes must be present and 75 is refused, a leading plus is tolerated
    // and leading zeros are optional; a non-string value or empty text falls back.
    const std::vector<Row> rows{
        {"preferences form", QStringLiteral("9:00-20:00"), {9, 0, 20, 0}},
        {"first-run form", QStringLiteral("09:00-20:00"), {9, 0, 20, 0}},
        {"minutes", QStringLiteral("08:30-17:45"), {8, 30, 17, 45}},
        {"leading plus", QStringLiteral("+7:00-+19:00"), {7, 0, 19, 0}},
        {"until midnight", QStringLiteral("0:00-24:00"), {0, 0, 24, 0}},
        {"unset", QVariant(), fallback},
        {"no dash", QStringLiteral("0900"), fallback},
        {"not text", 900, fallback},
        {"letters", QStringLiteral("abc-def"), fallback},
        {"hours without minutes", QStringLiteral("9-18"), fallback},
        {"half readable", QStringLiteral("9:00-abc"), fallback},
        {"hour beyond the day", QStringLiteral("9:00-25:00"), fallback},
        {"minute beyond the hour", QStringLiteral("9:75-18:00"), fallback},
        {"empty", QString(), fallback},
    };
    auto store = open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // One key is overwritten per row, so each row is judged on its own value.
        store->setValue(row.stored, K::cal_work_time);
        EXPECT_EQ(store->fetchWorkTime(), row.expected);
    }
}

// getPresentInformationMessage is true only while the wall-clock now lies strictly between
// offerDateBegin and offerDateEnd and offerHide is not the Boolean true.
TEST_F(SDUserDefaultsTest, InformationMessageIsDueStrictlyInsideItsPeriod)
{
    struct Row
    {
        const char *name;
        std::optional<qint64> beginOffset; // seconds from the wall-clock now
        std::optional<qint64> endOffset;
        QVariant hide;
        bool expected;
    };
    const std::vector<Row> rows{
        {"inside", -3600, 3600, QVariant(), true},
        {"inside, hide false", -3600, 3600, false, true},
        {"hidden", -3600, 3600, true, false},
        {"hide as text is no Boolean", -3600, 3600, QStringLiteral("YES"), true},
        {"end unset", -3600, std::nullopt, QVariant(), false},
        {"begin unset", std::nullopt, 3600, QVariant(), false},
        {"now equals begin", 0, 3600, QVariant(), false},
        {"now equals end", -3600, 0, QVariant(), false},
        {"before", 60, 3600, QVariant(), false},
        {"after", -7200, -60, QVariant(), false},
    };
    // 22:30 UTC on 1 July is already 01:30 the next day in Moscow and 04:00 in Kolkata, and 18:30
    // in New York, so the zones put now on different calendar days.
    const QDateTime utcNow(QDate(2024, 7, 1), QTime(22, 30), Qt::UTC);
    for (const QByteArray &zoneId : {QByteArray("UTC"), QByteArray("Europe/Moscow"),
                                     QByteArray("America/New_York"), QByteArray("Asia/Kolkata")}) {
        SCOPED_TRACE(zoneId.toStdString());
        m_clock.setNow(utcNow);
        m_clock.setTimeZone(QTimeZone(zoneId));
        // The stored dates are built from the clock's wall-clock now in the chosen zone, so the
        // offsets are measured on the same clock the store reads.
        const QDateTime wallNow = m_clock.wallClockNow();
        auto store = open();
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            // An absent offset stores an invalid QVariant, which counts as an unset date.
            store->setValue(row.beginOffset ? QVariant(wallNow.addSecs(*row.beginOffset))
                                            : QVariant(),
                            K::offerDateBegin);
            store->setValue(row.endOffset ? QVariant(wallNow.addSecs(*row.endOffset)) : QVariant(),
                            K::offerDateEnd);
            // hide takes Boolean, text or unset values; only Boolean true hides.
            store->setValue(row.hide, K::offerHide);
            EXPECT_EQ(store->getPresentInformationMessage(), row.expected);
        }
        // A text where a date belongs is no date.
        store->setValue(QStringLiteral("01.01.2024 00:00:00"), K::offerDateBegin);
        store->setValue(wallNow.addSecs(3600), K::offerDateEnd);
        EXPECT_FALSE(store->getPresentInformationMessage());
    }
}

// Four threads each write 1 to 40 to their own key while reading and clearing the login cache;
// after a restart every key must read 40, so no write is lost to another thread.
TEST_F(SDUserDefaultsTest, ParallelWritersLoseNothing)
{
    auto store = open();
    const std::vector<SETTINGS_KEY> keys{K::usn_field_nav_show_tags, K::usn_field_nav_show_emps,
                                         K::usn_field_nav_show_markers, K::usn_field_stopwatch};
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    for (SETTINGS_KEY key : keys)
        threads.emplace_back([&store, key] {
            for (int i = 1; i <= kRounds; ++i) {
                store->setValue(i, key);
                // The result is discarded; the call is there to contend for the login cache.
                static_cast<void>(store->login());
                store->setLogin(std::nullopt);
            }
        });
    for (auto &thread : threads)
        thread.join();
    // Destroying the store before reopening makes the last writes reach the file.
    store.reset();
    auto reopened = open();
    for (SETTINGS_KEY key : keys)
        EXPECT_EQ(reopened->int32Value(key), kRounds) << rawValue(key).toStdString();
}

// Checks the raw names behind some keys, the reverse lookup from a raw name, and the list from
// settingsKeyAllValues that the test name calls the wipe list.
TEST(SettingsKeyTest, RawTextsAndTheWipeList)
{
    EXPECT_EQ(rawValue(K::offerDateBegin), QStringLiteral("offer_datebegin"));
    EXPECT_EQ(rawValue(K::offerDateEnd), QStringLiteral("offer_dateend"));
    EXPECT_EQ(rawValue(K::offerLink), QStringLiteral("offer_linkru"));
    EXPECT_EQ(rawValue(K::offerTextRu), QStringLiteral("offer_textru"));
    EXPECT_EQ(rawValue(K::usn_field_reminders_in_n_minutes),
              QStringLiteral("usn_field_reminders_in_n_minutes"));
    EXPECT_EQ(settingsKeyFromRawValue(QStringLiteral("offer_linkru")), K::offerLink);
    // The reverse lookup matches raw text only: the enum spelling offerLink is not a raw name, and
    // lowercase login is not found either.
    EXPECT_FALSE(settingsKeyFromRawValue(QStringLiteral("offerLink")));
    EXPECT_FALSE(settingsKeyFromRawValue(QStringLiteral("login")));

    const auto &all = settingsKeyAllValues();
    // Locale is left out of the list, matching the wipe that keeps it; Login comes first.
    EXPECT_EQ(std::count(all.begin(), all.end(), K::Locale), 0);
    EXPECT_EQ(all.front(), K::Login);
    // Every listed key maps to a raw name that maps back to the same key.
    for (SETTINGS_KEY key : all)
        EXPECT_EQ(settingsKeyFromRawValue(rawValue(key)), key) << rawValue(key).toStdString();
}

} // namespace
