#pragma once

#include <QString>

class QWidget;

namespace velmora {

class MainMVC;

struct CardPanelServices;

// Makes the card panel for the main content's right pane and connects it to the program: the
// database, sync, usage events, the board on screen, the clipboard and toasts, downloads, the
// desktop, the shared voice player and recorder, the routing object's showCard and the
// records' hook for a removed cover attachment.
//
// Thread: GUI thread.
class CardPanelWiring
{
public:
    CardPanelWiring() = delete;

    // The pane factory of MainPanes::cardPanel; the panel becomes CardMVC::shared().
    static QWidget *makePane(MainMVC &content);
    static CardPanelServices services();
    // RecordHooks.cardFileRemoved: the shown card drops its cover when it was that link.
    static void cardFileRemoved(const QString &cardFileUid);
};

} // namespace velmora
