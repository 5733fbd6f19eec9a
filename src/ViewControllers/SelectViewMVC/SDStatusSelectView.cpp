#include "ViewControllers/SelectViewMVC/SDStatusSelectView.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"

namespace velmora {

SDStatusSelectView::SDStatusSelectView(Task &forTask, QWidget *parent)
    : SelectViewMVC(SDSelectViewItemPtr(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_STATUS")), true,
          MSDTableViewCellStyle::def, true, parent)
{
    std::vector<SDSelectViewItemPtr> items;
    for (const TaskStatusSelectItem &status : forTask.availableStatusesItems())
        items.push_back(std::make_shared<TaskStatusSelectViewItem>(status));
    setItems(std::move(items));
    // Through the counting setter only: a task already read is not sent again.
    forTask.setIsReaded(true);
}

} // namespace velmora
