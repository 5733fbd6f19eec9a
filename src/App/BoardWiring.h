#pragma once

#include <QString>

class QWidget;

namespace velmora {

class MainMVC;
struct BoardServices;

// Makes the board screen for the main content's middle pane and connects it to the program:
// the database, sync and its pause, usage events, the web site, the clipboard and toasts, the
// card panel (a click on a card), the board editor, the navigator's drag outline and the sync's
// view of what is on screen.
//
// Thread: GUI thread.
class BoardWiring
{
public:
    BoardWiring() = delete;

    // The pane factory of MainPanes::board; the screen becomes BoardsMVC::shared().
    static QWidget *makePane(MainMVC &content);
    static BoardServices services();
    // Whether the board on screen has a card drag in progress (the navigator's outline).
    static bool cardDragInProgress();
};

} // namespace velmora
