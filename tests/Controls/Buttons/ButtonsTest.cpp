/*
 * Tests the custom button controls: the press, release and toggle behaviour of MSDCustomButton,
 * its colour animation and fallbacks, disabled painting, title and icon layout (against its
 * SDNewCustomButton subclass), key-based titles, and per-state screenshots. It also covers the
 * click order, selection, popup closing and receiver-side deletion of MSDButtonWithUid, and how
 * SDLocMenuItem recolours its icon. styledButton gives most tests one look, and the colour
 * constants serve both as settings and as the expected pixel values. Shown resizes a widget, shows
 * it and waits for exposure before any input or animation is checked.
 */
#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/SDLocButton.h"
#include "Controls/SDLocMenuItem.h"
#include "Controls/SDNewCustomButton.h"
#include "Core/Utils/ColorUtils.h"
#include "support/EventLoop.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::pixelAt;

namespace {

// These colours are applied by styledButton and compared against sampled pixels, so changing one
// changes both the look and the expectation.
const QColor kFill(0xFF, 0xFF, 0xFF);
const QColor kActiveFill(0x2F, 0x6F, 0xDE);
const QColor kBorder(0xC7, 0xC7, 0xCE);

// A 16-point check mark, drawn in red so a shown icon proves its own colours are not used.
QPixmap checkIcon(qreal ratio = 1.0)
{
    // The pixel size is scaled by ratio while the device pixel ratio keeps the logical size at 16
    // points. Ratio 2, for example, gives 32 × 32 pixels drawn as 16 × 16.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::red, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({{2, 8.5}, {6.5, 13}, {14, 3}}));
    return pixmap;
}

// Returns an owning pointer. Tests that parent the button to a host release it so that the host
// deletes it.
std::unique_ptr<MSDCustomButton> styledButton(const QString &titleKey = QStringLiteral("STR_SAVE"))
{
    auto button = std::make_unique<MSDCustomButton>(titleKey);
    button->resize(140, 32);
    button->setCornerRadius(6);
    button->setBorderWidth(1);
    button->setBorderColor(kBorder);
    button->setButtonColor(kFill);
    button->setActiveButtonColor(kActiveFill);
    button->setTextColor(QColor(0x1F, 0x1F, 0x24));
    button->setActiveTextColor(Qt::white);
    button->setIconColor(QColor(0x8E, 0x8E, 0x93));
    button->setActiveIconColor(Qt::white);
    button->setImage(checkIcon());
    button->setImagePosition(MSDCustomButton::ImagePosition::ImageLeft);
    return button;
}

// Construct it only after the widget is set up. It resizes the widget, shows it and waits until it
// is exposed, so the mouse and animation checks that follow act on a visible window.
struct Shown
{
    explicit Shown(QWidget &widget, QSize size = {140, 32}) : w(widget)
    {
        w.resize(size);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    QWidget &w;
};

} // namespace

TEST(MSDCustomButtonTest, PressAndReleaseFollowTheButtonsEdge)
{
    struct Row
    {
        const char *name;
        bool momentary;
        QPoint release;      // where the button comes up
        bool moveOutFirst;   // leaves the button while pressed, then releases there
        int clicks;
        bool onAfter;
    };
    // The button is 140 wide and the host 400, so the outside point lies within the host window
    // but off the button.
    const QPoint inside(70, 16);
    const QPoint outside(300, 16);
    const Row rows[] = {
        {"momentary click", true, inside, false, 1, false},
        {"toggle click", false, inside, false, 1, true},
        {"dragged out: press undone, nothing sent", true, outside, true, 0, false},
        // The release-outside fault: a release outside without an exit event still sends
        // nothing, as hitButton decides.
        {"released outside without an exit", true, outside, false, 0, false},
        {"toggle released outside", false, outside, false, 0, false},
    };
    // Worked through: a toggle click turns the button on at the press, and a release inside sends
    // one clicked(true) and leaves it on. A momentary click shows on only while pressed and sends
    // clicked(false). A release at the outside point sends nothing in either mode.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget host;
        // The host takes ownership, so the button is destroyed with the host at the end of each
        // pass.
        auto *button = styledButton().release();
        button->setParent(&host);
        button->setGeometry(0, 0, 140, 32);
        button->setMomentary(row.momentary);
        Shown shown(host, {400, 32});
        // The spy is attached after showing, so only the clicks this test makes are counted.
        QSignalSpy clicked(button, &QAbstractButton::clicked);

        QTest::mousePress(button, Qt::LeftButton, {}, inside);
        EXPECT_TRUE(button->isOn()) << "a press shows the on state at once";
        EXPECT_EQ(button->shownBodyColor(), kActiveFill) << "towards on takes 0 s";
        // Leaving the button while pressed undoes the on state and returning redoes it. The mouse
        // then leaves again, so the release happens outside.
        if (row.moveOutFirst) {
            QTest::mouseMove(button, outside);
            EXPECT_FALSE(button->isOn());
            QTest::mouseMove(button, inside);
            EXPECT_TRUE(button->isOn()) << "coming back redoes the press";
            QTest::mouseMove(button, outside);
        }
        QTest::mouseRelease(button, Qt::LeftButton, {}, row.release);
        EXPECT_EQ(clicked.size(), row.clicks);
        EXPECT_EQ(button->isOn(), row.onAfter);
        if (row.clicks == 1) {
            EXPECT_EQ(clicked.front().front().toBool(), row.onAfter) << "clicked carries the state";
        }
    }
}

