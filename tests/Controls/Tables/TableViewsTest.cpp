/*
 * Tests the table views' context menus, their height measure, their resize callback and the stage
 * column's selection, menu and key rules. rowsModel builds one-column models, requestMenu delivers
 * a QContextMenuEvent to a view's viewport and reports whether it was accepted, and closeOpenMenus
 * clears popups between checks. checkRowMenus runs one table of cases against both TaskTableView
 * and SDCustomTableView. It checks which rows reach the menuForRow callback and whether a
 * CustomMenu popup appears. The StageColumn fixture sets up a five-row SDTestTableView with a
 * six-action custom menu and rows 0, 2 and 3 selected, and each test then sends requests and keys
 * to it.
 */
#include "Controls/SDCustomTableView.h"
#include "Controls/SDTestTableView.h"
#include "Controls/TaskMimeType.h"
#include "Controls/TaskTableView.h"
#include "Core/Localization/SDLoc.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The model has one column and row N holds the text "row N", and a count of zero gives an empty
// model. The caller keeps it alive for as long as a view shows it, because the tests only hand the
// raw pointer to setModel.
std::unique_ptr<QStandardItemModel> rowsModel(int rows)
{
    auto model = std::make_unique<QStandardItemModel>(rows, 1);
    for (int row = 0; row < rows; ++row)
        model->setItem(row, 0, new QStandardItem(QStringLiteral("row %1").arg(row)));
    return model;
}

// Sends a context-menu request to the table's viewport as the window system would.
bool requestMenu(QAbstractItemView &table, QPoint at,
    QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse)
{
    // The event carries the viewport-local point and the same point mapped to global coordinates,
    // and the reason decides whether the view treats it as a mouse or a keyboard request.
    QContextMenuEvent event(reason, at, table.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table.viewport(), &event);
    // The tests read acceptance as whether the view answered the request with a menu.
    return event.isAccepted();
}

void closeOpenMenus()
{
    // Keeps closing until no popup is active, since closing one popup can leave another active
    // beneath it.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// One menu scenario: where and how the menu is asked for, whether an owner callback is installed,
// and what should follow.
struct RowMenuCase
{
    const char *name;
    QPoint at;
    QContextMenuEvent::Reason reason;
    bool withCallback;
    // Each row argument menuForRow should receive, in order; empty means the callback is never
    // called.
    QList<int> expectedCalls;
    bool expectedMenu;
};

template <typename Table>
void checkRowMenus()
{
    // With 20-pixel rows, y 25 lies in row 1 (20 to 39). y 150 lies below the three rows (0 to
    // 59), so the callback gets -1 and a menu still appears. A keyboard request and a missing
    // callback both give no call and no menu.
    const RowMenuCase cases[] = {
        {"right click on the second row", {10, 25}, QContextMenuEvent::Mouse, true, {1}, true},
        {"right click below the last row", {10, 150}, QContextMenuEvent::Mouse, true, {-1}, true},
        {"menu key gives no menu", {10, 5}, QContextMenuEvent::Keyboard, true, {}, false},
        {"no callback, no menu", {10, 5}, QContextMenuEvent::Mouse, false, {}, false},
    };
    for (const RowMenuCase &c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        auto model = rowsModel(3);
        table.setModel(model.get());
        // A fixed row height makes each case's point land in a known row.
        table.verticalHeader()->setDefaultSectionSize(20);
        table.resize(200, 200);
        table.show();
        QList<int> calls;
        if (c.withCallback) {
            // The callback records its row and returns a fresh one-action CustomMenu through a
            // unique_ptr. It captures calls by reference, which holds because the table dies at
            // the end of this loop pass.
            table.menuForRow = [&](int row) {
                calls << row;
                auto menu = std::make_unique<CustomMenu>();
                menu->addAction(QStringLiteral("Open"));
                return menu;
            };
        }
        EXPECT_EQ(requestMenu(table, c.at, c.reason), c.expectedMenu);
        EXPECT_EQ(calls, c.expectedCalls);
        // Requires the active popup to be a CustomMenu, so another kind of popup would not count
        // as the expected menu.
        EXPECT_EQ(qobject_cast<CustomMenu *>(QApplication::activePopupWidget()) != nullptr,
            c.expectedMenu);
        // Closing here keeps a popup from one case from satisfying the next case's check.
        closeOpenMenus();
    }
}

TEST(TableViews, RowMenusComeFromTheOwnerForMouseRequestsOnly)
{
    checkRowMenus<TaskTableView>();
    checkRowMenus<SDCustomTableView>();
}

TEST(TableViews, HeightCountsTheRowsOnly)
{
    TaskTableView table;
    auto empty = rowsModel(0);
    table.setModel(empty.get());
    // An empty model measures 0, so nothing beyond the rows, such as the header, is counted.
    EXPECT_EQ(TableViewWithCallbacks::heightOfTableView(table), 0);
    auto two = rowsModel(2);
    table.setModel(two.get());
    // Fixed mode keeps the sizes set below, and the expected height is their sum: 20 + 30 = 50.
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->resizeSection(0, 20);
    table.verticalHeader()->resizeSection(1, 30);
    EXPECT_EQ(TableViewWithCallbacks::heightOfTableView(table), 50);
}

TEST(TableViews, ResizeCallbackRunsOnceTheResizingSettles)
{
    SDTestTableView table;
    int calls = 0;
    table.onDidResize = [&](QTableView *resized) {
        EXPECT_EQ(resized, &table);
        ++calls;
    };
    table.show();
    // Ten resizes in quick succession, widths 100 to 190.
    for (int width = 100; width < 200; width += 10)
        table.resize(width, 100);
    // QTRY_COMPARE spins the event loop until the count reaches 1 or times out, so the burst of
    // resizes is expected to give one callback rather than ten.
    QTRY_COMPARE(calls, 1);
}

class StageColumn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = rowsModel(5);
        table.setModel(model.get());
        table.verticalHeader()->setDefaultSectionSize(20);
        table.resize(200, 200);
        table.setCustomMenu(&menu);
        // The order of the actions matters: index 0 is paste, indexes 1 to 4 are the task
        // commands, and index 5 is an extra action that the menu test expects to stay visible.
        for (const QString &title : {SDLoc::STR_PASTE(), SDLoc::STR_CUT(), SDLoc::STR_COPY(),
                 SDLoc::STR_DELETE(), SDLoc::STR_COPY_TASKNAME(), QStringLiteral("Archive")})
            menu.addAction(title);
        table.show();
        // Rows 0, 2 and 3 are selected as whole rows, as the multi-selection the selection rules
        // start from.
        for (int row : {0, 2, 3})
            table.selectionModel()->select(model->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void TearDown() override { closeOpenMenus(); }

    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : table.selectionModel()->selectedRows())
            rows << index.row();
        // Sorted because selectedRows does not promise an order, and the tests compare against
        // sorted lists.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The middle of a 20-pixel row: row 2 gives y 50, inside 40 to 59.
    QPoint rowPoint(int row) const { return {10, row * 20 + 10}; }

    // Members are destroyed in reverse order, so the table goes before the menu and the model it
    // points to.
    std::unique_ptr<QStandardItemModel> model;
    CustomMenu menu;
    SDTestTableView table;
};

