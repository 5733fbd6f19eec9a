// The chat as users see it, in English and Russian: every bubble kind (the other person's and
// the user's messages, a quoted and a quoting message, a deleted one, a picture, a document, a
// file not downloaded yet, a voice message, an older one-line file row), the quote strip, the
// attach progress and the voice bar; with the colours and measures the bubbles must have.

#include "ChatFixture.h"

#include "ViewControllers/Task/Chat/ChatImageCache.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"

#include "support/MenuFit.h"
#include "support/ScreenshotHarness.h"

#include "Controls/CustomMenu.h"
#include "Controls/MSDCustomTextView.h"

#include <QLabel>
#include <QScrollBar>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr QSize kSize(440, 900);

class ChatPictures : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        if (HasFatalFailure())
            return;
        // An older attachment without a date, and a colleague's file not downloaded yet.
        exec(QStringLiteral("insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, fileSize, "
                            "fileVersion) values ('OLD-LINK', ?, 'OLD-FILE', ?, 'Old contract.doc', 48213, 1)"),
            { seeded.taskWithChat, seeded.colleagueLogin });
        exec(QStringLiteral("insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, fileSize, "
                            "fileVersion, createDate) values ('NEW-LINK', ?, 'NEW-FILE', ?, 'Price list.xlsx', "
                            "1536, 2, '2026-03-03 08:45:00.000')"),
            { seeded.taskWithChat, seeded.colleagueLogin });
    }

    // A chat pane at the pictures' size, everything drawn (pictures read), scrolled as asked.
    std::unique_ptr<ChatView> pane(const std::function<void(ChatView &)> &state)
    {
        auto view = std::make_unique<ChatView>(ChatOwner::Task, services());
        view->setAnimated(false);
        view->setAttribute(Qt::WA_DontShowOnScreen, true);
        view->resize(kSize);
        view->show();
        view->showTask(seeded.taskWithChat);
        EXPECT_TRUE(waitUntil([&] { return view->controller().isLoaded(); }));
        drainEvents();
        state(*view);
        drainEvents();
        for (const qreal ratio : { 1.0, 2.0 }) {
            renderWidget(*view, kSize, ratio);
            view->images()->waitForLoads();
            drainEvents();
        }
        return view;
    }

    QRect rowRect(ChatView &view, int row) const
    {
        ChatTableView *table = view.table();
        const QRect r = table->visualRect(table->model()->index(row, 0));
        return QRect(table->viewport()->mapTo(&view, r.topLeft()), r.size());
    }
};

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST_F(ChatPictures, TheConversationWithEveryKindOfBubbleAndTheQuoteStrip)
{
    const auto state = [](ChatView &v) {
        ChatController &c = v.controller();
        c.quoteRow(c.model()->rowCount() - 3);
        Q_EMIT c.attachProgress(1, 3);
        v.table()->scrollToEnd();
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("chat"), QStringLiteral("conversation"),
        QStringLiteral("quote"), kSize, [&]() -> std::unique_ptr<QWidget> { return pane(state); });
    ASSERT_EQ(shots.files.size(), 4);
    // The checks run on a pane in the same state (the harness's panes are gone by now).
    const std::unique_ptr<ChatView> kept = pane(state);
    ChatView &view = *kept;
    const QImage image = renderWidget(view, kSize);
    ChatModel &model = *view.controller().model();
    const ChatCellContext &context = view.table()->bubbleDelegate()->context();

    // The quote strip above the input is 46 high; the input is a single line, within 120.
    EXPECT_EQ(view.quoteStrip()->height(), ChatLayout::kQuoteStripHeight);
    EXPECT_LE(view.input()->height(), ChatLayout::kInputMaxHeight);
    EXPECT_TRUE(view.attachStrip()->isVisibleTo(&view));

    // Bubble colours by the row's author and state, sampled inside each bubble.
    const auto check = [&](int row, const QColor &colour, const char *what) {
        SCOPED_TRACE(what);
        const QRect r = rowRect(view, row);
        ASSERT_TRUE(view.table()->viewport()->rect().translated(view.table()->viewport()->mapTo(&view, QPoint()))
                        .contains(r.center()))
            << "row " << row << " not on screen";
        const ChatBubbleRow &data = *model.rowAt(row);
        QRect bubble;
        if (data.kind == ChatBubbleRow::Kind::Message)
            bubble = MSDTaskMessageCell::geometry(data, model.previousOf(row), model.stateAt(row), r, context).bubble;
        else
            bubble = MSDTaskFileCellNew::geometry(data, model.previousOf(row), r, context).bubble;
        const QPoint inside(bubble.right() - 4, bubble.bottom() - 2);
        EXPECT_TRUE(near(pixelAt(image, inside), colour)) << pixelAt(image, inside).name().toStdString();
    };
    const int rows = model.rowCount();
    const int deleted = model.rowOfUid(seeded.deletedMessage);
    const int quoting = model.rowOfUid(seeded.quotingMessage);
    const int voice = rows - 4;
    ASSERT_EQ(model.rowAt(voice)->fileKind, ChatBubbleRow::FileKind::Audio);
    check(deleted, ChatStyle::ownBubble(), "own, deleted");
    check(voice, ChatStyle::ownBubble(), "own voice message");

    // The row quoted in the input is grey; a quoting message's block takes the quote colour.
    const QRect quotingRect = rowRect(view, quoting);
    const MSDTaskMessageCell::Geometry g = MSDTaskMessageCell::geometry(
        *model.rowAt(quoting), model.previousOf(quoting), model.stateAt(quoting), quotingRect, context);
    ASSERT_FALSE(g.quoteBlock.isNull());
    EXPECT_TRUE(near(pixelAt(image, QPoint(g.quoteBlock.right() - 6, g.quoteBlock.center().y())), ChatStyle::otherQuote()));
    EXPECT_TRUE(model.stateAt(quoting).quoted);
    const QColor greyed = pixelAt(image, QPoint(g.bubble.right() - 6, g.bubble.bottom() - 3));
    EXPECT_FALSE(near(greyed, ChatStyle::otherBubble(), 6)) << "a quoted row loses its own colour";
    // The other person's avatar sits 7 below the bubble's top part (header, name, quote).
    EXPECT_EQ(g.avatar.top() - quotingRect.top(), g.offsets.avatarTop);
    EXPECT_EQ(g.offsets.avatarTop, 8 + 24 + 40 + 7);
}

