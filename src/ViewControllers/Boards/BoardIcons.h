#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace velmora {

// The board's small pictures, drawn here so they are sharp at any density: "settingsIcon",
// "removeCards", "archiveUpIcon", "clock_32", "plus", "more", "chat", "file", "cost". A name
// it does not know gives a null image.
//
// GUI thread (painting into images is safe anywhere, but the cache is not shared).
class BoardIcons
{
public:
    BoardIcons() = delete;

    // The picture `side` points square at twice the pixels, in `color`.
    static QImage image(const QString &name, int side = 16, const QColor &color = QColor(0x55, 0x57, 0x63));
};

} // namespace velmora
