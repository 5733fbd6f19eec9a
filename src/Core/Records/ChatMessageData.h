#pragma once

#include "Core/Records/ChatMessage.h"
#include "Core/Records/SDRecord.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velmora {

// A chat row's statement: its text and the values bound to its placeholders.
struct ChatRowQuery
{
    QString sql;
    QVariantList args;
};

// One message of a chat, a task's or a card's, as the chat shows it: the message row joined
// with its author's display name and photo, and whether the signed-in user wrote it. Read only:
// sending and soft-deleting work on the message records. Rows whose text is NULL are never
// read. SDTaskMessageData and SDCardMessageData are this row of their owner's table.
//
// The queries bind every value (the login, the owner's or the message's uid), so any text is
// safe. With no login stored, no message reads as the user's own.
//
// Thread: the queries are plain text and may be built on any thread; records are values.
class ChatMessageData : public SDRecord
{
public:
    using Query = ChatRowQuery;

    static constexpr QLatin1String FN_uid { "uid" };
    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_creatorName { "creatorName" };
    static constexpr QLatin1String FN_msg { "msg" };
    static constexpr QLatin1String FN_createDate { "createDate" };
    static constexpr QLatin1String FN_isDeleted { "isDeleted" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };
    static constexpr QLatin1String FN_creatorImageFile { "creatorImageFile" };
    static constexpr QLatin1String FN_quoteUID { "quoteUID" };

    explicit ChatMessageData(DecodeTag tag)
        : SDRecord(tag)
    { }

    const QString &uid() const { return m_uid; }
    const QString &creatorEmail() const { return m_creatorEmail; }
    const std::optional<QString> &creatorName() const { return m_creatorName; }
    const QString &msg() const { return m_msg; }
    void setMsg(const QString &value) { m_msg = value; }
    const QDateTime &createDate() const { return m_createDate; }
    bool isDeleted() const { return m_isDeleted; }
    void setIsDeleted(bool value) { m_isDeleted = value; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    const std::optional<QString> &creatorImageFile() const { return m_creatorImageFile; }
    const std::optional<QString> &quoteUID() const { return m_quoteUID; }

    // A stored NULL isDeleted reads as not deleted.
    Result<void> decode(const Row &row) override;

    // Every readable message of one owner (`value` its uid), oldest first (equal times in the
    // database's order); with `oneMessage`, the message whose uid is `value`. `owner` names the
    // message table and its owner's column.
    static Query query(const ChatMessage::Meta &owner, bool oneMessage, const QString &value,
        const QString &login);
    // The login the settings hold (empty when none).
    static QString storedLogin();

private:
    QString m_uid;
    QString m_creatorEmail;
    std::optional<QString> m_creatorName;
    QString m_msg;
    QDateTime m_createDate;
    bool m_isDeleted = false;
    bool m_creatorIsCurrentUser = false;
    std::optional<QString> m_creatorImageFile;
    std::optional<QString> m_quoteUID;
};

} // namespace velmora
