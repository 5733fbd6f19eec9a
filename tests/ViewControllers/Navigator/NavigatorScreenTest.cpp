// The navigator as a widget on the fixture account: opening rows for links and editors, the
// calendar's day, clicks, keys and the arrow, the editors' popover and the calendar's drop.

#include "NavigatorFixture.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDViewControllerWithPopover.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTag.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Task/Task.h"
#include "ViewControllers/Calendar/SDCalendarViewCell.h"
#include "ViewControllers/Navigator/NavigatorDelegate.h"
#include "ViewControllers/Navigator/NavigatorModel.h"
#include "ViewControllers/Navigator/NavigatorMVC.h"
#include "ViewControllers/Navigator/NavigatorTableView.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

class NavigatorScreen : public NavigatorFixture
{
protected:
    void SetUp() override
    {
        NavigatorFixture::SetUp();
        seed();
        NavigatorMVC::ScreenHooks &hooks = NavigatorMVC::screenHooks();
        hooks.showList = [this](std::shared_ptr<SDTaskListDataSource> list) { lists.push_back(list); };
        hooks.showBoard = [this](const QString &uid, const QString &name) { boards << uid + QLatin1Char('/') + name; };
    }
    void TearDown() override
    {
        nav.reset();
        NavigatorMVC::screenHooks() = {};
        NavigatorFixture::TearDown();
    }

    NavigatorMVC &makeScreen()
    {
        NavigatorMVC::Services sv;
        sv.logic = services();
        sv.localeName = QStringLiteral("en");
        sv.makeEditor = [this](const NavigatorLogic::EditorRequest &request, NavigatorAccess &) {
            editors.push_back(request);
            auto *editor = new SDViewControllerWithPopover;
            editor->resize(250, 300);
            return editor;
        };
        nav = std::make_unique<NavigatorMVC>(std::move(sv));
        nav->resize(260, 1400);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        nav->start();
        EXPECT_TRUE(waitUntil([this] { return nav->logic().loaded() && !nav->logic().refreshPending(); }));
        drainEvents();
        return *nav;
    }

    // Waits for a drop or move of the screen's logic to finish, then for the refresh it asked for.
    void waitForScreenOperation(QSignalSpy &finished)
    {
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        SDChangingList::waitForNavigatorPosts();
        drainEvents();
        ASSERT_TRUE(waitUntil([this] { return !nav->logic().refreshPending(); }));
        drainEvents();
    }

    QPoint rowCentre(int row)
    {
        return nav->tableView()->visualRect(nav->model()->index(row, 0)).center();
    }

    std::unique_ptr<NavigatorMVC> nav;
    std::vector<std::shared_ptr<SDTaskListDataSource>> lists;
    QStringList boards;
};

} // namespace

