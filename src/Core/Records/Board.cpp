/*
 * Stores boards in the local database and reconciles them with the server. Meta lays out the
 * "Boards" table, whose removal rows go to "BoardRem"; most value columns are paired with a "…Usn"
 * counter column that defaults to 0 and is raised by the change-tracked setters. updateDic maps
 * server keys onto those columns, and needs the database for the stage list. decode and encode
 * move a board between a row and the object. deleteBoard removes a board's whole subtree in one
 * transaction and deletes attachment files only after the commit, while afterUpdate cuts any
 * parent cycle closed by a stored parent change.
 */
#include "Core/Records/Board.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/Card.h"
#include "Core/Records/CreatorRule.h"
#include "Core/Records/File.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/ParentRings.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RowFields.h"
#include "Core/Records/SqlJson.h"
#include "Core/Records/TreeWalk.h"

#include <cmath>
#include <limits>

namespace velmora {

const Board::Meta &Board::meta()
{
    // A function-local static, built once on first use and shared by every Board.
    static const Meta instance {};
    return instance;
}

QString Board::Meta::databaseTableName() const
{
    return QStringLiteral("Boards");
}

std::optional<QString> Board::Meta::databaseRemTableName() const
{
    return QStringLiteral("BoardRem");
}

std::optional<QString> Board::Meta::roza() const
{
    return QStringLiteral("RozaBoards");
}

QString Board::Meta::shortLabel() const
{
    return QStringLiteral("boards");
}

void Board::Meta::createColumns(TableDefinition &t) const
{
    // The base columns come first. name and creatorEmail may not be NULL, and creatorEmail and
    // creatorIsCurrentUser have no counter column.
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_nameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_parentUid, QStringLiteral("TEXT"));
    t.column(FN_parentUidUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_color, QStringLiteral("TEXT"));
    t.column(FN_colorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_admins, QStringLiteral("TEXT"));
    t.column(FN_adminsUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_reads, QStringLiteral("TEXT"));
    t.column(FN_readsUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_collapsed, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_collapsedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_orderNew, QStringLiteral("DOUBLE"));
    t.column(FN_orderNewUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_showDate, QStringLiteral("TEXT"));
    t.column(FN_showDateUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_writes, QStringLiteral("TEXT"));
    t.column(FN_writesUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_favorite, QStringLiteral("TEXT"));
    t.column(FN_favoriteUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_publicLinkStatus, QStringLiteral("BOOLEAN"));
    t.column(FN_publicLinkStatusUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_stages, QStringLiteral("TEXT"));
    t.column(FN_stagesUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

Result<void> Board::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // Fields are processed in order and the first failure is returned at once, so later keys are
    // not processed.
    if (Result<void> r = EntityWithUid::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_name"),
            QStringLiteral("Name"), FN_nameUsn, FN_name, EmptyText::StoresEmpty);
        !r.ok())
        return r;
    // EmailCreator is read without a server counter key, so it goes through the overload that
    // takes no counter.
    if (Result<void> r = updateField(
            inDic, inRow, resDic, resType, QStringLiteral("EmailCreator"), FN_creatorEmail);
        !r.ok())
        return r;
    // Each entry pairs a server counter key and server value key with their counter and value
    // columns, so the ten alike fields share one updateField call.
    struct Counted
    {
        const char *serverUsn;
        const char *server;
        QLatin1String columnUsn;
        QLatin1String column;
    };
    for (const Counted &f :
        { Counted { "usn_uid_parent", "UIDParent", FN_parentUidUsn, FN_parentUid },
            Counted { "usn_publiclinkstatus", "PublicLinkStatus", FN_publicLinkStatusUsn,
                FN_publicLinkStatus },
            Counted { "usn_collapsed", "Collapsed", FN_collapsedUsn, FN_collapsed },
            Counted { "usn_admins", "Admins", FN_adminsUsn, FN_admins },
            Counted { "usn_favorite", "Favorite", FN_favoriteUsn, FN_favorite },
            Counted { "usn_showdate", "ShowDate", FN_showDateUsn, FN_showDate },
            Counted { "usn_reads", "Reads", FN_readsUsn, FN_reads },
            Counted { "usn_color", "Color", FN_colorUsn, FN_color },
            Counted { "usn_writes", "Writes", FN_writesUsn, FN_writes },
            Counted { "usn_order", "OrderNew", FN_orderNewUsn, FN_orderNew } })
        if (Result<void> r
            = updateField(inDic, inRow, resDic, resType, QString::fromLatin1(f.serverUsn),
                QString::fromLatin1(f.server), f.columnUsn, f.column);
            !r.ok())
            return r;
    // The check comes after every other field, so a null database fails only at the stage list.
    if (!db)
        return Error::invalid(QStringLiteral("Boards: the stage list needs the database"));
    if (Result<void> r = updateArrayField(inDic, inRow, resDic, resType,
            QStringLiteral("usn_stages"), QStringLiteral("Stages"), FN_stagesUsn, FN_stages, *db);
        !r.ok())
        return r;
    // creatorIsCurrentUser is derived from the creator email for every result type except UPLOAD.
    if (resType != RESULT_TYPE::UPLOAD)
        CreatorRule::deriveCreatorIsCurrentUser(resDic, FN_creatorEmail);
    return {};
}

