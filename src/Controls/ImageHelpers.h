#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

class QPainterPath;
class QRectF;

namespace velmora {

// Encoding and rounding of pictures (avatars and attachments before they are stored or sent;
// the user's avatar in the main window). Sizes are in points: an image's pixel size divided by
// its device pixel ratio. The source image is never changed.
//
// Thread: QImage work only, callable from any thread.
class ImageHelpers
{
public:
    ImageHelpers() = delete;

    // The image encoded as PNG, or as JPEG at the encoder's default quality; none for a null
    // image or when encoding fails.
    static std::optional<QByteArray> png(const QImage &image);
    static std::optional<QByteArray> jpeg(const QImage &image);

    // A copy whose corners are cut to arcs of `radius` points and, with a colour, outlined with
    // a 2-point line clipped to the shape (so 1 point shows along the inside). The copy has the
    // source's whole-number size in points (a fractional size is cut) at the source's pixel
    // ratio; an image with no whole point of width or height comes back unchanged.
    static QImage roundImage(const QImage &image, qreal radius,
        const std::optional<QColor> &strokeColor = std::nullopt);

    // Adds a closed rounded rectangle whose corners have a horizontal radius of `ovalWidth` and a
    // vertical radius of `ovalHeight`; a zero oval adds a plain rectangle.
    static void addRoundedRectToPath(QPainterPath &path, const QRectF &rect, qreal ovalWidth,
        qreal ovalHeight);

    // A file chooser's filter of pictures, named in the interface language: "Pictures (*.jpg
    // *.png)" for the patterns "*.jpg *.png".
    static QString pictureNameFilter(const QString &patterns);
};

} // namespace velmora
