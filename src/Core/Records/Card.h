#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Record.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

namespace velmora {

class DataFolder;
class DbQueue;
class File;

// One item on a kanban board: it lies in a stage (a Stage uid, "SuccessStage" or "FailStage"
// while archived, absent for unsorted), has a title, text, cost, responsible user, a cover (an
// attachment link or a colour), its chat (CardMessage) and attachments (CardFile).
class Card : public Record<Card, EntityWithUid>
{
public:
    class Meta : public EntityWithUid::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        // The deletion of a board takes its cards along.
        std::optional<DeletedWithOwner> deletedWithOwner() const override
        {
            return DeletedWithOwner { QStringLiteral("Board"), QStringLiteral("BoardRem") };
        }
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // The base's keys, then "Name", "DateCreate" (INSERT only), "Comment", "Board", "Stage",
        // "Cost", "User", the cover ("CoverFile", "CoverColor", "CoverSizeX", "CoverSizeY" under
        // the one counter "usn_cover"), "DateMove" and "OrderNew". status and contact stay
        // local. Any key missing on INSERT fails the record.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    // A statement and the values bound to it.
    struct Query
    {
        QString sql;
        QVariantList args;
    };

    static constexpr QLatin1String FN_name { "name" };
    static constexpr QLatin1String FN_nameUsn { "nameUsn" };
    static constexpr QLatin1String FN_board { "board" };
    static constexpr QLatin1String FN_boardUsn { "boardUsn" };
    static constexpr QLatin1String FN_comment { "comment" };
    static constexpr QLatin1String FN_commentUsn { "commentUsn" };
    static constexpr QLatin1String FN_contact { "contact" };
    static constexpr QLatin1String FN_contactUsn { "contactUsn" };
    static constexpr QLatin1String FN_cost { "cost" };
    static constexpr QLatin1String FN_costUsn { "costUsn" };
    static constexpr QLatin1String FN_orderNew { "orderNew" };
    static constexpr QLatin1String FN_orderNewUsn { "orderNewUsn" };
    static constexpr QLatin1String FN_coverFile { "coverFile" };
    static constexpr QLatin1String FN_coverUsn { "coverUsn" };
    static constexpr QLatin1String FN_createDate { "createDate" };
    static constexpr QLatin1String FN_dateMove { "dateMove" };
    static constexpr QLatin1String FN_dateMoveUsn { "dateMoveUsn" };
    static constexpr QLatin1String FN_stage { "stage" };
    static constexpr QLatin1String FN_stageUsn { "stageUsn" };
    static constexpr QLatin1String FN_status { "status" };
    static constexpr QLatin1String FN_statusUsn { "statusUsn" };
    static constexpr QLatin1String FN_user { "user" };
    static constexpr QLatin1String FN_userUsn { "userUsn" };
    static constexpr QLatin1String FN_coverSizeY { "CoverSizeY" };
    static constexpr QLatin1String FN_coverSizeX { "CoverSizeX" };
    static constexpr QLatin1String FN_coverColor { "coverColor" };
    // The computed columns of getSql().
    static constexpr QLatin1String FN_existMessage { "existMessage" };
    static constexpr QLatin1String FN_existFiles { "existFiles" };
    static constexpr QLatin1String FN_coverImageUidFile { "coverImageUidFile" };
    static constexpr QLatin1String FN_coverImagePath { "coverImagePath" };

    // A new, unsaved card after every card of every board: the cost is the empty text, it is
    // made and moved now, every counter 0. The queue is entered for the order: never inside a
    // block.
    Card(const QString &name, const std::optional<QString> &stageUid,
        const std::optional<QString> &comment, const QString &boardUid, DbQueue &queue);
    Card(const QString &name, const std::optional<QString> &stageUid,
        const std::optional<QString> &comment, const QString &boardUid);
    Card(const QString &name, const std::optional<QString> &stageUid, const QString &boardUid,
        DbQueue &queue);
    Card(const QString &name, const std::optional<QString> &stageUid, const QString &boardUid);
    explicit Card(DecodeTag tag)
        : Record(tag)
    { }

