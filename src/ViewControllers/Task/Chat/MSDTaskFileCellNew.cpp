/*
 * Lays out, paints and hit-tests the bubble of one attached file, using static functions with no
 * stored state. geometry is the one layout routine: it takes the row height from height (that is,
 * from ChatLayout), chooses a picture, plain file or voice-message arrangement, and fills only the
 * rectangles that arrangement uses. paint and hitTest both start from geometry, so drawn parts and
 * clickable parts coincide. Transient state such as download progress, playback, hover, quoting
 * and blinking arrives in ChatRowState on each call and is never kept here.
 */
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"

#include "Core/Files/VoiceMessages.h"
#include "Core/Utils/Utils.h"
#include "ViewControllers/Task/Chat/ChatCellParts.h"
#include "ViewControllers/Task/Chat/ChatIcons.h"
#include "ViewControllers/Task/Chat/ChatImageCache.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include <QFontMetrics>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Width kept for the time text in the bubble's bottom-right corner. The size text's width is
// shortened by the same amount so the two never overlap.
constexpr int kTimeWidth = 34;

// An image with no valid picture size is drawn as an ordinary file bubble, not as a preview.
bool isPicture(const ChatBubbleRow &row)
{
    return row.fileKind == ChatBubbleRow::FileKind::Image && row.pictureSize.isValid();
}

} // namespace

int MSDTaskFileCellNew::height(
    const ChatBubbleRow &row, const ChatBubbleRow *previous, const ChatCellContext &context)
{
    // geometry calls this same function for the row height, so a picture placed at the row's foot
    // ends exactly at the row's bottom.
    return ChatLayout::fileHeight(row, previous, context.zone, context.paneWidth);
}

MSDTaskFileCellNew::Geometry MSDTaskFileCellNew::geometry(const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const QRect &rowRect, const ChatCellContext &context)
{
    Geometry g;
    const bool header = ChatLayout::showsDayHeader(row, previous, context.zone);
    // An undated bubble has the older row's height: no room for the author line.
    const bool author = row.createDate && ChatLayout::showsAuthor(row, previous);
    if (header)
        g.dayHeader = ChatCellParts::dayHeaderRect(rowRect);
    const int rowHeight = height(row, previous, context);
    int width = kBubbleWidth;
    int top = 0;
    int bubbleHeight = kBubbleHeight;
    // The preview size comes from ChatLayout for the current pane width and is rounded to whole
    // pixels.
    if (isPicture(row)) {
        const QSizeF preview = ChatLayout::previewSize(row.pictureSize, context.paneWidth);
        width = int(std::lround(preview.width()));
        bubbleHeight = int(std::lround(preview.height()));
        // The picture stands at the row's foot; the header and the author line use the room the
        // row height gives above it.
        top = rowRect.top() + rowHeight - bubbleHeight;
    } else {
        // A non-picture bubble starts at ChatLayout's top distance, which leaves room above it for
        // the header and author line.
        top = rowRect.top() + ChatLayout::fileTopDistance(row, previous, context.zone);
    }
    // The width is capped at the row width less both side margins but never drops below 40. A 200
    // px row turns 240 into 176, while a 50 px row gets 40 even though only 26 px lie between the
    // margins.
    width = std::min(width, std::max(rowRect.width() - 2 * kSideMargin, 40));
    // Own bubbles are right-aligned against the side margin, and other people's bubbles are
    // left-aligned against it.
    const int left = row.own ? rowRect.right() + 1 - kSideMargin - width : rowRect.left() + kSideMargin;
    g.bubble = QRect(left, top, width, bubbleHeight);
    // The author line sits 3 px above the bubble and spans the full width between the margins,
    // whichever side the bubble is on.
    if (author)
        g.author = QRect(rowRect.left() + kSideMargin, top - ChatCellParts::kAuthorHeight - 3,
            rowRect.width() - 2 * kSideMargin, ChatCellParts::kAuthorHeight);
    // The time box is 34 by 14, 8 px in from the right and 4 px up from the bottom. For a bubble
    // at x 12, width 240 and height 40 at the top, it starts at x 210 and y 22.
    g.time = QRect(g.bubble.right() + 1 - 8 - kTimeWidth, g.bubble.bottom() + 1 - 4 - 14, kTimeWidth, 14);
    // Pictures stop here, so their icon, title, size, play and slider rectangles stay null, and
    // hitTest can only return QuoteButton or Body for them.
    if (isPicture(row))
        return g;
    g.icon = QRect(g.bubble.left() + 8, g.bubble.top() + 6, 28, 28);
    g.title = QRect(g.bubble.left() + 44, g.bubble.top() + 4, width - 44 - 8, 17);
    // The size text ends 4 px before the time box, which gives a width of 240 − 44 − 8 − 34 − 4 =
    // 150 in a full-width bubble.
    g.size = QRect(g.bubble.left() + 44, g.bubble.top() + 22, width - 44 - 8 - kTimeWidth - 4, 14);
    // For voice messages the icon slot becomes the play button, and the slider runs from 44 px to
    // 48 px before the right edge. The position text takes the last 36 px beside the slider on the
    // top line.
    if (row.fileKind == ChatBubbleRow::FileKind::Audio) {
        g.playButton = g.icon;
        g.slider = QRect(g.bubble.left() + 44, g.bubble.top() + 8, width - 44 - 8 - 40, 12);
        g.size = QRect(g.slider.right() + 4, g.bubble.top() + 5, 40 - 4, 14);
    }
    return g;
}

