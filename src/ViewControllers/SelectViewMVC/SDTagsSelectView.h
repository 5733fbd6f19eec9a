#pragma once

#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include <optional>

namespace velmora {

class DbQueue;
class Task;

// The tag pick list: the tree of the signed-in user's own tags, multiple choice with OK. The
// task's tags start chosen, also those of other users, which are not listed and so are reported
// back untouched. The tree and the task's tags are read on a worker; the list fills when they
// arrive (loaded()).
class SDTagsSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    SDTagsSelectView(DbQueue &queue, const Task &forTask, QWidget *parent = nullptr);
    explicit SDTagsSelectView(DbQueue &queue, QWidget *parent = nullptr);

private:
    SDTagsSelectView(DbQueue &queue, std::optional<QString> taskTagUids, QWidget *parent);
};

} // namespace velmora
