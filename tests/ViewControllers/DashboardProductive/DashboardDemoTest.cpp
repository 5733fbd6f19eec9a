// The dashboard against the local demo server: the demo account signed in and synced by the
// real client, then the window asks the server's GetUserStat and shows the organisation's rows.

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/Utils.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/FakeSyncStore.h"
#include "ViewControllers/DashboardProductive/ProductiveItemsModel.h"
#include "ViewControllers/DashboardProductive/ProductiveStaffQuery.h"
#include "ViewControllers/DashboardProductive/SDDashboardProductiveData.h"
#include "ViewControllers/DashboardProductive/SDProductiveMWC.h"
#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/SyncClientHarness.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each test gets its own demo server and a client that has signed in and synced against it, so the
// window goes through the real request path and reads a real synced database rather than canned
// replies.
class DashboardDemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The demo account is put into the server's store before the server starts listening, so
        // the client's first sign-in already finds it.
        seeded = DemoAccount::seed(server.store()).ok();
        ASSERT_TRUE(seeded);
        ASSERT_TRUE(server.listen());
        // The harness is pointed at the server's own address with the demo credentials; if it
        // cannot start, problem() says why and the assertion prints it.
        SyncClientHarness::Options options;
        options.baseUrl = server.baseUrl().toString();
        options.login = QString(DemoAccount::kLogin);
        options.password = QString(DemoAccount::kPassword);
        client = std::make_unique<SyncClientHarness>(options);
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        // The sync must finish and its recorded run must carry no error; otherwise the window's
        // staff list would be read from an empty or partial database.
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error.has_value()) << client->lastRun().error->detail.toStdString();
    }

    // Builds a window whose statistics come over HTTP from the local server through
    // SDDashboardProductiveData and whose staff rows come from the client's synced database, so
    // both halves of each row belong to the demo account.
    std::unique_ptr<SDProductiveMWC> makeWindow()
    {
        SDDashboardProductiveData::Services request;
        request.network = &network;
        // The settings are the client's own defaults, which the wrong-password test edits before
        // each attempt.
        request.settings = &client->defaults();
        // The address and host are looked up each time the lambdas run, not copied when the window
        // is built.
        request.syncUrl = [this] { return server.baseUrl().toString(); };
        request.host = [this] { return server.host(); };
        SDProductiveMWC::Services services;
        // The request is captured by value and each call builds a new SDDashboardProductiveData
        // from it, so a retry starts from the same services as the first try.
        services.fetch = [request](SDDashboardProductiveData::Completion done) {
            SDDashboardProductiveData(request).getDataFromServer(std::move(done));
        };
        // The staff rows are read from the client's database queue and data folder, the same ones
        // the sync filled.
        services.readStaff = [this] { return ProductiveStaffQuery::read(client->queue(), &client->folder()); };
        services.clock = &Clock::system();
        services.login = [this] { return client->defaults().login(); };
        services.siteUrl = QStringLiteral("https://velmora.example/");
        services.animateCharts = false;
        return std::make_unique<SDProductiveMWC>(std::move(services));
    }

    // The members whose server figures within the last ten days are not all zero: the rows the
    // dashboard must show with its first period and filter.
    QSet<QString> expectedEmails()
    {
        // 864000 seconds is 10 × 86400, so start is ten days before the system clock's current
        // time.
        const QDateTime start = Clock::system().wallClockNow().addSecs(-864000);
        QSet<QString> emails;
        // The statistics are computed by the server's store for the demo login at the current UTC
        // moment, the same data GetUserStat answers with.
        const QJsonArray stats
            = server.store().userStat(QString(DemoAccount::kLogin), QDateTime::currentDateTimeUtc());
        for (const QJsonValue &member : stats) {
            const QJsonObject m = member.toObject();
            qint64 sum = 0;
            for (const QJsonValue &a : m.value(QStringLiteral("assigments")).toArray()) {
                const std::optional<QDateTime> date
                    = Utils::serverDate(a.toObject().value(QStringLiteral("date")).toString());
                // Only dates strictly after start count, and an entry whose date does not parse is
                // skipped; positive and negative values both add, so an entry with +0 and -2
                // inside the window gives 2 and keeps its member.
                if (date && *date > start)
                    sum += a.toObject().value(QStringLiteral("valuepositive")).toInteger()
                        + a.toObject().value(QStringLiteral("valuenegative")).toInteger();
            }
            // A member with no entries inside the ten days, or with only zeros there, is left out
            // of the expected rows.
            if (sum > 0)
                emails.insert(m.value(QStringLiteral("email")).toString());
        }
        return emails;
    }

    bool seeded = false;
    // Members are destroyed in reverse order, so the client and the network manager go before the
    // server they talk to.
    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    std::unique_ptr<SyncClientHarness> client;
    QNetworkAccessManager network;
    RecordingAlertPresenter alerts;
};

