/*
 * Builds the pick list widget: a QListView over a SelectViewModel, a bottom bar with Clear, Cancel
 * and OK, and an empty-state label with an add button. Clicks reach rowClicked through the view's
 * clicked signal. rowClicked uses the release position that the viewport's event filter records to
 * tell a hit on a collapse button from a choice. loadOnWorker marks the list as loading and runs a
 * read on a worker. On the GUI thread it applies the read's Fill or records the failure, then
 * refreshes the bar, the buttons and the empty state before emitting loaded(). layoutViews places
 * every child from the current size and m_tableBottom.
 */
#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include "Controls/MSDCustomButton.h"
#include "Controls/MSDPopover.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCellDelegate.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>

#include <algorithm>

namespace velmora {

namespace {

bool isStatusTitle(const QString &title)
{
    // The comparison is against the localized status title, so it follows the current language. A
    // list with that title never shows the bar.
    return title == SDLocalization::localizedStringForKey(QStringLiteral("STR_STATUS"));
}

} // namespace

SelectViewMVC::SelectViewMVC(const SDSelectViewItemPtr &selectedItem,
    const std::optional<QString> &title, bool, MSDTableViewCellStyle cellStyle,
    bool isNoEmptyItems, QWidget *parent)
    : QWidget(parent)
    , m_model(new SelectViewModel(false, false, this))
    , m_cellStyle(cellStyle)
    , m_isNoEmptyItems(isNoEmptyItems)
    , m_titleContainer(title.value_or(QString()))
{
    if (selectedItem)
        m_model->setSelectedItems({ selectedItem });
    // build() runs after the preselection, so its updateBar sees a current value and shows the bar
    // for it.
    build();
}

SelectViewMVC::SelectViewMVC(const std::optional<std::vector<SDSelectViewItemPtr>> &selectedItems,
    const std::optional<QString> &title, bool showDoneButton, MSDTableViewCellStyle cellStyle,
    bool multipleSelected, bool isNoEmptyItems, QWidget *parent)
    : QWidget(parent)
    , m_model(new SelectViewModel(multipleSelected, showDoneButton && multipleSelected, this))
    , m_cellStyle(cellStyle)
    , m_isNoEmptyItems(isNoEmptyItems)
    , m_titleContainer(title.value_or(QString()))
{
    if (selectedItems)
        m_model->setSelectedItems(*selectedItems);
    build();
}

SelectViewMVC::~SelectViewMVC() = default;

void SelectViewMVC::build()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_tableView = new QListView(this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new MSDSelectViewCellDelegate(m_tableView));
    m_tableView->setUniformItemSizes(true);
    m_tableView->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off. Ticks come only from the model's SelectedRole, drawn by the
    // delegate.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setMouseTracking(true);
    // The filter records where each mouse release lands. rowClicked needs that point to find the
    // collapse button.
    m_tableView->viewport()->installEventFilter(this);
    m_tableView->setAutoFillBackground(false);
    m_tableView->viewport()->setAutoFillBackground(false);
    connect(m_tableView, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QRect rowRect = m_tableView->visualRect(index);
        // Turns the point into coordinates inside the row. For example, a release at (300, 70) on
        // a row whose rectangle starts at (0, 64) gives (300, 6).
        rowClicked(index.row(), m_lastReleasePos - rowRect.topLeft());
    });

    m_bar = new QWidget(this);
    m_clear = new MSDCustomButton(QStringLiteral("STR_CLEAR"), m_bar);
    m_cancel = new MSDCustomButton(QStringLiteral("STR_CANCEL"), m_bar);
    m_ok = new MSDCustomButton(QStringLiteral("STR_OK"), m_bar);
    for (MSDCustomButton *b : { m_clear, m_cancel, m_ok }) {
        b->setMomentary(true);
        b->setCornerRadius(4);
        b->setTextColor(QColor(0x22, 0x22, 0x22));
        b->setButtonColor(QColor(0xee, 0xee, 0xee));
    }
    m_ok->setButtonColor(QColor(0x22, 0x6f, 0x94));
    m_ok->setTextColor(Qt::white);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { clear(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { ok(); });

    // Plain text, so a failure message or empty-state text is never interpreted as markup.
    m_emptyMessage = new QLabel(this);
    m_emptyMessage->setTextFormat(Qt::PlainText);
    m_emptyMessage->setWordWrap(true);
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_add = new MSDCustomButton(QString(), this);
    m_add->setMomentary(true);
    m_add->setCornerRadius(4);
    m_add->setButtonColor(QColor(0x22, 0x6f, 0x94));
    m_add->setTextColor(Qt::white);
    connect(m_add, &QAbstractButton::clicked, this, [this] { addNewRecord(); });
    // Every setItems, setTreeItems, collapse toggle and filter change resets the model, and each
    // reset re-evaluates the empty message.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateEmptyState(); });

    // Sets the bar and the empty state once, for the preselection the constructor applied.
    updateBar();
    updateEmptyState();
}

