/*
 * Tests ScreenRouting, where each register call ties one kind of call to a QObject screen and the
 * matching routing call is forwarded to that handler only while the object lives. The first test
 * puts every forwarded call into one list and counts how often whenOpen runs. The second shows
 * that registering the same call again replaces the earlier handler.
 */
#include "App/ScreenRouting.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

// Each call reaches the screen registered for it, and only while that screen lives.
TEST(ScreenRoutingTest, ForwardsEachCallToItsLiveScreen)
{
    ScreenRouting routing;
    QStringList calls;
    auto screen = std::make_unique<QObject>();
    routing.registerSelectTask(screen.get(), [&](const QString &uid) { calls << "task " + uid; });
    routing.registerOpenRow(screen.get(), [&](const QString &uid, std::function<void()> whenOpen) {
        calls << "row " + uid;
        // Only "known" runs whenOpen, so after both openRow calls opened is 1.
        if (uid == QLatin1String("known"))
            whenOpen();
    });
    routing.registerSelectDay(screen.get(), [&](qint32 day) { calls << QString::number(day); });
    routing.registerShowCard(screen.get(), [&](const QString &uid) { calls << "card " + uid; });

    int opened = 0;
    routing.selectTask(QStringLiteral("T"));
    routing.openRow(QStringLiteral("known"), [&] { ++opened; });
    routing.openRow(QStringLiteral("missing"), [&] { ++opened; });
    routing.selectDay(738950);
    routing.showCard(QStringLiteral("C"));
    EXPECT_EQ(calls, (QStringList{"task T", "row known", "row missing", "738950", "card C"}));
    EXPECT_EQ(opened, 1);

    // A replaced main content takes its screens with it: nothing is called, nothing opens.
    screen.reset();
    // Cleared after the screen is destroyed, so any call still forwarded would show up here.
    calls.clear();
    routing.selectTask(QStringLiteral("T"));
    routing.openRow(QStringLiteral("known"), [&] { ++opened; });
    routing.selectDay(1);
    routing.showCard(QStringLiteral("C"));
    EXPECT_TRUE(calls.isEmpty());
    // Still 1: the whenOpen passed after the reset never runs.
    EXPECT_EQ(opened, 1);
}

TEST(ScreenRoutingTest, ALaterRegistrationReplacesTheEarlier)
{
    ScreenRouting routing;
    QObject first;
    QObject second;
    QStringList calls;
    routing.registerSelectTask(&first, [&](const QString &) { calls << QStringLiteral("first"); });
    // Both objects are still alive, so only the replacement explains why "first" is absent.
    routing.registerSelectTask(&second, [&](const QString &) { calls << QStringLiteral("second"); });
    routing.selectTask(QStringLiteral("T"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("second")});
}
