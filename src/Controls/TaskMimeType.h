#pragma once

namespace velmora {

// The clipboard type of tasks cut or copied in the task list, read by every table that offers
// Paste. Private to the program, so no other application's data is taken for tasks.
inline constexpr char taskMimeType[] = "application/x-velmora-task";

} // namespace velmora
