/*
 * Lays out, measures, paints and hit-tests one text message bubble, using static functions with no
 * stored state. layOut is the shared layout routine: it wraps the shown text into a ChatText and
 * derives every rectangle from the text's size and ChatLayout's offsets. geometry, paint and
 * hitTest all call layOut, so the text that is drawn is the same laid-out text that links are
 * found in. height measures separately through ChatText::measureHeight and
 * ChatLayout::messageHeight, using the same wrap width and the same shown text. A deleted message
 * shows a localized marker in place of its text unless the row state reveals it.
 */
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"

#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Task/Chat/ChatCellParts.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"
#include "ViewControllers/Task/Chat/ChatText.h"

#include <QCryptographicHash>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr int kQuoteBlockHeight = ChatLayout::kQuoteExtra;
constexpr int kTimeWidth = 34;
// A bubble with a quote is at least this wide, so a short reply still leaves room for the quote's
// author and text lines.
constexpr int kMinQuoteBubbleWidth = 150;

// Deleted text stays hidden unless the row state has revealed it.
bool showsText(const ChatBubbleRow &row, bool revealed)
{
    return !row.deleted || revealed;
}

// The hue comes from the first byte of the MD5 of the email's UTF-8 bytes, so the same email gets
// the same colour. A byte of 128 gives 128 * 360 / 256 = 180, and saturation and value stay fixed.
QColor avatarColor(const QString &email)
{
    const QByteArray hash = QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsv(static_cast<unsigned char>(hash.at(0)) * 360 / 256, 90, 200);
}

