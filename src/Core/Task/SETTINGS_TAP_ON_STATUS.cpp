/*
 * Converts the tap-on-status setting's cases to their stored raw text and back. The raw text is
 * the case name.
 */
#include "Core/Task/SETTINGS_TAP_ON_STATUS.h"

namespace velmora {

QString settingsTapOnStatusRaw(SETTINGS_TAP_ON_STATUS value)
{
    switch (value) {
    case SETTINGS_TAP_ON_STATUS::DO_NOTHING:
        return QStringLiteral("DO_NOTHING");
    case SETTINGS_TAP_ON_STATUS::COMPLETE_TASK:
        return QStringLiteral("COMPLETE_TASK");
    case SETTINGS_TAP_ON_STATUS::SELECT_STATUS:
        return QStringLiteral("SELECT_STATUS");
    }
    return QString();
}

std::optional<SETTINGS_TAP_ON_STATUS> settingsTapOnStatusFromRaw(const QString &raw)
{
    // The match goes through settingsTapOnStatusRaw, so both directions use the same text. Any
    // text that matches no case, including one that differs only in letter case, gives none.
    for (SETTINGS_TAP_ON_STATUS value : { SETTINGS_TAP_ON_STATUS::DO_NOTHING,
             SETTINGS_TAP_ON_STATUS::COMPLETE_TASK, SETTINGS_TAP_ON_STATUS::SELECT_STATUS })
        if (settingsTapOnStatusRaw(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace velmora
