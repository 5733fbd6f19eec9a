/*
 * plan() fixes what can be known from the column alone: random values when the drop lands strictly
 * between two cards, otherwise only Top or Bottom. resolve() later fills Top and Bottom from the
 * smallest or largest value over all cards.
 */
#include "ViewControllers/Boards/CardOrder.h"

#include "ViewControllers/Boards/BoardConstants.h"

#include <algorithm>
#include <optional>

namespace velmora {

CardOrder::Plan CardOrder::plan(const std::vector<double> &orders, int row, int count,
    const std::function<double()> &random01)
{
    Plan out;
    // A negative count plans no cards.
    out.count = std::max(count, 0);
    const int size = int(orders.size());
    // Row 0 or below, or an empty column, goes to Top. A row at or past the end of a non-empty
    // column goes to Bottom.
    if (row > 0 && row < size) {
        const double a = orders[size_t(row - 1)] + BoardLook::kOrderStep;
        const double b = orders[size_t(row)];
        // min/max because neighbours closer than the step would put a above b.
        const double low = std::min(a, b);
        const double high = std::max(a, b);
        out.place = Place::Between;
        for (int i = 0; i < out.count; ++i) {
            // Without a generator every card gets the midpoint.
            const double u = std::clamp(random01 ? random01() : 0.5, 0.0, 1.0);
            out.values.push_back(low + u * (high - low));
        }
        std::sort(out.values.begin(), out.values.end());
        return out;
    }
    out.place = (row >= size && size > 0) ? Place::Bottom : Place::Top;
    return out;
}

std::vector<double> CardOrder::resolve(
    const Plan &plan, std::optional<double> smallest, std::optional<double> largest)
{
    if (plan.place == Place::Between)
        return plan.values;
    std::vector<double> values;
    for (int i = 0; i < plan.count; ++i) {
        if (plan.place == Place::Top)
            values.push_back(smallest ? *smallest - (plan.count - i) : (i == 0 ? 1.0 : 1.0 + i));
        else
            values.push_back(largest ? *largest + 1 + i : 1.0 + i);
    }
    return values;
}

} // namespace velmora