// Gets a fresh uid and takes the signed-in login as creator. favorite and creatorIsCurrentUser
// start true; order and counters stay 0.
Board::Board(const QString &name)
    : Record(RecordIdentity::newUid())
    , m_name(name)
    , m_creatorEmail(RecordIdentity::signedInLogin())
    , m_favorite(true)
    , m_creatorIsCurrentUser(true)
{ }

void Board::calcNextOrderInt(DbQueue &queue, bool, const std::optional<QString> &parentUid)
{
    // Two query texts are needed because "parentUid = ?" never matches NULL, so top-level boards
    // need "is null".
    const QString sql = parentUid
        ? QStringLiteral(
            "select orderNew from Boards where parentUid = ? order by orderNew desc limit 1")
        : QStringLiteral(
            "select orderNew from Boards where parentUid is null order by orderNew desc limit 1");
    const QVariantList args = parentUid ? QVariantList { *parentUid } : QVariantList {};
    Result<QVariant> last = queue.sync([&](Database &db) { return db.fetchValue(sql, args); });
    double next = 1.0;
    // On a failed read the order stays 1, and the failure is logged.
    if (!last.ok()) {
        VLOG_E(QStringLiteral("last board order not read: ") + last.error().detail);
    } else if (last->isValid()) {
        bool ok = false;
        const double value = last->toDouble(&ok);
        // A whole number, as the position has always been counted.
        if (ok && std::isfinite(value)
            && std::abs(value) < double(std::numeric_limits<qint32>::max()))
            next = std::trunc(value) + 1;
    }
    // Goes through changeTracked, so a changed order raises orderNewUsn.
    setOrderNew(next);
}

void Board::calcNextOrderInt(bool asc, const std::optional<QString> &parentUid)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    // Without a queue the board still gets order 1, so a caller always ends with a usable order.
    if (!queue) {
        VLOG_E(QStringLiteral("calcNextOrderInt: the database is not open"));
        setOrderNew(1.0);
        return;
    }
    calcNextOrderInt(*queue, asc, parentUid);
}

BOARD_ROLES Board::userRole(const QString &login) const
{
    // The creator test uses the stored flag, not `login`. admins is checked before writes, so a
    // login in both lists is ADMIN. reads is never consulted: any login in neither admins nor
    // writes is READOR.
    if (m_creatorIsCurrentUser)
        return BOARD_ROLES::CREATOR;
    if (LoginList::containsLogin(m_admins, login))
        return BOARD_ROLES::ADMIN;
    if (LoginList::containsLogin(m_writes, login))
        return BOARD_ROLES::WRITER;
    return BOARD_ROLES::READOR;
}

Result<QStringList> Board::getSubboardUids(Database &db, const QStringList &parentUids)
{
    // The query selects the children of a set of parents bound as ?1; TreeWalk repeats it to
    // collect the descendants.
    return TreeWalk::descendants(db,
        QStringLiteral("select uid from boards where parentUid in ")
            + SqlJson::inList(QStringLiteral("?1")),
        parentUids);
}

