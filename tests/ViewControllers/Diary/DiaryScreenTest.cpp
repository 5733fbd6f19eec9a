// The planner screen under the mouse: clicks, double clicks, stretches by the handles, drops of
// dragged blocks and task list rows, the all-day strip and the click menu.

#include "DiaryFixture.h"
#include "support/OtherProgram.h"
#include "support/ScreenshotHarness.h"

#include "Controls/KeptEditsBar.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDMenuRowView.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/KeptEdits.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/NSButtonWithImageSpacing.h"
#include "ViewControllers/Diary/SDCustomDiaryDragView.h"
#include "ViewControllers/Diary/SDDiaryCell.h"
#include "ViewControllers/Diary/SDDiaryMVC.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace velmora::test {
namespace {

double screenYOf(double hours)
{
    return (hours - 9) * 60;
}

class DiaryScreenTest : public DiaryFixture
{
protected:
    void SetUp() override
    {
        DiaryFixture::SetUp();
        // The drag labels' times in a known format.
        SDLocalization::setCurrentLocale(QStringLiteral("en"));
        insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
        insertTask(QStringLiteral("b"), utc(2026, 3, 2, 13), utc(2026, 3, 2, 14));
        insertTask(QStringLiteral("late"), utc(2026, 3, 2, 22), utc(2026, 3, 2, 23));
        insertForeignTask(QStringLiteral("foreign"), utc(2026, 3, 2, 16), utc(2026, 3, 2, 17));
        // Overdue since last week: today shows it at its hours.
        insertTask(QStringLiteral("old"), utc(2026, 2, 24, 17), utc(2026, 2, 24, 18));
        loadCache();
    }

    void TearDown() override
    {
        delete popover.data();
        screen.reset();
        DiaryFixture::TearDown();
    }

    // The drag labels' rectangles in the grid, and whether they stand clear of the hour labels
    // and of each other.
    ::testing::AssertionResult dragLabelsReadable()
    {
        const QRect top = screen->topTimeDragTimeView()->geometry();
        const QRect bottom = screen->bottomTimeDragTimeView()->geometry();
        if (!screen->topTimeDragTimeView()->isVisible()
            || !screen->bottomTimeDragTimeView()->isVisible())
            return ::testing::AssertionFailure() << "the drag labels do not show";
        if (top.intersects(bottom))
            return ::testing::AssertionFailure() << "the drag labels cover each other";
        // Each hour's label: in the upper half of its row, 5 from the left, its lower edge 4
        // above the half hour (the row's frame counts from its bottom).
        using namespace DiaryConstants;
        const DiaryGeometry &grid = screen->logic().geometry();
        for (int hour = grid.startHour(); hour <= grid.endHour(); ++hour) {
            const QRectF rect(hourLabelX,
                (hour - grid.startHour()) * CELL_HEIGHT + CELL_HEIGHT / 2 - hourLabelY
                    - hourLabelHeight,
                hourLabelWidth, hourLabelHeight);
            for (const QRect &label : { top, bottom })
                if (QRectF(label).intersects(rect))
                    return ::testing::AssertionFailure()
                        << "a drag label at y " << label.y() << " covers the label of " << hour
                        << ":00";
        }
        return ::testing::AssertionSuccess();
    }

    SDDiaryMVC &makeScreen(int height = 900, std::optional<int> blockBudgetMs = std::nullopt)
    {
        SDDiaryMVC::Hooks hooks;
        hooks.blockBudgetMs = blockBudgetMs;
        hooks.openMenu = [this](const QList<menuItem> &items, QWidget *view, QPoint at) {
            menus.push_back({ items, view, at });
            if (!realMenus)
                return;
            // The popup menu as the main window shows it.
            auto *container = new MSDMenuContainer;
            container->setItems(items);
            container->setMenuWidth(int(DiaryConstants::newTaskMenuWidth));
            popover = new MSDPopover(container, view->window());
            container->popover = popover;
            menu = container;
            QObject::connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
            popover->showOrClose(view, view->window(), view, at);
        };
        hooks.startDrag = [this](QWidget *, QMimeData *data, const QPixmap &picture, QPoint) {
            dragged.reset(data);
            dragPicture = picture;
        };
        screen = std::make_unique<SDDiaryMVC>(services(), hooks);
        // A window of its own on the offscreen screen, so the mouse can be sent to the window
        // and find its widget as a real one does. 900 high: the whole 09-20 grid without a
        // scroll bar; inside the card's 4-point inset the grid is 360 wide.
        screen->resize(368, height);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        EXPECT_TRUE(waitForDay(screen->logic()));
        EXPECT_TRUE(waitUntil([this] { return screen->cellView(QStringLiteral("a")); }));
        EXPECT_TRUE(waitUntil([this] { return !screen->blocksPending(); }));
        return *screen;
    }

    SDDiaryCell *cell(const QString &uid) { return screen->cellView(uid); }

    // The grid's area that has block widgets: the screen and a screenful on each side.
    QRectF reach() const
    {
        const QRectF shown = onScreen();
        return shown.adjusted(-shown.width(), -shown.height(), shown.width(), shown.height());
    }
    QRectF onScreen() const
    {
        const QWidget *viewport = screen->scrollView()->viewport();
        return QRectF(screen->scrollView()->horizontalScrollBar()->value(),
            screen->scrollView()->verticalScrollBar()->value(), viewport->width(),
            viewport->height());
    }
    // Block widgets the grid shows, made or not yet deleted.
    QList<SDDiaryCell *> visibleBlocks() const
    {
        QList<SDDiaryCell *> shown;
        for (SDDiaryCell *c : screen->gridView()->findChildren<SDDiaryCell *>())
            if (c->isVisible())
                shown << c;
        return shown;
    }
    // A busy morning of `count` blocks between 9:00 and 12:00.
    void insertBusyMorning(int count)
    {
        for (int i = 0; i < count; ++i)
            insertTask(QStringLiteral("BUSY-%1").arg(i), utc(2026, 3, 2, 9).addSecs(60 * (i % 150)),
                utc(2026, 3, 2, 9).addSecs(60 * (i % 150 + 30)));
        loadCache();
    }

