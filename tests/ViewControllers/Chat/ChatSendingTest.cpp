// Sending and attaching: a message with its quote, the hand-back of a finished task, what a
// failure keeps, and every way a file arrives (a pasted picture, a copied chat file, a copied
// local file, a drop, the dialog) with the checks on size, kind and names.

#include "ChatFixture.h"

#include "Controls/MSDCustomTextView.h"
#include "Controls/TaskClipView.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/File.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Sync/SDTaskFileDownloaderDelegate.h"
#include "Core/Task/Task.h"

#include "support/HeldQueue.h"
#include "support/HeldScreenWorker.h"

#include <QBuffer>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <functional>

#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class ChatSending : public ChatFixture
{
protected:
    // A task of another author, performed by `performer` (none: nobody), in `status`.
    QString task(const QString &uid, std::optional<QString> performer, TASK_STATUS status)
    {
        Task t(uid, QStringLiteral("Handed back?"), QStringLiteral("boss@x.com"));
        t.setPerformerEmail(performer);
        t.setStatus(status);
        t.setUsn(5);
        EXPECT_TRUE(t.insertToDB(*queue));
        return uid;
    }
    int status(const QString &uid)
    {
        return value(QStringLiteral("select status from Tasks where uid = ?"), { uid }).toInt();
    }
    QString localFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("outside/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = localFile(name, QByteArray());
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.resize(size);
        return path;
    }
    int files(const QString &taskUid)
    {
        return count(QStringLiteral("select count(*) from TaskFiles where taskUid = ?"), { taskUid });
    }
    QString alertText(int i) const { return alerts.requests.value(i).messageText; }
};

QByteArray png(QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x99, 0x66));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(ChatSending, AMessageCarriesTheQuoteOnceAndClearsTheInput)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    const QString quoted = chat.model()->rowAt(0)->uid;
    chat.quoteRow(0);
    ASSERT_TRUE(chat.quote());
    EXPECT_EQ(chat.quote()->uid, quoted);
    EXPECT_TRUE(chat.model()->stateAt(0).quoted);
    EXPECT_TRUE(view.quoteStrip()->isVisibleTo(&view));

    view.input()->setPlainText(QStringLiteral("Fine by me, see https://example.org/a"));
    QTest::keyClick(view.input(), Qt::Key_Return);
    EXPECT_TRUE(view.input()->toPlainText().isEmpty());
    EXPECT_FALSE(chat.quote()) << "the quote goes with the message";
    EXPECT_FALSE(view.quoteStrip()->isVisibleTo(&view));
    settle(view, 10);
    EXPECT_EQ(value(QStringLiteral("select quoteUID from TaskMessages where msg like 'Fine by me%'")).toString(), quoted);
    EXPECT_EQ(value(QStringLiteral("select creatorEmail from TaskMessages where msg like 'Fine by me%'")).toString(), login);
    EXPECT_EQ(events, QStringList { "push_sendmessage" });
    EXPECT_EQ(syncs, 1);
    const ChatBubbleRow &sent = *chat.model()->rowAt(9);
    EXPECT_TRUE(sent.own);
    EXPECT_TRUE(sent.quoteFound);

    // The next message carries none; a single blank is a message; Shift+Return breaks the line.
    view.input()->setPlainText(QStringLiteral(" "));
    view.input()->moveCursor(QTextCursor::End);
    QTest::keyClick(view.input(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.input()->toPlainText(), QStringLiteral(" \n"));
    QTest::keyClick(view.input(), Qt::Key_Return);
    settle(view, 11);
    EXPECT_TRUE(value(QStringLiteral("select quoteUID from TaskMessages where msg = ' \n'")).isNull());
    // Return in an empty box does nothing; the send button records a voice message instead.
    QTest::keyClick(view.input(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(chat.model()->rowCount(), 11);
    EXPECT_FALSE(chat.isRecording());
}

// A quit waits for the chat's worker: a message on its way to the database is named as its kept
// edit would be (the quit's question names it once), and the read of a file being opened is no
// change of the person's.
TEST_F(ChatSending, AQuitNamesAMessageOnItsWayAndCountsNoRead)
{
    struct Case
    {
        const char *name;
        std::function<void(ChatView &)> start;
        QStringList named;
    };
    const Case cases[] = {
        { "a message sent",
            [](ChatView &view) {
                view.input()->setPlainText(QStringLiteral("On its way"));
                QTest::keyClick(view.input(), Qt::Key_Return);
            },
            { KeptEdits::describe(SDLoc::STR_KEPT_CHAT_MESSAGE(), QStringLiteral("On its way")) } },
        // Row 5: a document downloaded already.
        { "a file opened", [](ChatView &view) { view.controller().activateRow(5); }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatView &view = openChat();
        {
            HeldScreenWorker held(*queue, HeldScreenWorker::Hold::TheWorker);
            c.start(view);
            ASSERT_TRUE(waitUntil([&] { return held.reached(); }));
            const WriteDrain::Work pending = WriteDrain::shared().pendingWork();
            EXPECT_EQ(pending.named, c.named);
            EXPECT_EQ(pending.unnamed, 0);
        }
        ASSERT_TRUE(waitUntil([] { return WriteDrain::shared().pending() == 0; }));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskMessages where msg = 'On its way'")),
        1);
    EXPECT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }));
}

