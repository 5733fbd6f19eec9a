#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <optional>

namespace velmora {

// Tinted icons and scaled or cropped pictures (avatars, attachment previews, tag and stage
// images). Sizes are in pixels unless said otherwise. The source image is never changed.
//
// Thread: QImage work only, callable from any thread.
class ImageUtils
{
public:
    // A copy in which every drawn pixel takes the colour and keeps its transparency (the colour
    // filled over the copy in source-atop mode); a null image stays null.
    static QImage replaceMaskWithColor(const QImage &image, const QColor &color);
    // The image stretched to exactly `size`; none for a null image or an empty size.
    static std::optional<QImage> resize(const QImage &image, const QSize &size);
    // The image scaled, proportions kept, to cover `size` (larger of the two ratios), each side
    // rounded down.
    static std::optional<QImage> resizeMaintainingAspectRatio(
        const QImage &image, const QSize &size);
    // The centre `size` part of the covering image of resizeMaintainingAspectRatio().
    static std::optional<QImage> crop(const QImage &image, const QSize &size);
    // An image whose pixel size is `newSize` at device pixel ratio 2, so its size in points is
    // half of it, with the whole image drawn stretched over it.
    static QImage resizeImage(const QImage &image, const QSize &newSize);
    // The colour of the pixel at `pos` (from the top left); none outside the image.
    static std::optional<QColor> getPixelColor(const QImage &image, const QPoint &pos);
};

} // namespace velmora