    // The mouse as a user moves it: events go to the screen's window, which gives each to the
    // widget under the pointer (a handle over its block, a block over the grid) and keeps
    // giving the moves and the release to the widget pressed. Points are the grid's.
    QWindow *window() { return screen->windowHandle(); }
    QPoint inWindow(QPoint gridPoint) { return screen->gridView()->mapTo(screen.get(), gridPoint); }
    void clickAt(QPoint gridPoint)
    {
        QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(gridPoint));
    }
    void pressAt(QPoint gridPoint)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(gridPoint));
    }
    void moveTo(QPoint gridPoint) { QTest::mouseMove(window(), inWindow(gridPoint)); }
    void releaseAt(QPoint gridPoint)
    {
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(gridPoint));
    }

    QPoint centre(QWidget *w) { return w->rect().center(); }

    // Sends a drag of `data` over the view to `at` and drops it there.
    bool drop(QWidget *view, const QMimeData &data, QPointF at)
    {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &dropped);
        return dropped.isAccepted();
    }

    bool waitForWrite(const std::function<void()> &action)
    {
        return write(screen->logic(), action);
    }

    QString term(const QString &uid)
    {
        return column(uid, "termBegin") + QStringLiteral(" - ") + column(uid, "termEnd");
    }

    struct Menu
    {
        QList<menuItem> items;
        QWidget *view;
        QPoint at;
    };

    std::unique_ptr<SDDiaryMVC> screen;
    std::vector<Menu> menus;
    // The click menu is the real popup menu, not only recorded.
    bool realMenus = false;
    QPointer<MSDMenuContainer> menu;
    QPointer<MSDPopover> popover;
    std::unique_ptr<QMimeData> dragged;
    QPixmap dragPicture;
};

TEST_F(DiaryScreenTest, BlocksStandWhereTheirTermsAre)
{
    SDDiaryMVC &s = makeScreen();
    ASSERT_EQ(s.gridView()->width(), 360);
    EXPECT_EQ(s.logic().geometry().height(), 720);
    EXPECT_GE(s.gridView()->height(), 720);
    EXPECT_EQ(cell("a")->geometry(), QRect(42, int(screenYOf(10)) + 1, 306, 59));
    EXPECT_EQ(cell("b")->geometry(), QRect(42, int(screenYOf(13)) + 1, 306, 59));
    // The task after the grid stands at its bottom, half an hour high.
    EXPECT_EQ(cell("late")->geometry(), QRect(42, 720 - 29, 306, 29));
    EXPECT_TRUE(!cell("a")->upImage() || !cell("a")->upImage()->isVisible());
}

TEST_F(DiaryScreenTest, AClickActivatesOneBlockAtATime)
{
    makeScreen();
    SDDiaryCell *a = cell("a");
    SDDiaryCell *b = cell("b");
    QTest::mouseClick(a, Qt::LeftButton, {}, centre(a));
    EXPECT_TRUE(a->dragIsActive());
    EXPECT_TRUE(a->upImage()->isVisible());
    EXPECT_TRUE(a->downImage()->isVisible());
    // The handles reach 20 beyond each edge.
    EXPECT_EQ(a->upImage()->geometry(), QRect(42, int(screenYOf(10)) - 20, 306, 40));
    EXPECT_EQ(a->downImage()->geometry(), QRect(42, int(screenYOf(11)) - 20, 306, 40));

    QTest::mouseClick(b, Qt::LeftButton, {}, centre(b));
    EXPECT_TRUE(b->dragIsActive());
    EXPECT_FALSE(a->dragIsActive());
    EXPECT_FALSE(a->upImage()->isVisible());

    QTest::mouseClick(b, Qt::LeftButton, {}, centre(b));
    EXPECT_FALSE(b->dragIsActive());

    // A press anywhere outside the planner deactivates the active block.
    QTest::mouseClick(a, Qt::LeftButton, {}, centre(a));
    QWidget outside;
    outside.setAttribute(Qt::WA_DontShowOnScreen);
    outside.resize(50, 50);
    outside.show();
    QTest::mouseClick(&outside, Qt::LeftButton, {}, QPoint(10, 10));
    drainEvents();
    EXPECT_FALSE(a->dragIsActive());
}

TEST_F(DiaryScreenTest, ADoubleClickOpensTheTask)
{
    makeScreen();
    QVariantList opened;
    const auto token = center.addObserver(QString(NotificationName::openTasks),
        [&](const Notification &n) { opened = n.object.toList(); });
    SDDiaryCell *a = cell("a");
    QTest::mouseDClick(a, Qt::LeftButton, {}, centre(a));
    center.removeObserver(token);
    EXPECT_TRUE(a->dragIsActive());
    ASSERT_EQ(opened.size(), 1);
    const auto node = opened.first().value<std::shared_ptr<SDTaskListCellData>>();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getUid(), QStringLiteral("a"));
}

struct StretchCase
{
    const char *name;
    const char *uid;
    bool bottomHandle;
    int distance; // downwards, in points
    const char *topLabel;
    const char *bottomLabel;
    bool written;
    const char *term;
    // What the user is told when it is refused.
    const char *toldKey = nullptr;
};

