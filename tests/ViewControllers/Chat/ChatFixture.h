#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/FileManager.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/File.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Fixture/FixtureAccount.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Task/Chat/ChatController.h"
#include "ViewControllers/Task/Chat/ChatModel.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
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

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// Test names and failures name a chat's owner in words.
inline void PrintTo(ChatOwner owner, std::ostream *out)
{
    *out << (owner == ChatOwner::Task ? "task" : "card");
}

} // namespace velmora

namespace velmora::test {

// The fixture account in a fresh migrated database with its attachments on disk, signed in as
// its owner, and the chat's services as recording fakes: syncs, events, list refreshes,
// downloads (the test finishes them), the desktop, the voice recorder and player, the alerts.
// A chat of either owner: the fixture's task chat, or the same chat copied into a card.
class ChatFixture : public ::testing::Test
{
protected:
    struct Download
    {
        ChatFileLink link;
        QPointer<QObject> delegate;
        std::function<void(bool)> done;
        QString fileUid() const
        {
            return std::visit([](const auto &record) { return record.fileUid(); }, link);
        }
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
        kept.setDelays(std::chrono::hours(1), std::chrono::hours(1));
        player = new FakeVoicePlayer;
        playback = std::make_unique<VoicePlayback>(player);
    }

    void TearDown() override
    {
        // A chat whose pane goes while its recording is still ending outlives the pane until
        // the recorder has finished: it goes, and its worker retires, before the database does.
        std::vector<QPointer<ChatController>> controllers;
        for (const std::unique_ptr<ChatView> &view : views)
            controllers.emplace_back(&view->controller());
        views.clear();
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return std::all_of(controllers.begin(), controllers.end(),
                [](const QPointer<ChatController> &c) { return c.isNull(); });
        })) << "a chat that outlived its pane for a recording did not go";
        kept.forgetAll();
        joinRetiredWorkers();
        playback.reset();
        SDUserDefaults::setShared(nullptr);
    }

    ChatServices services()
    {
        ChatServices s;
        s.queue = queue.get();
        s.folder = folder.get();
        s.clock = &clock;
        s.login = [this] { return login; };
        s.isDirector = [this] { return director; };
        s.startSync = [this](bool) { ++syncs; };
        s.postEvent = [this](const QString &event) { events << event; };
        s.updateLists = [this] { ++listUpdates; };
        s.downloadFile = [this](const ChatFileLink &link, QObject *delegate, std::function<void(bool)> done) {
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
        s.keptEdits = &kept;
        s.chooseFiles = [this](QWidget *, std::function<void(const QStringList &)> done) {
            if (chosenFiles)
                done(*chosenFiles);
        };
        return s;
    }

    // A chat pane showing `taskUid` (the fixture's chat by default), its rows loaded.
    ChatView &openChat(QString taskUid = QString())
    {
        return openChat(ChatOwner::Task, taskUid.isEmpty() ? seeded.taskWithChat : taskUid);
    }
    ChatView &openChat(ChatOwner owner, const QString &ownerUid)
    {
        auto view = std::make_unique<ChatView>(owner, services());
        view->setAnimated(false);
        view->resize(420, 640);
        view->showOwner(ownerUid);
        EXPECT_TRUE(waitUntil([&] { return view->controller().isLoaded(); }));
        views.push_back(std::move(view));
        return *views.back();
    }

    // The tables a chat of `owner` keeps its rows in.
    struct ChatTables
    {
        QString messages;
        QString links;
        QString ownerColumn;
    };
    static ChatTables tablesOf(ChatOwner owner)
    {
        if (owner == ChatOwner::Task)
            return { QStringLiteral("TaskMessages"), QStringLiteral("TaskFiles"), QStringLiteral("taskUid") };
        return { QStringLiteral("CardMessages"), QStringLiteral("CardFiles"), QStringLiteral("cardUid") };
    }
    // The fixture's chat of `owner`: the task's, or its copy in a card. Answers the owner's uid.
    QString fixtureChat(ChatOwner owner)
    {
        return owner == ChatOwner::Task ? seeded.taskWithChat : copyTaskChatToCard();
    }

    // The fixture's task chat copied into a card without a chat of its own: the same messages
    // (the reply quoting its copy of the first, the deleted one deleted), and each file as a
    // file of its own with its bytes, so both chats show the same rows in the same order.
    // Answers the card's uid; `copies` maps each task row's uid to its card copy's.
    QString copyTaskChatToCard(QHash<QString, QString> *copies = nullptr)
    {
        const QString card = seeded.unsortedCard;
        QHash<QString, QString> uids;
        const std::vector<TaskMessage> messages = TaskMessage::fetchAll(
            *queue, QStringLiteral("select * from TaskMessages where taskUid = ?"), { seeded.taskWithChat });
        const std::vector<TaskFile> links = TaskFile::fetchAll(
            *queue, QStringLiteral("select * from TaskFiles where taskUid = ?"), { seeded.taskWithChat });
        for (const TaskMessage &m : messages)
            uids.insert(m.uid(), RecordIdentity::newUid());
        for (const TaskFile &l : links)
            uids.insert(l.uid(), RecordIdentity::newUid());
        Result<void> copied = queue->inTransaction([&](Database &db) -> Result<void> {
            for (const TaskMessage &m : messages) {
                CardMessage c { SDRecord::DecodeTag {} };
                c.setUid(uids.value(m.uid()));
                c.setCardUid(card);
                c.setCreatorEmail(m.creatorEmail());
                c.setMsg(m.msg());
                c.setIsDeleted(m.isDeleted());
                c.setCreateDate(m.createDate());
                c.setModifyDate(m.modifyDate());
                if (m.quoteUID() && !m.quoteUID()->isEmpty())
                    c.setQuoteUID(uids.value(*m.quoteUID(), *m.quoteUID()));
                c.setUsn(m.usn());
                if (Result<void> r = c.insert(db); !r.ok())
                    return r;
            }
            for (const TaskFile &l : links) {
                Result<std::optional<File>> stored = File::fetchOneWithUid(db, l.fileUid());
                if (!stored.ok())
                    return stored.error();
                CardFile c { SDRecord::DecodeTag {} };
                c.setUid(uids.value(l.uid()));
                c.setCardUid(card);
                c.setFileUid(stored->has_value() ? RecordIdentity::newUid() : l.fileUid());
                c.setCreatorEmail(l.creatorEmail());
                c.setFileName(l.fileName());
                c.setFileSize(l.fileSize());
                c.setFileVersion(l.fileVersion());
                c.setCreateDate(l.createDate());
                c.setOrder(l.order());
                c.setUsn(l.usn());
                if (Result<void> r = c.insert(db); !r.ok())
                    return r;
                if (!stored->has_value())
                    continue;
                File file = **stored;
                const std::optional<QString> from = file.pathToFile(false, *folder);
                const std::optional<QString> fromMini = file.pathToFile(true, *folder);
                file.setUid(c.fileUid());
                file.setId(std::nullopt);
                const std::optional<QString> to = file.pathToFile(false, *folder);
                const std::optional<QString> toMini = file.pathToFile(true, *folder);
                if (Result<void> r = FileManager::copyFiles({ { *from, *to, *fromMini, *toMini } }); !r.ok())
                    return r;
                if (Result<void> r = file.insert(db); !r.ok())
                    return r;
            }
            return {};
        });
        EXPECT_TRUE(copied.ok()) << copied.error().detail.toStdString();
        if (copies)
            *copies = uids;
        return card;
    }

    // The pane shown as a window would show it (never painted on screen), tall enough for the
    // fixture's whole chat: for clicks and key presses through the real view.
    ChatView &shown(ChatView &view)
    {
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.resize(440, 900);
        view.show();
        drainEvents();
        return view;
    }
    // Brings a row into view and answers its rectangle in the table's viewport.
    static QRect rowRect(ChatView &view, int r)
    {
        ChatTableView *table = view.table();
        table->scrollTo(table->model()->index(r, 0), QAbstractItemView::PositionAtCenter);
        drainEvents();
        return table->visualRect(table->model()->index(r, 0));
    }
    // The pointer moves over a widget (without a button, as a hover).
    static void hover(QWidget *widget, QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }
    // A right click on a row: the menu it pops up, or null for none.
    static QMenu *rightClick(ChatView &view, int r)
    {
        QWidget *viewport = view.table()->viewport();
        const QPoint at = rowRect(view, r).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &click);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    // Clicks the menu's entry titled with the text of `key`.
    static void choose(QMenu *menu, const char *key)
    {
        ASSERT_TRUE(menu);
        const QString title = SDLocalization::text(key);
        for (QAction *action : menu->actions()) {
            if (action->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        FAIL() << "no menu entry " << key;
    }

    // Runs the event loop until the chat's worker has done what was asked before now and its
    // snapshot, if any, arrived.
    void settle(ChatView &view, int rows = -1)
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
    int listUpdates = 0;
    QStringList events;
    QStringList programLinks;
    QStringList externalLinks;
    std::vector<Download> downloads;
    // The chats' kept messages, tried again only when a test asks.
    KeptEdits kept;
    std::vector<std::unique_ptr<ChatView>> views;
};

} // namespace velmora::test