TEST_F(DashboardDemoTest, ShowsTheRowsGetUserStatReturnsForTheDemoOrganisation)
{
    auto window = makeWindow();
    // The spy is made before show(), so an itemsShown sent while the window opens is still
    // recorded.
    QSignalSpy shown(window.get(), &SDProductiveMWC::itemsShown);
    window->show();
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_TRUE(alerts.requests.isEmpty());
    // Showing the window asks the server exactly once, and the server saw no malformed request.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetUserStat")), 1);
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join(u'\n').toStdString();

    const QSet<QString> expected = expectedEmails();
    // Without this guard an empty result on both sides would pass the final comparison.
    ASSERT_GE(expected.size(), 2) << "the demo's statistics should name several members";
    QSet<QString> shownEmails;
    for (int row = 0; row < window->model()->rowCount(); ++row) {
        const QModelIndex index = window->model()->index(row, 0);
        shownEmails.insert(index.data(ProductiveItemsModel::EmailRole).toString());
        // The name is the synced user's title (or the member's name).
        const QString email = index.data(ProductiveItemsModel::EmailRole).toString();
        // The expected name is read back from the client's database: the user's title where a user
        // with that login exists, otherwise the employee's own name.
        const QVariant title = client->value(
            QStringLiteral("select coalesce(u.title, e.name) from Employees e left join Users u "
                           "on u.login = e.email where e.email = ?"),
            { email });
        EXPECT_EQ(index.data().toString(), title.toString()) << email.toStdString();
    }
    // As sets, no member may be missing or extra, while a member shown twice would not be caught
    // here.
    EXPECT_EQ(shownEmails, expected);
}

TEST_F(DashboardDemoTest, AWrongPasswordIsRefusedAndTheNextTryWorks)
{
    // The wrong password goes into the client's defaults, which makeWindow handed to the request
    // as its settings.
    client->defaults().setValue(QStringLiteral("not-the-password"), SETTINGS_KEY::Password);
    auto window = makeWindow();
    QSignalSpy failed(window.get(), &SDProductiveMWC::loadFailed);
    window->show();
    ASSERT_TRUE(failed.wait(20000));
    const QString refusal
        = SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_INVALID_NAME_OR_PASSWORD"));
    // The first argument of the first loadFailed emission must be the localized refusal text for a
    // bad name or password.
    EXPECT_EQ(failed.front().front().toString(), refusal);
    // The refusal raises exactly one alert and leaves the window showing its message.
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_TRUE(window->isShowingMessage());

    // The right password is restored and the same window is asked to try again through its retry
    // button.
    client->defaults().setValue(QString(DemoAccount::kPassword), SETTINGS_KEY::Password);
    QSignalSpy shown(window.get(), &SDProductiveMWC::itemsShown);
    window->retryButton()->click();
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_GT(window->model()->rowCount(), 0);
    // Two requests in all: the refused attempt also reached the server before the retry succeeded.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetUserStat")), 2);
}

} // namespace

