/*
 * Localises the action's key title at construction. Any icon is redrawn as a black 32 x 32 shape,
 * taken from the largest of its available sizes.
 */
#include "Controls/SDLocMenuItem.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/ImageUtils.h"

#include <QPixmap>

namespace velmora {

SDLocMenuItem::SDLocMenuItem(const QString &titleKey, QObject *parent)
    : QAction(titleKey, parent)
{
    setup();
}

SDLocMenuItem::SDLocMenuItem(const QIcon &icon, const QString &titleKey, QObject *parent)
    : QAction(icon, titleKey, parent)
{
    setup();
}

void SDLocMenuItem::setup()
{
    setText(SDLocalization::localizedStringForKey(text()));
    // Without an icon, only the title changes.
    if (icon().isNull())
        return;
    const QList<QSize> sizes = icon().availableSizes();
    // The search starts at 32 x 32, so an icon whose sizes are all smaller is still asked for a 32
    // x 32 pixmap.
    QSize largest(32, 32);
    for (const QSize &available : sizes) {
        // Sizes are compared by area: 48 x 16 (768) loses to 32 x 32 (1024).
        if (available.width() * available.height() > largest.width() * largest.height())
            largest = available;
    }
    const QImage source = icon().pixmap(largest).toImage();
    const QImage small = ImageUtils::resizeImage(source, QSize(32, 32));
    setIcon(QIcon(QPixmap::fromImage(ImageUtils::replaceMaskWithColor(small, Qt::black))));
}

} // namespace velmora
