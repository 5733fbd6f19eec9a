#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The values of the stored setting "tapOnStatus" (what a click on a task's status does); the raw
// values are the case names. Nothing reads the setting: a click always opens the status list.
enum class SETTINGS_TAP_ON_STATUS { DO_NOTHING, COMPLETE_TASK, SELECT_STATUS };

QString settingsTapOnStatusRaw(SETTINGS_TAP_ON_STATUS value);
std::optional<SETTINGS_TAP_ON_STATUS> settingsTapOnStatusFromRaw(const QString &raw);

} // namespace velmora