// Animation needs a shown button, so the checks come after Shown. Setting the same state or
// colours again must not start an animation. Turning on snaps to the active colours, while turning
// off animates the body until waitUntil sees the animation end.
TEST(MSDCustomButtonTest, ColourChangesAnimateOnlyWhenTheColourChanges)
{
    auto button = styledButton();
    EXPECT_FALSE(button->isAnimatingColors()) << "a hidden button takes its colours at once";
    Shown shown(*button);

    button->setOn(false);
    EXPECT_FALSE(button->isAnimatingColors()) << "same state: nothing happens";
    button->setButtonColor(kFill);
    button->setBorderColor(kBorder);
    EXPECT_FALSE(button->isAnimatingColors()) << "same colours again: no animation";

    button->setOn(true);
    EXPECT_FALSE(button->isAnimatingColors());
    EXPECT_EQ(button->shownBodyColor(), kActiveFill);
    EXPECT_EQ(button->shownTextColor(), QColor(Qt::white));

    button->setOn(false);
    EXPECT_TRUE(button->isAnimatingColors()) << "towards off takes 0.1 s";
    EXPECT_EQ(button->shownTextColor(), QColor(0x1F, 0x1F, 0x24)) << "text changes at once";
    ASSERT_TRUE(test::waitUntil([&] { return !button->isAnimatingColors(); }));
    EXPECT_EQ(button->shownBodyColor(), kFill);
}

// No active fill is set, so the on body keeps the off fill. The icon takes its set active colour,
// black, and the text, with no colour set at all, shows black.
TEST(MSDCustomButtonTest, UnsetActiveColoursFallBackExceptTheIcon)
{
    MSDCustomButton button;
    button.setButtonColor(kFill);
    button.setIconColor(Qt::gray);
    button.setActiveIconColor(Qt::black);
    button.setImage(checkIcon());
    button.setOn(true);
    EXPECT_EQ(button.shownBodyColor(), kFill);
    EXPECT_EQ(button.shownTextColor(), QColor(Qt::black));
    EXPECT_EQ(button.shownIconColor(), QColor(Qt::black));
}

// While disabled, the button lets mouse events through and paints at half opacity. The sampled red
// channel must be the mean of the fill's red and the window's red, within 2. Re-enabling clears
// the attribute and restores the full fill.
TEST(MSDCustomButtonTest, DisabledPaintsAtHalfOpacityAndLetsClicksThrough)
{
    auto button = styledButton();
    button->setEnabled(false);
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage image = test::renderWidget(*button, {140, 32});
    const QColor window = button->palette().color(QPalette::Window);
    EXPECT_NEAR(pixelAt(image, {70, 3}).red(), (kFill.red() + window.red()) / 2.0, 2);
    button->setEnabled(true);
    EXPECT_FALSE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(pixelAt(test::renderWidget(*button, {140, 32}), {70, 3}), kFill);
}