// An active block's handle strips take a press on its edges (away from the dot too); the labels
// show the edges' times as the interface language writes a term's times.
TEST_F(DiaryScreenTest, HandlesStretchTheBlock)
{
    const StretchCase cases[] {
        { "the top handle up half an hour", "a", false, -30, "9:30 AM", "11:00 AM", true,
            "2026-03-02 09:30:00 - 2026-03-02 11:00:00" },
        { "the top handle down: never lower than half an hour", "a", false, 50, "10:30 AM",
            "11:00 AM", true, "2026-03-02 10:30:00 - 2026-03-02 11:00:00" },
        { "the bottom handle down: the begin stays", "a", true, 45, "", "11:45 AM", true,
            "2026-03-02 10:00:00 - 2026-03-02 11:45:00" },
        { "the bottom handle up past the minimum", "a", true, -50, "", "10:30 AM", true,
            "2026-03-02 10:00:00 - 2026-03-02 10:30:00" },
        { "a task carried over from last week: its hour stays, on the day shown", "old", true,
            30, "", "6:30 PM", true, "2026-03-02 17:00:00 - 2026-03-02 18:30:00" },
        { "an end before the stored begin is refused", "late", true, 15, "", "9:15 PM", false,
            "2026-03-02 22:00:00 - 2026-03-02 23:00:00", "STR_DIARY_END_BEFORE_BEGIN" },
        { "a colleague's task is refused", "foreign", false, -60, "3:00 PM", "5:00 PM", false,
            "2026-03-02 16:00:00 - 2026-03-02 17:00:00", "STR_DIARY_NOT_YOURS" },
    };
    for (const StretchCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeScreen();
        const QString uid = QString::fromLatin1(c.uid);
        SDDiaryCell *block = cell(uid);
        ASSERT_TRUE(block);
        const QRect before = block->geometry();
        clickAt(before.center());
        ASSERT_TRUE(block->dragIsActive());
        // On the edge, near the block's left end: the strip, not the dot, takes it.
        const int edge = c.bottomHandle ? before.bottom() + 1 : before.top() - 1;
        const QPoint press(before.left() + 6, edge);
        pressAt(press);
        moveTo(press + QPoint(0, c.distance / 2));
        moveTo(press + QPoint(0, c.distance));
        EXPECT_TRUE(block->isStretching());
        EXPECT_EQ(block->geometry().left(), before.left()) << "a stretch does not move the block";
        EXPECT_FALSE(screen->panGestureModeDisable());
        EXPECT_TRUE(screen->topTimeDragTimeView()->isVisible());
        EXPECT_EQ(screen->topTimeDragTimeView()->text().toStdString(), c.topLabel);
        EXPECT_EQ(screen->bottomTimeDragTimeView()->text().toStdString(), c.bottomLabel);
        EXPECT_GE(block->blockHeight(), 30);

        QSignalSpy told(&screen->logic(), &DiaryLogic::writeRefused);
        const bool written
            = waitForWrite([&] { releaseAt(press + QPoint(0, c.distance)); });
        EXPECT_FALSE(dragged) << "no move started";
        EXPECT_EQ(written, c.written);
        ASSERT_EQ(told.count(), c.toldKey ? 1 : 0);
        if (c.toldKey) {
            EXPECT_EQ(told.first().first().toString(),
                SDLocalization::localizedStringForKey(QString::fromLatin1(c.toldKey)));
        }
        EXPECT_TRUE(screen->panGestureModeDisable());
        EXPECT_FALSE(screen->topTimeDragTimeView()->isVisible());
        EXPECT_EQ(term(uid).toStdString(), c.term);
        if (!c.written) {
            // The block returns to its place.
            ASSERT_TRUE(waitUntil([&] { return cell(uid) && cell(uid)->geometry() == before; }));
        }
        // Still active after the day was built again: the next stretch needs no new click.
        ASSERT_TRUE(waitUntil([&] { return cell(uid) && cell(uid)->dragIsActive(); }));
        screen.reset();
        exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'a'"),
            { utc(2026, 3, 2, 10), utc(2026, 3, 2, 11) });
        exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'old'"),
            { utc(2026, 2, 24, 17), utc(2026, 2, 24, 18) });
        loadCache();
    }
}

// Pressed on its body, an inactive block is moved, not stretched, even on its edge.
TEST_F(DiaryScreenTest, AnInactiveBlocksEdgeMovesIt)
{
    makeScreen();
    SDDiaryCell *a = cell("a");
    const QPoint press(a->geometry().left() + 6, a->geometry().top() + 2);
    pressAt(press);
    moveTo(press + QPoint(0, 10));
    moveTo(press + QPoint(0, 20));
    releaseAt(press + QPoint(0, 20));
    EXPECT_FALSE(a->isStretching());
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), QStringLiteral("a"));
}

TEST_F(DiaryScreenTest, DraggingABlockMovesItKeepingItsLength)
{
    makeScreen();
    SDDiaryCell *a = cell("a");
    // Held 20 below its frame's top, dragged down.
    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(30, 20));
    QTest::mouseMove(a, QPoint(30, 40));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), QStringLiteral("a"));
    EXPECT_FALSE(dragPicture.isNull());
    QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_FALSE(a->dragIsActive()) << "a drag is no click";

    // Dropped with the held point at 15:21: the top edge lands at 15:00.
    const std::unique_ptr<QMimeData> data(std::move(dragged));
    const QPointF at(100, screenYOf(15) + 21);
    ASSERT_TRUE(waitForWrite([&] { EXPECT_TRUE(drop(screen->gridView(), *data, at)); }));
    EXPECT_EQ(term(QStringLiteral("a")),
        QStringLiteral("2026-03-02 15:00:00 - 2026-03-02 16:00:00"));
    ASSERT_TRUE(waitUntil([&] {
        return cell("a") && cell("a")->geometry().top() == int(screenYOf(15)) + 1;
    }));
}

TEST_F(DiaryScreenTest, DropsOfDraggedText)
{
    struct Row
    {
        const char *name;
        QString text;
        bool allDay;
        double y;
        bool written;
        const char *term; // of "a"
    };
    const Row rows[] {
        { "a task list row: half an hour above the drop point", QStringLiteral("a"), false,
            screenYOf(12.5), true, "2026-03-02 12:00:00 - 2026-03-02 13:00:00" },
        { "onto the all-day strip", QStringLiteral("a\n"), true, 10, true,
            "2026-03-02 00:00:00 - 2026-03-02 23:59:59" },
        { "with a colleague's task: only the user's own moves", QStringLiteral("a\nforeign"),
            false, screenYOf(12.5), true, "2026-03-02 12:00:00 - 2026-03-02 13:00:00" },
        { "not uids", QStringLiteral("rm -rf /\n\n"), false, screenYOf(12.5), false,
            "2026-03-02 10:00:00 - 2026-03-02 11:00:00" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        makeScreen();
        QMimeData data;
        data.setText(row.text);
        QWidget *view = row.allDay ? static_cast<QWidget *>(screen->fullDayView())
                                   : static_cast<QWidget *>(screen->gridView());
        if (row.written) {
            EXPECT_TRUE(waitForWrite([&] { EXPECT_TRUE(drop(view, data, QPointF(100, row.y))); }));
        } else {
            // Naming no task, it is offered no place to drop.
            EXPECT_FALSE(drop(view, data, QPointF(100, row.y)));
            drainEvents();
        }
        EXPECT_EQ(term(QStringLiteral("a")), QString::fromLatin1(row.term));
        EXPECT_EQ(term(QStringLiteral("foreign")),
            QStringLiteral("2026-03-02 16:00:00 - 2026-03-02 17:00:00"));
        screen.reset();
        exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'a'"),
            { utc(2026, 3, 2, 10), utc(2026, 3, 2, 11) });
        loadCache();
    }
}

