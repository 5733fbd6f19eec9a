#include "ViewControllers/SelectViewMVC/SDTagsSelectView.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/Tag.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/TagSelectViewItem.h"

#include <QHash>

namespace velmora {

namespace {

// The task's tags in its own order (unknown uids skipped), read with the uids bound.
std::vector<SDSelectViewItemPtr> tagsOfTask(DbQueue &queue, const std::optional<QString> &tagUids)
{
    std::vector<SDSelectViewItemPtr> chosen;
    if (!tagUids || tagUids->isEmpty())
        return chosen;
    QStringList uids = LoginList::split(*tagUids);
    uids.removeAll(QString());
    QHash<QString, std::shared_ptr<Tag>> byUid;
    for (Tag &tag : Tag::fetchAllWithUids(queue, uids))
        byUid.insert(tag.uid(), std::make_shared<Tag>(tag));
    for (const QString &uid : uids)
        if (const std::shared_ptr<Tag> tag = byUid.value(uid))
            chosen.push_back(std::make_shared<TagSelectViewItem>(tag));
    return chosen;
}

} // namespace

SDTagsSelectView::SDTagsSelectView(DbQueue &queue, const Task &forTask, QWidget *parent)
    : SDTagsSelectView(queue, forTask.tagUidsStr(), parent)
{ }

SDTagsSelectView::SDTagsSelectView(DbQueue &queue, QWidget *parent)
    : SDTagsSelectView(queue, std::optional<QString>(), parent)
{ }

SDTagsSelectView::SDTagsSelectView(
    DbQueue &queue, std::optional<QString> taskTagUids, QWidget *parent)
    : SelectViewMVC(std::vector<SDSelectViewItemPtr>(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_CATEGORIES")), true,
          MSDTableViewCellStyle::def, true, false, parent)
{
    loadOnWorker(queue, [taskTagUids = std::move(taskTagUids)](DbQueue &open) -> Fill {
        std::vector<SDSelectViewItemPtr> chosen = tagsOfTask(open, taskTagUids);
        std::vector<EntityHasChildren::Node> roots;
        for (std::shared_ptr<Tag> &root : Tag::allTagsTree(open))
            roots.push_back(std::move(root));
        return [chosen = std::move(chosen), roots = std::move(roots)](SelectViewMVC &list) {
            list.setSelectedItems(chosen);
            list.setTreeItems(roots, [](const EntityHasChildren::Node &node) -> SDSelectViewItemPtr {
                return std::make_shared<TagSelectViewItem>(std::static_pointer_cast<Tag>(node));
            });
        };
    });
}

} // namespace velmora