namespace {

// What the local server counts for GetUserStat: per member (the performer, else the author) and
// UTC day, completed tasks on time as positive, late ones and overdue open ones as negative.
TEST(GetUserStatDerivation, CountsPerMemberDayAndAuthor)
{
    // Only boss gets an account; ann exists just as the second employee on it.
    FakeSyncStore store;
    store.addAccount(QStringLiteral("boss@x.com"), QStringLiteral("pw"));
    store.setEmployees(QStringLiteral("boss@x.com"),
        QJsonArray { QJsonObject { { QStringLiteral("email"), QStringLiteral("boss@x.com") } },
            QJsonObject { { QStringLiteral("email"), QStringLiteral("ann@x.com") } } });
    // The statistics are taken at noon on 10 March, so t3's term of 5 March has passed while t5's
    // term of 20 March is still ahead.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    struct Task
    {
        const char *uid;
        const char *author;
        const char *performer;
        int status;
        QString term;
        QString done;
    };
    const QString mar5 = Utils::serverDateString(QDateTime(QDate(2026, 3, 5), QTime(18, 0), Qt::UTC));
    const QString mar6 = Utils::serverDateString(QDateTime(QDate(2026, 3, 6), QTime(9, 30), Qt::UTC));
    const QString mar4 = Utils::serverDateString(QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC));
    const QString later = Utils::serverDateString(QDateTime(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC));
    // Status 1 is done, 0 open and 7 cancelled, as the per-task notes state; a task without a
    // performer falls to its author.
    const Task tasks[] = {
        { "t1", "boss@x.com", "ann@x.com", 1, mar5, mar4 }, // done early: ann +1 on 4 March
        { "t2", "boss@x.com", "ann@x.com", 1, mar5, mar6 }, // done late: ann -1 on 6 March
        { "t3", "boss@x.com", "", 0, mar5, {} }, // open past its term: boss -1 on 5 March
        { "t4", "boss@x.com", "ann@x.com", 7, mar5, {} }, // cancelled: nothing
        { "t5", "boss@x.com", "ann@x.com", 0, later, {} }, // open, term ahead: nothing
        { "t6", "ann@x.com", "", 1, {}, mar4 }, // done without a term: ann +1 on 4 March
    };
    for (const Task &t : tasks) {
        // Each task becomes a record in boss's "tasks" table, with its status written as a number
        // string and empty strings for a missing performer, term or completion time.
        QJsonObject o { { QStringLiteral("UID"), QString::fromLatin1(t.uid) },
            { QStringLiteral("EmailCustomer"), QString::fromLatin1(t.author) },
            { QStringLiteral("EmailPerformer"), QString::fromLatin1(t.performer) },
            { QStringLiteral("Status"), QString::number(t.status) },
            { QStringLiteral("usn_status"), QStringLiteral("1") },
            { QStringLiteral("usn_email_performer"), QStringLiteral("1") },
            { QStringLiteral("TermEnd"), t.term }, { QStringLiteral("usn_term"), QStringLiteral("1") },
            { QStringLiteral("CompleteTime"), t.done },
            { QStringLiteral("usn_completetime"), QStringLiteral("1") } };
        // putRecord's result is expected empty, which the test takes as the record being accepted.
        ASSERT_TRUE(store.putRecord(QStringLiteral("boss@x.com"), QStringLiteral("tasks"), o).isEmpty());
    }
    const QJsonArray stats = store.userStat(QStringLiteral("boss@x.com"), now);
    // One statistics entry per employee, both employees being present.
    ASSERT_EQ(stats.size(), 2);
    // Formats each of a member's entries as "date customer +positive -negative" so the lists below
    // can be compared as plain strings.
    const auto entries = [&](int member) {
        QStringList lines;
        for (const QJsonValue &v : stats[member].toObject().value(QStringLiteral("assigments")).toArray()) {
            const QJsonObject a = v.toObject();
            lines << QStringLiteral("%1 %2 +%3 -%4")
                         .arg(a.value(QStringLiteral("date")).toString(),
                             a.value(QStringLiteral("customeremail")).toString())
                         .arg(a.value(QStringLiteral("valuepositive")).toInteger())
                         .arg(a.value(QStringLiteral("valuenegative")).toInteger());
        }
        return lines;
    };
    EXPECT_EQ(stats[0].toObject().value(QStringLiteral("email")).toString(), QStringLiteral("boss@x.com"));
    // Boss has only t3, counted on its term day and dated at midnight of that day.
    EXPECT_EQ(entries(0), QStringList { QStringLiteral("05.03.2026 00:00:00 boss@x.com +0 -1") });
    // Ann's two entries on 4 March stay separate because their customers differ (boss wrote t1,
    // ann wrote t6), and t2's late completion is charged on 6 March with boss as customer.
    EXPECT_EQ(entries(1),
        (QStringList { QStringLiteral("04.03.2026 00:00:00 ann@x.com +1 -0"),
            QStringLiteral("04.03.2026 00:00:00 boss@x.com +1 -0"),
            QStringLiteral("06.03.2026 00:00:00 boss@x.com +0 -1") }));
}

} // namespace
