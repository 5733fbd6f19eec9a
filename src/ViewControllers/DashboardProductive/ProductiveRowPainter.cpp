/*
 * Paints a dashboard row with QPainter. layout computes every rectangle from the row's rect: the
 * short upper band always, and the detail column and chart area only when tall. paintUpper fills
 * the row and draws the band: avatar, name, percent, level icon and arrow. paintDetails draws the
 * detail column: large avatar, wrapped name, gauge with needle, large percent, level icon and info
 * text. Both take colour and icon from ProductiveLevel::of on the row's percent and restore the
 * painter's state when done.
 */
#include "ViewControllers/DashboardProductive/ProductiveRowPainter.h"

#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/DashboardProductive/DashboardMetrics.h"
#include "ViewControllers/DashboardProductive/ProductiveArtwork.h"
#include "ViewControllers/DashboardProductive/ProductiveLevel.h"
#include "ViewControllers/DashboardProductive/SDProductiveLogic.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmora {

namespace {

using namespace DashboardMetrics;

QFont sized(const QFont &base, int pointSize, bool bold)
{
    QFont font = base;
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

QImage avatarImage(const TableViewData &item, int side, qreal ratio)
{
    // A row without an avatar gets the stock picture; either one is rounded to the requested side.
    const QImage source = item.userAvatar.isNull()
        ? ProductiveArtwork::image(QStringLiteral("emp_simple_32"), ratio)
        : item.userAvatar;
    return ProductiveArtwork::rounded(source, side, ratio);
}

void drawElided(QPainter &p, const QRect &rect, const QString &text, const QFont &font,
    const QColor &color, Qt::Alignment alignment)
{
    p.setFont(font);
    p.setPen(color);
    // Text wider than the rect is cut with an ellipsis at the right end.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(rect, int(alignment | Qt::TextSingleLine), shown);
}

} // namespace

ProductiveRowPainter::Layout ProductiveRowPainter::layout(const QRect &row, bool tall)
{
    Layout l;
    const int top = row.top();
    const int upper = SDProductiveLogic::kShortRowHeight;
    const int left = row.left() + kRowMargin;
    // QRect's right() is inclusive, hence the +1: a row starting at 0 and 800 wide has right()
    // 799, so `right` is 800 minus the margin.
    const int right = row.right() + 1 - kRowMargin;
    l.smallAvatar = QRect(left, top + (upper - kSmallAvatarSize) / 2, kSmallAvatarSize,
        kSmallAvatarSize);
    l.collapseButton = QRect(right - kArrowButtonSize, top + (upper - kArrowButtonSize) / 2,
        kArrowButtonSize, kArrowButtonSize);
    // From the right edge leftward: arrow button, 14 px gap, level icon, 8 px gap, then the
    // percent column.
    l.level = QRect(l.collapseButton.left() - 14 - kLevelIconSize,
        top + (upper - kLevelIconSize) / 2, kLevelIconSize, kLevelIconSize);
    l.procent = QRect(l.level.left() - 8 - kProcentWidth, top, kProcentWidth, upper);
    const int nameLeft = l.smallAvatar.right() + 1 + 12;
    // The name runs from 12 px after the avatar to 12 px before the percent; on a narrow row its
    // width is clamped to 0.
    l.nameFirst = QRect(nameLeft, top, std::max(0, l.procent.left() - 12 - nameLeft), upper);
    if (!tall)
        return l;

    // The detail block starts 16 px below the band.
    const int detailTop = top + upper + 16;
    l.largeAvatar = QRect(left, detailTop, kLargeAvatarSize, kLargeAvatarSize);
    const int secondLeft = l.largeAvatar.right() + 1 + 12;
    l.nameSecond = QRect(secondLeft, detailTop, left + kDetailColumnWidth - secondLeft,
        kLargeAvatarSize);
    // The gauge is centred within the detail column, 20 px below the large avatar.
    l.gauge = QRect(left + (kDetailColumnWidth - kGaugeSize.width()) / 2,
        l.largeAvatar.bottom() + 1 + 20, kGaugeSize.width(), kGaugeSize.height());
    l.largeProcent = QRect(left, l.gauge.bottom() + 1 + 4, kDetailColumnWidth, 34);
    l.largeLevel = QRect(left, l.largeProcent.bottom() + 1 + 12, kLevelIconSize, kLevelIconSize);
    const int infoLeft = l.largeLevel.right() + 1 + 8;
    // The info text starts 2 px above the level icon's top and reaches down to 16 px above the
    // row's bottom.
    l.graphicInfo = QRect(infoLeft, l.largeLevel.top() - 2, left + kDetailColumnWidth - infoLeft,
        row.bottom() + 1 - 16 - (l.largeLevel.top() - 2));
    const int chartLeft = left + kDetailColumnWidth + kRowMargin;
    // The chart area lies right of the detail column, from 8 px below the band to 12 px above the
    // row's bottom; its width is clamped to 0.
    l.chart = QRect(chartLeft, top + upper + 8, std::max(0, right - chartLeft),
        row.bottom() + 1 - 12 - (top + upper + 8));
    return l;
}

QString ProductiveRowPainter::displayName(const TableViewData &item)
{
    // A row without a name shows a fixed placeholder text.
    return item.userName ? *item.userName : QStringLiteral("error item.userName");
}

QImage ProductiveRowPainter::needle(double procent, qreal ratio)
{
    const QImage arrow = ProductiveArtwork::image(QStringLiteral("rainbowArrow"), ratio);
    // The arrow is turned by 1.8 degrees per percent (50% turns it 90°) and its mask is recoloured
    // in the level's colour.
    return ProductiveArtwork::replaceMaskWithColor(
        ProductiveArtwork::rotated(arrow, ProductiveLevel::needleAngle(procent)),
        ProductiveLevel::of(procent).color);
}

void ProductiveRowPainter::paintUpper(QPainter &p, const QRect &row, const TableViewData &item,
    const QFont &baseFont, qreal ratio)
{
    // item.collapsed is passed as `tall`, and also picks the up arrow and the separator under the
    // band.
    const Layout l = layout(row, item.collapsed);
    const ProductiveLevel level = ProductiveLevel::of(item.procent);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.fillRect(row, rowBackground());
    p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), rowSeparator());
    if (item.collapsed) {
        p.fillRect(QRect(row.left() + kRowMargin, row.top() + SDProductiveLogic::kShortRowHeight - 1,
                       row.width() - 2 * kRowMargin, 1),
            rowSeparator());
    }
    p.drawImage(l.smallAvatar, avatarImage(item, kSmallAvatarSize, ratio));
    drawElided(p, l.nameFirst, displayName(item), sized(baseFont, kNameFontPointSize, false),
        nameColor(), Qt::AlignLeft | Qt::AlignVCenter);
    drawElided(p, l.procent, ProductiveLevel::procentText(item.procent),
        sized(baseFont, kProcentFontPointSize, true), level.color,
        Qt::AlignRight | Qt::AlignVCenter);
    p.drawImage(l.level, ProductiveArtwork::image(level.imageName, ratio));
    p.drawImage(l.collapseButton,
        ProductiveArtwork::image(
            item.collapsed ? QStringLiteral("up_arrow") : QStringLiteral("down_arrow"), ratio));
    p.restore();
}

