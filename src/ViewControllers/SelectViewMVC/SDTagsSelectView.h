#pragma once

#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"
#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include <functional>
#include <optional>

namespace velmora {

class Database;
class DbQueue;
class Task;

// The tag pick list: the tree of the signed-in user's own tags, multiple choice with OK. The
// task's tags start chosen, also those of other users, which are not listed and so are reported
// back untouched. The tree and the task's tags are read on a worker; the list fills when they
// arrive (loaded()), and stays closed to a choice when they could not be read.
class SDTagsSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    SDTagsSelectView(DbQueue &queue, const Task &forTask, QWidget *parent = nullptr);
    explicit SDTagsSelectView(DbQueue &queue, QWidget *parent = nullptr);
    // The tags of a selection, the first selected task's chosen (read with the tree).
    SDTagsSelectView(DbQueue &queue, const FirstSelectedTask &first, QWidget *parent = nullptr);

private:
    // `taskTagUids` reads the tags to choose, inside the list's block.
    SDTagsSelectView(DbQueue &queue,
        std::function<Result<std::optional<QString>>(Database &)> taskTagUids, QWidget *parent);
};

} // namespace velmora
