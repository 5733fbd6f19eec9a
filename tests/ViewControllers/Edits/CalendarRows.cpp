#include "SyncBetweenRows.h"

#include "Core/DataSources/DragText.h"
#include "Core/DataSources/TaskDayDrop.h"
#include "Core/Database/WorkerPools.h"
#include "Core/TaskCache/SDTaskListCellData.h"

#include <atomic>

namespace velmora::test {

// A task dragged onto a day of the calendar: the drop is checked and written on a worker, as the
// calendar row writes it, and announced on the GUI thread.
std::vector<SyncCase> calendarSyncCases()
{
    return {
        { "calendar moves a dropped task to the day",
            [](EditsFixture &f) {
                f.insertTask(QStringLiteral("T"),
                    { { QStringLiteral("termBegin"),
                          QDateTime(QDate(2024, 3, 5), QTime(10, 0), QTimeZone::utc()) },
                        { QStringLiteral("termEnd"),
                            QDateTime(QDate(2024, 3, 5), QTime(11, 0), QTimeZone::utc()) } });
                f.loadCache();
            },
            [](EditsFixture &f) {
                return f.sync->taskChange(QStringLiteral("T"),
                    { SyncBetweenReadAndWrite::taskComment(QStringLiteral("from the server")) });
            },
            // A drop that reads the task in one block and writes it in the next loses the change.
            1,
            [](EditsFixture &f, const std::function<void()> &arm) {
                const DataSourceContext context = f.context();
                const QStringList uids = DragText::uids(QStringLiteral("T"));
                std::atomic<bool> done { false };
                TaskDayDrop::Outcome outcome;
                arm();
                // On the database pool, as the calendar's drop handler writes it.
                WorkerPools::shared().start(WorkerPools::Kind::Database, [&] {
                    outcome = TaskDayDrop::write(uids, QDate(2024, 3, 20), context, false);
                    done = true;
                });
                ASSERT_TRUE(waitUntil([&] { return done.load(); }));
                EXPECT_TRUE(outcome.taken) << outcome.refusal.toStdString();
                TaskDayDrop::announce(outcome, context, {});
                drainEvents();
            },
            [](EditsFixture &f) {
                EXPECT_EQ(f.column(QStringLiteral("T"), QStringLiteral("termBegin"))
                              .toString()
                              .left(19)
                              .toStdString(),
                    "2024-03-20 10:00:00");
                EXPECT_EQ(f.column(QStringLiteral("T"), QStringLiteral("comment")).toString(),
                    QStringLiteral("from the server"));
                const SDTaskListCellDataPtr node = f.cache->getUnsafeTaskData(QStringLiteral("T"));
                ASSERT_TRUE(node);
                EXPECT_EQ(node->getCellDataItem().termBegin,
                    QDateTime(QDate(2024, 3, 20), QTime(10, 0), QTimeZone::utc()));
            } },
    };
}

} // namespace velmora::test