TEST_F(DiaryScreenTest, ADragOverTheGridShowsItsTimes)
{
    makeScreen();
    QMimeData data;
    data.setText(QStringLiteral("a"));
    const QPoint at(100, int(screenYOf(12)));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(screen->gridView(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(screen->topTimeDragTimeView()->isVisible());
    EXPECT_EQ(screen->topTimeDragTimeView()->text(), QStringLiteral("11:30 AM"));
    EXPECT_EQ(screen->bottomTimeDragTimeView()->text(), QStringLiteral("12:00 PM"));
    EXPECT_EQ(screen->topTimeDragTimeView()->geometry().bottom() + 1, int(screenYOf(11.5)));
    EXPECT_EQ(screen->bottomTimeDragTimeView()->y(), int(screenYOf(12)) + 4);
    QDragLeaveEvent leave;
    QApplication::sendEvent(screen->gridView(), &leave);
    EXPECT_FALSE(screen->topTimeDragTimeView()->isVisible());

    // Something that carries no text is not taken.
    QMimeData picture;
    picture.setImageData(QImage(4, 4, QImage::Format_RGB32));
    QDragEnterEvent other(at, Qt::CopyAction, &picture, Qt::LeftButton, {});
    QApplication::sendEvent(screen->gridView(), &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST_F(DiaryScreenTest, TheAllDayStripSizesToItsRowsAndFolds)
{
    makeScreen();
    EXPECT_FALSE(screen->collapsedFullTasksButton()->isVisible());
    EXPECT_EQ(screen->fullDayScrollHeight(), 38);

    insertTask(QStringLiteral("d1"), utc(2026, 3, 2, 0), utc(2026, 3, 2, 23, 59, 59));
    insertTask(QStringLiteral("d2"), std::nullopt, std::nullopt,
        { { QStringLiteral("customerEmail"), QString::fromLatin1(kColleague) },
            { QStringLiteral("customerIsCurrentUser"), 0 },
            { QStringLiteral("customerTermBegin"), utc(2026, 3, 2, 0) },
            { QStringLiteral("customerTermEnd"), utc(2026, 3, 2, 23, 59, 59) } });
    loadCache();
    ASSERT_TRUE(waitUntil([&] { return screen->fullDayViews().size() == 2; }));
    EXPECT_TRUE(screen->collapsedFullTasksButton()->isVisible());
    EXPECT_EQ(screen->fullDayScrollHeight(), 2 * 34 + 4);
    EXPECT_EQ(screen->fullDayViews().at(1)->geometry(), QRect(10, 38, 340, 29));

    QTest::mouseClick(screen->collapsedFullTasksButton(), Qt::LeftButton);
    EXPECT_EQ(screen->fullDayScrollHeight(), 0);
    QTest::mouseClick(screen->collapsedFullTasksButton(), Qt::LeftButton);
    EXPECT_EQ(screen->fullDayScrollHeight(), 72);
}

TEST_F(DiaryScreenTest, BlocksAndRowsWearTheirMarkersColours)
{
    // Red on white; a text colour alone (the back stays the planner's own).
    exec(QStringLiteral("insert into markers (uid, name, creatorEmail, backColor, textColor) "
                        "values ('M1', 'Red', ?, '#FF0000', '#FFFFFF')"),
        { QString::fromLatin1(kLogin) });
    exec(QStringLiteral("insert into markers (uid, name, creatorEmail, textColor) "
                        "values ('M2', 'Blue text', ?, '#0000FF')"),
        { QString::fromLatin1(kLogin) });
    auto marked = [](const char *marker) {
        return QVariantMap { { QStringLiteral("markerUid"), QString::fromLatin1(marker) } };
    };
    insertTask(QStringLiteral("red"), utc(2026, 3, 2, 12), utc(2026, 3, 2, 13), marked("M1"));
    insertTask(QStringLiteral("blue"), utc(2026, 3, 2, 15), utc(2026, 3, 2, 16), marked("M2"));
    insertTask(QStringLiteral("lost"), utc(2026, 3, 2, 17), utc(2026, 3, 2, 18), marked("M9"));
    insertTask(QStringLiteral("red-day"), utc(2026, 3, 2, 0), utc(2026, 3, 2, 23, 59, 59),
        marked("M1"));
    insertTask(QStringLiteral("blue-day"), utc(2026, 3, 2, 0), utc(2026, 3, 2, 23, 59, 59),
        marked("M2"));
    loadCache();
    makeScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->fullDayViews().size() == 2; }));
    auto row = [&](const QString &uid) -> SDDiaryCell * {
        for (SDDiaryCell *c : screen->fullDayViews())
            if (c->uid == uid)
                return c;
        return nullptr;
    };
    // "a" has no marker: the planner's own colours.
    SDDiaryCell *plain = cell(QStringLiteral("a"));
    ASSERT_NE(plain, nullptr);
    const QColor back = plain->backColor;
    const QColor text = plain->textColor;
    ASSERT_NE(back, QColor(Qt::red));
    ASSERT_NE(text, QColor(Qt::blue));

    const QColor red(Qt::red);
    const QColor white(Qt::white);
    const QColor blue(Qt::blue);
    struct Case
    {
        const char *uid;
        bool allDay;
        QColor back;
        QColor text;
    };
    const Case cases[] = {
        { "red", false, red, white },
        { "blue", false, back, blue },
        { "lost", false, back, text },
        { "b", false, back, text },
        { "red-day", true, red, white },
        { "blue-day", true, back, blue },
    };
    auto check = [&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.uid);
            const QString uid = QString::fromLatin1(c.uid);
            SDDiaryCell *shown = c.allDay ? row(uid) : cell(uid);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->backColor, c.back);
            EXPECT_EQ(shown->textColor, c.text);
        }
    };
    // The markers' colours are read on a worker beside the day: the day is built again when
    // they arrive.
    ASSERT_TRUE(waitUntil([&] {
        SDDiaryCell *c = cell(QStringLiteral("red"));
        return c && c->backColor == red && !screen->blocksPending();
    }));
    check();

    // A marker recoloured: the day built again wears the new colour, the others keep theirs.
    exec(QStringLiteral("update markers set backColor = '#00FF00' where uid = 'M2'"));
    ASSERT_TRUE(waitUntil([&] {
        SDDiaryCell *c = cell(QStringLiteral("blue"));
        return c && c->backColor == QColor(Qt::green);
    }));
    ASSERT_TRUE(waitUntil([&] { return !screen->blocksPending(); }));
    ASSERT_NE(row(QStringLiteral("blue-day")), nullptr);
    EXPECT_EQ(row(QStringLiteral("blue-day"))->backColor, QColor(Qt::green));
    EXPECT_EQ(cell(QStringLiteral("blue"))->textColor, blue);
    EXPECT_EQ(cell(QStringLiteral("red"))->backColor, red);
    EXPECT_EQ(cell(QStringLiteral("a"))->backColor, back);
}

