#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

class SDUserDefaults;

// The reminder setting: how long before a task's start its reminder fires. Stored as its raw
// value under "alarmsEnabled"; the custom case reads its minutes from "remindersN".
//
// | raw | case              | lead time               |
// |-----|-------------------|-------------------------|
// | 0   | disabled          | none scheduled          |
// | 1   | enabledInTime     | 0 s                     |
// | 2   | enabled5Minutes   | 300 s                   |
// | 3   | enabled10Minutes  | 600 s                   |
// | 4   | enabled15Minutes  | 900 s                   |
// | 5   | enabled30Minutes  | 1800 s (the default)    |
// | 6   | enabled60Minutes  | 3600 s                  |
// | 7   | enabledNMinutes   | "remindersN" × 60 s     |
//
// Thread: a plain value; the settings it reads are safe from any thread.
class SDAlarms
{
public:
    enum Case {
        disabled = 0,
        enabledInTime = 1,
        enabled5Minutes = 2,
        enabled10Minutes = 3,
        enabled15Minutes = 4,
        enabled30Minutes = 5,
        enabled60Minutes = 6,
        enabledNMinutes = 7,
    };

    // What start-up stores when "alarmsEnabled" is unset.
    static constexpr Case defaultCase = enabled30Minutes;

    constexpr SDAlarms(Case value)
        : m_case(value)
    { }

    // The case of a raw value; none outside 0 to 7.
    static std::optional<SDAlarms> fromRawValue(qint64 rawValue);
    // The case stored under "alarmsEnabled"; none when unset, not an integer or out of range.
    static std::optional<SDAlarms> stored(const SDUserDefaults &settings);

    // The choices offered in the preferences: raw values 0 to 6 in order. The custom case is
    // set only by the synchronised settings, for server minutes that match no preset.
    static const std::vector<SDAlarms> &allValues();

    Case value() const { return m_case; }
    int rawValue() const { return static_cast<int>(m_case); }

    // The lead time in seconds. The custom case reads "remindersN" (minutes, integer or
    // double); missing or not a finite number gives 0.
    double timeInterval(const SDUserDefaults &settings) const;

    // The text shown for the case, in the interface language. `forList` gives the same text;
    // it is kept for callers that distinguish the two.
    QString title(const SDUserDefaults &settings, bool forList = false) const;

    // The argument of the custom case's title: the stored minutes written as a double is
    // written ("45.0", "2.5"), "0" when missing or not a number.
    static QString customMinutesText(const SDUserDefaults &settings);

    friend bool operator==(SDAlarms a, SDAlarms b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(SDAlarms alarms, size_t seed = 0) noexcept
{
    return static_cast<size_t>(alarms.rawValue()) ^ seed;
}

} // namespace velmora
