/*
 * Builds each card panel test on a migrated database in a temporary folder, seeded with one
 * account, and records every call the panel makes out of itself. SetUp runs in a fixed order: the
 * queue is opened and prepared and made shared, then the data folder and the settings holding the
 * login, then the account is seeded into that folder, and the clock is set to the seed's time.
 * services() wires each panel callback to the counters and lists below, and open() keeps every
 * panel in panels until TearDown. value, exec, count and cardField run SQL synchronously on the
 * same queue the panels write through.
 */
#pragma once

#include "Controls/MSDCustomTextView.h"
#include "Controls/TaskClipView.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Boards/Cards/CardPanelController.h"
#include "ViewControllers/Task/Chat/ChatModel.h"
#include "ViewControllers/Task/Chat/ChatView.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FakeVoicePlayer.h"
#include "support/FakeVoiceRecorder.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingDesktopFiles.h"
#include "support/TempDir.h"
#include "support/RetiredWorkers.h"

#include <QDir>
#include <QMenu>
#include <QToolButton>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// The fixture account in a fresh migrated database with its attachments on disk, signed in as
// its owner, and the panel's services as recording fakes: syncs, events, board rebuilds, the
// pane, the clipboard, toasts, downloads (the test finishes them), the desktop, the voice
// recorder and player, the alerts. The records' removal hook reaches the panel, as App wires it.
class CardPanelFixture : public ::testing::Test
{
protected:
    // A download the panel asked for; it stays unfinished until the test calls done with true or
    // false.
    struct Download
    {
        CardFile link;
        std::function<void(bool)> done;
    };

    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        // A fatal assertion returns from SetUp, so the steps after a failed open or prepare are
        // skipped.
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        // Holds a raw pointer to the queue; declared after queue, it is destroyed first.
        shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        root = dir.filePath(QStringLiteral("VIDO"));
        ASSERT_TRUE(QDir().mkpath(root));
        DataFolder::setShared(root);
        folder = std::make_unique<DataFolder>(root);
        recordings = dir.filePath(QStringLiteral("Documents"));
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr);
        // The login is stored and made shared before seeding.
        settings->setValue(login, SETTINGS_KEY::Login);
        SDUserDefaults::setShared(settings.get());
        FixtureAccount::Options options;
        options.login = login;
        options.folder = folder.get();
        Result<FixtureAccount::Seeded> s = FixtureAccount::seed(*queue, options);
        ASSERT_TRUE(s.ok()) << s.error().detail.toStdString();
        seeded = *s;
        // The clock starts at the seed's own time, so times the panel writes line up with the
        // seeded records.
        clock.setNow(options.now);
        player = new FakeVoicePlayer;
        playback = std::make_unique<VoicePlayback>(player);
        RecordHooks::Functions hooks;
        // Each removed attachment's link uid is appended here.
        hooks.cardFileRemoved = [this](const QString &linkUid) { removedLinks << linkUid; };
        recordHooks = std::make_unique<RecordHooks::Scoped>(hooks);
    }

    void TearDown() override
    {
        // Panels go first so that their workers retire, and those are joined before the hooks and
        // the playback they may still call are released.
        panels.clear();
        joinRetiredWorkers();
        recordHooks.reset();
        playback.reset();
        // Clears the shared pointer before the settings member it points to is destroyed with the
        // fixture.
        SDUserDefaults::setShared(nullptr);
    }

    // Each call builds a fresh set whose callbacks capture this, so the fixture must outlive every
    // panel given one. Card and chat callbacks feed the same syncs, updates and events, so a count
    // does not tell which side asked.
    CardPanelServices services()
    {
        CardPanelServices s;
        s.queue = queue.get();
        s.folder = folder.get();
        s.clock = &clock;
        s.zone = QTimeZone::utc();
        s.login = [this] { return login; };
        s.startSync = [this](bool) { ++syncs; };
        s.postEvent = [this](const QString &event) { events << event; };
        s.updateAll = [this] { ++updates; };
        s.recreateBoard = [this] { ++boardRebuilds; };
        s.hideRightView = [this] { ++paneCloses; };
        s.copyText = [this](const QString &text) { copied << text; };
        s.showToast = [this](const QString &text) { toasts << text; };
        s.performerTitle = [](const QString &) -> std::optional<QString> { return std::nullopt; };
        s.downloadFile = [this](const CardFile &link, QObject *, std::function<void(bool)> done) {
            downloads.push_back({ link, std::move(done) });
        };
        ChatServices &chat = s.chat;
        chat.queue = queue.get();
        chat.folder = folder.get();
        chat.clock = &clock;
        chat.login = [this] { return login; };
        chat.startSync = [this](bool) { ++syncs; };
        chat.postEvent = [this](const QString &event) { events << event; };
        chat.updateLists = [this] { ++updates; };
        chat.downloadFile = [this](const ChatFileLink &link, QObject *, std::function<void(bool)> done) {
            // Only card attachments are recorded; any other link kind is dropped and its done is
            // never called.
            if (const CardFile *card = std::get_if<CardFile>(&link))
                downloads.push_back({ *card, std::move(done) });
        };
        chat.desktop = &desktop;
        chat.playback = playback.get();
        // Ownership goes to the caller; recorder only points at the latest one made and is not
        // cleared when it is destroyed.
        chat.makeRecorder = [this]() -> std::unique_ptr<VoiceRecorder> {
            auto made = std::make_unique<FakeVoiceRecorder>();
            recorder = made.get();
            return made;
        };
        chat.recordingsFolder = recordings;
        chat.openProgramLink = [this](const QUrl &url) {
            // Stored percent-decoded, so a link compares as it was typed, braces included.
            programLinks << QUrl::fromPercentEncoding(url.toEncoded());
        };
        chat.openExternalLink = [this](const QUrl &url) { externalLinks << url.toString(); };
        s.keptEdits = keptEdits;
        return s;
    }

    // A panel showing `cardUid`, loaded.
    CardMVC &open(const QString &cardUid)
    {
        auto panel = std::make_unique<CardMVC>(services());
        panel->resize(400, 720);
        panel->show(cardUid);
        // EXPECT rather than ASSERT, so a panel that never loads is still kept and returned.
        EXPECT_TRUE(waitUntil([&] { return panel->controller().isLoaded(); }));
        // Lets the events queued by the load run before the test acts on the panel.
        drainEvents();
        panels.push_back(std::move(panel));
        return *panels.back();
    }

    // Runs the event loop until `until` holds (the worker's write and its snapshot), then lets
    // what is queued run.
    void settle(const std::function<bool()> &until)
    {
        EXPECT_TRUE(waitUntil(until));
        drainEvents();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed fetch gives an invalid QVariant, which count reads as 0 and cardField as an
        // empty string.
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        // The assertion returns only from this helper; the calling test goes on after it.
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    int count(const QString &sql, const QVariantList &args = {}) { return value(sql, args).toInt(); }
    QString cardField(const QString &cardUid, const QString &column)
    {
        // The column name is spliced into the SQL text, while the uid is bound as a parameter.
        return value(QStringLiteral("select %1 from Cards where uid = ?").arg(column), { cardUid }).toString();
    }

    // Declared first, so it is destroyed last, after every member that uses files in it.
    TempDir dir;
    QString root;
    QString recordings;
    QString login = QStringLiteral("demo@velmora.example");
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<SDUserDefaults> settings;
    FixtureAccount::Seeded seeded;
    FakeClock clock;
    FakeVoicePlayer *player = nullptr; // owned by playback
    std::unique_ptr<VoicePlayback> playback;
    std::unique_ptr<RecordHooks::Scoped> recordHooks;
    RecordingDesktopFiles desktop;
    RecordingAlertPresenter alerts;
    // The most recent recorder from makeRecorder, not owned; null until one is made.
    FakeVoiceRecorder *recorder = nullptr;
    int syncs = 0;
    int updates = 0;
    int boardRebuilds = 0;
    int paneCloses = 0;
    QStringList events;
    QStringList copied;
    QStringList toasts;
    QStringList removedLinks;
    QStringList programLinks; // vl:// links opened inside the program
    QStringList externalLinks; // web links handed to the desktop
    // Kept in request order; each entry waits for the test to call its done.
    std::vector<Download> downloads;
    std::vector<std::unique_ptr<CardMVC>> panels;
    // Given to the panels opened from now on (null: refused writes are not kept).
    KeptEdits *keptEdits = nullptr;
};

} // namespace velmora::test
