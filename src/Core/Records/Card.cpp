/*
 * Implements the card record: its table layout, the mapping of server keys onto local columns with
 * per-field change counters, reading and writing rows, choosing a new card's order, and deleting
 * cards with what hangs off them. Reads go through one select that adds computed columns from
 * CardMessages and CardFiles, so decode accepts rows with or without them. Deletion runs in two
 * stages: removeCards does every database step inside the caller's transaction and hands back the
 * attachment files. Only after the commit does removeCardAndOtherData delete their bytes and
 * optionally refresh views and start a sync. Every order lookup ends in nextFrom, which falls back
 * to 1 on any failure.
 */
#include "Core/Records/Card.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/File.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RowFields.h"
#include "Core/Records/SqlJson.h"

namespace velmora {

namespace {

// Shared prefix of both card queries. It names the table by the alias c, so the appended clause
// must say "from cards c", and it ends in a space so that clause can follow directly. existMessage
// is a 0/1 flag and existFiles a count of the card's CardFiles rows. The two cover columns come
// from the CardFiles row whose uid equals the card's coverFile, and are null when none matches.
QString selectWithComputedColumns()
{
    return QStringLiteral("select *, (select Count(*) > 0 from CardMessages cm where c.uid = "
                          "cm.cardUid limit 1) as existMessage, "
                          "(select Count(*) from CardFiles cf where c.uid = cf.cardUid) as "
                          "existFiles, (select fileUid from CardFiles cf2 "
                          "where cf2.uid = c.coverFile) as coverImageUidFile, (select fileName "
                          "from CardFiles cf2 where cf2.uid = "
                          "c.coverFile) as coverImagePath ");
}

// With asc it reads the greatest order (descending, first row) so the new card goes after it;
// otherwise it reads the smallest so the card goes before it.
QString edgeOrderSql(bool asc)
{
    return asc ? QStringLiteral("select c.orderNew from cards c order by c.orderNew desc limit 1")
               : QStringLiteral("select c.orderNew from cards c order by c.orderNew asc limit 1");
}

// A failed read is logged and gives 1, as do an invalid QVariant and a value that does not convert
// to a number. Example: a greatest order of 7.5 with asc gives 8.5; a smallest order of 2 without
// asc gives 1.
double nextFrom(const Result<QVariant> &edge, bool asc)
{
    if (!edge.ok()) {
        VLOG_E(QStringLiteral("card order not read: ") + edge.error().detail);
        return 1.0;
    }
    if (!edge->isValid())
        return 1.0;
    bool ok = false;
    const double value = edge->toDouble(&ok);
    if (!ok)
        return 1.0;
    return asc ? value + 1 : value - 1;
}

} // namespace

const Card::Meta &Card::meta()
{
    static const Meta instance {};
    return instance;
}

QString Card::Meta::databaseTableName() const
{
    return QStringLiteral("Cards");
}

std::optional<QString> Card::Meta::databaseRemTableName() const
{
    return QStringLiteral("CardRem");
}

std::optional<QString> Card::Meta::roza() const
{
    return QStringLiteral("RozaCards");
}

QString Card::Meta::shortLabel() const
{
    return QStringLiteral("cards");
}

// Base columns come first. Each server-synced field has an INTEGER counter, NOT NULL with default
// 0, so rows inserted without it start at 0. createDate, the cover sizes and coverColor have no
// counter of their own.
void Card::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_nameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_board, QStringLiteral("TEXT"));
    t.column(FN_boardUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_comment, QStringLiteral("TEXT"));
    t.column(FN_commentUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_contact, QStringLiteral("TEXT"));
    t.column(FN_contactUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_cost, QStringLiteral("TEXT"));
    t.column(FN_costUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_orderNew, QStringLiteral("DOUBLE"));
    t.column(FN_orderNewUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_coverFile, QStringLiteral("TEXT"));
    t.column(FN_coverUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_createDate, QStringLiteral("DATE"));
    t.column(FN_dateMove, QStringLiteral("DATE"));
    t.column(FN_dateMoveUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_stage, QStringLiteral("TEXT"));
    t.column(FN_stageUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_status, QStringLiteral("TEXT"));
    t.column(FN_statusUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_user, QStringLiteral("TEXT"));
    t.column(FN_userUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_coverSizeY, QStringLiteral("TEXT"));
    t.column(FN_coverSizeX, QStringLiteral("TEXT"));
    t.column(FN_coverColor, QStringLiteral("TEXT"));
}

