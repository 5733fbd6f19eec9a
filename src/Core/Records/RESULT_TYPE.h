#pragma once

#include <QString>

namespace velmora {

// The direction of one run of a record class's server key map (`updateDic`):
// INSERT fills a new row from a server dictionary, UPDATE merges a server dictionary into a
// stored row by the field counters, UPLOAD turns a stored row into the record's upload object.
enum class RESULT_TYPE { INSERT = 0, UPDATE = 1, UPLOAD = 2 };

inline QString resultTypeName(RESULT_TYPE type)
{
    switch (type) {
    case RESULT_TYPE::INSERT: return QStringLiteral("INSERT");
    case RESULT_TYPE::UPDATE: return QStringLiteral("UPDATE");
    case RESULT_TYPE::UPLOAD: return QStringLiteral("UPLOAD");
    }
    return QStringLiteral("UNKNOWN");
}

} // namespace velmora
