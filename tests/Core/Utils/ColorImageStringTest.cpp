#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/ImageUtils.h"
#include "Core/Utils/StringUtils.h"

#include <QImage>

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

namespace {

struct Rgb
{
    int red;
    int green;
    int blue;
};

// Components compared at 16-bit precision, as QColor stores them.
void expectColor(const QColor &color, double red, double green, double blue, double alpha = 1.0)
{
    EXPECT_NEAR(color.redF(), red, 1e-4);
    EXPECT_NEAR(color.greenF(), green, 1e-4);
    EXPECT_NEAR(color.blueF(), blue, 1e-4);
    EXPECT_NEAR(color.alphaF(), alpha, 1e-4);
}

} // namespace

TEST(ColorUtils, ColorFromHex)
{
    struct Row
    {
        const char *name;
        QString text;
        double alpha;
        std::optional<Rgb> expected;
    };
    const Row rows[] = {
        { "with spaces and a line break", QStringLiteral("  #ff8800 \n"), 1.0,
            Rgb { 255, 136, 0 } },
        { "upper case without #", QStringLiteral("FF8800"), 0.5, Rgb { 255, 136, 0 } },
        { "mixed case", QStringLiteral("#5bA4cF"), 1.0, Rgb { 0x5b, 0xa4, 0xcf } },
        { "five digits", QStringLiteral("FF880"), 1.0, std::nullopt },
        { "seven digits", QStringLiteral("#FF88001"), 1.0, std::nullopt },
        { "no text", QString(), 1.0, std::nullopt },
        { "empty text", QStringLiteral(""), 1.0, std::nullopt },
        { "not hexadecimal reads as nothing read", QStringLiteral("GGGGGG"), 1.0, Rgb { 0, 0, 0 } },
        { "digits read up to the first non-digit", QStringLiteral("FF88ZZ"), 1.0,
            Rgb { 0, 0xff, 0x88 } },
        { "only one # dropped", QStringLiteral("##ff880"), 1.0, Rgb { 0, 0, 0 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QColor> color = ColorUtils::colorFromHex(row.text, row.alpha);
        ASSERT_EQ(color.has_value(), row.expected.has_value());
        if (color) {
            expectColor(*color, row.expected->red / 255.0, row.expected->green / 255.0,
                row.expected->blue / 255.0, row.alpha);
        }
    }
}

TEST(ColorUtils, ToHexString)
{
    struct Row
    {
        const char *name;
        QColor color;
        const char *expected;
    };
    const Row rows[] = {
        { "read from hex", *ColorUtils::colorFromHex(QStringLiteral("#FF8800")), "#ff8800" },
        { "white", QColor::fromRgbF(1, 1, 1), "#ffffff" },
        { "grey 0.6", QColor::fromRgbF(0.6, 0.6, 0.6), "#999999" },
        { "grey level 0.6 as HSV", QColor::fromHsvF(0, 0, 0.6), "#999999" },
        { "alpha ignored", QColor::fromRgbF(0, 0, 1, 0.2), "#0000ff" },
        { "orange cut, not rounded", ColorUtils::customOrange(), "#f5b349" },
        { "invalid", QColor(), "#000000" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColorUtils::toHexString(row.color), QString::fromLatin1(row.expected));
    }
    // Every palette-like 8-bit colour survives the round trip.
    for (int v = 0; v < 256; ++v) {
        const QString hex = QString::asprintf("#%02x%02x%02x", v, 255 - v, (v * 7) % 256);
        EXPECT_EQ(ColorUtils::toHexString(*ColorUtils::colorFromHex(hex)), hex);
    }
}

TEST(ColorUtils, BlackOrWhite)
{
    struct Row
    {
        const char *text;
        std::optional<bool> black;
    };
    const Row rows[] = {
        { "#FFFF00", true }, // 0.89
        { "#0000FF", false }, // 0.11
        { "#808080", true }, // about 0.502
        { "#000000", false },
        { "#FFFFFF", true },
        { "FFFF0", std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const auto color = ColorUtils::blackOrWhiteByHex(QString::fromLatin1(row.text));
        ASSERT_EQ(color.has_value(), row.black.has_value());
        if (color) {
            const double level = *row.black ? 0.0 : 1.0;
            expectColor(*color, level, level, level);
        }
    }
    EXPECT_FALSE(ColorUtils::blackOrWhiteByHex(QString()).has_value());
}

TEST(ColorUtils, FixedColours)
{
    expectColor(ColorUtils::customOrange(), 245 / 255.0, 0.704, 73 / 255.0);
    expectColor(ColorUtils::customOrange(0.3), 245 / 255.0, 0.704, 73 / 255.0, 0.3);
    expectColor(ColorUtils::customRed(), 245 / 255.0, 0.34, 63 / 255.0);
    expectColor(ColorUtils::customGreen(), 95 / 255.0, 0.64, 4 / 255.0);
    expectColor(ColorUtils::customGray(), 0.6, 0.6, 0.6);
    expectColor(ColorUtils::stripeViewBackgroundColor(), 0.8, 0.8, 0.8);
}

namespace {

// 400 × 200: a blue band left of x = 100, green from 100 to 299, red from 300.
QImage bands()
{
    QImage image(400, 200, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        const QRgb colour = x < 100 ? qRgb(0, 0, 255) : x < 300 ? qRgb(0, 255, 0) : qRgb(255, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            image.setPixel(x, y, colour);
    }
    return image;
}

} // namespace

TEST(ImageUtils, ReplaceMaskKeepsTransparency)
{
    QImage icon(3, 1, QImage::Format_ARGB32);
    icon.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    icon.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    icon.setPixelColor(2, 0, QColor(10, 20, 30, 128));
    const QImage before = icon.copy();

    const QImage tinted = ImageUtils::replaceMaskWithColor(icon, QColor(200, 50, 25));
    ASSERT_EQ(tinted.size(), icon.size());
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(200, 50, 25, 255));
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 0);
    const QColor half = tinted.pixelColor(2, 0);
    EXPECT_NEAR(half.alpha(), 128, 1);
    EXPECT_NEAR(half.red(), 200, 2);
    EXPECT_NEAR(half.green(), 50, 2);
    EXPECT_EQ(icon, before);
    EXPECT_TRUE(ImageUtils::replaceMaskWithColor(QImage(), Qt::red).isNull());
}

TEST(ImageUtils, ResizeAndCrop)
{
    const QImage source = bands();

    const auto covering = ImageUtils::resizeMaintainingAspectRatio(source, QSize(100, 100));
    ASSERT_TRUE(covering);
    EXPECT_EQ(covering->size(), QSize(200, 100));

    // Scaled to 200 × 100, the middle 100 × 100 is the green band only.
    const auto cropped = ImageUtils::crop(source, QSize(100, 100));
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->size(), QSize(100, 100));
    for (const QPoint p :
        { QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99), QPoint(50, 50) })
        EXPECT_EQ(cropped->pixelColor(p), QColor(0, 255, 0)) << p.x() << "," << p.y();

    // The scale factor's rounding error never takes a pixel off the covering size.
    const auto tall = ImageUtils::resizeMaintainingAspectRatio(
        QImage(49, 98, QImage::Format_RGB32), QSize(100, 100));
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), QSize(100, 200));

    const auto stretched = ImageUtils::resize(source, QSize(10, 30));
    ASSERT_TRUE(stretched);
    EXPECT_EQ(stretched->size(), QSize(10, 30));

    EXPECT_FALSE(ImageUtils::resize(QImage(), QSize(10, 10)));
    EXPECT_FALSE(ImageUtils::resize(source, QSize(0, 10)));
    EXPECT_FALSE(ImageUtils::crop(QImage(), QSize(10, 10)));
    EXPECT_EQ(source.size(), QSize(400, 200));
}

