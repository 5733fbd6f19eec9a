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
std::vector<SDSelectViewItemPtr> tagsOfTask(DbQueue &queue, const Task &task)
{
    std::vector<SDSelectViewItemPtr> chosen;
    if (!task.tagUidsStr() || task.tagUidsStr()->isEmpty())
        return chosen;
    QStringList uids = LoginList::split(*task.tagUidsStr());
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
    : SDTagsSelectView(queue, tagsOfTask(queue, forTask), parent)
{ }

SDTagsSelectView::SDTagsSelectView(DbQueue &queue, QWidget *parent)
    : SDTagsSelectView(queue, std::vector<SDSelectViewItemPtr>(), parent)
{ }

SDTagsSelectView::SDTagsSelectView(
    DbQueue &queue, std::vector<SDSelectViewItemPtr> chosen, QWidget *parent)
    : SelectViewMVC(std::move(chosen),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_CATEGORIES")), true,
          MSDTableViewCellStyle::def, true, false, parent)
{
    const std::vector<std::shared_ptr<Tag>> roots = Tag::allTagsTree(queue);
    setTreeItems(std::vector<EntityHasChildren::Node>(roots.begin(), roots.end()),
        [](const EntityHasChildren::Node &node) -> SDSelectViewItemPtr {
            return std::make_shared<TagSelectViewItem>(std::static_pointer_cast<Tag>(node));
        });
}

} // namespace velmora
