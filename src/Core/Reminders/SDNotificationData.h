#pragma once

#include "Core/Reminders/SDNotificationDataType.h"

#include <QImage>
#include <QString>

#include <optional>

namespace velmora {

class DataFolder;
class DbQueue;

// One entry of the in-app notification feed.
//
// Thread: a plain value; getImage() may run on any thread.
class SDNotificationData
{
public:
    SDNotificationData(QString taskUid, QString text, SDNotificationDataType type,
        std::optional<QString> creatorEmail);

    const QString &taskUid() const { return m_taskUid; }
    // NEW_MESSAGE: the message text; the other kinds: the task's title.
    const QString &text() const { return m_text; }
    SDNotificationDataType type() const { return m_type; }
    // NEW_MESSAGE: the author's login; none for the other kinds.
    const std::optional<QString> &creatorEmail() const { return m_creatorEmail; }

    // The photo of who the entry is about: the message's author, the new task's author or the
    // ready task's performer. None without a stored photo, for a path that is not a plain file
    // name inside the data folder, or when the file is no image.
    std::optional<QImage> getImage(DbQueue &queue, const DataFolder &folder) const;

    friend bool operator==(const SDNotificationData &, const SDNotificationData &) = default;

private:
    QString m_taskUid;
    QString m_text;
    SDNotificationDataType m_type;
    std::optional<QString> m_creatorEmail;
};

} // namespace velmora
