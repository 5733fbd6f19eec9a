#pragma once

#include <QString>

#include <optional>

namespace velmora {

// What an applied change document yields besides the data: the server's order mark of the set
// of changes. A batch document's integer mark is kept as its decimal text ("42"); a real-time
// document's mark is its text. Absent when the document had none of the expected kind.
struct ResultJSONData
{
    std::optional<QString> str_order;
};

} // namespace velmora
