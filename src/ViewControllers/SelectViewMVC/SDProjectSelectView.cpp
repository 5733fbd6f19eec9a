/*
 * Builds the project pick list. The two public constructors differ only in how the chosen
 * project's uid is obtained; both delegate to the private one, passing a reader that runs inside
 * the list's database block. The private constructor queues a job that reads the uid, the whole
 * project tree and the chosen project in one block, then returns a Fill that sets the selection
 * and the tree items. Any read error is returned in place of the Fill.
 */
#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"

#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Project.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/ProjectSelectViewItem.h"

namespace velmora {

SDProjectSelectView::SDProjectSelectView(
    DbQueue &queue, const std::optional<QString> &selectedProjectUid, QWidget *parent)
    : SDProjectSelectView(queue,
          [selectedProjectUid](Database &) -> Result<std::optional<QString>> {
              // A fixed uid, returned without touching the database.
              return selectedProjectUid;
          },
          parent)
{ }

SDProjectSelectView::SDProjectSelectView(
    DbQueue &queue, const FirstSelectedTask &first, QWidget *parent)
    : SDProjectSelectView(queue,
          [first](Database &db) -> Result<std::optional<QString>> {
              Result<Task> task = first.read(db);
              if (!task.ok())
                  return task.error();
              // The task's project uid may be absent, in which case nothing is chosen.
              return task->projectUid();
          },
          parent)
{ }

SDProjectSelectView::SDProjectSelectView(DbQueue &queue,
    std::function<Result<std::optional<QString>>(Database &)> selectedProjectUid, QWidget *parent)
    : SelectViewMVC(SDSelectViewItemPtr(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_PROJECT")), true,
          MSDTableViewCellStyle::def, false, parent)
{
    loadOnWorker(queue, [selectedProjectUid = std::move(selectedProjectUid)](
                            DbQueue &open) -> Result<Fill> {
        return open.sync([&](Database &db) -> Result<Fill> {
            Result<std::optional<QString>> chosenUid = selectedProjectUid(db);
            if (!chosenUid.ok())
                return chosenUid.error();
            Result<std::vector<std::shared_ptr<Project>>> tree = Project::allProjectsTree(db);
            if (!tree.ok())
                return tree.error();
            std::vector<EntityHasChildren::Node> roots;
            // Each root is moved into the generic node type that setTreeItems takes.
            for (std::shared_ptr<Project> &root : tree.value())
                roots.push_back(std::move(root));
            std::optional<Project> chosen;
            if (chosenUid.value()) {
                Result<std::optional<Project>> project
                    = Project::fetchOneWithUid(db, *chosenUid.value());
                if (!project.ok())
                    return project.error();
                // A project gone meanwhile is chosen by nobody.
                chosen = std::move(project.value());
            }
            return Fill([roots = std::move(roots), chosen = std::move(chosen)](SelectViewMVC &list) {
                if (chosen)
                    list.setSelectedItems({ std::make_shared<ProjectSelectViewItem>(
                        std::make_shared<Project>(*chosen)) });
                list.setTreeItems(
                    roots, [](const EntityHasChildren::Node &node) -> SDSelectViewItemPtr {
                        return std::make_shared<ProjectSelectViewItem>(
                            std::static_pointer_cast<Project>(node));
                    });
            });
        });
    });
}

} // namespace velmora
