/*
 * Tests the text values of the notification names, the SDNCInfoKey raw-value mapping and hashing,
 * and NotificationCenter itself. The centre tests cover synchronous delivery in registration order
 * to observers of the posted name, removal by token, observers tied to a QObject context, delivery
 * on the posting thread versus queued delivery on the context's thread, removal that waits for a
 * running call, and concurrent posting, adding and removal. waitUntil pumps the calling thread's
 * event loop so that queued deliveries and deferred deletions can run.
 */
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Runs the event loop until `done` holds; the deadline only catches a hang.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    // done is checked before each round of events. processEvents handles events for up to 10 ms
    // per turn, and the function returns false on timeout so that ASSERT_TRUE reports a hang
    // instead of blocking.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

// Each constant is compared with its literal text, so changing any string breaks the test.
// showToastNotification is the only name here that starts with a capital letter.
TEST(NotificationNames, Pinned)
{
    struct Row
    {
        QLatin1StringView name;
        const char *text;
    };
    const Row rows[] = {
        { NotificationName::openTasks, "openTasks" },
        { NotificationName::updateTaskListRequest, "updateTaskListRequest" },
        { NotificationName::updateCellInTaskListRequest, "updateCellInTaskListRequest" },
        { NotificationName::updateSectionsInNavigator, "updateSectionsInNavigator" },
        { NotificationName::updateSectionsItemsInNavigator, "updateSectionsItemsInNavigator" },
        { NotificationName::syncCompleted, "syncCompleted" },
        { NotificationName::allDatasForPushWasDownload, "allDatasForPushWasDownload" },
        { NotificationName::updateDiary, "updateDiary" },
        { NotificationName::updateSelectionDate, "updateSelectionDate" },
        { NotificationName::clickOutsideDiary, "clickOutsideDiary" },
        { NotificationName::updateTaskVCRequest, "updateTaskVCRequest" },
        { NotificationName::updateCurrentDay, "updateCurrentDay" },
        { NotificationName::updateMainViewTopView, "updateMainViewTopView" },
        { NotificationName::clearMainViewTopView, "clearMainViewTopView" },
        { NotificationName::updateUserAvatarInMainMenu, "updateUserAvatarInMainMenu" },
        { NotificationName::showToastNotification, "ShowToastNotification" },
        { NotificationName::avatarDownload, "avatarDownload" },
        { NotificationName::photoWasDownloaded, "photoWasDownloaded" },
        { NotificationName::operationsQueueCompleted, "operationsQueueCompleted" },
    };
    for (const Row &row : rows)
        EXPECT_EQ(QString(row.name), QString::fromLatin1(row.text));
    EXPECT_EQ(QString(kShowToastTitleKey), QStringLiteral("title"));
}

TEST(SDNCInfoKey, RawValues)
{
    struct Row
    {
        SDNCInfoKey key;
        const char *raw;
    };
    const Row rows[] = {
        { SDNCInfoKey::hideCompletedTasks, "hideCompletedTasks" },
        { SDNCInfoKey::photoPath, "photo_path" },
        { SDNCInfoKey::emailUser, "email_user" },
        { SDNCInfoKey::date, "date" },
    };
    // The set ends up with 4 entries only if the four keys are distinct and usable as hash keys.
    QSet<SDNCInfoKey> keys;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.key), QString::fromLatin1(row.raw));
        EXPECT_EQ(sdncInfoKeyFromRawValue(QString::fromLatin1(row.raw)), row.key);
        // A key hashes the same as its raw string under the same seed.
        EXPECT_EQ(qHash(row.key, 7), qHash(QString::fromLatin1(row.raw), 7));
        keys.insert(row.key);
    }
    EXPECT_EQ(keys.size(), 4);
    // The lookup is exact and case-sensitive: a capitalised name, a camelCase spelling, a key from
    // elsewhere, an empty string and a trailing space all give nullopt.
    for (const char *text : { "Date", "photoPath", "title", "", "date " })
        EXPECT_EQ(sdncInfoKeyFromRawValue(QString::fromLatin1(text)), std::nullopt) << text;

    // makeUserInfo stores each key under its raw string.
    const QVariantMap info = makeUserInfo({ { SDNCInfoKey::hideCompletedTasks, true } });
    EXPECT_EQ(info, (QVariantMap { { QStringLiteral("hideCompletedTasks"), true } }));
}