// The initials are the uppercased first letters of at most two space-separated words: "ann marie
// lee" gives "AM", and a blank name gives "?".
QString initials(const ChatBubbleRow &row)
{
    const QString name = row.authorLine().trimmed();
    QString out;
    for (const QString &word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out += word.at(0).toUpper();
        if (out.size() == 2)
            break;
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

// Keeps the geometry together with the text layout it was computed from, so paint and hitTest draw
// and search the same wrapped text.
struct Laid
{
    MSDTaskMessageCell::Geometry geometry;
    std::shared_ptr<const ChatText> text;
};

Laid layOut(const ChatBubbleRow &row, const ChatBubbleRow *previous, const ChatRowState &state,
    const QRect &rowRect, const ChatCellContext &context)
{
    using Cell = MSDTaskMessageCell;
    const int wrap = ChatLayout::messageTextWidth(rowRect.width());
    const bool textShown = showsText(row, state.revealed);
    const QString shown = Cell::shownText(row, state.revealed);
    std::shared_ptr<const ChatText> text = ChatText::shared(shown, ChatStyle::messageFont(), wrap, textShown);

    Cell::Geometry g;
    g.offsets = ChatLayout::messageOffsets(row, previous, context.zone);
    const int textHeight = text->measuredHeight();
    const int quoteHeight = g.offsets.quote ? kQuoteBlockHeight : 0;
    // The text width is the text's natural width rounded up, but at least the time's width plus 8,
    // so the time fits. A quote raises the minimum further, and the wrap width caps it, so a long
    // text fills exactly the wrap width.
    int inner = std::max(int(std::ceil(text->naturalWidth())), kTimeWidth + 8);
    if (g.offsets.quote)
        inner = std::max(inner, kMinQuoteBubbleWidth - 2 * Cell::kBubblePadding);
    inner = std::min(inner, wrap);
    const int bubbleWidth = inner + 2 * Cell::kBubblePadding;
    // The time has its own line under the text, with 4 px above and 4 px below it.
    const int bubbleHeight = quoteHeight + Cell::kTextTop + textHeight + 4 + Cell::kTimeHeight + 4;
    const int top = rowRect.top();
    // Own bubbles are right-aligned against the side margin, while other people's bubbles start
    // further in to leave room for the avatar.
    const int left = row.own ? rowRect.right() + 1 - Cell::kSideMargin - bubbleWidth
                             : rowRect.left() + Cell::kBubbleLeftForOthers;
    g.bubble = QRect(left, top + g.offsets.bubbleTop, bubbleWidth, bubbleHeight);
    if (g.offsets.dayHeader)
        g.dayHeader = ChatCellParts::dayHeaderRect(rowRect);
    // The author line starts at the bubble's left for other people's rows and at the side margin
    // for own rows, and it runs to the right margin in both cases.
    if (g.offsets.author) {
        const int authorLeft = row.own ? rowRect.left() + Cell::kSideMargin
                                       : rowRect.left() + Cell::kBubbleLeftForOthers;
        g.author = QRect(authorLeft, top + g.offsets.nameTop,
            rowRect.right() + 1 - Cell::kSideMargin - authorLeft, ChatCellParts::kAuthorHeight);
    }
    // Only other people's rows get an avatar, placed at the avatar offset ChatLayout gives.
    if (!row.own)
        g.avatar = QRect(rowRect.left() + Cell::kSideMargin, top + g.offsets.avatarTop,
            Cell::kAvatarSize, Cell::kAvatarSize);
    if (g.offsets.quote)
        g.quoteBlock = QRect(g.bubble.left(), g.bubble.top(), g.bubble.width(), kQuoteBlockHeight);
    // The text starts below the quote block, when there is one, and gets the width and height that
    // were measured for it.
    g.text = QRect(g.bubble.left() + Cell::kBubblePadding, g.bubble.top() + quoteHeight + Cell::kTextTop,
        inner, textHeight);
    g.time = QRect(g.bubble.right() + 1 - Cell::kBubblePadding - kTimeWidth,
        g.bubble.bottom() + 1 - 4 - Cell::kTimeHeight, kTimeWidth, Cell::kTimeHeight);
    return { g, std::move(text) };
}

} // namespace

QString MSDTaskMessageCell::shownText(const ChatBubbleRow &row, bool revealed)
{
    return showsText(row, revealed) ? row.text
                                    : SDLocalization::localizedStringForKey(QStringLiteral("STR_WAS_DELETED"));
}

int MSDTaskMessageCell::height(const ChatBubbleRow &row, const ChatBubbleRow *previous,
    bool revealed, int width, const ChatCellContext &context)
{
    // A revealed text is measured as shown: measuring the deleted marker would clip it.
    const int textHeight = ChatText::measureHeight(
        shownText(row, revealed), ChatStyle::messageFont(), ChatLayout::messageTextWidth(width));
    // The row width is turned into a wrap width the same way layOut does it, so the measured
    // height matches the bubble that is painted.
    return ChatLayout::messageHeight(textHeight, row, previous, context.zone);
}

MSDTaskMessageCell::Geometry MSDTaskMessageCell::geometry(const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const ChatRowState &state, const QRect &rowRect,
    const ChatCellContext &context)
{
    return layOut(row, previous, state, rowRect, context).geometry;
}

void MSDTaskMessageCell::paint(QPainter &painter, const QRect &rowRect, const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const ChatRowState &state, const ChatCellContext &context)
{
    // This layout is the one whose text is drawn below and whose rectangles place every part.
    const Laid laid = layOut(row, previous, state, rowRect, context);
    const Geometry &g = laid.geometry;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    if (g.offsets.dayHeader && row.createDate)
        ChatCellParts::paintDayHeader(painter, rowRect, *row.createDate, context);
    if (g.offsets.author)
        ChatCellParts::paintAuthor(painter, g.author, row.authorLine(), row.own);
    // The avatar is a circle in a colour taken from the email, with white initials on it.
    if (!g.avatar.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(avatarColor(row.creatorEmail));
        painter.drawEllipse(g.avatar);
        painter.setFont(ChatStyle::font(12, true));
        painter.setPen(Qt::white);
        painter.drawText(g.avatar, Qt::AlignCenter, initials(row));
    }

    // Colours: own or other, the quote block on top when a quote is named; a row quoted in the
    // input is grey with both top corners round; a flash covers the bubble for a moment.
    const QColor bubbleColor = row.own ? ChatStyle::ownBubble() : ChatStyle::otherBubble();
    const QColor quoteColor = row.own ? ChatStyle::ownQuote() : ChatStyle::otherQuote();
    ChatCellParts::SquareCorner square = row.own ? ChatCellParts::SquareCorner::TopRight
                                                 : ChatCellParts::SquareCorner::TopLeft;
    QColor fill = bubbleColor;
    if (state.quoted) {
        fill = ChatStyle::quotedBubble();
        square = ChatCellParts::SquareCorner::None;
    }
    // A blink only changes the colour, so an unquoted row keeps its square corner while it
    // flashes.
    if (state.blink)
        fill = ChatStyle::blink();
    const QPainterPath outline = ChatCellParts::bubblePath(g.bubble, kRadius, square);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(outline);
    // Clipping to the outline makes the quote block follow the bubble's rounded corners, and a 3
    // px accent bar marks its left edge. When the quote is not found, the block is drawn empty.
    if (!g.quoteBlock.isNull()) {
        painter.save();
        painter.setClipPath(outline);
        painter.fillRect(g.quoteBlock, quoteColor);
        painter.fillRect(QRect(g.quoteBlock.left(), g.quoteBlock.top(), 3, g.quoteBlock.height()),
            ChatStyle::accent());
        if (row.quoteFound) {
            const QRect inner = g.quoteBlock.adjusted(kBubblePadding, 4, -kBubblePadding, -4);
            const QFont authorFont = ChatStyle::font(11, true);
            const QFont textFont = ChatStyle::font(11);
            painter.setFont(authorFont);
            painter.setPen(ChatStyle::text());
            painter.drawText(QRect(inner.left(), inner.top(), inner.width(), 15),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(authorFont).elidedText(row.quoteAuthor, Qt::ElideRight, inner.width()));
            painter.setFont(textFont);
            QString quoted = row.quoteText;
            // Line breaks become spaces so the quoted text fits one elided line.
            quoted.replace(QLatin1Char('\n'), QLatin1Char(' '));
            painter.drawText(QRect(inner.left(), inner.top() + 16, inner.width(), 15),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(textFont).elidedText(quoted, Qt::ElideRight, inner.width()));
        }
        painter.restore();
    }

    const bool textShown = showsText(row, state.revealed);
    // A hidden deleted message draws its marker in the deleted colour.
    laid.text->draw(painter, g.text.topLeft(), textShown ? ChatStyle::text() : ChatStyle::deletedText());
    // Only dated rows show a time or the hover quote button.
    if (row.createDate)
        ChatCellParts::paintTimeOrQuoteButton(painter, g.time,
            ChatLayout::timeText(*row.createDate, context.locale, context.zone), state,
            ChatStyle::secondaryText());
    painter.restore();
}

// A point outside the bubble gives an empty Hit. The quote block is checked first, so it wins over
// text under it, and the quote button counts only while hovered. Links are looked up only in shown
// text, with the point converted to coordinates relative to the text's top-left. Any other point
// inside the bubble is Body.
MSDTaskMessageCell::Hit MSDTaskMessageCell::hitTest(const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const ChatRowState &state, const QRect &rowRect,
    const ChatCellContext &context, QPoint point)
{
    const Laid laid = layOut(row, previous, state, rowRect, context);
    const Geometry &g = laid.geometry;
    if (!g.bubble.contains(point))
        return {};
    if (!g.quoteBlock.isNull() && g.quoteBlock.contains(point))
        return { Part::QuoteBlock, {} };
    if (state.hovered && ChatCellParts::quoteButtonRect(g.time).adjusted(-4, -4, 4, 4).contains(point))
        return { Part::QuoteButton, {} };
    if (g.text.contains(point) && showsText(row, state.revealed)) {
        const QString link = laid.text->linkAt(point - g.text.topLeft());
        if (!link.isEmpty())
            return { Part::Link, link };
    }
    return { Part::Body, {} };
}

} // namespace velmora
