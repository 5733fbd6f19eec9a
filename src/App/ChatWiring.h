#pragma once

#include "ViewControllers/Task/Chat/ChatController.h"
#include "ViewControllers/Task/TaskChatPane.h"

namespace velmora {

// Wires the chat component to the program's shared instances, for a task's chat and for a
// card's: the one voice player (VoicePlayback) both share, and the factory of the chat pane the
// task panel owns.
//
// The task panel's chat factory is set with TaskMVC::setChatFactory(ChatWiring::factory()).
//
// Thread: GUI thread, after the application object exists.
class ChatWiring
{
public:
    static void install();
    static void uninstall();

    // The services of `owner`'s chat over the shared instances, read when a pane is made (the
    // database opens after the wiring is installed).
    static ChatServices services(ChatOwner owner);
    static TaskChatPane::Factory factory();
    // The files dialog of the chats and the card's cover: several files, or one picture.
    static void chooseFiles(QWidget *parent, bool picturesOnly, std::function<void(const QStringList &)> done);

    // Tests record voice messages with a recorder of their own into a folder of their own (none
    // set: the program's, into the Documents folder). Read when a pane is made.
    struct Recording
    {
        std::function<std::unique_ptr<VoiceRecorder>()> makeRecorder;
        QString folder;
    };
    static void setRecordingForTesting(Recording recording);
};

} // namespace velmora