// Messages written on a clock ahead of this one sort after a message sent now: the chat scrolls
// to the message sent, not to its end.
TEST_F(ChatSending, AMessageSentComesIntoSightAboveLaterDatedOnes)
{
    const QString taskUid = seeded.taskWithChat;
    for (int i = 0; i < 6; ++i) {
        TaskMessage ahead(taskUid,
            QStringLiteral("Written tomorrow, line after line of it, number %1").arg(i).repeated(4),
            std::nullopt, clock);
        ahead.setCreatorEmail(QStringLiteral("colleague@x.com"));
        ahead.setCreateDate(clock.now().addDays(1).addSecs(i));
        ASSERT_TRUE(queue->sync([&](Database &db) { return ahead.insert(db); }).ok());
    }
    ChatView &view = shown(openChat(taskUid));
    const int rows = view.controller().model()->rowCount();
    view.resize(440, 360);
    drainEvents();
    ChatTableView *table = view.table();

    view.input()->setPlainText(QStringLiteral("Sent now"));
    QTest::keyClick(view.input(), Qt::Key_Return);
    settle(view, rows + 1);
    int sent = -1;
    for (int row = 0; row < view.controller().model()->rowCount(); ++row)
        if (view.controller().model()->rowAt(row)->text == QStringLiteral("Sent now"))
            sent = row;
    ASSERT_GE(sent, 0);
    ASSERT_LT(sent, view.controller().model()->rowCount() - 1) << "the later rows sort below it";
    const QModelIndex index = table->model()->index(sent, 0);
    EXPECT_TRUE(waitUntil([&] {
        return table->viewport()->rect().contains(table->visualRect(index));
    })) << "the message sent is out of sight";
}

TEST_F(ChatSending, AFailedSendKeepsTheTextAndTheQuote)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    exec(QStringLiteral("create trigger refuse_messages before insert on TaskMessages "
                        "begin select raise(abort, 'disk full'); end"));
    chat.quoteRow(2);
    view.input()->setPlainText(QStringLiteral("This must not get lost"));
    view.sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
    EXPECT_EQ(alertText(0), SDLocalization::localizedStringForKey(QStringLiteral("STR_CHAT_SEND_FAILED")));
    EXPECT_EQ(view.input()->toPlainText(), QStringLiteral("This must not get lost"));
    ASSERT_TRUE(chat.quote());
    EXPECT_EQ(chat.quote()->uid, chat.model()->rowAt(2)->uid);
    EXPECT_EQ(syncs, 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(chat.model()->rowCount(), 9);
}

