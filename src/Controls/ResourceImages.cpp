#include "Controls/ResourceImages.h"

#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"

#include <QPixmapCache>
#include <QRegularExpression>
#include <QSet>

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

// Files found missing once. The picture folders ship with the program and do not change while it
// runs, so a missing picture (a status without its own file, a screen without its @2x copy)
// costs one look at the disk, not one per paint.
QSet<QString> &missingFiles()
{
    static QSet<QString> files;
    return files;
}

// The file's picture from the cache or the disk; null when it is missing or unreadable.
QPixmap loadFile(const QString &file)
{
    QPixmap pixmap;
    if (QPixmapCache::find(file, &pixmap))
        return pixmap;
    if (missingFiles().contains(file))
        return {};
    if (!pixmap.load(file)) {
        missingFiles().insert(file);
        return {};
    }
    QPixmapCache::insert(file, pixmap);
    return pixmap;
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

QString ResourceImages::plainFile(const QString &name)
{
    return isPlainName(name) ? fileFor(folder(), name, false) : QString();
}

QPixmap ResourceImages::pixmapFromFolder(const QString &folder, const QString &name,
    qreal devicePixelRatio)
{
    if (!isPlainName(name))
        return {};
    if (devicePixelRatio > 1.0) {
        QPixmap sharp = loadFile(fileFor(folder, name, true));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    QPixmap plain = loadFile(fileFor(folder, name, false));
    if (!plain.isNull())
        plain.setDevicePixelRatio(1.0);
    return plain;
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
