#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class Row;

// One row of the day planner's query of its day: the task's uid (all the rebuild needs; names,
// terms and markers come from the task cache) and the columns the query reads beside it.
//
// A plain value; any thread.
struct SDDiaryFetchTaskModel
{
    std::optional<qint64> id;
    QString uid;
    std::optional<QDateTime> termBegin;
    std::optional<QDateTime> termEnd;
    std::optional<QString> markerUid;
    std::optional<QString> name;

    // None for a row without a uid (stored tasks always have one).
    static std::optional<SDDiaryFetchTaskModel> fromRow(const Row &row);
};

} // namespace velmora
