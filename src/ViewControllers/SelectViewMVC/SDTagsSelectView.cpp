/*
 * Builds the tag pick list with the task's tags chosen. Three public constructors differ only in
 * where the task's tag-uid text comes from: a task given directly, no task at all, or the first
 * selected task. Each delegates to a private constructor that queues one database block. That
 * block reads the uid text, turns it into chosen items with tagsOfTask, reads the whole tag tree,
 * and returns a Fill that sets the selection before the tree items. Any failed read returns its
 * error instead.
 */
#include "ViewControllers/SelectViewMVC/SDTagsSelectView.h"

#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/Tag.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/TagSelectViewItem.h"

#include <QHash>

namespace velmora {

namespace {

// The task's tags in its own order (unknown uids skipped), read with the uids bound.
Result<std::vector<SDSelectViewItemPtr>> tagsOfTask(
    Database &db, const std::optional<QString> &tagUids)
{
    std::vector<SDSelectViewItemPtr> chosen;
    // No uid text, or an empty one, means no chosen tags and no query.
    if (!tagUids || tagUids->isEmpty())
        return chosen;
    QStringList uids = LoginList::split(*tagUids);
    // Empty pieces from the split are dropped so they are never queried.
    uids.removeAll(QString());
    Result<std::vector<Tag>> tags = Tag::fetchAllWithUids(db, uids);
    if (!tags.ok())
        return tags.error();
    // Indexing the fetched tags by uid lets the loop below follow the task's own order rather than
    // the query's.
    QHash<QString, std::shared_ptr<Tag>> byUid;
    for (Tag &tag : tags.value())
        byUid.insert(tag.uid(), std::make_shared<Tag>(tag));
    for (const QString &uid : uids)
        if (const std::shared_ptr<Tag> tag = byUid.value(uid))
            chosen.push_back(std::make_shared<TagSelectViewItem>(tag));
    return chosen;
}

} // namespace

SDTagsSelectView::SDTagsSelectView(DbQueue &queue, const Task &forTask, QWidget *parent)
    : SDTagsSelectView(queue, [tagUids = forTask.tagUidsStr()](Database &) -> Result<std::optional<QString>> {
          return tagUids;
      }, parent)
{ }

SDTagsSelectView::SDTagsSelectView(DbQueue &queue, QWidget *parent)
    : SDTagsSelectView(queue, [](Database &) -> Result<std::optional<QString>> {
          // No task, so nothing is chosen.
          return std::optional<QString>();
      }, parent)
{ }

SDTagsSelectView::SDTagsSelectView(DbQueue &queue, const FirstSelectedTask &first, QWidget *parent)
    : SDTagsSelectView(queue, [first](Database &db) -> Result<std::optional<QString>> {
          Result<Task> task = first.read(db);
          if (!task.ok())
              return task.error();
          return task->tagUidsStr();
      }, parent)
{ }

SDTagsSelectView::SDTagsSelectView(DbQueue &queue,
    std::function<Result<std::optional<QString>>(Database &)> taskTagUids, QWidget *parent)
    : SelectViewMVC(std::vector<SDSelectViewItemPtr>(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_CATEGORIES")), true,
          MSDTableViewCellStyle::def, true, false, parent)
{
    loadOnWorker(queue, [taskTagUids = std::move(taskTagUids)](DbQueue &open) -> Result<Fill> {
        // The tree and the chosen tags in one block: one state of the database.
        return open.sync([&](Database &db) -> Result<Fill> {
            Result<std::optional<QString>> uids = taskTagUids(db);
            if (!uids.ok())
                return uids.error();
            Result<std::vector<SDSelectViewItemPtr>> chosen = tagsOfTask(db, uids.value());
            if (!chosen.ok())
                return chosen.error();
            Result<std::vector<std::shared_ptr<Tag>>> tree = Tag::allTagsTree(db);
            if (!tree.ok())
                return tree.error();
            std::vector<EntityHasChildren::Node> roots;
            for (std::shared_ptr<Tag> &root : tree.value())
                roots.push_back(std::move(root));
            return Fill([chosen = std::move(chosen.value()), roots = std::move(roots)](
                            SelectViewMVC &list) {
                list.setSelectedItems(chosen);
                list.setTreeItems(
                    roots, [](const EntityHasChildren::Node &node) -> SDSelectViewItemPtr {
                        return std::make_shared<TagSelectViewItem>(std::static_pointer_cast<Tag>(node));
                    });
            });
        });
    });
}

} // namespace velmora