TEST_F(ChatPictures, TheBeginningOfTheChatAndTheVoiceBar)
{
    recorderSetUp = [](FakeVoiceRecorder &r) { r.durationMs = 7300; };
    const auto state = [](ChatView &v) {
        v.sendButton()->click();
        Q_EMIT v.controller().recordingTick(7300);
        v.table()->verticalScrollBar()->setValue(0);
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("chat"), QStringLiteral("conversation"),
        QStringLiteral("recording"), kSize, [&]() -> std::unique_ptr<QWidget> { return pane(state); });
    ASSERT_EQ(shots.files.size(), 4);
    const std::unique_ptr<ChatView> kept = pane(state);
    ChatView &view = *kept;
    const QImage image = renderWidget(view, kSize);
    ChatModel &model = *view.controller().model();
    const ChatCellContext &context = view.table()->bubbleDelegate()->context();
    EXPECT_TRUE(view.voiceBar()->isVisibleTo(&view));
    EXPECT_FALSE(view.inputRow()->isVisibleTo(&view));
    EXPECT_EQ(view.voiceTimer()->text(), QStringLiteral("00:07"));
    EXPECT_EQ(view.voiceBar()->height(), ChatView::kRowHeight);

    // The first rows: the older file row (44 high), then the first message with its header
    // and author line, in the other person's colour with its top-left corner square.
    ASSERT_EQ(model.rowAt(0)->kind, ChatBubbleRow::Kind::OldFile);
    EXPECT_EQ(rowRect(view, 0).height(), ChatLayout::kOldFileRowHeight);
    const QRect first = rowRect(view, 1);
    const ChatBubbleRow &message = *model.rowAt(1);
    ASSERT_EQ(message.kind, ChatBubbleRow::Kind::Message);
    const MSDTaskMessageCell::Geometry g
        = MSDTaskMessageCell::geometry(message, model.previousOf(1), model.stateAt(1), first, context);
    // After an undated row no day header is drawn; the author changed, so the name is.
    EXPECT_FALSE(g.offsets.dayHeader);
    EXPECT_TRUE(g.offsets.author);
    EXPECT_TRUE(near(pixelAt(image, QPoint(g.bubble.left() + 1, g.bubble.top() + 1)), ChatStyle::otherBubble()))
        << "the author's top corner is square";
    EXPECT_TRUE(near(pixelAt(image, QPoint(g.bubble.center().x(), g.bubble.bottom() - 2)), ChatStyle::otherBubble()));
    // The picture bubble right below: the preview stands at the foot of its row.
    const QRect pictureRow = rowRect(view, 2);
    ASSERT_EQ(model.rowAt(2)->fileKind, ChatBubbleRow::FileKind::Image);
    const QRect preview = MSDTaskFileCellNew::geometry(*model.rowAt(2), model.previousOf(2), pictureRow, context).bubble;
    EXPECT_EQ(preview.bottom(), pictureRow.bottom());
    EXPECT_EQ(pictureRow.height(),
        ChatLayout::fileHeight(*model.rowAt(2), model.previousOf(2), context.zone, context.paneWidth));
}