TEST_F(ChatSending, AnythingButThePerformersWordHandsAFinishedTaskBack)
{
    struct Case
    {
        const char *name;
        std::optional<QString> performer;
        TASK_STATUS status;
        bool voice;
        TASK_STATUS expected;
    };
    const QString someone = QStringLiteral("pat@x.com");
    const Case cases[] = {
        { "ready, a message from the author", someone, TASK_STATUS::READY, false, TASK_STATUS::REFINE },
        { "rejected, a message", someone, TASK_STATUS::REJECTED, false, TASK_STATUS::REFINE },
        { "rejected, a voice message", someone, TASK_STATUS::REJECTED, true, TASK_STATUS::REJECTED },
        { "ready, a voice message", someone, TASK_STATUS::READY, true, TASK_STATUS::REFINE },
        { "ready, from the performer", login, TASK_STATUS::READY, false, TASK_STATUS::READY },
        { "in work", someone, TASK_STATUS::IN_WORK, false, TASK_STATUS::IN_WORK },
        { "ready, no performer", std::nullopt, TASK_STATUS::READY, false, TASK_STATUS::READY },
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = task(QStringLiteral("HB-%1").arg(++i), c.performer, c.status);
        ChatView &view = openChat(uid);
        const int updates = listUpdates;
        if (c.voice) {
            recorderSetUp = [](FakeVoiceRecorder &r) { r.durationMs = 2000; };
            view.sendButton()->click();
            ASSERT_TRUE(view.controller().isRecording());
            view.saveVoiceButton()->click();
        } else {
            view.input()->setPlainText(QStringLiteral("Please check again"));
            view.sendButton()->click();
        }
        ASSERT_TRUE(waitUntil([&] { return view.controller().model()->rowCount() == 1; }));
        drainEvents();
        EXPECT_EQ(status(uid), int(c.expected));
        EXPECT_EQ(listUpdates > updates, c.expected != c.status);
        if (c.expected != c.status) {
            EXPECT_EQ(value(QStringLiteral("select usn from Tasks where uid = ?"), { uid }).toInt(), 0);
        }
    }
}

TEST_F(ChatSending, FilesArriveByEveryWayWithTheirChecks)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    const QString taskUid = seeded.taskWithChat;
    const int before = files(taskUid);

    // A pasted picture: stored as JPEG, named by the UTC time, with its thumbnail.
    {
        QMimeData mime;
        mime.setData(QStringLiteral("image/png"), png());
        view.input()->setPlainText(QStringLiteral("half typed"));
        chat.paste(QString(), mime);
        ASSERT_TRUE(waitUntil([&] { return files(taskUid) == before + 1; }));
        const QString name = clock.now().toUTC().toString(QStringLiteral("dd-MM-yyyy HH-mm-ss")) + QStringLiteral(".jpg");
        const QString fileUid = value(QStringLiteral("select fileUid from TaskFiles where fileName = ?"), { name }).toString();
        ASSERT_FALSE(fileUid.isEmpty());
        EXPECT_TRUE(QFile::exists(root + QLatin1Char('/') + fileUid + QLatin1Char('/') + name));
        EXPECT_TRUE(QFile::exists(root + QLatin1Char('/') + fileUid + QStringLiteral("/mini_") + name));
        EXPECT_EQ(value(QStringLiteral("select isTempEntity from files where uid = ?"), { fileUid }).toInt(), 0);
        EXPECT_EQ(view.input()->toPlainText(), QStringLiteral("half typed")) << "a paste never eats the text";
    }
    // A copied chat file: a new file with the same name and bytes, by the user.
    {
        const ChatBubbleRow document = *chat.model()->rowAt(5);
        chat.paste(document.fileUid, QMimeData());
        ASSERT_TRUE(waitUntil([&] { return files(taskUid) == before + 2; }));
        const QString copyUid = value(QStringLiteral("select fileUid from TaskFiles where fileName = ? and fileUid <> ?"),
            { document.fileName, document.fileUid }).toString();
        ASSERT_FALSE(copyUid.isEmpty());
        EXPECT_NE(copyUid, document.fileUid);
        EXPECT_EQ(value(QStringLiteral("select creatorEmail from files where uid = ?"), { copyUid }).toString(), login);
        QFile original(document.localPath);
        QFile copy(root + QLatin1Char('/') + copyUid + QLatin1Char('/') + document.fileName);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), original.readAll());
    }
    // A copied local file: stored under its own name; a PDF is never read as a picture.
    {
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(localFile(QStringLiteral("minutes.pdf"), "%PDF-1.4 minutes")) });
        chat.paste(QString(), mime);
        ASSERT_TRUE(waitUntil([&] { return files(taskUid) == before + 3; }));
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where fileName = 'minutes.pdf'")), 1);
    }
    // A drop on the chat.
    {
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(localFile(QStringLiteral("plan.txt"), "the plan")) });
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.dropArea(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.dropArea(), &drop);
        ASSERT_TRUE(waitUntil([&] { return files(taskUid) == before + 4; }));
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where fileName = 'plan.txt'")), 1);
    }
    EXPECT_TRUE(alerts.requests.isEmpty());
    settle(view, 13);

    // Exactly 50 MiB passes; one byte more is refused, named, and nothing is stored for it.
    {
        const QString limit = sparseFile(QStringLiteral("exact.bin"), 52428800);
        const QString over = sparseFile(QStringLiteral("movie.mov"), 52428801);
        chosenFiles = QStringList { limit, over };
        view.attachButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
        EXPECT_EQ(alertText(0),
            SDLocalization::localizedStringForKey(QStringLiteral("STR_FAILED_ATTACH_FILES")) + QStringLiteral(" movie.mov"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where fileName = 'exact.bin'")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where fileName = 'movie.mov'")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from files where fileName = 'movie.mov'")), 0);
        EXPECT_TRUE(events.contains(QStringLiteral("push_attachfiles")));
    }
    // A pipe is no file: refused by name whether pasted or chosen, and never opened (it would block).
    {
        alerts.requests.clear();
        const QString fifo = dir.filePath(QStringLiteral("outside/pipe.txt"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(fifo) });
        chat.paste(QString(), mime);
        chat.attachFiles({ fifo });
        ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 2; }));
        const QString refused = SDLocalization::localizedStringForKey(QStringLiteral("STR_CHAT_FILES_NOT_ATTACHED"))
            + QStringLiteral(" pipe.txt");
        EXPECT_EQ(alertText(0), refused);
        EXPECT_EQ(alertText(1), refused);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where fileName = 'pipe.txt'")), 0);
    }
    // A pasted reference that is not a uid, or names no file here, attaches nothing.
    {
        const int now = files(taskUid);
        chat.paste(QStringLiteral("../../etc"), QMimeData());
        chat.paste(QStringLiteral("NO-SUCH-FILE"), QMimeData());
        drainEvents();
        chat.paste(QString(), QMimeData());
        settle(view);
        EXPECT_EQ(files(taskUid), now);
    }
}

