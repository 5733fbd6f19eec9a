#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// Where dropped cards go in a column, as order values (cards show by orderNew ascending).
//
// One card dropped between two cards gets a uniformly random value between the upper card's
// value plus 0.000001 and the lower card's value (both included); above the first card or into
// an empty column the smallest value of all cards of all boards minus 1; below the last card
// the largest plus 1; 1 when there are no cards at all. Several cards dropped together keep
// their order: between two cards as many values drawn there, sorted; at the top the smallest
// minus n, ..., minus 1; at the bottom the largest plus 1, ..., plus n.
//
// The edge values need the database; plan() says which value each card gets, resolve() turns
// the plan into values once the edges are known.
//
// Thread: pure.
class CardOrder
{
public:
    enum class Place { Between, Top, Bottom };

    struct Plan
    {
        Place place = Place::Top;
        // Between: the values drawn, ascending, one per card.
        std::vector<double> values;
        int count = 0;
    };

    // `orders`: the column's values, ascending; `row`: how many cards lie above the drop point
    // (clamped to the column); `random01` gives a number in [0, 1].
    static Plan plan(const std::vector<double> &orders, int row, int count,
        const std::function<double()> &random01);

    // The values of a plan, given the smallest and largest value of all cards (none: no card).
    static std::vector<double> resolve(
        const Plan &plan, std::optional<double> smallest, std::optional<double> largest);
};

} // namespace velmora