TEST_F(NavigatorScreen, LinksOpenEveryKindOfRowByUidAndNothingForAnUnknownOne)
{
    makeScreen();
    // The first refresh opened Today.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(dynamic_cast<SDDataSourceFromTerm *>(lists.back().get()), nullptr);

    struct Case
    {
        const char *name;
        QString uid;
        std::function<bool()> opened;
    };
    const QString colleagueUid = s.colleague;
    const Case cases[] = {
        { "project", s.project, [&] {
             auto *l = dynamic_cast<SDDataSourceFromProject *>(lists.back().get());
             return l && l->projectUID() == s.project; } },
        { "tag", s.tag, [&] {
             auto *l = dynamic_cast<SDDataSourceFromTag *>(lists.back().get());
             return l && l->tagUID() == s.tag; } },
        { "marker", s.marker, [&] {
             auto *l = dynamic_cast<SDDataSourceFromMarker *>(lists.back().get());
             return l && l->markerUID() == s.marker; } },
        { "board", s.board, [&] { return !boards.isEmpty() && boards.last().startsWith(s.board); } },
        { "colleague", colleagueUid, [&] {
             auto *l = dynamic_cast<SDDataSourceFromUser *>(lists.back().get());
             return l && l->userLogin() == s.colleagueLogin; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool whenOpen = false;
        nav->logic().openRow(c.uid, [&] { whenOpen = true; });
        ASSERT_TRUE(waitUntil([&] { return whenOpen; }));
        EXPECT_TRUE(c.opened());
        const std::optional<int> selected = nav->logic().selectedRow();
        ASSERT_TRUE(selected);
        EXPECT_EQ(nav->tableView()->selectionModel()->selectedRows().value(0).row(), *selected);
    }
    const size_t opened = lists.size();
    bool ran = false;
    nav->logic().openRow(QStringLiteral("NO-SUCH-UID"), [&] { ran = true; });
    drainEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(lists.size(), opened);

    // A row asked for while a refresh runs (a board just saved) opens once it has arrived.
    nav->logic().requestRefresh();
    bool later = false;
    nav->logic().openRow(s.sharedBoard, [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }));
    EXPECT_TRUE(boards.last().startsWith(s.sharedBoard));
}

TEST_F(NavigatorScreen, ADayOfAnotherMonthTurnsTheCalendarAndOpensItsTasks)
{
    makeScreen();
    SDCalendarView &calendar = nav->calendarCell()->calendarView();
    const QDate day(2026, 7, 14);
    nav->selectDay(Task::calcOrigDay(QDateTime(day, QTime(0, 0), Qt::UTC)));
    EXPECT_EQ(calendar.displayedDate.month(), 7);
    EXPECT_EQ(calendar.selectedDate, day);
    auto *list = dynamic_cast<SDDataSourceFromTerm *>(lists.back().get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->dateBegin(), QDateTime(day, QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(nav->logic().selectedRow()) << "a day leaves no row selected";

    // The marks of the new month arrive from a worker.
    ASSERT_TRUE(nav->logic().calendarDayWindow());
    const auto [first, last] = *nav->logic().calendarDayWindow();
    EXPECT_LE(first, Task::calcOrigDay(QDateTime(QDate(2026, 7, 1), QTime(0, 0), Qt::UTC)));
    EXPECT_GE(last, Task::calcOrigDay(QDateTime(QDate(2026, 7, 31), QTime(0, 0), Qt::UTC)));
}

TEST_F(NavigatorScreen, ClicksKeysAndTheArrow)
{
    makeScreen();
    NavigatorLogic &l = nav->logic();
    NavigatorTableView *table = nav->tableView();

    const int project = *l.itemRow(NavSectionKind::Projects, s.project);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(project));
    EXPECT_EQ(l.selectedRow(), project);
    auto *opened = dynamic_cast<SDDataSourceFromProject *>(lists.back().get());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->projectUID(), s.project);

    // The calendar row is never selected by a click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(l.selectedRow(), project);

    // Down moves to the next row and opens it.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(l.selectedRow(), project + 1);

    // The arrow of the Projects header folds the section without selecting it.
    const int header = *l.headerRow(NavSectionKind::Projects);
    const QRect rowRect = table->visualRect(nav->model()->index(header, 0));
    const NavigatorDelegate::Layout layout = NavigatorDelegate::layout(
        nav->model()->index(header, 0), QRect(QPoint(0, 0), rowRect.size()));
    ASSERT_TRUE(layout.arrow);
    const int rowsBefore = l.rowCount();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, layout.arrow->center() + rowRect.topLeft());
    EXPECT_LT(l.rowCount(), rowsBefore);
    EXPECT_TRUE(l.rows()[size_t(header)].collapsed);
    EXPECT_NE(l.selectedRow(), header);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, layout.arrow->center() + rowRect.topLeft());

    // Unfolding a row above the selected one keeps the selection on its row.
    const QString below = l.rowData(*l.itemRow(NavSectionKind::Projects, s.project) + 1)->uid.value_or(QString());
    const int selectedBefore = *l.itemRow(NavSectionKind::Projects, below);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(selectedBefore));
    ASSERT_EQ(l.selectedRow(), selectedBefore);
    const int parent = *l.itemRow(NavSectionKind::Projects, s.project);
    const QRect parentRect = table->visualRect(nav->model()->index(parent, 0));
    const NavigatorDelegate::Layout parentLayout = NavigatorDelegate::layout(
        nav->model()->index(parent, 0), QRect(QPoint(0, 0), parentRect.size()));
    ASSERT_TRUE(parentLayout.arrow);
    const bool wasCollapsed = l.rows()[size_t(parent)].collapsed;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, parentLayout.arrow->center() + parentRect.topLeft());
    drainEvents();
    EXPECT_NE(l.rows()[size_t(parent)].collapsed, wasCollapsed);
    EXPECT_EQ(l.selectedRow(), l.itemRow(NavSectionKind::Projects, below));
    EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), *l.itemRow(NavSectionKind::Projects, below));
    for (int i = 0; i < nav->model()->rowCount(); ++i)
        EXPECT_EQ(nav->model()->index(i, 0).data(NavigatorModel::SelectedRole).toBool(), i == *l.selectedRow()) << i;
}