void ProductiveRowPainter::paintDetails(QPainter &p, const QRect &row, const TableViewData &item,
    const QFont &baseFont, qreal ratio)
{
    const Layout l = layout(row, true);
    const ProductiveLevel level = ProductiveLevel::of(item.procent);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(l.largeAvatar, avatarImage(item, kLargeAvatarSize, ratio));
    p.setFont(sized(baseFont, kNameFontPointSize + 1, true));
    p.setPen(nameColor());
    p.drawText(l.nameSecond, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap),
        displayName(item));

    p.drawImage(l.gauge, ProductiveArtwork::image(QStringLiteral("rainbowBody"), ratio));
    // The needle turns about the gauge's hub, which is its picture's centre.
    const QImage hand = needle(item.procent, ratio);
    const QSizeF handSize = hand.deviceIndependentSize();
    // The hub sits half a pixel right of the gauge's centre column and 8 px above its bottom edge;
    // the needle picture is centred on it.
    const QPointF hub(l.gauge.center().x() + 0.5, l.gauge.bottom() + 1 - 8);
    p.drawImage(QRectF(hub - QPointF(handSize.width() / 2, handSize.height() / 2), handSize),
        hand);

    p.setFont(sized(baseFont, kLargeProcentFontPointSize, true));
    p.setPen(level.color);
    p.drawText(l.largeProcent, int(Qt::AlignHCenter | Qt::AlignVCenter),
        ProductiveLevel::procentText(item.procent));
    p.drawImage(l.largeLevel, ProductiveArtwork::image(level.imageName, ratio));
    // The info text uses a fixed 11 pt size and wraps within its rect.
    p.setFont(sized(baseFont, 11, false));
    p.setPen(secondaryTextColor());
    p.drawText(l.graphicInfo, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap),
        SDLocalization::localizedStringForKey(level.infoKey));
    p.restore();
}

} // namespace velmora
