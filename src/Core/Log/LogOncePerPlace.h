#pragma once

#include "Core/Log/Log.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

// A reporter that writes a warning the first time a place reports and stays quiet after: a wait
// or a job that repeats on every paint would otherwise fill the log. The guards' reports share
// this shape: place() names where it happened, describe() says what, where is the caller.
// Thread: the returned reporter may be called from any thread.
template <typename Report>
std::function<void(const Report &)> logOncePerPlace()
{
    struct Seen
    {
        std::mutex mutex;
        QSet<QString> places;
    };
    auto seen = std::make_shared<Seen>();
    return [seen](const Report &report) {
        {
            std::lock_guard lock(seen->mutex);
            const QString place = report.place();
            if (seen->places.contains(place))
                return;
            seen->places.insert(place);
        }
        Log::write(Log::Level::Warning, report.describe(), report.where.file_name(),
            report.where.function_name(), int(report.where.line()));
    };
}

} // namespace velmora
