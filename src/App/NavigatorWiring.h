#pragma once

namespace velmora {

struct MainPanes;

// Puts the navigator into the main content's left pane: its factory builds the screen over the
// program's shared services, registers its calls with the routing object (openRow, selectDay)
// and starts it. Also what the toolbar's new-project, new-marker and new-tag commands open.
//
// Thread: GUI thread.
class NavigatorWiring
{
public:
    NavigatorWiring() = delete;

    static void install(MainPanes &panes);
    // The toolbar's command: the empty editor of a new project ("project"), marker ("marker")
    // or tag ("tag") at the navigator's add button; nothing without a navigator.
    static void openNewEditor(const char *kind);
};

} // namespace velmora
