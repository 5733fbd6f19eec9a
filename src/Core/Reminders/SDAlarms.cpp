/*
 * Turns the stored reminder case into a lead time in seconds and a localized title. Each preset
 * has fixed values, while the custom case reads its minutes from the settings through
 * customMinutes(), which both timeInterval() and customMinutesText() share. fromRawValue() checks
 * the range before casting, and stored() passes the stored integer through it.
 */
#include "Core/Reminders/SDAlarms.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Settings/SDUserDefaults.h"

#include <QLocale>

#include <cmath>

namespace velmora {

namespace {

std::optional<double> customMinutes(const SDUserDefaults &settings)
{
    const std::optional<double> minutes = settings.doubleValue(SETTINGS_KEY::remindersN);
    // NaN or infinity counts as missing, so the custom case gives a 0 s lead and the text "0".
    if (!minutes || !std::isfinite(*minutes))
        return std::nullopt;
    return minutes;
}

// The translations write the argument as "%@" (or "%1$@").
QString formatted(QString format, const QString &argument)
{
    format.replace(QStringLiteral("%1$@"), argument);
    format.replace(QStringLiteral("%@"), argument);
    return format;
}

} // namespace

std::optional<SDAlarms> SDAlarms::fromRawValue(qint64 rawValue)
{
    // The check relies on the cases running from 0 to 7 without gaps: -1 or 8 gives no case.
    if (rawValue < disabled || rawValue > enabledNMinutes)
        return std::nullopt;
    return SDAlarms(static_cast<Case>(rawValue));
}

std::optional<SDAlarms> SDAlarms::stored(const SDUserDefaults &settings)
{
    const std::optional<qint64> raw = settings.integerValue(SETTINGS_KEY::alarmsEnabled);
    return raw ? fromRawValue(*raw) : std::nullopt;
}

const std::vector<SDAlarms> &SDAlarms::allValues()
{
    static const std::vector<SDAlarms> values { disabled, enabledInTime, enabled5Minutes,
        enabled10Minutes, enabled15Minutes, enabled30Minutes, enabled60Minutes };
    return values;
}

double SDAlarms::timeInterval(const SDUserDefaults &settings) const
{
    switch (m_case) {
    case disabled:
    case enabledInTime:
        return 0;
    case enabled5Minutes:
        return 300;
    case enabled10Minutes:
        return 600;
    case enabled15Minutes:
        return 900;
    case enabled30Minutes:
        return 1800;
    case enabled60Minutes:
        return 3600;
    case enabledNMinutes:
        // For example, a "remindersN" of 2.5 gives 150 s, and a missing value gives 0.
        return customMinutes(settings).value_or(0) * 60;
    }
    // This is reached only by a value outside the enum, which fromRawValue() never produces.
    return 0;
}

QString SDAlarms::customMinutesText(const SDUserDefaults &settings)
{
    const std::optional<double> minutes = customMinutes(settings);
    if (!minutes)
        return QStringLiteral("0");
    // A whole number keeps one decimal ("45.0"), as the setting's title has always read; any
    // other value is written in its shortest exact form.
    const QLocale c = QLocale::c();
    // The C locale keeps a dot as the separator in every interface language. For example, 45 gives
    // "45.0" and 2.5 gives "2.5". The 1e16 bound stops fixed notation for huge whole numbers: 1e20
    // goes to the shortest form instead.
    if (std::trunc(*minutes) == *minutes && std::fabs(*minutes) < 1e16)
        return c.toString(*minutes, 'f', 1);
    return c.toString(*minutes, 'g', QLocale::FloatingPointShortest);
}

QString SDAlarms::title(const SDUserDefaults &settings, bool forList) const
{
    Q_UNUSED(forList);
    switch (m_case) {
    case disabled:
        return SDLoc::STR_ALARMS_DISABLED();
    case enabledInTime:
        return SDLoc::STR_ALARMS_ENABLED();
    case enabled5Minutes:
        return formatted(SDLoc::STR_ALARMS_ENABLED_FORMATTED(), QStringLiteral("5"));
    case enabled10Minutes:
        return formatted(SDLoc::STR_ALARMS_ENABLED_FORMATTED(), QStringLiteral("10"));
    case enabled15Minutes:
        return formatted(SDLoc::STR_ALARMS_ENABLED_FORMATTED(), QStringLiteral("15"));
    case enabled30Minutes:
        return formatted(SDLoc::STR_ALARMS_ENABLED_FORMATTED(), QStringLiteral("30"));
    case enabled60Minutes:
        return formatted(SDLoc::STR_ALARMS_ENABLED_FORMATTED(), QStringLiteral("60"));
    case enabledNMinutes:
        return formatted(SDLoc::STR_ALARMS_ENABLED_FORMATTED(), customMinutesText(settings));
    }
    // As in timeInterval(), only a value outside the enum gets here; it gives an empty title.
    return {};
}

} // namespace velmora
