/*
 * Builds and runs the productivity dashboard window: a toolbar with two filter buttons, a busy
 * indicator, a period menu and a help button, above a stack of two pages (the rows table and a
 * message page with a retry button). windowDidLoad sends the fetch and starts a staff-list read on
 * a database worker, and both answers are posted back to the GUI thread tagged with a generation
 * number. Only when both have arrived does showWhenComplete hand them to m_logic. After that, the
 * period menu, the filters and the row switches rebuild rows from m_logic without fetching again.
 */
#include "ViewControllers/DashboardProductive/SDProductiveMWC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Base/BaseMVC.h"
#include "ViewControllers/DashboardProductive/DashboardMetrics.h"
#include "ViewControllers/DashboardProductive/ProductiveActivityIndicator.h"
#include "ViewControllers/DashboardProductive/ProductiveArtwork.h"
#include "ViewControllers/DashboardProductive/ProductiveChartData.h"
#include "ViewControllers/DashboardProductive/ProductiveItemsModel.h"
#include "ViewControllers/DashboardProductive/SDProductiveCellDelegate.h"
#include "ViewControllers/DashboardProductive/SDProductiveCellView.h"
#include "ViewControllers/Help/SDHelpViewMWC.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

using namespace DashboardMetrics;

QString dashboardText(const QString &key)
{
    return SDLocalization::localizedStringForKey(key);
}

// Makes one toolbar filter button with the shared size, corner radius and hand cursor, parented to
// the toolbar.
MSDCustomButton *filterButton(const QString &name, const QString &titleKey, QWidget *parent)
{
    auto *button = new MSDCustomButton(titleKey, parent);
    button->setObjectName(name);
    button->setFixedSize(kFilterButtonSize);
    button->setCornerRadius(kFilterCornerRadius);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Both the fill and the text colour change; applyFilterStyles calls this for both buttons with
// opposite flags, so exactly one looks active.
void applyStyle(MSDCustomButton *button, bool active)
{
    button->setButtonColor(active ? activeButtonColor() : inactiveButtonColor());
    button->setTextColor(active ? activeTextColor() : inactiveTextColor());
}

// Q_ASSERT is compiled out in release builds, so this check only fires in debug builds when the
// caller is not on the application's main thread.
void assertGuiThread()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

} // namespace