// The numbers traced for a 160 × 60 frame with a 16-point icon: the icon top is (60 − 16) / 2 =
// 22. With the image on the left, the title ends 6 points from the right edge. With the image
// below, the title starts at top 2 and the icon is centred at (160 − 16) / 2 = 72, below the
// title.
TEST(MSDCustomButtonTest, LayoutByImagePositionAndTheTwinsDifference)
{
    const QSizeF bounds(160, 60);
    for (const bool twin : {false, true}) {
        SCOPED_TRACE(twin ? "SDNewCustomButton" : "MSDCustomButton");
        std::unique_ptr<MSDCustomButton> button;
        if (twin)
            button = std::make_unique<SDNewCustomButton>(QStringLiteral("STR_SAVE"));
        else
            button = std::make_unique<MSDCustomButton>(QStringLiteral("STR_SAVE"));
        button->resize(bounds.toSize());
        button->setImage(checkIcon());

        button->setImagePosition(MSDCustomButton::ImagePosition::ImageLeft);
        EXPECT_DOUBLE_EQ(button->titleFrame().right(), 160 - 6);
        EXPECT_DOUBLE_EQ(button->iconFrame().top(), 22);

        button->setImagePosition(MSDCustomButton::ImagePosition::ImageRight);
        const QRectF title = button->titleFrame();
        const QRectF icon = button->iconFrame();
        EXPECT_DOUBLE_EQ(icon.top(), 22);
        // With the image on the right the two classes differ. The subclass keeps title and icon 6
        // points apart and centres the pair, so its midpoint sits at 80 + 3. The base class puts
        // the title at x 2 and leaves a right margin of a third of the spare width, (160 − 16 −
        // title width) / 3.
        if (twin) {
            EXPECT_NEAR(icon.left() - title.right(), 6, 1) << "a pair 6 points apart";
            // Centred on the title and icon alone, so the gap shifts the pair 3 points right.
            EXPECT_NEAR((title.left() + icon.right()) / 2, 80 + 3, 1);
        } else {
            EXPECT_DOUBLE_EQ(title.left(), 2);
            EXPECT_NEAR(160 - icon.right(), (160 - 16 - title.width()) / 3, 0.5);
        }

        button->setImagePosition(MSDCustomButton::ImagePosition::ImageBelow);
        EXPECT_DOUBLE_EQ(button->titleFrame().top(), 2);
        EXPECT_DOUBLE_EQ(button->iconFrame().left(), 72);
        EXPECT_GT(button->iconFrame().top(), button->titleFrame().bottom());
    }
}

// All three classes turn a key into text when constructed, in the language current at that moment.
// A key with no translation is shown as the key itself.
TEST(MSDCustomButtonTest, TitleKeyResolvesOnceAtCreation)
{
    struct Row
    {
        const char *language;
        const char *key;
        const char *shown;
    };
    const Row rows[] = {
        {"en", "STR_SAVE", "Save"},
        {"ru", "STR_OK", "ОК"},
        {"en", "STR_NO_SUCH_KEY_EVER", "STR_NO_SUCH_KEY_EVER"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        test::withLanguage(row.language, [&] {
            EXPECT_EQ(MSDCustomButton(row.key).text(), QString::fromUtf8(row.shown));
            EXPECT_EQ(SDLocButton(row.key).text(), QString::fromUtf8(row.shown));
            EXPECT_EQ(SDLocMenuItem(row.key).text(), QString::fromUtf8(row.shown));
        });
    }
}

TEST(MSDCustomButtonTest, PicturesOfEachStateWithSampledColours)
{
    struct Row
    {
        const char *state;
        std::function<void(MSDCustomButton &)> prepare;
        QColor body; // sampled at (70, 3), inside the border
    };
    // The expected disabled body: each channel is the mean of white and the window colour,
    // matching half opacity over the window.
    const QColor window = QApplication::palette().color(QPalette::Window);
    const QColor halfWhite((255 + window.red()) / 2, (255 + window.green()) / 2,
        (255 + window.blue()) / 2);
    const Row rows[] = {
        {"off", [](MSDCustomButton &) {}, kFill},
        {"on", [](MSDCustomButton &b) { b.setOn(true); }, kActiveFill},
        {"onWithGlow",
            [](MSDCustomButton &b) {
                b.setActiveIconColor(QColor(0xF5, 0xB4, 0x49));
                b.setGlowRadius(3);
                b.setGlowOpacity(0.9);
                b.setOn(true);
            },
            kActiveFill},
        {"disabled", [](MSDCustomButton &b) { b.setEnabled(false); }, halfWhite},
        // No hover look of its own: hovering shows the off colours.
        {"hover",
            [](MSDCustomButton &b) {
                // Hover is produced by sending an enter event straight to the button rather than
                // by moving a real cursor.
                QEnterEvent enter(QPointF(70, 16), QPointF(70, 16), QPointF(70, 16));
                QCoreApplication::sendEvent(&b, &enter);
            },
            kFill},
    };
    // The subclass is styled inline with the image on the right and no off text or icon colour;
    // the base class uses styledButton. Both use a double-resolution icon. Only the red and blue
    // channels of the body are compared, within 2. Pixel (0, 0) falls outside the 6-point rounded
    // corner, so it shows the window colour.
    for (const bool twin : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.state);
            const auto shots = test::writeScreenshots(QStringLiteral("controls"),
                twin ? QStringLiteral("newCustomButton") : QStringLiteral("customButton"),
                QString::fromLatin1(row.state), {140, 32}, [&]() -> std::unique_ptr<QWidget> {
                    std::unique_ptr<MSDCustomButton> button;
                    if (twin) {
                        button = std::make_unique<SDNewCustomButton>(QStringLiteral("STR_SAVE"));
                        button->resize(140, 32);
                        button->setCornerRadius(6);
                        button->setBorderWidth(1);
                        button->setBorderColor(kBorder);
                        button->setButtonColor(kFill);
                        button->setActiveButtonColor(kActiveFill);
                        button->setActiveTextColor(Qt::white);
                        button->setActiveIconColor(Qt::white);
                        button->setImage(checkIcon(2));
                        button->setImagePosition(MSDCustomButton::ImagePosition::ImageRight);
                    } else {
                        button = styledButton();
                        button->setImage(checkIcon(2));
                    }
                    row.prepare(*button);
                    return button;
                });
            for (const QImage *image : {&shots.en, &shots.ru}) {
                const QColor sampled = pixelAt(*image, {70, 3});
                EXPECT_NEAR(sampled.red(), row.body.red(), 2);
                EXPECT_NEAR(sampled.blue(), row.body.blue(), 2);
                EXPECT_EQ(pixelAt(*image, {0, 0}), window) << "rounded corner";
            }
        }
    }
}

