/*
 * A QMenu subclass whose constructor only forwards the title and parent.
 */
#include "Controls/CustomMenu.h"

namespace velmora {

CustomMenu::CustomMenu(const QString &title, QWidget *parent)
    : QMenu(title, parent)
{
}

} // namespace velmora
