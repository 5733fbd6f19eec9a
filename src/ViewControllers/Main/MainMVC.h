#pragma once

#include "ViewControllers/Base/BaseMVC.h"

#include <QPointer>

namespace velmora {

class MainRouting;

// The main window's content. Its panes come with the navigator, the task list and the panels;
// until then the central area is empty.
class MainMVC : public BaseMVC
{
    Q_OBJECT

public:
    explicit MainMVC(QWidget *parent = nullptr);
    ~MainMVC() override;

    // The one live main content; null while no main window exists.
    static MainMVC *shared();

    // Where links and notification clicks are routed; null until the screens install theirs.
    // Not owned.
    static MainRouting *routing();
    static void setRouting(MainRouting *routing);
};

} // namespace velmora
