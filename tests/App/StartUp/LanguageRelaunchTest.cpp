// A change of the interface language restarts the program. The new instance keeps every
// start-up option (the server addresses above all) and the account's session, whether a keyring
// keeps the secrets or they lived only in the old process's memory.

#include "App/StartUp.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"
#include "Platform/Relauncher/ProcessRelauncher.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Settings/SDSettings.h"
#include "support/FakeClock.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"
#include "support/TempDir.h"

#include <QHash>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

using namespace velmora;
using K = SETTINGS_KEY;

namespace {

// A keyring: what one run writes, the next run reads.
class FakeKeyring final : public SecretStore
{
public:
    // Returns a copy of the stored value under the lock, or nullopt when the key was never written
    // or was removed.
    std::optional<QString> read(const QString &key) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    // An empty optional erases the key instead of storing an empty string, so a later read reports
    // it as absent.
    void write(const QString &key, const std::optional<QString> &value) override
    {
        std::lock_guard lock(m_mutex);
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
    }
    void removeAll() override
    {
        std::lock_guard lock(m_mutex);
        m_values.clear();
    }
    // Reports that the secrets outlive the process; the keyring row of the test below expects
    // nothing to be handed over to the new instance.
    bool keepsSecretsAcrossRuns() const override { return true; }

private:
    // Mutable so that the const read can still take the lock.
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_values;
};

class LanguageRelaunch : public ::testing::Test
{
protected:
    // Start-up state, the log, the language and the server addresses are process-wide, so they are
    // reset here or they would leak into the next test.
    ~LanguageRelaunch() override
    {
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
        // The language chosen here stays with this test.
        test::withLanguage(QStringLiteral("en"), [] {});
        static_cast<void>(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
        static_cast<void>(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));
    }

    // Each home gets its own data and settings folders under the temporary directory, so the two
    // rows never share a database or settings file.
    StartUp::Options options(const QString &home, SecretStore &secrets, QStringList arguments)
    {
        StartUp::Options o;
        o.dataFolderPath = m_dir.filePath(home + QStringLiteral("/.local/share/VIDO"));
        o.settingsFilePath = m_dir.filePath(home + QStringLiteral("/.config/Velmora/settings.dat"));
        o.secrets = &secrets;
        o.clock = &m_clock;
        o.console = false;
        // The command line is stored as given, and start-up reads options such as the server
        // addresses from it.
        o.arguments = std::move(arguments);
        return o;
    }

    test::TempDir m_dir;
    test::FakeClock m_clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC) };
    test::RecordingAlertPresenter alerts;
};

