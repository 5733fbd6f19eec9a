/*
 * Paints each pick-list row straight from the model's roles, in order: the collapse chevron, the
 * icon, the one- or two-line labels and, for a chosen row, the tick at the right edge.
 * collapseButtonRect needs only the row rect and the index, so it works outside painting too.
 * Pictures come from ResourceImages at the painter's device pixel ratio, with drawn fallbacks when
 * a picture is missing. Labels are shortened to fit their width, and elidedDetail keeps an
 * e-mail's domain readable.
 */
#include "ViewControllers/SelectViewMVC/MSDSelectViewCellDelegate.h"

#include "Controls/ResourceImages.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"
#include "ViewControllers/SelectViewMVC/SelectViewModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

QColor MSDSelectViewCellDelegate::titleColor()
{
    return QColor(0x22, 0x22, 0x22);
}

QColor MSDSelectViewCellDelegate::detailColor()
{
    return QColor(0x80, 0x80, 0x80);
}

QColor MSDSelectViewCellDelegate::tickColor()
{
    return QColor(0x22, 0x6f, 0x94);
}

QSize MSDSelectViewCellDelegate::sizeHint(const QStyleOptionViewItem &option,
    const QModelIndex &) const
{
    // Rows take the full width offered and the fixed 32-point height.
    return QSize(option.rect.width(), MSDSelectViewCell::rowHeight);
}

QRect MSDSelectViewCellDelegate::collapseButtonRect(const QRect &rowRect, const QModelIndex &index)
{
    // A hidden button gives an empty rect, which paint uses to skip the chevron.
    if (index.data(SelectViewModel::CollapseHiddenRole).toBool())
        return {};
    const int size = MSDSelectViewCell::collapseButtonSize;
    // Centred vertically: with a 32-point row and a 15-point button the top is the row top + 8 (17
    // / 2 rounded down).
    return QRect(rowRect.left() + index.data(SelectViewModel::CollapseLeftRole).toInt(),
        rowRect.top() + (rowRect.height() - size) / 2, size, size);
}

void MSDSelectViewCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    const QRect r = option.rect;
    // Falls back to 1.0 when the painter has no device, so the pixmap lookup always gets a ratio.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Clipping to the row keeps every mark, however placed, inside this row.
    painter->setClipRect(r);

    // Collapse chevron: the shipped picture, else a drawn one pointing right or down.
    const QRect chevron = collapseButtonRect(r, index);
    if (!chevron.isEmpty()) {
        const QString name = index.data(SelectViewModel::CollapseImageRole).toString();
        const QPixmap pm = ResourceImages::pixmap(name, dpr);
        if (!pm.isNull()) {
            painter->drawPixmap(chevron, pm);
        } else {
            // Without the picture, the name alone picks the drawn shape: the collapsed name gives
            // a chevron pointing right, and any other name gives one pointing down.
            const bool collapsed = name == QLatin1String("selectItem-collapsed");
            const QPointF c = QRectF(chevron).center();
            QPainterPath path;
            if (collapsed) {
                path.moveTo(c + QPointF(-2, -4));
                path.lineTo(c + QPointF(2, 0));
                path.lineTo(c + QPointF(-2, 4));
            } else {
                path.moveTo(c + QPointF(-4, -2));
                path.lineTo(c + QPointF(0, 2));
                path.lineTo(c + QPointF(4, -2));
            }
            painter->setPen(QPen(detailColor(), 1.5));
            painter->drawPath(path);
        }
    }

    // Icon.
    const int iconSize = MSDSelectViewCell::iconSize;
    // The icon is 16 points square and vertically centred (top + 8 in a 32-point row), at the
    // offset the cell computed.
    const QRect iconRect(r.left() + index.data(SelectViewModel::IconLeftRole).toInt(),
        r.top() + (r.height() - iconSize) / 2, iconSize, iconSize);
    const bool round = index.data(SelectViewModel::IconRoundRole).toBool();
    QPixmap icon = ResourceImages::pixmap(index.data(SelectViewModel::IconNameRole).toString(), dpr);
    // A named program picture wins; the record's own image is used only when no named picture is
    // found, and it keeps its own pixel ratio.
    if (icon.isNull()) {
        const QImage image = index.data(SelectViewModel::IconImageRole).value<QImage>();
        if (!image.isNull()) {
            icon = QPixmap::fromImage(image);
            icon.setDevicePixelRatio(image.devicePixelRatio());
        }
    }
    // Round icons are clipped to a circle inside a nested save, so the clip is dropped again
    // before the labels are drawn.
    if (round) {
        QPainterPath clip;
        clip.addEllipse(QRectF(iconRect));
        painter->save();
        painter->setClipPath(clip, Qt::IntersectClip);
        if (!icon.isNull()) {
            painter->drawPixmap(iconRect, icon);
        } else {
            // A person without a photo: a grey disc with a head and shoulders.
            painter->fillRect(iconRect, QColor(0xc8, 0xc8, 0xc8));
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::white);
            const QRectF ir(iconRect);
            painter->drawEllipse(QPointF(ir.center().x(), ir.top() + ir.height() * 0.38),
                ir.width() * 0.2, ir.width() * 0.2);
            // The shoulders ellipse is centred below the icon's bottom, and the circular clip cuts
            // it to a rounded base.
            painter->drawEllipse(QPointF(ir.center().x(), ir.bottom() + ir.height() * 0.15),
                ir.width() * 0.38, ir.height() * 0.35);
        }
        painter->restore();
    } else if (!icon.isNull()) {
        painter->drawPixmap(iconRect, icon);
    }

    // Labels, clear of the tick.
    const int left = r.left() + index.data(SelectViewModel::LabelsLeftRole).toInt();
    const bool chosen = index.data(SelectViewModel::SelectedRole).toBool();
    // A chosen row keeps its labels left of the tick: its right edge is 10 + 12 + 6 = 28 points in
    // from the row's right edge; otherwise it is 6 points in.
    const int right = chosen ? r.right() - tickRight - tickSize - 6 : r.right() - 6;
    const QString title = index.data(Qt::DisplayRole).toString();
    const QVariant detail = index.data(SelectViewModel::DetailRole);
    QFont titleFont = option.font;
    titleFont.setPixelSize(13);
    painter->setFont(titleFont);
    painter->setPen(titleColor());
    const QFontMetrics fm(titleFont);
    // With a second line, the 13-pixel title sits at top + 2 (15 high) and the 11-pixel detail at
    // top + 17 (13 high), ending at 30 within the 32-point row; without one, the title is centred
    // over the whole row height.
    if (detail.isValid()) {
        const QRect titleRect(left, r.top() + 2, right - left, 15);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(title, Qt::ElideRight, titleRect.width()));
        QFont small = option.font;
        small.setPixelSize(11);
        painter->setFont(small);
        painter->setPen(detailColor());
        const QRect detailRect(left, r.top() + 17, right - left, 13);
        painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
            elidedDetail(QFontMetrics(small), detail.toString(), detailRect.width()));
    } else {
        const QRect titleRect(left, r.top(), right - left, r.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(title, Qt::ElideRight, titleRect.width()));
    }

    // Tick.
    if (chosen) {
        // The tick box starts at r.right() - 22, the same edge the labels stay clear of, and is
        // centred using floating-point division.
        const QRectF tick(r.right() - tickRight - tickSize, r.top() + (r.height() - tickSize) / 2.0,
            tickSize, tickSize);
        QPainterPath path;
        path.moveTo(tick.left(), tick.top() + tick.height() * 0.55);
        path.lineTo(tick.left() + tick.width() * 0.38, tick.bottom() - 1);
        path.lineTo(tick.right(), tick.top() + 1);
        painter->setPen(QPen(tickColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    }
    painter->restore();
}

QString MSDSelectViewCellDelegate::elidedDetail(
    const QFontMetrics &metrics, const QString &text, int width)
{
    // Text that fits is returned untouched, so the e-mail handling below runs only when shortening
    // is needed.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    // No '@' (index -1) or one at the very start (index 0) leaves no name to shorten, so the end
    // is elided as for any other text.
    if (at <= 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    // The domain part includes the '@' itself.
    const QString domain = text.mid(at);
    const int domainWidth = metrics.horizontalAdvance(domain);
    // The name keeps at least a few letters before the domain; else the middle goes.
    const int nameWidth = width - domainWidth;
    // Example: a width of 100 and a domain 60 wide leave 40 for the name; if that is at least the
    // width of "abc…", the name is shortened into it. A domain 90 wide leaves 10, which is too
    // little, and the middle of the whole text goes instead.
    if (nameWidth >= metrics.horizontalAdvance(QStringLiteral("abc\u2026"))) {
        const QString name = metrics.elidedText(text.left(at), Qt::ElideRight, nameWidth);
        // The combined width is checked again, since the two parts measured apart need not add up
        // exactly once joined.
        if (metrics.horizontalAdvance(name + domain) <= width)
            return name + domain;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

} // namespace velmora
