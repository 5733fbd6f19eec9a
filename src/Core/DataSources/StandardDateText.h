#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

// The standard description of a date in the lists' identity texts: the UTC reading as
// "yyyy-MM-dd HH:mm:ss" followed by " +0000". Used for display and identity only, never for SQL
// or stored values.
class StandardDateText
{
public:
    static QString of(const QDateTime &date);
};

} // namespace velmora
