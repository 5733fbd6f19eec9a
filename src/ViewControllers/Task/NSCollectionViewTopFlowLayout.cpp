/*
 * Gives the items of each z-index group the smallest top found among them. The first pass collects
 * the minimum per group and the second pass moves the items; items with a zIndex of 2 at tops 10
 * and 4 both end at top 4.
 */
#include "ViewControllers/Task/NSCollectionViewTopFlowLayout.h"

#include <map>

namespace velmora {

void NSCollectionViewTopFlowLayout::layoutAttributesForElements(std::vector<Attributes> &elements)
{
    std::map<int, qreal> topOfGroup;
    for (const Attributes &element : elements) {
        if (!element.isItem)
            continue;
        const auto it = topOfGroup.find(element.zIndex);
        if (it == topOfGroup.end())
            topOfGroup.emplace(element.zIndex, element.frame.top());
        else if (element.frame.top() < it->second)
            it->second = element.frame.top();
    }
    // at() finds each item's group, because the first pass recorded every item's zIndex.
    for (Attributes &element : elements)
        if (element.isItem)
            element.frame.moveTop(topOfGroup.at(element.zIndex));
}

} // namespace velmora