TEST_F(ChatSending, NamesFromTheServerNeverLeaveTheDataFolder)
{
    // A link whose name climbs out of its folder, with a file row claiming it is here.
    exec(QStringLiteral("insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, fileVersion, createDate) "
                        "values ('EVIL-LINK', ?, 'EVIL-FILE', 'x@x.com', '../../outside.txt', 1, '2026-03-02 08:59:00.000')"),
        { seeded.taskWithChat });
    exec(QStringLiteral("insert into files (uid, creatorEmail, fileName, usn) values ('EVIL-FILE', 'x@x.com', '../../outside.txt', 1)"));
    QFile planted(dir.filePath(QStringLiteral("outside.txt")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("not yours");
    planted.close();
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    const int row = chat.model()->rowOfUid(QStringLiteral("EVIL-LINK"));
    ASSERT_GE(row, 0);
    const ChatBubbleRow evil = *chat.model()->rowAt(row);
    EXPECT_FALSE(evil.downloaded) << "a refused path is never on this computer";
    EXPECT_TRUE(evil.localPath.isEmpty());
    EXPECT_TRUE(chat.menuFor(row).empty());
    chat.activateRow(row);
    drainEvents();
    ASSERT_EQ(downloads.size(), 1u);
    // The download refuses such a name itself; were it to report a stored file, the open still
    // finds no checked path.
    downloads.front().done(true);
    ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
    EXPECT_TRUE(desktop.opened.isEmpty());
    // Pasting its reference copies nothing from outside either.
    chat.paste(QStringLiteral("EVIL-FILE"), QMimeData());
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 2; }));
    EXPECT_EQ(count(QStringLiteral("select count(*) from files where fileName = '../../outside.txt'")), 1);
}

