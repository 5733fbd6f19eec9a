#include "Core/Task/SDTaskPropertiesData.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"

namespace velmora {

SDTaskPropertiesData::Query SDTaskPropertiesData::getSql(qint64 taskId)
{
    // The id is bound; the joins are the record's fixed text. The people's columns have no
    // index, and for the one task row SQLite would build a throwaway index on each of them per
    // read, which costs more than reading their few rows: the unary + on those columns keeps
    // it to a plain pass over them.
    static const QString sql = QStringLiteral(
        "select t.*, 0 as existMessages, 0 as existAttachments, "
        "customerPhoto.pathToFile as customerImageFile, "
        "performerPhoto.pathToFile as performerImageFile, p.name as projectName, "
        "case when customer.title is not null then customer.title else t.customerEmail end "
        "as customerTitle, "
        "case when performer.title is not null then performer.title else performerEmps.name end "
        "as performerTitle "
        "from Tasks t "
        "left join Users customer on +customer.login = t.customerEmail "
        "left join Users performer on +performer.login = t.performerEmail "
        "and t.customerEmail <> t.performerEmail "
        "left join Employees performerEmps on +performerEmps.email = t.performerEmail "
        "and t.customerEmail <> t.performerEmail "
        "left join UserPhotos customerPhoto on +customerPhoto.userUid = customer.uid "
        "left join UserPhotos performerPhoto on +performerPhoto.userUid = performer.uid "
        "left join projects p on t.projectUid = p.uid "
        "where t.id = ?");
    return Query { sql, { taskId } };
}

Result<std::optional<SDTaskPropertiesData>> SDTaskPropertiesData::fetch(Database &db, qint64 taskId)
{
    const Query query = getSql(taskId);
    Result<std::optional<Row>> row = db.fetchOne(query.sql, query.args);
    if (!row.ok())
        return row.error();
    if (!row->has_value())
        return std::optional<SDTaskPropertiesData>();
    Result<SDTaskPropertiesData> record = fromRow(**row);
    if (!record.ok())
        return record.error();
    return std::optional<SDTaskPropertiesData>(std::move(record.value()));
}

std::optional<SDTaskPropertiesData> SDTaskPropertiesData::fetch(DbQueue &queue, qint64 taskId)
{
    Result<std::optional<SDTaskPropertiesData>> r
        = queue.sync([taskId](Database &db) { return fetch(db, taskId); });
    if (!r.ok()) {
        VLOG_E(QStringLiteral("the task with row id %1 could not be read: %2")
                   .arg(taskId)
                   .arg(r.error().detail));
        return std::nullopt;
    }
    return std::move(r.value());
}

Result<SDTaskPropertiesData> SDTaskPropertiesData::fromRow(const Row &row)
{
    SDTaskPropertiesData record { DecodeTag {} };
    if (Result<void> r = record.decode(row); !r.ok())
        return Error::parse(QStringLiteral("Tasks: ") + r.error().detail);
    return record;
}

Result<void> SDTaskPropertiesData::decode(const Row &row)
{
    Result<std::optional<QString>> customerImage = RowRead::optionalText(row, FN_customerImageFile);
    if (!customerImage.ok())
        return customerImage.error();
    Result<std::optional<QString>> performerImage
        = RowRead::optionalText(row, FN_performerImageFile);
    if (!performerImage.ok())
        return performerImage.error();
    Result<std::optional<bool>> messages = RowRead::optionalBoolean(row, FN_existMessages);
    if (!messages.ok())
        return messages.error();
    Result<std::optional<bool>> attachments = RowRead::optionalBoolean(row, FN_existAttachments);
    if (!attachments.ok())
        return attachments.error();
    Result<std::optional<QString>> project = RowRead::optionalText(row, FN_projectName);
    if (!project.ok())
        return project.error();
    // The query gives the author's e-mail when the author has no user title; a row without
    // either (no author e-mail at all) keeps the empty text rather than failing the read.
    Result<std::optional<QString>> customer = RowRead::optionalText(row, FN_customerTitle);
    if (!customer.ok())
        return customer.error();
    Result<std::optional<QString>> performer = RowRead::optionalText(row, FN_performerTitle);
    if (!performer.ok())
        return performer.error();
    m_customerImageFile = *customerImage;
    m_performerImageFile = *performerImage;
    m_existMessages = messages->value_or(false);
    m_existAttachments = attachments->value_or(false);
    m_projectName = *project;
    m_customerTitle = customer->value_or(QString());
    m_performerTitle = *performer;
    return Task::decode(row);
}

} // namespace velmora
