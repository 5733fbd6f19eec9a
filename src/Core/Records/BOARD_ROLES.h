#pragma once

namespace velmora {

// The signed-in user's role in a board: its creator, or a member through one of the board's
// three login lists (administrators, readers, writers).
enum class BOARD_ROLES { CREATOR, ADMIN, READOR, WRITER };

} // namespace velmora