TEST_F(ChatSending, OpeningFilesGoesThroughTheOneRule)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    // A downloaded document opens.
    chat.activateRow(5);
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }));
    EXPECT_TRUE(desktop.opened.first().endsWith(QStringLiteral("/Delivery terms.txt")));
    // A message and a voice message open nothing.
    chat.activateRow(0);
    chat.activateRow(6);
    drainEvents();
    EXPECT_EQ(desktop.opened.size(), 1);

    // A script is shown in its folder, after asking, never run.
    chat.attachFiles({ localFile(QStringLiteral("setup.sh"), "#!/bin/sh\nrm -rf ~\n") });
    ASSERT_TRUE(waitUntil([&] { return chat.model()->rowCount() == 10; }));
    const int script = chat.model()->rowCount() - 1;
    alerts.answers = { 1 }; // No
    chat.activateRow(script);
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 1; }));
    EXPECT_TRUE(alerts.requests.first().messageText.contains(QStringLiteral("setup.sh")));
    EXPECT_TRUE(desktop.revealed.isEmpty());
    alerts.answers = { 0 }; // Yes
    chat.activateRow(script);
    ASSERT_TRUE(waitUntil([&] { return desktop.revealed.size() == 1; }));
    EXPECT_TRUE(desktop.revealed.first().endsWith(QStringLiteral("/setup.sh")));
    EXPECT_EQ(desktop.opened.size(), 1);

    // A file not here yet is downloaded with its row following the progress, then opened.
    exec(QStringLiteral("delete from files where uid = ?"), { chat.model()->rowAt(1)->fileUid });
    ASSERT_TRUE(waitUntil([&] { return !chat.model()->rowAt(1)->downloaded; }));
    const ChatBubbleRow picture = *chat.model()->rowAt(1);
    EXPECT_EQ(picture.fileKind, ChatBubbleRow::FileKind::Other);
    chat.activateRow(1);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads.front().fileUid(), picture.fileUid);
    auto *delegate = dynamic_cast<SDTaskFileDownloaderDelegate *>(downloads.front().delegate.data());
    ASSERT_TRUE(delegate);
    delegate->taskFileDownloader(nullptr, 0.5f);
    EXPECT_FLOAT_EQ(chat.model()->stateAt(1).progress, 0.5f);
    exec(QStringLiteral("insert into files (uid, creatorEmail, fileName, usn, existMini) values (?, 'x', ?, 1, 1)"),
        { picture.fileUid, picture.fileName });
    delegate->taskFileDownloaderCompleteDownload(nullptr, QString());
    EXPECT_LT(chat.model()->stateAt(1).progress, 0.f);
    downloads.front().done(true);
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 2; }));
    EXPECT_TRUE(desktop.opened.last().endsWith(picture.fileName));
}

namespace {

class ChatKeptSend : public ChatFixture, public ::testing::WithParamInterface<ChatOwner>
{
protected:
    // The owner's chat with messages, and another chat to turn to.
    QString chatWithMessages() const
    {
        return GetParam() == ChatOwner::Task ? seeded.taskWithChat : seeded.cardWithChat;
    }
    QString anotherChat() const
    {
        return GetParam() == ChatOwner::Task ? seeded.trackedTask : seeded.unsortedCard;
    }
    // From now on the database refuses every message of the owner's kind, as a full disk does.
    void refuseMessages()
    {
        exec(QStringLiteral("create trigger refuse_messages before insert on %1 "
                            "begin select raise(abort, 'disk full'); end")
                 .arg(tablesOf(GetParam()).messages));
    }
};

} // namespace

