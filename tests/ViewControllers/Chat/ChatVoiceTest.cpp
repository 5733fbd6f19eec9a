// Voice messages: recording with the fake recorder (the 1.5 s rule, discarding, the task taken
// when recording starts, what a failure keeps), and playback through the one shared player.

#include "ChatFixture.h"

#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

class ChatVoice : public ChatFixture
{
protected:
    int voiceLinks(const QString &taskUid)
    {
        return count(QStringLiteral("select count(*) from TaskFiles where taskUid = ? and fileName like '%.flac'"),
            { taskUid });
    }
    QStringList recordingsLeft() const
    {
        return QDir(recordings).entryList(QDir::Files);
    }
};

} // namespace

TEST_F(ChatVoice, OnlyASavedRecordingOfAtLeastOneAndAHalfSecondsIsKept)
{
    struct Case
    {
        const char *name;
        qint64 ms;
        bool save;
        bool stored;
    };
    const Case cases[] = {
        { "saved after 1.4 s", 1400, true, false },
        { "saved after 1.5 s", 1500, true, true },
        { "deleted after 5 s", 5000, false, false },
    };
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    int stored = voiceLinks(seeded.taskWithChat);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        recorderSetUp = [&c](FakeVoiceRecorder &r) { r.durationMs = c.ms; };
        view.sendButton()->click(); // an empty input records
        ASSERT_TRUE(chat.isRecording());
        EXPECT_EQ(events, QStringList { "add_voice" });
        EXPECT_TRUE(view.voiceBar()->isVisibleTo(&view));
        EXPECT_FALSE(view.inputRow()->isVisibleTo(&view));
        EXPECT_EQ(view.voiceTimer()->text(), QStringLiteral("00:00"));
        (c.save ? view.saveVoiceButton() : view.deleteVoiceButton())->click();
        EXPECT_FALSE(view.voiceBar()->isVisibleTo(&view));
        EXPECT_TRUE(view.inputRow()->isVisibleTo(&view));
        if (c.stored)
            ++stored;
        ASSERT_TRUE(waitUntil([&] { return recordingsLeft().isEmpty() && voiceLinks(seeded.taskWithChat) == stored; }))
            << "the recording is deleted in every case";
        settle(view);
    }
    // The saved one is the user's own voice bubble, on this computer at once (the chat's rows
    // follow the stored ones a moment later).
    ASSERT_TRUE(waitUntil([&] { return chat.model()->rowAt(chat.model()->rowCount() - 1)->fileKind
                                    == ChatBubbleRow::FileKind::Audio; }));
    const ChatBubbleRow &last = *chat.model()->rowAt(chat.model()->rowCount() - 1);
    EXPECT_EQ(last.fileKind, ChatBubbleRow::FileKind::Audio);
    EXPECT_TRUE(last.own);
    EXPECT_TRUE(last.downloaded);
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// A recording whose chat leaves the screen (another task shown, no single task shown, the pane
// hidden) stops at once and asks whether to keep it; what is kept goes to the task it was
// started on, never to one shown since.
TEST_F(ChatVoice, ARecordingStopsAndAsksWhenItsChatGoes)
{
    struct Case
    {
        const char *name;
        std::function<void(ChatView &)> leave;
        bool save;
    };
    const QString other = seeded.trackedTask;
    const Case cases[] = {
        { "another task shown", [&](ChatView &v) { v.showTask(other); }, true },
        { "no single task shown", [](ChatView &v) { v.showTask(QString()); }, true },
        { "the chat hidden", [](ChatView &v) { v.hide(); }, false },
    };
    int stored = voiceLinks(seeded.taskWithChat);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatView &view = shown(openChat());
        alerts.requests.clear();
        alerts.answers = { c.save ? 0 : 1 };
        recorderSetUp = [](FakeVoiceRecorder &r) { r.durationMs = 3000; };
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        ASSERT_TRUE(view.controller().isRecording());
        const QString path = recorder->path;
        c.leave(view);
        EXPECT_FALSE(view.controller().isRecording()) << "the microphone goes off at once";
        EXPECT_FALSE(view.voiceBar()->isVisibleTo(&view));
        ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
        EXPECT_EQ(alerts.requests.front().messageText,
            SDLocalization::localizedStringForKey(QStringLiteral("STR_CHAT_VOICE_STOPPED")));
        if (c.save)
            ++stored;
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path) && voiceLinks(seeded.taskWithChat) == stored; }));
        EXPECT_EQ(voiceLinks(other), 0);
        EXPECT_EQ(alerts.requests.size(), 1);
        views.clear();
    }
}

