#pragma once

#include "Core/Task/Task.h"

#include <QLatin1String>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velmora {

class Database;
class DbQueue;

// The task the task panel shows and edits: one row of "Tasks" read together with its author's
// and performer's display names and photo paths and its project's name, so the panel draws its
// buttons without further lookups. The navigator's and the task list's drop and status actions
// read one task with these fields the same way.
//
// The added fields are filled by the query only: writing the record (update, updateInDB)
// stores the Task columns alone. A record is only ever read, never made for a new task.
//
// Thread: a plain value, used by one thread at a time.
class SDTaskPropertiesData : public Task
{
public:
    static constexpr QLatin1String FN_customerImageFile { "customerImageFile" };
    static constexpr QLatin1String FN_performerImageFile { "performerImageFile" };
    static constexpr QLatin1String FN_existMessages { "existMessages" };
    static constexpr QLatin1String FN_existAttachments { "existAttachments" };
    static constexpr QLatin1String FN_projectName { "projectName" };
    static constexpr QLatin1String FN_customerTitle { "customerTitle" };
    static constexpr QLatin1String FN_performerTitle { "performerTitle" };

    struct Query
    {
        QString sql;
        QVariantList args;
    };

    // The SELECT of the task with row id `taskId`, the id bound. Its result columns are the
    // task's own ("t.*") and the seven above. The performer joins only when the performer is not
    // the author; several photo or employee rows for one person multiply the rows, and a read
    // keeps the first.
    static Query getSql(qint64 taskId);

    // The first row of the query; none for no row. A row that cannot be read is an error.
    static Result<std::optional<SDTaskPropertiesData>> fetch(Database &db, qint64 taskId);
    // The same in a block of its own: none also on failure (logged).
    static std::optional<SDTaskPropertiesData> fetch(DbQueue &queue, qint64 taskId);
    // The record of one result row (the first of a delivery of an observation of getSql).
    static Result<SDTaskPropertiesData> fromRow(const Row &row);

    explicit SDTaskPropertiesData(DecodeTag tag)
        : Task(tag)
    { }

    const std::optional<QString> &customerImageFile() const { return m_customerImageFile; }
    void setCustomerImageFile(const std::optional<QString> &value) { m_customerImageFile = value; }
    const std::optional<QString> &performerImageFile() const { return m_performerImageFile; }
    void setPerformerImageFile(const std::optional<QString> &value)
    {
        m_performerImageFile = value;
    }
    bool existMessages() const { return m_existMessages; }
    bool existAttachments() const { return m_existAttachments; }
    const std::optional<QString> &projectName() const { return m_projectName; }
    void setProjectName(const std::optional<QString> &value) { m_projectName = value; }
    // The author's user title, else the author's e-mail (the empty text when the row has
    // neither).
    const QString &customerTitle() const { return m_customerTitle; }
    const std::optional<QString> &performerTitle() const { return m_performerTitle; }
    void setPerformerTitle(const std::optional<QString> &value) { m_performerTitle = value; }

    // Reads the seven fields, then the task's own columns.
    Result<void> decode(const Row &row) override;

private:
    std::optional<QString> m_customerImageFile;
    std::optional<QString> m_performerImageFile;
    bool m_existMessages = false;
    bool m_existAttachments = false;
    std::optional<QString> m_projectName;
    QString m_customerTitle;
    std::optional<QString> m_performerTitle;
};

} // namespace velmora
