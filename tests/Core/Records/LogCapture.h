/*
 * Records each log entry's level and message while an instance lives, so tests can read or count
 * messages by level. The constructor sets the level to Verbose and adds an observer. The
 * destructor removes the observer and sets the level to Debug. A mutex guards the list.
 */
#pragma once

#include "Core/Log/Log.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace velmora::test {

// Collects the log entries written while it lives, at every level.
class LogCapture
{
public:
    LogCapture()
    {
        Log::setLevel(Log::Level::Verbose);
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            std::lock_guard lock(m_mutex);
            m_entries.push_back({entry.level, entry.message});
        });
    }
    ~LogCapture()
    {
        Log::removeObserver(m_id);
        Log::setLevel(Log::Level::Debug);
    }

    QStringList messages(Log::Level level) const
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const auto &[l, message] : m_entries)
            if (l == level)
                out << message;
        return out;
    }
    int count(Log::Level level) const { return int(messages(level).size()); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<Log::Level, QString>> m_entries;
    int m_id = 0;
};

} // namespace velmora::test