    // The setters of name, board, comment, stage, cost, contact, status, user, orderNew and
    // dateMove follow the change rule (absent counts as a value; a NaN order always differs);
    // coverFile and coverColor count under coverUsn. The cover sizes, createDate and the
    // computed fields are plain.
    const QString &name() const { return m_name; }
    void setName(const QString &value) { changeTracked(m_name, value, m_nameUsn); }
    qint32 nameUsn() const { return m_nameUsn; }
    void setNameUsn(qint32 value) { m_nameUsn = value; }
    const std::optional<QString> &board() const { return m_board; }
    void setBoard(const std::optional<QString> &value);
    qint32 boardUsn() const { return m_boardUsn; }
    void setBoardUsn(qint32 value) { m_boardUsn = value; }
    const std::optional<QString> &comment() const { return m_comment; }
    void setComment(const std::optional<QString> &value);
    qint32 commentUsn() const { return m_commentUsn; }
    void setCommentUsn(qint32 value) { m_commentUsn = value; }
    const std::optional<QString> &contact() const { return m_contact; }
    void setContact(const std::optional<QString> &value);
    qint32 contactUsn() const { return m_contactUsn; }
    void setContactUsn(qint32 value) { m_contactUsn = value; }
    const std::optional<QString> &cost() const { return m_cost; }
    void setCost(const std::optional<QString> &value);
    qint32 costUsn() const { return m_costUsn; }
    void setCostUsn(qint32 value) { m_costUsn = value; }
    double orderNew() const { return m_orderNew; }
    void setOrderNew(double value) { changeTracked(m_orderNew, value, m_orderNewUsn); }
    qint32 orderNewUsn() const { return m_orderNewUsn; }
    void setOrderNewUsn(qint32 value) { m_orderNewUsn = value; }
    const std::optional<QString> &coverFile() const { return m_coverFile; }
    void setCoverFile(const std::optional<QString> &value);
    const std::optional<QString> &coverColor() const { return m_coverColor; }
    void setCoverColor(const std::optional<QString> &value);
    const std::optional<QString> &coverSizeX() const { return m_coverSizeX; }
    void setCoverSizeX(const std::optional<QString> &value) { m_coverSizeX = value; }
    const std::optional<QString> &coverSizeY() const { return m_coverSizeY; }
    void setCoverSizeY(const std::optional<QString> &value) { m_coverSizeY = value; }
    qint32 coverUsn() const { return m_coverUsn; }
    void setCoverUsn(qint32 value) { m_coverUsn = value; }
    const std::optional<QDateTime> &createDate() const { return m_createDate; }
    void setCreateDate(const std::optional<QDateTime> &value) { m_createDate = value; }
    const std::optional<QDateTime> &dateMove() const { return m_dateMove; }
    void setDateMove(const std::optional<QDateTime> &value);
    qint32 dateMoveUsn() const { return m_dateMoveUsn; }
    void setDateMoveUsn(qint32 value) { m_dateMoveUsn = value; }
    const std::optional<QString> &stage() const { return m_stage; }
    void setStage(const std::optional<QString> &value);
    qint32 stageUsn() const { return m_stageUsn; }
    void setStageUsn(qint32 value) { m_stageUsn = value; }
    const std::optional<QString> &status() const { return m_status; }
    void setStatus(const std::optional<QString> &value);
    qint32 statusUsn() const { return m_statusUsn; }
    void setStatusUsn(qint32 value) { m_statusUsn = value; }
    const std::optional<QString> &user() const { return m_user; }
    void setUser(const std::optional<QString> &value);
    qint32 userUsn() const { return m_userUsn; }
    void setUserUsn(qint32 value) { m_userUsn = value; }

    bool existMessage() const { return m_existMessage; }
    void setExistMessage(bool value) { m_existMessage = value; }
    qint64 existFiles() const { return m_existFiles; }
    void setExistFiles(qint64 value) { m_existFiles = value; }
    const std::optional<QString> &coverImageUidFile() const { return m_coverImageUidFile; }
    void setCoverImageUidFile(const std::optional<QString> &value) { m_coverImageUidFile = value; }
    const std::optional<QString> &coverImagePath() const { return m_coverImagePath; }
    void setCoverImagePath(const std::optional<QString> &value) { m_coverImagePath = value; }

    // The query of one card with its computed columns; the uid (from a link, a notification, a
    // drop) is bound, never part of the text.
    static Query getSql(const QString &cardUid);
    // The same columns for the cards of one board, by order.
    static Query getSqlForBoard(const QString &boardUid);

    // The order of a new or moved card: the greatest order of all cards of all boards + 1
    // (`asc`), or the smallest - 1 (back from the archive); 1 without cards. Inside a block pass
    // its database; a failed read gives 1 (logged).
    static double calcNextCardOrderNew(bool asc, Database &db);
    static double calcNextCardOrderNew(bool asc, DbQueue &queue);
    static double calcNextCardOrderNew(bool asc);

    // Deletes the cards with their attachments and messages, in one transaction, recording the
    // deletions (not for drafts); the attachments' bytes go after the commit, except those of
    // files still linked elsewhere. With `needUpdate` the views refresh and a sync starts. An
    // empty list does nothing. False when the transaction failed (logged; nothing changed).
    static bool removeCardAndOtherData(
        DbQueue &queue, const QStringList &uids, bool needUpdate, const DataFolder &folder);
    static bool removeCardAndOtherData(const QStringList &uids, bool needUpdate = true);
    // Inside the caller's transaction: the part of the above that touches the database. Answers
    // the files whose bytes the caller deletes after the commit.
    static Result<std::vector<File>> removeCards(Database &db, const QStringList &uids);

    // Reads the computed columns when the query has them (getSql()); a plain row of "Cards"
    // reads them as none.
    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_name;
    qint32 m_nameUsn = 0;
    std::optional<QString> m_board;
    qint32 m_boardUsn = 0;
    std::optional<QString> m_comment;
    qint32 m_commentUsn = 0;
    std::optional<QString> m_contact;
    qint32 m_contactUsn = 0;
    std::optional<QString> m_cost;
    qint32 m_costUsn = 0;
    double m_orderNew = 0;
    qint32 m_orderNewUsn = 0;
    std::optional<QString> m_coverFile;
    qint32 m_coverUsn = 0;
    std::optional<QDateTime> m_createDate;
    std::optional<QDateTime> m_dateMove;
    qint32 m_dateMoveUsn = 0;
    std::optional<QString> m_stage;
    qint32 m_stageUsn = 0;
    std::optional<QString> m_status;
    qint32 m_statusUsn = 0;
    std::optional<QString> m_user;
    qint32 m_userUsn = 0;
    std::optional<QString> m_coverSizeY;
    std::optional<QString> m_coverSizeX;
    std::optional<QString> m_coverColor;
    bool m_existMessage = false;
    qint64 m_existFiles = 0;
    std::optional<QString> m_coverImageUidFile;
    std::optional<QString> m_coverImagePath;
};

} // namespace velmora
