#pragma once

#include <QRectF>

#include <vector>

namespace velmora {

// The top-aligned variant of a flow of elements: items sharing a z-index (a group) move
// vertically to the top edge of the highest of them; x, width and height stay. Headers,
// footers and decorations never move. Groups are formed anew on every call, from the given
// elements only. (Left alignment is FlowLayout's own.)
//
// Thread: pure; any thread.
class NSCollectionViewTopFlowLayout
{
public:
    struct Attributes
    {
        QRectF frame;
        int zIndex = 0;
        bool isItem = true; // false: a header, footer or decoration
    };

    NSCollectionViewTopFlowLayout() = delete;

    // Changes `elements` in place.
    static void layoutAttributesForElements(std::vector<Attributes> &elements);
};

} // namespace velmora