// Before the program ends or signs out (the write drain's flush), a recording still going is
// asked about there and then, while its recorder is still finishing, and the flush returns once
// it is answered; where nobody is there to answer it is discarded without a question. A
// recorder that fails while the question is open says so after it, to one who wanted it kept.
TEST_F(ChatVoice, BeforeTheProgramGoesOnARecordingIsAskedAboutThereAndThen)
{
    struct Case
    {
        const char *name;
        bool attended;
        int answer;
        std::optional<VoiceRecorder::Failure> failOnStop;
        bool stored;
        QStringList alerts; // after the question, when one is asked
    };
    const QString failed = SDLocalization::text("STR_CHAT_RECORDING_FAILED");
    const Case cases[] = {
        { "saved", true, 0, std::nullopt, true, {} },
        { "discarded", true, 1, std::nullopt, false, {} },
        { "nobody there", false, 0, std::nullopt, false, {} },
        { "failed, wanted", true, 0, VoiceRecorder::Failure::Device, false, { failed } },
        { "failed, discarded", true, 1, VoiceRecorder::Failure::Device, false, {} },
    };
    int stored = voiceLinks(seeded.taskWithChat);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatView &view = shown(openChat());
        recorderSetUp = [&c](FakeVoiceRecorder &r) {
            r.durationMs = 3000;
            r.failOnStop = c.failOnStop;
        };
        alerts.requests.clear();
        alerts.answers = { c.answer };
        // The recorder ends (or fails) while the question is on screen.
        bool recordingWhenAsked = true;
        alerts.whenAsked = [&](const AlertPresenter::Request &shown) {
            if (shown.messageText != SDLocalization::text("STR_CHAT_VOICE_STOPPED"))
                return;
            recordingWhenAsked = recorder->isRecording();
            drainEvents();
        };
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        ASSERT_TRUE(view.controller().isRecording());
        const QString path = recorder->path;
        WriteDrain::shared().setNobodyToAsk(!c.attended);
        WriteDrain::shared().flush();
        WriteDrain::shared().setNobodyToAsk(false);
        alerts.whenAsked = nullptr;
        EXPECT_FALSE(view.controller().isRecording());
        if (c.attended) {
            ASSERT_FALSE(alerts.requests.isEmpty()) << "asked within the flush";
            EXPECT_EQ(alerts.requests.front().messageText, SDLocalization::text("STR_CHAT_VOICE_STOPPED"));
            EXPECT_FALSE(recordingWhenAsked) << "the microphone is off while the person decides";
            QStringList after;
            for (qsizetype i = 1; i < alerts.requests.size(); ++i)
                after << alerts.requests.at(i).messageText;
            EXPECT_EQ(after, c.alerts);
        } else {
            EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
        }
        if (c.stored)
            ++stored;
        ASSERT_TRUE(waitUntil([&] {
            return !QFile::exists(path) && voiceLinks(seeded.taskWithChat) == stored
                && WriteDrain::shared().pending() == 0;
        }));
        EXPECT_TRUE(recordingsLeft().isEmpty());
        views.clear();
    }
}

TEST_F(ChatVoice, FailuresCloseTheBarSayWhyAndKeepWhatWasRecorded)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    const auto alertKey = [&](int i) { return alerts.requests.value(i).messageText; };

    // No microphone: the bar closes with a message.
    recorderSetUp = [](FakeVoiceRecorder &r) { r.failOnRecord = VoiceRecorder::Failure::NoMicrophone; };
    view.sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 1; }));
    EXPECT_EQ(alertKey(0), SDLocalization::localizedStringForKey(QStringLiteral("STR_CHAT_NO_MICROPHONE")));
    EXPECT_FALSE(chat.isRecording());
    EXPECT_FALSE(view.voiceBar()->isVisibleTo(&view));
    EXPECT_TRUE(view.inputRow()->isVisibleTo(&view));

    // The recorder fails while saving: said so.
    recorderSetUp = [](FakeVoiceRecorder &r) {
        r.durationMs = 4000;
        r.failOnStop = VoiceRecorder::Failure::Device;
    };
    view.sendButton()->click();
    view.saveVoiceButton()->click();
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 2; }));
    EXPECT_EQ(alertKey(1), SDLocalization::localizedStringForKey(QStringLiteral("STR_CHAT_RECORDING_FAILED")));

    // The recording cannot be stored: it stays where it was made and the alert names the place.
    exec(QStringLiteral("create trigger refuse_files before insert on TaskFiles begin select raise(abort, 'full'); end"));
    recorderSetUp = [](FakeVoiceRecorder &r) { r.durationMs = 4000; };
    view.sendButton()->click();
    const QString path = recorder->path;
    view.saveVoiceButton()->click();
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 3; }));
    EXPECT_TRUE(alertKey(2).contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(voiceLinks(seeded.taskWithChat), 1);
    // Nothing half-stored: no file row, no copy in the data folder beside the old ones.
    EXPECT_EQ(count(QStringLiteral("select count(*) from files where fileName = ?"), { QFileInfo(path).fileName() }), 0);
}

