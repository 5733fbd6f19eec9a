/*
 * Builds the marker colour grid. A helper turns the user's markers into items, and each
 * constructor hands loadOnWorker a job that reads inside a database block and returns a Fill,
 * which is then applied to the grid. The first constructor knows its chosen marker up front and
 * passes it to the base. The second reads the first selected task and its marker in the same block
 * as the marker list. Any read error is returned instead of a Fill.
 */
#include "ViewControllers/SelectViewMVC/SDMarkerSelectView.h"

#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Marker.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/MarkerSelectViewItem.h"

namespace velmora {

namespace {

// The signed-in user's markers, read inside a block.
Result<std::vector<SDSelectViewItemPtr>> markerItems(Database &db)
{
    Result<std::vector<Marker>> markers = Marker::allMyMarkers(db);
    // A failed read passes its error up instead of an empty list.
    if (!markers.ok())
        return markers.error();
    std::vector<SDSelectViewItemPtr> items;
    for (const Marker &marker : markers.value())
        items.push_back(std::make_shared<MarkerSelectViewItem>(marker));
    return items;
}

} // namespace

SDMarkerSelectView::SDMarkerSelectView(
    DbQueue &queue, const std::optional<Marker> &selectedMarker, QWidget *parent)
    : SelectViewWithCvMVC(
          selectedMarker ? std::make_shared<MarkerSelectViewItem>(*selectedMarker) : nullptr,
          SDLocalization::localizedStringForKey(QStringLiteral("STR_MARKER")), true,
          MSDTableViewCellStyle::def, false, parent)
{
    loadOnWorker(queue, [](DbQueue &open) -> Result<Fill> {
        Result<std::vector<SDSelectViewItemPtr>> items
            = open.sync([](Database &db) { return markerItems(db); });
        if (!items.ok())
            return items.error();
        // The items are moved into the Fill, so the grid gets them without another read.
        return Fill([items = std::move(items.value())](SelectViewWithCvMVC &grid) {
            grid.setItems(items);
        });
    });
}

SDMarkerSelectView::SDMarkerSelectView(
    DbQueue &queue, const FirstSelectedTask &first, QWidget *parent)
    : SelectViewWithCvMVC(nullptr, SDLocalization::localizedStringForKey(QStringLiteral("STR_MARKER")),
          true, MSDTableViewCellStyle::def, false, parent)
{
    // first is copied into the job because the job can run after the constructor has returned.
    loadOnWorker(queue, [first](DbQueue &open) -> Result<Fill> {
        return open.sync([&](Database &db) -> Result<Fill> {
            Result<Task> task = first.read(db);
            if (!task.ok())
                return task.error();
            std::optional<Marker> chosen;
            // An absent or empty marker uid means no marker is ticked, and a uid with no stored
            // marker leaves chosen empty too.
            if (const std::optional<QString> uid = task->markerUid(); uid && !uid->isEmpty()) {
                Result<std::optional<Marker>> marker = Marker::fetchOneWithUid(db, *uid);
                if (!marker.ok())
                    return marker.error();
                chosen = std::move(marker.value());
            }
            Result<std::vector<SDSelectViewItemPtr>> items = markerItems(db);
            if (!items.ok())
                return items.error();
            return Fill([items = std::move(items.value()), chosen = std::move(chosen)](
                            SelectViewWithCvMVC &grid) {
                if (chosen)
                    grid.model()->setSelectedItems({ std::make_shared<MarkerSelectViewItem>(*chosen) });
                grid.setItems(items);
            });
        });
    });
}

} // namespace velmora