TEST_F(NavigatorScreen, EditorsOpenInAPopoverBesideTheirRowOrTheAddButton)
{
    makeScreen();
    NavigatorLogic &l = nav->logic();
    NavigatorTableView *table = nav->tableView();
    const int tag = *l.itemRow(NavSectionKind::Tags, s.tag);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(tag));
    ASSERT_TRUE(l.rows()[size_t(tag)].showSettings);

    // The selected row's settings button opens the tag's editor.
    const QRect rowRect = table->visualRect(nav->model()->index(tag, 0));
    const NavigatorDelegate::Layout layout = NavigatorDelegate::layout(
        nav->model()->index(tag, 0), QRect(QPoint(0, 0), rowRect.size()));
    ASSERT_TRUE(layout.settings);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, layout.settings->center() + rowRect.topLeft());
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors.back().kind, NavigatorLogic::EditorRequest::Kind::Tag);
    EXPECT_EQ(editors.back().uid, s.tag);
    ASSERT_TRUE(nav->popover());
    EXPECT_EQ(nav->popover()->contentViewController()->size(), QSize(250, 300));
    EXPECT_EQ(l.selectedRow(), tag) << "the button does not change the selection";

    // The toolbar's command: an empty marker editor at the add button.
    nav->popover()->close();
    nav->openNewEditor(NavigatorLogic::EditorRequest::Kind::Marker);
    EXPECT_EQ(editors.back().kind, NavigatorLogic::EditorRequest::Kind::Marker);
    EXPECT_FALSE(editors.back().uid);
    ASSERT_TRUE(nav->popover());
    const QPoint addRight = nav->b_addMVC()->mapToGlobal(QPoint(nav->b_addMVC()->width(), 0));
    EXPECT_GE(nav->popover()->geometry().left(), addRight.x() - 1) << "to the right of the button";

    // The add menu lists what the sections registered, in their order.
    QStringList titles;
    for (const menuItem &item : nav->addMenuItems())
        titles << item.title.value_or(QString());
    EXPECT_EQ(titles, (QStringList { SDLocalization::localizedStringForKey(QStringLiteral("STR_BOARD_ADD")),
                          SDLocalization::localizedStringForKey(QStringLiteral("STR_ADD_PROJECT")),
                          SDLocalization::localizedStringForKey(QStringLiteral("STR_ADD_CATEGORY")),
                          SDLocalization::localizedStringForKey(QStringLiteral("STR_ADD_COLOUR")) }))
        << "no employee row for someone who is not the director";
    // The editors reach the navigator through NavigatorAccess.
    NavigatorAccess &access = *nav;
    l.menuForRow(tag);
    EXPECT_EQ(access.selectedRowMenu(), tag);
}