void SelectViewMVC::updateBar()
{
    // The bar shows with a current value or multiple choice, never in the status list.
    m_tableBottom = (!selectedItems().empty() || multipleSelected()) && !isStatusTitle(m_titleContainer)
        ? buttonBarHeight
        : 0;
    layoutViews();
}

void SelectViewMVC::loadOnWorker(DbQueue &queue, std::function<Result<Fill>(DbQueue &)> read)
{
    // While loading, OK and Clear are disabled and the empty message stays hidden, so an unfilled
    // list never looks empty. An earlier failure message is dropped first.
    m_loading = true;
    m_readFailure.clear();
    updateButtons();
    updateEmptyState();
    readOnWorker(queue, this, std::move(read), [this](Result<Fill> fill) {
        m_loading = false;
        if (!fill.ok()) {
            VLOG_W(QStringLiteral("the pick list \"%1\" could not be read: %2")
                       .arg(m_titleContainer, fill.error().detail));
            m_readFailure = DatabaseFailure::withReason(
                SDLocalization::text("STR_PICKLIST_NOT_READ"), fill.error());
        } else if (fill.value()) {
            fill.value()(*this);
        }
        // The bar is re-evaluated because a preselection that just arrived may now need it.
        updateBar();
        updateButtons();
        updateEmptyState();
        Q_EMIT loaded();
    });
}

void SelectViewMVC::updateButtons()
{
    // A control that commits a choice takes no press until what it shows has loaded: OK before
    // the rows and the preselection arrive would report "none chosen" and wipe the value.
    // Cancel commits nothing and stays live.
    const bool live = !m_loading && m_readFailure.isEmpty();
    m_ok->setEnabled(live);
    m_clear->setEnabled(live);
}

void SelectViewMVC::setShowDoneButton(bool on)
{
    m_model->setShowDoneButton(on);
    // Sets the bar height directly rather than through updateBar, so it also shows the bar for a
    // status list or an empty choice.
    m_tableBottom = on ? buttonBarHeight : 0;
    layoutViews();
}

void SelectViewMVC::setItems(std::vector<SDSelectViewItemPtr> items)
{
    m_model->setItems(std::move(items));
}

void SelectViewMVC::setTreeItems(
    std::vector<EntityHasChildren::Node> roots, SelectViewModel::Adapter adapter)
{
    m_model->setTreeItems(std::move(roots), std::move(adapter));
}

void SelectViewMVC::setSelectedItems(std::vector<SDSelectViewItemPtr> items)
{
    m_model->setSelectedItems(std::move(items));
}

void SelectViewMVC::setSelectViewEmptyData(const std::optional<SDSelectViewEmptyData> &data)
{
    m_emptyData = data;
    updateEmptyState();
}

int SelectViewMVC::preferredHeight(bool withDoneButton, int fallbackRows) const
{
    // A tree, or a list with no items yet, uses fallbackRows. For example, 5 flat items with the
    // Done button asked for and shown give 32 × 5 + 40 = 200, while 10 items give 320 + 40, capped
    // to 240.
    const int rows = m_model->isTree() || m_model->items().empty()
        ? fallbackRows
        : int(m_model->items().size());
    int height = rowHeight * rows + (withDoneButton && showDoneButton() ? 40 : 0);
    return std::min(height, 240);
}

void SelectViewMVC::reloadData()
{
    m_model->reloadData();
}

void SelectViewMVC::dismiss()
{
    // Without a popover nothing happens, and the widget stays where it is.
    if (popover)
        popover->closePopover(this);
}

