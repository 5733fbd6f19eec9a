#pragma once

#include <QtGlobal>

#include <optional>

namespace velmora {

// The vocabulary of a task's recurrence rule. Raw values are what the task's series columns
// store and what the sync server sends, so they never change.

// Kind of rule; None = the task does not repeat.
enum class VLTaskSeriesType : int { None = 0, Daily = 1, Weekly = 2, Monthly = 3, Yearly = 4 };

// Unit of the interval of a Daily rule.
enum class VLTaskSeriesAfterType : int {
    EveryDay = 1,
    EveryWeek = 2,
    EveryMonth = 3,
    EveryYear = 4
};

// Which occurrence of a weekday within a month: first to fourth, or last.
enum class VLTaskSeriesWeekType : int {
    None = 0,
    Week1 = 1,
    Week2 = 2,
    Week3 = 3,
    Week4 = 4,
    WeekLast = 5
};

// Monthly rule on a day number, or on an n-th weekday.
enum class VLTaskSeriesMonthType : int { Every = 1, WithWeekType = 2 };

// Yearly rule on a day number, or on an n-th weekday.
enum class VLTaskSeriesYearType : int { Every = 1, WithWeekType = 2 };

// A weekday numbered from Monday, as Qt's QDate::dayOfWeek() numbers it.
enum class VLTaskSeriesWeekDay : int {
    Mon = 1,
    Tue = 2,
    Wed = 3,
    Thu = 4,
    Fri = 5,
    Sat = 6,
    Sun = 7
};

enum class VLTaskSeriesMonth : int {
    Jan = 1,
    Feb = 2,
    Mar = 3,
    Apr = 4,
    May = 5,
    Jun = 6,
    Jul = 7,
    Aug = 8,
    Sep = 9,
    Oct = 10,
    Nov = 11,
    Dec = 12
};

// The raw values each enumeration accepts; a value outside builds no case.
template <typename E> struct VLTaskSeriesRawRange;
template <> struct VLTaskSeriesRawRange<VLTaskSeriesType>
{
    static constexpr int min = 0, max = 4;
};
template <> struct VLTaskSeriesRawRange<VLTaskSeriesAfterType>
{
    static constexpr int min = 1, max = 4;
};
template <> struct VLTaskSeriesRawRange<VLTaskSeriesWeekType>
{
    static constexpr int min = 0, max = 5;
};
template <> struct VLTaskSeriesRawRange<VLTaskSeriesMonthType>
{
    static constexpr int min = 1, max = 2;
};
template <> struct VLTaskSeriesRawRange<VLTaskSeriesYearType>
{
    static constexpr int min = 1, max = 2;
};
template <> struct VLTaskSeriesRawRange<VLTaskSeriesWeekDay>
{
    static constexpr int min = 1, max = 7;
};
template <> struct VLTaskSeriesRawRange<VLTaskSeriesMonth>
{
    static constexpr int min = 1, max = 12;
};

// The case of a raw value, or nothing when the enumeration has no such case.
template <typename E> constexpr std::optional<E> vlTaskSeriesFromRaw(qint64 raw)
{
    if (raw < VLTaskSeriesRawRange<E>::min || raw > VLTaskSeriesRawRange<E>::max)
        return std::nullopt;
    return static_cast<E>(raw);
}

template <typename E> constexpr int vlTaskSeriesRaw(E value)
{
    return static_cast<int>(value);
}

// A set of weekdays held as a bit mask (Mon 1, Tue 2, Wed 4, ... Sun 64), as the recurrence
// editor's weekday grid and the seven weekday columns exchange it.
class VLTaskSeriesWeek
{
public:
    static const VLTaskSeriesWeek Mon;
    static const VLTaskSeriesWeek Tue;
    static const VLTaskSeriesWeek Wed;
    static const VLTaskSeriesWeek Thu;
    static const VLTaskSeriesWeek Fri;
    static const VLTaskSeriesWeek Sat;
    static const VLTaskSeriesWeek Sun;
    static const VLTaskSeriesWeek None;
    static const VLTaskSeriesWeek All;

    constexpr VLTaskSeriesWeek() = default;
    constexpr explicit VLTaskSeriesWeek(quint32 rawValue)
        : m_raw(rawValue)
    { }

    // The one-day set of a weekday (Mon 1 ... Sun 7).
    static constexpr VLTaskSeriesWeek day(VLTaskSeriesWeekDay weekday)
    {
        return VLTaskSeriesWeek(1u << (vlTaskSeriesRaw(weekday) - 1));
    }

    constexpr quint32 rawValue() const { return m_raw; }
    constexpr bool isEmpty() const { return m_raw == 0; }

    constexpr bool contains(VLTaskSeriesWeek other) const
    {
        return (m_raw & other.m_raw) == other.m_raw;
    }
    constexpr bool contains(VLTaskSeriesWeekDay weekday) const { return contains(day(weekday)); }
    constexpr bool isSubset(VLTaskSeriesWeek of) const { return of.contains(*this); }
    constexpr bool isSuperset(VLTaskSeriesWeek of) const { return contains(of); }
    constexpr bool isDisjoint(VLTaskSeriesWeek with) const { return (m_raw & with.m_raw) == 0; }

    constexpr void insert(VLTaskSeriesWeek other) { m_raw |= other.m_raw; }
    constexpr void remove(VLTaskSeriesWeek other) { m_raw &= ~other.m_raw; }

    constexpr VLTaskSeriesWeek unite(VLTaskSeriesWeek other) const
    {
        return VLTaskSeriesWeek(m_raw | other.m_raw);
    }
    constexpr VLTaskSeriesWeek intersection(VLTaskSeriesWeek other) const
    {
        return VLTaskSeriesWeek(m_raw & other.m_raw);
    }
    constexpr VLTaskSeriesWeek subtracting(VLTaskSeriesWeek other) const
    {
        return VLTaskSeriesWeek(m_raw & ~other.m_raw);
    }
    constexpr VLTaskSeriesWeek symmetricDifference(VLTaskSeriesWeek other) const
    {
        return VLTaskSeriesWeek(m_raw ^ other.m_raw);
    }

    constexpr VLTaskSeriesWeek operator|(VLTaskSeriesWeek other) const { return unite(other); }
    constexpr VLTaskSeriesWeek operator&(VLTaskSeriesWeek other) const
    {
        return intersection(other);
    }
    constexpr VLTaskSeriesWeek &operator|=(VLTaskSeriesWeek other)
    {
        insert(other);
        return *this;
    }
    constexpr VLTaskSeriesWeek &operator&=(VLTaskSeriesWeek other)
    {
        m_raw &= other.m_raw;
        return *this;
    }

    constexpr bool operator==(const VLTaskSeriesWeek &) const = default;

private:
    quint32 m_raw = 0;
};

inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Mon { 1 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Tue { 2 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Wed { 4 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Thu { 8 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Fri { 16 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Sat { 32 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::Sun { 64 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::None { 0 };
inline constexpr VLTaskSeriesWeek VLTaskSeriesWeek::All { 127 };

} // namespace velmora