// A project's editor opened from a row near the window's bottom stays inside the window, beside
// its row, instead of running past the bottom edge.
TEST_F(NavigatorScreen, AnEditorOpenedNearTheBottomStaysInsideTheWindow)
{
    makeScreen();
    NavigatorLogic &l = nav->logic();
    NavigatorTableView *table = nav->tableView();
    const int project = *l.itemRow(NavSectionKind::Projects, s.project);
    QRect rowRect = table->visualRect(nav->model()->index(project, 0));
    // The navigator as the main window's left pane; the window ends a little below the row.
    QWidget window;
    const int height = table->mapTo(nav.get(), rowRect.bottomLeft()).y() + 40;
    ASSERT_GT(height, 360) << "the row lies lower than the popover is high";
    window.resize(900, height);
    nav->setParent(&window);
    nav->setGeometry(0, 0, 260, height);
    const auto release = qScopeGuard([&] { nav->setParent(nullptr); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drainEvents();
    table->scrollTo(nav->model()->index(project, 0));
    drainEvents();
    rowRect = table->visualRect(nav->model()->index(project, 0));
    ASSERT_TRUE(table->viewport()->rect().contains(rowRect));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowRect.center());
    ASSERT_TRUE(waitUntil([&] { return l.rows()[size_t(project)].showSettings; }));
    rowRect = table->visualRect(nav->model()->index(project, 0));
    const NavigatorDelegate::Layout layout = NavigatorDelegate::layout(
        nav->model()->index(project, 0), QRect(QPoint(0, 0), rowRect.size()));
    ASSERT_TRUE(layout.settings);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, layout.settings->center() + rowRect.topLeft());
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors.back().kind, NavigatorLogic::EditorRequest::Kind::Project);
    ASSERT_TRUE(nav->popover());

    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect row(table->viewport()->mapToGlobal(rowRect.topLeft()), rowRect.size());
    const QRect popover = nav->popover()->geometry();
    EXPECT_TRUE(inside.contains(popover)) << "inside the window";
    EXPECT_GT(popover.left(), row.right()) << "beside its row";
    EXPECT_LE(popover.top(), row.top()) << "level with its row or above it";
    EXPECT_GE(popover.bottom(), row.bottom());
}

TEST_F(NavigatorScreen, ADropOnACalendarDayIsWrittenOffTheGuiThreadAndARefusalSaysWhy)
{
    makeScreen();
    QStringList shared;
    const auto token = NotificationCenter::shared().addObserver(
        QString(NotificationName::showToastNotification),
        [&](const Notification &n) { shared << n.userInfo.value(QString(kShowToastTitleKey)).toString(); });
    const QString own = value(QStringLiteral("select uid from Tasks where customerIsCurrentUser = 1 "
                                             "and parentUid is null order by uid limit 1"))
                            .toString();
    SDCalendarView &calendar = nav->calendarCell()->calendarView();
    calendar.displayedDate = QDate(2026, 3, 1);
    calendar.updateData();
    SDDayButton *cell = nullptr;
    for (SDDayButton *b : calendar.dayButtons())
        if (b->date() == QDate(2026, 3, 20))
            cell = b;
    ASSERT_NE(cell, nullptr);

    // Taken at once; the task moves when the worker is done.
    EXPECT_TRUE(cell->onDrop(*cell, own));
    ASSERT_TRUE(waitUntil([&] {
        return value(QStringLiteral("select termBegin from Tasks where uid = ?"), { own })
            .toString()
            .startsWith(QStringLiteral("2026-03-20"));
    }));
    ASSERT_TRUE(waitUntil([&] { return !shared.isEmpty(); }));
    EXPECT_TRUE(shared.last().endsWith(QStringLiteral("20 Mar 2026")));

    // Someone else's task: nothing moves, and the toast says why.
    shared.clear();
    const QString before = value(QStringLiteral("select termBegin from Tasks where uid = ?"), { s.assignedToMe }).toString();
    const QString foreign = value(QStringLiteral("select uid from Tasks where customerIsCurrentUser = 0 and "
                                                 "performerIsCurrentUser = 0 limit 1")).toString();
    if (!foreign.isEmpty()) {
        EXPECT_TRUE(cell->onDrop(*cell, foreign));
        ASSERT_TRUE(waitUntil([&] { return !shared.isEmpty(); }));
        EXPECT_EQ(shared.last(), SDLocalization::localizedStringForKey(QStringLiteral("STR_NAV_DROP_NOT_YOURS")));
    }
    shared.clear();
    EXPECT_TRUE(cell->onDrop(*cell, QStringLiteral("NO-SUCH-UID")));
    ASSERT_TRUE(waitUntil([&] { return !shared.isEmpty(); }));
    EXPECT_EQ(shared.last(), SDLocalization::localizedStringForKey(QStringLiteral("STR_NAV_DROP_UNKNOWN")));
    EXPECT_EQ(value(QStringLiteral("select termBegin from Tasks where uid = ?"), { s.assignedToMe }).toString(), before);
    WorkerPools::shared().waitForDone();
    drainEvents();
    NotificationCenter::shared().removeObserver(token);
}