TEST_F(DiaryScreenTest, AClickOnTheEmptyGridOffersANewTask)
{
    makeScreen();
    SDDiaryCell *a = cell("a");
    QTest::mouseClick(a, Qt::LeftButton, {}, centre(a));
    const QPoint at(200, int(screenYOf(15.5)));
    QTest::mouseClick(screen->gridView(), Qt::LeftButton, {}, at);
    drainEvents();
    EXPECT_FALSE(a->dragIsActive());
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 1);
    const menuItem &row = menus[0].items.first();
    EXPECT_EQ(row.title, SDLoc::STR_NEW_TASK());
    EXPECT_EQ(row.cellStyle, CELLSTYLE::TEXTFIELD);
    EXPECT_FALSE(row.textFieldString) << "the field starts empty";
    EXPECT_EQ(row.textFieldPlaceholder, SDLoc::STR_TITLETEXTFIELD());
    EXPECT_EQ(menus[0].view, screen->gridView());
    EXPECT_EQ(menus[0].at, at);

    MenuSender sender;
    sender.title = QStringLiteral("Lunch");
    QSignalSpy created(&screen->logic(), &DiaryLogic::taskCreated);
    ASSERT_TRUE(waitForWrite([&] { row.selector(sender); }));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(term(created.first().first().toString()),
        QStringLiteral("2026-03-02 15:30:00 - 2026-03-02 15:30:00"));
}

// Start-up leaves the database to the cache and the first sync for a moment: the planner shows
// its grid at once and its tasks only once the delayed first query delivered.
TEST_F(DiaryScreenTest, TheDayIsFirstQueriedAfterAShortDelay)
{
    DiaryLogic::Services s = services();
    s.firstQueryDelayMs = 1000;
    screen = std::make_unique<SDDiaryMVC>(s);
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->resize(368, 900);
    screen->show();
    // A query started at once would have delivered by now.
    drainEvents();
    WorkerPools::shared().waitForDone();
    drainEvents();
    EXPECT_FALSE(screen->logic().hasDelivered());
    EXPECT_TRUE(screen->cellViews().isEmpty());
    EXPECT_EQ(screen->logic().geometry().height(), 720);

    EXPECT_TRUE(waitForDay(screen->logic()));
    EXPECT_TRUE(waitUntil([this] { return screen->cellView(QStringLiteral("a")); }));
}

TEST_F(DiaryScreenTest, TheHiddenPlannerQueriesItsDayWhenShownAgain)
{
    makeScreen();
    screen->setVisible(false);
    EXPECT_TRUE(screen->logic().isHidden());
    insertTask(QStringLiteral("new"), utc(2026, 3, 2, 18), utc(2026, 3, 2, 19));
    loadCache();
    drainEvents();
    EXPECT_EQ(cell("new"), nullptr);
    screen->setVisible(true);
    EXPECT_FALSE(screen->logic().isHidden());
    ASSERT_TRUE(waitUntil([&] { return cell("new") != nullptr; }));
}

// A day of hundreds of blocks: only the blocks in view (and a screenful around) have widgets;
// scrolling makes those that come into view; the active block stays active through a rebuild.
TEST_F(DiaryScreenTest, OnlyTheBlocksInViewHaveWidgets)
{
    for (int h = 9; h <= 19; ++h)
        for (int k = 0; k < 20; ++k)
            insertTask(QStringLiteral("H%1K%2").arg(h).arg(k), utc(2026, 3, 2, h),
                utc(2026, 3, 2, h, 45));
    loadCache();
    makeScreen(260);
    const int blocks = int(screen->logic().blocks().size());
    ASSERT_GT(blocks, 220);
    QScrollBar *bar = screen->scrollView()->verticalScrollBar();
    const int viewport = screen->scrollView()->viewport()->height();
    auto inReach = [&] {
        for (SDDiaryCell *c : screen->cellViews()) {
            if (c->geometry().bottom() < bar->value() - viewport
                || c->geometry().top() > bar->value() + 2 * viewport)
                return false;
        }
        return true;
    };
    EXPECT_GT(screen->cellViews().size(), 0);
    EXPECT_LT(screen->cellViews().size(), blocks * 2 / 3);
    EXPECT_TRUE(inReach());
    EXPECT_NE(cell("H9K0"), nullptr);
    EXPECT_EQ(cell("H19K0"), nullptr);

    clickAt(cell("H9K0")->geometry().center());
    ASSERT_TRUE(cell("H9K0")->dragIsActive());
    // The blocks scrolled into reach are made in slices of a few milliseconds each, the window
    // answering between them: on a loaded machine a slice makes only some of them.
    auto slicesDone = [&] { return waitUntil([&] { return !screen->blocksPending(); }); };
    bar->setValue(bar->maximum());
    ASSERT_TRUE(slicesDone());
    EXPECT_NE(cell("H19K0"), nullptr);
    EXPECT_EQ(cell("H9K0"), nullptr);
    EXPECT_TRUE(inReach());

    // Back, and the day built again: the block shown is a new one, still active.
    bar->setValue(0);
    ASSERT_TRUE(slicesDone());
    const QPointer<SDDiaryCell> before = cell("H9K0");
    ASSERT_TRUE(before && before->dragIsActive());
    loadCache(); // asks the planner to build its day again
    ASSERT_TRUE(waitUntil([&] { return !before && cell("H9K0"); }));
    EXPECT_TRUE(cell("H9K0")->dragIsActive());
    EXPECT_TRUE(cell("H9K0")->upImage()->isVisible());
}

