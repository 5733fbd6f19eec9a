/*
 * Checks the application's style setup, its named colours, and the image utilities: PNG and JPEG
 * encoding, corner rounding with an optional inner outline, localised picture filters,
 * density-aware loading of resource images, and task status icons. The helpers solid and at work
 * in points. solid makes an image of points times ratio pixels tagged with that ratio, and at maps
 * a point back to a pixel by multiplying by the ratio and truncating. Several checks use cacheKey
 * or files written after a lookup to show that a result was remembered. Within those tests, the
 * order of lookups and file writes is part of what is being checked.
 */
#include "Controls/ImageHelpers.h"
#include "Controls/Palette.h"
#include "Controls/ResourceImages.h"
#include "Controls/TaskStatusIcon.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Utils/ColorUtils.h"
#include "support/ScreenshotHarness.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The pixel size is the point size times the ratio. For example, 40 by 30 points at ratio 2 gives
// an 80 by 60 image that still measures 40 by 30 points.
QImage solid(QSizeF points, qreal ratio, QColor color)
{
    QImage image((points * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(color);
    return image;
}

// Coordinates are truncated after scaling. At ratio 1, (0.5, 0.5) reads pixel (0, 0). At ratio 2
// it reads pixel (1, 1), and (1.5, 15) reads pixel (3, 30).
QColor at(const QImage &image, QPointF point)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(point.x() * ratio), int(point.y() * ratio)));
}

} // namespace

TEST(VelmoraStyleTest, InstalledStyleIsFusionWithOurPaletteAndFont)
{
    // qobject_cast gives null when the installed style is of another class. The ASSERT stops the
    // test before baseStyle is called through a null pointer.
    auto *style = qobject_cast<VelmoraStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), ColorUtils::customOrange());
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
}

TEST(PaletteTest, NamedColoursResolveOnceAndMissingNamesFallBackToTheWindowColour)
{
    // Equal addresses show that badColor hands back the same stored object on each call, rather
    // than building a new colour.
    EXPECT_EQ(&Palette::badColor(), &Palette::badColor());
    EXPECT_EQ(Palette::badColor(), QColor(0xE9, 0x65, 0x3B));
    EXPECT_EQ(Palette::colorNamed(QStringLiteral("backgroundStages")), Palette::backgroundStages());
    // An unknown name yields the palette's window colour instead of an invalid colour.
    EXPECT_EQ(Palette::colorNamed(QStringLiteral("noSuchColour")),
        QApplication::palette().color(QPalette::Window));
}

TEST(ImageHelpersTest, EncodesPngAndJpegAndRefusesNullImages)
{
    const QImage image = solid(QSizeF(8, 6), 1, QColor(10, 200, 30));
    const auto png = ImageHelpers::png(image);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").pixelColor(3, 3), QColor(10, 200, 30));
    // JPEG has no alpha channel. A fully transparent source must come back with the highest
    // lightness, which is checked at the centre pixel.
    const auto jpeg = ImageHelpers::jpeg(solid(QSizeF(8, 6), 1, Qt::transparent));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").pixelColor(3, 3).lightness(), 255)
        << "transparent pixels flatten onto white, not black";
    // An empty QImage yields an empty result from both encoders, so callers must test the result
    // before dereferencing it.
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
    // Radius 0 leaves the corner opaque. With a stroke, the sample half a point in is blue and the
    // one 1.5 points in is still red, so the outline lies inside the image and is about one point
    // wide at both ratios.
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
        // The result keeps the source's size in points whatever the ratio, so any extra pixels at
        // ratio 2 stay tagged with that ratio.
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
    // One pixel at ratio 2 is half a point wide. An equal cacheKey shows that roundImage returns
    // the input image itself.
    EXPECT_EQ(ImageHelpers::roundImage(empty, 4).cacheKey(), empty.cacheKey());
    QImage fractional = solid(QSizeF(21, 11), 1, Qt::red);
    fractional.setDevicePixelRatio(2); // 10.5 x 5.5 points
    // 21 by 11 pixels at ratio 2 is 10.5 by 5.5 points. The result measures 10 by 5, so the
    // fractional half point is dropped on each side.
    EXPECT_EQ(ImageHelpers::roundImage(fractional, 2).deviceIndependentSize(), QSizeF(10, 5));
}