namespace {

// A drag entering the table's viewport, moving and dropping at `at`, as the window system
// delivers it; `hovering` runs between the move and the drop. Whether the drop was taken.
bool dragInto(QWidget *viewport, QPoint at, const QMimeData *data,
    const std::function<void()> &hovering = {})
{
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    if (hovering)
        hovering();
    QDropEvent drop(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

} // namespace

// A project row dragged with the mouse: into the band at a row's top edge it takes that row's
// place, into the band at the last project's bottom edge it goes after it, onto the middle of
// a row it is nested there. A dragged task still lands on the row whose edge it is dropped on.
TEST_F(NavigatorScreen, ProjectRowsAreReorderedAndNestedByDraggingThem)
{
    makeScreen();
    NavigatorLogic &l = nav->logic();
    NavigatorTableView *table = nav->tableView();
    auto uidOf = [&](const char *name) {
        return value(QStringLiteral("select uid from projects where name = ?"), { QString::fromLatin1(name) })
            .toString();
    };
    auto rowOf = [&](const char *name) { return *l.itemRow(NavSectionKind::Projects, uidOf(name)); };
    // The own top-level projects as the navigator lists them.
    auto topLevel = [&] {
        QStringList names;
        for (int i = 0; i < l.rowCount(); ++i) {
            const SDNavCellData *data = l.rowData(i);
            if (data && l.rows()[size_t(i)].sectionKind == NavSectionKind::Projects && data->level == 0)
                names << data->name;
        }
        return names;
    };
    ASSERT_EQ(topLevel(), (QStringList { "Website relaunch", "Hiring", "Customer support", "Personal" }));

    enum class Band { Top, Middle, Bottom };
    // Presses `dragged`, moves the mouse until the table starts dragging it, drops it in a band
    // of `target`'s row and waits for the move and the refresh it asks for.
    auto dragProject = [&](const char *dragged, const char *target, Band band) {
        SCOPED_TRACE(std::string(dragged) + " to " + target);
        const int targetRow = rowOf(target);
        const QRect from = table->visualRect(nav->model()->index(rowOf(dragged), 0));
        const QRect to = table->visualRect(nav->model()->index(targetRow, 0));
        const QPoint at(to.center().x(), band == Band::Top ? to.top() + 1
                : band == Band::Bottom                     ? to.bottom() - 1
                                                           : to.center().y());
        QSignalSpy finished(&l, &NavigatorLogic::operationFinished);
        bool dropped = false;
        table->dragRunner = [&](QDrag &drag) {
            EXPECT_TRUE(l.draggingProject());
            // The row as it looks, held where the pointer took it.
            EXPECT_EQ(drag.pixmap().deviceIndependentSize().toSize(), from.size());
            EXPECT_EQ(drag.hotSpot(), from.center() - from.topLeft());
            dropped = dragInto(table->viewport(), at, drag.mimeData(), [&] {
                // A line between the rows, or the row outlined.
                if (band == Band::Middle) {
                    EXPECT_FALSE(table->dropLineY());
                    EXPECT_EQ(nav->model()->dropTarget(), targetRow);
                } else {
                    EXPECT_EQ(table->dropLineY(), band == Band::Top ? to.top() : to.bottom() + 1);
                    EXPECT_FALSE(nav->model()->dropTarget());
                }
            });
            return dropped ? Qt::MoveAction : Qt::IgnoreAction;
        };
        // The test's mouse events leave the pointer where it is.
        QCursor::setPos(table->viewport()->mapToGlobal(from.center()));
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, from.center());
        QTest::mouseMove(table->viewport(), from.center() + QPoint(0, 4));
        QTest::mouseMove(table->viewport(), from.center() + QPoint(0, QApplication::startDragDistance() + 12));
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, from.center() + QPoint(0, 20));
        table->dragRunner = nullptr;
        EXPECT_TRUE(dropped);
        EXPECT_FALSE(table->dropLineY());
        EXPECT_FALSE(l.draggingProject()) << "the drag is over";
        if (dropped)
            waitForScreenOperation(finished);
    };

