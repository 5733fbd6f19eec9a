// The chat driven as a user drives it: the pointer over a bubble brings the quote button, a
// click on it quotes, a click on a quote block jumps, a click on a link opens it by its kind, the
// play button plays, a right click shows the row's menu, and the input sends on Return.

#include "ChatFixture.h"

#include "Controls/MSDCustomTextView.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Task/Chat/ChatCellParts.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

class ChatInteraction : public ChatFixture
{
protected:
    ChatView &shown() { return ChatFixture::shown(openChat()); }
    QRect row(ChatView &view, int r) { return rowRect(view, r); }
};

} // namespace

TEST_F(ChatInteraction, HoverQuoteJumpLinksPlayAndMenus)
{
    ChatView &view = shown();
    ChatController &chat = view.controller();
    ChatModel &model = *chat.model();
    ChatTableView *table = view.table();
    QWidget *viewport = table->viewport();
    const ChatCellContext &context = table->bubbleDelegate()->context();

    // The pointer over a bubble: the quote button takes the time's place; a click quotes.
    const QRect first = row(view, 2);
    const MSDTaskMessageCell::Geometry g = MSDTaskMessageCell::geometry(
        *model.rowAt(2), model.previousOf(2), model.stateAt(2), first, context);
    const QPoint button = ChatCellParts::quoteButtonRect(g.time).center();
    hover(viewport, button);
    EXPECT_EQ(table->hoveredRow(), 2);
    ASSERT_TRUE(waitUntil([&] { return table->hoverAlpha() >= 1.0; }, 2000)) << "fades in over 0.4 s";
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
    ASSERT_TRUE(chat.quote());
    EXPECT_EQ(chat.quote()->uid, model.rowAt(2)->uid);
    EXPECT_EQ(chat.quote()->author, model.rowAt(2)->creatorName.value_or(QString()));
    // Leaving the bubble hides the button at once.
    hover(viewport, QPoint(2, first.top() + 2));
    EXPECT_NE(table->hoveredRow(), 2);
    EXPECT_EQ(table->hoverAlpha(), 0.0);

    // A press on a quote block jumps to the quoted message.
    QSignalSpy jumped(&chat, &ChatController::scrollToRow);
    const int quoting = model.rowOfUid(seeded.quotingMessage);
    const QRect q = row(view, quoting);
    const MSDTaskMessageCell::Geometry qg = MSDTaskMessageCell::geometry(
        *model.rowAt(quoting), model.previousOf(quoting), model.stateAt(quoting), q, context);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, qg.quoteBlock.center());
    ASSERT_EQ(jumped.size(), 1);
    EXPECT_EQ(jumped.first().first().toInt(), 0);

    // Links: http(s) outside the program, vl:// inside it.
    view.input()->setPlainText(QStringLiteral("https://example.org/page and vl://planning?{T1}"));
    view.sendButton()->click();
    settle(view, 10);
    const int sent = 9;
    const QRect s = row(view, sent);
    const ChatBubbleRow &links = *model.rowAt(sent);
    const MSDTaskMessageCell::Geometry sg
        = MSDTaskMessageCell::geometry(links, model.previousOf(sent), model.stateAt(sent), s, context);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, sg.text.topLeft() + QPoint(8, 6));
    EXPECT_EQ(externalLinks, QStringList { "https://example.org/page" });
    // The program link wraps or not; find it along the text.
    for (int y = sg.text.top() + 4; y < sg.text.bottom() && programLinks.isEmpty(); y += 6)
        for (int x = sg.text.left() + 2; x < sg.text.right() && programLinks.isEmpty(); x += 6) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(x, y));
        }
    EXPECT_EQ(programLinks, QStringList { QUrl(QStringLiteral("vl://planning?{T1}")).toString() });
    EXPECT_EQ(externalLinks.count(QStringLiteral("https://example.org/page")), externalLinks.size())
        << "a click opens the link under it, nothing else";

    // The play button plays the voice message; a second click pauses.
    const int voice = 6;
    const QRect v = row(view, voice);
    const MSDTaskFileCellNew::Geometry vg = MSDTaskFileCellNew::geometry(*model.rowAt(voice), model.previousOf(voice), v, context);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, vg.playButton.center());
    EXPECT_TRUE(model.stateAt(voice).voicePlaying);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, vg.playButton.center());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, vg.playButton.center());
    EXPECT_FALSE(model.stateAt(voice).voicePlaying) << "three clicks: play, pause, play, pause";
    EXPECT_TRUE(model.stateAt(voice).voiceLoaded);
    // Pressing its slider silences it; the release plays on from there.
    chat.togglePlayback(voice);
    QTest::mousePress(viewport, Qt::LeftButton, {}, vg.slider.center());
    EXPECT_FALSE(model.stateAt(voice).voicePlaying);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(vg.slider.left() + vg.slider.width() / 4, vg.slider.center().y()));
    EXPECT_TRUE(model.stateAt(voice).voicePlaying);
    EXPECT_NEAR(player->position() / 1000.0, 1.25, 0.2);

    // A right click on an own message offers Delete; on another's message nothing.
    QMenu *menu = table->contextMenuFor(row(view, 2).center());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), SDLocalization::localizedStringForKey(QStringLiteral("STR_DELETE")));
    EXPECT_FALSE(table->contextMenuFor(row(view, 0).center()));
    menu = table->contextMenuFor(row(view, 2).center());
    menu->actions().first()->trigger();
    EXPECT_TRUE(model.rowAt(2)->deleted);

    // A click on a document's body opens it.
    const QRect d = row(view, 5);
    const MSDTaskFileCellNew::Geometry dg = MSDTaskFileCellNew::geometry(*model.rowAt(5), model.previousOf(5), d, context);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, dg.title.center());
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }));
}

// Rows moving under a pointer that stays (the wheel, the keyboard) bring the quote button to the
// row now under it; a pointer gone onto the scroll bar leaves no row hovered however they move.
TEST_F(ChatInteraction, RowsMovingUnderAStillPointerMoveTheHover)
{
    ChatView &view = shown();
    ChatModel &model = *view.controller().model();
    ChatTableView *table = view.table();
    QWidget *viewport = table->viewport();
    const ChatCellContext &context = table->bubbleDelegate()->context();

    const QRect second = row(view, 2);
    const MSDTaskMessageCell::Geometry g = MSDTaskMessageCell::geometry(
        *model.rowAt(2), model.previousOf(2), model.stateAt(2), second, context);
    const QPoint pointer = ChatCellParts::quoteButtonRect(g.time).center();
    hover(viewport, pointer);
    ASSERT_EQ(table->hoveredRow(), 2);

    QScrollBar *bar = table->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + second.height());
    ASSERT_NE(bar->value(), before) << "the fixture's chat must be able to scroll";
    const int afterScroll = table->hoveredRow();
    EXPECT_NE(afterScroll, 2) << "row 2 has moved out from under the pointer";
    hover(viewport, pointer);
    EXPECT_EQ(afterScroll, table->hoveredRow()) << "the same as the pointer moving there";

    bar->setValue(before);
    EXPECT_EQ(table->hoveredRow(), 2);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(table->hoveredRow(), -1);
    bar->setValue(before + second.height());
    bar->setValue(before);
    EXPECT_EQ(table->hoveredRow(), -1);
}