// m_services is declared before m_logic, so it is already filled here; m_logic gets the injected
// clock when one is given and the system clock otherwise.
SDProductiveMWC::SDProductiveMWC(Services services, QWidget *parent)
    : BaseMWC(parent)
    , m_services(std::move(services))
    , m_logic(m_services.clock ? *m_services.clock : Clock::system(), m_services.login)
{
    setObjectName(QStringLiteral("SDProductiveMWC"));
    setWindowTitle(dashboardText(QStringLiteral("STR_PRODUCTIVE_LABEL")));
    resize(kWindowSize);
    setMinimumSize(kMinimumWindowSize);
    // Escape closes the window from wherever the focus is (an open period menu takes it first).
    closeWithEscape();

    auto *page = new BaseMVC;
    page->setObjectName(QStringLiteral("SDProductiveMVC"));
    setRootViewController(page);
    // The page paints its own quiet background over the program's window colour.
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, windowBackground());
    page->setPalette(palette);
    page->setAutoFillBackground(true);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(kToolbarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kToolbarMargin, 0, kToolbarMargin, 0);
    row->setSpacing(8);
    m_allTaskButton = filterButton(QStringLiteral("allTaskButton"), QStringLiteral("STR_ALL_TASKS"), bar);
    m_myTasksButton = filterButton(QStringLiteral("b_myTasks"), QStringLiteral("STR_MY_TASKS"), bar);
    connect(m_allTaskButton, &MSDCustomButton::clicked, this, &SDProductiveMWC::allTasksDidClicked);
    connect(m_myTasksButton, &MSDCustomButton::clicked, this, &SDProductiveMWC::myTasksDidClicked);
    row->addWidget(m_allTaskButton);
    row->addWidget(m_myTasksButton);
    row->addStretch(1);
    m_activityIndicator = new ProductiveActivityIndicator(bar);
    row->addWidget(m_activityIndicator);

    m_comboBox = new QComboBox(bar);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setFixedWidth(kPeriodMenuWidth);
    // Menu rows in order: index 0 for the period entry, then days, weeks and months;
    // segmentedChange gets this row index.
    for (const char *key : { "STR_PERIOD", "STR_DAYS", "STR_WEEKS", "STR_MONTHS" })
        m_comboBox->addItem(dashboardText(QString::fromLatin1(key)));
    m_comboBox->setCurrentIndex(0);
    // activated fires only on a user's choice, not on the setCurrentIndex above, so building the
    // menu triggers no rebuild.
    connect(m_comboBox, &QComboBox::activated, this, &SDProductiveMWC::segmentedChange);
    row->addWidget(m_comboBox);

    m_questionButton = new QToolButton(bar);
    m_questionButton->setObjectName(QStringLiteral("questionButton"));
    m_questionButton->setAutoRaise(true);
    m_questionButton->setFixedSize(kHelpButtonSize, kHelpButtonSize);
    m_questionButton->setToolTip(dashboardText(QStringLiteral("STR_HELP")));
    m_questionButton->setCursor(Qt::PointingHandCursor);
    QIcon help;
    // A pixmap at ratio 1 and one at ratio 2 give the icon a sharp variant on both ordinary and
    // double-density screens.
    for (const qreal ratio : { 1.0, 2.0 })
        help.addPixmap(QPixmap::fromImage(ProductiveArtwork::helpMark(secondaryTextColor(), ratio)));
    m_questionButton->setIcon(help);
    m_questionButton->setIconSize(QSize(20, 20));
    connect(m_questionButton, &QToolButton::clicked, this, &SDProductiveMWC::questionDidClicked);
    row->addWidget(m_questionButton);
    column->addWidget(bar);

    m_pages = new QStackedWidget(page);
    // The model and the delegate are children of the window; the table is a child of the stacked
    // widget.
    m_model = new ProductiveItemsModel(this);
    m_delegate = new SDProductiveCellDelegate(this);
    m_tableView = new QTableView(m_pages);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(m_delegate);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum section size of 1 lets the heights from heightOfRow apply as given, even when they
    // are below the header's default minimum.
    m_tableView->verticalHeader()->setMinimumSectionSize(1);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette tablePalette = m_tableView->palette();
    tablePalette.setColor(QPalette::Base, windowBackground());
    m_tableView->setPalette(tablePalette);
    // Queued, like the cell view's switch below, so collapsedRow runs only after the delegate's
    // own event handling has returned.
    connect(m_delegate, &SDProductiveCellDelegate::collapseClicked, this,
        &SDProductiveMWC::collapsedRow, Qt::QueuedConnection);
    m_pages->addWidget(m_tableView);

    auto *message = new QWidget(m_pages);
    message->setObjectName(QStringLiteral("messagePage"));
    auto *messageColumn = new QVBoxLayout(message);
    messageColumn->setContentsMargins(40, 40, 40, 40);
    messageColumn->addStretch(1);
    m_messageLabel = new QLabel(message);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // Server text is shown as it stands, never read as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(m_messageLabel);
    m_retryButton = new QPushButton(dashboardText(QStringLiteral("STR_PRODUCTIVE_RETRY")), message);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    // Retry reruns windowDidLoad, which raises the generation and switches back to the table page.
    connect(m_retryButton, &QPushButton::clicked, this, &SDProductiveMWC::windowDidLoad);
    messageColumn->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    messageColumn->addStretch(1);
    m_pages->addWidget(message);
    column->addWidget(m_pages, 1);

    // Paints the filter buttons for the allTasksActive value that m_logic starts with.
    applyFilterStyles();
}

SDProductiveMWC::~SDProductiveMWC() = default;

void SDProductiveMWC::showEvent(QShowEvent *event)
{
    BaseMWC::showEvent(event);
    // Only the first show starts loading; later shows keep the rows, and a retry calls
    // windowDidLoad directly.
    if (!m_loadStarted)
        windowDidLoad();
}

