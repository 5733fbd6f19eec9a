/*
 * Wraps the Fusion style in a proxy that adds a fixed palette, font and a few sizes, and installs
 * all three on the application in one call. standardPalette() returns the same palette that
 * interfacePalette() builds, so asking the style or the application for colours gives the same
 * result. pixelMetric() and drawPrimitive() change only the cases they name and pass everything
 * else to Fusion.
 */
#include "Controls/VelmoraStyle.h"

#include "Core/Utils/ColorUtils.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

namespace velmora {

// Fusion is the base style: anything not overridden here is drawn and measured by it.
VelmoraStyle::VelmoraStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{ }

void VelmoraStyle::install(QApplication &application)
{
    // QApplication owns the style it is given and deletes the previous one.
    auto *style = new VelmoraStyle;
    application.setStyle(style);
    application.setPalette(interfacePalette());
    application.setFont(interfaceFont());
}

QFont VelmoraStyle::interfaceFont()
{
    // A family name is only a request: the SansSerif hint lets Qt pick another sans serif face
    // where this one is missing. A pixel size does not scale with the screen's dots per inch, as a
    // point size would.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    return font;
}

QPalette VelmoraStyle::interfacePalette()
{
    const QColor text(0x1F, 0x1F, 0x24);
    const QColor secondary(0x8E, 0x8E, 0x93);
    // Roles not set below keep Qt's default colours. setColor(role, colour) sets all colour groups
    // at once.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF6, 0xF8));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Button, QColor(0xFA, 0xFA, 0xFB));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, ColorUtils::customOrange());
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0x2F, 0x6F, 0xDE));
    palette.setColor(QPalette::LinkVisited, QColor(0x6B, 0x4F, 0xC8));
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xE4, 0xE4, 0xE8));
    palette.setColor(QPalette::Mid, QColor(0xC7, 0xC7, 0xCE));
    palette.setColor(QPalette::Dark, QColor(0xA0, 0xA0, 0xA8));
    palette.setColor(QPalette::Shadow, QColor(0x60, 0x60, 0x68));
    // The loop overrides only the Disabled group, so disabled text turns grey while active and
    // inactive text keep the main colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, secondary);
    return palette;
}

QPalette VelmoraStyle::standardPalette() const
{
    return interfacePalette();
}

// The three icon metrics all answer 16, and the scroll bar extent answers 10. Any other metric
// goes to Fusion with the same option and widget.
int VelmoraStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
    const QWidget *widget) const
{
    switch (metric) {
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
    case PM_ToolBarIconSize:
        return 16;
    case PM_ScrollBarExtent:
        return 10;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void VelmoraStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
    QPainter *painter, const QWidget *widget) const
{
    // Only the focus frame is skipped, and only when a widget is given and its property is true.
    // The widget still takes focus, and a call without a widget always draws.
    if (element == PE_FrameFocusRect && widget
        && widget->property(noFocusRingProperty).toBool())
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace velmora
