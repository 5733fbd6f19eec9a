// The dashboard window as the user sees it: rows from the fixture account's statistics, the
// period menu and filters, the switch that shows a row's chart, failures and a second try, the
// help page, pictures in both languages, and the toolbar button that opens a new window per press.

#include "App/MainWindowWiring.h"
#include "Controls/MSDCustomButton.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/FakeSyncStore.h"
#include "ViewControllers/DashboardProductive/DashboardMetrics.h"
#include "ViewControllers/DashboardProductive/ProductiveActivityIndicator.h"
#include "ViewControllers/DashboardProductive/ProductiveChartView.h"
#include "ViewControllers/DashboardProductive/ProductiveItemsModel.h"
#include "ViewControllers/DashboardProductive/ProductiveRowPainter.h"
#include "ViewControllers/DashboardProductive/ProductiveStaffQuery.h"
#include "ViewControllers/DashboardProductive/SDProductiveCellView.h"
#include "ViewControllers/DashboardProductive/SDProductiveMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLegend>
#include <QPushButton>
#include <QSignalSpy>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace velmora::test;

namespace {

// Looks up a localization key written as a Latin-1 literal, so tests compare with whatever text
// the current language gives.
QString loc(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// The fixture account (the demo's size) in a database with photos, and the statistics the
// local server derives from the same account at the fixture's fixed moment.
struct FixtureStatistics
{
    // The temporary directory holds the database and the photo folder for as long as the shared
    // instance lives.
    TempDir dir;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DataFolder> folder;
    FixtureAccount::Seeded seeded;
    // The decoded server reply that every window's fetch hands back unchanged.
    ProductiveData reply;
    // The staff rows read once from the database; readStaff returns this list to every window.
    QList<ProductiveStaffRow> staff;
    QDateTime now;

    // Builds the fixture once, on the first SetUp, and gives every later test the same instance; a
    // function-local static is initialized only once in C++, even with threads.
    static FixtureStatistics &shared()
    {
        // Checks here use EXPECT rather than ASSERT because this lambda returns a value and
        // gtest's fatal assertions only compile in functions returning void; a failure is recorded
        // and building carries on.
        static FixtureStatistics instance = [] {
            FixtureStatistics f;
            auto opened = DbQueue::open(f.dir.filePath(QStringLiteral("db.sqlite")));
            EXPECT_TRUE(opened.ok());
            f.queue = std::move(opened.value());
            // The schema must be prepared before the fixture account can be seeded into it.
            EXPECT_TRUE(DatabaseSetup::prepare(*f.queue).ok());
            const QString root = f.dir.filePath(QStringLiteral("VIDO"));
            QDir().mkpath(root);
            f.folder = std::make_unique<DataFolder>(root);
            FixtureAccount::Options options;
            options.login = QString(DemoAccount::kLogin);
            options.taskCount = DemoAccount::kTasks;
            options.folder = f.folder.get();
            // Both the database and the server statistics are built at this fixed moment, so the
            // reply and the staff list describe the same account.
            f.now = options.now;
            Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(*f.queue, options);
            EXPECT_TRUE(seeded.ok());
            f.seeded = seeded.value();

            FakeSyncStore store;
            // The store gets the same options without a folder, so the server side is seeded
            // without writing photo files.
            FixtureAccount::Options demo = options;
            demo.folder = nullptr;
            EXPECT_TRUE(DemoAccount::seed(store, demo).ok());
            // The statistics are wrapped in the body the server sends for GetUserStat and encoded,
            // then decoded through ProductiveData::decode, so the reply passes the same parsing
            // path as a network reply.
            const QJsonObject body { { QStringLiteral("employees"), store.userStat(options.login, f.now) },
                { QStringLiteral("error_code"), 0 }, { QStringLiteral("error_string"), QString() } };
            Result<ProductiveData> decoded
                = ProductiveData::decode(QJsonDocument(body).toJson(QJsonDocument::Compact));
            EXPECT_TRUE(decoded.ok());
            f.reply = decoded.value();
            Result<QList<ProductiveStaffRow>> staff = ProductiveStaffQuery::read(*f.queue, f.folder.get());
            EXPECT_TRUE(staff.ok());
            f.staff = staff.value();
            return f;
        }();
        return instance;
    }
};

class DashboardWindowTest : public ::testing::Test
{
protected:
    // Every test points at the shared fixture; tests must not change it, since later tests reuse
    // it.
    void SetUp() override { data = &FixtureStatistics::shared(); }

    // A window over the fixture's statistics; `fail` makes the next requests fail first.
    std::unique_ptr<SDProductiveMWC> makeWindow()
    {
        SDProductiveMWC::Services services;
        // Each call counts itself and, while failures is above zero, uses up one failure; the
        // outcome is decided on the calling thread and delivered from a pool thread.
        services.fetch = [this](SDDashboardProductiveData::Completion done) {
            ++fetches;
            const bool failing = failures > 0;
            if (failing)
                --failures;
            // Delivered from a worker, as the request delivers.
            QThreadPool::globalInstance()->start([this, done, failing] {
                if (failing)
                    done(std::nullopt, Error::inDomain(Error::Kind::Server, QString(), 14, failureText));
                else
                    done(data->reply, std::nullopt);
            });
        };
        services.readStaff = [this]() -> Result<QList<ProductiveStaffRow>> { return data->staff; };
        // The window's clock is fixed at 9:00 UTC on 2 March, so period calculations do not depend
        // on the day the tests run.
        services.clock = &clock;
        services.login = [] { return std::optional<QString>(QString(DemoAccount::kLogin)); };
        services.siteUrl = QStringLiteral("https://velmora.example/");
        // Opened links are recorded instead of being opened in a browser.
        services.openUrl = [this](const QUrl &url) { opened << url; };
        services.animateCharts = false;
        return std::make_unique<SDProductiveMWC>(std::move(services));
    }

    // Shows the window if needed and waits up to ten seconds for itemsShown; an emission already
    // recorded while showing counts as loaded.
    static bool loaded(SDProductiveMWC &window)
    {
        QSignalSpy shown(&window, &SDProductiveMWC::itemsShown);
        if (!window.isVisible())
            window.show();
        return !shown.isEmpty() || shown.wait(10000);
    }

    // Finds the centre of a row's switch from the row painter's layout for a short row, the point
    // a click must hit.
    static QPoint switchOf(SDProductiveMWC &window, int row)
    {
        const QRect rect = window.tableView()->visualRect(window.model()->index(row, 0));
        return ProductiveRowPainter::layout(rect, false).collapseButton.center();
    }

    FixtureStatistics *data = nullptr;
    FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC) };
    // Atomic because fetches and failures are changed inside the fetch callback and read by the
    // test body.
    std::atomic<int> fetches { 0 };
    std::atomic<int> failures { 0 };
    // Markup on purpose, so a test can see it shown as plain text rather than rendered.
    QString failureText = QStringLiteral("<i>The account is locked</i>");
    QList<QUrl> opened;
    RecordingAlertPresenter alerts;
};