TEST_F(ChatVoice, OnePlayerForEveryBubble)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    // A second voice message in the chat.
    const QString second = dir.filePath(QStringLiteral("B2.flac"));
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("fLaC");
    f.close();
    chat.attachFiles({ second });
    settle(view, 10);
    const int a = 6;
    const int b = 9;
    ASSERT_EQ(chat.model()->rowAt(b)->fileKind, ChatBubbleRow::FileKind::Audio);
    const auto state = [&](int row) { return chat.model()->stateAt(row); };

    chat.togglePlayback(a);
    EXPECT_TRUE(state(a).voicePlaying);
    EXPECT_TRUE(state(a).voiceLoaded);
    EXPECT_DOUBLE_EQ(state(a).voiceDuration, 5.0);
    // B starts: A goes back to its play button and hides its position.
    chat.togglePlayback(b);
    EXPECT_FALSE(state(a).voiceLoaded);
    EXPECT_FALSE(state(a).voicePlaying);
    EXPECT_TRUE(state(b).voicePlaying);
    EXPECT_TRUE(player->path().endsWith(QStringLiteral("B2.flac")));
    // Pause, and play on from where the slider stands.
    player->advanceTo(1200);
    ASSERT_TRUE(waitUntil([&] { return state(b).sliderValue >= 1.2; }, 2000));
    chat.togglePlayback(b);
    EXPECT_FALSE(state(b).voicePlaying);
    EXPECT_TRUE(state(b).voiceLoaded);
    player->calls.clear();
    chat.togglePlayback(b);
    EXPECT_TRUE(state(b).voicePlaying);
    EXPECT_EQ(player->calls, (QStringList { "resume", "seek 1200" }));
    // The slider: a press silences it, the release plays on from there.
    chat.pressSlider(b);
    EXPECT_FALSE(state(b).voicePlaying);
    player->calls.clear();
    chat.releaseSlider(b, 3.5);
    EXPECT_TRUE(state(b).voicePlaying);
    EXPECT_TRUE(player->calls.contains(QStringLiteral("seek 3500")));
    // The slider of another bubble starts that message from the beginning.
    chat.releaseSlider(a, 2.0);
    EXPECT_TRUE(state(a).voicePlaying);
    EXPECT_DOUBLE_EQ(state(a).sliderValue, 0.0);
    EXPECT_FALSE(state(b).voiceLoaded);
    // The end resets the bubble; the next click starts from the beginning.
    player->finish();
    EXPECT_FALSE(state(a).voiceLoaded);
    EXPECT_FALSE(state(a).voicePlaying);
    // A recording stops whatever plays.
    chat.togglePlayback(a);
    recorderSetUp = [](FakeVoiceRecorder &r) { r.durationMs = 10; };
    view.sendButton()->click();
    EXPECT_FALSE(state(a).voiceLoaded);
    view.deleteVoiceButton()->click();
    // Showing another task stops it too; a file that is no audio shows as one that cannot play.
    chat.togglePlayback(b);
    player->fail();
    EXPECT_TRUE(state(b).voiceCannotPlay);
    EXPECT_FALSE(state(b).voiceLoaded);
    chat.togglePlayback(a);
    view.showTask(seeded.trackedTask);
    EXPECT_TRUE(player->path().isEmpty());
}

