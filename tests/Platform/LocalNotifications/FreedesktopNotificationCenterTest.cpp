/*
 * Drives the freedesktop notification centre against a fake clock and a fake presenter to check
 * scheduling, firing, clicks and presentation. The fixture builds the centre at 10:00 UTC in
 * Berlin with a recording delegate and an in-front check that reads a fixture flag. Tests move
 * time with at(), which sets the clock and calls recheck(), and they inspect the single QTimer
 * child the centre owns. Parameterised tables cover wall-clock triggers across daylight-saving
 * gaps and overlaps, how far in the past a trigger may lie, and what the delegate's presentation
 * answer does in front and in the background.
 */
#include "Platform/LocalNotifications/FreedesktopNotificationCenter.h"

#include "NotificationTestSupport.h"
#include "support/FakeClock.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Builds an instant in UTC so expected fire times can be written without offsets.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The body is derived from the identifier so shown notifications can be told apart; an empty
// userInfo is replaced by one holding the identifier under "uid".
NotificationRequest request(const QString &id, NotificationDateComponents at,
                            QVariantMap userInfo = {})
{
    NotificationRequest r;
    r.identifier = id;
    r.body = QStringLiteral("body of ") + id;
    r.userInfo = userInfo.isEmpty() ? QVariantMap{{QStringLiteral("uid"), id}} : userInfo;
    r.trigger = at;
    return r;
}

// Components of a UTC moment read on the local clock of `zone`.
NotificationDateComponents localAt(const QDateTime &moment, const QTimeZone &zone)
{
    // Used to make triggers relative to the fake clock, for example now minus 30 seconds as read
    // in Berlin.
    return NotificationDateComponents::fromDateTime(moment.toTimeZone(zone));
}

class CentreTest : public ::testing::Test
{
protected:
    // May be called again from a test to rebuild the centre with other settings. The presenter
    // moves into the centre, so m_presenter is only a view of it. An empty isInFront is filled
    // with a lambda that reads m_inFront, so tests can flip the foreground state after
    // construction.
    void build(FreedesktopNotificationCenter::Settings settings)
    {
        auto presenter = std::make_unique<FakeNotificationPresenter>();
        m_presenter = presenter.get();
        if (!settings.isInFront)
            settings.isInFront = [this] { return m_inFront; };
        m_centre = std::make_unique<FreedesktopNotificationCenter>(m_clock, std::move(presenter),
                                                                   std::move(settings));
        m_centre->setDelegate(&m_delegate);
    }

    void SetUp() override
    {
        // 10:00 UTC is 12:00 on the Berlin clock, which is UTC+2 in May.
        m_clock.setTimeZone(QTimeZone("Europe/Berlin"));
        m_clock.setNow(utc(2024, 5, 1, 10, 0));
        // The periodic re-check is kept out of the way; tests that need it shorten it.
        FreedesktopNotificationCenter::Settings settings;
        settings.recheckInterval = 1h;
        build(std::move(settings));
    }

    void TearDown() override
    {
        // Clears the centre's delegate pointer before teardown; this is skipped if no centre was
        // built.
        if (m_centre)
            m_centre->setDelegate(nullptr);
    }

    // Waits for the deferred completion so the request is queued before the test goes on; a failed
    // add prints its error detail.
    void add(const NotificationRequest &r)
    {
        bool done = false;
        m_centre->add(r, [&done](const Result<void> &result) {
            EXPECT_TRUE(result.ok()) << result.error().detail.toStdString();
            done = true;
        });
        ASSERT_TRUE(waitUntil([&done] { return done; }));
    }

    // Moving the clock alone does nothing until recheck() runs, so every step of simulated time
    // goes through here.
    void at(const QDateTime &nowUtc)
    {
        m_clock.setNow(nowUtc);
        m_centre->recheck();
    }

    // Also asserts that the centre has exactly one QTimer child: one timer serves the whole queue.
    QTimer *timer() const
    {
        const QList<QTimer *> timers = m_centre->findChildren<QTimer *>();
        EXPECT_EQ(timers.size(), 1);
        return timers.value(0);
    }

    FakeClock m_clock;
    bool m_inFront = false;
    RecordingDelegate m_delegate;
    // Non-owning; it points at the presenter held by m_centre, and each build() resets it.
    FakeNotificationPresenter *m_presenter = nullptr;
    std::unique_ptr<FreedesktopNotificationCenter> m_centre;
};

