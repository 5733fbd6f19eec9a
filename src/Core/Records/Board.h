#pragma once

#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Record.h"

#include <QStringList>

#include <optional>

namespace velmora {

class DataFolder;
class DbQueue;

// A kanban board: its stages are Stage rows (its server object carries them as "Stages"), its
// cards Card rows. Boards form a tree through parentUid and are ordered among their siblings by
// orderNew. Members are listed by login in three ".."-joined lists.
class Board : public Record<Board, EntityWithUid>
{
public:
    class Meta : public EntityWithUid::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // The base's keys, then "Name", "EmailCreator" (INSERT only), "UIDParent",
        // "PublicLinkStatus", "Collapsed", "Admins", "Favorite", "ShowDate", "Reads", "Color",
        // "Writes", "OrderNew" and the stage list "Stages" (written as Stage rows on the given
        // database); on INSERT the derived creatorIsCurrentUser. Any key missing on INSERT
        // fails the record.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_name { "name" };
    static constexpr QLatin1String FN_nameUsn { "nameUsn" };
    static constexpr QLatin1String FN_creatorEmail { "EmailCreator" };
    static constexpr QLatin1String FN_parentUid { "parentUid" };
    static constexpr QLatin1String FN_parentUidUsn { "parentUidUsn" };
    static constexpr QLatin1String FN_color { "color" };
    static constexpr QLatin1String FN_colorUsn { "colorUsn" };
    static constexpr QLatin1String FN_admins { "admins" };
    static constexpr QLatin1String FN_adminsUsn { "adminsUsn" };
    static constexpr QLatin1String FN_reads { "reads" };
    static constexpr QLatin1String FN_readsUsn { "readsUsn" };
    static constexpr QLatin1String FN_collapsed { "collapsed" };
    static constexpr QLatin1String FN_collapsedUsn { "collapsedUsn" };
    static constexpr QLatin1String FN_orderNew { "orderNew" };
    static constexpr QLatin1String FN_orderNewUsn { "orderNewUsn" };
    static constexpr QLatin1String FN_showDate { "showDate" };
    static constexpr QLatin1String FN_showDateUsn { "showDateUsn" };
    static constexpr QLatin1String FN_writes { "writes" };
    static constexpr QLatin1String FN_writesUsn { "writesUsn" };
    static constexpr QLatin1String FN_favorite { "favorite" };
    static constexpr QLatin1String FN_favoriteUsn { "favoriteUsn" };
    static constexpr QLatin1String FN_publicLinkStatus { "publicLinkStatus" };
    static constexpr QLatin1String FN_publicLinkStatusUsn { "publiclinkstatusUsn" };
    static constexpr QLatin1String FN_stages { "stages" };
    static constexpr QLatin1String FN_stagesUsn { "stagesUsn" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };

    // A new, unsaved board of the signed-in user: a favourite, order 0, every counter 0.
    explicit Board(const QString &name);
    explicit Board(DecodeTag tag)
        : Record(tag)
    { }

