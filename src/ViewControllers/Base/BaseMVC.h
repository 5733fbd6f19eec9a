#pragma once

#include <QWidget>

namespace velmora {

class BaseMWC;

// The base of the program's main screens.
//
// Thread: GUI thread.
class BaseMVC : public QWidget
{
    Q_OBJECT

public:
    explicit BaseMVC(QWidget *parent = nullptr);
    ~BaseMVC() override;

    // The window controller of the window that shows this screen when it is a BaseMWC;
    // null otherwise, and while the screen is in no window.
    BaseMWC *windowController() const;

    // Called once the screen is placed in its window: gives that window the program's window
    // colour. A screen in no window changes nothing.
    virtual void viewDidLoad();
};

} // namespace velmora
