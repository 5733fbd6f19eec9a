#pragma once

#include <QFont>
#include <QPalette>
#include <QProxyStyle>

class QApplication;

namespace velmora {

// The program's one application style: Fusion with our palette, font and sizes, so the program
// looks the same on every Linux desktop whatever its theme.
//
// GUI thread. install() is the one call the program makes, right after creating the
// application; tests call it too, so pictures show what users see.
class VelmoraStyle : public QProxyStyle
{
    Q_OBJECT

public:
    VelmoraStyle();

    // Makes this style the application's style, with its palette and font.
    static void install(QApplication &application);

    // The interface font: the desktop's sans family at 13 pixels.
    static QFont interfaceFont();
    // Window, base, text, button, highlight (the program's orange) and link colours.
    static QPalette interfacePalette();

    // A widget whose dynamic property "noFocusRing" is true keeps focus but draws no focus frame.
    static constexpr const char *noFocusRingProperty = "noFocusRing";

    QPalette standardPalette() const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};

} // namespace velmora
