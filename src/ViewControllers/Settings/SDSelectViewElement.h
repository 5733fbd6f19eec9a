#pragma once

#include <QString>

namespace velmora {

// One choice of a pick list: the text shown and the value it stands for.
struct SDSelectViewElement
{
    QString title;
    QString uid;

    bool operator==(const SDSelectViewElement &) const = default;
};

} // namespace velmora