// A message the database refuses keeps its text for the chat it was typed in: refused after the
// user turned to another task or card, it is not put into that one's box, and comes back (with
// its quote) when its own chat is shown again; refused while the next message is being typed,
// it goes before that one, which stays as typed.
TEST_P(ChatKeptSend, ARefusedMessageComesBackInItsOwnChat)
{
    const ChatOwner owner = GetParam();
    const QString first = owner == ChatOwner::Task ? seeded.taskWithChat : seeded.cardWithChat;
    const QString second = owner == ChatOwner::Task ? seeded.trackedTask : seeded.unsortedCard;
    ChatView &view = shown(openChat(owner, first));
    ChatController &chat = view.controller();
    int quoted = -1;
    for (int row = 0; row < chat.model()->rowCount() && quoted < 0; ++row)
        if (chat.model()->rowAt(row)->kind == ChatBubbleRow::Kind::Message)
            quoted = row;
    ASSERT_GE(quoted, 0);
    const QString quotedUid = chat.model()->rowAt(quoted)->uid;
    exec(QStringLiteral("create trigger refuse_messages before insert on %1 "
                        "begin select raise(abort, 'disk full'); end")
             .arg(tablesOf(owner).messages));

    // Sent, then another chat shown before the database answers.
    chat.quoteRow(quoted);
    view.input()->setFocus();
    QTest::keyClicks(view.input(), QStringLiteral("Typed for the first"));
    {
        HeldQueue sync(*queue);
        QTest::keyClick(view.input(), Qt::Key_Return);
        EXPECT_TRUE(view.input()->toPlainText().isEmpty());
        view.showOwner(second);
    }
    ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty() && chat.isLoaded(); }));
    EXPECT_EQ(alerts.requests.front().messageText,
        SDLocalization::localizedStringForKey(QStringLiteral("STR_CHAT_SEND_FAILED_KEPT")));
    EXPECT_TRUE(view.input()->toPlainText().isEmpty()) << "never in another chat's box";
    EXPECT_FALSE(chat.quote());
    view.showOwner(first);
    ASSERT_TRUE(waitUntil([&] { return chat.isLoaded(); }));
    drainEvents();
    EXPECT_EQ(view.input()->toPlainText(), QStringLiteral("Typed for the first"));
    ASSERT_TRUE(chat.quote());
    EXPECT_EQ(chat.quote()->uid, quotedUid);
    // Shown once: turning away and back again brings nothing more.
    view.input()->clear();
    view.showOwner(second);
    view.showOwner(first);
    ASSERT_TRUE(waitUntil([&] { return chat.isLoaded(); }));
    EXPECT_TRUE(view.input()->toPlainText().isEmpty());

    // Refused while the next message is typed: both are kept, the typing undisturbed.
    alerts.requests.clear();
    view.input()->setFocus();
    QTest::keyClicks(view.input(), QStringLiteral("One"));
    {
        HeldQueue sync(*queue);
        QTest::keyClick(view.input(), Qt::Key_Return);
        QTest::keyClicks(view.input(), QStringLiteral("Tw"));
    }
    ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
    QTest::keyClicks(view.input(), QStringLiteral("o"));
    EXPECT_EQ(view.input()->toPlainText(), QStringLiteral("One\nTwo"));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from %1 where msg in ('One', 'Typed for the first')")
                  .arg(tablesOf(owner).messages)),
        0);
}

// Two messages, each quoting a message of its own, refused once the person has turned to
// another chat: they stay two, each with its quote. When the cause clears they are stored on
// their own, in the order they were sent, each once; nothing of them comes back into the box.
TEST_P(ChatKeptSend, TwoRefusedMessagesKeepTheirOwnQuotes)
{
    const ChatOwner owner = GetParam();
    const QString first = owner == ChatOwner::Task ? seeded.taskWithChat : seeded.cardWithChat;
    const QString second = owner == ChatOwner::Task ? seeded.trackedTask : seeded.unsortedCard;
    const QString table = tablesOf(owner).messages;
    ChatView &view = shown(openChat(owner, first));
    ChatController &chat = view.controller();
    std::vector<int> quotable;
    for (int row = 0; row < chat.model()->rowCount() && quotable.size() < 2; ++row)
        if (chat.model()->rowAt(row)->kind == ChatBubbleRow::Kind::Message)
            quotable.push_back(row);
    ASSERT_EQ(quotable.size(), 2u);
    const QStringList quotedUids { chat.model()->rowAt(quotable[0])->uid,
        chat.model()->rowAt(quotable[1])->uid };
    exec(QStringLiteral("create trigger refuse_messages before insert on %1 "
                        "begin select raise(abort, 'disk full'); end")
             .arg(table));

    const QStringList texts { QStringLiteral("First, on its quote"),
        QStringLiteral("Second, on another") };
    {
        HeldQueue sync(*queue);
        for (int i = 0; i < 2; ++i) {
            chat.quoteRow(quotable[size_t(i)]);
            ASSERT_TRUE(chat.quote());
            view.input()->setFocus();
            QTest::keyClicks(view.input(), texts[i]);
            QTest::keyClick(view.input(), Qt::Key_Return);
        }
        view.showOwner(second);
    }
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 2 && chat.isLoaded(); }));
    EXPECT_EQ(alerts.requests[1].messageText,
        SDLocalization::localizedStringForKey(
            QStringLiteral("STR_CHAT_SEND_FAILED_KEPT_WITH_OTHERS")));

    exec(QStringLiteral("drop trigger refuse_messages"));
    kept.retryNow();
    ASSERT_TRUE(waitUntil([&] { return kept.isEmpty() && kept.idle(); }));
    const QString sent
        = QStringLiteral("select %2 from %1 where msg in (?, ?) order by createDate").arg(table);
    const auto column = [&](const char *name) {
        QStringList values;
        const QString sql = sent.arg(QString::fromLatin1(name));
        const Rows stored = queue->sync([&](Database &db) {
            return db.fetchAll(sql, { texts[0], texts[1] }).valueOr(Rows());
        });
        for (const Row &row : stored)
            values << row.text(QString::fromLatin1(name));
        return values;
    };
    EXPECT_EQ(column("msg"), texts) << "each stored once, in the order sent";
    EXPECT_EQ(column("quoteUID"), quotedUids);

    view.showOwner(first);
    ASSERT_TRUE(waitUntil([&] { return chat.isLoaded(); }));
    drainEvents();
    EXPECT_TRUE(view.input()->toPlainText().isEmpty());
    EXPECT_FALSE(chat.quote());
}