// A card's chat shows its files without a date in the file bubble too, each in a row of 44
// points: a document not downloaded yet with its icon, name and size, a voice message with its
// play button; no day header, author line or time, for there is no date to give them.
TEST_F(ChatPictures, TheCardChatsUndatedFiles)
{
    QString voiceName;
    for (const FixtureAccount::Blob &blob : seeded.files)
        if (blob.uid == seeded.voiceFile)
            voiceName = blob.fileName;
    QHash<QString, QString> copies;
    const QString card = copyTaskChatToCard(&copies);
    exec(QStringLiteral("insert into CardFiles (uid, cardUid, fileUid, creatorEmail, fileName, "
                        "fileSize, fileVersion) values ('OLD-VOICE', ?, ?, ?, ?, 4, 1)"),
        { card, seeded.voiceFile, seeded.colleagueLogin, voiceName });
    const auto make = [&]() -> std::unique_ptr<QWidget> {
        auto view = std::make_unique<ChatView>(ChatOwner::Card, services());
        view->setAnimated(false);
        view->setAttribute(Qt::WA_DontShowOnScreen, true);
        view->resize(kSize);
        view->show();
        view->showOwner(card);
        EXPECT_TRUE(waitUntil([&] { return view->controller().isLoaded(); }));
        drainEvents();
        view->table()->verticalScrollBar()->setValue(0);
        for (const qreal ratio : { 1.0, 2.0 }) {
            renderWidget(*view, kSize, ratio);
            view->images()->waitForLoads();
            drainEvents();
        }
        view->table()->verticalScrollBar()->setValue(0);
        return view;
    };
    const Screenshots shots = writeScreenshots(
        QStringLiteral("chat"), QStringLiteral("cardchat"), QStringLiteral("undated"), kSize, make);
    ASSERT_EQ(shots.files.size(), 4);
    const std::unique_ptr<QWidget> kept = make();
    auto &view = static_cast<ChatView &>(*kept);
    ChatModel &model = *view.controller().model();
    const ChatCellContext &context = view.table()->bubbleDelegate()->context();
    const QImage image = renderWidget(view, kSize);
    for (const QString &uid : { QStringLiteral("OLD-VOICE"), copies.value(QStringLiteral("OLD-LINK")) }) {
        const int row = model.rowOfUid(uid);
        ASSERT_GE(row, 0);
        EXPECT_LT(row, 2) << "undated files come first";
        const ChatBubbleRow &data = *model.rowAt(row);
        SCOPED_TRACE(data.fileName.toStdString());
        ASSERT_EQ(data.kind, ChatBubbleRow::Kind::File);
        ASSERT_FALSE(data.createDate);
        const QRect r = rowRect(view, row);
        EXPECT_EQ(r.height(), ChatLayout::kOldFileRowHeight);
        const MSDTaskFileCellNew::Geometry g = MSDTaskFileCellNew::geometry(data, model.previousOf(row), r, context);
        EXPECT_TRUE(r.contains(g.bubble));
        EXPECT_TRUE(g.author.isNull());
        EXPECT_TRUE(g.dayHeader.isNull());
        EXPECT_TRUE(near(pixelAt(image, QPoint(g.bubble.center().x(), g.bubble.bottom() - 2)), ChatStyle::otherBubble()));
    }
    // The first dated row below them is a whole bubble again, with its author line.
    const int dated = 2;
    ASSERT_TRUE(model.rowAt(dated)->createDate);
    EXPECT_GT(rowRect(view, dated).height(), ChatLayout::kOldFileRowHeight);
}

