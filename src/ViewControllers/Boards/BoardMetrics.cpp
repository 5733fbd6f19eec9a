/*
 * Computes card row heights, column heights and cost figures from card records, with no widgets or
 * stored state. wholeNumber parses the decimal texts that the cover height and both cost functions
 * depend on. attachmentRowCounts feeds both rowHeight and stageHeight, so a row and its column
 * agree on which cards show an attachment line. All text heights come from the caller's measurer.
 */
#include "ViewControllers/Boards/BoardMetrics.h"

#include "Core/Records/Card.h"
#include "ViewControllers/Boards/BoardConstants.h"

#include <limits>

namespace velmora {

namespace {

bool boardTextGiven(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Clamps the picture's stated height to kCoverMin..kCoverCap; when coverSizeY is no whole number,
// it returns none and the card counts no picture at all.
std::optional<int> coverPictureHeight(const Card &card)
{
    const std::optional<qint64> y = BoardMetrics::wholeNumber(card.coverSizeY());
    if (!y)
        return std::nullopt;
    if (*y > BoardLook::kCoverCap)
        return BoardLook::kCoverCap;
    if (*y <= BoardLook::kCoverMin)
        return BoardLook::kCoverMin;
    return int(*y);
}

} // namespace

std::optional<qint64> BoardMetrics::wholeNumber(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QString &t = *text;
    qsizetype i = 0;
    bool negative = false;
    // Only one leading sign is taken, so a lone "+" or "-" reaches the empty check below and gives
    // none.
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        ++i;
    }
    if (i == t.size())
        return std::nullopt;
    // Gathered as a negative number, which reaches the lowest value too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying that value * 10 - digit stays at or above the lowest value.
        // "-9223372036854775808" ends exactly at that value, while the same digits without "-" are
        // refused below because their positive form does not fit.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

bool BoardMetrics::attachmentRowCounts(const Card &card, bool boardShowsDates)
{
    if (card.existMessage() || card.existFiles() > 0)
        return true;
    // This is a text test, not a numeric one: "00" or "abc" still shows the row, and only the
    // exact text "0" hides it.
    if (boardTextGiven(card.cost()) && *card.cost() != QLatin1String("0"))
        return true;
    return card.dateMove().has_value() && boardShowsDates;
}

BoardMetrics::RowHeight BoardMetrics::rowHeight(
    const Card &card, bool boardShowsDates, const BoardTextMeasurer &measurer)
{
    RowHeight out;
    // A picture cover whose size is no number leaves h at 4, as if there were no cover. A cover
    // file always wins over a cover colour.
    qreal h = 4;
    if (boardTextGiven(card.coverFile())) {
        out.coverHeight = coverPictureHeight(card);
        if (out.coverHeight)
            h = *out.coverHeight + 3 + 4;
    } else if (boardTextGiven(card.coverColor())) {
        out.coverHeight = BoardLook::kCoverColorHeight;
        h = 34;
    }
    out.titleHeight
        = measurer.height(BoardTextMeasurer::Kind::CardTitle, card.name(), BoardLook::kCardTitleWidth);
    // Example: a colour cover, a title measuring 20, no comment and no extra rows give 34 + 20 +
    // 14 = 68.
    h += out.titleHeight + 14;
    if (boardTextGiven(card.comment())) {
        out.commentHeight = measurer.height(BoardTextMeasurer::Kind::CardComment, *card.comment(),
            BoardLook::kCardCommentWidth);
        h += out.commentHeight + 4;
    }
    if (attachmentRowCounts(card, boardShowsDates))
        h += BoardLook::kCardLine;
    if (boardTextGiven(card.user()))
        h += BoardLook::kCardLine;
    out.height = h;
    return out;
}

qreal BoardMetrics::stageHeight(const std::vector<const Card *> &cards, bool boardShowsDates,
    const BoardTextMeasurer &measurer)
{
    qreal sum = 0;
    for (const Card *card : cards) {
        // Each card here adds exactly its rowHeight plus 10. With no cover, for instance, the sum
        // is title + 12 + 16, against title + 4 + 14 for the row.
        if (boardTextGiven(card->coverFile())) {
            if (const std::optional<int> k = coverPictureHeight(*card))
                sum += *k + 3;
        } else if (boardTextGiven(card->coverColor())) {
            sum += 30;
        }
        sum += measurer.height(BoardTextMeasurer::Kind::CardTitle, card->name(),
                   BoardLook::kCardTitleWidth)
            + 12;
        if (boardTextGiven(card->comment()))
            sum += measurer.height(BoardTextMeasurer::Kind::CardComment, *card->comment(),
                       BoardLook::kCardCommentWidth)
                + 4;
        if (attachmentRowCounts(*card, boardShowsDates))
            sum += BoardLook::kCardLine;
        if (boardTextGiven(card->user()))
            sum += BoardLook::kCardLine;
        sum += 16;
    }
    return sum;
}

qint64 BoardMetrics::costTotal(const std::vector<const Card *> &cards)
{
    qint64 sum = 0;
    for (const Card *card : cards) {
        const std::optional<qint64> cost = wholeNumber(card->cost());
        if (!cost)
            continue;
        qint64 next = 0;
        // Saturates rather than wraps: on overflow the sum sticks at the limit on the side of this
        // cost's sign.
        if (__builtin_add_overflow(sum, *cost, &next))
            next = *cost > 0 ? std::numeric_limits<qint64>::max()
                             : std::numeric_limits<qint64>::min();
        sum = next;
    }
    // The sum is held in hundredths, and integer division cuts toward zero: 199 gives 1 and -250
    // gives -2.
    return sum / 100;
}

std::optional<qint64> BoardMetrics::shownCost(const Card &card)
{
    const std::optional<qint64> cost = wholeNumber(card.cost());
    // A cost of exactly 0 shows nothing, but "50" gives 0 after the division.
    if (!cost || *cost == 0)
        return std::nullopt;
    return *cost / 100;
}

} // namespace velmora