    // The setters of name, parentUid, color, admins, reads, writes, collapsed, orderNew,
    // showDate and publicLinkStatus follow the change rule (absent counts as a value; a NaN order
    // always differs). setStages() always counts: the board is sent again with its stage rows.
    // favorite, creatorEmail and creatorIsCurrentUser are plain.
    const QString &name() const { return m_name; }
    void setName(const QString &value) { changeTracked(m_name, value, m_nameUsn); }
    qint32 nameUsn() const { return m_nameUsn; }
    void setNameUsn(qint32 value) { m_nameUsn = value; }
    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    const std::optional<QString> &parentUid() const { return m_parentUid; }
    void setParentUid(const std::optional<QString> &value);
    qint32 parentUidUsn() const { return m_parentUidUsn; }
    void setParentUidUsn(qint32 value) { m_parentUidUsn = value; }
    const std::optional<QString> &color() const { return m_color; }
    void setColor(const std::optional<QString> &value);
    qint32 colorUsn() const { return m_colorUsn; }
    void setColorUsn(qint32 value) { m_colorUsn = value; }
    const std::optional<QString> &admins() const { return m_admins; }
    void setAdmins(const std::optional<QString> &value);
    qint32 adminsUsn() const { return m_adminsUsn; }
    void setAdminsUsn(qint32 value) { m_adminsUsn = value; }
    const std::optional<QString> &reads() const { return m_reads; }
    void setReads(const std::optional<QString> &value);
    qint32 readsUsn() const { return m_readsUsn; }
    void setReadsUsn(qint32 value) { m_readsUsn = value; }
    const std::optional<QString> &writes() const { return m_writes; }
    void setWrites(const std::optional<QString> &value);
    qint32 writesUsn() const { return m_writesUsn; }
    void setWritesUsn(qint32 value) { m_writesUsn = value; }
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool value) { changeTracked(m_collapsed, value, m_collapsedUsn); }
    qint32 collapsedUsn() const { return m_collapsedUsn; }
    void setCollapsedUsn(qint32 value) { m_collapsedUsn = value; }
    double orderNew() const { return m_orderNew; }
    void setOrderNew(double value) { changeTracked(m_orderNew, value, m_orderNewUsn); }
    qint32 orderNewUsn() const { return m_orderNewUsn; }
    void setOrderNewUsn(qint32 value) { m_orderNewUsn = value; }
    bool showDate() const { return m_showDate; }
    void setShowDate(bool value) { changeTracked(m_showDate, value, m_showDateUsn); }
    qint32 showDateUsn() const { return m_showDateUsn; }
    void setShowDateUsn(qint32 value) { m_showDateUsn = value; }
    bool favorite() const { return m_favorite; }
    void setFavorite(bool value) { m_favorite = value; }
    qint32 favoriteUsn() const { return m_favoriteUsn; }
    void setFavoriteUsn(qint32 value) { m_favoriteUsn = value; }
    bool publicLinkStatus() const { return m_publicLinkStatus; }
    void setPublicLinkStatus(bool value)
    {
        changeTracked(m_publicLinkStatus, value, m_publicLinkStatusUsn);
    }
    qint32 publicLinkStatusUsn() const { return m_publicLinkStatusUsn; }
    void setPublicLinkStatusUsn(qint32 value) { m_publicLinkStatusUsn = value; }
    const std::optional<QString> &stages() const { return m_stages; }
    void setStages(const std::optional<QString> &value)
    {
        m_stages = value;
        raiseCounter(m_stagesUsn);
    }
    qint32 stagesUsn() const { return m_stagesUsn; }
    void setStagesUsn(qint32 value) { m_stagesUsn = value; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    void setCreatorIsCurrentUser(bool value) { m_creatorIsCurrentUser = value; }

    // Places the board after the last board under `parentUid` (the root for none): the
    // greatest sibling order cut to a whole number, plus 1; 1 without siblings or when the read
    // fails (logged). `asc` does not change the result. Enters the queue.
    void calcNextOrderInt(DbQueue &queue, bool asc, const std::optional<QString> &parentUid);
    void calcNextOrderInt(bool asc, const std::optional<QString> &parentUid);

    // The role of `login` (the signed-in user) in this board, the one rule of the board view,
    // the card panel, the navigator and the board editor: CREATOR when the user created it,
    // else ADMIN, WRITER or READOR by the first of admins, writes, reads that holds the login as
    // a whole entry (ASCII letters in either case); READOR when no list does, or without a
    // login, so a user the board does not name gets the least rights, never those of another
    // board.
    BOARD_ROLES userRole(const QString &login) const;
    // CREATOR and ADMIN manage the board: stages, its settings, its public link and forms.
    static bool managesBoard(BOARD_ROLES role)
    {
        return role == BOARD_ROLES::CREATOR || role == BOARD_ROLES::ADMIN;
    }
    // Every role but READOR moves, deletes and edits cards.
    static bool editsCards(BOARD_ROLES role) { return role != BOARD_ROLES::READOR; }

    // Inside the caller's block: the uids of all descendant boards, children first, cycle-safe.
    static Result<QStringList> getSubboardUids(Database &db, const QStringList &parentUids);
    // Deletes the board's subtree in one transaction: the cards of every board in it with their
    // attachments and messages (removal rows for the non-drafts), then the boards the user
    // created (with removal rows); stage rows stay. Attachment bytes go after the commit, except
    // those of files still linked elsewhere. False when the transaction failed (logged; nothing
    // changed). Refreshing the views and starting a sync is the caller's.
    static bool deleteBoard(DbQueue &queue, const QString &boardUid, const DataFolder &folder);
    static bool deleteBoard(const QString &boardUid);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

protected:
    // The update that stores a changed parent also cuts the parent ring it closed (ParentRings),
    // in the same transaction; when the cut falls on this board, it takes the stored result.
    bool needsAfterUpdate(const QStringList &columns) const override;
    Result<void> afterUpdate(Database &db, const QStringList &columns) override;

private:
    QString m_name;
    qint32 m_nameUsn = 0;
    QString m_creatorEmail;
    std::optional<QString> m_parentUid;
    qint32 m_parentUidUsn = 0;
    bool m_parentMoved = false; // the parent was changed since the row was read or stored
    std::optional<QString> m_color;
    qint32 m_colorUsn = 0;
    std::optional<QString> m_admins;
    qint32 m_adminsUsn = 0;
    std::optional<QString> m_reads;
    qint32 m_readsUsn = 0;
    std::optional<QString> m_writes;
    qint32 m_writesUsn = 0;
    bool m_collapsed = false;
    qint32 m_collapsedUsn = 0;
    double m_orderNew = 0;
    qint32 m_orderNewUsn = 0;
    bool m_showDate = false;
    qint32 m_showDateUsn = 0;
    bool m_favorite = false;
    qint32 m_favoriteUsn = 0;
    bool m_publicLinkStatus = false;
    qint32 m_publicLinkStatusUsn = 0;
    std::optional<QString> m_stages;
    qint32 m_stagesUsn = 0;
    bool m_creatorIsCurrentUser = false;
};

} // namespace velmora