TEST_F(StageColumn, RightClickSelectionRules)
{
    // A right click on an already selected row keeps the whole selection and records that row as
    // the clicked one.
    requestMenu(table, rowPoint(2));
    EXPECT_EQ(selectedRows(), (QList<int>{0, 2, 3}));
    EXPECT_EQ(table.clickedRow(), 2);
    closeOpenMenus();

    // A right click on an unselected row replaces the selection with that row alone.
    requestMenu(table, rowPoint(4));
    EXPECT_EQ(selectedRows(), QList<int>{4});
    EXPECT_EQ(table.clickedRow(), 4);
    closeOpenMenus();

    // y 180 lies below the five rows (0 to 99): the selection is cleared, but the clicked row
    // stays 4.
    requestMenu(table, {10, 180}); // below the cards
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_EQ(table.clickedRow(), 4);
}

TEST_F(StageColumn, MenuShowsPasteForATaskOnTheClipboardAndTaskCommandsForAListedTask)
{
    const struct
    {
        const char *name;
        QByteArray taskOnClipboard; // empty: only text on the clipboard
        bool tasksListed;
        bool pasteVisible;
        bool commandsVisible;
    } cases[] = {
        {"nothing", {}, false, false, false},
        {"a task copied, empty list", "TASK-UID", false, true, false},
        {"text only, tasks listed", {}, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *mime = new QMimeData;
        // The plain text is always set, and the task MIME data is added only when the case
        // provides bytes for it.
        mime->setText(QStringLiteral("TASK-UID")); // plain text alone is no task
        if (!c.taskOnClipboard.isEmpty())
            mime->setData(QString::fromLatin1(taskMimeType), c.taskOnClipboard);
        // The clipboard takes ownership of the MIME data, so a fresh object is made on each pass.
        QGuiApplication::clipboard()->setMimeData(mime);
        // Captures c by reference, and the callback is replaced on every pass before it is used.
        table.taskListHasTasks = [&] { return c.tasksListed; };

        // Visibility is checked only after the menu was accepted, because the actions are set up
        // as the request is handled.
        ASSERT_TRUE(requestMenu(table, rowPoint(1)));
        const QList<QAction *> actions = menu.actions();
        EXPECT_EQ(actions[0]->isVisible(), c.pasteVisible);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(actions[i]->isVisible(), c.commandsVisible) << i;
        EXPECT_TRUE(actions[5]->isVisible());
        closeOpenMenus();
    }
}

TEST_F(StageColumn, OnlyACustomMenuIsOfferedAndKeysGoToTheColumn)
{
    // A plain QMenu is not a CustomMenu, so the view declines to show it and does not accept the
    // request.
    QMenu plain;
    plain.addAction(QStringLiteral("x"));
    table.setCustomMenu(&plain);
    EXPECT_FALSE(requestMenu(table, rowPoint(1)));

    // The Down key is left unaccepted for the column to handle. The selection stays {1} because
    // the right click on unselected row 1 replaced rows 0, 2 and 3.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&table, &down);
    EXPECT_FALSE(down.isAccepted());
    EXPECT_EQ(selectedRows(), QList<int>{1}); // from the right click above, not moved by Down
}

} // namespace
