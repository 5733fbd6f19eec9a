/*
 * Builds copies of tasks. copyTask and copyNotMyTask share wholeCopy, which fills a new Task with
 * a new uid and the current login as owner and copies the source's fields, with the mine flag
 * choosing which ones carry over. It then copies the attachments to disk and inserts their rows;
 * the task itself is returned, not stored here. partlyCopyTask copies a few fields and only
 * prepares the attachments, handing them back with the names that were left out.
 */
#include "Core/Task/TaskCopier.h"

#include "Core/Database/Database.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskAttachments.h"
#include "Core/Task/TaskPartlyCopy.h"
#include "Core/Utils/Clock.h"

namespace velmora {

namespace {

void copySeries(const Task &source, Task &copy)
{
    copy.setSeries(source.series());
}

} // namespace

TaskCopier::TaskCopier(const DataFolder &folder, const Clock &clock)
    : m_folder(folder)
    , m_clock(clock)
{ }

Result<Task> TaskCopier::copyTask(const Task &source, Database &db, QStringList *leftOutFiles) const
{
    return wholeCopy(source, db, true, leftOutFiles);
}

Result<Task> TaskCopier::copyNotMyTask(
    const Task &source, Database &db, QStringList *leftOutFiles) const
{
    return wholeCopy(source, db, false, leftOutFiles);
}

Result<Task> TaskCopier::wholeCopy(
    const Task &source, Database &db, bool mine, QStringList *leftOutFiles) const
{
    // With no login stored, the copy's owner is an empty string.
    const QString login = SDUserDefaults::shared().login().value_or(QString());
    Task copy(RecordIdentity::newUid(), source.name(), login);

    // Copies stored one after another in one block get consecutive ids.
    Result<QVariant> maxId = db.fetchValue(QStringLiteral("select Max(id) from tasks"));
    // Max(id) on an empty table is null, which toLongLong turns into 0, so the first copy gets id
    // 1. A failed query leaves the id as the constructor set it.
    if (maxId.ok())
        copy.setId(maxId->toLongLong() + 1);

    copy.setStatus(source.status());
    copy.setPerformerEmail(std::nullopt);
    // With mine false, the copy drops the tags, leaves the checklist unset, takes the current user
    // as performer and customer, and gets the "default" marker. With mine true, all of these come
    // from the source, with the checklist passed through untickedCheckList.
    copy.setTagUidsStr(mine ? source.tagUidsStr() : std::nullopt);
    copy.setParentUid(source.parentUid());
    copy.setOrder(source.order());
    copy.setCustomerOrder(source.customerOrder());
    copy.setOrderNew(source.orderNew());
    copy.setIsReaded(true);
    copy.setIsFocused(source.isFocused());
    if (mine)
        copy.setCheckList(Task::untickedCheckList(source.checkList()));
    copy.setTermBegin(source.termBegin());
    copy.setTermEnd(source.termEnd());
    copy.setCustomerTermBegin(source.customerTermBegin());
    copy.setCustomerTermEnd(source.customerTermEnd());
    copy.setPerformerIsCurrentUser(mine ? source.performerIsCurrentUser() : true);
    copy.setCustomerIsCurrentUser(mine ? source.customerIsCurrentUser() : true);
    copy.setExistPerformer(false);
    copy.setExistProjectInBase(source.existProjectInBase());
    copy.setCollapsed(source.collapsed());
    copy.setCreateTime(source.createTime());
    copy.setIsTempEntity(false);
    copy.setNeedSendObject(false);
    copy.setName_lc(source.name_lc());
    copy.setComment_lc(source.comment_lc());
    copy.setUsn(0);
    copy.setComment(source.comment());
    copy.setMarkerUid(
        mine ? source.markerUid() : std::optional<QString>(QStringLiteral("default")));
    copy.setProjectUid(source.projectUid());
    copySeries(source, copy);

    // Attachments are copied under the new uid before the task is returned, so their rows exist
    // before the caller stores the task.
    if (Result<void> r = copyAttachments(source, copy.uid(), db, leftOutFiles); !r.ok())
        return r.error();
    return copy;
}

Result<void> TaskCopier::copyAttachments(
    const Task &source, const QString &copyUid, Database &db, QStringList *leftOutFiles) const
{
    Result<std::vector<TaskAttachmentCopy>> copies = TaskAttachments::prepareCopies(
        db, source.uid(), copyUid, m_folder, m_clock.wallClockNow(), leftOutFiles);
    if (!copies.ok())
        return copies.error();
    for (const TaskAttachmentCopy &copy : *copies) {
        // Each attachment is copied on its own, so a disk failure rolls back only that one and the
        // rest still go through.
        if (Result<void> r = TaskAttachments::copyFiles({ copy }); !r.ok()) {
            // The copy goes without this attachment rather than with a row that has no file.
            VLOG_W(QStringLiteral("attachment %1 not copied to task %2: %3")
                       .arg(copy.sourceFileUid, copyUid, r.error().detail));
            if (leftOutFiles)
                leftOutFiles->append(copy.fileName);
            continue;
        }
        if (Result<void> r = TaskAttachments::insertRows(db, copy); !r.ok()) {
            // A failed row insert removes this attachment's files and stops, leaving the
            // attachments already inserted in place.
            TaskAttachments::removeCopiedFiles({ copy });
            return r;
        }
    }
    return {};
}

Result<TaskPartlyCopy> TaskCopier::partlyCopyTask(const Task &source, Database &db) const
{
    // The partial copy is owned by the source's customer email, not the login. It keeps only the
    // name, comment, marker, tags, project and series.
    Task copy(RecordIdentity::newUid(), source.name(), source.customerEmail());
    copy.setComment(source.comment());
    copy.setMarkerUid(source.markerUid());
    copy.setTagUidsStr(source.tagUidsStr());
    copy.setProjectUid(source.projectUid());
    copySeries(source, copy);

    QStringList leftOut;
    // Nothing is written here: the prepared copies and the left-out names go back in
    // TaskPartlyCopy together with the task.
    Result<std::vector<TaskAttachmentCopy>> attachments = TaskAttachments::prepareCopies(
        db, source.uid(), copy.uid(), m_folder, m_clock.wallClockNow(), &leftOut);
    if (!attachments.ok())
        return attachments.error();
    return TaskPartlyCopy { std::move(copy), std::move(*attachments), std::move(leftOut) };
}

} // namespace velmora
