/*
 * Reads a stored photo by bare name through DataFolder::filePath and asks the decoder for a size
 * whose shorter side matches the target square. It then crops the centre. A rejected name, a
 * non-positive size or an undecodable file gives a null QImage.
 */
#include "Core/Files/PhotoThumbnail.h"

#include "Core/Files/DataFolder.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace velmora {

QImage PhotoThumbnail::load(const DataFolder &folder, const QString &fileName, int points, qreal ratio)
{
    if (fileName.isEmpty() || points <= 0)
        return {};
    const std::optional<QString> path = folder.filePath(fileName);
    if (!path)
        return {};
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // Ratios below 1 count as 1, and the side is at least one pixel: 40 points at ratio 2 give 80
    // pixels.
    const int side = std::max(1, int(std::lround(points * std::max(ratio, 1.0))));
    // Formats that can decode at a smaller size (JPEG) do so: a large photo is never held whole.
    if (stored.isValid())
        reader.setScaledSize(stored.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A format that ignored or rounded the scaled size is rescaled so its shorter side is exactly
    // `side`.
    if (std::min(image.width(), image.height()) != side)
        image = image.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 4000x3000 photo with side 80 is asked for at 106x80, so the crop starts at x 13, y 0.
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    QImage shown = square.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(std::max(ratio, 1.0));
    return shown;
}

} // namespace velmora
