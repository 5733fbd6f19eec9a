// The board's figures: card row heights, stage heights, costs and the order of dropped cards.

#include "BoardFixture.h"

#include "Core/Records/Card.h"
#include "ViewControllers/Boards/BoardMetrics.h"
#include "ViewControllers/Boards/CardOrder.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs `fill` after the default name is set, so a case can replace the name as well as add fields
// to the card.
Card card(const std::function<void(Card &)> &fill)
{
    Card c { SDRecord::DecodeTag {} };
    // A short name keeps the title to one line, the 16 that each case's row and stage heights
    // start from.
    c.setName(QStringLiteral("Short"));
    fill(c);
    return c;
}

} // namespace

TEST(BoardMetrics, CardRowsAndStageHeightsFollowTheirFormulas)
{
    // With this measurer one title line measures 16, so a 40-character name wraps to two lines and
    // counts 32.
    const FakeBoardMeasurer m; // one line of title: 16
    struct Case
    {
        const char *name;
        std::function<void(Card &)> fill;
        bool showsDates;
        qreal row;
        std::optional<int> cover;
        qreal stage;
    };
    // In every case the stage height is the row height plus 10. For example, title only gives a
    // row of 34 and a stage of 44, and a cover of 300 gives a row of 197 and a stage of 207.
    const Case cases[] = {
        { "title only", [](Card &) {}, false, 4 + 16 + 14, std::nullopt, 16 + 12 + 16 },
        { "cover 300 is capped at 160", [](Card &c) {
             c.setCoverFile(QStringLiteral("f"));
             // A cover height of 300 and one of 500 both report a cover height of 160, and 20
             // reports 40.
             c.setCoverSizeY(QStringLiteral("300"));
         },
            false, 167 + 30, 160, 163 + 28 + 16 },
        { "cover 500", [](Card &c) {
             c.setCoverFile(QStringLiteral("f"));
             c.setCoverSizeY(QStringLiteral("500"));
         },
            false, 167 + 30, 160, 163 + 28 + 16 },
        { "cover 20 is at least 40", [](Card &c) {
             c.setCoverFile(QStringLiteral("f"));
             c.setCoverSizeY(QStringLiteral("20"));
         },
            false, 47 + 30, 40, 43 + 28 + 16 },
        { "cover 100", [](Card &c) {
             c.setCoverFile(QStringLiteral("f"));
             c.setCoverSizeY(QStringLiteral("100"));
         },
            false, 107 + 30, 100, 103 + 28 + 16 },
        { "cover height no number", [](Card &c) {
             c.setCoverFile(QStringLiteral("f"));
             // A cover height that is not a number reports no cover height, and the row is the
             // same 34 as with no cover.
             c.setCoverSizeY(QStringLiteral("tall"));
         },
            false, 4 + 30, std::nullopt, 28 + 16 },
        { "cover colour", [](Card &c) { c.setCoverColor(QStringLiteral("#7FC870")); }, false,
            34 + 30, 23, 30 + 28 + 16 },
        { "two lines of title and a comment", [](Card &c) {
             // Forty characters take two title lines with this measurer. The comment then adds its
             // own row.
             c.setName(QString(40, u'x'));
             c.setComment(QStringLiteral("note"));
         },
            false, 4 + 32 + 14 + 16 + 4, std::nullopt, 32 + 12 + 16 + 4 + 16 },
        { "cost 0 adds no row", [](Card &c) { c.setCost(QStringLiteral("0")); }, false, 34,
            std::nullopt, 28 + 16 },
        { "a cost that is no number adds the row", [](Card &c) { c.setCost(QStringLiteral("abc")); },
            false, 34 + 28, std::nullopt, 28 + 16 + 28 },
        { "a move date on a board without dates", [](Card &c) {
             c.setDateMove(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
         },
            false, 34, std::nullopt, 28 + 16 },
        { "a move date shown", [](Card &c) {
             c.setDateMove(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
         },
            true, 34 + 28, std::nullopt, 28 + 16 + 28 },
        { "messages, files and a performer", [](Card &c) {
             c.setExistMessage(true);
             c.setExistFiles(2);
             c.setUser(QStringLiteral("ann@x.com"));
         },
            false, 34 + 56, std::nullopt, 28 + 16 + 56 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Card value = card(c.fill);
        // `showsDates` matters only for the move date: the same card gains a 28 row only when it
        // is true.
        const BoardMetrics::RowHeight row = BoardMetrics::rowHeight(value, c.showsDates, m);
        EXPECT_EQ(row.height, c.row);
        EXPECT_EQ(row.coverHeight, c.cover);
        // Passes a one-card column, so the spacing added once per card shows up as exactly 10.
        EXPECT_EQ(BoardMetrics::stageHeight({ &value }, c.showsDates, m), c.stage);
        // A column's height is its rows with the spacing between cards.
        EXPECT_EQ(BoardMetrics::stageHeight({ &value }, c.showsDates, m), row.height + 10);
    }
}

TEST(BoardMetrics, TheHeaderSumsWholeCostsInHundredths)
{
    struct Case
    {
        const char *name;
        std::vector<std::optional<QString>> costs;
        qint64 total;
    };
    // In the first case only whole numbers count: 150 + 50 − 20 = 180 hundredths, which is 1.
    // "abc", the empty string and the missing cost add nothing.
    const Case cases[] = {
        { "the Part's example", { QStringLiteral("150"), QStringLiteral("+50"), QStringLiteral("-20"),
                                    QStringLiteral("abc"), QString(), std::nullopt },
            1 },
        { "99 is less than one", { QStringLiteral("99") }, 0 },
        { "negative sums cut toward zero", { QStringLiteral("-150") }, -1 },
        { "decimals and blanks are no numbers",
            { QStringLiteral("12.5"), QStringLiteral(" 300"), QStringLiteral("300 "), QStringLiteral("+") }, 0 },
        { "beyond 64 bits is no number", { QStringLiteral("99999999999999999999"), QStringLiteral("200") }, 2 },
        { "a sum beyond 64 bits stops at the limit",
            { QStringLiteral("9223372036854775807"), QStringLiteral("100") }, 92233720368547758 },
        { "no card", {}, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Card> cards;
        // Each cost becomes one card through the helper, with the optional passed straight to
        // `setCost`.
        for (const std::optional<QString> &cost : c.costs)
            cards.push_back(card([&](Card &v) { v.setCost(cost); }));
        // The pointers are taken only after `cards` is filled, so no growth of the vector can move
        // the cards they point at.
        std::vector<const Card *> pointers;
        for (const Card &v : cards)
            pointers.push_back(&v);
        EXPECT_EQ(BoardMetrics::costTotal(pointers), c.total);
    }
    // `shownCost` divides by 100 and truncates: 12399 gives 123. A cost of 0 gives no value.
    EXPECT_EQ(BoardMetrics::shownCost(card([](Card &c) { c.setCost(QStringLiteral("12399")); })),
        std::optional<qint64>(123));
    EXPECT_EQ(BoardMetrics::shownCost(card([](Card &c) { c.setCost(QStringLiteral("0")); })),
        std::nullopt);
}

TEST(BoardMetrics, DroppedCardsGetOrdersBetweenTheirNeighbours)
{
    struct Case
    {
        const char *name;
        std::vector<double> orders;
        int row;
        int count;
        double random;
        std::vector<double> expected;
    };
    // `resolve` counts top and bottom drops from these ends: the top gets −3 − 1 = −4 and the
    // bottom gets 70 + 1 = 71, and extra cards step one further away.
    const std::optional<double> smallest = -3;
    const std::optional<double> largest = 70;
    // Between neighbours, a draw of 0 gives the lower order plus 0.000001 and a draw of 1 gives
    // the upper order. For equal neighbours (5, 5), a draw of 1 gives 5.000001 and a draw of 0
    // gives 5.
    const Case cases[] = {
        { "(1, 2) at the low end", { 1, 2 }, 1, 1, 0.0, { 1.000001 } },
        { "(1, 2) at the high end", { 1, 2 }, 1, 1, 1.0, { 2 } },
        { "(5, 5): the step above", { 5, 5 }, 1, 1, 1.0, { 5.000001 } },
        { "(5, 5) low", { 5, 5 }, 1, 1, 0.0, { 5 } },
        { "top", { 1, 2 }, 0, 1, 0.5, { -4 } },
        { "empty column", {}, 0, 1, 0.5, { -4 } },
        { "bottom", { 1, 2 }, 2, 1, 0.5, { 71 } },
        { "a row past the end is the bottom", { 1, 2 }, 9, 1, 0.5, { 71 } },
        { "three at the top keep their order", { 1 }, 0, 3, 0.5, { -6, -5, -4 } },
        { "two at the bottom", { 1 }, 1, 2, 0.5, { 71, 72 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda is the random source. Each call returns the case's fixed draw, so every
        // result can be predicted.
        const CardOrder::Plan plan = CardOrder::plan(c.orders, c.row, c.count, [&] { return c.random; });
        const std::vector<double> values = CardOrder::resolve(plan, smallest, largest);
        // Checks the count before indexing, so a short result cannot read past `values`.
        ASSERT_EQ(values.size(), c.expected.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.expected[i], 1e-12);
    }
    // No card anywhere: 1.
    EXPECT_EQ(CardOrder::resolve(CardOrder::plan({}, 0, 1, {}), std::nullopt, std::nullopt),
        std::vector<double> { 1 });
    // Random draws between neighbours always stay between them, sorted.
    double next = 0.9;
    // The draws fall from 0.7 to −0.1, so the values come out in descending draw order and one
    // draw is below zero. The checks below still require them sorted and within [3.000001, 4].
    const CardOrder::Plan many = CardOrder::plan({ 3, 4 }, 1, 5, [&] { return next -= 0.2; });
    for (size_t i = 0; i < many.values.size(); ++i) {
        EXPECT_GE(many.values[i], 3.000001);
        EXPECT_LE(many.values[i], 4);
        if (i > 0) {
            EXPECT_LE(many.values[i - 1], many.values[i]);
        }
    }
}
