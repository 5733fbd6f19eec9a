#pragma once

#include "ViewControllers/Boards/BoardTextMeasurer.h"

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

class Card;

// The board's figures, without widgets: card row heights, a column's stage height, the cost
// texts and the cost sum of a column.
//
// Thread: pure functions; heights measure through the given measurer (GUI thread for fonts).
class BoardMetrics
{
public:
    BoardMetrics() = delete;

    // A whole decimal number: an optional sign, then digits only, within 64 bits; none for any
    // other text ("12.5", " 3", "abc", "") and for none.
    static std::optional<qint64> wholeNumber(const std::optional<QString> &text);

    // The height of a card row and the cover height it leaves for the cell: the cover (a
    // picture between 40 and 160 high plus 7, a colour strip 23 high counting 34, else 4), the
    // title wrapped at 206 plus 14, the comment wrapped at 226 plus 4, the attachment row and
    // the performer row (28 each).
    struct RowHeight
    {
        qreal height = 0;
        std::optional<int> coverHeight;
        // The wrapped title's and comment's heights it counted (0: no comment).
        qreal titleHeight = 0;
        qreal commentHeight = 0;
    };
    static RowHeight rowHeight(
        const Card &card, bool boardShowsDates, const BoardTextMeasurer &measurer);

    // A column's height for its cards: per card the cover (picture + 3, colour 30), the title
    // wrapped at 206 plus 12, the comment plus 4, the attachment and performer rows and 16.
    // Equal to the rows' heights with the spacing between cards.
    static qreal stageHeight(const std::vector<const Card *> &cards, bool boardShowsDates,
        const BoardTextMeasurer &measurer);

    // Whether the card's attachment row shows: chat messages, files, a cost other than empty
    // or "0" (a cost that is no number counts too), or a move date on a board showing dates.
    static bool attachmentRowCounts(const Card &card, bool boardShowsDates);

    // The header's total: the costs that are whole numbers summed (in hundredths) and shown in
    // whole units, cut toward zero; a sum beyond 64 bits stops at the limit.
    static qint64 costTotal(const std::vector<const Card *> &cards);
    // A card's cost in whole units, none when it is no number or 0.
    static std::optional<qint64> shownCost(const Card &card);
};

} // namespace velmora
