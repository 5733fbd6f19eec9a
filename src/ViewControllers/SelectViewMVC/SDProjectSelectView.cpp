#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Project.h"
#include "ViewControllers/SelectViewMVC/ProjectSelectViewItem.h"

namespace velmora {

namespace {

SDSelectViewItemPtr preselected(const std::optional<Project> &project)
{
    if (!project)
        return nullptr;
    return std::make_shared<ProjectSelectViewItem>(std::make_shared<Project>(*project));
}

} // namespace

SDProjectSelectView::SDProjectSelectView(
    DbQueue &queue, const std::optional<Project> &selectedProject, QWidget *parent)
    : SelectViewMVC(preselected(selectedProject),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_PROJECT")), true,
          MSDTableViewCellStyle::def, false, parent)
{
    const std::vector<std::shared_ptr<Project>> roots = Project::allProjectsTree(queue);
    setTreeItems(std::vector<EntityHasChildren::Node>(roots.begin(), roots.end()),
        [](const EntityHasChildren::Node &node) -> SDSelectViewItemPtr {
            return std::make_shared<ProjectSelectViewItem>(std::static_pointer_cast<Project>(node));
        });
}

} // namespace velmora