TEST_F(LanguageRelaunch, TheNewInstanceKeepsTheServerAddressesAndTheSession)
{
    const QString syncUrl = QStringLiteral("http://127.0.0.1:47601/");
    const QString accountHost = QStringLiteral("http://127.0.0.1:47602/");
    struct Row
    {
        const char *name;
        bool keyring;
    };
    // One run keeps the secrets in a keyring that survives the relaunch; the other keeps them only
    // in memory, which a new process would not have.
    const Row rows[] = { { "a keyring keeps the secrets", true }, { "no keyring", false } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeKeyring keyring;
        MemorySecretStore oldMemory;
        // The cast lets both branches of the conditional have the same reference type.
        SecretStore &oldSecrets = row.keyring ? static_cast<SecretStore &>(keyring) : oldMemory;
        const QString home = QString::fromLatin1(row.keyring ? "keyring" : "memory");
        ASSERT_EQ(StartUp::run(options(home, oldSecrets,
                      { "velmora", "--sync-url=" + syncUrl, "--account-host=" + accountHost,
                          "vl://planning?{A1}" })),
            0);
        // This confirms that the command-line address took effect, so the later check can tell
        // whether the relaunch carried it over.
        ASSERT_EQ(Constants::syncUrl(), syncUrl);
        SDUserDefaults &settings = SDUserDefaults::shared();
        settings.setDic({ { K::Login, QStringLiteral("me@x.test") },
            { K::Password, QStringLiteral("pass-word-1") } });
        settings.setValue(QStringLiteral("SESSION-77"), K::uidSession);

        // Preferences → Language → Russian, answered yes, with the program's relauncher.
        QStringList started;
        QByteArray handed;
        int ends = 0;
        // The seams take the real command line and secrets-loss check, but replace process start
        // and exit: the launch only records its arguments and secret bytes, and the exit only
        // counts calls.
        ProcessRelauncher relauncher(ProcessRelauncher::Seams {
            StartUp::commandLine, StartUp::secretsLostWithThisProcess,
            [&](const QString &, const QStringList &arguments, const QByteArray &secrets) {
                started = arguments;
                handed = secrets;
                return true;
            },
            [&] { ++ends; } });
        NotificationCenter center;
        // The runtime reads and writes the locale through the shared settings; an empty code
        // clears the stored value.
        LocalizationRuntime localization { SDLocalization::shared().resourcesRoot(),
            [&settings] { return settings.value(K::Locale); },
            [&settings](const std::optional<QString> &code) {
                settings.setValue(code ? QVariant(*code) : QVariant(), K::Locale);
            },
            { QStringLiteral("en") } };
        SDSettings::Services services;
        services.settings = &settings;
        services.syncSettings = &SDSyncSettings::shared();
        services.center = &center;
        services.localization = &localization;
        services.relauncher = &relauncher;
        SDSettings preferences(services);
        // Stays -1 when no language has the uid "ru", which the assertion below catches.
        int russian = -1;
        for (int i = 0; i < preferences.availableLanguages().size(); ++i)
            if (preferences.availableLanguages().at(i).uid == QLatin1String("ru"))
                russian = i;
        ASSERT_GE(russian, 0);
        // One queued answer for the confirmation shown before the restart.
        alerts.answers = { 0 };
        // The relaunch happens during this call, so its effects can be checked right after it.
        preferences.setSelectedLanguageIndex(russian);
        ASSERT_EQ(ends, 1) << "the old instance ends";
        EXPECT_TRUE(started.contains("--sync-url=" + syncUrl));
        EXPECT_TRUE(started.contains("--account-host=" + accountHost));
        EXPECT_FALSE(started.contains(QStringLiteral("vl://planning?{A1}"))) << "a link opens once";
        EXPECT_TRUE(started.contains(QString::fromLatin1(ProcessRelauncher::kAfterPidArgument)));
        // The secrets travel only when no keyring keeps them, and never as arguments.
        EXPECT_EQ(handed.isEmpty(), row.keyring);
        EXPECT_FALSE(started.join(' ').contains(QStringLiteral("pass-word-1")));
        EXPECT_FALSE(started.join(' ').contains(QStringLiteral("SESSION-77")));
        // The addresses are reset here so that the new instance can only get them back from the
        // recorded arguments, not from this run's leftovers.
        StartUp::shutDown();
        static_cast<void>(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
        static_cast<void>(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));

        // The new instance: what a new process would have, its keyring or an empty memory.
        MemorySecretStore newMemory;
        // The keyring row reuses the same keyring object; the memory row starts from a fresh,
        // empty store, as a new process would.
        SecretStore &newSecrets = row.keyring ? static_cast<SecretStore &>(keyring) : newMemory;
        // The recorded arguments leave out the program name, so it is added back in front to form
        // a full command line.
        StartUp::Options next = options(home, newSecrets, QStringList { "velmora" } + started);
        // In the keyring row the bytes are empty, so the session must come from the keyring
        // itself.
        next.handedOverSecrets = ProcessRelauncher::decodeSecrets(handed);
        ASSERT_EQ(StartUp::run(next), 0);
        EXPECT_EQ(Constants::syncUrl(), syncUrl);
        EXPECT_EQ(Constants::accountHostUrl(), accountHost);
        SDUserDefaults &after = SDUserDefaults::shared();
        EXPECT_EQ(after.login(), QStringLiteral("me@x.test"));
        EXPECT_EQ(after.stringValue(K::Password), QStringLiteral("pass-word-1"));
        EXPECT_EQ(after.stringValue(K::uidSession), QStringLiteral("SESSION-77"));
        EXPECT_EQ(after.value(K::Locale), QVariant(QStringLiteral("ru")));
        EXPECT_EQ(SDLocalization::currentLanguage(), QStringLiteral("ru"));
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        // Resets the language for each row, so the second row starts in English just as the first
        // did.
        test::withLanguage(QStringLiteral("en"), [] {});
    }
}

