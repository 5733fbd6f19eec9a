/*
 * Gives each sync test a database file in a temporary directory, opened through DbQueue and
 * migrated by DatabaseSetup. It also provides an SDUserDefaults built with the FakeClock,
 * SDSyncSettings over it, and a FakeSyncTransport::Script. environment() wires these into an
 * SDSync::Environment and turns the window and wizard callbacks into fields the tests read. exec,
 * value and rows run SQL synchronously on the queue. Members are destroyed in reverse order, so
 * syncSettings goes before the defaults it was built from, and queue goes before dir.
 */
#pragma once

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDSync.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FakeSyncTransport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

using Outcome = FakeSyncTransport::Outcome;

// The messages a full-list run sends, in order; tests compare script.messages() against it.
inline const QStringList &fullMessages()
{
    static const QStringList list { "CreateSession", "VerifyUser", "ProcessAll", "PutAll",
        "downloadPhotos", "uploadFiles" };
    return list;
}

// The incremental list: no CreateSession, and GetSessionChanges and ClearSessionChanges come
// between ProcessAll and PutAll.
inline const QStringList &incrementalMessages()
{
    static const QStringList list { "VerifyUser", "ProcessAll", "GetSessionChanges",
        "ClearSessionChanges", "PutAll", "downloadPhotos", "uploadFiles" };
    return list;
}

// The localized text that lastSyncDate is expected to hold after a run that ended early.
inline QString syncProcessText()
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_SYNC_PROCESS"));
}

// A migrated database, a memory-only settings store with a signed-in account, the synchronised
// settings and a scripted transport.
class SyncFixture : public ::testing::Test
{
public:
    using K = SETTINGS_KEY;

    // A failed ASSERT here returns from SetUp, and gtest then skips the test body. The stored
    // login and password give each run credentials unless a test clears them.
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());

        defaults = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        syncSettings = std::make_unique<SDSyncSettings>(*defaults);
        defaults->setValue(QStringLiteral("a@b.c"), K::Login);
        defaults->setValue(QStringLiteral("pw-123456"), K::Password);
    }

    // Each call builds a new Environment. Every run draws its transport and transfer steps from
    // the same script, so outcomes queued on the script reach the next run. The lambdas capture
    // this, so an Environment must not outlive the fixture.
    SDSync::Environment environment()
    {
        SDSync::Environment env;
        env.defaults = defaults.get();
        env.queue = queue.get();
        env.syncSettings = syncSettings.get();
        env.makeTransport = script.factory();
        env.downloadPhotos = script.transferStep(QStringLiteral("downloadPhotos"));
        env.uploadFiles = script.transferStep(QStringLiteral("uploadFiles"));
        env.showMainWindow = [this]() { ++mainWindowShown; };
        // Reports signInNow once and clears it, so a second read in the same run sees false.
        env.takeSignInNow = [this]() {
            const bool was = signInNow;
            signInNow = false;
            return was;
        };
        env.setShowStartupWizard = [this]() { showStartupWizard = true; };
        return env;
    }

    // A failed ASSERT inside this void helper returns only from exec, and the calling test goes
    // on.
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    // A query error gives an invalid QVariant, which then shows up as a mismatch in the caller's
    // EXPECT.
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    Rows rows(const QString &sql)
    {
        return queue->sync([&](Database &db) { return db.fetchAll(sql).valueOr(Rows()); });
    }
    // Adds a tag row with the given usn and needSendObject mark, and fixed name and creator.
    void addTag(const QString &uid, int usn, int needSend)
    {
        exec(QStringLiteral("INSERT INTO tags (uid, usn, needSendObject, name, creatorEmail) "
                            "VALUES (?, ?, ?, 'n', 'a@b.c')"),
            { uid, usn, needSend });
    }

    TempDir dir;
    FakeClock clock;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> defaults;
    std::unique_ptr<SDSyncSettings> syncSettings;
    FakeSyncTransport::Script script;

    // Counted by the showMainWindow callback; tests reset it before each run.
    int mainWindowShown = 0;
    // Read once per run through takeSignInNow.
    bool signInNow = false;
    bool showStartupWizard = false;
};

} // namespace velmora::test
