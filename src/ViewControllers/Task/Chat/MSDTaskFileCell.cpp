/*
 * Draws one fixed-height file row and reports which part of it a point falls on, using only static
 * functions that keep no state between calls. geometry turns the row and its rectangle into the
 * part rectangles, and both paint and hitTest call it, so what is drawn and what is clicked line
 * up. paint layers, in order, an optional blink or quoted background, the thumbnail or paper clip
 * in a rounded frame, the elided file name, then either a progress bar or the uploader's photo and
 * subtitle, and finally the remove icon. hitTest only separates the remove button from the rest of
 * the row.
 */
#include "ViewControllers/Task/Chat/MSDTaskFileCell.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/Utils.h"
#include "ViewControllers/Task/Chat/ChatIcons.h"
#include "ViewControllers/Task/Chat/ChatImageCache.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

QString MSDTaskFileCell::subtitle(const ChatBubbleRow &row)
{
    // The uploader is the creator's name when one is set and the email otherwise, followed by a
    // comma and the size text.
    QString text = row.creatorName.value_or(row.creatorEmail) + QStringLiteral(", ")
        + Utils::unitStringFromBytes(row.fileSize);
    if (row.downloaded)
        text += QStringLiteral(" (")
            + SDLocalization::localizedStringForKey(QStringLiteral("STR_DOWNLOADED")) + QStringLiteral(")");
    return text;
}

MSDTaskFileCell::Geometry MSDTaskFileCell::geometry(const ChatBubbleRow &row, const QRect &rowRect)
{
    Geometry g;
    // Own rows keep 40 px on the right for the remove button, and other rows keep an 8 px margin.
    // For a row 300 wide starting at 0, the text runs from 48 to 260 on an own row (title width
    // 212) and to 292 on another's row (width 244).
    const int removeWidth = row.own ? 40 : 8;
    const int left = rowRect.left() + 8;
    g.icon = QRect(left, rowRect.top() + 6, 32, 32);
    const int textLeft = left + 40;
    const int textRight = rowRect.right() + 1 - removeWidth;
    g.title = QRect(textLeft, rowRect.top() + 5, textRight - textLeft, 17);
    // On other people's rows the subtitle moves 24 px right, which leaves the 18 px photo plus a 6
    // px gap in front of it.
    const int subtitleLeft = textLeft + (row.own ? 0 : 24);
    if (!row.own)
        g.creatorPhoto = QRect(textLeft, rowRect.top() + 24, 18, 18);
    g.subtitle = QRect(subtitleLeft, rowRect.top() + 24, textRight - subtitleLeft, 16);
    // The button is a 40 px square flush with the row's right edge and 2 px below its top, so it
    // fills most of the row's height.
    if (row.own)
        g.removeButton = QRect(rowRect.right() + 1 - 40, rowRect.top() + 2, 40, 40);
    return g;
}

void MSDTaskFileCell::paint(QPainter &painter, const QRect &rowRect, const ChatBubbleRow &row,
    const ChatRowState &state, const ChatCellContext &context)
{
    // The layout is recomputed on every paint, so a change to the row or its rectangle takes
    // effect without any invalidation.
    const Geometry g = geometry(row, rowRect);
    // The outer save/restore hands the caller back its painter unchanged, including the
    // antialiasing hint, pen, brush and font set below.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Blink wins over quoted, and a row in neither state gets no background.
    if (state.blink)
        painter.fillRect(rowRect, ChatStyle::blink());
    else if (state.quoted)
        painter.fillRect(rowRect, ChatStyle::quotedBubble());

    // The device pixel ratio lets the cache return a pixmap sharp on high-DPI screens. When the
    // painter has no device, the ratio falls back to 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // With no image cache or an empty thumbnail path, the pixmap is null and the paper clip is
    // drawn instead.
    const QPixmap thumbnail = context.images && !row.thumbnailPath.isEmpty()
        ? context.images->pixmap(row.thumbnailPath, g.icon.size(), ratio)
        : QPixmap();
    QPainterPath rounded;
    rounded.addRoundedRect(g.icon, 8, 8);
    // The inner save/restore drops the rounded clip again, so the grey frame drawn next is not cut
    // off.
    if (!thumbnail.isNull()) {
        painter.save();
        painter.setClipPath(rounded);
        painter.drawPixmap(g.icon.topLeft(), thumbnail);
        painter.restore();
    } else {
        ChatIcons::paint(painter, g.icon.adjusted(4, 4, -4, -4), QStringLiteral("icon_paper_clip"));
    }
    painter.setPen(QPen(QColor(0xD3, 0xD3, 0xD3), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);

    const QFont titleFont = ChatStyle::font(13);
    painter.setFont(titleFont);
    painter.setPen(ChatStyle::text());
    // Middle elision keeps both the start of the name and its extension visible.
    painter.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(row.fileName, Qt::ElideMiddle, g.title.width()));

    // A negative progress means no download is running. Otherwise the bar's fill is progress
    // clamped to 0..1 times the bar width.
    const bool downloading = state.progress >= 0;
    if (downloading) {
        // The bar takes the subtitle's place, from the photo's edge.
        const QRect barArea = g.creatorPhoto.isNull() ? g.subtitle : g.subtitle.united(g.creatorPhoto);
        // For example, on another's row the area starts at the photo's left edge (textLeft) rather
        // than at textLeft + 24, and the 4 px bar is centred on its height.
        const QRectF bar(barArea.left(), barArea.center().y() - 2, barArea.width(), 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD5, 0xD8, 0xDE));
        painter.drawRoundedRect(bar, 2, 2);
        painter.setBrush(ChatStyle::accent());
        painter.drawRoundedRect(
            QRectF(bar.left(), bar.top(), bar.width() * std::clamp(state.progress, 0.0f, 1.0f), bar.height()), 2, 2);
    } else {
        // The photo rectangle is null on own rows, so only other people's rows reach this branch.
        if (!g.creatorPhoto.isNull()) {
            QPainterPath circle;
            circle.addEllipse(g.creatorPhoto);
            // If no photo image is loaded, a generic person icon fills the circle, and the grey
            // outline is drawn either way.
            if (!row.creatorPhoto.isNull()) {
                painter.save();
                painter.setClipPath(circle);
                painter.drawImage(g.creatorPhoto, row.creatorPhoto);
                painter.restore();
            } else {
                ChatIcons::paint(painter, g.creatorPhoto, QStringLiteral("emp_simple_32"));
            }
            painter.setPen(QPen(QColor(0xD3, 0xD3, 0xD3), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(circle);
        }
        const QFont small = ChatStyle::font(11);
        painter.setFont(small);
        painter.setPen(ChatStyle::secondaryText());
        painter.drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(subtitle(row), Qt::ElideRight, g.subtitle.width()));
    }
    // The 40 px button holds a 16 px close icon, inset 12 px on each side.
    if (!g.removeButton.isNull())
        ChatIcons::paint(painter, g.removeButton.adjusted(12, 12, -12, -12), QStringLiteral("close"));
    painter.restore();
}

// A point outside the row is None, a point on the remove button of an own row is RemoveButton, and
// any other point inside the row is Body.
MSDTaskFileCell::Part MSDTaskFileCell::hitTest(const ChatBubbleRow &row, const QRect &rowRect, QPoint point)
{
    if (!rowRect.contains(point))
        return Part::None;
    const Geometry g = geometry(row, rowRect);
    if (!g.removeButton.isNull() && g.removeButton.contains(point))
        return Part::RemoveButton;
    return Part::Body;
}

} // namespace velmora