void MSDTaskFileCellNew::paint(QPainter &painter, const QRect &rowRect, const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const ChatRowState &state, const ChatCellContext &context)
{
    const Geometry g = geometry(row, previous, rowRect, context);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The header needs both its rectangle and a date, because the header text is built from the
    // date.
    if (!g.dayHeader.isNull() && row.createDate)
        ChatCellParts::paintDayHeader(painter, rowRect, *row.createDate, context);
    if (!g.author.isNull())
        ChatCellParts::paintAuthor(painter, g.author, row.creatorName.value_or(row.creatorEmail), row.own);

    // The fill colour follows a priority order: blink overrides quoted, and quoted overrides the
    // own/other colour.
    QColor fill = row.own ? ChatStyle::ownBubble() : ChatStyle::otherBubble();
    if (state.quoted)
        fill = ChatStyle::quotedBubble();
    if (state.blink)
        fill = ChatStyle::blink();
    // An undated row gets an empty time, and an empty time is never drawn.
    const QString time = row.createDate
        ? ChatLayout::timeText(*row.createDate, context.locale, context.zone)
        : QString();

    // The fill is painted first, so a picture that is not yet loaded still shows a coloured
    // bubble. The picture is drawn clipped to the outline, and the border goes over it last.
    if (isPicture(row)) {
        const QPainterPath outline = ChatCellParts::bubblePath(g.bubble, kRadius, ChatCellParts::SquareCorner::None);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(outline);
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const bool unscaled = ChatLayout::previewUnscaled(row.pictureSize);
        // Without an image cache, the picture is null and only the fill and the border are drawn.
        const QPixmap picture = context.images
            ? context.images->pixmap(row.localPath, g.bubble.size(), ratio, unscaled)
            : QPixmap();
        if (!picture.isNull()) {
            painter.save();
            painter.setClipPath(outline);
            painter.drawPixmap(g.bubble.topLeft(), picture);
            // While the row is quoted or blinking, the fill colour is painted over the picture as
            // well, inside the same clip.
            if (state.quoted || state.blink)
                painter.fillPath(outline, fill);
            painter.restore();
        }
        painter.setPen(QPen(ChatStyle::pictureBorder(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        // The time on a dark pill over the picture, so it reads on any picture.
        if (!time.isEmpty()) {
            // The pill reaches 4 px left, 2 px right and 1 px above and below the time box. It is
            // skipped while hovered, when the quote button takes the time's place.
            const QRect pill = g.time.adjusted(-4, -1, 2, 1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 110));
            if (!state.hovered)
                painter.drawRoundedRect(pill, 7, 7);
            ChatCellParts::paintTimeOrQuoteButton(painter, g.time, time, state, Qt::white);
        }
        painter.restore();
        // The early return leaves only after the outer restore, so the file and voice drawing
        // below never applies to a picture.
        return;
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(ChatCellParts::bubblePath(g.bubble, kRadius, ChatCellParts::SquareCorner::None));

    const QFont titleFont = ChatStyle::font(13);
    const QFont smallFont = ChatStyle::font(11);
    if (row.fileKind == ChatBubbleRow::FileKind::Audio) {
        // The play icon turns to the deleted colour when the voice message cannot play.
        ChatIcons::paint(painter, g.playButton,
            state.voicePlaying ? QStringLiteral("pauseVoiceMessageBorder")
                               : QStringLiteral("playVoiceMessageBorder"),
            state.voiceCannotPlay ? ChatStyle::deletedText() : ChatStyle::accent());
        // The track, what has played, and the knob.
        const double maximum = state.voiceDuration > 0 ? state.voiceDuration : 0;
        // A duration of zero or less gives a fraction of 0, which keeps the knob at the left. With
        // 30 s played of 120 on a 148 px track, the fraction is 0.25, so the fill is 37 px and the
        // knob is centred at 37.
        const double fraction = maximum > 0 ? std::clamp(state.sliderValue / maximum, 0.0, 1.0) : 0.0;
        const QRectF track(g.slider.left(), g.slider.center().y() - 1.5, g.slider.width(), 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD5, 0xD8, 0xDE));
        painter.drawRoundedRect(track, 1.5, 1.5);
        painter.setBrush(ChatStyle::accent());
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 1.5, 1.5);
        painter.drawEllipse(QPointF(track.left() + track.width() * fraction, track.center().y()), 5, 5);
        painter.setFont(smallFont);
        painter.setPen(ChatStyle::secondaryText());
        // The position text appears only once the voice message is loaded, and a dash appears when
        // it cannot play. Before loading, the box stays blank.
        if (state.voiceLoaded)
            painter.drawText(g.size, Qt::AlignLeft | Qt::AlignVCenter,
                VoiceMessages::stringFromTimeInterval(state.voicePosition));
        else if (state.voiceCannotPlay)
            painter.drawText(g.size, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("—"));
    } else {
        QString icon;
        // A file not yet downloaded shows the download icon. A downloaded one gets an icon chosen
        // from its name through a MIME database, which is built once on first use and reused
        // afterwards.
        if (!row.downloaded) {
            icon = QStringLiteral("needDownload");
        } else {
            static const QMimeDatabase mimes;
            icon = ChatLayout::fileIconName(row.fileName, mimes);
        }
        ChatIcons::paint(painter, g.icon, icon, ChatStyle::accent());
        painter.setFont(titleFont);
        painter.setPen(ChatStyle::text());
        painter.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(titleFont).elidedText(row.fileName, Qt::ElideMiddle, g.title.width()));
        // While a download runs, the progress bar takes the size text's box, and its fill is
        // clamped to 0..1.
        if (state.progress >= 0) {
            const QRectF bar(g.size.left(), g.size.center().y() - 2, g.size.width(), 4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xD5, 0xD8, 0xDE));
            painter.drawRoundedRect(bar, 2, 2);
            painter.setBrush(ChatStyle::accent());
            painter.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(state.progress, 0.0f, 1.0f),
                                        bar.height()),
                2, 2);
        } else {
            painter.setFont(smallFont);
            painter.setPen(ChatStyle::secondaryText());
            painter.drawText(g.size, Qt::AlignLeft | Qt::AlignVCenter, Utils::unitStringFromBytes(row.fileSize));
        }
    }
    if (!time.isEmpty())
        ChatCellParts::paintTimeOrQuoteButton(painter, g.time, time, state, ChatStyle::secondaryText());
    painter.restore();
}

