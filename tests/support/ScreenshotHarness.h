#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace velmora::test {

// Renders screens offscreen to PNG files, so every screen's look can be checked by eye (the
// files) and by test (the returned images). Files go to $VELMORA_SCREENSHOT_DIR, else to the
// build tree's "screenshots" folder, named <area>-<screen>-<state>[-ru][@2x].png.
//
// GUI thread only. The widget is laid out at the given size; nothing is painted on screen.

// The folder the pictures are written to (created on first use).
QString screenshotDir();

// The languages every picture is taken in: "en" and "ru".
const QStringList &screenshotLanguages();

// Lays `widget` out at `size` (logical pixels) and paints it into an image of that size times
// `devicePixelRatio`, whose own ratio is set, so QImage::pixelColor on logical points needs
// `pixelAt`.
QImage renderWidget(QWidget &widget, QSize size, qreal devicePixelRatio = 1.0);

// The colour at a logical point of an image rendered at any device pixel ratio.
QColor pixelAt(const QImage &image, QPoint logicalPoint);

// What one call wrote: the ratio-1 images in each language, for checks.
struct Screenshots
{
    QImage en;
    QImage ru;
    QStringList files;
};

// For each language: switches the interface language, makes a fresh widget with `makeWidget`
// (texts are resolved when a control is made), renders it at ratio 1 and 2 and writes both.
// An invalid `size` (QSize()) renders each widget at its own size hint, so a menu is pictured
// at the size its texts give it in each language. The interface language is English again
// afterwards.
Screenshots writeScreenshots(const QString &area, const QString &screen, const QString &state,
    QSize size, const std::function<std::unique_ptr<QWidget>()> &makeWidget);

// The same, with `prepare` run on each widget once it is shown and laid out, before it is
// painted: to put the pointer over a control (pointAt), open a row's editor, and so on.
Screenshots writeScreenshots(const QString &area, const QString &screen, const QString &state,
    QSize size, const std::function<std::unique_ptr<QWidget>()> &makeWidget,
    const std::function<void(QWidget &)> &prepare);

// Where the pointer is for a picture of a control.
enum class Pointer { Away, Over, Pressing };

// Puts the pointer over `target` (a shown widget) as the window system does: the target and its
// parents are under the mouse and get an enter event (and a hover enter where they track
// hover); Pressing then holds the left button down on the target's centre. Away takes the
// pointer off again (releasing the button outside, so nothing is clicked).
void pointAt(QWidget &target, Pointer pointer);

// The contrast ratio of two colours as the web's accessibility guidelines define it: from 1 (the
// same lightness) to 21 (black on white), each colour's alpha blended over `backdrop`.
double contrastRatio(const QColor &a, const QColor &b, const QColor &backdrop = Qt::white);

// How well a label reads in `area` of a picture: the contrast between the area's most common
// colour (the background) and the colour farthest from it in lightness (the label's strokes).
double labelContrast(const QImage &image, const QRect &area);

// Runs `body` with the interface language set to `language`, then restores English.
void withLanguage(const QString &language, const std::function<void()> &body);

} // namespace velmora::test