TEST(ImageUtils, ResizeImageHalvesThePointSize)
{
    for (const QImage &image : { bands(), QImage(7, 3, QImage::Format_ARGB32), QImage() }) {
        const QImage result = ImageUtils::resizeImage(image, QSize(64, 64));
        EXPECT_EQ(result.size(), QSize(64, 64));
        EXPECT_EQ(result.deviceIndependentSize(), QSizeF(32, 32));
    }
    // The whole picture is drawn over the whole image: blue left, red right.
    const QImage result = ImageUtils::resizeImage(bands(), QSize(40, 20));
    EXPECT_EQ(result.pixelColor(2, 10), QColor(0, 0, 255));
    EXPECT_EQ(result.pixelColor(20, 10), QColor(0, 255, 0));
    EXPECT_EQ(result.pixelColor(37, 10), QColor(255, 0, 0));
}

TEST(ImageUtils, PixelColorAtPosition)
{
    const QImage source = bands();
    EXPECT_EQ(ImageUtils::getPixelColor(source, QPoint(0, 0)), QColor(0, 0, 255));
    EXPECT_EQ(ImageUtils::getPixelColor(source, QPoint(150, 20)), QColor(0, 255, 0));
    EXPECT_EQ(ImageUtils::getPixelColor(source, QPoint(399, 199)), QColor(255, 0, 0));
    EXPECT_FALSE(ImageUtils::getPixelColor(source, QPoint(400, 0)));
    EXPECT_FALSE(ImageUtils::getPixelColor(source, QPoint(-1, 0)));
    EXPECT_FALSE(ImageUtils::getPixelColor(QImage(), QPoint(0, 0)));
}

