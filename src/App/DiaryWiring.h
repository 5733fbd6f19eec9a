#pragma once

class QWidget;

namespace velmora {

class MainMVC;

// Makes the day planner for a main content, over the program's shared services (task cache,
// database queue, settings, notification centre, sync and usage events), with the content's
// popup menu for its click menu.
//
// Thread: GUI thread.
class DiaryWiring
{
public:
    DiaryWiring() = delete;

    static QWidget *makePane(MainMVC &content);
};

} // namespace velmora
