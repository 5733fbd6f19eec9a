#include "ScreenshotHarness.h"

#include "Core/Localization/SDLocalization.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

namespace velmora::test {

QString screenshotDir()
{
    QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(VELMORA_DEFAULT_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

const QStringList &screenshotLanguages()
{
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

    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return image;
}

QColor pixelAt(const QImage &image, QPoint logicalPoint)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(logicalPoint.x() * ratio), qRound(logicalPoint.y() * ratio)));
}

void withLanguage(const QString &language, const std::function<void()> &body)
{
    SDLocalization::setCurrentLocale(language);
    body();
    SDLocalization::setCurrentLocale(QStringLiteral("en"));
}

Screenshots writeScreenshots(const QString &area, const QString &screen, const QString &state,
    QSize size, const std::function<std::unique_ptr<QWidget>()> &makeWidget)
{
    Screenshots result;
    const QString dir = screenshotDir();
    for (const QString &language : screenshotLanguages()) {
        withLanguage(language, [&] {
            const QString suffix = language == QLatin1String("en") ? QString() : QStringLiteral("-") + language;
            const QString base = dir + QLatin1Char('/') + area + QLatin1Char('-') + screen
                + QLatin1Char('-') + state + suffix;
            for (const qreal ratio : {1.0, 2.0}) {
                std::unique_ptr<QWidget> widget = makeWidget();
                const QImage image = renderWidget(*widget, size, ratio);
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

} // namespace velmora::test