TEST_F(CentreTest, OneTimerServesTheQueueEarliestFirst)
{
    // Berlin is two hours ahead in May: 12:10 local is 10:10 UTC.
    add(request("C", {2024, 5, 1, 13, 0, {}}));
    add(request("A", {2024, 5, 1, 12, 10, {}}));
    add(request("B", {2024, 5, 1, 12, 30, {}}));
    add(request("B2", {2024, 5, 1, 12, 30, {}}));

    // Pending order follows fire time, not insertion: C (13:00) was added first but comes last,
    // and B and B2 share 12:30 and keep their add order.
    EXPECT_EQ(m_centre->pendingRequestIdentifiers(), (QStringList{"A", "B", "B2", "C"}));
    EXPECT_EQ(m_centre->nextFireTime(), utc(2024, 5, 1, 10, 10));
    ASSERT_TRUE(timer()->isActive());
    // Ten minutes, from 10:00 UTC to A's 10:10 UTC.
    EXPECT_EQ(timer()->interval(), 10 * 60 * 1000);

    // At 10:30 UTC, A (10:10), B and B2 (10:30) are all due; C at 11:00 UTC is 30 minutes away,
    // hence the new interval.
    at(utc(2024, 5, 1, 10, 30));
    // Due together: shown in the order they were added.
    EXPECT_EQ(m_presenter->shownBodies(),
              (QStringList{"body of A", "body of B", "body of B2"}));
    EXPECT_EQ(m_centre->pendingRequestIdentifiers(), QStringList{"C"});
    EXPECT_EQ(timer()->interval(), 30 * 60 * 1000);

    at(utc(2024, 5, 1, 11, 0));
    EXPECT_EQ(m_presenter->shown.size(), 4);
    EXPECT_TRUE(m_centre->pendingRequests().isEmpty());
    // With the queue empty, the timer is stopped rather than left running.
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(CentreTest, TimerIsNeverArmedLongerThanTheRecheckInterval)
{
    // The trigger is weeks away, but the timer is capped at the one-hour recheckInterval set in
    // SetUp.
    add(request("far", {2024, 5, 20, 9, 0, {}}));
    EXPECT_EQ(timer()->interval(), 60 * 60 * 1000);
}

struct FireCase
{
    const char *name;
    const char *zone;
    QDateTime now;
    NotificationDateComponents trigger;
    QDateTime expectedFire;
};

// Names a failing row in gtest output instead of dumping its bytes.
void PrintTo(const FireCase &row, std::ostream *os)
{
    *os << row.name;
}

class FireTime : public CentreTest, public ::testing::WithParamInterface<FireCase>
{
};

TEST_P(FireTime, FiresOnceWhenTheLocalClockShowsTheTrigger)
{
    const FireCase &row = GetParam();
    m_clock.setTimeZone(QTimeZone(row.zone));
    m_clock.setNow(row.now);
    // The recheck makes the centre pick up the new zone and time before the request is added.
    m_centre->recheck();

    add(request("r", row.trigger));
    EXPECT_EQ(m_centre->nextFireTime(), row.expectedFire);

    // One second early nothing shows; exactly at the fire time one notification shows.
    at(row.expectedFire.addSecs(-1));
    EXPECT_TRUE(m_presenter->shown.isEmpty());

    at(row.expectedFire);
    ASSERT_EQ(m_presenter->shown.size(), 1);

    // Hours later (past a second occurrence of an ambiguous time) it has not fired again.
    at(row.expectedFire.addSecs(3 * 3600));
    EXPECT_EQ(m_presenter->shown.size(), 1);
}

// Berlin 18:45 in May is 16:45 UTC. The Berlin spring-forward gap skips 02:00 to 03:00, so 02:30
// fires at 03:00 local, 01:00 UTC. In the fall-back overlap 02:30 occurs twice, and it fires at
// the first, 00:30 UTC. New York 02:30 in its gap fires at 03:00 EDT, 07:00 UTC, and 01:30 in its
// overlap fires at the EDT occurrence, 05:30 UTC. Tokyo, at UTC+9, keeps the seconds: 09:00:15 is
// 00:00:15 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, FireTime,
    ::testing::Values(
        FireCase{"BerlinPlain", "Europe/Berlin", utc(2024, 5, 1, 10, 0), {2024, 5, 1, 18, 45, {}},
                 utc(2024, 5, 1, 16, 45)},
        FireCase{"BerlinGapFiresAtThree", "Europe/Berlin", utc(2024, 3, 30, 12, 0),
                 {2024, 3, 31, 2, 30, {}}, utc(2024, 3, 31, 1, 0)},
        FireCase{"BerlinOverlapFiresAtTheFirst", "Europe/Berlin", utc(2024, 10, 26, 12, 0),
                 {2024, 10, 27, 2, 30, {}}, utc(2024, 10, 27, 0, 30)},
        FireCase{"NewYorkGap", "America/New_York", utc(2024, 3, 9, 12, 0),
                 {2024, 3, 10, 2, 30, {}}, utc(2024, 3, 10, 7, 0)},
        FireCase{"NewYorkOverlap", "America/New_York", utc(2024, 11, 2, 12, 0),
                 {2024, 11, 3, 1, 30, {}}, utc(2024, 11, 3, 5, 30)},
        FireCase{"TokyoSeconds", "Asia/Tokyo", utc(2024, 5, 1, 0, 0), {2024, 5, 1, 9, 0, 15},
                 utc(2024, 5, 1, 0, 0, 15)}),
    [](const ::testing::TestParamInfo<FireCase> &info) { return info.param.name; });

