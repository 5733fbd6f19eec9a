// The day planner in the program's own main window after the screens a user passes through on
// the way back to it: a task opened in the panel (the planner hides), a board (the right pane
// closes while the board's columns fade in), then a day of the month calendar. The planner must
// come back drawn, its hour lines and blocks on the screen, and no block may take the mouse
// without showing.

#include "App/AppDelegate.h"
#include "App/MainWindowWiring.h"
#include "App/StartUp.h"
#include "Core/DataSources/DataSourceContext.h"
#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/DateUtils.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Boards/BoardColumnsView.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Calendar/SDCalendarViewCell.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/SDCustomDiaryDragView.h"
#include "ViewControllers/Diary/SDDiaryCell.h"
#include "ViewControllers/Diary/SDDiaryMVC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"
#include "ViewControllers/Navigator/NavigatorMVC.h"
#include "ViewControllers/Navigator/NavigatorModel.h"
#include "ViewControllers/Navigator/NavigatorTableView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TaskListModel.h"
#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

constexpr const char *kBoard = "B0A7D000-0000-4000-8000-000000000001";

class PlannerAfterOtherScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartUp::Options o;
        o.dataFolderPath = m_dir.filePath(QStringLiteral("data"));
        o.settingsFilePath = m_dir.filePath(QStringLiteral("config/settings.dat"));
        o.secrets = &m_secrets;
        o.console = false;
        TasksCache::shared().removeTasksInCache();
        ASSERT_EQ(StartUp::run(o), 0);
        MainWindowWiring::install();
        SDUserDefaults::shared().setLogin(kLogin);
        SDUserDefaults::shared().setValue(QStringLiteral("09:00-18:00"), SETTINGS_KEY::cal_work_time);

        // The program's own clock, as the navigator and the lists have it. A task in Today
        // whichever of three days today is (so midnight during the test changes nothing), two
        // tasks on another day of this month, and a board of the user's own with a card.
        today = DataSourceContext().startOfToday().date();
        chosenDay = today.addDays(today.day() < 15 ? 1 : -1);
        insertTask(QStringLiteral("IN-TODAY"), QDateTime(today.addDays(-1), QTime(0, 0), QTimeZone::utc()),
            QDateTime(today.addDays(1), QTime(23, 59, 59), QTimeZone::utc()));
        insertTask(QStringLiteral("DAY-1"), QDateTime(chosenDay, QTime(11, 0), QTimeZone::utc()));
        insertTask(QStringLiteral("DAY-2"), QDateTime(chosenDay, QTime(15, 0), QTimeZone::utc()));
        exec(QStringLiteral("insert into Boards (uid, name, EmailCreator, creatorIsCurrentUser, usn) "
                            "values (?, 'Roadmap', ?, 1, 1)"),
            { QString::fromLatin1(kBoard), kLogin });
        exec(QStringLiteral("insert into Stages (uid, name, boardUid, color, orderNew) values "
                            "('STAGE-1', 'Doing', ?, '', 1)"),
            { QString::fromLatin1(kBoard) });
        exec(QStringLiteral("insert into Cards (uid, name, board, stage, orderNew, usn, dateMove) "
                            "values ('CARD-1', 'A card', ?, 'STAGE-1', 1, 1, '2024-03-01 10:00:00.000')"),
            { QString::fromLatin1(kBoard) });

        // Start-up read the task cache on a worker before these rows: the window's own load
        // reads them.
        WorkerPools::shared().waitForDone();
        TasksCache::shared().removeTasksInCache();

        env.loginValue = kLogin;
        delegate = std::make_unique<AppDelegate>(env, nullptr);
        ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
        test::drainEvents();
        window = qobject_cast<MainMWC *>(delegate->rootWindowController());
        ASSERT_NE(window, nullptr);
        // A window as a user has it on a laptop: all three panes side by side.
        window->resize(1400, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        delegate.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindowWiring::uninstall();
        SDMenuHelper::setHooks({});
        WorkerPools::shared().waitForDone();
        SDChangingList::waitForNavigatorPosts();
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
    }

    void exec(const QString &sql, const QVariantList &args)
    {
        const Result<void> r
            = DatabaseSetup::dbQueue()->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    }

    void insertTask(const QString &uid, const QDateTime &begin, std::optional<QDateTime> end = {})
    {
        exec(QStringLiteral("insert into Tasks (uid, name, name_lc, customerEmail, "
                            "customerIsCurrentUser, performerEmail, performerIsCurrentUser, termBegin, "
                            "termEnd, ordinalDayInEra, createTime) values (?, ?, ?, ?, 1, ?, 1, ?, ?, ?, ?)"),
            { uid, uid, uid.toLower(), kLogin, kLogin, begin, end.value_or(begin.addSecs(3600)),
                DateUtils::ordinalDayInEra(begin.date()), begin });
    }

    SDDiaryMVC *planner() const
    {
        return MainMVC::shared() ? MainMVC::shared()->findChild<SDDiaryMVC *>() : nullptr;
    }

    // The planner shows the day asked for, every block in view made.
    bool plannerShows(QDate day, const QStringList &uids) const
    {
        SDDiaryMVC *p = planner();
        if (!p || !p->isVisible() || p->logic().day() != day || !p->logic().hasDelivered()
            || p->logic().isBuilding() || p->blocksPending())
            return false;
        for (const QString &uid : uids)
            if (!p->cellView(uid))
                return false;
        return true;
    }

    // What the planner shows, for a failure's message.
    std::string plannerState() const
    {
        SDDiaryMVC *p = planner();
        if (!p)
            return "no planner";
        QStringList blocks;
        for (const DiaryEntry &e : p->logic().blocks())
            blocks << e.uid;
        return QStringLiteral("visible %1, day %2, delivered %3, building %4, pending %5, blocks %6")
            .arg(p->isVisible())
            .arg(p->logic().day().toString(Qt::ISODate))
            .arg(p->logic().hasDelivered())
            .arg(p->logic().isBuilding())
            .arg(p->blocksPending())
            .arg(blocks.join(QLatin1Char(' ')))
            .toStdString();
    }

    void clickNavigatorRow(NavSectionKind kind, const QString &uid)
    {
        NavigatorMVC *nav = NavigatorMVC::shared();
        ASSERT_NE(nav, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return nav->logic().itemRow(kind, uid).has_value(); }));
        const QModelIndex index = nav->model()->index(*nav->logic().itemRow(kind, uid), 0);
        nav->tableView()->scrollTo(index);
        test::drainEvents();
        QTest::mouseClick(nav->tableView()->viewport(), Qt::LeftButton, {},
            nav->tableView()->visualRect(index).center());
    }

    // What the window shows on the screen now (the offscreen screen reads the window's backing
    // store: only what was painted).
    QImage onScreen() const
    {
        return window->screen()->grabWindow(window->windowHandle()->winId()).toImage();
    }

    static constexpr const char *kLogin = "me@example.org";
    test::TempDir m_dir;
    MemorySecretStore m_secrets;
    QDate today;
    QDate chosenDay;
    test::FakeAppEnvironment env;
    std::unique_ptr<AppDelegate> delegate;
    MainMWC *window = nullptr;
};

