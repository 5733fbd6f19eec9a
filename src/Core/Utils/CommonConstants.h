#pragma once

#include <QLatin1StringView>

#include <atomic>

namespace velmora {

// The uid of the signed-in account's own row in the users table.
inline constexpr QLatin1StringView kUserCurrentUserUid { "current_user" };

// Process-wide flags, false at start and never stored. Any thread may read or set them.

// A sign-in has just succeeded and its first sync has not yet passed the photo step: set by the
// sign-in screens, read by the sync's change collector, cleared by that photo step.
std::atomic<bool> &signInNow();
// The task list is to check for and write the first-run starter data when it next sets up: set
// by the sign-in screens and by the first sync after a sign-in, cleared by the task list.
std::atomic<bool> &showStartupWizard();
// The start sound is still due; the first-run set-up clears it before playing the sound itself.
std::atomic<bool> &playStartSound();

} // namespace velmora