// The wiring lets go of the one player while a chat pane is still there (a replaced main window
// waits to be deleted): the pane's voice bubbles and its next task play nothing and reach no
// player that is gone.
TEST_F(ChatVoice, AChatThatOutlivesThePlayerPlaysNothing)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    const int a = 6;
    ASSERT_EQ(chat.model()->rowAt(a)->fileKind, ChatBubbleRow::FileKind::Audio);
    chat.togglePlayback(a);
    ASSERT_TRUE(chat.model()->stateAt(a).voicePlaying);
    playback.reset();
    player = nullptr;

    chat.togglePlayback(a);
    chat.pressSlider(a);
    chat.releaseSlider(a, 1.0);
    EXPECT_FALSE(chat.model()->stateAt(a).voicePlaying);
    view.showTask(seeded.trackedTask);
    EXPECT_TRUE(waitUntil([&] { return chat.isLoaded(); }));
}

namespace {

class ChatUndatedVoice : public ChatFixture, public ::testing::WithParamInterface<ChatOwner>
{
};

} // namespace

// A voice message whose link carries no date (older links have none) is no dead row: in a
// task's chat its one-line row opens it with the desktop's player, as any file; in a card's chat
// it is a bubble whose play button plays it, and a click on the bubble opens it too.
TEST_P(ChatUndatedVoice, PlaysOrOpensLikeItsChatSays)
{
    const ChatOwner owner = GetParam();
    const ChatTables tables = tablesOf(owner);
    const QString ownerUid = owner == ChatOwner::Task ? seeded.trackedTask : seeded.unsortedCard;
    // The fixture's voice message, on this computer, linked once more without a date by a
    // colleague.
    QString voiceName;
    for (const FixtureAccount::Blob &blob : seeded.files)
        if (blob.uid == seeded.voiceFile)
            voiceName = blob.fileName;
    ASSERT_FALSE(voiceName.isEmpty());
    exec(QStringLiteral("insert into %1 (uid, %2, fileUid, creatorEmail, fileName, fileSize, "
                        "fileVersion) values ('OLD-VOICE', ?, ?, 'pat@x.com', ?, 4, 1)")
             .arg(tables.links, tables.ownerColumn),
        { ownerUid, seeded.voiceFile, voiceName });
    ChatView &view = shown(openChat(owner, ownerUid));
    ChatModel &model = *view.controller().model();
    const int row = model.rowOfUid(QStringLiteral("OLD-VOICE"));
    ASSERT_GE(row, 0);
    const ChatBubbleRow &voice = *model.rowAt(row);
    ASSERT_FALSE(voice.createDate);
    ASSERT_EQ(voice.fileKind, ChatBubbleRow::FileKind::Audio);
    ASSERT_TRUE(voice.downloaded);
    QWidget *viewport = view.table()->viewport();
    const QRect rect = rowRect(view, row);
    EXPECT_EQ(rect.height(), ChatLayout::kOldFileRowHeight);

    if (owner == ChatOwner::Task) {
        ASSERT_EQ(voice.kind, ChatBubbleRow::Kind::OldFile);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    } else {
        ASSERT_EQ(voice.kind, ChatBubbleRow::Kind::File);
        const MSDTaskFileCellNew::Geometry g = MSDTaskFileCellNew::geometry(
            voice, model.previousOf(row), rect, view.table()->bubbleDelegate()->context());
        ASSERT_FALSE(g.playButton.isNull());
        EXPECT_TRUE(rect.contains(g.bubble)) << "the bubble fits its row";
        QTest::mouseClick(viewport, Qt::LeftButton, {}, g.playButton.center());
        EXPECT_TRUE(model.stateAt(row).voicePlaying);
        EXPECT_TRUE(player->path().endsWith(voiceName)) << player->path().toStdString();
        // The bubble's body, away from the slider and the time.
        QTest::mouseClick(
            viewport, Qt::LeftButton, {}, QPoint(g.bubble.left() + 48, g.bubble.bottom() - 2));
    }
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }));
    EXPECT_TRUE(desktop.opened.front().endsWith(voiceName)) << desktop.opened.front().toStdString();
    EXPECT_TRUE(alerts.requests.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothOwners, ChatUndatedVoice,
    ::testing::Values(ChatOwner::Task, ChatOwner::Card),
    [](const ::testing::TestParamInfo<ChatOwner> &info) {
        return std::string(info.param == ChatOwner::Task ? "Task" : "Card");
    });
