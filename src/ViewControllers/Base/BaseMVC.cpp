/*
 * Lets each screen find the main window that shows it and, once placed there, paints that window's
 * background in the program's window colour.
 */
#include "ViewControllers/Base/BaseMVC.h"

#include "ViewControllers/Base/BaseMWC.h"

#include <QPalette>

namespace velmora {

BaseMVC::BaseMVC(QWidget *parent)
    : QWidget(parent)
{ }

BaseMVC::~BaseMVC() = default;

BaseMWC *BaseMVC::windowController() const
{
    QWidget *top = window();
    // A screen with no parent is its own window, so it reports no controller and viewDidLoad
    // leaves it unpainted.
    if (top == this)
        return nullptr;
    return qobject_cast<BaseMWC *>(top);
}

void BaseMVC::viewDidLoad()
{
    QWidget *top = window();
    if (top == this)
        return;
    QPalette palette = top->palette();
    palette.setColor(QPalette::Window, BaseMWC::windowColor());
    top->setPalette(palette);
    top->setAutoFillBackground(true);
}

} // namespace velmora