// A rebuilt busy day comes in slices, those on the screen first, the window answering between
// them; after the slices every block in reach has its widget where its frame is, and none of the
// day before is left.
TEST_F(DiaryScreenTest, ABusyDayComesInSlicesAndIsCompleteAfterThem)
{
    insertBusyMorning(120);
    makeScreen(300, 0); // one block per turn of the event loop
    QList<QPointer<SDDiaryCell>> before;
    for (SDDiaryCell *c : screen->cellViews())
        before << c;
    ASSERT_FALSE(before.isEmpty());

    QSignalSpy rebuilt(&screen->logic(), &DiaryLogic::dayRebuilt);
    loadCache(); // asks the planner to build its day again
    ASSERT_TRUE(rebuilt.wait());
    // The turn that applied the day: none of the old day shows, a first slice of the new one
    // does, all of it on the screen.
    EXPECT_TRUE(screen->blocksPending());
    for (const QPointer<SDDiaryCell> &old : before)
        EXPECT_TRUE(!old || !old->isVisible());
    const QList<SDDiaryCell *> firstSlice = screen->cellViews();
    // One budget for the turn, though the day's own size changes the viewport's, which asks
    // for the blocks again within it.
    EXPECT_EQ(firstSlice.size(), 1);
    EXPECT_EQ(visibleBlocks().size(), firstSlice.size());
    for (SDDiaryCell *c : firstSlice)
        EXPECT_TRUE(QRectF(c->geometry()).intersects(onScreen())) << c->uid.toStdString();

    ASSERT_TRUE(waitUntil([this] { return !screen->blocksPending(); }));
    for (const QPointer<SDDiaryCell> &old : before)
        EXPECT_TRUE(old.isNull()) << "an old block's widget is left";
    int inReach = 0;
    for (const DiaryEntry &e : screen->logic().blocks()) {
        SDDiaryCell *c = cell(e.uid);
        if (!e.frame.intersects(reach())) {
            EXPECT_EQ(c, nullptr) << e.uid.toStdString();
            continue;
        }
        ++inReach;
        ASSERT_NE(c, nullptr) << e.uid.toStdString();
        EXPECT_TRUE(c->isVisible());
        EXPECT_EQ(c->geometry(), e.frame.toRect()) << e.uid.toStdString();
        EXPECT_EQ(c->name, e.name);
    }
    EXPECT_GT(inReach, firstSlice.size());
    EXPECT_EQ(screen->cellViews().size(), inReach);
    EXPECT_EQ(visibleBlocks().size(), inReach);
    // The current-time line and the drag labels stay above the blocks made last.
    const QObjectList children = screen->gridView()->children();
    EXPECT_EQ(children.indexOf(screen->topTimeDragTimeView()), children.size() - 1);
}

// Each event of a turn that resizes the area asks for the blocks again (the window laid out
// while the day applies): the turn still spends one budget, not one for each event that asks.
TEST_F(DiaryScreenTest, EveryAskInATurnSharesTheTurnsBudget)
{
    insertBusyMorning(120);
    makeScreen(300, 0); // one block per turn of the event loop
    QSignalSpy rebuilt(&screen->logic(), &DiaryLogic::dayRebuilt);
    loadCache();
    ASSERT_TRUE(rebuilt.wait());
    ASSERT_TRUE(screen->blocksPending());

    qsizetype before = -1;
    qsizetype after = -1;
    const QSize size = screen->size();
    QMetaObject::invokeMethod(
        screen.get(),
        [&] {
            before = screen->cellViews().size();
            for (int grow : { 10, 20, 30 })
                screen->resize(size.width() + grow, size.height());
            after = screen->cellViews().size();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return after >= 0; }));
    ASSERT_TRUE(screen->blocksPending()) << "the slices must still be running for the check";
    EXPECT_LE(after - before, 1);
    ASSERT_TRUE(waitUntil([this] { return !screen->blocksPending(); }));
}

// Another day chosen while the blocks of the day shown still come: nothing more of that day is
// made, nothing of it stays on the screen, and its widgets are deleted.
TEST_F(DiaryScreenTest, ADayReplacedWhileItsBlocksComeShowsNothingOfIt)
{
    struct Case
    {
        const char *name;
        // Replaces the day shown while its slices run.
        std::function<void(DiaryLogic &)> replace;
    };
    const std::vector<Case> cases {
        { "another day chosen",
            [](DiaryLogic &l) { l.setDatePerform(utc(2026, 3, 5, 9)); } },
        { "the day built again without the busy morning",
            [this](DiaryLogic &) {
                exec(QStringLiteral("delete from Tasks where uid like 'BUSY-%'"));
                loadCache();
            } },
    };
    insertBusyMorning(120);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        makeScreen(300, 0);
        QSignalSpy rebuilt(&screen->logic(), &DiaryLogic::dayRebuilt);
        loadCache();
        ASSERT_TRUE(rebuilt.wait());
        ASSERT_TRUE(screen->blocksPending());

        row.replace(screen->logic());
        // The turn the new day is applied in: nothing of the old day shows.
        ASSERT_TRUE(rebuilt.count() >= 2 || rebuilt.wait());
        for (SDDiaryCell *c : visibleBlocks())
            EXPECT_FALSE(c->uid.startsWith(QStringLiteral("BUSY-"))) << c->uid.toStdString();
        ASSERT_TRUE(waitUntil([&] {
            return !screen->blocksPending() && !screen->logic().isBuilding()
                && rebuilt.count() >= 2;
        }));
        drainEvents();
        QStringList shown;
        for (SDDiaryCell *c : visibleBlocks())
            shown << c->uid;
        shown.sort();
        QStringList expected;
        for (const DiaryEntry &e : screen->logic().blocks())
            if (e.frame.intersects(reach()))
                expected << e.uid;
        expected.sort();
        EXPECT_EQ(shown, expected);
        for (SDDiaryCell *c : screen->gridView()->findChildren<SDDiaryCell *>())
            EXPECT_FALSE(c->uid.startsWith(QStringLiteral("BUSY-"))) << c->uid.toStdString();
        screen.reset();
    }
}