void SelectViewMVC::clear()
{
    if (m_loading || !m_readFailure.isEmpty())
        return;
    // The choice is emptied before onSelect runs, so the handler reads an empty selectedItems.
    m_model->setSelectedItems({});
    if (onSelect)
        onSelect(*this);
    dismiss();
}

void SelectViewMVC::ok()
{
    if (m_loading || !m_readFailure.isEmpty())
        return;
    if (onSelect)
        onSelect(*this);
    dismiss();
}

void SelectViewMVC::cancel()
{
    dismiss();
}

void SelectViewMVC::addNewRecord()
{
    if (!m_emptyData)
        return;
    // Copied first: the handler may outlive this list, which the close can delete.
    const std::function<void()> handler = m_emptyData->buttonHandler;
    QPointer<SelectViewMVC> self(this);
    if (onCancel)
        onCancel(*this);
    if (self)
        dismiss();
    if (handler)
        handler();
}

void SelectViewMVC::rowClicked(int row, QPoint pointInRow)
{
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid())
        return;
    const QRect collapse = MSDSelectViewCellDelegate::collapseButtonRect(
        QRect(0, 0, m_tableView->viewport()->width(), rowHeight), index);
    if (!collapse.isEmpty() && collapse.adjusted(-3, -8, 3, 8).contains(pointInRow)) {
        m_model->toggleCollapsed(row);
        return;
    }
    // clickRow returns true only without the Done button: the choice is then reported and the list
    // closes. With the Done button, the click only moves ticks and waits for OK.
    if (m_model->clickRow(row)) {
        if (onSelect)
            onSelect(*this);
        dismiss();
    }
}

bool SelectViewMVC::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableView->viewport() && event->type() == QEvent::MouseButtonRelease)
        m_lastReleasePos = static_cast<QMouseEvent *>(event)->position().toPoint();
    // The event is not consumed, so the view still handles the release and emits clicked.
    return QWidget::eventFilter(watched, event);
}

void SelectViewMVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void SelectViewMVC::updateEmptyState()
{
    // A read failure takes precedence over everything else and hides the add button, so a record
    // cannot be added from a list that could not be read.
    if (!m_readFailure.isEmpty()) {
        m_emptyMessage->setText(m_readFailure);
        m_emptyMessage->setVisible(true);
        m_add->setVisible(false);
        layoutViews();
        return;
    }
    // The empty message needs a finished load, no rows, no filter text and empty data set by the
    // opener. A filter that matches nothing shows a blank list instead of the message.
    const bool empty
        = !m_loading && m_model->rowCount() == 0 && m_model->filterText().isEmpty() && m_emptyData;
    m_emptyMessage->setVisible(empty);
    m_add->setVisible(empty && m_emptyData->buttonTitle.has_value());
    if (empty) {
        m_emptyMessage->setText(m_emptyData->message);
        m_add->setText(m_emptyData->buttonTitle.value_or(QString()));
    }
    layoutViews();
}

void SelectViewMVC::layoutViews()
{
    const int w = width();
    const int h = height();
    m_tableView->setGeometry(0, 0, w, std::max(0, h - m_tableBottom));
    m_bar->setVisible(m_tableBottom > 0);
    m_bar->setGeometry(0, h - m_tableBottom, w, m_tableBottom);
    // The three buttons share the width less four 6-point gaps, with 50 at least. For example,
    // width 300 gives 92, placing Clear at 6, Cancel at 104 and OK at 202.
    const int bw = std::max(50, (w - 4 * 6) / 3);
    m_clear->setGeometry(6, 5, bw, 25);
    m_cancel->setGeometry(w - 2 * (bw + 6), 5, bw, 25);
    m_ok->setGeometry(w - (bw + 6), 5, bw, 25);
    const int tableHeight = std::max(0, h - m_tableBottom);
    m_emptyMessage->setGeometry(10, 10, std::max(0, w - 20), std::max(0, tableHeight - 60));
    // The add button is centred, at most 180 wide and 10 in from each edge, and sits 45 above the
    // table's bottom. For example, width 300 puts it at x 60.
    m_add->setGeometry((w - std::min(w - 20, 180)) / 2, std::max(0, tableHeight - 45),
        std::min(w - 20, 180), 28);
}

} // namespace velmora
