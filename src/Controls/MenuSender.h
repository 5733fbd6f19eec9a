#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

namespace velmora {

// What a popup-menu action learns about the choice: the chosen row's title ("Default" for a
// row without one), or the text typed into a text-field row, or a chip's tooltip title with the
// uid and colour of the record the chip stands for.
struct MenuSender
{
    QString title;
    QString uid;
    QString color;
    // The menu (text-field rows) or the chip's button (chips); none for plain rows.
    QPointer<QObject> source;
    // The chosen row's rectangle in the menu.
    QRect rect;
};

// The action of a menu row or chip. Runs on the GUI thread after the menu's own event handling
// has finished.
using MenuAction = std::function<void(const MenuSender &)>;

} // namespace velmora