// Base keys first, then each field in turn; the first failure is returned and the remaining fields
// are not processed.
Result<void> Card::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityWithUid::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    // Name alone passes EmptyText::StoresEmpty; the other fields rely on updateField's default for
    // that argument.
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_name"),
            QStringLiteral("Name"), FN_nameUsn, FN_name, EmptyText::StoresEmpty);
        !r.ok())
        return r;
    // DateCreate has no counter key, so it uses the overload that takes only the server key and
    // the column.
    if (Result<void> r = updateDateField(
            inDic, inRow, resDic, resType, QStringLiteral("DateCreate"), FN_createDate);
        !r.ok())
        return r;
    // Pairs a server counter key and value key with the local counter and value columns; the keys
    // are Latin-1 literals turned into QString at each call.
    struct Counted
    {
        const char *serverUsn;
        const char *server;
        QLatin1String columnUsn;
        QLatin1String column;
    };
    // The last four entries all use usn_cover and coverUsn, so one counter governs the cover file,
    // colour and both sizes together.
    for (const Counted &f : { Counted { "usn_comment", "Comment", FN_commentUsn, FN_comment },
             Counted { "usn_board", "Board", FN_boardUsn, FN_board },
             Counted { "usn_stage", "Stage", FN_stageUsn, FN_stage },
             Counted { "usn_cost", "Cost", FN_costUsn, FN_cost },
             Counted { "usn_user", "User", FN_userUsn, FN_user },
             Counted { "usn_cover", "CoverFile", FN_coverUsn, FN_coverFile },
             Counted { "usn_cover", "CoverColor", FN_coverUsn, FN_coverColor },
             Counted { "usn_cover", "CoverSizeX", FN_coverUsn, FN_coverSizeX },
             Counted { "usn_cover", "CoverSizeY", FN_coverUsn, FN_coverSizeY } })
        if (Result<void> r
            = updateField(inDic, inRow, resDic, resType, QString::fromLatin1(f.serverUsn),
                QString::fromLatin1(f.server), f.columnUsn, f.column);
            !r.ok())
            return r;
    if (Result<void> r
        = updateDateField(inDic, inRow, resDic, resType, QStringLiteral("usn_datemove"),
            QStringLiteral("DateMove"), FN_dateMoveUsn, FN_dateMove);
        !r.ok())
        return r;
    return updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_order"),
        QStringLiteral("OrderNew"), FN_orderNewUsn, FN_orderNew);
}

// Members are initialised in declaration order; m_createDate is declared before m_dateMove, so
// m_dateMove copies the already-set creation time and both hold the same instant. The cost is
// present but holds an empty QString. The order is read through the given queue with asc, placing
// the card after every existing one.
Card::Card(const QString &name, const std::optional<QString> &stageUid,
    const std::optional<QString> &comment, const QString &boardUid, DbQueue &queue)
    : Record(RecordIdentity::newUid())
    , m_name(name)
    , m_board(boardUid)
    , m_comment(comment)
    , m_cost(QString())
    , m_orderNew(calcNextCardOrderNew(true, queue))
    , m_createDate(QDateTime::currentDateTimeUtc())
    , m_dateMove(m_createDate)
    , m_stage(stageUid)
{ }

// Same as the queue overload, but the order comes from the shared queue; if the database is not
// open it falls back to 1.
Card::Card(const QString &name, const std::optional<QString> &stageUid,
    const std::optional<QString> &comment, const QString &boardUid)
    : Record(RecordIdentity::newUid())
    , m_name(name)
    , m_board(boardUid)
    , m_comment(comment)
    , m_cost(QString())
    , m_orderNew(calcNextCardOrderNew(true))
    , m_createDate(QDateTime::currentDateTimeUtc())
    , m_dateMove(m_createDate)
    , m_stage(stageUid)
{ }

Card::Card(const QString &name, const std::optional<QString> &stageUid, const QString &boardUid,
    DbQueue &queue)
    : Card(name, stageUid, std::optional<QString>(), boardUid, queue)
{ }

Card::Card(const QString &name, const std::optional<QString> &stageUid, const QString &boardUid)
    : Card(name, stageUid, std::optional<QString>(), boardUid)
{ }

Card::Query Card::getSql(const QString &cardUid)
{
    return { selectWithComputedColumns()
            + QStringLiteral("from cards c where uid = ? order by c.orderNew asc"),
        { cardUid } };
}

// Same computed columns, filtered on the board column and sorted by orderNew, smallest first.
Card::Query Card::getSqlForBoard(const QString &boardUid)
{
    return { selectWithComputedColumns()
            + QStringLiteral("from cards c where board = ? order by c.orderNew asc"),
        { boardUid } };
}