void SDProductiveMWC::windowDidLoad()
{
    assertGuiThread();
    m_loadStarted = true;
    // A reply of an earlier try that comes late is dropped by its generation.
    const quint64 generation = ++m_generation;
    // Both slots are emptied, so showWhenComplete waits for the pair of this try and not for a
    // leftover half from an earlier one.
    m_pendingReply.reset();
    m_pendingStaff.reset();
    // The table page comes back while the indicator spins, also when the retry is pressed on the
    // message page.
    m_pages->setCurrentWidget(m_tableView);
    m_activityIndicator->startAnimation();

    // The posted callbacks check this QPointer, so they do nothing if the window was destroyed
    // before they run.
    QPointer<SDProductiveMWC> self(this);
    if (m_services.fetch) {
        // The completion may run on any thread, so it only posts the result to qApp's thread
        // through a queued call, together with the generation of this try.
        m_services.fetch([self, generation](std::optional<ProductiveData> reply,
                             std::optional<Error> error) {
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, reply = std::move(reply), error = std::move(error)] {
                    if (self)
                        self->replyArrived(generation, reply, error);
                },
                Qt::QueuedConnection);
        });
    } else {
        // Without a fetch service both optionals are empty, so replyArrived goes straight to fail
        // with the default network error.
        replyArrived(generation, std::nullopt, std::nullopt);
    }
    // readStaff is captured by value, so the worker never touches m_services; when it is missing,
    // the worker yields an empty list rather than an error.
    WorkerPools::shared().start(WorkerPools::Kind::Database, [self, generation,
                                                                 read = m_services.readStaff] {
        Result<QList<ProductiveStaffRow>> staff
            = read ? read() : Result<QList<ProductiveStaffRow>>(QList<ProductiveStaffRow>());
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, staff = std::move(staff)] {
                if (self)
                    self->staffArrived(generation, staff);
            },
            Qt::QueuedConnection);
    });
}

void SDProductiveMWC::replyArrived(quint64 generation, const std::optional<ProductiveData> &reply,
    const std::optional<Error> &error)
{
    // The answer belongs to an earlier try, or to a try that fail() has already ended.
    if (generation != m_generation)
        return;
    if (!reply) {
        // A fetch that gives neither a reply nor an error is reported as a network error carrying
        // the localized internet-error text.
        fail(error.value_or(Error::inDomain(Error::Kind::Network, QString(), 1,
            dashboardText(QStringLiteral("STR_INTERNET_ERROR")))));
        return;
    }
    // Kept until the staff list is in too; either of the two may arrive first.
    m_pendingReply = reply;
    showWhenComplete();
}

void SDProductiveMWC::staffArrived(quint64 generation,
    const Result<QList<ProductiveStaffRow>> &staff)
{
    if (generation != m_generation)
        return;
    if (staff) {
        m_pendingStaff = staff.value();
    } else {
        // Without the staff list no employee can be matched: the rows stay empty, as the
        // dashboard shows them for an organisation it cannot read.
        VLOG_W(QStringLiteral("dashboard: the staff list can't be read: ") + staff.error().detail);
        m_pendingStaff = QList<ProductiveStaffRow>();
    }
    showWhenComplete();
}

void SDProductiveMWC::showWhenComplete()
{
    // Example: the reply arrives first and this returns; when the staff list arrives, both slots
    // are set and the rows are built.
    if (!m_pendingReply || !m_pendingStaff)
        return;
    // std::exchange takes each value and empties its slot in one step, so a repeated call finds
    // the slots empty and does nothing.
    m_logic.productiveDatas = std::exchange(m_pendingReply, std::nullopt);
    m_logic.staff = *std::exchange(m_pendingStaff, std::nullopt);
    m_activityIndicator->stopAnimation();
    rebuildItems();
}

void SDProductiveMWC::fail(const Error &error)
{
    // Logged once here, where the outcome is decided; the text is what the user sees.
    VLOG_W(QStringLiteral("dashboard: the statistics are not shown (code %1)").arg(error.code));
    // Raising the generation makes the staff read still running, or any late reply, be ignored
    // when it arrives.
    ++m_generation;
    m_pendingReply.reset();
    m_pendingStaff.reset();
    m_activityIndicator->stopAnimation();
    m_messageLabel->setText(error.detail);
    // The message page is the label's parent widget, and isShowingMessage compares against the
    // same widget.
    m_pages->setCurrentWidget(m_messageLabel->parentWidget());
    Q_EMIT loadFailed(error.detail);
    Alerts::showErrorMessage(error.detail);
}

bool SDProductiveMWC::isShowingMessage() const
{
    return m_pages->currentWidget() == m_messageLabel->parentWidget();
}

