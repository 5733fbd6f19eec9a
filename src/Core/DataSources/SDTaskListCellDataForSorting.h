#pragma once

#include "Core/Records/SDRecord.h"
#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace velmora {

class Row;

// One task of a list as the re-sort by term, marker or creation time reads it: a row of the
// list's re-sort SELECT (SDTaskListDataSource::sql with forRearange and allFields). A plain value
// of the tasks table, dropped after the re-sort; it holds no task node.
//
// Giving orderNew a different value (a NaN differs from everything) raises orderNewUsn by one
// (it stays at the largest 32-bit value once there) and sets usn to 0; the same value changes
// nothing. Two records are equal when their ids are (both absent counts as equal); the hash is
// the id.
class SDTaskListCellDataForSorting
{
public:
    static constexpr QLatin1StringView FN_id { "id" };
    static constexpr QLatin1StringView FN_uid { "uid" };
    static constexpr QLatin1StringView FN_termBegin { "termBegin" };
    static constexpr QLatin1StringView FN_termEnd { "termEnd" };
    static constexpr QLatin1StringView FN_customerTermBegin { "customerTermBegin" };
    static constexpr QLatin1StringView FN_customerTermEnd { "customerTermEnd" };
    static constexpr QLatin1StringView FN_customerIsCurrentUser { "customerIsCurrentUser" };
    static constexpr QLatin1StringView FN_createTime { "createTime" };
    static constexpr QLatin1StringView FN_markerOrderInt { "markerOrderInt" };
    static constexpr QLatin1StringView FN_parentUid { "parentUid" };
    static constexpr QLatin1StringView FN_projectUid { "projectUid" };
    static constexpr QLatin1StringView FN_orderNew { "orderNew" };
    static constexpr QLatin1StringView FN_orderNewUsn { "orderNewUsn" };
    static constexpr QLatin1StringView FN_usn { "usn" };

    static QString databaseTableName() { return QStringLiteral("Tasks"); }

    // Reads the columns by name. A column that may be absent gives an absent value when it is
    // NULL or missing from the row; "customerIsCurrentUser", "orderNew", "orderNewUsn" and "usn"
    // must be present and not NULL.
    static Result<SDTaskListCellDataForSorting> fromRow(const Row &row);

    // What a save of the record would write: "id", "uid", "orderNew", "orderNewUsn", "usn".
    void encode(SDRecord::ColumnValues &to) const;

    std::optional<qint64> id;
    std::optional<QString> uid;
    std::optional<QDateTime> termBegin;
    std::optional<QDateTime> termEnd;
    std::optional<QDateTime> customerTermBegin;
    std::optional<QDateTime> customerTermEnd;
    bool customerIsCurrentUser = false;
    std::optional<QDateTime> createTime;
    std::optional<qint32> markerOrderInt;
    std::optional<QString> parentUid;
    std::optional<QString> projectUid;

    double orderNew() const { return m_orderNew; }
    void setOrderNew(double value);
    qint32 orderNewUsn() const { return m_orderNewUsn; }
    void setOrderNewUsn(qint32 value) { m_orderNewUsn = value; }
    qint32 usn() const { return m_usn; }
    void setUsn(qint32 value) { m_usn = value; }

    bool operator==(const SDTaskListCellDataForSorting &other) const { return id == other.id; }

private:
    SDTaskListCellDataForSorting() = default;

    double m_orderNew = 0;
    qint32 m_orderNewUsn = 0;
    qint32 m_usn = 0;
};

inline size_t qHash(const SDTaskListCellDataForSorting &record, size_t seed = 0)
{
    return ::qHash(record.id.value_or(0), seed);
}

} // namespace velmora

template <> struct std::hash<velmora::SDTaskListCellDataForSorting>
{
    size_t operator()(const velmora::SDTaskListCellDataForSorting &record) const noexcept
    {
        return std::hash<qint64>()(record.id.value_or(0));
    }
};
