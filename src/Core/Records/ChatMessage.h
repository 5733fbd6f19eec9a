#pragma once

#include "Core/Records/EntityWithUid.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace velmora {

class Clock;
class DbQueue;

// What a task's and a card's chat message share (TaskMessage, CardMessage): one text message
// with its author, dates, soft-delete flag, quoted message and the feed's "not yet announced"
// mark. The owner's column and server key differ per class (Meta::ownerColumn()).
//
// The fields have no change rule: the chat's soft delete is a direct UPDATE that raises
// isDeletedUsn and sets usn to 0.
class ChatMessage : public EntityWithUid
{
public:
    class Meta : public EntityWithUid::Meta
    {
    public:
        virtual QString ownerColumn() const = 0;
        virtual QString ownerServerKey() const = 0;

        // The base's keys, then the owner, "EmailCreator", "Msg", "Deleted", "DateCreate",
        // "DateModify" and "QuoteUID". Failures of "Msg", "DateModify" and "QuoteUID" are
        // dropped; the others fail a new record. After the first insert only the text and the
        // deleted flag follow the server.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;

        // Inside the caller's transaction: removal rows for the non-draft messages of the owners,
        // then the messages.
        Result<void> removeMessagesOfOwners(Database &db, const QStringList &ownerUids) const;
    };

    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_msg { "msg" };
    static constexpr QLatin1String FN_msgUsn { "msgUsn" };
    static constexpr QLatin1String FN_isDeleted { "isDeleted" };
    static constexpr QLatin1String FN_isDeletedUsn { "isDeletedUsn" };
    static constexpr QLatin1String FN_createDate { "createDate" };
    static constexpr QLatin1String FN_modifyDate { "modifyDate" };
    static constexpr QLatin1String FN_nowDownloaded { "nowDownloaded" };
    static constexpr QLatin1String FN_quoteUID { "quoteUID" };

    // A new message of the signed-in user, written now: a new uid, not deleted, every counter 0,
    // not announced by the feed (nowDownloaded false).
    ChatMessage(const QString &ownerUid, const QString &msg, const std::optional<QString> &quoteUid,
        const Clock &clock);
    explicit ChatMessage(DecodeTag tag)
        : EntityWithUid(tag)
    { }

    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    const std::optional<QString> &msg() const { return m_msg; }
    void setMsg(const std::optional<QString> &value) { m_msg = value; }
    qint32 msgUsn() const { return m_msgUsn; }
    void setMsgUsn(qint32 value) { m_msgUsn = value; }
    bool isDeleted() const { return m_isDeleted; }
    void setIsDeleted(bool value) { m_isDeleted = value; }
    qint32 isDeletedUsn() const { return m_isDeletedUsn; }
    void setIsDeletedUsn(qint32 value) { m_isDeletedUsn = value; }
    const QDateTime &createDate() const { return m_createDate; }
    void setCreateDate(const QDateTime &value) { m_createDate = value; }
    const std::optional<QDateTime> &modifyDate() const { return m_modifyDate; }
    void setModifyDate(const std::optional<QDateTime> &value) { m_modifyDate = value; }
    bool nowDownloaded() const { return m_nowDownloaded; }
    void setNowDownloaded(bool value) { m_nowDownloaded = value; }
    const std::optional<QString> &quoteUID() const { return m_quoteUID; }
    void setQuoteUID(const std::optional<QString> &value) { m_quoteUID = value; }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

protected:
    const QString &ownerUid() const { return m_ownerUid; }
    void setOwnerUid(const QString &value) { m_ownerUid = value; }
    // Makes the owner's draft messages permanent: the number of messages changed, 0 when the
    // statement failed (logged: the drafts stay and are made permanent at the next save).
    static int setAllTempFilesIs0(DbQueue *queue, const Meta &meta, const QString &ownerUid);

private:
    const Meta &messageMeta() const;

    QString m_ownerUid;
    QString m_creatorEmail;
    std::optional<QString> m_msg;
    qint32 m_msgUsn = 0;
    bool m_isDeleted = false;
    qint32 m_isDeletedUsn = 0;
    QDateTime m_createDate;
    std::optional<QDateTime> m_modifyDate;
    bool m_nowDownloaded = false;
    std::optional<QString> m_quoteUID;
};

} // namespace velmora
