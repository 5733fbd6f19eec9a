#pragma once

#include "ViewControllers/Task/Chat/TaskChatController.h"
#include "ViewControllers/Task/TaskChatPane.h"

namespace velmora {

// Wires the task chat to the program's shared instances: the one voice player (VoicePlayback,
// also the card panel's), and the factory of the chat pane the task panel owns.
//
// The task panel sets its chat factory with TaskMVC::setChatFactory(ChatWiring::factory()).
// Until the panel is part of the program, VELMORA_CHAT_WINDOW=1 opens the chat of the account's
// most recent conversation in a window of its own once the account's data is here.
//
// Thread: GUI thread, after the application object exists.
class ChatWiring
{
public:
    static void install();
    static void uninstall();

    // The services over the shared instances, read when a pane is made (the database opens
    // after the wiring is installed).
    static TaskChatServices services();
    static TaskChatPane::Factory factory();
};

} // namespace velmora