TEST(StringUtils, CountInstances)
{
    struct Row
    {
        QString text;
        QString needle;
        int count;
    };
    const Row rows[] = {
        { QStringLiteral("a..b..c"), QStringLiteral(".."), 2 },
        { QStringLiteral("...."), QStringLiteral(".."), 2 },
        { QStringLiteral("....."), QStringLiteral(".."), 2 },
        { QStringLiteral("cafe"), QStringLiteral("\u00e9"), 1 },
        { QStringLiteral("caf\u00e9 cafe\u0301"), QStringLiteral("e"), 2 },
        { QStringLiteral("Cafe"), QStringLiteral("c"), 0 },
        { QStringLiteral("-a-b-c"), QStringLiteral("-"), 3 },
        { QStringLiteral("abc"), QString(), 0 },
        { QString(), QStringLiteral("a"), 0 },
        { QStringLiteral("abc"), QStringLiteral("\u0301"), 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " / " + row.needle.toStdString());
        EXPECT_EQ(StringUtils::countInstances(row.text, row.needle), row.count);
    }
}

TEST(StringUtils, EmailAddress)
{
    struct Row
    {
        QString text;
        bool valid;
    };
    const Row rows[] = {
        { QStringLiteral("name@domain.x"), true },
        { QStringLiteral("first.last+tag%1@sub-domain.example.com"), true },
        { QStringLiteral("NAME@DOMAIN.COM"), true },
        { QStringLiteral("name.domain.com"), false },
        { QStringLiteral("na me@domain.com"), false },
        { QStringLiteral("name@domaincom"), false },
        { QStringLiteral("name@domain.com\n"), false },
        { QStringLiteral("\nname@domain.com"), false },
        { QStringLiteral("name@domain.com junk"), false },
        { QStringLiteral("name@domain.c0m"), false },
        { QStringLiteral("n\u00e4me@domain.com"), false },
        { QString(), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(StringUtils::isValidEmailAddress(row.text), row.valid);
    }
}

TEST(StringUtils, AppendUtf8)
{
    QByteArray data("--");
    StringUtils::append(data, QStringLiteral("\u00e9\r\n"));
    EXPECT_EQ(data, QByteArray("--\xc3\xa9\r\n"));
}
