/*
 * Paints the navigator's header and item rows and works out where each part of a row sits, so that
 * painting and the table's hit tests use the same geometry. layout() places the parts inside the
 * tile, which is inset by kTileInset on each side, and then shifts them back into row coordinates.
 * paint() uses that layout to draw, in order, the tile, the selection fill, the picture, the
 * fitted title, the counter, the arrow and the settings button, all relative to the row's top-left
 * corner. Every value comes from the model's roles, and the delegate keeps no state between calls.
 */
#include "ViewControllers/Navigator/NavigatorDelegate.h"

#include "Controls/SDNavigatorRowView.h"
#include "Controls/SDTableRowView.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"
#include "ViewControllers/Navigator/NavigatorIcons.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"
#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

namespace {

using Type = NavigatorLogic::Row::Type;
using C = NavigatorConstants;

// The model stores the row kind as an int under TypeRole, and this casts it straight back to the
// enum.
Type typeOf(const QModelIndex &index)
{
    return Type(index.data(NavigatorModel::TypeRole).toInt());
}

// Works on a copy, so the caller's font keeps its size and weight.
QFont titleFont(const QFont &base, int pixelSize, bool bold)
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

NavigatorDelegate::NavigatorDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

// layoutInTile uses only the size of the rect it is given, never its position. Its parts are
// therefore measured from the tile's own origin, and the shift below moves them into the row. For
// example, an icon at x=10 in the tile ends up at x=13 in the row.
NavigatorDelegate::Layout NavigatorDelegate::layout(const QModelIndex &index, const QRect &rowRect)
{
    Layout l = layoutInTile(index, rowRect.adjusted(kTileInset, 0, -kTileInset, 0));
    // From the tile's coordinates to the row's.
    const QPoint shift(kTileInset, 0);
    l.icon.translate(shift);
    l.title.translate(shift);
    l.counter.translate(shift);
    // Optional parts are shifted only when they exist, so an absent arrow or settings button stays
    // absent.
    if (l.arrow)
        l.arrow->translate(shift);
    if (l.settings)
        l.settings->translate(shift);
    return l;
}

// Headers and item rows follow separate rules. Headers use fixed design positions, while items are
// indented by level and fill the right side from the edge inwards.
NavigatorDelegate::Layout NavigatorDelegate::layoutInTile(const QModelIndex &index, const QRect &rowRect)
{
    Layout l;
    const int w = rowRect.width();
    const int h = rowRect.height();
    const QString counter = index.data(NavigatorModel::CounterRole).toString();
    const bool hasArrow = index.data(NavigatorModel::HasArrowRole).toBool();
    // Either a named icon or a supplied image reserves the icon slot. paint() later prefers the
    // image when both are present.
    const bool hasIcon = !index.data(NavigatorModel::IconNameRole).toString().isEmpty()
        || !index.data(NavigatorModel::IconRole).value<QImage>().isNull();
    if (typeOf(index) == Type::Header) {
        int titleX = C::headerTitleX;
        if (hasIcon) {
            l.icon = QRect(C::headerIconX, (h - C::headerIconSide) / 2, C::headerIconSide,
                C::headerIconSide);
            titleX = C::headerTitleWithIconX;
        }
        // The right-hand parts keep their distance from the right edge at any width.
        const int shift = w - C::headerDesignWidth;
        // With neither an arrow nor a counter, the header title runs to 6 px short of the tile's
        // right edge.
        int right = w - 6;
        // The arrow wins over the counter. A collapsible header therefore leaves l.counter empty,
        // and paint() draws no counter box for it.
        if (hasArrow) {
            l.arrow = QRect(C::headerArrowX + shift, (h - C::headerArrowSide) / 2,
                C::headerArrowSide, C::headerArrowSide);
            right = l.arrow->left() - 4;
        } else if (!counter.isEmpty()) {
            l.counter = QRect(C::counterBoxX + shift, (h - C::counterBoxHeight) / 2,
                C::counterBoxWidth(int(counter.size())), C::counterBoxHeight);
            right = l.counter.left() - 4;
        }
        // qMax keeps the title width from going negative on very narrow rows.
        l.title = QRect(titleX, 0, qMax(0, right - titleX), h);
        return l;
    }
    const int level = index.data(NavigatorModel::LevelRole).toInt();
    // x is the start of the icon slot. For example, at level 2 it is 2 * indentPerLevel +
    // iconLeft.
    int x = level * C::indentPerLevel + C::iconLeft;
    int labelLeft = C::labelLeftWithoutIcon;
    if (hasIcon) {
        l.icon = QRect(x, (h - C::iconSide) / 2, C::iconSide, C::iconSide);
        x += C::iconSide + C::gapAfterIcon;
        labelLeft = x + C::gapBeforeLabel;
    } else if (level > 0) {
        labelLeft = x + C::gapBeforeLabel;
    }
    // r counts the width reserved at the right edge. It grows as the settings button and the
    // counter claim space, and later parts are placed left of it.
    int r = C::trailingPlain;
    if (index.data(NavigatorModel::ShowSettingsRole).toBool()) {
        r = C::trailingSelected;
        // The button sits inside the trailingSelected reserve, 3 px in from where that reserve
        // begins.
        l.settings = QRect(w - C::trailingSelected + 3, (h - C::settingsButtonSide) / 2,
            C::settingsButtonSide, C::settingsButtonSide);
    }
    if (!counter.isEmpty()) {
        // Only as wide as its digits: the rest stays the name's.
        const int width = std::min(C::counterWidth, counterTextWidth(counter) + 2);
        // The counter rect spans the full row height so that paint() can centre the text
        // vertically.
        l.counter = QRect(w - r - width, 0, width, h);
        r += width + C::counterGap;
    }
    int right = w - r;
    if (hasArrow) {
        // The arrow goes left of everything already reserved, with arrowGap on both of its sides.
        l.arrow = QRect(w - r - C::headerArrowSide - C::arrowGap, (h - C::headerArrowSide) / 2,
            C::headerArrowSide, C::headerArrowSide);
        right = l.arrow->left() - C::arrowGap;
    }
    l.title = QRect(labelLeft, 0, qMax(0, right - labelLeft), h);
    return l;
}

// Measures in the application font at the item counter's pixel size. layoutInTile uses this to
// size the counter rect.
int NavigatorDelegate::counterTextWidth(const QString &counter)
{
    QFont font = QApplication::font();
    font.setPixelSize(C::itemCounterPixelSize);
    return QFontMetrics(font).horizontalAdvance(counter);
}

// The font is taken by value and shrunk one pixel at a time while the title is too wide and the
// size is above minTitlePixelSize. Whatever is still too wide at the floor is then elided on the
// right. The loop relies on the font having a pixel size, which titleFont sets.
std::pair<QFont, QString> NavigatorDelegate::fittedTitle(QFont font, const QString &title, int width)
{
    while (font.pixelSize() > C::minTitlePixelSize
        && QFontMetrics(font).horizontalAdvance(title) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return { font, QFontMetrics(font).elidedText(title, Qt::ElideRight, width) };
}

QSize NavigatorDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only calendar rows differ in height, and the width is always the one the view offers.
    const int height = typeOf(index) == Type::Calendar ? C::calendarRowHeight : C::rowHeight;
    return QSize(option.rect.width(), height);
}

void NavigatorDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Type type = typeOf(index);
    // These rows get no painting at all from the delegate.
    if (type != Type::Header && type != Type::Item)
        return; // the calendar and the banner are widgets of their own
    const QRect rect = option.rect;
    const bool selected = index.data(NavigatorModel::SelectedRole).toBool();
    const bool dropTarget = index.data(NavigatorModel::DropTargetRole).toBool();

