#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Project.h"
#include "ViewControllers/SelectViewMVC/ProjectSelectViewItem.h"

namespace velmora {

SDProjectSelectView::SDProjectSelectView(
    DbQueue &queue, const std::optional<QString> &selectedProjectUid, QWidget *parent)
    : SelectViewMVC(SDSelectViewItemPtr(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_PROJECT")), true,
          MSDTableViewCellStyle::def, false, parent)
{
    loadOnWorker(queue, [selectedProjectUid](DbQueue &open) -> Fill {
        std::vector<EntityHasChildren::Node> roots;
        for (std::shared_ptr<Project> &root : Project::allProjectsTree(open))
            roots.push_back(std::move(root));
        std::optional<Project> chosen;
        if (selectedProjectUid)
            chosen = Project::fetchOneWithUid(open, selectedProjectUid);
        return [roots = std::move(roots), chosen = std::move(chosen)](SelectViewMVC &list) {
            if (chosen)
                list.setSelectedItems({ std::make_shared<ProjectSelectViewItem>(
                    std::make_shared<Project>(*chosen)) });
            list.setTreeItems(roots, [](const EntityHasChildren::Node &node) -> SDSelectViewItemPtr {
                return std::make_shared<ProjectSelectViewItem>(std::static_pointer_cast<Project>(node));
            });
        };
    });
}

} // namespace velmora
