/*
 * Helpers for screenshot tests: render widgets off screen into images, write PNGs per language and
 * pixel ratio, fake pointer enter, leave and press, and measure colour contrast. writeScreenshots
 * wraps each language in withLanguage, builds a fresh widget per ratio through the caller's
 * factory and renders it with renderWidget; pointAt and labelContrast work on widgets or images a
 * test already holds. withLanguage swaps in its own locale access for the body's span and sets
 * English again afterwards.
 */
#include "ScreenshotHarness.h"

#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHash>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>
#include <optional>

namespace velmora::test {

QString screenshotDir()
{
    // The environment variable overrides the build's default folder, which is created if missing.
    QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(VELMORA_DEFAULT_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

const QStringList &screenshotLanguages()
{
    // writeScreenshots keeps each ratio-1 image in result.en for "en" and in result.ru for any
    // other code, so a further language here would overwrite the Russian image.
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("ru")};
    return languages;
}

QImage renderWidget(QWidget &widget, QSize size, qreal devicePixelRatio)
{
    // A widget that was never shown has no valid layout: show it on the offscreen platform,
    // resize, and let pending layout and polish events run before painting.
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.resize(size);
    if (!widget.isVisible())
        widget.show();
    widget.resize(size);
    QApplication::processEvents();
    QApplication::sendPostedEvents();

    // Sized in device pixels: 200x100 at ratio 2 gives a 400x200 image, while setDevicePixelRatio
    // lets painting stay in logical coordinates.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // Transparent fill, so any area the widget does not paint stays clear in the picture.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return image;
}

QColor pixelAt(const QImage &image, QPoint logicalPoint)
{
    const qreal ratio = image.devicePixelRatio();
    // Logical to device pixels: (10, 5) in an image of ratio 2 reads pixel (20, 10).
    return image.pixelColor(QPoint(qRound(logicalPoint.x() * ratio), qRound(logicalPoint.y() * ratio)));
}

void withLanguage(const QString &language, const std::function<void()> &body)
{
    // The choice is kept as the program keeps it (in its settings), so that screens reading the
    // current locale write dates and numbers in the language of the picture too.
    auto chosen = std::make_shared<QVariant>();
    // Both closures share one value that outlives this call; the setter clears it when given no
    // code.
    SDLocalization::shared().setLocaleAccess([chosen] { return *chosen; },
        [chosen](const std::optional<QString> &code) { *chosen = code ? QVariant(*code) : QVariant(); });
    SDLocalization::setCurrentLocale(language);
    body();
    // Afterwards English is set again and the access removed, so the next picture or test starts
    // from the default locale.
    SDLocalization::setCurrentLocale(QStringLiteral("en"));
    SDLocalization::shared().setLocaleAccess({}, {});
}

Screenshots writeScreenshots(const QString &area, const QString &screen, const QString &state,
    QSize size, const std::function<std::unique_ptr<QWidget>()> &makeWidget)
{
    return writeScreenshots(area, screen, state, size, makeWidget, {});
}

Screenshots writeScreenshots(const QString &area, const QString &screen, const QString &state,
    QSize size, const std::function<std::unique_ptr<QWidget>()> &makeWidget,
    const std::function<void(QWidget &)> &prepare)
{
    Screenshots result;
    const QString dir = screenshotDir();
    for (const QString &language : screenshotLanguages()) {
        withLanguage(language, [&] {
            const QString suffix = language == QLatin1String("en") ? QString() : QStringLiteral("-") + language;
            const QString base = dir + QLatin1Char('/') + area + QLatin1Char('-') + screen
                + QLatin1Char('-') + state + suffix;
            for (const qreal ratio : {1.0, 2.0}) {
                // A new widget for each ratio, so the 2x picture does not inherit state from the
                // 1x render.
                std::unique_ptr<QWidget> widget = makeWidget();
                // An invalid size falls back to each new widget's own size hint.
                const QSize at = size.isValid() ? size : widget->sizeHint();
                if (prepare) {
                    // This first render only shows and lays the widget out, so prepare sees real
                    // child geometry; its image is thrown away.
                    renderWidget(*widget, at, ratio); // shown and laid out
                    prepare(*widget);
                }
                const QImage image = renderWidget(*widget, at, ratio);
                const QString file = base + (ratio > 1.0 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
                image.save(file);
                result.files << file;
                if (ratio == 1.0)
                    (language == QLatin1String("en") ? result.en : result.ru) = image;
            }
        });
    }
    return result;
}

void pointAt(QWidget &target, Pointer pointer)
{
    const QPointF centre = QRectF(target.rect()).center();
    const bool over = pointer != Pointer::Away;
    QList<QWidget *> chain;
    // prepend puts the window first and the target last, so enter and leave events reach each
    // parent before its child.
    for (QWidget *widget = &target; widget; widget = widget->parentWidget()) {
        chain.prepend(widget);
        if (widget->isWindow())
            break;
    }
    if (!over) {
        // A held button is let go outside the target, as a user dragging away would: no click.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-10, -10),
            target.mapToGlobal(QPointF(-10, -10)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &release);
    }
    for (QWidget *widget : chain) {
        const QPointF local = widget->mapFromGlobal(target.mapToGlobal(centre));
        widget->setAttribute(Qt::WA_UnderMouse, over);
        if (over) {
            QEnterEvent enter(local, local, target.mapToGlobal(centre));
            QCoreApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        }
        // Hover events go only to widgets that ask for them; (-1, -1) stands for the old position
        // on entering and the new one on leaving.
        if (widget->testAttribute(Qt::WA_Hover)) {
            const QPointF outside(-1, -1);
            QHoverEvent hover(over ? QEvent::HoverEnter : QEvent::HoverLeave, over ? local : outside,
                target.mapToGlobal(centre), over ? outside : local);
            QCoreApplication::sendEvent(widget, &hover);
        }
        widget->update();
    }
    // Pressing enters the chain as hovering does, then presses the left button at the centre.
    if (pointer == Pointer::Pressing)
        QTest::mousePress(&target, Qt::LeftButton, {}, centre.toPoint());
    QApplication::processEvents();
}

double contrastRatio(const QColor &a, const QColor &b, const QColor &backdrop)
{
    auto luminance = [&backdrop](const QColor &color) {
        auto channel = [](double value) {
            // Linearizes an sRGB channel for relative luminance as WCAG defines it.
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        const double alpha = color.alphaF();
        // Alpha is composited over the backdrop first: black at alpha 0.5 over white gives 0.5 in
        // each channel.
        const double r = color.redF() * alpha + backdrop.redF() * (1 - alpha);
        const double g = color.greenF() * alpha + backdrop.greenF() * (1 - alpha);
        const double bl = color.blueF() * alpha + backdrop.blueF() * (1 - alpha);
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(bl);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black against white: luminances 0 and 1 give (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double labelContrast(const QImage &image, const QRect &area)
{
    const qreal ratio = image.devicePixelRatio();
    // The logical area is mapped to device pixels and clipped to the image; an area wholly outside
    // gives no pixels and the result 1.0.
    const QRect pixels = QRect(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
        area.size() * ratio)
                             .intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[image.pixelColor(x, y).rgba()];
    }
    if (counts.isEmpty())
        return 1.0;
    // The most frequent colour is taken as the background; on a tie the one met first in hash
    // order stays.
    QRgb background = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > counts.value(background))
            background = it.key();
    }
    // Starts at 1.0, a colour against itself, and keeps the highest ratio of any colour present,
    // anti-aliased edge pixels included; a one-colour area returns 1.0.
    double best = 1.0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = std::max(best, contrastRatio(QColor::fromRgba(it.key()), QColor::fromRgba(background)));
    return best;
}

} // namespace velmora::test
