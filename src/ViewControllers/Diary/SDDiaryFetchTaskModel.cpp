/*
 * Builds a planner task model from one query row. A row without a uid yields none. Each term is
 * read either as a julian day number or as a stored date.
 */
#include "ViewControllers/Diary/SDDiaryFetchTaskModel.h"

#include "Core/Database/Row.h"

namespace velmora {

namespace {

// A term as the planner's query reads it: a julian day (a number, see DiaryLogic::fetchTasks)
// or the stored text.
std::optional<QDateTime> term(const Row &row, const QString &name)
{
    // A Double value is a julian day. 2440587.5 is the julian day of the Unix epoch, so 2440588.0
    // converts to noon on 1 January 1970, UTC.
    const QVariant value = row.value(name);
    if (value.typeId() != QMetaType::Double)
        return row.date(name);
    constexpr double unixEpochJulianDay = 2440587.5;
    constexpr double msecsPerDay = 86400000.0;
    return QDateTime::fromMSecsSinceEpoch(
        qRound64((value.toDouble() - unixEpochJulianDay) * msecsPerDay), Qt::UTC);
}

} // namespace

std::optional<SDDiaryFetchTaskModel> SDDiaryFetchTaskModel::fromRow(const Row &row)
{
    const std::optional<QString> uid = row.optionalText(QStringLiteral("uid"));
    // An empty uid counts as missing.
    if (!uid || uid->isEmpty())
        return std::nullopt;
    SDDiaryFetchTaskModel model;
    model.uid = *uid;
    model.termBegin = term(row, QStringLiteral("termBegin"));
    model.termEnd = term(row, QStringLiteral("termEnd"));
    model.markerUid = row.optionalText(QStringLiteral("markerUid"));
    model.name = row.optionalText(QStringLiteral("name"));
    // A null id column leaves id as none instead of reading as zero.
    if (!row.isNull(QStringLiteral("id")))
        model.id = row.int64(QStringLiteral("id"));
    return model;
}

} // namespace velmora