    // The tile, outlined as a drop target, or when selected while a drag is on.
    const bool outline = dropTarget || (selected && SDNavigatorRowView::dragInProgress());
    // A drop target is drawn with the selected look even when it is not selected.
    SDTableRowView::drawTile(*painter, rect, SDTableRowView::navigatorLook(selected || dropTarget, outline));

    // The save here is paired with the restore at the end of paint(). The translation lets every
    // layout rect be used as row-local coordinates.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    const QRect local(0, 0, rect.width(), rect.height());
    if (selected || dropTarget) {
        QPainterPath fill;
        // The selection fill follows the tile's shape with a 7 px corner radius, and the drop
        // outline strokes the same path.
        fill.addRoundedRect(QRectF(SDTableRowView::tileRect(local, 0, { 0, 0 })), 7, 7);
        painter->fillPath(fill, C::selectedBackground());
        if (dropTarget) {
            // The program's orange is the pane's colour too: the row that takes the drop is
            // outlined darker, so it stands out.
            painter->strokePath(fill, QPen(C::dropOutline(), 2));
        }
    }
    // Uses the local rect so the parts line up with the translated painter. This is the same call
    // the table makes for its hit tests.
    const Layout l = layout(index, local);

    // Picture.
    const QImage image = index.data(NavigatorModel::IconRole).value<QImage>();
    const QVariant border = index.data(NavigatorModel::IconBorderRole);
    if (!l.icon.isEmpty()) {
        // The presence of IconBorderRole marks a person row. Its picture, or a grey placeholder
        // inset by 2 px, is clipped to a rounded square.
        if (type == Type::Item && border.isValid()) {
            // People: a rounded picture with the relation's border.
            QPainterPath clip;
            clip.addRoundedRect(QRectF(l.icon), C::peopleIconRadius, C::peopleIconRadius);
            painter->save();
            painter->setClipPath(clip);
            if (!image.isNull())
                painter->drawImage(QRectF(l.icon), image);
            else
                NavigatorIcons::paint(*painter, QRectF(l.icon).adjusted(2, 2, -2, -2),
                    QStringLiteral("emp_simple_32"), QColor(0x8A, 0x8A, 0x8A));
            // The clip is removed before the border is drawn. The border is inset by 1 px with a
            // matching radius so it stays within the icon rect.
            painter->restore();
            painter->setPen(QPen(border.value<QColor>(), C::peopleIconBorder));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(l.icon).adjusted(1, 1, -1, -1), C::peopleIconRadius - 1,
                C::peopleIconRadius - 1);
        } else if (!image.isNull()) {
            // A supplied image takes precedence over the named icon.
            painter->drawImage(QRectF(l.icon), image);
        } else {
            NavigatorIcons::paint(*painter, QRectF(l.icon),
                index.data(NavigatorModel::IconNameRole).toString());
        }
    }

    // Title.
    const QVariant titleColor = index.data(NavigatorModel::TitleColorRole);
    // The model sets the size and weight, and the title is fitted to the width the layout left for
    // it.
    const auto [font, shown] = fittedTitle(
        titleFont(option.font, index.data(NavigatorModel::TitlePixelSizeRole).toInt(),
            index.data(NavigatorModel::BoldRole).toBool()),
        index.data(Qt::DisplayRole).toString(), l.title.width());
    painter->setFont(font);
    // TitleColorRole overrides the default text colour only when the model provides a value.
    painter->setPen(titleColor.isValid() ? titleColor.value<QColor>() : C::text());
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter, shown);

    // Counter.
    const QString counter = index.data(NavigatorModel::CounterRole).toString();
    // The counter is drawn only when layout reserved a rect and there is text to show. Headers get
    // a filled rounded box with the text centred; item rows get right-aligned plain text.
    if (!l.counter.isEmpty() && !counter.isEmpty()) {
        QFont small = option.font;
        if (type == Type::Header) {
            small.setPixelSize(C::counterPixelSize);
            QPainterPath box;
            box.addRoundedRect(QRectF(l.counter), 6, 6);
            painter->fillPath(box, C::counterBox());
            painter->setFont(small);
            painter->setPen(C::counterText());
            painter->drawText(l.counter, Qt::AlignCenter, counter);
        } else {
            small.setPixelSize(C::itemCounterPixelSize);
            painter->setFont(small);
            painter->setPen(C::counterText());
            painter->drawText(l.counter, Qt::AlignRight | Qt::AlignVCenter, counter);
        }
    }

    if (l.arrow) {
        // A collapsed section shows the left arrow, and an expanded one shows the down arrow.
        const bool collapsed = index.data(NavigatorModel::CollapsedRole).toBool();
        NavigatorIcons::paint(*painter, QRectF(*l.arrow),
            collapsed ? QStringLiteral("left_arrow") : QStringLiteral("down_arrow"),
            QColor(0x8A, 0x8A, 0x8A));
    }
    if (l.settings) {
        QPainterPath button;
        button.addEllipse(QRectF(*l.settings));
        // A semi-transparent white disc sits under the settings glyph so that it stays legible on
        // the selection fill.
        painter->fillPath(button, QColor(255, 255, 255, 200));
        NavigatorIcons::paint(*painter, QRectF(*l.settings), QStringLiteral("settings"),
            QColor(0x55, 0x55, 0x55));
    }
    painter->restore();
}

} // namespace velmora
