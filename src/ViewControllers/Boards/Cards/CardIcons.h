#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace velmora {

// The card panel's pictures, drawn so they are sharp at any density: its own
// ("new_emp_simple_32", "coverImageSelect", "archiveIcon", "otherItemIconVertical", "copyLink")
// and the board's ("cost", "removeCards", "archiveUpIcon", "clock_32"). A name it does not know
// gives an empty icon.
//
// Thread: GUI thread.
class CardIcons
{
public:
    CardIcons() = delete;

    static QIcon icon(const QString &name, int side, const QColor &color);
};

} // namespace velmora
