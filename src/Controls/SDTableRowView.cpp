#include "Controls/SDTableRowView.h"

#include "Core/Utils/ColorUtils.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace velmora {

namespace {

constexpr qreal kTileRadius = 7;
constexpr qreal kSelectionRadius = 2;
constexpr int kRowButtonWidth = 22;

} // namespace

SDTableRowView::SDTableRowView(QWidget *parent)
    : SDTableRowView(Traits{}, QColor(0x34, 0xC7, 0x59), parent)
{ }

SDTableRowView::SDTableRowView(const Traits &traits, const QColor &bgColor, QWidget *parent)
    : QWidget(parent)
    , strokeColor(ColorUtils::customOrange())
    , m_traits(traits)
    , m_bgColor(bgColor)
{ }

void SDTableRowView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void SDTableRowView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QRectF SDTableRowView::tileRect(const QRectF &bounds, qreal indentation, QSizeF reduction)
{
    QRectF tile = bounds.adjusted(3, 1, -3, -1);
    tile.setX(tile.x() + indentation); // moves the left edge: the tile narrows by the same
    tile.setWidth(tile.width() - reduction.width());
    tile.setHeight(tile.height() - reduction.height());
    return tile;
}

QRectF SDTableRowView::tileRect() const
{
    return tileRect(rect(), levelIndentation, m_traits.drawReduction);
}

QRectF SDTableRowView::selectionRect() const
{
    return tileRect(rect(), levelIndentation, m_traits.selectionReduction);
}

void SDTableRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_traits.clipsToBounds)
        painter.setClipRect(rect());
    if (isTransparent)
        return;

    if (m_traits.inheritedDrawingFirst && m_selected) {
        QPainterPath underlay;
        underlay.addRoundedRect(selectionRect(), kSelectionRadius, kSelectionRadius);
        painter.fillPath(underlay, m_bgColor);
    }

    QPainterPath tile;
    tile.addRoundedRect(tileRect(), kTileRadius, kTileRadius);
    if (selectedBgColor) {
        painter.fillPath(tile, m_selected ? *selectedBgColor : QColor(Qt::white));
        return;
    }
    painter.fillPath(tile, m_bgColor);
    if (m_selected && outlineWhenSelected())
        painter.strokePath(tile, QPen(strokeColor, m_traits.outlineWidth));
    // After drawing, as the row's buttons are shaped by the row; geometry waits for the paint
    // to end.
    if (m_traits.adjustsButtons) {
        for (QAbstractButton *button :
            findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
            if (button->width() != kRowButtonWidth) {
                QTimer::singleShot(0, this, &SDTableRowView::adjustButtons);
                break;
            }
        }
    }
}

void SDTableRowView::adjustButtons()
{
    for (QAbstractButton *button : findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        if (button->width() != kRowButtonWidth)
            button->resize(kRowButtonWidth, button->height());
        if (auto *tool = qobject_cast<QToolButton *>(button))
            tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->raise(); // above anything else on the row
    }
}

void SDTableRowView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildPolished && m_traits.adjustsButtons && isVisible())
        update();
}

void SDTableRowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    update();
}

} // namespace velmora