TEST_F(PlannerAfterOtherScreensTest, ThePlannerIsDrawnAfterATaskABoardAndADay)
{
    ASSERT_TRUE(test::waitUntil([&] {
        SDDiaryMVC *p = planner();
        return p && p->isVisible() && p->logic().hasDelivered() && !p->logic().isBuilding();
    })) << plannerState();

    // A task of Today opened in the panel: the panel takes the planner's place.
    ASSERT_TRUE(test::waitUntil([] {
        TaskListMVC *list = TaskListMVC::current();
        return list && list->logic().idle()
            && list->logic().model().indexOf(QStringLiteral("IN-TODAY")).isValid();
    }));
    SDTaskListView *rows = TaskListMVC::current()->outlineView();
    const QModelIndex taskRow
        = TaskListMVC::current()->logic().model().indexOf(QStringLiteral("IN-TODAY"));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(taskRow).center());
    ASSERT_TRUE(test::waitUntil([&] { return !planner()->isVisible(); }));

    // A board: the right pane closes while its columns fade in.
    clickNavigatorRow(NavSectionKind::Boards, QString::fromLatin1(kBoard));
    BoardsMVC *board = BoardsMVC::shared();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return board->isVisible() && !board->columns().isEmpty(); }));
    // The fade runs its course, painted frame by frame.
    ASSERT_TRUE(test::waitUntil([&] { return board->columnsView()->graphicsEffect() == nullptr; }));
    test::drainEvents();

    // Another day of the month calendar: the planner comes back with that day.
    NavigatorMVC *nav = NavigatorMVC::shared();
    nav->tableView()->scrollToTop();
    test::drainEvents();
    SDDayButton *dayButton = nullptr;
    for (SDDayButton *day : nav->calendarCell()->calendarView().dayButtons())
        if (day->date() == chosenDay)
            dayButton = day;
    ASSERT_NE(dayButton, nullptr);
    QTest::mouseClick(dayButton, Qt::LeftButton);
    const QStringList shownTasks { QStringLiteral("DAY-1"), QStringLiteral("DAY-2") };
    ASSERT_TRUE(test::waitUntil([&] { return plannerShows(chosenDay, shownTasks); }))
        << plannerState();
    SDDiaryMVC *p = planner();
    // Painted as the window's own paint cycle does it, not only as a grab would.
    ASSERT_TRUE(test::waitUntil([&] {
        test::drainEvents();
        return p->gridView()->updatesEnabled();
    })) << "the grid's repaints stay held";
    p->gridView()->update();
    test::drainEvents();
    const QImage shown = onScreen();

    // The hour labels are on the screen: dark text in the time column of each hour row.
    QWidget *viewport = p->scrollView()->viewport();
    const QRect seen(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
    int labels = 0;
    for (int hour = 9; hour <= 18; ++hour) {
        const QRect label(p->gridView()->mapTo(window,
                              QPoint(int(DiaryConstants::hourLabelX),
                                  (hour - 9) * 60 + int(DiaryConstants::hourLabelY))),
            QSize(int(DiaryConstants::hourLabelWidth), int(DiaryConstants::hourLabelHeight)));
        if (!seen.contains(label))
            continue;
        ++labels;
        int dark = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                dark += qGray(shown.pixel(x, y)) < 110 ? 1 : 0;
        EXPECT_GT(dark, 10) << "the label of " << hour << ":00 is not on the screen";
    }
    EXPECT_GE(labels, 5);

    // Every block that takes the mouse is on the screen, in its colour.
    int blocks = 0;
    for (SDDiaryCell *cell : p->gridView()->findChildren<SDDiaryCell *>()) {
        if (!cell->isVisible())
            continue;
        const QPoint inside = cell->mapTo(window, QPoint(cell->width() - 8, cell->height() - 8));
        if (!seen.contains(inside))
            continue;
        ++blocks;
        const QColor painted = shown.pixelColor(inside);
        EXPECT_LE(std::abs(painted.red() - cell->backColor.red())
                + std::abs(painted.green() - cell->backColor.green())
                + std::abs(painted.blue() - cell->backColor.blue()),
            12)
            << cell->uid.toStdString() << " takes the mouse but is not drawn: "
            << painted.name().toStdString() << " instead of " << cell->backColor.name().toStdString();
    }
    EXPECT_EQ(blocks, 2);
}

} // namespace
} // namespace velmora
