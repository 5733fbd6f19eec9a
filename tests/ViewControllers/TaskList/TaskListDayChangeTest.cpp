// The task list over midnight, the program left running: the Today list moves on to the new
// day and a task typed there is dated today; a day picked in the calendar keeps its date.

#include "TaskListFixture.h"

#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/TodayListProvider.h"
#include "Core/Reminders/DayChangeWatcher.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/Utils/DateUtils.h"
#include "ViewControllers/TaskList/InlineCellView.h"

#include <QLabel>
#include <QTest>

namespace velmora::test {
namespace {

class TaskListDayChangeTest : public TaskListFixture
{
protected:
    void SetUp() override
    {
        TaskListFixture::SetUp();
        // Overdue tasks have their own section: each day list holds its own day only.
        settings->setValue(true, SETTINGS_KEY::showOverdueInNavigator);
        for (const auto &[uid, day] : { std::pair { "MAR5", 5 }, std::pair { "MAR6", 6 } })
            insertTask(QString::fromLatin1(uid),
                { { "termBegin", utcAt(2024, 3, day, 9) },
                    { "termEnd", utcAt(2024, 3, day, 10) } });
    }

    void screenDown() override
    {
        TaskListFixture::screenDown();
        provider.reset();
    }

    std::unique_ptr<TodayListProvider> provider;
};

TEST_F(TaskListDayChangeTest, TheTodayListMovesOnAtMidnightAndAPickedDayStays)
{
    struct Row
    {
        const char *name;
        QByteArray zone;
        bool todayList;
        QStringList after;
    };
    const Row cases[] = {
        { "Today, UTC", "UTC", true, { "MAR6" } },
        { "Today, Moscow", "Europe/Moscow", true, { "MAR6" } },
        { "Today, Los Angeles", "America/Los_Angeles", true, { "MAR6" } },
        { "a picked day, Moscow", "Europe/Moscow", false, { "MAR5" } },
    };
    for (const Row &row : cases) {
        SCOPED_TRACE(row.name);
        screenDown();
        const QTimeZone zone(row.zone);
        clock.setTimeZone(zone);
        // A minute before midnight on 5 March, on the user's clock.
        clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(23, 59), zone));
        loadCache();
        TaskListServices services = makeServices();
        provider = std::make_unique<TodayListProvider>(services.context);
        services.todayList = [this] { return provider->dataSource(); };
        services.dayChangedElsewhere = [this] { provider->updateCurrentDay(); };
        screen = std::make_unique<TaskListMVC>(services);
        screen->resize(640, 720);
        const std::shared_ptr<SDTaskListDataSource> list = row.todayList
            ? std::shared_ptr<SDTaskListDataSource>(provider->dataSource())
            : std::make_shared<SDDataSourceFromTerm>(utcAt(2024, 3, 5), services.context);
        ASSERT_TRUE(show(list));
        ASSERT_EQ(rows(), QStringList { "MAR5" });
        screen->show();
        DayChangeWatcher watcher(clock, center);
        watcher.start();

        clock.advance(120);
        ASSERT_TRUE(watcher.check());
        ASSERT_TRUE(idle());
        EXPECT_EQ(rows(), row.after);
        const QString expectedTitle = row.todayList
            ? provider->dataSource()->title()
            : DateUtils::termString(utcAt(2024, 3, 5), utcAt(2024, 3, 5, 23, 59, 59), true, clock);
        EXPECT_EQ(screen->titleLabel()->text(), expectedTitle);
        if (!row.todayList)
            continue;

        // Typed into the list's new-task row after midnight: a task of today.
        MSDWrappingTextField *field = screen->middleInlineCellView()->textField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Typed after midnight"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(idle());
        EXPECT_EQ(storedDate(value(QStringLiteral("select termBegin from Tasks where name = ?"),
                      { QStringLiteral("Typed after midnight") })),
            utcAt(2024, 3, 6));
        EXPECT_EQ(rows().size(), 2) << "the new task shows in today's list";
        exec(QStringLiteral("delete from Tasks where name = 'Typed after midnight'"));
    }
}

} // namespace
} // namespace velmora::test
