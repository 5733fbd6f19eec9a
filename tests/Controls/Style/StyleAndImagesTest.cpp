#include "Controls/ImageHelpers.h"
#include "Controls/Palette.h"
#include "Controls/ResourceImages.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Utils/ColorUtils.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPainterPath>
#include <QStyle>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QImage solid(QSizeF points, qreal ratio, QColor color)
{
    QImage image((points * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(color);
    return image;
}

QColor at(const QImage &image, QPointF point)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(point.x() * ratio), int(point.y() * ratio)));
}

} // namespace

TEST(VelmoraStyleTest, InstalledStyleIsFusionWithOurPaletteAndFont)
{
    auto *style = qobject_cast<VelmoraStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), ColorUtils::customOrange());
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
}

TEST(PaletteTest, NamedColoursResolveOnceAndMissingNamesFallBackToTheWindowColour)
{
    EXPECT_EQ(&Palette::badColor(), &Palette::badColor());
    EXPECT_EQ(Palette::badColor(), QColor(0xE9, 0x65, 0x3B));
    EXPECT_EQ(Palette::colorNamed(QStringLiteral("backgroundStages")), Palette::backgroundStages());
    EXPECT_EQ(Palette::colorNamed(QStringLiteral("noSuchColour")),
        QApplication::palette().color(QPalette::Window));
}

TEST(ImageHelpersTest, EncodesPngAndJpegAndRefusesNullImages)
{
    const QImage image = solid(QSizeF(8, 6), 1, QColor(10, 200, 30));
    const auto png = ImageHelpers::png(image);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").pixelColor(3, 3), QColor(10, 200, 30));
    const auto jpeg = ImageHelpers::jpeg(solid(QSizeF(8, 6), 1, Qt::transparent));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").pixelColor(3, 3).lightness(), 255)
        << "transparent pixels flatten onto white, not black";
    EXPECT_FALSE(ImageHelpers::png(QImage()));
    EXPECT_FALSE(ImageHelpers::jpeg(QImage()));
}

TEST(ImageHelpersTest, RoundImageCutsCornersAndOutlinesInside)
{
    struct Row
    {
        const char *name;
        qreal ratio;
        qreal radius;
        std::optional<QColor> stroke;
        int cornerAlpha;  // at (0.5, 0.5)
        QColor edge;      // at the middle of the left edge
        QColor inside;    // 1.5 points in from the left edge
    };
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const Row rows[] = {
        {"rounded", 1, 8, std::nullopt, 0, red, red},
        {"square corners at radius 0", 1, 0, std::nullopt, 255, red, red},
        {"outlined", 1, 8, blue, 0, blue, red},
        {"outlined at ratio 2", 2, 8, blue, 0, blue, red},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QImage source = solid(QSizeF(40, 30), row.ratio, red);
        const QImage round = ImageHelpers::roundImage(source, row.radius, row.stroke);
        EXPECT_EQ(round.deviceIndependentSize(), QSizeF(40, 30));
        EXPECT_EQ(at(round, {0.5, 0.5}).alpha(), row.cornerAlpha);
        EXPECT_EQ(at(round, {0.5, 15}), row.edge);
        EXPECT_EQ(at(round, {1.5, 15}), row.inside) << "the outline shows 1 point wide";
    }
}

TEST(ImageHelpersTest, RoundImageKeepsDegenerateImagesAndCutsFractionalSizes)
{
    QImage empty = solid(QSizeF(1, 20), 1, Qt::red);
    empty.setDevicePixelRatio(2); // half a point wide
    EXPECT_EQ(ImageHelpers::roundImage(empty, 4).cacheKey(), empty.cacheKey());
    QImage fractional = solid(QSizeF(21, 11), 1, Qt::red);
    fractional.setDevicePixelRatio(2); // 10.5 x 5.5 points
    EXPECT_EQ(ImageHelpers::roundImage(fractional, 2).deviceIndependentSize(), QSizeF(10, 5));
}

TEST(ResourceImagesTest, PicksTheDoubleDensityFileOnlyAboveRatioOne)
{
    test::TempDir dir;
    ASSERT_TRUE(solid(QSizeF(16, 16), 1, Qt::red).save(dir.path() + "/dot.png"));
    ASSERT_TRUE(solid(QSizeF(32, 32), 1, Qt::blue).save(dir.path() + "/dot@2x.png"));
    ASSERT_TRUE(solid(QSizeF(16, 16), 1, Qt::green).save(dir.path() + "/plain.png"));

    const QPixmap normal = ResourceImages::pixmapFromFolder(dir.path(), "dot", 1.0);
    EXPECT_EQ(normal.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(normal.toImage().pixelColor(0, 0), QColor(Qt::red));
    const QPixmap sharp = ResourceImages::pixmapFromFolder(dir.path(), "dot", 2.0);
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.toImage().pixelColor(0, 0), QColor(Qt::blue));
    const QPixmap onlyPlain = ResourceImages::pixmapFromFolder(dir.path(), "plain", 2.0);
    EXPECT_EQ(onlyPlain.devicePixelRatio(), 1.0);
    EXPECT_EQ(ResourceImages::iconFromFolder(dir.path(), "dot").availableSizes().size(), 2);

    EXPECT_TRUE(ResourceImages::pixmapFromFolder(dir.path(), "missing", 1.0).isNull());
    EXPECT_TRUE(ResourceImages::pixmapFromFolder(dir.path(), "../dot", 1.0).isNull());
}
