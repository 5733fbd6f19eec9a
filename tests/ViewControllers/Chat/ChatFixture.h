#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/TaskFile.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Task/Chat/TaskChatController.h"
#include "ViewControllers/Task/Chat/TaskChatModel.h"
#include "ViewControllers/Task/Chat/TaskChatView.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FakeVoicePlayer.h"
#include "support/FakeVoiceRecorder.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingDesktopFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// The fixture account in a fresh migrated database with its attachments on disk, signed in as
// its owner, and the chat's services as recording fakes: syncs, events, task-list refreshes,
// downloads (the test finishes them), the desktop, the voice recorder and player, the alerts.
class ChatFixture : public ::testing::Test
{
protected:
    struct Download
    {
        TaskFile link;
        QPointer<QObject> delegate;
        std::function<void(bool)> done;
    };

    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        root = dir.filePath(QStringLiteral("VIDO"));
        ASSERT_TRUE(QDir().mkpath(root));
        DataFolder::setShared(root);
        folder = std::make_unique<DataFolder>(root);
        recordings = dir.filePath(QStringLiteral("Documents"));
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr);
        settings->setValue(login, SETTINGS_KEY::Login);
        SDUserDefaults::setShared(settings.get());
        FixtureAccount::Options options;
        options.login = login;
        options.folder = folder.get();
        Result<FixtureAccount::Seeded> s = FixtureAccount::seed(*queue, options);
        ASSERT_TRUE(s.ok()) << s.error().detail.toStdString();
        seeded = *s;
        clock.setNow(options.now);
        player = new FakeVoicePlayer;
        playback = std::make_unique<VoicePlayback>(player);
    }

    void TearDown() override
    {
        views.clear();
        playback.reset();
        SDUserDefaults::setShared(nullptr);
    }

    TaskChatServices services()
    {
        TaskChatServices s;
        s.queue = queue.get();
        s.folder = folder.get();
        s.clock = &clock;
        s.login = [this] { return login; };
        s.isDirector = [this] { return director; };
        s.startSync = [this](bool) { ++syncs; };
        s.postEvent = [this](const QString &event) { events << event; };
        s.updateTaskList = [this] { ++taskListUpdates; };
        s.downloadFile = [this](const TaskFile &link, QObject *delegate, std::function<void(bool)> done) {
            downloads.push_back({ link, delegate, std::move(done) });
        };
        s.desktop = &desktop;
        s.playback = playback.get();
        s.makeRecorder = [this]() -> std::unique_ptr<VoiceRecorder> {
            auto made = std::make_unique<FakeVoiceRecorder>();
            if (recorderSetUp)
                recorderSetUp(*made);
            recorder = made.get();
            return made;
        };
        s.recordingsFolder = recordings;
        s.openProgramLink = [this](const QUrl &url) { programLinks << url.toString(); };
        s.openExternalLink = [this](const QUrl &url) { externalLinks << url.toString(); };
        s.chooseFiles = [this](QWidget *, std::function<void(const QStringList &)> done) {
            if (chosenFiles)
                done(*chosenFiles);
        };
        return s;
    }

    // A chat pane showing `taskUid` (the fixture's chat by default), its rows loaded.
    TaskChatView &openChat(QString taskUid = QString())
    {
        auto view = std::make_unique<TaskChatView>(services());
        view->setAnimated(false);
        view->resize(420, 640);
        view->showTask(taskUid.isEmpty() ? seeded.taskWithChat : taskUid);
        EXPECT_TRUE(waitUntil([&] { return view->controller().isLoaded(); }));
        views.push_back(std::move(view));
        return *views.back();
    }

    // Runs the event loop until the chat's worker has done what was asked before now and its
    // snapshot, if any, arrived.
    void settle(TaskChatView &view, int rows = -1)
    {
        if (rows >= 0) {
            EXPECT_TRUE(waitUntil([&] { return view.controller().model()->rowCount() == rows; }))
                << "rows: " << view.controller().model()->rowCount();
        }
        drainEvents();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    int count(const QString &sql, const QVariantList &args = {}) { return value(sql, args).toInt(); }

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
    RecordingDesktopFiles desktop;
    RecordingAlertPresenter alerts;
    FakeVoiceRecorder *recorder = nullptr; // the last one made, owned by the chat
    std::function<void(FakeVoiceRecorder &)> recorderSetUp;
    std::optional<QStringList> chosenFiles;
    bool director = false;
    int syncs = 0;
    int taskListUpdates = 0;
    QStringList events;
    QStringList programLinks;
    QStringList externalLinks;
    std::vector<Download> downloads;
    std::vector<std::unique_ptr<TaskChatView>> views;
};

} // namespace velmora::test