TEST(NotificationCenter, DeliversSynchronouslyInOrderToObserversOfTheName)
{
    NotificationCenter center;
    std::vector<QString> calls;
    const QDateTime day(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);

    // Two observers share a name and a third listens to another name, so a post must pick
    // observers by name.
    const auto first
        = center.addObserver(NotificationName::updateSelectionDate, [&](const Notification &n) {
              calls.push_back(QStringLiteral("first"));
              EXPECT_EQ(n.name, QStringLiteral("updateSelectionDate"));
              EXPECT_EQ(n.value(SDNCInfoKey::date).toDateTime(), day);
              EXPECT_EQ(n.object.toInt(), 42);
          });
    const auto second = center.addObserver(NotificationName::updateSelectionDate,
        [&](const Notification &) { calls.push_back(QStringLiteral("second")); });
    const auto other = center.addObserver(NotificationName::updateDiary,
        [&](const Notification &) { calls.push_back(QStringLiteral("other")); });

    center.post(
        NotificationName::updateSelectionDate, 42, makeUserInfo({ { SDNCInfoKey::date, day } }));
    // Only the observers of the posted name run, in the order they were added, and both have run
    // before post returns.
    EXPECT_EQ(calls, (std::vector<QString> { QStringLiteral("first"), QStringLiteral("second") }));

    center.removeObserver(first);
    center.removeObserver(first); // twice is harmless
    calls.clear();
    // This post has no object and no user info; the second observer does not read either.
    center.post(NotificationName::updateSelectionDate);
    EXPECT_EQ(calls, (std::vector<QString> { QStringLiteral("second") }));
    EXPECT_EQ(center.observerCount(NotificationName::updateSelectionDate), 1);

    center.removeObserver(second);
    center.removeObserver(other);
    EXPECT_EQ(center.observerCount(NotificationName::updateSelectionDate), 0);
    // With every observer removed, nothing runs, so calls still holds only the earlier "second".
    center.post(NotificationName::updateSelectionDate);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(NotificationCenter, ToastCarriesItsPlainTitleKey)
{
    NotificationCenter center;
    QString shown;
    const auto token
        = center.addObserver(NotificationName::showToastNotification, [&](const Notification &n) {
              shown = n.userInfo.value(QString(kShowToastTitleKey)).toString();
          });
    center.post(NotificationName::showToastNotification, {},
        { { QString(kShowToastTitleKey), QStringLiteral("STR_COPIED") } });
    EXPECT_EQ(shown, QStringLiteral("STR_COPIED"));
    center.removeObserver(token);
}

TEST(NotificationCenter, ObserversMayChangeTheCentreWhileCalled)
{
    NotificationCenter center;
    int selfRemovingCalls = 0;
    int addedLaterCalls = 0;
    int nestedCalls = 0;
    NotificationCenter::Token selfRemoving = 0;
    std::vector<NotificationCenter::Token> added;

    // In a single call, this observer removes itself, adds another observer for the same name and
    // posts a different name.
    selfRemoving = center.addObserver(NotificationName::syncCompleted, [&](const Notification &) {
        ++selfRemovingCalls;
        center.removeObserver(selfRemoving); // must not wait for itself
        added.push_back(center.addObserver(
            NotificationName::syncCompleted, [&](const Notification &) { ++addedLaterCalls; }));
        center.post(NotificationName::updateDiary); // posting from an observer
    });
    const auto nested = center.addObserver(
        NotificationName::updateDiary, [&](const Notification &) { ++nestedCalls; });

    center.post(NotificationName::syncCompleted);
    EXPECT_EQ(selfRemovingCalls, 1);
    EXPECT_EQ(addedLaterCalls, 0); // added during the post: not part of it
    EXPECT_EQ(nestedCalls, 1);

    // The self-removed observer no longer runs, and the one added during the first post now does.
    center.post(NotificationName::syncCompleted);
    EXPECT_EQ(selfRemovingCalls, 1);
    EXPECT_EQ(addedLaterCalls, 1);

    // added holds a single token, because the self-removing observer ran only once.
    for (auto token : added)
        center.removeObserver(token);
    center.removeObserver(nested);
}

TEST(NotificationCenter, ObserverGoesWithItsContext)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    // The token is discarded, so only the destruction of the context can remove this observer.
    center.addObserver(
        NotificationName::updateDiary, context.get(), [&](const Notification &) { ++calls; });
    center.post(NotificationName::updateDiary);
    EXPECT_EQ(calls, 1);

    context.reset();
    // The count drops as soon as reset() returns, so the observer is removed during the context's
    // destruction.
    EXPECT_EQ(center.observerCount(NotificationName::updateDiary), 0);
    center.post(NotificationName::updateDiary);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ContextOutlivingTheCentreIsHarmless)
{
    // The context is declared before the centre, so the centre is destroyed first while the
    // context is still alive.
    QObject context;
    {
        NotificationCenter center;
        center.addObserver(NotificationName::updateDiary, &context, [](const Notification &) {});
    }
    // Destroying the context must not reach the dead centre.
}

TEST(NotificationCenter, PostingThreadDeliveryRunsOnThePoster)
{
    NotificationCenter center;
    std::thread::id calledOn;
    const auto token = center.addObserver(
        NotificationName::updateSectionsInNavigator, [&](const Notification &n) {
            calledOn = std::this_thread::get_id();
            EXPECT_TRUE(n.value(SDNCInfoKey::hideCompletedTasks).toBool());
        });
    std::thread::id posterId;
    std::thread poster([&] {
        posterId = std::this_thread::get_id();
        center.post(NotificationName::updateSectionsInNavigator, {},
            makeUserInfo({ { SDNCInfoKey::hideCompletedTasks, true } }));
        // Synchronous: the observer has run before post() returns.
        EXPECT_EQ(calledOn, posterId);
    });
    poster.join();
    // join() orders the poster's write to calledOn before this read, so the plain variable can be
    // read safely.
    EXPECT_EQ(calledOn, posterId);
    center.removeObserver(token);
}

