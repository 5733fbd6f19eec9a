#include "SyncBetweenRows.h"

#include "Core/Database/WorkerPools.h"
#include "ViewControllers/Diary/DiaryLogic.h"

#include <QSignalSpy>

#include <string>

namespace velmora::test {
namespace {

// The day planner over the fixture's day (5 March 2024, 09:00-20:00, 360 wide), its day built.
class PlannerOnScreen
{
public:
    explicit PlannerOnScreen(EditsFixture &f)
    {
        f.settings->setValue(QStringLiteral("09:00-20:00"), SETTINGS_KEY::cal_work_time);
        DiaryLogic::Services services;
        services.context = f.context();
        services.firstQueryDelayMs = 0;
        m_planner = std::make_unique<DiaryLogic>(services);
        m_planner->setGridWidth(360);
        m_planner->fetchTasks();
        EXPECT_TRUE(waitUntil(
            [&] { return m_planner->hasDelivered() && !m_planner->isBuilding(); }));
        drainEvents();
    }
    ~PlannerOnScreen()
    {
        m_planner.reset();
        // What the planner handed to the workers (its markers' read, a build, a freed day) ends
        // before the row's check and the database, the cache and the folder it uses go.
        WorkerPools::shared().waitForDone();
        drainEvents();
    }
    DiaryLogic *operator->() { return m_planner.get(); }
    // Runs a write of the planner and waits for its end and the day built after it.
    void write(const std::function<void()> &edit)
    {
        QSignalSpy finished(m_planner.get(), &DiaryLogic::writeFinished);
        edit();
        EXPECT_TRUE(waitUntil([&] { return finished.count() > 0 && !m_planner->isBuilding(); }));
        drainEvents();
    }
    // Widget y of a time of day on the 09-20 grid.
    static double yOf(double hours) { return (hours - 9) * 60; }

private:
    std::unique_ptr<DiaryLogic> m_planner;
};

QString stored(EditsFixture &f, const char *uid, const char *column)
{
    return f.column(QString::fromLatin1(uid), QString::fromLatin1(column)).toString().left(19);
}

// A block of 10:00-11:00 on the fixture's day, stretched on the planner to `top`-`bottom`
// (hours) by one edge while the server moves the block to `serverBegin`-`serverEnd` ("hh:mm"):
// the stored term is `begin`-`end`.
SyncCase stretchRow(const char *name, const char *serverBegin, const char *serverEnd, double top,
    double bottom, bool byBottomEdge, const char *begin, const char *end)
{
    const auto server = [](const char *time) {
        return QStringLiteral("05.03.2024 %1:00").arg(QString::fromLatin1(time));
    };
    const auto expected
        = [](const char *time) { return "2024-03-05 " + std::string(time) + ":00"; };
    return { name,
        [](EditsFixture &f) {
            f.insertTask(QStringLiteral("P"),
                { { QStringLiteral("termBegin"),
                      QDateTime(QDate(2024, 3, 5), QTime(10, 0), QTimeZone::utc()) },
                    { QStringLiteral("termEnd"),
                        QDateTime(QDate(2024, 3, 5), QTime(11, 0), QTimeZone::utc()) } });
            f.loadCache();
        },
        [changedBegin = server(serverBegin), changedEnd = server(serverEnd)](EditsFixture &f) {
            return f.sync->taskChange(QStringLiteral("P"),
                { { QStringLiteral("TermBegin"), changedBegin, QStringLiteral("usn_term"),
                      QStringLiteral("termUsn") },
                    { QStringLiteral("TermEnd"), changedEnd, QStringLiteral("usn_term"),
                        QStringLiteral("termUsn") } });
        },
        0,
        [top, bottom, byBottomEdge](EditsFixture &f, const std::function<void()> &arm) {
            PlannerOnScreen planner(f);
            planner.write([&] {
                arm();
                planner->endStretch(QStringLiteral("P"), PlannerOnScreen::yOf(top),
                    PlannerOnScreen::yOf(bottom), byBottomEdge);
            });
        },
        [storedBegin = expected(begin), storedEnd = expected(end)](EditsFixture &f) {
            EXPECT_EQ(stored(f, "P", "termBegin").toStdString(), storedBegin);
            EXPECT_EQ(stored(f, "P", "termEnd").toStdString(), storedEnd);
        } };
}

} // namespace

std::vector<SyncCase> plannerSyncCases()
{
    return {
        // The planner showed the block with the begin it had; by the time the stretch is
        // written the server has moved the begin: the begin is the server's, the end the user's.
        stretchRow("planner: a block stretched by its bottom edge while the server moves its begin",
            "09:30", "11:00", 10, 12, true, "09:30", "12:00"),
        // The mirror: stretched by its top edge while the server moves its end.
        stretchRow("planner: a block stretched by its top edge while the server moves its end",
            "10:00", "11:30", 9, 11, false, "09:00", "11:30"),
    };
}

} // namespace velmora::test
