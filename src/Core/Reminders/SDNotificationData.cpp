/*
 * Stores one feed entry's fields and looks up the photo of the person the entry concerns. getImage
 * picks a query by the entry's kind and runs it through the database queue. It then resolves the
 * stored relative path through the data folder and loads the file. Any failed step gives no image;
 * only a failed read is logged.
 */
#include "Core/Reminders/SDNotificationData.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

#include <QVariantList>

#include <utility>

namespace velmora {

SDNotificationData::SDNotificationData(
    QString taskUid, QString text, SDNotificationDataType type, std::optional<QString> creatorEmail)
    : m_taskUid(std::move(taskUid))
    , m_text(std::move(text))
    , m_type(type)
    , m_creatorEmail(std::move(creatorEmail))
{ }

std::optional<QImage> SDNotificationData::getImage(DbQueue &queue, const DataFolder &folder) const
{
    QString sql;
    QVariantList arguments;
    // Each kind joins to a different person: the task's author by customerEmail, the task's
    // performer by performerEmail, or the message's author by login.
    switch (m_type) {
    case SDNotificationDataType::NEW_TASK_TO_ME:
        sql = QStringLiteral(
            "select customerPhoto.pathToFile from tasks t "
            "inner join Users customer on customer.login = t.customerEmail and t.uid = ? "
            "inner join UserPhotos customerPhoto on customer.uid = customerPhoto.userUid");
        arguments = { m_taskUid };
        break;
    case SDNotificationDataType::TASK_IS_READY:
        sql = QStringLiteral(
            "select performerPhoto.pathToFile from tasks t "
            "inner join Users performer on performer.login = t.performerEmail and t.uid = ? "
            "inner join UserPhotos performerPhoto on performer.uid = performerPhoto.userUid");
        arguments = { m_taskUid };
        break;
    case SDNotificationDataType::NEW_MESSAGE:
        // A message entry without an author login has nobody to look up.
        if (!m_creatorEmail)
            return std::nullopt;
        sql = QStringLiteral("select creatorPhoto.pathToFile from Users creator "
                             "inner join UserPhotos creatorPhoto on creator.login = ? "
                             "and creator.uid = creatorPhoto.userUid");
        arguments = { *m_creatorEmail };
        break;
    }

    const Result<QVariant> stored
        = queue.sync([&](Database &db) { return db.fetchValue(sql, arguments); });
    // A read error is treated like a missing photo, with the task uid logged.
    if (!stored.ok()) {
        VLOG_E(QStringLiteral("Photo of a feed entry for task %1 not read: %2")
                   .arg(m_taskUid, stored.error().detail));
        return std::nullopt;
    }
    // An invalid or NULL value means no photo path is stored for that person.
    if (!stored->isValid() || stored->isNull())
        return std::nullopt;

    // The stored path is relative to the data folder; one that is not a plain name inside it
    // (a server-made "../x") is refused by the folder.
    const std::optional<QString> path = folder.filePath(stored->toString());
    if (!path)
        return std::nullopt;
    // QImage stays null for a missing or undecodable file.
    QImage image(*path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace velmora
