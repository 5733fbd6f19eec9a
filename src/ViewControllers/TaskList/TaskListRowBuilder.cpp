/*
 * Builds outline rows from task nodes, along with the chips drawn on them. make copies a node's
 * values into a row and decides its finished look and marker colours from the shared decorations.
 * Chips are left for later: TaskListRow::chips asks for them through generateTags, which reads the
 * row's copied values together with the cache, clock, list and decorations the row shares. When
 * sources are missing, the shared task cache and its clock are used, and missing decorations just
 * drop the marker, project and tag output.
 */
#include "ViewControllers/TaskList/TaskListRowBuilder.h"

#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/DateUtils.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

namespace velmora {

using namespace TaskListConstants;

namespace {

bool statusIs(qint32 raw, TASK_STATUS status)
{
    return raw == taskStatusRaw(status);
}

// Returns the user's title when the user is known and the title is not empty; otherwise the email,
// or an empty string.
QString userTitle(const SDTaskDataUserPtr &user, const std::optional<QString> &email)
{
    if (user) {
        const QString title = user->getTitle();
        if (!title.isEmpty())
            return title;
    }
    return email.value_or(QString());
}

TaskListTag copyWith(const TaskListTag &tmpl, const std::optional<QString> &title)
{
    TaskListTag tag = tmpl;
    // A given title replaces the template's; without one the template's title stays.
    if (title)
        tag.setTitle(title);
    return tag;
}

} // namespace

bool TaskListRowBuilder::finishedLook(const SDTaskListCellDataItem &item)
{
    if (statusIs(item.status, TASK_STATUS::COMPLETED) || statusIs(item.status, TASK_STATUS::CANCELLED))
        return true;
    // For example, a task the user both set and performs, in READY, is not drawn finished, because
    // this check returns first.
    if (item.customerIsCurrentUser)
        return false;
    return item.performerIsCurrentUser
        && (statusIs(item.status, TASK_STATUS::READY) || statusIs(item.status, TASK_STATUS::REJECTED));
}

std::vector<TaskListTag> TaskListRowBuilder::generateTags(const TaskListRow &row)
{
    std::vector<TaskListTag> chips;
    // A row without sources still gets chips, but with no decorations it gets no project or tag
    // chips.
    static const TaskListChipSources none;
    const TaskListChipSources &inputs = row.sources ? *row.sources : none;
    const SDTaskListCellDataItem &item = row.item;
    const TasksCache &cache = inputs.cache ? *inputs.cache : TasksCache::shared();
    const Clock &clock = inputs.clock ? *inputs.clock : cache.clock();

    // 1: the author, for a task someone else set.
    if (!item.customerIsCurrentUser) {
        TaskListTag tag = copyWith(TaskListTag::customerTag(),
            userTitle(cache.getUnsafeUser(item.customerLogin), item.customerLogin));
        // Red when the user performs a task someone else set; grey otherwise.
        tag.backColor = item.existPerformer && item.performerIsCurrentUser ? assignedRed()
                                                                            : neutralGrey();
        chips.push_back(std::move(tag));
    }
    // 2: the performer, when it is someone else.
    if (item.existPerformer && !item.performerIsCurrentUser) {
        // The template depends on whether the performer has read the task.
        const TaskListTag &tmpl = item.isPerformerReaded ? TaskListTag::readedPerformerTag()
                                                         : TaskListTag::performerTag();
        TaskListTag tag
            = copyWith(tmpl, userTitle(cache.getUnsafeUser(item.performerLogin), item.performerLogin));
        // Green when the user set the task for someone else; grey otherwise.
        tag.backColor = item.customerIsCurrentUser ? performerGreen() : neutralGrey();
        chips.push_back(std::move(tag));
    }
    // 3: focus.
    if (item.isFocused)
        chips.push_back(TaskListTag::focus());
    // 4, 5: the task's term, then the author's for a task someone else set.
    const QString term = DateUtils::termString(item.termBegin, item.termEnd, false, clock);
    // An empty term string adds no chip.
    if (!term.isEmpty())
        chips.push_back(copyWith(TaskListTag::dateTag(), term));
    if (!item.customerIsCurrentUser) {
        const QString authorTerm
            = DateUtils::termString(item.customerTermBegin, item.customerTermEnd, false, clock);
        if (!authorTerm.isEmpty())
            chips.push_back(copyWith(TaskListTag::dateTag(), authorTerm));
    }
    // 6: check-list progress.
    if (row.checkListProgress)
        chips.push_back(copyWith(TaskListTag::checkListTag(), *row.checkListProgress));
    // 7: overdue.
    if (item.isOverdue)
        chips.push_back(TaskListTag::overdueTag());
    // 8: the project, unless the list is that project's own.
    if (item.projectUid && !item.projectUid->isEmpty()) {
        // Only a project list can hide the chip; with any other list, or none, a known project
        // always shows.
        const auto *projectList = dynamic_cast<const SDDataSourceFromProject *>(inputs.list.get());
        const bool ownList = projectList && projectList->projectUID() == *item.projectUid;
        const Project *project
            = inputs.decorations ? inputs.decorations->project(item.projectUid) : nullptr;
        // A projectUid that names no project in the decorations gives no chip.
        if (!ownList && project)
            chips.push_back(copyWith(TaskListTag::projectTag(), project->name()));
    }
    // 9: one chip per tag.
    if (inputs.decorations) {
        for (const Tag *tag : inputs.decorations->tagsOf(item.tagUidsStr)) {
            TaskListTag chip = copyWith(TaskListTag::userTagTag(), tag->name());
            // Each tag chip takes its own tag's background colour.
            chip.backColor = tag->backgroundColor();
            chips.push_back(std::move(chip));
        }
    }
    // 10 to 13: chat, comment, files, shared access.
    if (item.existMessage(cache))
        chips.push_back(TaskListTag::messageExistTag());
    if (item.existComment)
        chips.push_back(TaskListTag::commentTag());
    if (item.existAttachment(cache))
        chips.push_back(TaskListTag::attachTag());
    if (item.sharedAccess && !item.sharedAccess->isEmpty())
        chips.push_back(TaskListTag::accessTag());
    return chips;
}

TaskListRow TaskListRowBuilder::make(const SDTaskListCellDataPtr &node, const Inputs &sources)
{
    TaskListRow row;
    row.sources = sources;
    static const TaskListChipSources none;
    const TaskListChipSources &inputs = sources ? *sources : none;
    row.node = node;
    row.item = node->getCellDataItem();
    row.item.children.clear();
    row.item.orderNew = node->getOrderNew();
    // The logins come from the node's email getters; generateTags later uses them for the user
    // lookups and as the fallback chip title.
    row.item.customerLogin = node->getCustomerEmail();
    row.item.performerLogin = node->getPerformerEmail();
    // Decided once here from the copied status and user flags; the row does not recompute it.
    row.finishedLook = finishedLook(row.item);
    // Without decorations or a known marker, the marker fields stay empty, so tileColor and
    // titleColor fall back to their defaults.
    if (inputs.decorations) {
        if (const Marker *marker = inputs.decorations->marker(row.item.markerUid)) {
            row.markerBackground = marker->backgroundColor();
            row.markerText = marker->foregroundColor(1.0);
            row.uppercaseTitle = marker->isUppercase();
        }
    }
    // generateTags adds the check-list chip only when this holds a value.
    row.checkListProgress = node->getCheckList();
    return row;
}

} // namespace velmora
