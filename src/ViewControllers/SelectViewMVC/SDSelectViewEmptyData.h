#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// What a pick list offers when it has nothing to choose from: a message and an add button whose
// handler runs after the list has closed.
struct SDSelectViewEmptyData
{
    QString message;
    std::optional<QString> buttonTitle;
    std::function<void()> buttonHandler;
};

} // namespace velmora
