#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

struct TaskSeriesColumns;

// The one-line description of a task's recurrence shown by the task panel, and the name tables
// it and the recurrence editor draw their words from.
//
// Words from text keys follow the interface language (SDLocalization); month and weekday names
// follow the locale passed in, which the program takes from QLocale::system() (the system's
// language, even when the interface language differs). Callable from any thread.
class TaskSeriesText
{
public:
    // Units of a Daily rule, indexed by VLTaskSeriesAfterType raw value - 1.
    static QStringList afterTypeNames();
    // Ordinals of a weekday in its month, indexed by VLTaskSeriesWeekType raw value - 1
    // (Week1 .. WeekLast).
    static QStringList weekCountNames();
    // Stand-alone month names, January first.
    static QStringList monthNames(const QLocale &locale);
    // Stand-alone weekday names, Monday first, Sunday last.
    static QStringList dayOfWeekNames(const QLocale &locale);
    // Short weekday names, Monday first, Sunday last (the weekday grid of the recurrence editor).
    static QStringList shortDayOfWeekNames(const QLocale &locale);

    // The line describing the rule, or nothing when the task does not repeat (kind not 1..4).
    // A value outside a name table's range gives an empty name; numbers are plain decimal digits.
    static std::optional<QString> seriesString(
        const TaskSeriesColumns &columns, const QLocale &locale);
};

} // namespace velmora
