#include "Controls/ResourceImages.h"

#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"

#include <QFileInfo>
#include <QPixmapCache>
#include <QRegularExpression>

namespace velmora {

namespace {

bool isPlainName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_ .-]*$"));
    return pattern.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

QString fileFor(const QString &folder, const QString &name, bool doubleDensity)
{
    return folder + QLatin1Char('/') + name
        + (doubleDensity ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
}

} // namespace

QString ResourceImages::folder()
{
    return SDLocalization::shared().resourcesRoot() + QStringLiteral("/Images");
}

QPixmap ResourceImages::pixmap(const QString &name, qreal devicePixelRatio)
{
    return pixmapFromFolder(folder(), name, devicePixelRatio);
}

QIcon ResourceImages::icon(const QString &name)
{
    return iconFromFolder(folder(), name);
}

QPixmap ResourceImages::pixmapFromFolder(const QString &folder, const QString &name,
    qreal devicePixelRatio)
{
    if (!isPlainName(name))
        return {};
    const bool doubleDensity = devicePixelRatio > 1.0 && QFileInfo::exists(fileFor(folder, name, true));
    const QString file = fileFor(folder, name, doubleDensity);
    QPixmap pixmap;
    if (!QPixmapCache::find(file, &pixmap)) {
        if (!pixmap.load(file))
            return {};
        QPixmapCache::insert(file, pixmap);
    }
    pixmap.setDevicePixelRatio(doubleDensity ? 2.0 : 1.0);
    return pixmap;
}

QIcon ResourceImages::iconFromFolder(const QString &folder, const QString &name)
{
    QIcon icon;
    for (const bool doubleDensity : {false, true}) {
        const QPixmap picture = pixmapFromFolder(folder, name, doubleDensity ? 2.0 : 1.0);
        if (!picture.isNull() && (picture.devicePixelRatio() > 1.0) == doubleDensity)
            icon.addPixmap(picture);
    }
    return icon;
}

} // namespace velmora
