/*
 * Derives every chat font from the application font, changing only the pixel size and the weight.
 */
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include <QApplication>

namespace velmora {

QFont ChatStyle::font(int pixelSize, bool bold)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace velmora
