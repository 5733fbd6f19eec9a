/*
 * Builds the one-line recurrence description from the raw columns by branching on the kind and,
 * for monthly and yearly rules, on their sub-type, then joining localized words, plain numbers and
 * entries from name tables. Words from text keys follow the interface language, while month and
 * weekday names follow the locale passed in. Every table lookup goes through `nameAt`, so a raw
 * value outside a table gives an empty name instead of an out-of-range access. Numbers are printed
 * exactly as stored, zero or negative included.
 */
#include "Core/Task/TaskSeriesText.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Task/TaskSeriesColumns.h"

namespace velmora {

namespace {

QString tr(const char *key)
{
    // Every word of the line that does not come from `QLocale` passes through here.
    return SDLocalization::localizedStringForKey(QLatin1String(key));
}

// The entry for a 1-based raw value, empty text when the value lies outside the table.
QString nameAt(const QStringList &table, qint32 raw)
{
    // Example: a unit of 5 against the 4 Daily units, or a 0, gives an empty text.
    if (raw < 1 || raw > table.size())
        return QString();
    // Raw values are 1-based: raw 1 reads entry 0.
    return table.at(raw - 1);
}

QString number(qint32 value)
{
    // Plain digits without locale grouping, so 1000 stays "1000" in every language.
    return QString::number(value);
}

} // namespace

QStringList TaskSeriesText::afterTypeNames()
{
    return { tr("STR_TASK_SERIES_DAY"), tr("STR_TASK_SERIES_WEEK"), tr("STR_TASK_SERIES_MONTH"),
        tr("STR_TASK_SERIES_YEAR") };
}

QStringList TaskSeriesText::weekCountNames()
{
    return { tr("STR_TASK_RECURRENCE_WEEK1"), tr("STR_TASK_RECURRENCE_WEEK2"),
        tr("STR_TASK_RECURRENCE_WEEK3"), tr("STR_TASK_RECURRENCE_WEEK4"),
        tr("STR_TASK_RECURRENCE_WEEK_LAST") };
}

QStringList TaskSeriesText::monthNames(const QLocale &locale)
{
    QStringList names;
    for (int month = 1; month <= 12; ++month)
        names << locale.standaloneMonthName(month, QLocale::LongFormat);
    return names;
}

QStringList TaskSeriesText::dayOfWeekNames(const QLocale &locale)
{
    // Qt numbers weekdays Monday 1 .. Sunday 7, which is already the order wanted.
    QStringList names;
    for (int day = 1; day <= 7; ++day)
        names << locale.standaloneDayName(day, QLocale::LongFormat);
    return names;
}

QStringList TaskSeriesText::shortDayOfWeekNames(const QLocale &locale)
{
    // `dayName` rather than `standaloneDayName`, in short form, for the editor's compact grid.
    QStringList names;
    for (int day = 1; day <= 7; ++day)
        names << locale.dayName(day, QLocale::ShortFormat);
    return names;
}

std::optional<QString> TaskSeriesText::seriesString(
    const TaskSeriesColumns &c, const QLocale &locale)
{
    const QString colonSpace = QStringLiteral(": ");
    const QString space = QStringLiteral(" ");
    // Kinds outside 1..4 fall to the default and give no line at all.
    switch (c.seriesType) {
    case 1:
        // An interval of 2 with unit 1 reads as the Daily word, the "in" word, 2 and the first
        // unit name.
        return tr("STR_TASK_RECURRENCE_DAILY") + colonSpace + tr("STR_TASK_RECURRENCE_IN") + space
            + number(c.seriesAfterCount) + space + nameAt(afterTypeNames(), c.seriesAfterType);
    case 2: {
        const QStringList days = dayOfWeekNames(locale);
        QStringList chosen;
        // The chosen days keep Monday-to-Sunday order; with no flag set, the line ends after the
        // last colon with nothing listed.
        for (int day = 1; day <= 7; ++day) {
            if (c.weekdayFlag(day))
                chosen << days.at(day - 1);
        }
        return tr("STR_TASK_RECURRENCE_WEEKLY") + colonSpace + tr("STR_TASK_RECURRENCE_EVERY_W")
            + space + number(c.seriesWeekCount) + space + tr("STR_TASK_RECURRENCE_W_EVERY")
            + colonSpace + chosen.join(QStringLiteral(", "));
    }
    case 3:
        // Only sub-type 2 gives the n-th weekday form; any other value, stored or out of range,
        // gives the day-of-month form.
        if (c.seriesMonthType == 2) {
            return tr("STR_TASK_RECURRENCE_MONTHLY") + colonSpace
                + nameAt(weekCountNames(), c.seriesMonthWeekType) + space
                + nameAt(dayOfWeekNames(locale), c.seriesMonthDayOfWeek) + space
                + tr("STR_TASK_RECURRENCE_EVERY_M") + space + number(c.seriesMonthCount) + space
                + tr("STR_TASK_RECURRENCE_M_EVERY");
        }
        return tr("STR_TASK_RECURRENCE_MONTHLY") + colonSpace + tr("STR_TASK_RECURRENCE_EVERY_M")
            + space + number(c.seriesMonthCount) + space + tr("STR_TASK_RECURRENCE_M_EVERY") + space
            + number(c.seriesMonthDay) + space + tr("STR_TASK_RECURRENCE_M_EVERY_D");
    case 4:
        // As for months, sub-type 2 is the weekday form and every other value the fixed-date form.
        if (c.seriesYearType == 2) {
            return tr("STR_TASK_RECURRENCE_YEARLY") + colonSpace
                + tr("STR_TASK_RECURRENCE_YEARLY_Y") + space
                + nameAt(monthNames(locale), c.seriesYearMonth) + space
                + nameAt(weekCountNames(), c.seriesYearWeekType) + space
                + nameAt(dayOfWeekNames(locale), c.seriesYearDayOfWeek);
        }
        return tr("STR_TASK_RECURRENCE_YEARLY") + colonSpace + tr("STR_TASK_RECURRENCE_YEARLY_Y")
            + space + number(c.seriesYearMonthDay) + space
            + nameAt(monthNames(locale), c.seriesYearMonth);
    default:
        return std::nullopt;
    }
}

} // namespace velmora
