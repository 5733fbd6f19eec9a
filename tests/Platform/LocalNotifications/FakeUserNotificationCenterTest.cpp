/*
 * Checks that the fake notification centre used by other subsystems' tests behaves like a real
 * one. A later add with a known identifier replaces the pending entry, yet every add is still
 * recorded. Completions run after the call returns, and removals, clicks and completions are
 * counted. Scripted authorisation answers and add errors come back through the same deferred
 * callbacks.
 */
#include "support/FakeUserNotificationCenter.h"

#include "NotificationTestSupport.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds a request whose userInfo carries its own identifier under "uid"; the trigger is one fixed
// moment, and nothing in these tests waits for it.
NotificationRequest request(const QString &id, const QString &body)
{
    NotificationRequest r;
    r.identifier = id;
    r.body = body;
    r.userInfo = {{QStringLiteral("uid"), id}};
    r.trigger = {2024, 6, 1, 9, 0, 0};
    return r;
}

// Other subsystems' tests lean on this fake behaving like a centre: replacement by identifier,
// deferred callbacks, counted click completions.
TEST(FakeUserNotificationCenter, RecordsLikeACentreAndCountsClickCompletions)
{
    FakeUserNotificationCenter centre;
    RecordingDelegate delegate;
    centre.setDelegate(&delegate);

    bool completed = false;
    centre.add(request("A", "first"), [&completed](const Result<void> &r) {
        EXPECT_TRUE(r.ok());
        completed = true;
    });
    // The completion is deferred: it has not run when add() returns, and the waitUntil below lets
    // the event loop deliver it.
    EXPECT_FALSE(completed);
    centre.add(request("B", "b"));
    // Re-adding "A" moves it behind "B" in pending order and keeps the new body, yet addedRequests
    // still holds all three calls.
    centre.add(request("A", "second"));
    EXPECT_EQ(centre.pendingRequestIdentifiers(), (QStringList{"B", "A"}));
    EXPECT_EQ(centre.addedRequests().size(), 3);
    ASSERT_TRUE(waitUntil([&completed] { return completed; }));

    centre.removePendingRequests({"B"});
    EXPECT_EQ(centre.removals(), QList<QStringList>{QStringList{"B"}});
    EXPECT_EQ(centre.pendingRequestIdentifiers(), QStringList{"A"});

    ASSERT_TRUE(centre.click(QStringLiteral("A")));
    ASSERT_EQ(delegate.clicked.size(), 1);
    EXPECT_EQ(delegate.clicked[0].body, QStringLiteral("second"));
    EXPECT_EQ(centre.completionCount(), 1);

    // With two completions per click, this second click adds 2 to the count, so 1 + 2 = 3 below.
    delegate.completionsPerClick = 2;
    ASSERT_TRUE(centre.clickWithUserInfo({{QStringLiteral("carduid"), QStringLiteral("C")}}));
    EXPECT_EQ(delegate.clicked[1].userInfo.value(QStringLiteral("carduid")).toString(), "C");
    EXPECT_EQ(centre.clickCount(), 2);
    EXPECT_EQ(centre.completionCount(), 3) << "a double completion must show in the count";
    EXPECT_FALSE(centre.click(QStringLiteral("never-added")));
    centre.setDelegate(nullptr);
}

TEST(FakeUserNotificationCenter, ScriptedAuthorisationAndAddFailure)
{
    FakeUserNotificationCenter centre;
    // With authorisation refused, the status reads NotDetermined before the request and Denied
    // after it; all three callbacks are awaited together through the event loop.
    centre.setGrantsAuthorization(false);

    std::optional<NotificationAuthorizationStatus> before;
    centre.authorizationStatus([&before](NotificationAuthorizationStatus s) { before = s; });
    std::optional<bool> granted;
    centre.requestAuthorization(NotificationOption::Alert, [&granted](bool g) { granted = g; });
    std::optional<NotificationAuthorizationStatus> after;
    centre.authorizationStatus([&after](NotificationAuthorizationStatus s) { after = s; });
    ASSERT_TRUE(waitUntil([&] { return before && granted && after; }));
    EXPECT_EQ(*before, NotificationAuthorizationStatus::NotDetermined);
    EXPECT_FALSE(*granted);
    EXPECT_EQ(*after, NotificationAuthorizationStatus::Denied);
    EXPECT_EQ(centre.authorizationRequests(),
              QList<NotificationOptions>{NotificationOption::Alert});

    // A scripted add error reaches the completion and leaves nothing pending, but the attempt is
    // still recorded in addedRequests.
    centre.setAddError(Error::invalid(QStringLiteral("not allowed")));
    std::optional<Result<void>> result;
    centre.add(request("A", "a"), [&result](const Result<void> &r) { result = r; });
    ASSERT_TRUE(waitUntil([&result] { return result.has_value(); }));
    EXPECT_FALSE(result->ok());
    EXPECT_TRUE(centre.pendingRequests().isEmpty());
    EXPECT_EQ(centre.addedRequests().size(), 1);
}

} // namespace