bool Board::deleteBoard(DbQueue &queue, const QString &boardUid, const DataFolder &folder)
{
    // Kept outside the block, cleared on entry and filled only at its successful end, so it never
    // holds files from a failed run.
    std::vector<File> doomedFiles;
    Result<void> removed = queue.inTransaction([&](Database &db) -> Result<void> {
        doomedFiles.clear();
        Result<QStringList> subboards = getSubboardUids(db, { boardUid });
        if (!subboards.ok())
            return subboards.error();
        // The whole subtree is bound as one JSON array parameter. A board A with children B and C
        // gives ["B","C","A"], children first.
        const QString boards = SqlJson::array(*subboards + QStringList { boardUid });
        Result<QStringList> cards = db.fetchStrings(
            QStringLiteral("select uid from cards where board in ") + SqlJson::inList(),
            { boards });
        if (!cards.ok())
            return cards.error();
        // The attachment files of the removed cards are returned rather than deleted here, so that
        // their bytes can be removed after the commit.
        Result<std::vector<File>> files = Card::removeCards(db, *cards);
        if (!files.ok())
            return files.error();
        // Removal rows are written before the delete, because this select reads the board rows
        // that the next statement removes. "or ignore" keeps an existing removal row from failing
        // the block; temporary boards and boards of other creators get none.
        if (Result<void> r = db.execute(
                QStringLiteral(
                    "insert or ignore into BoardRem (uid) select uid from boards where uid "
                    "in %1 and isTempEntity = 0 and creatorIsCurrentUser = 1 ")
                    .arg(SqlJson::inList()),
                { boards });
            !r.ok())
            return r;
        // Boards created by others stay in the table, although their cards were removed above.
        if (Result<void> r = db.execute(
                QStringLiteral("delete from boards where uid in %1 and creatorIsCurrentUser = 1")
                    .arg(SqlJson::inList()),
                { boards });
            !r.ok())
            return r;
        // Reached only when every statement succeeded, so files are handed out only for a block
        // that returned success.
        doomedFiles = std::move(*files);
        return {};
    });
    if (!removed.ok()) {
        VLOG_E(QStringLiteral("Fail board remove: ") + removed.error().detail);
        return false;
    }
    // Bytes go only after the commit, so a rolled-back transaction never leaves rows pointing at
    // deleted files.
    File::removeFilesFromDisk(doomedFiles, folder);
    return true;
}

bool Board::deleteBoard(const QString &boardUid)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("deleteBoard: the database is not open"));
        return false;
    }
    return deleteBoard(*queue, boardUid, DataFolder::shared());
}

Result<void> Board::decode(const Row &row)
{
    // RowFields gathers read errors, and f.result() checks them once after every field is read;
    // the base fields are decoded last.
    RowFields f(row);
    m_name = f.text(FN_name);
    m_nameUsn = f.int32(FN_nameUsn);
    m_creatorEmail = f.text(FN_creatorEmail);
    m_parentUid = f.optionalText(FN_parentUid);
    // A freshly read board has not moved, so afterUpdate will not run for it until setParentUid
    // records a change.
    m_parentMoved = false;
    m_parentUidUsn = f.int32(FN_parentUidUsn);
    m_color = f.optionalText(FN_color);
    m_colorUsn = f.int32(FN_colorUsn);
    m_admins = f.optionalText(FN_admins);
    m_adminsUsn = f.int32(FN_adminsUsn);
    m_reads = f.optionalText(FN_reads);
    m_readsUsn = f.int32(FN_readsUsn);
    m_collapsed = f.boolean(FN_collapsed);
    m_collapsedUsn = f.int32(FN_collapsedUsn);
    m_orderNew = f.realOrZero(FN_orderNew);
    m_orderNewUsn = f.int32(FN_orderNewUsn);
    m_showDate = f.booleanOrFalse(FN_showDate);
    m_showDateUsn = f.int32(FN_showDateUsn);
    m_writes = f.optionalText(FN_writes);
    m_writesUsn = f.int32(FN_writesUsn);
    m_favorite = f.booleanOrFalse(FN_favorite);
    m_favoriteUsn = f.int32(FN_favoriteUsn);
    m_publicLinkStatus = f.booleanOrFalse(FN_publicLinkStatus);
    m_publicLinkStatusUsn = f.int32(FN_publicLinkStatusUsn);
    m_stages = f.optionalText(FN_stages);
    m_stagesUsn = f.int32(FN_stagesUsn);
    m_creatorIsCurrentUser = f.boolean(FN_creatorIsCurrentUser);
    if (Result<void> r = f.result(); !r.ok())
        return r;
    return EntityWithUid::decode(row);
}

