/*
 * Checks the table row widgets through the tile rectangle each type reports, through colours
 * sampled from screenshots of selected and dragging states, through the resizing of tool buttons
 * placed on a task row, and through a comparison of a delegate-style drawTile paint with the
 * navigator widget's own render. makeRow builds every row at 300 by 40 so that tile coordinates
 * and sample points can be compared across types. SDNavigatorRowView's drag-in-progress query is
 * static and shared. A test that sets it clears it with an empty function before it ends, so later
 * tests see no drag.
 */
#include "Controls/Palette.h"
#include "Controls/SDNavigatorRowView.h"
#include "Controls/SDTableMenuRowView.h"
#include "Controls/SDTableRowView.h"
#include "Controls/SDTableSelectRowView.h"
#include "Core/Utils/ColorUtils.h"
#include "support/EventLoop.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::pixelAt;

namespace {

// Returns the base type so that rows of different subclasses fit into one std::function signature
// in the tables below. The 300 by 40 size matches the screenshot and render size used by the
// tests.
template <typename Row>
std::unique_ptr<SDTableRowView> makeRow(qreal indentation)
{
    auto row = std::make_unique<Row>();
    row->resize(300, 40);
    row->levelIndentation = indentation;
    return row;
}

} // namespace

TEST(RowViewsTest, TileGeometryPerMember)
{
    struct Row
    {
        const char *name;
        std::function<std::unique_ptr<SDTableRowView>(qreal)> make;
        qreal indentation;
        QRectF tile;
    };
    // In these rows the tile's left edge is the indentation plus 3. Indentation 40 gives x 43 and
    // a width of 250. Indentation 0 gives x 3 and a width of 294, which is 300 minus 3 on each
    // side.
    const Row rows[] = {
        {"task list", makeRow<SDTableRowView>, 40, {43, 1, 250, 34}},
        {"pick list", makeRow<SDTableSelectRowView>, 40, {43, 1, 250, 35}},
        {"menu table", makeRow<SDTableMenuRowView>, 40, {43, 1, 250, 35}},
        {"navigator", makeRow<SDNavigatorRowView>, 0, {3, 1, 294, 38}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.make(row.indentation)->tileRect(), row.tile);
    }
}

TEST(RowViewsTest, PicturesWithSampledColours)
{
    const QColor window = QApplication::palette().color(QPalette::Window);
    const QColor orange = ColorUtils::customOrange();
    // An explicit background colour, so that a sample equal to it shows that the row painted the
    // colour passed to setBgColor.
    const QColor marker(0xBF, 0xE3, 0xFF);
    struct Row
    {
        const char *screen;
        const char *state;
        std::function<std::unique_ptr<SDTableRowView>()> make;
        QColor centre;  // (150, 18), inside every tile
        QColor edge;    // on the tile's left edge, (43, 18) with indentation 40 or (3, 18)
        QColor outside; // (1, 18), left of every tile
    };
    // The lambda captures the marker by value because each table entry calls it later, from inside
    // its own lambda.
    auto taskRow = [marker](bool selected) {
        auto row = makeRow<SDTableRowView>(40);
        row->setBgColor(marker);
        row->setSelected(selected);
        return row;
    };
    const Row rows[] = {
        {"taskRow", "normal", [&] { return taskRow(false); }, marker, marker, window},
        {"taskRow", "selected", [&] { return taskRow(true); }, marker, orange, window},
        {"taskRow", "selectedWithSelectedBg",
            [&] {
                // The task row is selected and selectedBgColor is set, so both the centre and the
                // left edge show that colour instead of the marker and orange.
                auto row = taskRow(true);
                row->selectedBgColor = Palette::backgroundTaskListCell();
                return row;
            },
            Palette::backgroundTaskListCell(), Palette::backgroundTaskListCell(), window},
        {"taskRow", "unselectedWithSelectedBg",
            [&] {
                // The row is not selected, so the expected centre and edge are white rather than
                // the marker, even though setBgColor was called.
                auto row = taskRow(false);
                row->selectedBgColor = Palette::backgroundTaskListCell();
                return row;
            },
            Qt::white, Qt::white, window},
        {"selectRow", "transparentSelected",
            [] {
                auto row = makeRow<SDTableSelectRowView>(40);
                row->isTransparent = true;
                row->setSelected(true);
                return row;
            },
            window, window, window},
        {"navigatorRow", "selectedNoDrag",
            [] {
                // With no drag query installed, a selected navigator row shows white at its edge.
                // The orange edge appears only in the dragging case below.
                auto row = makeRow<SDNavigatorRowView>(0);
                row->setSelected(true);
                return row;
            },
            Qt::white, Qt::white, window},
        {"navigatorRow", "selectedWhileDragging",
            [] {
                // The query is installed before the row is built. It stays installed until the
                // reset after the loop, and only this last table entry depends on it.
                SDNavigatorRowView::setDragInProgressQuery([] { return true; });
                auto row = makeRow<SDNavigatorRowView>(0);
                row->setSelected(true);
                return row;
            },
            Qt::white, orange, window},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.screen) + "-" + row.state);
        // writeScreenshots renders the widget in both interface languages. Each image is sampled
        // at the same three points.
        const auto shots = test::writeScreenshots(QStringLiteral("controls"),
            QString::fromLatin1(row.screen), QString::fromLatin1(row.state), {300, 40},
            [&]() -> std::unique_ptr<QWidget> { return row.make(); });
        // The navigator row has indentation 0, so its tile edge sits at x 3. The other rows have
        // indentation 40 and their edge sits at x 43.
        const int edgeX = std::string(row.screen) == "navigatorRow" ? 3 : 43;
        for (const QImage *image : {&shots.en, &shots.ru}) {
            EXPECT_EQ(pixelAt(*image, {150, 18}).rgb(), row.centre.rgb());
            EXPECT_EQ(pixelAt(*image, {edgeX, 18}).rgb(), row.edge.rgb());
            EXPECT_EQ(pixelAt(*image, {1, 18}).rgb(), row.outside.rgb());
        }
    }
    // Clears the static drag query so that the "selectedWhileDragging" setting does not leak into
    // other tests.
    SDNavigatorRowView::setDragInProgressQuery({});
}