// Reads on the given Database directly, so it can run inside an open block without entering the
// queue again.
double Card::calcNextCardOrderNew(bool asc, Database &db)
{
    return nextFrom(db.fetchValue(edgeOrderSql(asc)), asc);
}

// Enters the queue synchronously for one read; from inside a queue block use the Database overload
// instead.
double Card::calcNextCardOrderNew(bool asc, DbQueue &queue)
{
    return nextFrom(
        queue.sync([asc](Database &db) { return db.fetchValue(edgeOrderSql(asc)); }), asc);
}

// A null queue means the database is not open: this is logged and gives order 1 rather than a
// failure.
double Card::calcNextCardOrderNew(bool asc)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("calcNextCardOrderNew: the database is not open"));
        return 1.0;
    }
    return calcNextCardOrderNew(asc, *queue);
}

// An empty list returns no files before any query runs.
Result<std::vector<File>> Card::removeCards(Database &db, const QStringList &uids)
{
    if (uids.isEmpty())
        return std::vector<File>();
    // Narrows the request to uids still present in cards, so the later steps see only real cards;
    // the list is bound as one JSON array parameter.
    Result<QStringList> existing
        = db.fetchStrings(QStringLiteral("select uid from cards where uid in ") + SqlJson::inList(),
            { SqlJson::array(uids) });
    if (!existing.ok())
        return existing.error();
    if (existing->isEmpty())
        return std::vector<File>();
    // Attachments go first and their File records are kept for deletion from disk after the
    // commit; any error returns at once and leaves the rollback to the caller's transaction.
    Result<std::vector<File>> files = CardFile::meta().removeAttachmentsOfOwners(db, *existing);
    if (!files.ok())
        return files.error();
    if (Result<void> r = CardMessage::meta().removeMessagesOfOwners(db, *existing); !r.ok())
        return r.error();
    const QString cards = SqlJson::array(*existing);
    // Must run before the delete because it selects from cards. "insert or ignore" keeps a uid
    // already in CardRem from failing the step. Cards with isTempEntity other than 0 are deleted
    // without a removal entry.
    if (Result<void> r = db.execute(
            QStringLiteral("insert or ignore into CardRem (uid) select uid from cards where uid in "
                           "%1 and isTempEntity = 0")
                .arg(SqlJson::inList()),
            { cards });
        !r.ok())
        return r.error();
    if (Result<void> r = db.execute(
            QStringLiteral("delete from cards where uid in ") + SqlJson::inList(), { cards });
        !r.ok())
        return r.error();
    return files;
}

// An empty list returns true without opening a transaction.
bool Card::removeCardAndOtherData(
    DbQueue &queue, const QStringList &uids, bool needUpdate, const DataFolder &folder)
{
    if (uids.isEmpty())
        return true;
    // Filled inside the block through the by-reference capture and used only after the transaction
    // succeeded.
    std::vector<File> doomedFiles;
    Result<void> removed = queue.inTransaction([&](Database &db) -> Result<void> {
        Result<std::vector<File>> files = removeCards(db, uids);
        if (!files.ok())
            return files.error();
        doomedFiles = std::move(*files);
        return {};
    });
    if (!removed.ok()) {
        VLOG_E(QStringLiteral("failed remove task with error = ") + removed.error().detail);
        return false;
    }
    // Disk deletion waits for the commit, so a rolled-back deletion never loses attachment bytes.
    File::removeFilesFromDisk(doomedFiles, folder);
    if (needUpdate) {
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
    }
    return true;
}

// Uses the shared queue and data folder; a closed database is logged and reported as false.
bool Card::removeCardAndOtherData(const QStringList &uids, bool needUpdate)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("removeCardAndOtherData: the database is not open"));
        return false;
    }
    return removeCardAndOtherData(*queue, uids, needUpdate, DataFolder::shared());
}