    // Into the top band of "Hiring": "Personal" takes its place.
    dragProject("Personal", "Hiring", Band::Top);
    EXPECT_EQ(topLevel(), (QStringList { "Website relaunch", "Personal", "Hiring", "Customer support" }));
    EXPECT_TRUE(value(QStringLiteral("select parentUid from projects where name = 'Personal'")).isNull());

    // Into the bottom band of the last project: after it, with its sub-project.
    dragProject("Website relaunch", "Customer support", Band::Bottom);
    EXPECT_EQ(topLevel(), (QStringList { "Personal", "Hiring", "Customer support", "Website relaunch" }));
    EXPECT_EQ(value(QStringLiteral("select parentUid from projects where uid = ?"), { s.subProject }).toString(),
        uidOf("Website relaunch"));

    // Onto the middle of "Personal": nested under it, and "Personal" shows open.
    dragProject("Hiring", "Personal", Band::Middle);
    EXPECT_EQ(topLevel(), (QStringList { "Personal", "Customer support", "Website relaunch" }));
    EXPECT_EQ(value(QStringLiteral("select parentUid from projects where name = 'Hiring'")).toString(), uidOf("Personal"));
    EXPECT_EQ(rowOf("Hiring"), rowOf("Personal") + 1);

    // A task dropped on the top edge of a tag row gets that tag.
    const int tagRow = *l.itemRow(NavSectionKind::Tags, s.tag);
    const QRect tagRect = table->visualRect(nav->model()->index(tagRow, 0));
    const QString task = value(QStringLiteral("select uid from tasks where customerIsCurrentUser = 1 "
                                              "and coalesce(tagUidsStr, '') = '' order by uid limit 1"))
                             .toString();
    ASSERT_FALSE(task.isEmpty());
    QMimeData data;
    data.setText(task);
    QSignalSpy finished(&l, &NavigatorLogic::operationFinished);
    ASSERT_TRUE(dragInto(table->viewport(), QPoint(tagRect.center().x(), tagRect.top() + 1), &data));
    waitForScreenOperation(finished);
    EXPECT_TRUE(value(QStringLiteral("select tagUidsStr from tasks where uid = ?"), { task }).toString().contains(s.tag));
}

// A search shows its results with nothing chosen in the navigator: neither a row nor a day of
// the calendar.
TEST_F(NavigatorScreen, ASearchLetsGoOfTheRowAndTheCalendarsDay)
{
    makeScreen();
    SDCalendarView &calendar = nav->calendarCell()->calendarView();
    const QDate day(2026, 3, 4);
    nav->selectDay(Task::calcOrigDay(QDateTime(day, QTime(0, 0), Qt::UTC)));
    ASSERT_EQ(calendar.selectedDate, day);
    nav->clearSelectionForSearch();
    EXPECT_FALSE(calendar.selectedDate);

    const int project = *nav->logic().itemRow(NavSectionKind::Projects, s.project);
    QTest::mouseClick(nav->tableView()->viewport(), Qt::LeftButton, {}, rowCentre(project));
    ASSERT_EQ(nav->logic().selectedRow(), project);
    nav->clearSelectionForSearch();
    EXPECT_FALSE(nav->logic().selectedRow());
    EXPECT_TRUE(nav->tableView()->selectionModel()->selectedRows().isEmpty());
}
