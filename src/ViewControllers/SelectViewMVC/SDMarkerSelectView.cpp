#include "ViewControllers/SelectViewMVC/SDMarkerSelectView.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Marker.h"
#include "ViewControllers/SelectViewMVC/MarkerSelectViewItem.h"

namespace velmora {

SDMarkerSelectView::SDMarkerSelectView(
    DbQueue &queue, const std::optional<Marker> &selectedMarker, QWidget *parent)
    : SelectViewWithCvMVC(
          selectedMarker ? std::make_shared<MarkerSelectViewItem>(*selectedMarker) : nullptr,
          SDLocalization::localizedStringForKey(QStringLiteral("STR_MARKER")), true,
          MSDTableViewCellStyle::def, false, parent)
{
    loadOnWorker(queue, [](DbQueue &open) -> Fill {
        std::vector<SDSelectViewItemPtr> items;
        for (const Marker &marker : Marker::allMyMarkers(open))
            items.push_back(std::make_shared<MarkerSelectViewItem>(marker));
        return [items = std::move(items)](SelectViewWithCvMVC &grid) { grid.setItems(items); };
    });
}

} // namespace velmora
