#pragma once

#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include <optional>

namespace velmora {

class DbQueue;
class Project;

// The project pick list: the tree of all projects (own first, then by order and name), as
// stored collapsed; single choice with the given project chosen.
class SDProjectSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    SDProjectSelectView(DbQueue &queue, const std::optional<Project> &selectedProject,
        QWidget *parent = nullptr);
};

} // namespace velmora