TEST_F(DashboardWindowTest, RowsFollowTheStaffListAndTheModelIsSound)
{
    auto window = makeWindow();
    EXPECT_EQ(window->windowTitle(), loc("STR_PRODUCTIVE_LABEL"));
    ASSERT_TRUE(loaded(*window));
    // A fatal model tester aborts the test at the first breach of the item model's rules while the
    // test runs.
    QAbstractItemModelTester tester(window->model(),
        QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(window->activityIndicator()->isAnimating());
    EXPECT_FALSE(window->activityIndicator()->isVisible());
    EXPECT_EQ(window->comboBox()->currentText(), loc("STR_PERIOD"));
    const QList<TableViewData> &items = window->logic().items;
    ASSERT_GE(items.size(), 2) << "the fixture's statistics should give several rows";
    ASSERT_EQ(window->model()->rowCount(), items.size());
    int previousOrder = -1;
    for (int row = 0; row < items.size(); ++row) {
        SCOPED_TRACE(row);
        // orderInt must rise strictly from row to row, so rows keep the staff list's order with no
        // repeats.
        EXPECT_GT(items[row].orderInt, previousOrder);
        previousOrder = items[row].orderInt;
        EXPECT_EQ(window->tableView()->rowHeight(row), 50);
        EXPECT_EQ(window->model()->data(window->model()->index(row, 0)).toString(),
            *items[row].userName);
        // orderInt is used as an index into the staff list, and the row's email must match the
        // member found there.
        EXPECT_EQ(items[row].userEmail, data->staff[items[row].orderInt].email);
    }
    EXPECT_EQ(fetches.load(), 1);
}

TEST_F(DashboardWindowTest, PeriodAndFilterRebuildFromTheKeptReply)
{
    auto window = makeWindow();
    ASSERT_TRUE(loaded(*window));
    // Reads a filter button's background and text colours as names, such as "#444444".
    const auto colours = [](MSDCustomButton *button) {
        return std::pair { button->buttonColor().name(), button->textColor().name() };
    };
    using Pair = std::pair<QString, QString>;
    // At first "all tasks" is active and dark with light text, while "my tasks" is light with dark
    // text.
    EXPECT_EQ(colours(window->allTaskButton()), (Pair { "#444444", "#f1f1f1" }));
    EXPECT_EQ(colours(window->myTasksButton()), (Pair { "#eeeeee", "#444444" }));

    QSignalSpy shown(window.get(), &SDProductiveMWC::itemsShown);
    for (const int menuRow : { 2, 3, 1, 0 }) {
        SCOPED_TRACE(menuRow);
        // setCurrentIndex alone does not emit activated in Qt, so the signal is sent by hand as a
        // user's choice would send it.
        window->comboBox()->setCurrentIndex(menuRow);
        Q_EMIT window->comboBox()->activated(menuRow);
        EXPECT_EQ(window->logic().periodDate, SDProductiveLogic::periodForMenuRow(menuRow));
        EXPECT_EQ(window->model()->rowCount(), window->logic().items.size());
    }
    // Each of the four period choices rebuilt and showed the rows once.
    EXPECT_EQ(shown.size(), 4);

    QTest::mouseClick(window->myTasksButton(), Qt::LeftButton);
    EXPECT_FALSE(window->logic().allTasksActive);
    EXPECT_EQ(colours(window->allTaskButton()), (Pair { "#eeeeee", "#444444" }));
    EXPECT_EQ(colours(window->myTasksButton()), (Pair { "#444444", "#f1f1f1" }));
    // With "my tasks" active, every remaining chart point must have the demo login as its
    // customer.
    for (const TableViewData &item : window->logic().items) {
        for (const TableViewData::DateInfo &point : item.dateInfo)
            EXPECT_EQ(point.customer, QString(DemoAccount::kLogin));
    }
    const int mine = window->model()->rowCount();
    // The active filter pressed again rebuilds the same rows.
    QTest::mouseClick(window->myTasksButton(), Qt::LeftButton);
    EXPECT_EQ(window->model()->rowCount(), mine);
    QTest::mouseClick(window->allTaskButton(), Qt::LeftButton);
    EXPECT_TRUE(window->logic().allTasksActive);
    // Seven emissions: four period choices plus the three filter presses, including the repeated
    // one.
    EXPECT_EQ(shown.size(), 7);
    // Nothing was asked of the server again.
    EXPECT_EQ(fetches.load(), 1);
}

TEST_F(DashboardWindowTest, TheSwitchShowsARowsChartAndHidesItAgain)
{
    auto window = makeWindow();
    // The window gets its full size so rows are laid out where switchOf expects them.
    window->resize(DashboardMetrics::kWindowSize);
    ASSERT_TRUE(loaded(*window));
    ASSERT_GE(window->model()->rowCount(), 1);

    // Clicking the first row's switch makes the row tall and gives it a cell widget with its
    // chart.
    QTest::mouseClick(window->tableView()->viewport(), Qt::LeftButton, {}, switchOf(*window, 0));
    ASSERT_TRUE(waitUntil([&] { return window->cellView(0) != nullptr; }));
    // The opened row is 400 pixels high, and its item's collapsed flag is set while it is tall.
    EXPECT_EQ(window->tableView()->rowHeight(0), 400);
    EXPECT_TRUE(window->logic().items[0].collapsed);
    SDProductiveCellView *cell = window->cellView(0);
    QChart *chart = cell->chart()->chart();
    // Three series, in the order positive, negative and total, each with a matching colour, name,
    // dot series and fill.
    ASSERT_EQ(cell->chart()->lines().size(), 3);
    const char *keys[] = { "STR_POSITIVE_CHART_LABEL", "STR_NEGATIVE_CHART_LABEL",
        "STR_SUMM_CHART_LABEL" };
    const char *colors[] = { "#77b92f", "#f5663c", "#f5ac36" };
    for (int i = 0; i < 3; ++i) {
        QLineSeries *line = cell->chart()->lines()[i];
        QScatterSeries *dots = cell->chart()->dots()[i];
        EXPECT_EQ(line->name(), loc(keys[i]));
        EXPECT_EQ(line->color().name(), QString::fromLatin1(colors[i]));
        // Ten dots per series, and ten categories on the horizontal axis below.
        EXPECT_EQ(dots->count(), 10);
        EXPECT_EQ(dots->color().name(), QString::fromLatin1(colors[i]));
        EXPECT_EQ(dots->markerSize(), 8);
        EXPECT_EQ(line->pen().capStyle(), Qt::SquareCap);
        EXPECT_EQ(cell->chart()->fills()[i]->brush().color().rgb(), QColor(colors[i]).rgb());
        // Each point on its curve, and the curve never below the axis.
        const QList<QPointF> curve = line->points();
        for (const QPointF &point : dots->points())
            EXPECT_TRUE(curve.contains(point)) << point.x() << ", " << point.y();
        for (const QPointF &point : curve)
            EXPECT_GE(point.y(), 0);
        EXPECT_EQ(cell->chart()->fills()[i]->upperSeries()->points(), curve);
    }
    EXPECT_EQ(chart->legend()->alignment(), Qt::AlignTop);
    EXPECT_EQ(chart->legend()->markerShape(), QLegend::MarkerShapeCircle);
    EXPECT_EQ(chart->axes(Qt::Vertical).size(), 1);
    EXPECT_EQ(chart->axes(Qt::Horizontal).size(), 1);
    auto *x = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).front());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->count(), 10);
    auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).front());
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->min(), 0);
    // The vertical axis starts at 0 and reaches at least 7 for the first row's figures.
    EXPECT_GE(y->max(), 7);

    // The tall row's own switch shrinks it again; its widget goes.
    QPointer<SDProductiveCellView> guard(cell);
    // The tall row's switch is found with the layout for an open row inside the cell widget
    // itself.
    QTest::mouseClick(cell, Qt::LeftButton, {},
        ProductiveRowPainter::layout(cell->rect(), true).collapseButton.center());
    // The QPointer turns null once the widget is deleted, which proves the cell widget went away.
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(window->tableView()->rowHeight(0), 50);
    EXPECT_FALSE(window->logic().items[0].collapsed);
}

