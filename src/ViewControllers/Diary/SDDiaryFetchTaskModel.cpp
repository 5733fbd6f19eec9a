#include "ViewControllers/Diary/SDDiaryFetchTaskModel.h"

#include "Core/Database/Row.h"

namespace velmora {

std::optional<SDDiaryFetchTaskModel> SDDiaryFetchTaskModel::fromRow(const Row &row)
{
    const std::optional<QString> uid = row.optionalText(QStringLiteral("uid"));
    if (!uid || uid->isEmpty())
        return std::nullopt;
    SDDiaryFetchTaskModel model;
    model.uid = *uid;
    model.termBegin = row.date(QStringLiteral("termBegin"));
    model.termEnd = row.date(QStringLiteral("termEnd"));
    model.markerUid = row.optionalText(QStringLiteral("markerUid"));
    model.name = row.optionalText(QStringLiteral("name"));
    if (!row.isNull(QStringLiteral("id")))
        model.id = row.int64(QStringLiteral("id"));
    return model;
}

} // namespace velmora