// What the new instance is started with: the options of this one's command line, without its
// own relaunch arguments and without links or other plain words.
TEST(RelaunchArguments, EveryOptionAndNothingElse)
{
    struct Row
    {
        const char *name;
        QStringList arguments;
        QStringList kept;
    };
    // The rows show that the relaunch flags are dropped together with their values ("123", "198"),
    // while an unknown option such as -style=fusion is kept.
    const Row rows[] = {
        { "addresses", { "velmora", "--sync-url=https://a.example/", "--account-host=https://b.example/" },
            { "--sync-url=https://a.example/", "--account-host=https://b.example/" } },
        { "a link given at launch", { "velmora", "vl://planning?{X}", "--exit-after-startup" },
            { "--exit-after-startup" } },
        { "a relaunched instance", { "velmora", "--after-pid", "123", "--secrets-fd", "198", "-style=fusion" },
            { "-style=fusion" } },
        { "nothing", { "velmora" }, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProcessRelauncher::relaunchArguments(row.arguments), row.kept);
    }
}

// The secrets reach the new instance through its descriptor, read once, and the descriptor is
// closed after; any other descriptor number is not read.
TEST(RelaunchSecrets, TravelThroughTheHandedDescriptorOnly)
{
    // The values contain a space, quotes and a non-ASCII letter, to check that encoding and
    // decoding return them unchanged.
    const QMap<QString, QString> secrets { { QStringLiteral("Password"), QStringLiteral("p \"q\" ü") },
        { QStringLiteral("uidSession"), QStringLiteral("S-1") } };
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int handoverFd = 198;
    // The pipe's read end is moved to the descriptor number a relaunched instance would be given,
    // and the original is closed so that only 198 refers to it.
    ASSERT_GE(::dup2(ends[0], handoverFd), 0);
    ::close(ends[0]);
    const QByteArray bytes = ProcessRelauncher::encodeSecrets(secrets);
    // All bytes are written, then the write end is closed, so the reader reaches end of file
    // instead of blocking.
    ASSERT_EQ(::write(ends[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(ends[1]);

    // A descriptor number other than the handover one yields no secrets, yet the flag and its
    // value are still removed from the arguments.
    QStringList other { "velmora", "--secrets-fd", "0" };
    EXPECT_TRUE(ProcessRelauncher::takeHandedOverSecrets(other).isEmpty());
    EXPECT_EQ(other, QStringList { "velmora" });

    // Only the secrets flag and its value are removed; other options stay in place.
    QStringList arguments { "velmora", "--sync-url=https://a.example/", "--secrets-fd", "198" };
    EXPECT_EQ(ProcessRelauncher::takeHandedOverSecrets(arguments), secrets);
    EXPECT_EQ(arguments, (QStringList { "velmora", "--sync-url=https://a.example/" }));
    // An fcntl result of -1 means the descriptor is no longer open, so a second read could not get
    // the secrets again.
    EXPECT_EQ(::fcntl(handoverFd, F_GETFD), -1) << "closed once read";
    // Input that is not valid JSON decodes to an empty map rather than failing.
    EXPECT_TRUE(ProcessRelauncher::decodeSecrets("not json").isEmpty());
}

} // namespace
