#pragma once

#include <QString>

#include <functional>

namespace velmora {

// What the entity editors ask of the services above them, injected so tests record the calls:
// the usage event. The view refresh and the sync request go through RecordHooks.
struct EditorServices
{
    std::function<void(const QString &event, const QString &additional, bool isMulti)> postEvent;
};

} // namespace velmora