TEST(RowViewsTest, ATaskRowsButtonsBecomeIconOnly22Wide)
{
    SDTableRowView row;
    auto *button = new QToolButton(&row);
    button->setText(QStringLiteral("menu"));
    // The button starts 60 wide with text. After the row renders it must be 22 wide and icon-only,
    // with the same x, y and height.
    button->setGeometry(200, 8, 60, 24);
    test::renderWidget(row, {300, 40});
    // The resize is polled for rather than checked right away, so it may happen after the render
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return button->width() == 22; }));
    EXPECT_EQ(button->geometry(), QRect(200, 8, 22, 24));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

// Delegates of long lists paint their rows through the same helper as the row widgets: a
// navigator row painted by drawTile must be pixel for pixel the row widget's picture.
TEST(RowViewsTest, DelegatePaintingMatchesTheRowWidget)
{
    struct Case
    {
        const char *name;
        bool selected;
        bool dragging;
    };
    const Case cases[] = {
        {"plain", false, false},
        {"selected", true, false},
        {"selectedWhileDragging", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda refers to c, which lives only for this iteration. The query is replaced on
        // the next pass and cleared after the loop.
        SDNavigatorRowView::setDragInProgressQuery([&c] { return c.dragging; });
        SDNavigatorRowView row;
        row.setSelected(c.selected);
        const QImage widgetPicture = test::renderWidget(row, {300, 40});

        // The image copies the size, format and device pixel ratio of the widget render, and is
        // filled with the window colour, so that only the tile painting can differ.
        QImage painted(widgetPicture.size(), widgetPicture.format());
        painted.setDevicePixelRatio(widgetPicture.devicePixelRatio());
        painted.fill(QApplication::palette().color(QPalette::Window));
        {
            QPainter painter(&painted);
            SDTableRowView::drawTile(painter, QRectF(0, 0, 300, 40),
                SDTableRowView::navigatorLook(c.selected, SDNavigatorRowView::dragInProgress()));
        }
        // Both images are converted to one format so that the comparison covers pixels, not
        // storage format.
        EXPECT_EQ(painted.convertToFormat(QImage::Format_ARGB32),
            widgetPicture.convertToFormat(QImage::Format_ARGB32));
    }
    SDNavigatorRowView::setDragInProgressQuery({});
}
