/*
 * Draws a row as a rounded tile. paintEvent builds a TileLook from the row's own state and its
 * Traits and passes it to the static drawTile, which delegates also call, so both paths share one
 * geometry through tileRect. Subclasses choose the constants through the protected constructor and
 * may override outlineWhenSelected. When adjustsButtons is set, paintEvent checks the direct child
 * buttons after drawing and, if any is not 22 wide, queues adjustButtons; polishing a child and
 * showing the row both ask for a repaint so that check runs.
 */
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
    // An unchanged selection skips the repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QRectF SDTableRowView::tileRect(const QRectF &bounds, qreal indentation, QSizeF reduction)
{
    // Example: bounds 0,0 200×30 with indentation 12 and reduction 4×4 give 3,1 194×28, then x 15
    // with width 182, then a final size of 178×24.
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

void SDTableRowView::drawTile(QPainter &painter, const QRectF &rowBounds, const TileLook &look)
{
    if (look.isTransparent)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The underlay uses the selection reduction and the small radius, and is filled in the tile's
    // own bgColor before the tile is drawn.
    if (look.inheritedDrawingFirst && look.selected) {
        QPainterPath underlay;
        underlay.addRoundedRect(
            tileRect(rowBounds, look.levelIndentation, look.selectionReduction), kSelectionRadius,
            kSelectionRadius);
        painter.fillPath(underlay, look.bgColor);
    }
    QPainterPath tile;
    tile.addRoundedRect(tileRect(rowBounds, look.levelIndentation, look.drawReduction),
        kTileRadius, kTileRadius);
    // With selectedBgColor set, selection only switches the fill between white and that colour and
    // no outline is drawn; otherwise the fill stays bgColor and only the outline shows selection.
    if (look.selectedBgColor) {
        painter.fillPath(tile, look.selected ? *look.selectedBgColor : QColor(Qt::white));
    } else {
        painter.fillPath(tile, look.bgColor);
        if (look.selected && look.outlineWhenSelected)
            painter.strokePath(tile, QPen(look.strokeColor, look.outlineWidth));
    }
    painter.restore();
}

SDTableRowView::TileLook SDTableRowView::navigatorLook(bool selected, bool outline)
{
    TileLook look;
    look.bgColor = Qt::white;
    look.strokeColor = ColorUtils::customOrange();
    look.selected = selected;
    look.outlineWhenSelected = outline;
    // These values match SDNavigatorRowView's Traits and default stroke colour, so a navigator row
    // painted by a delegate looks like the widget.
    look.inheritedDrawingFirst = false;
    look.drawReduction = {0, 0};
    look.selectionReduction = {0, 0};
    look.outlineWidth = 2;
    return look;
}

SDTableRowView::TileLook SDTableRowView::look() const
{
    TileLook look;
    look.levelIndentation = levelIndentation;
    look.bgColor = m_bgColor;
    look.strokeColor = strokeColor;
    look.selected = m_selected;
    look.isTransparent = isTransparent;
    look.selectedBgColor = selectedBgColor;
    // The virtual is asked only for selected rows, so the navigator's drag query runs only when
    // its answer can matter.
    look.outlineWhenSelected = m_selected && outlineWhenSelected();
    look.inheritedDrawingFirst = m_traits.inheritedDrawingFirst;
    look.drawReduction = m_traits.drawReduction;
    look.selectionReduction = m_traits.selectionReduction;
    look.outlineWidth = m_traits.outlineWidth;
    return look;
}

void SDTableRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_traits.clipsToBounds)
        painter.setClipRect(rect());
    // A transparent row also returns before the button check, so its buttons are never adjusted.
    if (isTransparent)
        return;
    drawTile(painter, rect(), look());
    // Rows with selectedBgColor set skip the button check as well.
    if (selectedBgColor)
        return;
    // After drawing, as the row's buttons are shaped by the row; geometry waits for the paint
    // to end.
    if (m_traits.adjustsButtons) {
        for (QAbstractButton *button :
            findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
            if (button->width() != kRowButtonWidth) {
                // One queued call covers every button, so the loop stops at the first width that
                // does not match.
                QTimer::singleShot(0, this, &SDTableRowView::adjustButtons);
                break;
            }
        }
    }
}

void SDTableRowView::adjustButtons()
{
    // Only the width changes and the height stays as laid out. Every button is made icon-only and
    // raised on each call, even one already 22 wide.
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
    // A newly polished child leads to a repaint that runs the width check; a hidden row waits for
    // showEvent instead.
    if (event->type() == QEvent::ChildPolished && m_traits.adjustsButtons && isVisible())
        update();
}

void SDTableRowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the row repaints it, so buttons added while it was hidden get checked.
    update();
}

} // namespace velmora
