#pragma once

namespace velmora {

// The kind of a popup-menu row. The order is the program's own; screens compare by equality.
enum class CELLSTYLE {
    CLASSIC, // title, optional image or check box
    RESSIGN, // title, optional image, a compact strip of chips
    SEPARATOR, // a line only
    ATTACHEMENTS, // title, optional image, a wrapping strip of chips
    TEXTFIELD, // title, optional image, an editable text field
};

// The height of a row of that kind, in logical pixels.
constexpr int cellStyleHeight(CELLSTYLE style)
{
    switch (style) {
    case CELLSTYLE::CLASSIC:
        return 26;
    case CELLSTYLE::RESSIGN:
        return 88;
    case CELLSTYLE::SEPARATOR:
        return 5;
    case CELLSTYLE::ATTACHEMENTS:
        return 120;
    case CELLSTYLE::TEXTFIELD:
        return 66;
    }
    return 26;
}

} // namespace velmora
