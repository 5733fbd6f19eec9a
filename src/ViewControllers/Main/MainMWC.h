#pragma once

#include "ViewControllers/Base/BaseMWC.h"

namespace velmora {

class MainMVC;

// The main window.
class MainMWC : public BaseMWC
{
    Q_OBJECT

public:
    explicit MainMWC(QWidget *parent = nullptr);
    ~MainMWC() override;

    // Makes a new main window the root window. Does nothing without the application delegate.
    static void show();

    MainMVC *mainMVC() const;

protected:
    // Closing the main window closes every secondary window with it.
    void closeEvent(QCloseEvent *event) override;
};

} // namespace velmora
