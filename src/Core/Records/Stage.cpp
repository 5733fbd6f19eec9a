/*
 * Maps a board's stages to the "Stages" table and to server dictionaries. Meta names the table and
 * its columns, and copies "UID", "Name" and "Color" after its base's keys. decode and encode move
 * the fields between a row and column values. calcNextOrderNew reads the current extreme order
 * inside a caller's block, through a given queue, or through the open database's queue. newStage
 * picks between these forms by whether it is given a Database.
 */
#include "Core/Records/Stage.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"

namespace velmora {

const Stage::Meta &Stage::meta()
{
    // One instance is shared by every caller; C++ initialises it once, on the first call, even
    // across threads.
    static const Meta instance {};
    return instance;
}

QString Stage::Meta::databaseTableName() const
{
    return QStringLiteral("Stages");
}

std::optional<QString> Stage::Meta::roza() const
{
    return QStringLiteral("RozaStages");
}

QString Stage::Meta::shortLabel() const
{
    return QStringLiteral("stages");
}

void Stage::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    t.column(FN_uid, QStringLiteral("TEXT")).notNull();
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_color, QStringLiteral("TEXT"));
    t.column(FN_boardUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_orderNew, QStringLiteral("DOUBLE")).notNull();
}

Result<void> Stage::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // Each step returns at the first failure, so resDic may already hold the base keys and some of
    // the stage's keys when an error comes back.
    if (Result<void> r = SDRecord::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("UID"), FN_uid);
        !r.ok())
        return r;
    if (Result<void> r
        = updateField(inDic, inRow, resDic, resType, QStringLiteral("Name"), FN_name);
        !r.ok())
        return r;
    // boardUid and orderNew get no key here; addObjectsToJSON conveys the order by each stage's
    // position in its board's list.
    return updateField(inDic, inRow, resDic, resType, QStringLiteral("Color"), FN_color);
}

Stage::Stage(const QString &uid, const QString &name, const QString &boardUid,
    const std::optional<QString> &color, std::optional<double> orderNew)
    : m_uid(uid)
    , m_name(name)
    , m_color(color)
    , m_boardUid(boardUid)
    , m_orderNew(orderNew)
{ }

Result<double> Stage::calcNextOrderNew(bool asc, Database &db)
{
    // The query has no board filter, so the extreme is taken over all stages. asc reads the
    // largest orderNew, otherwise the smallest. Example: stages at 1, 2 and 5 give 6 with asc and
    // 0 without.
    Result<QVariant> edge = db.fetchValue(asc
            ? QStringLiteral("select t.orderNew from stages t order by t.orderNew desc limit 1")
            : QStringLiteral("select t.orderNew from stages t order by t.orderNew asc limit 1"));
    if (!edge.ok())
        return edge.error();
    // An invalid value gives the starting order 1, and so does a value that is not a number.
    if (!edge->isValid())
        return 1.0;
    bool ok = false;
    const double value = edge->toDouble(&ok);
    if (!ok)
        return 1.0;
    return asc ? value + 1 : value - 1;
}

double Stage::calcNextOrderNew(bool asc, DbQueue &queue)
{
    // Runs the Database form on the queue and returns its result. A failure is logged and replaced
    // by 1, so callers always get a number.
    Result<double> order = queue.sync([asc](Database &db) { return calcNextOrderNew(asc, db); });
    if (!order.ok()) {
        VLOG_E(QStringLiteral("stage order not read: ") + order.error().detail);
        return 1.0;
    }
    return *order;
}

double Stage::calcNextOrderNew(bool asc)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("calcNextOrderNew: the database is not open"));
        return 1.0;
    }
    return calcNextOrderNew(asc, *queue);
}

Stage Stage::newStage(const QString &uid, const QString &name, const QString &boardUid,
    const std::optional<QString> &color, bool orderBottom, Database *db)
{
    double order = 1.0;
    // Both branches end with an order: here a read failure keeps 1, and the queue forms fall back
    // to 1 themselves.
    if (db) {
        Result<double> read = calcNextOrderNew(orderBottom, *db);
        if (read.ok())
            order = *read;
        else // The stage still gets a place; the board view re-orders by position.
            VLOG_E(QStringLiteral("stage order not read: ") + read.error().detail);
    } else {
        order = calcNextOrderNew(orderBottom);
    }
    return Stage(uid, name, boardUid, color.value_or(QString()), order);
}

bool Stage::addObjectsToJSON(
    QVariantMap &to, const QString &parentName, const QString &boardUid, Database &db)
{
    QVariantList list;
    std::optional<Error> failure;
    // In board order, so the server keeps the columns as the user arranged them.
    Result<void> r = db.forEach(
        QStringLiteral("SELECT * FROM Stages WHERE boardUid = ? ORDER BY orderNew, id"),
        { boardUid }, [&](const Row &row) {
            QVariantMap stage;
            // There is no server dictionary, so the row alone feeds updateDic in UPLOAD mode. A
            // mapping failure is kept, and returning false stops forEach, so one bad row drops the
            // whole list.
            Result<void> mapped = meta().updateDic(&db, nullptr, &row, stage, RESULT_TYPE::UPLOAD);
            if (!mapped.ok()) {
                failure = mapped.error();
                return false;
            }
            list << stage;
            return true;
        });
    // A failed read or a failed mapping leaves `to` untouched. The logged detail is the mapping's
    // when there is one.
    if (!r.ok() || failure) {
        VLOG_E(
            QStringLiteral("rows not fetched: ") + (failure ? failure->detail : r.error().detail));
        return false;
    }
    to.insert(parentName, list);
    return true;
}

Result<void> Stage::decode(const Row &row)
{
    // Every field is read before any member is assigned, so a failed read leaves the stage's own
    // members unchanged. The base's fields are decoded last.
    Result<QString> uid = RowRead::text(row, FN_uid);
    if (!uid.ok())
        return uid.error();
    Result<QString> name = RowRead::text(row, FN_name);
    if (!name.ok())
        return name.error();
    Result<QString> boardUid = RowRead::text(row, FN_boardUid);
    if (!boardUid.ok())
        return boardUid.error();
    Result<std::optional<QString>> color = RowRead::optionalText(row, FN_color);
    if (!color.ok())
        return color.error();
    Result<std::optional<double>> orderNew = RowRead::optionalReal(row, FN_orderNew);
    if (!orderNew.ok())
        return orderNew.error();
    m_uid = *uid;
    m_name = *name;
    m_boardUid = *boardUid;
    m_color = *color;
    m_orderNew = *orderNew;
    return SDRecord::decode(row);
}

void Stage::encode(ColumnValues &to) const
{
    SDRecord::encode(to);
    to.put(FN_uid, m_uid);
    to.put(FN_name, m_name);
    to.put(FN_boardUid, m_boardUid);
    to.put(FN_color, m_color ? QVariant(*m_color) : QVariant());
    to.put(FN_orderNew, m_orderNew ? QVariant(*m_orderNew) : QVariant());
}

} // namespace velmora