// Receivers see the selection as it was before the click. Traced for the selectable row: the first
// click reports false, then the button becomes selected and the menu takes selectedBackground. The
// second click reports true, then the button returns to unselected with a white background. In the
// popup row the delegate is the menu, the click hides the popup, and the pass ends there.
TEST(MSDButtonWithUidTest, ClickSendsFirstThenTogglesThenClosesItsMenu)
{
    struct Row
    {
        const char *name;
        bool needSelected;
        bool inPopup;
        bool selectedAfterTwo;
    };
    const Row rows[] = {
        {"plain", false, false, false},
        {"selectable: two clicks return to unselected", true, false, false},
        {"in a popup menu", false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The top-level gets Qt::Popup only in the popup row, and isVisible then tells whether the
        // click closed it.
        QWidget popup(nullptr, row.inPopup ? Qt::Popup : Qt::Widget);
        auto *menu = new QWidget(&popup);
        auto *layout = new QHBoxLayout(menu);
        auto *button = new MSDButtonWithUid(QStringLiteral("chip"), menu);
        layout->addWidget(button);
        button->uid = QStringLiteral("UID-1");
        button->needSelected = row.needSelected;
        if (row.inPopup)
            button->delegate = menu;
        Shown shown(popup, {120, 40});

        QList<bool> seenSelected;
        // The connection's context is the button, and each call records the uid and selection the
        // receiver sees.
        QObject::connect(button, &QAbstractButton::clicked, button, [&] {
            auto *sender = button;
            EXPECT_EQ(sender->uid, QStringLiteral("UID-1"));
            seenSelected << sender->selected();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(seenSelected, QList<bool>{false});
        EXPECT_EQ(button->selected(), row.needSelected);
        if (row.needSelected) {
            EXPECT_EQ(menu->palette().color(QPalette::Window),
                MSDButtonWithUid::selectedBackground());
        }
        EXPECT_EQ(popup.isVisible(), !row.inPopup);
        if (row.inPopup)
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(seenSelected, (QList<bool>{false, row.needSelected}));
        EXPECT_EQ(button->selected(), row.selectedAfterTwo);
        if (row.needSelected) {
            EXPECT_EQ(menu->palette().color(QPalette::Window), QColor(Qt::white));
        }
    }
}

// The receiver deletes the button while it is still sending clicked. The QPointer confirms the
// deletion, and the test relies on the click returning without touching the deleted object.
TEST(MSDButtonWithUidTest, AReceiverMayDeleteTheButton)
{
    QWidget host;
    auto *button = new MSDButtonWithUid(QStringLiteral("x"), &host);
    button->needSelected = true;
    button->resize(60, 30);
    Shown shown(host, {60, 30});
    QObject::connect(button, &QAbstractButton::clicked, &host, [button] { delete button; });
    QPointer<MSDButtonWithUid> watch(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(watch.isNull());
}

// The 64-pixel source has a coloured 32-pixel square at its centre. Drawn at 32 pixels everything
// halves, so the square covers 8 to 24: pixel (16, 16) must be black and (2, 2) transparent.
TEST(SDLocMenuItemTest, IconBecomesA16PointBlackShape)
{
    QPixmap big(64, 64);
    big.fill(Qt::transparent);
    QPainter painter(&big);
    painter.fillRect(QRect(16, 16, 32, 32), QColor(200, 30, 90));
    painter.end();
    SDLocMenuItem item(QIcon(big), QStringLiteral("STR_OK"));
    const QImage shown = item.icon().pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(2, 2).alpha(), 0);
}
