#pragma once

#include "Core/Utils/Result.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/DashboardProductive/ProductiveData.h"
#include "ViewControllers/DashboardProductive/SDDashboardProductiveData.h"
#include "ViewControllers/DashboardProductive/SDProductiveLogic.h"
#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace velmora {

class Clock;
class MSDCustomButton;
class ProductiveActivityIndicator;
class ProductiveItemsModel;
class SDProductiveCellDelegate;
class SDProductiveCellView;

// The productivity dashboard: a secondary window that asks the sync server once for the
// statistics (SDDashboardProductiveData) and shows one row per employee of the staff list with
// the percentage of positive results, its level, a gauge and, in the tall form, a chart over
// the chosen period; all tasks or only those the signed-in user authored.
//
// Loading starts when the window is first shown: the request and the staff list (read on a
// worker) go out together, the indicator spins until both are in. A failed request stops the
// indicator, shows its text (plain) in the window and in an alert, and offers another try;
// nothing else is fetched again while the window lives: the period and the filter rebuild the
// rows from the kept reply.
//
// GUI thread; nothing here waits on the network or the database.
class SDProductiveMWC : public BaseMWC
{
    Q_OBJECT

public:
    struct Services
    {
        // Sends the statistics request; its completion may come on any thread.
        std::function<void(SDDashboardProductiveData::Completion)> fetch;
        // The staff list; called on a worker thread.
        std::function<Result<QList<ProductiveStaffRow>>()> readStaff;
        // Not owned; must outlive the window.
        const Clock *clock = nullptr;
        // The signed-in login; none when nobody is.
        std::function<std::optional<QString>()> login;
        // The product web site, "https://host/" (http only for a loopback host).
        QString siteUrl;
        std::function<void(const QUrl &)> openUrl;
        // Off for pictures and tests: charts appear at once instead of being revealed.
        bool animateCharts = true;
    };

    explicit SDProductiveMWC(Services services, QWidget *parent = nullptr);
    ~SDProductiveMWC() override;

    // Starts (again) loading the statistics and the staff list.
    void windowDidLoad();

    // Actions.
    void segmentedChange(int menuRow);
    void allTasksDidClicked();
    void myTasksDidClicked();
    void questionDidClicked();
    // Flips a row between short and tall (the row's switch).
    void collapsedRow(int row);

    // The productivity help page for the current language; invalid when the site is not http(s).
    QUrl helpUrl() const;

    const SDProductiveLogic &logic() const { return m_logic; }
    ProductiveItemsModel *model() const { return m_model; }
    QTableView *tableView() const { return m_tableView; }
    MSDCustomButton *allTaskButton() const { return m_allTaskButton; }
    MSDCustomButton *myTasksButton() const { return m_myTasksButton; }
    QComboBox *comboBox() const { return m_comboBox; }
    QToolButton *questionButton() const { return m_questionButton; }
    ProductiveActivityIndicator *activityIndicator() const { return m_activityIndicator; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QPushButton *retryButton() const { return m_retryButton; }
    bool isShowingMessage() const;
    // The tall form's widget of a row; null for a short row.
    SDProductiveCellView *cellView(int row) const;

Q_SIGNALS:
    // The rows were rebuilt from a reply (also when there are none).
    void itemsShown();
    // The request failed; `text` is what the window shows.
    void loadFailed(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void replyArrived(quint64 generation, const std::optional<ProductiveData> &reply,
        const std::optional<Error> &error);
    void staffArrived(quint64 generation, const Result<QList<ProductiveStaffRow>> &staff);
    void showWhenComplete();
    void fail(const Error &error);
    void rebuildItems();
    void reloadData();
    void applyFilterStyles();
    void showCellView(int row);

    Services m_services;
    SDProductiveLogic m_logic;
    bool m_loadStarted = false;
    quint64 m_generation = 0;
    std::optional<ProductiveData> m_pendingReply;
    std::optional<QList<ProductiveStaffRow>> m_pendingStaff;

    ProductiveItemsModel *m_model = nullptr;
    SDProductiveCellDelegate *m_delegate = nullptr;
    QTableView *m_tableView = nullptr;
    MSDCustomButton *m_allTaskButton = nullptr;
    MSDCustomButton *m_myTasksButton = nullptr;
    QComboBox *m_comboBox = nullptr;
    QToolButton *m_questionButton = nullptr;
    ProductiveActivityIndicator *m_activityIndicator = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
};

} // namespace velmora