// A file chooser's picture filter is named in the interface language, as the chooser around it.
TEST(ImageHelpersTest, PictureFiltersAreNamedInTheInterfaceLanguage)
{
    struct Row
    {
        const char *language;
        const char *filter;
    };
    for (const Row &row : { Row { "en", "Pictures (*.jpg *.png)" },
             Row { "ru", "Изображения (*.jpg *.png)" } }) {
        SCOPED_TRACE(row.language);
        // withLanguage runs the check with the interface language switched. The pattern passed in
        // is appended in parentheses after the translated label.
        test::withLanguage(QString::fromLatin1(row.language), [&] {
            EXPECT_EQ(ImageHelpers::pictureNameFilter(QStringLiteral("*.jpg *.png")),
                QString::fromUtf8(row.filter));
        });
    }
}

TEST(ResourceImagesTest, PicksTheDoubleDensityFileOnlyAboveRatioOne)
{
    test::TempDir dir;
    // dot has a 16-pixel red file and a 32-pixel blue @2x file. plain has no @2x file.
    ASSERT_TRUE(solid(QSizeF(16, 16), 1, Qt::red).save(dir.path() + "/dot.png"));
    ASSERT_TRUE(solid(QSizeF(32, 32), 1, Qt::blue).save(dir.path() + "/dot@2x.png"));
    ASSERT_TRUE(solid(QSizeF(16, 16), 1, Qt::green).save(dir.path() + "/plain.png"));

    const QPixmap normal = ResourceImages::pixmapFromFolder(dir.path(), "dot", 1.0);
    EXPECT_EQ(normal.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(normal.toImage().pixelColor(0, 0), QColor(Qt::red));
    // At ratio 2 the @2x file is loaded and tagged with ratio 2, so it still measures 16 points.
    // The blue colour shows which file was read.
    const QPixmap sharp = ResourceImages::pixmapFromFolder(dir.path(), "dot", 2.0);
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.toImage().pixelColor(0, 0), QColor(Qt::blue));
    // With no @2x file, ratio 2 falls back to the plain file at ratio 1.
    const QPixmap onlyPlain = ResourceImages::pixmapFromFolder(dir.path(), "plain", 2.0);
    EXPECT_EQ(onlyPlain.devicePixelRatio(), 1.0);
    EXPECT_EQ(ResourceImages::iconFromFolder(dir.path(), "dot").availableSizes().size(), 2);

    EXPECT_TRUE(ResourceImages::pixmapFromFolder(dir.path(), "missing", 1.0).isNull());
    // A name that climbs out of the folder yields a null pixmap, just as a missing name does.
    EXPECT_TRUE(ResourceImages::pixmapFromFolder(dir.path(), "../dot", 1.0).isNull());
}

// A picture asked for at every paint is looked for on the disk once: a file that appears later
// is not seen, which is how a test can tell that the disk was not asked again.
TEST(ResourceImagesTest, RemembersAMissingPictureAndAMissingSharpCopy)
{
    test::TempDir dir;
    EXPECT_TRUE(ResourceImages::pixmapFromFolder(dir.path(), "late", 1.0).isNull());
    ASSERT_TRUE(solid(QSizeF(16, 16), 1, Qt::red).save(dir.path() + "/late.png"));
    // late.png now exists, but the earlier miss was remembered, so the lookup still returns null.
    EXPECT_TRUE(ResourceImages::pixmapFromFolder(dir.path(), "late", 1.0).isNull());

    ASSERT_TRUE(solid(QSizeF(16, 16), 1, Qt::green).save(dir.path() + "/flat.png"));
    EXPECT_EQ(ResourceImages::pixmapFromFolder(dir.path(), "flat", 2.0).devicePixelRatio(), 1.0);
    ASSERT_TRUE(solid(QSizeF(32, 32), 1, Qt::blue).save(dir.path() + "/flat@2x.png"));
    const QPixmap flat = ResourceImages::pixmapFromFolder(dir.path(), "flat", 2.0);
    EXPECT_EQ(flat.devicePixelRatio(), 1.0);
    EXPECT_EQ(flat.toImage().pixelColor(0, 0), QColor(Qt::green));
}