void Board::encode(ColumnValues &to) const
{
    // An absent optional encodes as a null QVariant, so the column stores NULL.
    auto text = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    EntityWithUid::encode(to);
    to.put(FN_name, m_name);
    to.put(FN_nameUsn, m_nameUsn);
    to.put(FN_parentUid, text(m_parentUid));
    to.put(FN_parentUidUsn, m_parentUidUsn);
    to.put(FN_creatorEmail, m_creatorEmail);
    to.put(FN_color, text(m_color));
    to.put(FN_colorUsn, m_colorUsn);
    to.put(FN_admins, text(m_admins));
    to.put(FN_adminsUsn, m_adminsUsn);
    to.put(FN_reads, text(m_reads));
    to.put(FN_readsUsn, m_readsUsn);
    to.put(FN_publicLinkStatus, m_publicLinkStatus);
    to.put(FN_publicLinkStatusUsn, m_publicLinkStatusUsn);
    to.put(FN_collapsed, m_collapsed);
    to.put(FN_collapsedUsn, m_collapsedUsn);
    to.put(FN_orderNew, m_orderNew);
    to.put(FN_orderNewUsn, m_orderNewUsn);
    to.put(FN_showDate, m_showDate);
    to.put(FN_showDateUsn, m_showDateUsn);
    to.put(FN_writes, text(m_writes));
    to.put(FN_writesUsn, m_writesUsn);
    to.put(FN_favorite, m_favorite);
    to.put(FN_favoriteUsn, m_favoriteUsn);
    to.put(FN_stages, text(m_stages));
    to.put(FN_stagesUsn, m_stagesUsn);
    to.put(FN_creatorIsCurrentUser, m_creatorIsCurrentUser);
}

// Out of line: inlined comparisons of optional texts make GCC warn falsely in callers.
void Board::setParentUid(const std::optional<QString> &value)
{
    // The move is flagged only when changeTracked reports a change, so setting the same parent
    // again does not trigger the ring check.
    if (changeTracked(m_parentUid, value, m_parentUidUsn))
        m_parentMoved = true;
}

// All three must hold: the parent changed, it is not the top level, and this update wrote the
// parentUid column.
bool Board::needsAfterUpdate(const QStringList &columns) const
{
    // Only a move under a parent can close a ring; a move to the top level cannot.
    return m_parentMoved && m_parentUid && columns.contains(QString(FN_parentUid));
}

Result<void> Board::afterUpdate(Database &db, const QStringList &columns)
{
    if (!needsAfterUpdate(columns))
        return {};
    // Starts the search from this board alone and gets back each link it broke.
    Result<std::vector<ParentRings::Broken>> cut
        = ParentRings::breakReachedFrom(db, recordMeta(), { uid() });
    if (!cut.ok())
        return cut.error();
    // Cleared after the cut succeeds, so a failed cut leaves the flag set and a later update
    // checks again.
    m_parentMoved = false;
    for (const ParentRings::Broken &broken : *cut) {
        // Only a break that falls on this board changes the object: the parent is cleared, its
        // counter is taken from the break, and the usn is set to 0.
        if (broken.uid != uid())
            continue;
        m_parentUid.reset();
        m_parentUidUsn = broken.parentUidUsn;
        setUsn(0);
    }
    return {};
}

// color, admins, reads and writes are out of line, like setParentUid; each raises its own counter
// through changeTracked.
void Board::setColor(const std::optional<QString> &value)
{
    changeTracked(m_color, value, m_colorUsn);
}

void Board::setAdmins(const std::optional<QString> &value)
{
    changeTracked(m_admins, value, m_adminsUsn);
}

void Board::setReads(const std::optional<QString> &value)
{
    changeTracked(m_reads, value, m_readsUsn);
}

void Board::setWrites(const std::optional<QString> &value)
{
    changeTracked(m_writes, value, m_writesUsn);
}

} // namespace velmora
