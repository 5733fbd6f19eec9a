/*
 * Draws the short form of each dashboard row and turns a left click on its switch into
 * collapseClicked. The flip itself and the tall form's widget are handled elsewhere; sizeHint only
 * reserves the height that widget covers.
 */
#include "ViewControllers/DashboardProductive/SDProductiveCellDelegate.h"

#include "ViewControllers/DashboardProductive/ProductiveItemsModel.h"
#include "ViewControllers/DashboardProductive/ProductiveRowPainter.h"
#include "ViewControllers/DashboardProductive/SDProductiveLogic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace velmora {

SDProductiveCellDelegate::SDProductiveCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

SDProductiveCellDelegate::~SDProductiveCellDelegate() = default;

void SDProductiveCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    const QVariant value = index.data(ProductiveItemsModel::RowRole);
    // A row without a TableViewData value is left unpainted, its background included.
    if (!value.canConvert<TableViewData>())
        return;
    const TableViewData item = value.value<TableViewData>();
    // Without a widget, the photos are drawn for a ratio of 1.
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    ProductiveRowPainter::paintUpper(*painter, option.rect, item, option.font, ratio);
}

QSize SDProductiveCellDelegate::sizeHint(const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    // CollapsedRole true means the tall form, 400 points high; otherwise the row is 50.
    const bool tall = index.data(ProductiveItemsModel::CollapsedRole).toBool();
    return QSize(option.rect.width(),
        tall ? SDProductiveLogic::kTallRowHeight : SDProductiveLogic::kShortRowHeight);
}

bool SDProductiveCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool tall = index.data(ProductiveItemsModel::CollapsedRole).toBool();
        // The switch's rectangle depends on the form, so the layout is taken for the row's current
        // height. A matching click is consumed, and every other event goes to the base class.
        const QRect button = ProductiveRowPainter::layout(option.rect, tall).collapseButton;
        if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
            Q_EMIT collapseClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace velmora