TEST(TaskStatusIconTest, EveryStatusHasAPictureInItsColourAtAnySizeAndRatio)
{
    // Each status in this list is drawn with and without the repeat flag, at ratios 1 and 2.
    const TASK_STATUS statuses[] = {TASK_STATUS::NOT_BEGIN, TASK_STATUS::COMPLETED,
        TASK_STATUS::NOTE, TASK_STATUS::IN_WORK, TASK_STATUS::READY, TASK_STATUS::PAUSED,
        TASK_STATUS::CANCELLED, TASK_STATUS::REJECTED, TASK_STATUS::REFINE};
    for (const TASK_STATUS status : statuses) {
        for (const bool repeat : {false, true}) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(testing::Message() << "status " << taskStatusRaw(status) << " repeat "
                                                << repeat << " ratio " << ratio);
                const TaskStatusSelectItem item{status, repeat};
                const QPixmap picture = TaskStatusIcon::pixmap(item, 16, ratio);
                EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(16, 16));
                EXPECT_EQ(picture.devicePixelRatio(), ratio);
                // Inside the disc, clear of the tick and the arrow, the status's colour shows; the
                // corner stays clear.
                const QImage image = picture.toImage();
                EXPECT_EQ(at(image, {7, 7}).rgb(), TaskStatusIcon::color(status).rgb());
                EXPECT_EQ(at(image, {0, 0}).alpha(), 0);
                // Asked again (each paint of a row): the same picture, not a new drawing.
                EXPECT_EQ(TaskStatusIcon::pixmap(item, 16, ratio).cacheKey(), picture.cacheKey());
            }
        }
    }
    // A finished task shows its tick, a repeating one its arrow: the pictures differ.
    EXPECT_NE(TaskStatusIcon::drawnImage({TASK_STATUS::COMPLETED, false}),
        TaskStatusIcon::drawnImage({TASK_STATUS::COMPLETED, true}));
}

// Rows, cards and the planner paint through any painter: the picture lands centred in the
// rectangle, sharp on a double-density surface.
TEST(TaskStatusIconTest, PaintsCentredAndSharpThroughAnyPainter)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage surface = solid(QSizeF(40, 20), ratio, Qt::white);
        QPainter painter(&surface);
        // The 40 by 20 rectangle is wider than tall. Samples at x 5 and x 35 fall to either side
        // of the centred square, while x 20 falls on the disc.
        TaskStatusIcon::paint(painter, QRectF(0, 0, 40, 20), {TASK_STATUS::IN_WORK, false});
        painter.end();
        EXPECT_EQ(at(surface, {20, 10}).rgb(), TaskStatusIcon::color(TASK_STATUS::IN_WORK).rgb());
        EXPECT_EQ(at(surface, {5, 10}).rgb(), QColor(Qt::white).rgb()) << "outside the square";
        EXPECT_EQ(at(surface, {35, 10}).rgb(), QColor(Qt::white).rgb()) << "outside the square";
    }
    // Sharp: on a double-density surface the picture is the one drawn for it, pixel for pixel,
    // not a single-density one blown up.
    const TaskStatusSelectItem rejected{TASK_STATUS::REJECTED, false};
    QImage painted = solid(QSizeF(16, 16), 2, Qt::white);
    QPainter onPainted(&painted);
    // Painting a 16-point icon onto a ratio-2 surface must match drawing drawnImage made at ratio
    // 2 onto an identical surface.
    TaskStatusIcon::paint(onPainted, QRectF(0, 0, 16, 16), rejected);
    onPainted.end();
    QImage expected = solid(QSizeF(16, 16), 2, Qt::white);
    QPainter onExpected(&expected);
    onExpected.drawImage(QPointF(0, 0), TaskStatusIcon::drawnImage(rejected, 16, 2.0));
    onExpected.end();
    EXPECT_EQ(painted, expected);
}
