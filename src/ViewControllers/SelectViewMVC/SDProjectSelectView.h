#pragma once

#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include <optional>

namespace velmora {

class DbQueue;

// The project pick list: the tree of all projects (own first, then by order and name), as
// stored collapsed; single choice with the given project chosen. The tree and the chosen project
// are read on a worker; the list fills when they arrive (loaded()).
class SDProjectSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    SDProjectSelectView(DbQueue &queue, const std::optional<QString> &selectedProjectUid,
        QWidget *parent = nullptr);
};

} // namespace velmora