// The click menu's field starts empty, "Enter a task name" only its hint, shown whole in either
// language; Return with nothing typed creates nothing, and what is typed names the task.
TEST_F(DiaryScreenTest, TheNewTaskMenusHintIsNeverATaskName)
{
    realMenus = true;
    auto openMenu = [this]() -> MSDCustomTextField * {
        clickAt(QPoint(200, int(screenYOf(15.5))));
        if (!waitUntil([this] { return popover && popover->isShown() && menu && !menu->rows().isEmpty(); }))
            return nullptr;
        MSDCustomTextField *field = menu->rows().first()->textFieldForData();
        return waitUntil([field] { return field->hasFocus(); }) ? field : nullptr;
    };
    for (const QString &language : { QStringLiteral("en"), QStringLiteral("ru") }) {
        SCOPED_TRACE(language.toStdString());
        test::withLanguage(language, [&] {
            makeScreen();
            const int tasks = value(QStringLiteral("select count(*) from Tasks")).toInt();
            QSignalSpy created(&screen->logic(), &DiaryLogic::taskCreated);
            MSDCustomTextField *field = openMenu();
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(field->text().isEmpty());
            EXPECT_EQ(field->placeholderText(), SDLoc::STR_TITLETEXTFIELD());
            EXPECT_GE(field->width() - field->insets().width(),
                field->fontMetrics().horizontalAdvance(field->placeholderText()))
                << "the hint is cut";
            QTest::keyClick(field, Qt::Key_Return);
            ASSERT_TRUE(waitUntil([this] { return !popover || !popover->isShown(); }));
            drainEvents();
            EXPECT_EQ(created.count(), 0);
            EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), tasks);

            field = openMenu();
            ASSERT_NE(field, nullptr);
            QTest::keyClicks(field, QStringLiteral("Lunch"));
            ASSERT_TRUE(waitForWrite([&] { QTest::keyClick(field, Qt::Key_Return); }));
            ASSERT_EQ(created.count(), 1);
            EXPECT_EQ(value(QStringLiteral("select name from Tasks where uid = ?"),
                          { created.first().first().toString() })
                          .toString(),
                QStringLiteral("Lunch"));
            EXPECT_EQ(term(created.first().first().toString()),
                QStringLiteral("2026-03-02 15:30:00 - 2026-03-02 15:30:00"));
            delete popover.data();
            screen.reset();
        });
    }
}

// A new task typed in the click menu while another program holds the database: with the kept
// edits there it is kept (listed by their strip, no toast) and stored once the other program
// lets go, at the time it was typed for, and the day shows it; with nobody to keep it the planner
// says why and stores nothing.
TEST_F(DiaryScreenTest, ANewTaskRefusedByAHeldDatabaseIsKeptAndStoredOnceItIsFree)
{
    realMenus = true;
    // A refused write waits briefly for the other program.
    ASSERT_EQ(value(QStringLiteral("pragma busy_timeout = 200")).toInt(), 200);
    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    KeptEditsBar bar(kept);
    const QString busy = SDLocalization::text("STR_DATABASE_REASON_BUSY");
    const QString tasksNamed = QStringLiteral("select count(*) from Tasks where name = ?");
    for (const bool keeping : { true, false }) {
        SCOPED_TRACE(keeping ? "kept" : "nobody keeps it");
        keptEdits = keeping ? &kept : nullptr;
        makeScreen();
        const QString name = keeping ? QStringLiteral("Lunch") : QStringLiteral("Dinner");
        OtherProgram other(queue->path());
        ASSERT_TRUE(other.hold());
        clickAt(QPoint(200, int(screenYOf(15.5))));
        ASSERT_TRUE(waitUntil([this] { return popover && popover->isShown() && menu && !menu->rows().isEmpty(); }));
        MSDCustomTextField *field = menu->rows().first()->textFieldForData();
        ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
        QSignalSpy refused(&screen->logic(), &DiaryLogic::writeRefused);
        QSignalSpy created(&screen->logic(), &DiaryLogic::taskCreated);
        QTest::keyClicks(field, name);
        EXPECT_FALSE(waitForWrite([&] { QTest::keyClick(field, Qt::Key_Return); }));
        if (!keeping) {
            ASSERT_EQ(refused.count(), 1);
            EXPECT_TRUE(refused.first().first().toString().endsWith(busy))
                << refused.first().first().toString().toStdString();
            ASSERT_TRUE(other.release());
            EXPECT_EQ(value(tasksNamed, { name }).toInt(), 0);
            EXPECT_TRUE(kept.isEmpty());
            delete popover.data();
            screen.reset();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 1; }));
        const QString what = KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), name);
        EXPECT_EQ(kept.edits().front().what, what);
        EXPECT_EQ(kept.edits().front().reason, busy);
        ASSERT_FALSE(bar.texts().isEmpty());
        EXPECT_TRUE(bar.texts().front().contains(what)) << bar.texts().front().toStdString();
        EXPECT_EQ(refused.count(), 0) << "told by the strip, not a toast";
        EXPECT_EQ(value(tasksNamed, { name }).toInt(), 0);
        const int syncsBefore = syncRequests;

        ASSERT_TRUE(other.release());
        ASSERT_TRUE(waitUntil([&] { return kept.isEmpty() && kept.idle() && created.count() == 1; }));
        const QString uid = created.first().first().toString();
        EXPECT_EQ(value(QStringLiteral("select name from Tasks where uid = ?"), { uid }).toString(), name);
        EXPECT_EQ(term(uid), QStringLiteral("2026-03-02 15:30:00 - 2026-03-02 15:30:00"));
        EXPECT_EQ(value(tasksNamed, { name }).toInt(), 1);
        ASSERT_TRUE(waitUntil([&] { return screen->logic().block(uid) != nullptr; }))
            << "the day shows it";
        EXPECT_GT(syncRequests, syncsBefore);
        EXPECT_TRUE(bar.isHidden());
        EXPECT_EQ(refused.count(), 0);
        delete popover.data();
        screen.reset();
    }
    keptEdits = nullptr;
}

