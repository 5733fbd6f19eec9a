#pragma once

#include <QString>

namespace velmora {

// One choice of a pick list: the text shown and the value it stands for.
struct SettingsChoice
{
    QString title;
    QString uid;

    bool operator==(const SettingsChoice &) const = default;
};

} // namespace velmora
