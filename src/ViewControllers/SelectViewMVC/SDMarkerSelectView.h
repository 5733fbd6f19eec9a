#pragma once

#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"
#include "ViewControllers/SelectViewMVC/SelectViewWithCvMVC.h"

#include <optional>

namespace velmora {

class DbQueue;
class Marker;

// The marker picker: the signed-in user's markers as swatches (highest order first), the
// task's marker ticked when it is one of them. The markers are read on a worker; the grid fills
// when they arrive (loaded()).
class SDMarkerSelectView : public SelectViewWithCvMVC
{
    Q_OBJECT
public:
    SDMarkerSelectView(DbQueue &queue, const std::optional<Marker> &selectedMarker,
        QWidget *parent = nullptr);
    // The markers for a selection, the first selected task's ticked (read with them).
    SDMarkerSelectView(DbQueue &queue, const FirstSelectedTask &first, QWidget *parent = nullptr);
};

} // namespace velmora