// Every field is read before the accumulated RowFields result is checked, so the members are
// already overwritten when an error returns. The base's fields are decoded only after the card's
// own succeed.
Result<void> Card::decode(const Row &row)
{
    RowFields f(row);
    m_name = f.text(FN_name);
    m_nameUsn = f.int32(FN_nameUsn);
    m_board = f.optionalText(FN_board);
    m_boardUsn = f.int32(FN_boardUsn);
    m_comment = f.optionalText(FN_comment);
    m_commentUsn = f.int32(FN_commentUsn);
    m_contact = f.optionalText(FN_contact);
    m_contactUsn = f.int32(FN_contactUsn);
    m_cost = f.optionalText(FN_cost);
    m_costUsn = f.int32(FN_costUsn);
    m_orderNew = f.realOrZero(FN_orderNew);
    m_orderNewUsn = f.int32(FN_orderNewUsn);
    m_coverFile = f.optionalText(FN_coverFile);
    m_coverUsn = f.int32(FN_coverUsn);
    m_createDate = f.optionalDate(FN_createDate);
    m_dateMove = f.optionalDate(FN_dateMove);
    m_dateMoveUsn = f.int32(FN_dateMoveUsn);
    m_stage = f.optionalText(FN_stage);
    m_stageUsn = f.int32(FN_stageUsn);
    m_status = f.optionalText(FN_status);
    m_statusUsn = f.int32(FN_statusUsn);
    m_user = f.optionalText(FN_user);
    m_userUsn = f.int32(FN_userUsn);
    m_coverSizeY = f.optionalText(FN_coverSizeY);
    m_coverSizeX = f.optionalText(FN_coverSizeX);
    m_coverColor = f.optionalText(FN_coverColor);
    // A plain Cards row lacks the computed columns, which leaves existMessage false and existFiles
    // 0; any nonzero value such as 1 marks messages present.
    m_existMessage = f.optionalInt64(FN_existMessage).value_or(0) != 0;
    m_existFiles = f.optionalInt64(FN_existFiles).value_or(0);
    m_coverImageUidFile = f.optionalText(FN_coverImageUidFile);
    m_coverImagePath = f.optionalText(FN_coverImagePath);
    if (Result<void> r = f.result(); !r.ok())
        return r;
    return EntityWithUid::decode(row);
}

// Absent optionals become a null QVariant and are written as NULL. The computed columns are never
// written, since Cards has no such columns.
void Card::encode(ColumnValues &to) const
{
    auto text = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    auto date = [](const std::optional<QDateTime> &v) { return v ? QVariant(*v) : QVariant(); };
    EntityWithUid::encode(to);
    to.put(FN_name, m_name);
    to.put(FN_nameUsn, m_nameUsn);
    to.put(FN_board, text(m_board));
    to.put(FN_boardUsn, m_boardUsn);
    to.put(FN_comment, text(m_comment));
    to.put(FN_commentUsn, m_commentUsn);
    to.put(FN_contact, text(m_contact));
    to.put(FN_contactUsn, m_contactUsn);
    to.put(FN_cost, text(m_cost));
    to.put(FN_costUsn, m_costUsn);
    to.put(FN_coverFile, text(m_coverFile));
    to.put(FN_coverUsn, m_coverUsn);
    to.put(FN_createDate, date(m_createDate));
    to.put(FN_dateMove, date(m_dateMove));
    to.put(FN_dateMoveUsn, m_dateMoveUsn);
    to.put(FN_orderNew, m_orderNew);
    to.put(FN_orderNewUsn, m_orderNewUsn);
    to.put(FN_stage, text(m_stage));
    to.put(FN_stageUsn, m_stageUsn);
    to.put(FN_status, text(m_status));
    to.put(FN_statusUsn, m_statusUsn);
    to.put(FN_user, text(m_user));
    to.put(FN_userUsn, m_userUsn);
    to.put(FN_coverSizeY, text(m_coverSizeY));
    to.put(FN_coverSizeX, text(m_coverSizeX));
    to.put(FN_coverColor, text(m_coverColor));
}

// Out of line: inlined comparisons of optional texts make GCC warn falsely in callers.
void Card::setBoard(const std::optional<QString> &value)
{
    changeTracked(m_board, value, m_boardUsn);
}

void Card::setComment(const std::optional<QString> &value)
{
    changeTracked(m_comment, value, m_commentUsn);
}

void Card::setContact(const std::optional<QString> &value)
{
    changeTracked(m_contact, value, m_contactUsn);
}

void Card::setCost(const std::optional<QString> &value)
{
    changeTracked(m_cost, value, m_costUsn);
}

void Card::setCoverFile(const std::optional<QString> &value)
{
    // Shares coverUsn with setCoverColor, matching the single usn_cover counter of the server
    // keys.
    changeTracked(m_coverFile, value, m_coverUsn);
}

void Card::setCoverColor(const std::optional<QString> &value)
{
    changeTracked(m_coverColor, value, m_coverUsn);
}

void Card::setDateMove(const std::optional<QDateTime> &value)
{
    changeTracked(m_dateMove, value, m_dateMoveUsn);
}

void Card::setStage(const std::optional<QString> &value)
{
    changeTracked(m_stage, value, m_stageUsn);
}

void Card::setStatus(const std::optional<QString> &value)
{
    changeTracked(m_status, value, m_statusUsn);
}

void Card::setUser(const std::optional<QString> &value)
{
    changeTracked(m_user, value, m_userUsn);
}

} // namespace velmora
