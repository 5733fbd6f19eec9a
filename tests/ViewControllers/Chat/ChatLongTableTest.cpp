// A chat too long to measure at once: its rows are measured between events, and while that
// runs, the rows the user looks at stay where they are and a quoted row far up can be reached.

#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/ChatModel.h"

#include "support/EventLoop.h"

#include <QHeaderView>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Rows of one, two and five lines from two authors, a minute apart.
std::vector<ChatBubbleRow> longChat(int count)
{
    std::vector<ChatBubbleRow> rows;
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        ChatBubbleRow r;
        r.kind = ChatBubbleRow::Kind::Message;
        r.uid = QStringLiteral("M%1").arg(i);
        r.own = i % 2 == 0;
        r.creatorEmail = r.own ? QStringLiteral("me@x.com") : QStringLiteral("ann@x.com");
        r.createDate = start.addSecs(60 * i);
        r.text = QStringLiteral("line %1").arg(i);
        for (int extra = 0; extra < (i % 3 == 0 ? 4 : i % 3 == 1 ? 1 : 0); ++extra)
            r.text += QStringLiteral("\nmore");
        rows.push_back(std::move(r));
    }
    return rows;
}

struct LongChat
{
    LongChat(int count)
    {
        table.resize(420, 500);
        table.setModel(&model);
        table.show();
        model.setRows(longChat(count));
    }
    // What every row measures when measured on its own.
    bool allMeasured()
    {
        for (int r = 0; r < model.rowCount(); ++r)
            if (table.rowHeight(r) != table.bubbleDelegate()->heightFor(model.index(r, 0), table.viewport()->width()))
                return false;
        return true;
    }
    ChatModel model { nullptr, QStringLiteral("test") };
    ChatTableView table;
};

TEST(ChatLongTable, RowsInSightAreMeasuredAtOnceAndTheRestBetweenEvents)
{
    // Short chats are measured at once; long ones in sight and at the end first.
    LongChat shortChat(ChatTableView::kMeasureNowRows);
    EXPECT_EQ(shortChat.table.unmeasuredRows(), 0);
    EXPECT_TRUE(shortChat.allMeasured());

    LongChat chat(3000);
    EXPECT_GT(chat.table.unmeasuredRows(), 0);
    // Before any event: the whole last screen, what the chat shows first, has its heights.
    const int width = chat.table.viewport()->width();
    int height = 0;
    for (int r = chat.model.rowCount() - 1; r >= 0 && height < chat.table.viewport()->height(); --r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(chat.table.rowHeight(r), chat.table.bubbleDelegate()->heightFor(chat.model.index(r, 0), width));
        height += chat.table.rowHeight(r);
    }
    EXPECT_GE(height, chat.table.viewport()->height());

    // Scrolled to the end while the rest is measured: the end stays in sight.
    chat.table.scrollToEnd();
    ASSERT_TRUE(waitUntil([&] { return chat.table.unmeasuredRows() == 0; }));
    drainEvents();
    EXPECT_TRUE(chat.allMeasured());
    QScrollBar *bar = chat.table.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(ChatLongTable, WhatIsInSightStaysInPlaceWhileRowsAboveAreMeasured)
{
    LongChat chat(3000);
    // The rows in the middle, before the rows above them are measured.
    chat.table.verticalScrollBar()->setValue(chat.table.verticalScrollBar()->maximum() / 2);
    drainEvents();
    const int top = chat.table.rowAt(0) + 1;
    const int y = chat.table.rowViewportPosition(top);
    ASSERT_TRUE(waitUntil([&] { return chat.table.unmeasuredRows() == 0; }));
    EXPECT_TRUE(chat.allMeasured());
    EXPECT_EQ(chat.table.rowViewportPosition(top), y);

    // A quoted row far up, reached before its neighbours were measured by the slices.
    chat.table.updateAllRowHeights();
    chat.table.scrollToChatRow(5);
    const QRect shown = chat.table.visualRect(chat.model.index(5, 0));
    EXPECT_TRUE(chat.table.viewport()->rect().contains(shown)) << shown.top() << " " << shown.bottom();
}

TEST(ChatLongTable, AChatReadAtItsEndStaysThereWhenItsRowsGrow)
{
    // Short and long chats alike: narrower, every text wraps into more lines.
    for (const int count : { 60, 3000 }) {
        SCOPED_TRACE(count);
        LongChat chat(count);
        chat.table.scrollToEnd();
        ASSERT_TRUE(waitUntil([&] { return chat.table.unmeasuredRows() == 0; }));
        drainEvents();
        chat.model.setRows([&] {
            std::vector<ChatBubbleRow> rows = longChat(count);
            for (ChatBubbleRow &r : rows)
                r.text += QStringLiteral(" and a longer line that wraps once the window is narrow");
            return rows;
        }());
        chat.table.resize(260, 500);
        drainEvents(); // the new width is measured once the resize has run its course
        ASSERT_TRUE(waitUntil([&] { return chat.table.unmeasuredRows() == 0; }));
        drainEvents();
        EXPECT_TRUE(chat.allMeasured());
        QScrollBar *bar = chat.table.verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
    }
}

} // namespace