// The trigger is a wall-clock reading, not an instant. 09:00 is 07:00 UTC in Berlin (UTC+2), and
// after the zone change and a recheck it becomes 13:00 UTC in New York (UTC-4).
TEST_F(CentreTest, TimeZoneChangeReArmsTheSameWallClockTime)
{
    add(request("r", {2024, 6, 1, 9, 0, {}}));
    EXPECT_EQ(m_centre->nextFireTime(), utc(2024, 6, 1, 7, 0));

    m_clock.setTimeZone(QTimeZone("America/New_York"));
    m_centre->recheck();
    EXPECT_EQ(m_centre->nextFireTime(), utc(2024, 6, 1, 13, 0));

    // The old Berlin instant passes without firing, which shows the earlier arming was dropped.
    at(utc(2024, 6, 1, 7, 0));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
    at(utc(2024, 6, 1, 13, 0));
    EXPECT_EQ(m_presenter->shown.size(), 1);
}

TEST_F(CentreTest, ZoneChangeThatPassesTheTimeShowsItAtOnce)
{
    // Now is 06:00 UTC; the 09:00 trigger is 07:00 UTC in Berlin.
    m_clock.setNow(utc(2024, 6, 1, 6, 0)); // 08:00 in Berlin
    add(request("r", {2024, 6, 1, 9, 0, {}}));

    // 15:00 in Tokyo: 09:00 is behind.
    m_clock.setTimeZone(QTimeZone("Asia/Tokyo"));
    // In Tokyo (UTC+9) the clock reads 15:00, six hours past 09:00. The request is still shown by
    // this recheck, unlike an hour-old trigger passed to add(), which the PastTrigger rows show is
    // dropped.
    m_centre->recheck();
    EXPECT_EQ(m_presenter->shown.size(), 1);
    EXPECT_TRUE(m_centre->pendingRequests().isEmpty());
}

TEST_F(CentreTest, PeriodicRecheckCatchesAWallClockJumpAndAZoneChange)
{
    FreedesktopNotificationCenter::Settings settings;
    // A 20 ms recheck interval lets the centre's own timer notice clock and zone changes without
    // any recheck() call from the test.
    settings.recheckInterval = 20ms;
    build(std::move(settings));

    add(request("jump", {2024, 5, 1, 13, 0, {}}));   // 11:00 UTC
    add(request("zone", {2024, 5, 1, 20, 0, {}}));   // 18:00 UTC in Berlin

    // The wall clock jumps (or the computer slept) past the first: nobody calls recheck().
    m_clock.setNow(utc(2024, 5, 1, 12, 0));
    ASSERT_TRUE(waitUntil([this] { return m_presenter->shown.size() == 1; }));
    EXPECT_EQ(m_presenter->shown[0].body, QStringLiteral("body of jump"));

    // 20:00 in London is 19:00 UTC.
    m_clock.setTimeZone(QTimeZone("Europe/London"));
    // London is UTC+1 in summer, so the 20:00 trigger moves from 18:00 to 19:00 UTC.
    ASSERT_TRUE(waitUntil([this] { return m_centre->nextFireTime() == utc(2024, 5, 1, 19, 0); }));
    // Now is 12:00 UTC, so the re-armed request stays pending and nothing more is shown.
    EXPECT_EQ(m_presenter->shown.size(), 1);
}

