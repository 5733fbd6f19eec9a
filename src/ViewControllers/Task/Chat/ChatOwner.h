#pragma once

namespace velmora {

// Whose chat a chat component shows: a task's (the task panel) or a card's (the card panel).
// It is the component's one difference: which message and attachment tables it reads and
// writes, which rules a write follows (a task handed back to its author, the task list's chat
// marks), and which download record a file travels as.
enum class ChatOwner {
    Task,
    Card,
};

} // namespace velmora
