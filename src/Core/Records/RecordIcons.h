#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace velmora {

// The template icons of tags and markers ("tag_black_32", "marker_black_32"): black shapes on a
// transparent 32 × 32 image, drawn here, and their tinted copies.
//
// Thread: QImage work only, any thread.
class RecordIcons
{
public:
    static QImage tagTemplate();
    static QImage markerTemplate();

    // The colour of a hex text at alpha 1, or the grey of white level 0.5 when the text is
    // absent or unreadable.
    static QColor tintForHex(const std::optional<QString> &hex);
    // `templateImage` with its shape filled in the colour.
    static QImage tinted(const QImage &templateImage, const QColor &color);
    // The marker's bar in the colour, edged a shade darker: a white or very light marker (a new
    // marker is white) would otherwise vanish on the white rows that show it.
    static QImage marker(const QColor &color);
};

} // namespace velmora