TEST_F(CentreTest, BackwardClockJumpKeepsTheRequestWaiting)
{
    add(request("r", {2024, 5, 1, 13, 0, {}})); // 11:00 UTC

    // The clock goes back a day. The request keeps its instant, and the timer is again capped at
    // one hour even though the fire time is 25 hours away.
    at(utc(2024, 4, 30, 10, 0));
    EXPECT_EQ(m_centre->nextFireTime(), utc(2024, 5, 1, 11, 0));
    EXPECT_EQ(timer()->interval(), 60 * 60 * 1000);

    at(utc(2024, 5, 1, 11, 0));
    EXPECT_EQ(m_presenter->shown.size(), 1);
}

struct PastCase
{
    const char *name;
    qint64 secondsFromNow;
    bool pending;
    bool shownAtOnce;
};

void PrintTo(const PastCase &row, std::ostream *os)
{
    *os << row.name;
}

class PastTrigger : public CentreTest, public ::testing::WithParamInterface<PastCase>
{
};

TEST_P(PastTrigger, OldTriggersAreDroppedRecentOnesShowAtOnce)
{
    const PastCase &row = GetParam();
    const QTimeZone zone = m_clock.timeZone();
    // Checked before the event loop runs, as a due request leaves the queue on the next pass.
    m_centre->add(request("r", localAt(m_clock.now().addSecs(row.secondsFromNow), zone)));

    // An hour or 61 s in the past is dropped at add(). 30 s in the past or exactly now is kept,
    // and the timer shows it. 60 s ahead is kept but not yet shown.
    EXPECT_EQ(m_centre->pendingRequests().size(), row.pending ? 1 : 0);
    if (row.shownAtOnce) {
        // Nobody calls recheck(): the timer, armed for "now", shows it.
        EXPECT_TRUE(waitUntil([this] { return m_presenter->shown.size() == 1; }));
    } else {
        // For rows not shown at once, a recheck plus drained events confirms that nothing shows at
        // this moment either.
        m_centre->recheck();
        drainEvents();
        EXPECT_TRUE(m_presenter->shown.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, PastTrigger,
                         ::testing::Values(PastCase{"HourAgo", -3600, false, false},
                                           PastCase{"JustPastTheGrace", -61, false, false},
                                           PastCase{"WithinTheGrace", -30, true, true},
                                           PastCase{"Now", 0, true, true},
                                           PastCase{"Ahead", 60, true, false}),
                         [](const ::testing::TestParamInfo<PastCase> &info) {
                             return info.param.name;
                         });

TEST_F(CentreTest, InvalidRequestsAreRefused)
{
    struct Row
    {
        const char *name;
        NotificationRequest request;
    };
    // Rows: an empty identifier, a day February lacks, minute 60 and second 60; each must fail
    // with InvalidArgument and leave the queue empty.
    const Row rows[] = {
        {"NoIdentifier", request("", {2024, 6, 1, 9, 0, {}})},
        {"NoSuchDay", request("r", {2024, 2, 30, 9, 0, {}})},
        {"NoSuchMinute", request("r", {2024, 6, 1, 9, 60, {}})},
        {"NoSuchSecond", request("r", {2024, 6, 1, 9, 0, 60})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        bool called = false;
        m_centre->add(row.request, [&called](const Result<void> &result) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, Error::Kind::InvalidArgument);
            called = true;
        });
        EXPECT_FALSE(called) << "completion ran inside add()";
        ASSERT_TRUE(waitUntil([&called] { return called; }));
        EXPECT_TRUE(m_centre->pendingRequests().isEmpty());
    }
}

TEST_F(CentreTest, RemovedRequestsNeverFire)
{
    add(request("A", {2024, 5, 1, 12, 10, {}}));
    add(request("B", {2024, 5, 1, 12, 20, {}}));
    add(request("C", {2024, 5, 1, 12, 30, {}}));

    // Unknown identifiers are ignored; removing A makes B (10:20 UTC) the next fire time.
    m_centre->removePendingRequests({"A", "unknown"});
    EXPECT_EQ(m_centre->pendingRequestIdentifiers(), (QStringList{"B", "C"}));
    EXPECT_EQ(m_centre->nextFireTime(), utc(2024, 5, 1, 10, 20));

    at(utc(2024, 5, 1, 11, 0));
    EXPECT_EQ(m_presenter->shownBodies(), (QStringList{"body of B", "body of C"}));

    add(request("D", {2024, 5, 1, 14, 0, {}}));
    // Clearing the queue stops the timer, and D's 12:00 UTC passes with only B and C ever shown.
    m_centre->removeAllPendingRequests();
    EXPECT_FALSE(timer()->isActive());
    at(utc(2024, 5, 1, 13, 0));
    EXPECT_EQ(m_presenter->shown.size(), 2);
}

TEST_F(CentreTest, ALaterRequestWithTheSameIdentifierReplacesThePendingOne)
{
    add(request("task", {2024, 5, 1, 12, 10, {}}));
    // Same identifier, later time, new body. The pending entry is replaced, so nothing shows at
    // 10:20 UTC, between the two times, and only "moved" shows at 10:40.
    NotificationRequest later = request("task", {2024, 5, 1, 12, 40, {}});
    later.body = QStringLiteral("moved");
    add(later);

    EXPECT_EQ(m_centre->pendingRequests(), QList<NotificationRequest>{later});
    at(utc(2024, 5, 1, 10, 20));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
    at(utc(2024, 5, 1, 10, 40));
    EXPECT_EQ(m_presenter->shownBodies(), QStringList{"moved"});
}

TEST_F(CentreTest, ClickHandsTheUserInfoToTheDelegateWithOneCompletion)
{
    WarningLog warnings;
    add(request("task-1", {2024, 5, 1, 12, 10, {}}, {{QStringLiteral("uid"), "{ABC}"}}));
    add(request("task-2", {2024, 5, 1, 12, 10, {}}));
    at(utc(2024, 5, 1, 10, 10));
    ASSERT_EQ(m_presenter->shown.size(), 2);
    // The presenter issues a handle per shown notification; clicks come back by handle and are
    // routed to the request shown with it.
    const auto first = m_presenter->shown[0].handle;
    const auto second = m_presenter->shown[1].handle;

    m_presenter->click(first);
    ASSERT_EQ(m_delegate.clicked.size(), 1);
    EXPECT_EQ(m_delegate.clicked[0].userInfo.value(QStringLiteral("uid")).toString(), "{ABC}");
    EXPECT_EQ(m_delegate.clicked[0].identifier, QStringLiteral("task-1"));

    // A handle we never showed, and one whose notification went away, are not ours to route.
    m_presenter->click(9999);
    m_presenter->dismiss(second);
    m_presenter->click(second);
    EXPECT_EQ(m_delegate.clicked.size(), 1);
    // Ignoring unknown or closed handles must not produce a warning.
    EXPECT_TRUE(warnings.messages.isEmpty()) << warnings.messages.join('\n').toStdString();
}

TEST_F(CentreTest, ClickCompletionMisuseIsLogged)
{
    struct Row
    {
        const char *name;
        int completions;
        const char *expectedWarning;
    };
    const Row rows[] = {{"CalledTwice", 2, "completed twice"},
                        {"NeverCalled", 0, "never completed"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WarningLog warnings;
        // Each row re-adds "r" at the current local time so it fires straight away; clearing shown
        // first makes index 0 the new notification.
        m_delegate.completionsPerClick = row.completions;
        m_presenter->shown.clear();
        add(request("r", localAt(m_clock.now(), m_clock.timeZone())));
        ASSERT_TRUE(waitUntil([this] { return m_presenter->shown.size() == 1; }));

        m_presenter->click(m_presenter->shown[0].handle);
        // Exactly one warning per click, whether the delegate completes twice or never, and it
        // must contain the row's phrase.
        ASSERT_EQ(warnings.messages.size(), 1);
        EXPECT_TRUE(warnings.messages[0].contains(QLatin1String(row.expectedWarning)))
            << warnings.messages[0].toStdString();
    }
}

struct PresentCase
{
    const char *name;
    bool inFront;
    bool hasDelegate;
    NotificationOptions delegateAnswer;
    bool requestSound;
    bool shown;
    bool sound;
    bool delegateAsked;
};

void PrintTo(const PresentCase &row, std::ostream *os)
{
    *os << row.name;
}

class Presentation : public CentreTest, public ::testing::WithParamInterface<PresentCase>
{
};

// In the background the delegate is not asked, and the notification uses the request's own sound
// flag. In front, the delegate's answer decides: an answer without Alert shows nothing, and sound
// needs both Sound in the answer and a sounding request. In front with no delegate, nothing is
// shown. The request leaves the queue in every row.
TEST_P(Presentation, InFrontTheDelegateDecides)
{
    const PresentCase &row = GetParam();
    m_inFront = row.inFront;
    m_delegate.presentOptions = row.delegateAnswer;
    if (!row.hasDelegate)
        m_centre->setDelegate(nullptr);

    NotificationRequest r = request("r", {2024, 5, 1, 12, 10, {}});
    r.sound = row.requestSound;
    add(r);
    at(utc(2024, 5, 1, 10, 10));

    EXPECT_EQ(m_delegate.presented.size(), row.delegateAsked ? 1 : 0);
    ASSERT_EQ(m_presenter->shown.size(), row.shown ? 1 : 0);
    if (row.shown) {
        EXPECT_EQ(m_presenter->shown[0].sound, row.sound);
    }
    EXPECT_TRUE(m_centre->pendingRequests().isEmpty());
}

// Alert, Sound and Badge together: the answer that lets everything through.
constexpr NotificationOptions all =
    NotificationOptions(NotificationOption::Alert) | NotificationOption::Sound
    | NotificationOption::Badge;

INSTANTIATE_TEST_SUITE_P(
    Cases, Presentation,
    ::testing::Values(
        PresentCase{"Background", false, true, {}, true, true, true, false},
        PresentCase{"BackgroundSilentRequest", false, true, {}, false, true, false, false},
        PresentCase{"FrontEverything", true, true, all, true, true, true, true},
        PresentCase{"FrontAlertOnly", true, true, NotificationOption::Alert, true, true, false,
                    true},
        PresentCase{"FrontSoundButSilentRequest", true, true, all, false, true, false, true},
        PresentCase{"FrontNothing", true, true, {}, true, false, false, true},
        PresentCase{"FrontWithoutDelegate", true, false, all, true, false, false, false}),
    [](const ::testing::TestParamInfo<PresentCase> &info) { return info.param.name; });

TEST_F(CentreTest, AuthorisationFollowsWhetherTheServiceAnswers)
{
    // The presenter's probe answers synchronously, yet both callbacks must still wait for the
    // event loop. An available service grants the request and reads as Authorized; an absent one
    // reads as Denied.
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "available" : "absent");
        m_presenter->available = available;

        std::optional<bool> granted;
        m_centre->requestAuthorization(NotificationOption::Badge | NotificationOption::Sound
                                           | NotificationOption::Alert,
                                       [&granted](bool g) { granted = g; });
        std::optional<NotificationAuthorizationStatus> status;
        m_centre->authorizationStatus(
            [&status](NotificationAuthorizationStatus s) { status = s; });
        EXPECT_FALSE(granted.has_value()) << "callback ran inside the call";
        EXPECT_FALSE(status.has_value()) << "callback ran inside the call";

        ASSERT_TRUE(waitUntil([&] { return granted.has_value() && status.has_value(); }));
        EXPECT_EQ(*granted, available);
        EXPECT_EQ(*status, available ? NotificationAuthorizationStatus::Authorized
                                     : NotificationAuthorizationStatus::Denied);
    }
}

TEST_F(CentreTest, WithoutTheServiceNothingIsClickable)
{
    m_presenter->available = false;
    add(request("r", {2024, 5, 1, 12, 10, {}}));
    at(utc(2024, 5, 1, 10, 10));
    ASSERT_EQ(m_presenter->shown.size(), 1);
    drainEvents(); // the presenter reports the notification closed

    // Once the presenter has reported the notification closed, a click on its handle reaches no
    // delegate.
    m_presenter->click(m_presenter->shown[0].handle);
    EXPECT_TRUE(m_delegate.clicked.isEmpty());
}

} // namespace