// Two messages refused once the person turned to another chat are kept; back in that chat a
// third is sent and stored. The database took a write, so the kept two are stored at once, not
// at their next try. The chat shows the three in the order they were sent and the store has each
// dated when it was sent, also the two stored last.
TEST_P(ChatKeptSend, KeptMessagesKeepTheTimeAndOrderTheyWereSentIn)
{
    const QString table = tablesOf(GetParam()).messages;
    ChatView &view = shown(openChat(GetParam(), chatWithMessages()));
    ChatController &chat = view.controller();
    const int rows = chat.model()->rowCount();
    refuseMessages();
    const QStringList texts { QStringLiteral("One, kept"), QStringLiteral("Two, kept"),
        QStringLiteral("Three, sent after them") };
    std::vector<QDateTime> sent;
    const auto send = [&](const QString &text) {
        clock.advance(60);
        sent.push_back(clock.now());
        view.input()->setFocus();
        QTest::keyClicks(view.input(), text);
        QTest::keyClick(view.input(), Qt::Key_Return);
    };
    {
        HeldQueue sync(*queue);
        send(texts[0]);
        send(texts[1]);
        view.showOwner(anotherChat());
    }
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 2 && chat.isLoaded(); }));
    ASSERT_FALSE(kept.isEmpty());
    exec(QStringLiteral("drop trigger refuse_messages"));
    view.showOwner(chatWithMessages());
    ASSERT_TRUE(waitUntil([&] { return chat.isLoaded(); }));
    drainEvents();
    send(texts[2]);
    EXPECT_TRUE(waitUntil([&] { return kept.isEmpty() && kept.idle(); }))
        << "the kept messages wait for their next try";
    // A try later still (when the one above did not come).
    clock.advance(60);
    kept.retryNow();
    ASSERT_TRUE(waitUntil([&] { return kept.isEmpty() && kept.idle(); }));
    settle(view, rows + 3);

    QStringList shownOrder;
    for (int row = 0; row < chat.model()->rowCount(); ++row)
        if (texts.contains(chat.model()->rowAt(row)->text))
            shownOrder << chat.model()->rowAt(row)->text;
    EXPECT_EQ(shownOrder, texts) << "shown in the order sent";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        const Rows stored = queue->sync([&](Database &db) {
            return db
                .fetchAll(QStringLiteral("select createDate from %1 where msg = ?").arg(table),
                    { texts[i] })
                .valueOr(Rows());
        });
        ASSERT_EQ(stored.size(), 1u) << "stored once";
        EXPECT_EQ(stored.front().date(QStringLiteral("createDate")), sent[size_t(i)])
            << "dated when sent";
    }
}

INSTANTIATE_TEST_SUITE_P(BothOwners, ChatKeptSend,
    ::testing::Values(ChatOwner::Task, ChatOwner::Card),
    [](const ::testing::TestParamInfo<ChatOwner> &info) {
        return std::string(info.param == ChatOwner::Task ? "Task" : "Card");
    });