TEST_F(DashboardWindowTest, AFailedRequestSaysWhyAndASecondTryWorks)
{
    // Only the first fetch fails; the retry gets the fixture's reply.
    failures = 1;
    auto window = makeWindow();
    QSignalSpy failed(window.get(), &SDProductiveMWC::loadFailed);
    window->show();
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(window->isShowingMessage());
    EXPECT_EQ(window->messageLabel()->text(), failureText);
    // The failure text is shown as plain text, so the markup in failureText appears as written.
    EXPECT_EQ(window->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(window->activityIndicator()->isAnimating());
    ASSERT_EQ(alerts.requests.size(), 1);
    // A failed first load leaves the table empty.
    EXPECT_EQ(window->model()->rowCount(), 0);

    QSignalSpy shown(window.get(), &SDProductiveMWC::itemsShown);
    QTest::mouseClick(window->retryButton(), Qt::LeftButton);
    // The activity indicator starts at once on the retry click, before any reply arrives.
    EXPECT_TRUE(window->activityIndicator()->isAnimating());
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_FALSE(window->isShowingMessage());
    EXPECT_GT(window->model()->rowCount(), 0);
    EXPECT_EQ(fetches.load(), 2);
    // Success raised no further alert; the one alert is still the failure's.
    EXPECT_EQ(alerts.requests.size(), 1);
}

TEST_F(DashboardWindowTest, HelpOpensTheProductivityPage)
{
    auto window = makeWindow();
    // No load is needed: the help button works before any statistics arrive.
    QTest::mouseClick(window->questionButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // The help link is the site URL followed by the productivity action and the current language,
    // here English.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
        QStringLiteral("https://velmora.example/apptolink?action=productivity&language=en&amp;product=ios"));
}

// Escape closes the window, wherever the focus is.
TEST_F(DashboardWindowTest, EscapeClosesTheWindow)
{
    auto window = makeWindow();
    ASSERT_TRUE(loaded(*window));
    // The window must be active for the key press to be delivered, so the test waits until it is.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->tableView()->setFocus();
    QTest::keyClick(window->tableView(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// While a chart is revealed, its curves, fills and points are uncovered together: no point
// shows beyond the end of its curve.
TEST(ProductiveChartReveal, PointsNeverShowAheadOfTheirCurves)
{
    // Points sit at x = 1000·k; positive is 5 on every third point, negative alternates 0 and 1,
    // and total is their sum, so at k = 3 the values are 5, 1 and 6.
    ProductiveChartData data;
    for (int k = 0; k < ProductiveChartData::kPoints; ++k) {
        const double x = 1000.0 * k;
        data.xPositions[std::size_t(k)] = x;
        data.xLabels << QString::number(k);
        data.positive << QPointF(x, k % 3 == 0 ? 5 : 0);
        data.negative << QPointF(x, k % 2);
        data.total << QPointF(x, (k % 3 == 0 ? 5 : 0) + k % 2);
    }
    data.xMin = 0;
    // 9000 is the x of the point with k = 9.
    data.xMax = 9000;
    ProductiveChartView view(true);
    view.resize(500, 300);
    view.fill(data);
    // After fill the chart is still revealing, so reveal() drives it step by step.
    EXPECT_TRUE(view.isRevealing());
    for (const double fraction : { 0.0, 0.05, 0.5, 0.95, 1.0 }) {
        SCOPED_TRACE(fraction);
        view.reveal(fraction);
        for (int i = 0; i < 3; ++i) {
            const QList<QPointF> curve = view.lines()[i]->points();
            // With an empty curve the end is -1, so any dot already shown would fail the check.
            const double end = curve.isEmpty() ? -1 : curve.last().x();
            for (const QPointF &point : view.dots()[i]->points())
                EXPECT_LE(point.x(), end);
            EXPECT_EQ(view.fills()[i]->upperSeries()->points(), curve);
        }
    }
    // At fraction 1.0 every dot is shown and the positive curve reaches its last point.
    EXPECT_EQ(view.dots()[0]->count(), ProductiveChartData::kPoints);
    EXPECT_EQ(view.lines()[0]->points().last(), data.positive.last());
}

// Pictures of each period with the first row open (gauge, chart with three series), and of a
// failed request; the filter buttons, rows and gauge checked against their colours.
TEST_F(DashboardWindowTest, Pictures)
{
    const QSize size = DashboardMetrics::kWindowSize;
    struct Shot
    {
        const char *state;
        int menuRow;
        bool fail;
    };
    // Three periods, chosen by menu rows 1 to 3, each with a loaded window, and one failed request
    // on menu row 0.
    const Shot shots[] = { { "days", 1, false }, { "weeks", 2, false }, { "months", 3, false },
        { "error", 0, true } };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.state);
        SDProductiveMWC *made = nullptr;
        const Screenshots pictures = writeScreenshots(QStringLiteral("dashboard"),
            QStringLiteral("window"), QString::fromLatin1(shot.state), size, [&] {
                // failures is set inside the builder, so the window built for each picture gets
                // its own first outcome.
                failures = shot.fail ? 1 : 0;
                auto window = makeWindow();
                made = window.get();
                window->resize(size);
                if (shot.fail) {
                    QSignalSpy failed(window.get(), &SDProductiveMWC::loadFailed);
                    window->show();
                    EXPECT_TRUE(failed.wait(10000));
                } else {
                    EXPECT_TRUE(loaded(*window));
                    window->comboBox()->setCurrentIndex(shot.menuRow);
                    Q_EMIT window->comboBox()->activated(shot.menuRow);
                    // The first row is given its tall state, the state the gauge and chart checks
                    // below expect.
                    window->collapsedRow(0);
                }
                // Ownership passes to the picture harness as a plain widget; made keeps only the
                // address.
                return std::unique_ptr<QWidget>(window.release());
            });
        ASSERT_EQ(pictures.files.size(), 4);
        for (const QImage &image : { pictures.en, pictures.ru }) {
            // The active filter is dark, the other light.
            const QPoint allTasks(DashboardMetrics::kToolbarMargin + 10,
                DashboardMetrics::kToolbarHeight / 2);
            EXPECT_EQ(pixelAt(image, allTasks).name(), QStringLiteral("#444444"));
            // The second filter button lies one button width plus 8 pixels to the right of the
            // first.
            EXPECT_EQ(pixelAt(image, allTasks + QPoint(DashboardMetrics::kFilterButtonSize.width() + 8, 0)).name(),
                QStringLiteral("#eeeeee"));
            // A failed request has no rows, so only the filter buttons are checked for it.
            if (shot.fail)
                continue;
            // The open row: white, with the gauge's bad band at its left end and the chart.
            const QPoint rowTop(size.width() / 2, DashboardMetrics::kToolbarHeight + 2);
            EXPECT_EQ(pixelAt(image, rowTop).name(), QStringLiteral("#ffffff"));
            // The open row's layout is rebuilt for a 400-pixel row directly under the toolbar,
            // matching the height an opened row takes.
            const ProductiveRowPainter::Layout l = ProductiveRowPainter::layout(
                QRect(0, DashboardMetrics::kToolbarHeight, size.width(), 400), true);
            // Samples inside the gauge's first band: 4 pixels in from its left plus half a band's
            // width, 12 pixels above its bottom.
            const QColor band = pixelAt(image,
                QPoint(l.gauge.left() + 4 + DashboardMetrics::kGaugeBandWidth / 2, l.gauge.bottom() - 12));
            EXPECT_EQ(band.name(), QStringLiteral("#f5663c"));
        }
        ASSERT_NE(made, nullptr);
    }
}

// The toolbar's dashboard button opens a new window per press, kept in the set of secondary
// windows until it is closed.
TEST(DashboardOpening, EachPressOpensANewWindowKeptUntilItCloses)
{
    RecordingAlertPresenter alerts;
    TempDir dir;
    // The shared data folder and settings are set before any window is made, since the windows
    // made here are not given services by the test.
    DataFolder::setShared(dir.path());
    SDUserDefaults settings { QString(), nullptr, Clock::system() };
    SDUserDefaults::setShared(&settings);
    FakeSyncServer server;
    ASSERT_TRUE(server.listen());
    const QString previousUrl = Constants::syncUrl();
    // The app's sync address is pointed at the local server and put back at the end, so later
    // tests see the earlier address.
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
    // Every GetUserStat gets an empty list of employees with no error.
    server.setDefaultReply(QStringLiteral("GetUserStat"),
        FakeReply::json(QJsonObject { { QStringLiteral("employees"), QJsonArray() },
            { QStringLiteral("error_code"), 0 }, { QStringLiteral("error_string"), QString() } }));

    MainWindowWiring::install();
    // After wiring, the main window's hooks must provide a maker for dashboard windows; only that
    // maker is kept in the hooks the test installs.
    const std::function<BaseMWC *()> make = MainMWC::hooks().makeProductive;
    ASSERT_TRUE(make);
    MainMWC::Hooks hooks;
    hooks.makeProductive = make;
    MainMWC::setHooks(hooks);
    {
        MainMWC main;
        // Two presses must give two distinct visible windows, each tracked among the menu helper's
        // controllers.
        main.productiveButton()->click();
        main.productiveButton()->click();
        QList<SDProductiveMWC *> windows;
        for (BaseMWC *controller : SDMenuHelper::controllers()) {
            if (auto *dashboard = qobject_cast<SDProductiveMWC *>(controller))
                windows << dashboard;
        }
        ASSERT_EQ(windows.size(), 2);
        EXPECT_NE(windows[0], windows[1]);
        for (SDProductiveMWC *window : windows) {
            EXPECT_TRUE(window->isVisible());
            // Each window deletes itself when closed, which the QPointer check below relies on.
            EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
        }
        // Each window sends its own GetUserStat, so two requests arrive.
        EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("GetUserStat")) == 2; }));
        QPointer<SDProductiveMWC> closed(windows[0]);
        closed->close();
        ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
        // The closed window leaves the controller set, so one remains.
        EXPECT_EQ(SDMenuHelper::controllers().size(), 1);
        // The remaining windows are closed and pending events run before the main window goes out
        // of scope.
        SDMenuHelper::closeAllControllers();
        drainEvents();
    }
    // Hooks, wiring, sync address and shared settings are put back in turn, leaving nothing set
    // for later tests.
    MainMWC::setHooks({});
    MainWindowWiring::uninstall();
    ASSERT_TRUE(Constants::setSyncUrl(previousUrl));
    SDUserDefaults::setShared(nullptr);
    EXPECT_TRUE(server.protocolErrors().isEmpty());
}

} // namespace