// The checks run in a fixed order: outside the bubble returns None, the quote button comes next
// (only while hovered, with 4 px of slack), then the play button, then the slider with 6 px of
// slack so the 12 px track is easy to grab, and Body last.
MSDTaskFileCellNew::Part MSDTaskFileCellNew::hitTest(const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const ChatRowState &state, const QRect &rowRect,
    const ChatCellContext &context, QPoint point)
{
    const Geometry g = geometry(row, previous, rowRect, context);
    if (!g.bubble.contains(point))
        return Part::None;
    if (state.hovered && ChatCellParts::quoteButtonRect(g.time).adjusted(-4, -4, 4, 4).contains(point))
        return Part::QuoteButton;
    if (!g.playButton.isNull() && g.playButton.contains(point))
        return Part::PlayButton;
    if (!g.slider.isNull() && g.slider.adjusted(-6, -6, 6, 6).contains(point))
        return Part::Slider;
    return Part::Body;
}

// For example, a slider at x 100 that is 148 wide, a point at x 137 and a 120 s message give 37 /
// 148 = 0.25, which is 30 s. Points past either end clamp to 0 or the duration, and a zero width
// or duration returns 0 before any division.
double MSDTaskFileCellNew::sliderValueAt(const QRect &slider, QPoint point, double duration)
{
    if (slider.width() <= 0 || duration <= 0)
        return 0;
    const double fraction = std::clamp(double(point.x() - slider.left()) / slider.width(), 0.0, 1.0);
    return fraction * duration;
}

} // namespace velmora
