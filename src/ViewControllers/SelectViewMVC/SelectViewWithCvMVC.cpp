/*
 * Builds the colour pick list: a wrapping icon-mode QListView over a single-choice
 * SelectViewModel, drawn by the swatch delegate, with Clear and Cancel buttons below it. Items
 * come either from setItems or from loadOnWorker, whose Fill is applied on the GUI thread; while
 * m_loading is set, or when m_readFailure holds text, Clear is disabled and clear() and ok()
 * return early. A swatch click, Clear or ok hands the widget to onSelect, which reads
 * selectedItems(), and then closes the popover through dismiss; Cancel only closes. resizeEvent
 * lays out the grid, the failure label over the same area, and the button bar.
 */
#include "ViewControllers/SelectViewMVC/SelectViewWithCvMVC.h"

#include "Controls/MSDCustomButton.h"
#include "Controls/MSDPopover.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "ViewControllers/SelectViewMVC/MSDColorsCollectionViewItem.h"

#include <QLabel>
#include <QListView>

namespace velmora {

// The model is single choice with no Done button, matching multipleSelected() and showDoneButton()
// returning false; a given selectedItem becomes the whole choice at once, so its swatch can be
// marked as soon as items arrive.
SelectViewWithCvMVC::SelectViewWithCvMVC(const SDSelectViewItemPtr &selectedItem,
    const std::optional<QString> &title, bool, MSDTableViewCellStyle, bool, QWidget *parent)
    : QWidget(parent)
    , m_model(new SelectViewModel(false, false, this))
    , m_collectionView(new QListView(this))
    , m_clear(new MSDCustomButton(QStringLiteral("STR_CLEAR"), this))
    , m_cancel(new MSDCustomButton(QStringLiteral("STR_CANCEL"), this))
    , m_titleContainer(title.value_or(QString()))
{
    // The widget paints its own white window background; the list and its viewport below are set
    // not to fill theirs, so this white shows behind the swatches.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    if (selectedItem)
        m_model->setSelectedItems({ selectedItem });

    // Each grid cell is a swatch plus one gap square, with view spacing 0, so this step is the
    // only distance between swatches; preferredHeight uses the same step.
    const int cell = MSDColorsCollectionViewItem::swatchSize;
    const int gap = MSDColorsCollectionViewItem::spacing;
    m_collectionView->setViewMode(QListView::IconMode);
    m_collectionView->setFlow(QListView::LeftToRight);
    m_collectionView->setWrapping(true);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setUniformItemSizes(true);
    m_collectionView->setGridSize(QSize(cell + gap, cell + gap));
    m_collectionView->setSpacing(0);
    m_collectionView->setFrameShape(QFrame::NoFrame);
    // The view keeps no selection of its own: the chosen swatch lives in the model's choice, and a
    // click only reaches itemClicked.
    m_collectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Openers size the popover to show every swatch (preferredHeight); a scroll bar would only
    // take a column away. The wheel still scrolls a grid made too small.
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(new MSDColorsCollectionViewItem(m_collectionView));
    m_collectionView->viewport()->setAutoFillBackground(false);
    m_collectionView->setAutoFillBackground(false);
    connect(m_collectionView, &QListView::clicked, this,
        [this](const QModelIndex &index) { itemClicked(index.row()); });

    for (MSDCustomButton *b : { m_clear, m_cancel }) {
        b->setMomentary(true);
        b->setCornerRadius(4);
        b->setTextColor(QColor(0x22, 0x22, 0x22));
        b->setButtonColor(QColor(0xee, 0xee, 0xee));
    }
    connect(m_clear, &QAbstractButton::clicked, this, [this] { clear(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { cancel(); });

    // Plain text so a failure detail containing markup is shown as typed; hidden until a read
    // fails, then laid exactly over the grid by resizeEvent.
    m_failureMessage = new QLabel(this);
    m_failureMessage->setTextFormat(Qt::PlainText);
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setAlignment(Qt::AlignCenter);
    m_failureMessage->hide();
}

void SelectViewWithCvMVC::loadOnWorker(
    DbQueue &queue, std::function<Result<Fill>(DbQueue &)> read)
{
    // As the list pick list: Clear commits a choice, so it takes no press until the swatches
    // and the current marker have arrived, and none when they could not be read.
    m_loading = true;
    // A new load starts with no failure left from an earlier one.
    m_readFailure.clear();
    m_failureMessage->hide();
    m_clear->setEnabled(false);
    readOnWorker(queue, this, std::move(read), [this](Result<Fill> fill) {
        // m_loading drops in both branches; after a failure, clear() and ok() are still refused,
        // now because m_readFailure is set.
        m_loading = false;
        if (!fill.ok()) {
            VLOG_W(QStringLiteral("the pick list \"%1\" could not be read: %2")
                       .arg(m_titleContainer, fill.error().detail));
            // The localized sentence and the failure's reason are kept in m_readFailure, where
            // readFailure() and the guards in clear() and ok() see them.
            m_readFailure = DatabaseFailure::withReason(
                SDLocalization::text("STR_PICKLIST_NOT_READ"), fill.error());
            m_failureMessage->setText(m_readFailure);
            m_failureMessage->show();
        } else {
            m_clear->setEnabled(true);
            // A successful read may carry an empty Fill; Clear is then enabled with nothing else
            // changed.
            if (fill.value())
                fill.value()(*this);
        }
        // loaded() fires after a failure too; listeners tell the outcome from readFailure().
        Q_EMIT loaded();
    });
}

void SelectViewWithCvMVC::setItems(std::vector<SDSelectViewItemPtr> items)
{
    m_model->setItems(std::move(items));
}

// Example with a 30 swatch and 6 gap: width 300 and 20 items give step 36, perRow (300 - 20) / 36
// = 7, rows (20 + 6) / 7 = 3, height 10 + 108 + 35 = 153. Zero items still count one row (81).
// Only the top inset is added because resizeEvent gives the grid everything from that inset down
// to the button bar.
int SelectViewWithCvMVC::preferredHeight(int itemCount, int width)
{
    const int step = MSDColorsCollectionViewItem::swatchSize + MSDColorsCollectionViewItem::spacing;
    const int perRow = std::max(1, (width - 2 * inset) / step);
    const int rows = std::max(1, (itemCount + perRow - 1) / perRow);
    return inset + rows * step + buttonBarHeight;
}

// visualRect gives the whole cell, swatch plus gap, in viewport coordinates; the rectangle is cut
// to the swatch size at the cell's top-left corner.
QRect SelectViewWithCvMVC::swatchRect(int i) const
{
    const QRect r = m_collectionView->visualRect(m_model->index(i, 0));
    return QRect(r.topLeft(), QSize(MSDColorsCollectionViewItem::swatchSize,
                                  MSDColorsCollectionViewItem::swatchSize));
}

void SelectViewWithCvMVC::reloadData()
{
    m_model->reloadData();
}

void SelectViewWithCvMVC::dismiss()
{
    // When the QPointer is empty or its popover has been deleted, nothing is closed.
    if (popover)
        popover->closePopover(this);
}

void SelectViewWithCvMVC::clear()
{
    if (m_loading || !m_readFailure.isEmpty())
        return;
    // The choice is emptied before onSelect runs, so the callback reads no selectedItems.
    m_model->setSelectedItems({});
    if (onSelect)
        onSelect(*this);
    dismiss();
}

void SelectViewWithCvMVC::ok()
{
    if (m_loading || !m_readFailure.isEmpty())
        return;
    if (onSelect)
        onSelect(*this);
    dismiss();
}

// Only closes the popover; neither onSelect nor onCancel runs.
void SelectViewWithCvMVC::cancel()
{
    dismiss();
}

void SelectViewWithCvMVC::addNewRecord()
{
    if (!selectViewEmptyData)
        return;
    // The handler is copied out and this is tracked by a QPointer because onCancel may delete the
    // widget; dismiss then runs only if it survived, while the copied handler runs either way.
    const std::function<void()> handler = selectViewEmptyData->buttonHandler;
    QPointer<SelectViewWithCvMVC> self(this);
    if (onCancel)
        onCancel(*this);
    if (self)
        dismiss();
    if (handler)
        handler();
}

void SelectViewWithCvMVC::itemClicked(int i)
{
    // Single choice: clicking the chosen swatch reports it again.
    if (!m_model->itemAt(i))
        return;
    // The return value is not used: the grid always reports and closes, and in single choice the
    // clicked item becomes the only one chosen.
    m_model->clickRow(i);
    if (onSelect)
        onSelect(*this);
    dismiss();
}

void SelectViewWithCvMVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // std::max(0, …) keeps sizes non-negative when the widget is smaller than the insets and the
    // button bar.
    m_collectionView->setGeometry(inset, inset, std::max(0, w - 2 * inset),
        std::max(0, h - inset - buttonBarHeight));
    m_failureMessage->setGeometry(m_collectionView->geometry());
    // Three 6-pixel gaps (left, middle, right) around two buttons: at width 300, bw = (300 - 18) /
    // 2 = 141, Clear at x 6 and Cancel at x 153, both 25 high and 5 below the top of the bar.
    const int bw = (w - 3 * 6) / 2;
    m_clear->setGeometry(6, h - buttonBarHeight + 5, bw, 25);
    m_cancel->setGeometry(w - bw - 6, h - buttonBarHeight + 5, bw, 25);
}

} // namespace velmora
