#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace velmora {

// The dashboard's pictures, drawn at the screen's pixel ratio so they stay sharp: the gauge
// scale ("rainbowBody"), its needle ("rainbowArrow": one colour on transparency, pointing left
// from the image's centre, so a turn about the centre turns it about the gauge's hub), the
// level marks ("badProductive", "normalProductive", "goodProductive"), the row's switch
// ("up_arrow", "down_arrow"), the photo placeholder ("emp_simple_32") and the help mark.
//
// Images carry their device pixel ratio; sizes are in points. Any thread (QImage only).
class ProductiveArtwork
{
public:
    ProductiveArtwork() = delete;

    // The picture of that name; a null image for a name the dashboard does not draw.
    static QImage image(const QString &name, qreal devicePixelRatio);
    static QImage helpMark(const QColor &color, qreal devicePixelRatio);

    // The image turned by `degrees` about its centre (positive: clockwise on screen) on a
    // canvas of W = w|cos r| + h|sin r| by H = w|sin r| + h|cos r|; the receiver is unchanged.
    static QImage rotated(const QImage &image, double degrees);
    // The image's shape (its alpha) filled with `color`.
    static QImage replaceMaskWithColor(const QImage &image, const QColor &color);
    // The image clipped to a circle of its size (the photos' rounded corners: radius = side/2).
    static QImage rounded(const QImage &image, int side, qreal devicePixelRatio);
};

} // namespace velmora
