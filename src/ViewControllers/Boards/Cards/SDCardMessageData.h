#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/SDRecord.h"
#include "Core/Records/CardMessage.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velmora {

// One message of a card's chat as the chat shows it: the CardMessages row joined with its
// author's display name and photo, and whether the signed-in user wrote it. Read only: sending,
// and soft-deleting work on CardMessage rows. Rows whose text is NULL are never read.
//
// The queries bind every value (the login, the card or message uid), so any text is safe. With
// no login stored, no message reads as the user's own.
//
// Thread: the queries are plain text and may be built on any thread; records are values.
class SDCardMessageData : public Record<SDCardMessageData, SDRecord>
{
public:
    // The statement text and the values bound to its placeholders.
    struct Query
    {
        QString sql;
        QVariantList args;
    };

    static constexpr QLatin1String FN_uid { "uid" };
    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_creatorName { "creatorName" };
    static constexpr QLatin1String FN_msg { "msg" };
    static constexpr QLatin1String FN_createDate { "createDate" };
    static constexpr QLatin1String FN_isDeleted { "isDeleted" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };
    static constexpr QLatin1String FN_creatorImageFile { "creatorImageFile" };
    static constexpr QLatin1String FN_quoteUID { "quoteUID" };

    // "CardMessages": nothing is ever stored through this record.
    static const CardMessage::Meta &meta() { return CardMessage::meta(); }

    explicit SDCardMessageData(DecodeTag tag)
        : Record(tag)
    { }

    // Every readable message of the card, oldest first (equal times in the database's order).
    static Query getSql(const QString &cardUid, const QString &login);
    static Query getSqlByCardUid(const QString &cardUid);
    // The same restricted to one message.
    static Query getSqlForUid(const QString &uid, const QString &login);
    static Query getSqlForUid(const QString &uid);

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