void SDProductiveMWC::rebuildItems()
{
    // Before the first complete answer this returns, so a period or filter change only stores its
    // setting in m_logic; showWhenComplete applies it later.
    if (!m_logic.productiveDatas)
        return;
    m_logic.prepareItemsWithFilter();
    reloadData();
    Q_EMIT itemsShown();
}

void SDProductiveMWC::reloadData()
{
    // Each row's height comes from heightOfRow, and rows that are already tall get their chart
    // widget straight away.
    m_model->setItems(m_logic.items);
    for (int row = 0; row < m_logic.items.size(); ++row) {
        m_tableView->setRowHeight(row, SDProductiveLogic::heightOfRow(m_logic.items.at(row)));
        if (m_logic.items.at(row).collapsed)
            showCellView(row);
    }
    // The table is shown even when the filter leaves no rows.
    m_pages->setCurrentWidget(m_tableView);
}

void SDProductiveMWC::showCellView(int row)
{
    // The cell is created without a parent; setIndexWidget then hands it to the view, which owns
    // it from then on.
    auto *cell = new SDProductiveCellView(row, m_services.animateCharts);
    const Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    // The chart is built from the row, the chosen period, the current wall-clock time and a locale
    // for the interface language.
    cell->fill(m_logic.items.at(row),
        ProductiveChartData::build(m_logic.items.at(row), m_logic.periodDate,
            clock.wallClockNow(), QLocale(SDLocalization::currentLanguage())));
    // Queued: the switch's own click must end before its widget may go.
    connect(cell, &SDProductiveCellView::collapseClicked, this, &SDProductiveMWC::collapsedRow,
        Qt::QueuedConnection);
    m_tableView->setIndexWidget(m_model->index(row, 0), cell);
}

SDProductiveCellView *SDProductiveMWC::cellView(int row) const
{
    // qobject_cast returns null when the row has no index widget, which means the row is short.
    return qobject_cast<SDProductiveCellView *>(m_tableView->indexWidget(m_model->index(row, 0)));
}

void SDProductiveMWC::collapsedRow(int row)
{
    // When flipCollapsed returns false, nothing about the row changes.
    if (!m_logic.flipCollapsed(row))
        return;
    // Here "collapsed" true means tall: a row switched to tall gets a new chart widget, and a row
    // switched to short has its widget removed.
    const bool tall = m_logic.items.at(row).collapsed;
    m_model->setCollapsed(row, tall);
    m_tableView->setRowHeight(row, SDProductiveLogic::heightOfRow(m_logic.items.at(row)));
    if (tall)
        showCellView(row);
    else
        m_tableView->setIndexWidget(m_model->index(row, 0), nullptr);
}

void SDProductiveMWC::segmentedChange(int menuRow)
{
    // Only the period is changed and the rows are rebuilt from the kept reply; nothing is fetched.
    m_logic.periodDate = SDProductiveLogic::periodForMenuRow(menuRow);
    rebuildItems();
}

void SDProductiveMWC::allTasksDidClicked()
{
    // Only the filter flag changes; the buttons are restyled and the rows rebuilt from the kept
    // reply.
    m_logic.allTasksActive = true;
    applyFilterStyles();
    rebuildItems();
}

void SDProductiveMWC::myTasksDidClicked()
{
    m_logic.allTasksActive = false;
    applyFilterStyles();
    rebuildItems();
}

void SDProductiveMWC::applyFilterStyles()
{
    applyStyle(m_allTaskButton, m_logic.allTasksActive);
    applyStyle(m_myTasksButton, !m_logic.allTasksActive);
}

QUrl SDProductiveMWC::helpUrl() const
{
    // Built from the site URL, the page name "productivity" and the lowercased text of the
    // STR_LANGUAGE key.
    return SDHelpViewMWC::pageUrl(m_services.siteUrl, QStringLiteral("productivity"),
        dashboardText(QStringLiteral("STR_LANGUAGE")).toLower());
}

void SDProductiveMWC::questionDidClicked()
{
    const QUrl url = helpUrl();
    // When the URL is invalid or no openUrl service is given, the click does nothing.
    if (url.isValid() && m_services.openUrl)
        m_services.openUrl(url);
}

} // namespace velmora
