#pragma once

#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"
#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include <functional>
#include <optional>

namespace velmora {

class Database;
class DbQueue;

// The project pick list: the tree of all projects (own first, then by order and name), as
// stored collapsed; single choice with the given project chosen. The tree and the chosen project
// are read on a worker; the list fills when they arrive (loaded()), and stays closed to a choice
// when they could not be read.
class SDProjectSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    SDProjectSelectView(DbQueue &queue, const std::optional<QString> &selectedProjectUid,
        QWidget *parent = nullptr);
    // The projects for a selection, the first selected task's project chosen (read with them).
    SDProjectSelectView(DbQueue &queue, const FirstSelectedTask &first, QWidget *parent = nullptr);

private:
    // `selectedProjectUid` reads the project to choose, inside the list's block.
    SDProjectSelectView(DbQueue &queue,
        std::function<Result<std::optional<QString>>(Database &)> selectedProjectUid,
        QWidget *parent);
};

} // namespace velmora
