#pragma once

#include <QString>

#include <optional>

namespace velmora {

// What an applied change document yields besides its records: the server's order mark of that
// set of changes, which the sync run acknowledges later. A plain value.
struct ResultJSONData
{
    std::optional<QString> str_order;
};

} // namespace velmora