// Wherever a stretched or dragged block stands, its two times stand clear of the hour labels and
// of each other: all of them read.
TEST_F(DiaryScreenTest, DragLabelsStandClearOfTheHourLabels)
{
    struct Gesture
    {
        const char *name;
        const char *uid;
        bool bottomHandle;
        int from;
        int to;
    };
    const Gesture gestures[] {
        { "the top handle up to the grid's top and down", "a", false, -75, 25 },
        { "the bottom handle down through the afternoon", "b", true, -25, 380 },
    };
    for (const Gesture &g : gestures) {
        SCOPED_TRACE(g.name);
        makeScreen();
        SDDiaryCell *block = cell(QString::fromLatin1(g.uid));
        ASSERT_TRUE(block);
        const QRect before = block->geometry();
        clickAt(before.center());
        ASSERT_TRUE(block->dragIsActive());
        const QPoint press(before.left() + 6, g.bottomHandle ? before.bottom() + 1 : before.top() - 1);
        pressAt(press);
        const int step = g.from < g.to ? 5 : -5;
        for (int d = 0; d != g.from; d -= step) {
            moveTo(press + QPoint(0, d - step));
            ASSERT_TRUE(block->isStretching());
            EXPECT_TRUE(dragLabelsReadable()) << "at " << d - step;
        }
        for (int d = g.from; d != g.to; d += step) {
            moveTo(press + QPoint(0, d + step));
            EXPECT_TRUE(dragLabelsReadable()) << "at " << d + step;
        }
        waitForWrite([&] { releaseAt(press + QPoint(0, g.to)); });
        screen.reset();
        exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'a'"),
            { utc(2026, 3, 2, 10), utc(2026, 3, 2, 11) });
        exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'b'"),
            { utc(2026, 3, 2, 13), utc(2026, 3, 2, 14) });
        loadCache();
    }

    // A task list row dragged over the whole grid.
    makeScreen();
    QMimeData data;
    data.setText(QStringLiteral("a"));
    QDragEnterEvent enter(QPoint(100, 0), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(screen->gridView(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    for (int y = 0; y < screen->gridView()->height(); y += 7) {
        QDragMoveEvent move(QPoint(100, y), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(screen->gridView(), &move);
        EXPECT_TRUE(dragLabelsReadable()) << "at " << y;
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(screen->gridView(), &leave);
}

// A hundred and fifty tasks at one moment: each block keeps a width the mouse can take, and the
// grid scrolls sideways to every one of them; each, scrolled to, shows whole and takes a click.
TEST_F(DiaryScreenTest, OneHundredAndFiftyBlocksAtOneMomentAreAllReachable)
{
    const int count = 150;
    for (int i = 0; i < count; ++i)
        insertTask(QStringLiteral("CROWD-%1").arg(i), utc(2026, 3, 2, 14), utc(2026, 3, 2, 15));
    loadCache();
    makeScreen();
    QScrollArea *area = screen->scrollView();
    ASSERT_TRUE(waitUntil([&] { return area->horizontalScrollBar()->maximum() > 0; }))
        << "the grid does not scroll sideways";
    QWidget *viewport = area->viewport();
    for (int i = 0; i < count; ++i) {
        const QString uid = QStringLiteral("CROWD-%1").arg(i);
        SCOPED_TRACE(uid.toStdString());
        const DiaryEntry *entry = screen->logic().block(uid);
        ASSERT_NE(entry, nullptr);
        EXPECT_GE(entry->frame.width(), DiaryConstants::minimumBlockWidth);
        EXPECT_LE(entry->frame.right(), screen->gridView()->width());
        const QRect frame = entry->frame.toRect();
        area->ensureVisible(frame.center().x(), frame.center().y(), frame.width() / 2 + 2,
            frame.height() / 2 + 2);
        ASSERT_TRUE(waitUntil([&] { return cell(uid) && !screen->blocksPending(); }));
        SDDiaryCell *c = cell(uid);
        const QRect shown(c->mapTo(viewport, QPoint(0, 0)), c->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << "not whole on the screen";
        clickAt(c->geometry().center());
        EXPECT_TRUE(c->dragIsActive()) << "the click did not reach it";
    }
}

// A board's card dragged onto the planner names no task: it is not taken, changes nothing and
// says nothing.
TEST_F(DiaryScreenTest, ABoardsCardDroppedOnThePlannerChangesNothing)
{
    makeScreen();
    QStringList toasts;
    const auto token = center.addObserver(QString(NotificationName::showToastNotification),
        [&](const Notification &n) { toasts << n.userInfo.value(kShowToastTitleKey).toString(); });
    QSignalSpy told(&screen->logic(), &DiaryLogic::writeRefused);
    QMimeData card;
    card.setText(QStringLiteral("CARD-0001"));
    card.setData(QString::fromLatin1(BoardLogic::cardMimeType),
        QByteArrayLiteral("{\"board\":\"BOARD-1\",\"stage\":\"S\",\"cards\":[\"CARD-0001\"]}"));
    struct Target
    {
        const char *name;
        QWidget *view;
        double y;
    };
    const Target targets[] { { "the hour grid", screen->gridView(), screenYOf(12.5) },
        { "the all-day strip", screen->fullDayView(), 10 } };
    for (const Target &t : targets) {
        SCOPED_TRACE(t.name);
        QDragEnterEvent enter(QPoint(100, int(t.y)), Qt::CopyAction, &card, Qt::LeftButton, {});
        QApplication::sendEvent(t.view, &enter);
        EXPECT_FALSE(enter.isAccepted()) << "offered a place to drop";
        EXPECT_TRUE(screen->topTimeDragTimeView()->text().isEmpty()) << "times shown for it";
        EXPECT_TRUE(screen->bottomTimeDragTimeView()->text().isEmpty()) << "times shown for it";
        EXPECT_FALSE(drop(t.view, card, QPointF(100, t.y))) << "taken";
        drainEvents();
    }
    center.removeObserver(token);
    EXPECT_EQ(told.count(), 0);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(term(QStringLiteral("a")), QStringLiteral("2026-03-02 10:00:00 - 2026-03-02 11:00:00"));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where termUsn <> 0")).toInt(), 0);
    EXPECT_EQ(syncRequests, 0);
}

} // namespace
} // namespace velmora::test