// A chat left open over New Year's Eve: its day headers take the current year at the moment they
// are drawn, so last year's days name their year, as in a chat opened afresh.
TEST_F(ChatPictures, DayHeadersTakeTheYearOfTheMomentTheyAreDrawn)
{
    // The first row (dated, once the older undated row is gone) always has its header.
    exec(QStringLiteral("delete from TaskFiles where uid = 'OLD-LINK'"));
    const auto top = [](ChatView &v) { v.table()->verticalScrollBar()->setValue(0); };
    const QDateTime now = clock.now();
    const std::unique_ptr<ChatView> open = pane(top);
    const QImage before = renderWidget(*open, kSize);
    clock.setNow(now.addYears(1));
    const QImage after = renderWidget(*open, kSize);
    EXPECT_NE(after, before) << "last year's headers name their year";
    const std::unique_ptr<ChatView> fresh = pane(top);
    EXPECT_EQ(after, renderWidget(*fresh, kSize)) << "as a chat opened now draws them";
}

// The card chat's row menus, as the task chat's: a message of the user's offers Delete; a
// downloaded file of the user's Show in folder, Copy and Delete; another's picture Show in folder
// and Copy. In both languages, with nothing cut off.
class ChatMenuPictures : public ChatFixture
{
};

TEST_F(ChatMenuPictures, TheCardChatsRowMenus)
{
    const QString card = copyTaskChatToCard();
    ChatView &view = openChat(ChatOwner::Card, card);
    settle(view, 9);
    struct Row
    {
        const char *state;
        int row;
        int entries;
    };
    const Row rows[] = {
        { "own-message", 2, 1 },
        { "own-file", 5, 3 },
        { "others-picture", 1, 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        const auto make = [&]() -> std::unique_ptr<QWidget> { return view.table()->menuForRow(row.row); };
        const Screenshots shots = writeScreenshots(QStringLiteral("chat"), QStringLiteral("cardchat-menu"),
            QString::fromLatin1(row.state), QSize(), make);
        ASSERT_EQ(shots.files.size(), 4);
        withLanguage(QStringLiteral("ru"), [&] {
            std::unique_ptr<CustomMenu> menu = view.table()->menuForRow(row.row);
            ASSERT_TRUE(menu);
            EXPECT_EQ(menu->actions().size(), row.entries);
            EXPECT_EQ(menuTextsCutOff(make), QStringList());
        });
    }
}