TEST(NotificationCenter, ContextThreadDeliveryRunsOnTheContextsThread)
{
    NotificationCenter center;
    // The worker runs its own event loop, and the context is moved there before its observer is
    // added.
    QThread worker;
    worker.start();
    auto context = std::make_unique<QObject>();
    context->moveToThread(&worker);

    // The observer runs on the worker while the main thread reads these values, hence the atomics.
    std::atomic<QThread *> calledOn { nullptr };
    std::atomic<int> calls { 0 };
    center.addObserver(
        NotificationName::updateTaskListRequest, context.get(),
        [&](const Notification &n) {
            calledOn = QThread::currentThread();
            EXPECT_FALSE(n.value(SDNCInfoKey::hideCompletedTasks).toBool());
            ++calls;
        },
        NotificationCenter::Delivery::ContextThread);

    // Posted from a background thread, as the change collector does.
    std::thread poster([&] {
        center.post(NotificationName::updateTaskListRequest, {},
            makeUserInfo({ { SDNCInfoKey::hideCompletedTasks, false } }));
    });
    poster.join();
    // The call runs on the worker's own loop; waitUntil here only polls and pumps the main thread.
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(calledOn.load(), &worker);

    // A context deleted on its own thread takes the observer with it.
    QObject *raw = context.release();
    // The context is deleted by a queued call on its own thread, as a QObject living on another
    // thread must be.
    QMetaObject::invokeMethod(
        raw, [raw] { delete raw; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil(
        [&] { return center.observerCount(NotificationName::updateTaskListRequest) == 0; }));

    // A QThread must stop and be waited for before it is destroyed.
    worker.quit();
    worker.wait();
}

TEST(NotificationCenter, GuiObserverGetsQueuedCallOnTheMainThread)
{
    NotificationCenter center;
    // The context shares the posting thread, yet ContextThread delivery still queues the call, so
    // calls is 0 right after post.
    QObject context; // lives on the main (GUI) thread
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMainThread { false };
    const auto token = center.addObserver(
        NotificationName::updateMainViewTopView, &context,
        [&](const Notification &) {
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            ++calls;
        },
        NotificationCenter::Delivery::ContextThread);

    center.post(NotificationName::updateMainViewTopView);
    EXPECT_EQ(calls.load(), 0); // queued, not run inside post()
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onMainThread.load());

    // Removed before the queued call runs: it never runs.
    center.post(NotificationName::updateMainViewTopView);
    center.removeObserver(token);
    // Two rounds of processEvents give any stray queued call a chance to run; calls staying at 1
    // shows the removed observer was skipped.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
}

TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread)
{
    NotificationCenter center;
    // The promises hold the handler in the middle of its call until the main thread lets it go.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> handlerFinished { false };

    const auto token
        = center.addObserver(NotificationName::operationsQueueCompleted, [&](const Notification &) {
              entered.set_value();
              released.wait();
              handlerFinished = true;
          });

    std::thread poster([&] { center.post(NotificationName::operationsQueueCompleted); });
    // Waiting for entered makes sure the call is running on the poster thread before removal
    // starts.
    entered.get_future().wait();

    std::atomic<bool> finishedWhenRemoved { false };
    std::thread remover([&] {
        // removeObserver must block until the running call returns, so handlerFinished is true
        // when it is read afterwards. If removal returned early, it could read false.
        center.removeObserver(token);
        finishedWhenRemoved = handlerFinished.load();
    });
    release.set_value();
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved.load());
}

TEST(NotificationCenter, ConcurrentPostsAddsAndRemovals)
{
    NotificationCenter center;
    std::atomic<int> calls { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    // Three threads post until stop is set, while two threads each add and remove an observer 500
    // times.
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            while (!stop.load())
                center.post(NotificationName::updateCurrentDay);
        });
    }
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 500; ++n) {
                const auto token = center.addObserver(
                    NotificationName::updateCurrentDay, [&](const Notification &) { ++calls; });
                center.removeObserver(token);
            }
        });
    }
    // The add/remove threads sit at indices 3 and 4 and are joined first. Only then are the
    // posters stopped and joined.
    for (std::size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    stop = true;
    for (std::size_t i = 0; i < 3; ++i)
        threads[i].join();
    // Every added observer was removed, so the count must be 0. The number of calls depends on
    // timing and is only reported.
    EXPECT_EQ(center.observerCount(NotificationName::updateCurrentDay), 0);
    SUCCEED() << calls.load() << " calls";
}

TEST(NotificationCenter, SharedInstanceIsOne)
{
    // shared() returns the same instance on every call.
    EXPECT_EQ(&NotificationCenter::shared(), &NotificationCenter::shared());
}
