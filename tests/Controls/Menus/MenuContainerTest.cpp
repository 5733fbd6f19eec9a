/*
 * Tests the menu kit. MSDMenuContainer sizes itself from its items and builds one SDMenuRowView
 * per menuItem on loadView. Rows style themselves from their records, react to hover, and answer
 * clicks, Return and chip presses by sending a MenuSender to the item's action once the event has
 * returned. MSDPopover hosts a container, toggles with showOrClose, closes on Escape, on an
 * outside click or after a closing action, and places itself with static placement helpers.
 * OpenMenu shows a container in a popover over an anchor and records every sent record. Picture
 * tests render each row kind and check that no menu text is cut off in either language.
 */
#include "Controls/CustomMenu.h"
#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDMenuItemCollectionViewItem.h"
#include "Controls/MSDPopover.h"
#include "Controls/Palette.h"
#include "Controls/SDMenuRowView.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Utils/ColorUtils.h"
#include "support/MenuFit.h"
#include "support/ScreenshotHarness.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// Builds a record with no image and the application object as target, so the target lives for the
// whole test; the action is empty unless given.
menuItem row(std::optional<QString> title, CELLSTYLE style, MenuAction action = {})
{
    return menuItem(std::move(title), QImage(), style, std::nullopt, std::move(action),
        QPointer<QObject>(qApp), std::nullopt);
}

// A 16-by-16 black disc on transparency. Its centre pixel (8, 8) is solid, and the tests read it
// after a row recolours the icon.
QImage icon()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    return image;
}

// Builds a strip entry. Every chip carries uid UID-1, which the chip test reads back, and its
// colour is any text, hex or not.
itemCollection chip(CELLSTYLE style, std::optional<QString> color,
    std::optional<QString> title = std::nullopt, std::optional<QString> email = std::nullopt,
    MenuAction action = {})
{
    return itemCollection(std::move(title), QStringLiteral("UID-1"), std::move(email), QImage(),
        std::move(action), QPointer<QObject>(qApp), style, std::move(color));
}

// Measures a title as the width checks expect the menu to: the menu's title font, rounded up, plus
// titlePadding. This keeps font metrics out of the expected numbers.
int titleWidth(const MSDMenuContainer &menu, const QString &title)
{
    MSDCustomTextField field;
    field.setFont(menu.titleFont());
    return int(std::ceil(field.bestwidth(title, 18))) + MSDMenuContainer::titlePadding;
}

struct SizingCase
{
    const char *name;
    QList<menuItem> items;
    int width; // the opener's width
    // The height expected after loadView, in pixels.
    int expectedHeight;
    // Receives the loaded width; cases either fix it or compare it with a measured title.
    std::function<void(const MSDMenuContainer &, int width)> checkWidth;
};

// The expected heights fit 10 pixels of padding above and below, plus 26 per classic row, 5 per
// separator and 66 per text-field row. So 20 + 26 + 5 + 66 = 117, 20 + 26 + 5 = 51, 20 + 66 = 86
// and 20 + 2 * 26 = 72.
TEST(MenuSizing, HeightFromRowKindsWidthFromTheLongestTitle)
{
    const QString combining = QStringLiteral("e\u0301e\u0301e\u0301"); // three letters, six units
    // Without titles, the opener's width stands unless a text field raises it to 200. With titles,
    // the widest measured title decides, even when it is wider than the opener.
    const std::vector<SizingCase> cases = {
        {"classic, separator, text field", {row(QStringLiteral("Open"), CELLSTYLE::CLASSIC),
             row(std::nullopt, CELLSTYLE::SEPARATOR), row(QStringLiteral("Name"), CELLSTYLE::TEXTFIELD)},
            320, 117, [](const MSDMenuContainer &, int w) { EXPECT_GE(w, 200); }},
        {"no titles: the opener's width", {row(std::nullopt, CELLSTYLE::CLASSIC),
             row(std::nullopt, CELLSTYLE::SEPARATOR)},
            150, 51, [](const MSDMenuContainer &, int w) { EXPECT_EQ(w, 150); }},
        {"no titles with a text field", {row(std::nullopt, CELLSTYLE::TEXTFIELD)}, 150, 86,
            [](const MSDMenuContainer &, int w) { EXPECT_EQ(w, 200); }},
        {"attachments alone with a short title", {row(QStringLiteral("A"), CELLSTYLE::ATTACHEMENTS)},
            320, 140, [](const MSDMenuContainer &, int w) { EXPECT_EQ(w, 166); }},
        {"the widest title decides, not the one with the most characters",
            {row(QStringLiteral("iiiiii"), CELLSTYLE::CLASSIC), row(QStringLiteral("WWWW"), CELLSTYLE::CLASSIC)},
            320, 72, [](const MSDMenuContainer &m, int w) {
                EXPECT_EQ(w, titleWidth(m, QStringLiteral("WWWW")));
                EXPECT_GT(w, titleWidth(m, QStringLiteral("iiiiii")));
            }},
        {"characters counted as the user sees them",
            {row(QStringLiteral("ab"), CELLSTYLE::CLASSIC), row(combining, CELLSTYLE::CLASSIC)}, 320,
            72, [combining](const MSDMenuContainer &m, int w) { EXPECT_EQ(w, titleWidth(m, combining)); }},
        {"a long title widens the menu",
            {row(QStringLiteral("Move to another project and keep its tags"), CELLSTYLE::RESSIGN)},
            100, 108, [](const MSDMenuContainer &m, int w) {
                EXPECT_EQ(w, titleWidth(m, QStringLiteral("Move to another project and keep its tags")));
                EXPECT_GT(w, 200);
            }},
    };
    for (const SizingCase &c : cases) {
        SCOPED_TRACE(c.name);
        MSDMenuContainer menu;
        menu.setItems(c.items);
        // Items and width are set before loadView, which fixes the size; sizeHint must then report
        // that same size.
        menu.setMenuWidth(c.width);
        menu.loadView();
        EXPECT_EQ(menu.height(), c.expectedHeight);
        EXPECT_EQ(menu.sizeHint(), menu.size());
        c.checkWidth(menu, menu.width());
    }
}

// A second setItems and loadView leave the first rows in place: the count stays 1 and the first
// row is the same object.
TEST(MenuSizing, LoadedOnceAndNeverRebuilt)
{
    MSDMenuContainer menu;
    menu.setItems({row(QStringLiteral("One"), CELLSTYLE::CLASSIC)});
    menu.loadView();
    SDMenuRowView *first = menu.rows().first();
    menu.setItems({row(QStringLiteral("Two"), CELLSTYLE::CLASSIC), row(QStringLiteral("Three"), CELLSTYLE::CLASSIC)});
    menu.loadView();
    ASSERT_EQ(menu.rows().size(), 1);
    EXPECT_EQ(menu.rows().first(), first);
}

TEST(MenuRows, RowsShowWhatTheirRecordsAsk)
{
    menuItem disabled = row(QStringLiteral("Archive"), CELLSTYLE::CLASSIC);
    disabled.isEnable = false;
    menuItem unchecked = row(QStringLiteral("Done"), CELLSTYLE::CLASSIC);
    unchecked.image = icon();
    // A false varParametr shows the row as an unchecked checkbox, whose box image replaces the
    // icon set above.
    unchecked.varParametr = false;
    menuItem withIcon = row(QStringLiteral("Tag"), CELLSTYLE::CLASSIC);
    withIcon.image = icon();
    menuItem people = row(QStringLiteral("Members"), CELLSTYLE::RESSIGN);
    people.attachments = QList<itemCollection>{chip(CELLSTYLE::RESSIGN, QStringLiteral("#FF0000"),
        std::nullopt, QStringLiteral("ann@example.com"))};
    menuItem markers = row(QStringLiteral("Markers"), CELLSTYLE::ATTACHEMENTS);
    // The first marker's title is markup, which must come out escaped in its tooltip; the second's
    // colour text is not a colour.
    markers.attachments = QList<itemCollection>{chip(CELLSTYLE::ATTACHEMENTS, std::nullopt,
                                                    QStringLiteral("<b>Urgent</b>")),
        chip(CELLSTYLE::CLASSIC, QStringLiteral("not a colour"))};

    MSDMenuContainer menu;
    menu.setItems({row(std::nullopt, CELLSTYLE::CLASSIC), disabled, unchecked, withIcon, people,
        markers, row(std::nullopt, CELLSTYLE::SEPARATOR)});
    menu.loadView();
    const auto &rows = menu.rows();

    // An untitled row shows the text error, starts 10 pixels in with its image hidden, and uses
    // plain-text format so a title is never read as markup.
    EXPECT_EQ(rows[0]->l_title()->text(), QStringLiteral("error"));
    EXPECT_EQ(rows[0]->leftTitle(), 10);
    EXPECT_TRUE(rows[0]->iv_imageCell()->isHidden());
    EXPECT_EQ(rows[0]->l_title()->palette().color(QPalette::WindowText), Palette::titleMenuEnableItem());
    EXPECT_EQ(rows[0]->l_title()->textFormat(), Qt::PlainText);

    // A disabled row's title is grey.
    EXPECT_EQ(rows[1]->l_title()->palette().color(QPalette::WindowText), QColor(0xAA, 0xAA, 0xAA));

    // A checkbox row moves its title to 30 pixels to make room for the box.
    EXPECT_EQ(rows[2]->leftTitle(), 30);
    EXPECT_EQ(rows[2]->iv_imageCell()->pixmap().toImage(),
        QPixmap::fromImage(SDMenuRowView::checkBoxImage(false)).toImage());

    // An icon row also starts at 30, and its icon is tinted to the enabled title colour.
    EXPECT_EQ(rows[3]->leftTitle(), 30);
    EXPECT_FALSE(rows[3]->iv_imageCell()->isHidden());
    EXPECT_EQ(rows[3]->iv_imageCell()->pixmap().toImage().pixelColor(8, 8), Palette::titleMenuEnableItem());

    // RESSIGN chips are 36 pixels, coloured from their hex text, with the email wrapped in qt tags
    // as the tooltip.
    const auto peopleChips = rows[4]->v_attach()->findChildren<MSDMenuItemCollectionViewItem *>();
    ASSERT_EQ(peopleChips.size(), 1);
    EXPECT_EQ(peopleChips[0]->size(), QSize(36, 36));
    EXPECT_EQ(peopleChips[0]->chipColor(), QColor(Qt::red));
    EXPECT_EQ(peopleChips[0]->toolTip(), QStringLiteral("<qt>ann@example.com</qt>"));

    // ATTACHEMENTS chips are 24 pixels. A missing colour gives white, while text that is not a
    // colour gives no chip colour at all.
    const auto markerChips = rows[5]->v_attach()->findChildren<MSDMenuItemCollectionViewItem *>();
    ASSERT_EQ(markerChips.size(), 2);
    EXPECT_EQ(markerChips[0]->size(), QSize(24, 24));
    EXPECT_EQ(markerChips[0]->chipColor(), QColor(Qt::white));
    EXPECT_EQ(markerChips[0]->toolTip(), QStringLiteral("<qt>&lt;b&gt;Urgent&lt;/b&gt;</qt>"));
    EXPECT_EQ(markerChips[1]->chipColor(), std::nullopt);

    // A separator row shows its line and hides its title.
    EXPECT_FALSE(rows[6]->separator()->isHidden());
    EXPECT_TRUE(rows[6]->l_title()->isHidden());
}

TEST(MenuRows, HoverTurnsOnlyEnabledPlainRowsOrange)
{
    menuItem disabled = row(QStringLiteral("Off"), CELLSTYLE::CLASSIC);
    disabled.isEnable = false;
    menuItem withIcon = row(QStringLiteral("Tag"), CELLSTYLE::CLASSIC);
    withIcon.image = icon();
    menuItem withChips = row(QStringLiteral("Chips"), CELLSTYLE::ATTACHEMENTS);
    withChips.attachments = QList<itemCollection>{};
    MSDMenuContainer menu;
    menu.setItems({row(QStringLiteral("Plain"), CELLSTYLE::CLASSIC), withIcon, disabled, withChips,
        row(QStringLiteral("Name"), CELLSTYLE::TEXTFIELD)});
    menu.loadView();
    menu.show();

    const struct
    {
        const char *name;
        int row;
        bool turnsOrange;
    } cases[] = {{"plain", 0, true}, {"with icon", 1, true}, {"disabled", 2, false},
        {"with a strip", 3, false}, {"text field", 4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SDMenuRowView *view = menu.rows()[c.row];
        const QColor before = view->l_title()->palette().color(QPalette::WindowText);
        const QImage iconBefore = view->iv_imageCell()->pixmap().toImage();
        // Synthetic enter and leave events drive the hover without moving the real cursor. Only
        // enabled rows with neither a strip nor a text field take the hover colour, and the icon
        // row's icon is tinted as well.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(view, &enter);
        EXPECT_EQ(view->l_title()->palette().color(QPalette::WindowText),
            c.turnsOrange ? SDMenuRowView::hoverColor() : before);
        if (c.row == 1) {
            EXPECT_EQ(view->iv_imageCell()->pixmap().toImage().pixelColor(8, 8).rgb(),
                SDMenuRowView::hoverColor().rgb());
        }
        // Leave restores both the title colour and the exact icon image from before the hover.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view, &leave);
        EXPECT_EQ(view->l_title()->palette().color(QPalette::WindowText), before);
        EXPECT_EQ(view->iv_imageCell()->pixmap().toImage(), iconBefore);
    }
}

// A shown menu in its popover, with a record of every action.
class OpenMenu : public ::testing::Test
{
protected:
    // Shows a container with the given items in a popover parented to the anchor, at (20, 20) of
    // the anchor. Both are held through QPointer members, which turn null if either is deleted, so
    // later checks and TearDown never reach a dead object.
    void open(QList<menuItem> items)
    {
        anchor.resize(300, 200);
        anchor.show();
        auto *container = new MSDMenuContainer;
        container->setItems(items);
        menu = container;
        popover = new MSDPopover(container, &anchor);
        container->popover = popover;
        popover->showOrClose(&anchor, &anchor, &anchor, QPoint(20, 20));
        ASSERT_TRUE(popover->isShown());
    }
    // Each call makes an action that appends the received sender to sent.
    MenuAction record()
    {
        return [this](const MenuSender &sender) { sent << sender; };
    }
    // Clicks 15 pixels in and 10 down, inside the row's own area.
    void click(int rowIndex)
    {
        QTest::mouseClick(menu->rows()[rowIndex], Qt::LeftButton, {}, QPoint(15, 10));
    }
    // Deleting through a QPointer that has turned null does nothing.
    void TearDown() override { delete popover.data(); }

    QWidget anchor;
    QPointer<MSDMenuContainer> menu;
    QPointer<MSDPopover> popover;
    QList<MenuSender> sent;
};

// Actions run after the click handling has returned, so QTRY waits for them. closeIfAction false
// or empty keeps the popover open, while the default closes it and emits closed once. An untitled
// row sends the title Default.
TEST_F(OpenMenu, ChosenRowSendsItsTitleAfterTheClickAndClosesWhenAsked)
{
    menuItem stays = row(QStringLiteral("Stays"), CELLSTYLE::CLASSIC, record());
    stays.closeIfAction = false;
    menuItem untitled = row(std::nullopt, CELLSTYLE::CLASSIC, record());
    untitled.closeIfAction = std::nullopt; // no answer counts as "stay open"
    open({untitled, stays,
        row(QStringLiteral("Closes"), CELLSTYLE::CLASSIC, record())});

    click(1);
    EXPECT_TRUE(sent.isEmpty()); // not from inside the click handling
    QTRY_COMPARE(sent.size(), 1);
    EXPECT_EQ(sent[0].title, QStringLiteral("Stays"));
    EXPECT_TRUE(popover->isShown());

    click(0);
    QTRY_COMPARE(sent.size(), 2);
    EXPECT_EQ(sent[1].title, QStringLiteral("Default"));
    EXPECT_TRUE(popover->isShown());

    QSignalSpy closed(popover.data(), &MSDPopover::closed);
    click(2);
    QTRY_COMPARE(sent.size(), 3);
    EXPECT_EQ(sent[2].title, QStringLiteral("Closes"));
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(closed.size(), 1);
}

// None of the first five clicks sends anything: a disabled row, a row whose strip has chips, a row
// without an action, a row whose target dies before its queued action runs, and a row with no
// target. The popover stays open throughout.
TEST_F(OpenMenu, RowsThatSendNothing)
{
    menuItem disabled = row(QStringLiteral("Disabled"), CELLSTYLE::CLASSIC, record());
    disabled.isEnable = false;
    menuItem withChips = row(QStringLiteral("Chips"), CELLSTYLE::ATTACHEMENTS, record());
    withChips.attachments = QList<itemCollection>{chip(CELLSTYLE::ATTACHEMENTS, QStringLiteral("#00FF00"))};
    menuItem emptyStrip = row(QStringLiteral("Empty strip"), CELLSTYLE::ATTACHEMENTS, record());
    emptyStrip.attachments = QList<itemCollection>{};
    emptyStrip.closeIfAction = false;
    auto target = std::make_unique<QObject>();
    menuItem goneTarget = row(QStringLiteral("Gone"), CELLSTYLE::CLASSIC, record());
    goneTarget.targetClass = QPointer<QObject>(target.get());
    goneTarget.closeIfAction = false;
    menuItem noOwner = row(QStringLiteral("No owner"), CELLSTYLE::CLASSIC, record());
    noOwner.targetClass = nullptr;
    noOwner.closeIfAction = false;
    open({disabled, withChips, row(QStringLiteral("No action"), CELLSTYLE::CLASSIC), goneTarget,
        emptyStrip, noOwner});

    click(0);
    click(1);
    click(2);
    click(3);
    click(5);
    target.reset(); // the screen went away before the queued action ran
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(popover->isShown());

    click(4); // an empty strip leaves the row selectable
    QTRY_COMPARE(sent.size(), 1);
    EXPECT_EQ(sent[0].title, QStringLiteral("Empty strip"));
}

// Return sends Default when the field is empty and the typed text otherwise, with the menu as
// source. processEvents lets any queued action run before the final count.
TEST_F(OpenMenu, ReturnInATextFieldRowSendsTheTypedText)
{
    open({row(QStringLiteral("New tag"), CELLSTYLE::TEXTFIELD, record())});
    MSDCustomTextField *field = menu->rows()[0]->textFieldForData();
    QTRY_VERIFY(field->hasFocus());

    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(sent.size(), 1);
    EXPECT_EQ(sent[0].title, QStringLiteral("Default"));
    EXPECT_EQ(sent[0].source, menu.data());

    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(sent.size(), 2);
    EXPECT_EQ(sent[1].title, QStringLiteral("abc"));
    EXPECT_EQ(sent[1].source, menu.data());

    click(0); // a click on a text-field row sends nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.size(), 2);
}

// A text field's initial text is a prompt the first keys replace, not a prefix of the title.
TEST_F(OpenMenu, TypingReplacesATextFieldRowsInitialText)
{
    menuItem withText = row(QStringLiteral("New task"), CELLSTYLE::TEXTFIELD, record());
    withText.textFieldString = QStringLiteral("Enter a task name");
    open({withText});
    MSDCustomTextField *field = menu->rows()[0]->textFieldForData();
    QTRY_VERIFY(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("Enter a task name"));

    // The first typed keys replace the initial text, so Return sends only Plan.
    QTest::keyClicks(field, QStringLiteral("Plan"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(sent.size(), 1);
    EXPECT_EQ(sent[0].title, QStringLiteral("Plan"));
}

// A hint shows while the field is empty and is never sent as its text; a hint longer than the
// menu is wide widens it, so it reads whole instead of running off the field's edge.
TEST_F(OpenMenu, ATextFieldsHintShowsWholeAndIsNeverSent)
{
    menuItem withHint = row(QStringLiteral("New task"), CELLSTYLE::TEXTFIELD, record());
    withHint.textFieldPlaceholder
        = QStringLiteral("Введите название задачи, и подробнее, чем помещается");
    open({withHint});
    MSDCustomTextField *field = menu->rows()[0]->textFieldForData();
    QTRY_VERIFY(field->hasFocus());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->placeholderText(), *withHint.textFieldPlaceholder);
    // The menu widens past the text-field minimum until the field's inner width, after insets,
    // holds the whole hint.
    EXPECT_GT(menu->width(), MSDMenuContainer::minimumWidthWithTextField);
    EXPECT_GE(field->width() - field->insets().width(),
        field->fontMetrics().horizontalAdvance(*withHint.textFieldPlaceholder));

    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(sent.size(), 1);
    EXPECT_EQ(sent[0].title, QStringLiteral("Default")) << "an untouched field sends no text";
}

// Clicking the chip's image button sends that chip's uid, title and colour from the chip's own
// action, and closes the menu.
TEST_F(OpenMenu, ChipSendsItsRecordAndClosesTheMenu)
{
    menuItem people = row(QStringLiteral("Members"), CELLSTYLE::RESSIGN);
    people.attachments = QList<itemCollection>{chip(CELLSTYLE::RESSIGN, QStringLiteral("#336699"),
        QStringLiteral("Ann"), std::nullopt, record())};
    open({people});
    auto *item = menu->rows()[0]->findChild<MSDMenuItemCollectionViewItem *>();
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(item->b_image(), Qt::LeftButton);
    QTRY_COMPARE(sent.size(), 1);
    EXPECT_EQ(sent[0].uid, QStringLiteral("UID-1"));
    EXPECT_EQ(sent[0].title, QStringLiteral("Ann"));
    EXPECT_EQ(sent[0].color, QStringLiteral("#336699"));
    EXPECT_FALSE(popover->isShown());
}

// showOrClose on a shown popover closes it and reports the anchor as the reason; Escape closes it
// and reports nullptr.
TEST_F(OpenMenu, ShowOrCloseTogglesAndEscapeClosesWithAReport)
{
    open({row(QStringLiteral("One"), CELLSTYLE::CLASSIC)});
    QList<QObject *> reasons;
    popover->onClosed = [&](QObject *sender) { reasons << sender; };

    popover->showOrClose(&anchor, &anchor, &anchor, QPoint(20, 20));
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(reasons, QList<QObject *>{&anchor});

    popover->showOrClose(&anchor, &anchor, &anchor, QPoint(20, 20));
    ASSERT_TRUE(popover->isShown());
    // 8 pixels under the point, centred on it.
    const QPoint point = anchor.mapToGlobal(QPoint(20, 20));
    EXPECT_EQ(popover->geometry().top(), point.y() + 8);
    // The popover is 2 pixels larger than the menu in each direction.
    EXPECT_EQ(popover->size(), menu->size() + QSize(2, 2));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(reasons.size(), 2);
    EXPECT_EQ(reasons.last(), nullptr);
}

// WA_NoMouseReplay keeps the press that closes the popover from being replayed to the widget under
// it. (290, 190) is near the far corner of the 300-by-200 anchor, away from the popover.
TEST_F(OpenMenu, ClickOutsideClosesTheMenu)
{
    open({row(QStringLiteral("One"), CELLSTYLE::CLASSIC)});
    EXPECT_TRUE(popover->testAttribute(Qt::WA_NoMouseReplay));
    QTest::mouseClick(&anchor, Qt::LeftButton, {}, QPoint(290, 190));
    QTRY_VERIFY(!popover->isShown());
}

// For a 100-by-50 popover centred 8 pixels below the point: at (500, 100), x = 500 - 50 = 450 and
// y = 108. At y 780, 788 + 50 passes 800, so it goes above: 780 - 8 - 50 = 722. At x 990, 940 +
// 100 passes 1000, so x clamps to 900. At x 10, -40 clamps to 0.
TEST(PopoverPlacement, BelowThePointAboveNearTheBottomInsideTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const struct
    {
        const char *name;
        QPoint anchor;
        QRect expected;
    } cases[] = {
        {"room below", {500, 100}, QRect(450, 108, 100, 50)},
        {"no room below", {500, 780}, QRect(450, 722, 100, 50)},
        {"near the right edge", {990, 100}, QRect(900, 108, 100, 50)},
        {"near the left edge", {10, 100}, QRect(0, 108, 100, 50)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MSDPopover::placement(c.anchor, QSize(100, 50), screen), c.expected);
    }
}

// An editor beside its row: on the row's right, level with it, slid up inside the window when it
// would run past the window's bottom; on the row's left without room on its right; a window
// smaller than the popover leaves it to the screen alone.
TEST(PopoverPlacement, BesideTheAnchorInsideTheWindow)
{
    const QRect screen(0, 0, 1600, 1000);
    const QRect window(100, 50, 900, 700); // bottom 749, right 999
    const QSize size(252, 302);
    // The popover is 252 by 302, and the window ends at y 750. A row at 700 would end at 1002, so
    // it slides up to 750 - 302 = 448. A row ending at x 990 leaves no room on its right (990 +
    // 252 > 1000), so x = 760 - 252 = 508. In a 200-high window only the screen counts: 120 fits
    // as is, while 960 goes to 1000 - 302 = 698.
    const struct
    {
        const char *name;
        QRect anchor;
        QRect window;
        QRect expected;
    } cases[] = {
        { "room below", QRect(100, 200, 260, 30), window, QRect(QPoint(360, 200), size) },
        { "near the window's bottom", QRect(100, 700, 260, 30), window, QRect(QPoint(360, 448), size) },
        { "the last row, cut by the bottom", QRect(100, 740, 260, 30), window,
            QRect(QPoint(360, 448), size) },
        { "no room on the right", QRect(760, 200, 230, 30), window, QRect(QPoint(508, 200), size) },
        { "a window lower than the popover", QRect(100, 120, 260, 30), QRect(100, 50, 900, 200),
            QRect(QPoint(360, 120), size) },
        { "a window lower than the popover, at the screen's bottom", QRect(100, 960, 260, 30),
            QRect(100, 800, 900, 200), QRect(QPoint(360, 698), size) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MSDPopover::placementBeside(c.anchor, size, c.window, screen), c.expected);
    }
}

// Four row kinds, each in its own menu, pictured inside the popover.
std::unique_ptr<QWidget> pictureMenu(CELLSTYLE style)
{
    QList<menuItem> items;
    // SEPARATOR falls in with TEXTFIELD and gets the text-field menu.
    switch (style) {
    case CELLSTYLE::CLASSIC: {
        menuItem cut = row(SDLoc::STR_CUT(), CELLSTYLE::CLASSIC);
        cut.image = icon();
        menuItem copy = row(SDLoc::STR_COPY(), CELLSTYLE::CLASSIC);
        // A true varParametr gives a checked box, which the picture check expects in orange.
        copy.varParametr = true;
        menuItem paste = row(SDLoc::STR_PASTE(), CELLSTYLE::CLASSIC);
        paste.isEnable = false;
        items = {cut, copy, paste, row(std::nullopt, CELLSTYLE::SEPARATOR),
            row(SDLoc::STR_DELETE(), CELLSTYLE::CLASSIC)};
        break;
    }
    case CELLSTYLE::RESSIGN:
    case CELLSTYLE::ATTACHEMENTS: {
        menuItem strip = row(SDLoc::STR_COPY_TASKNAME(), style);
        QList<itemCollection> chips;
        QList<const char *> colors = {"#E9653B", "#3B8EE9", "#4CAF50"};
        if (style == CELLSTYLE::ATTACHEMENTS) // the wrapping strip takes a second line
            colors += {"#F5B449", "#9C27B0", "#607D8B", "#FF0000", "#00BCD4"};
        for (const char *color : colors)
            chips << chip(style, QString::fromLatin1(color), QString::fromLatin1(color));
        strip.attachments = chips;
        items = {strip};
        break;
    }
    case CELLSTYLE::TEXTFIELD:
    case CELLSTYLE::SEPARATOR: {
        menuItem field = row(SDLoc::STR_NEW_MESSAGE(), CELLSTYLE::TEXTFIELD);
        field.textFieldString = QStringLiteral("abc");
        items = {field};
        break;
    }
    }
    auto *container = new MSDMenuContainer;
    container->setItems(items);
    // A fixed 200-pixel opener width keeps the pictures comparable.
    container->setMenuWidth(200);
    container->loadView();
    // The parentless popover is sized 2 pixels larger than the menu, as showOrClose shows it.
    auto popover = std::make_unique<MSDPopover>(container, nullptr);
    popover->resize(container->size() + QSize(2, 2));
    return popover;
}

TEST(MenuPictures, FourRowKinds)
{
    const struct
    {
        const char *state;
        CELLSTYLE style;
    } kinds[] = {{"classic", CELLSTYLE::CLASSIC}, {"ressign", CELLSTYLE::RESSIGN},
        {"attachements", CELLSTYLE::ATTACHEMENTS}, {"textfield", CELLSTYLE::TEXTFIELD}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.state);
        // One size for both languages: the longer titles decide.
        QSize size;
        // Each language builds the menu once just to read its size, and expandedTo keeps the
        // larger width and height.
        for (const QString &language : test::screenshotLanguages())
            test::withLanguage(language, [&] { size = size.expandedTo(pictureMenu(kind.style)->size()); });
        const test::Screenshots shots = test::writeScreenshots(QStringLiteral("Controls"),
            QStringLiteral("PopupMenu"), QString::fromLatin1(kind.state), size,
            [&] { return pictureMenu(kind.style); });
        const QImage &image = shots.en;
        ASSERT_FALSE(image.isNull());
        // Rounded corners (radius 7) leave the corner pixel clear; the body is the window colour.
        EXPECT_EQ(test::pixelAt(image, {0, 0}).alpha(), 0);
        EXPECT_EQ(test::pixelAt(image, {size.width() / 2, 4}),
            QApplication::palette().color(QPalette::Window));
        switch (kind.style) {
        case CELLSTYLE::CLASSIC:
            // The separator line of the fourth row: 1 + 10 + 3 * 26 + 2.
            EXPECT_EQ(test::pixelAt(image, {30, 91}), QColor(0xD8, 0xD8, 0xD8));
            // The checked box of the second row is orange.
            EXPECT_EQ(test::pixelAt(image, {12, 1 + 10 + 26 + 8}).rgb(),
                ColorUtils::customOrange().rgb());
            break;
        case CELLSTYLE::RESSIGN:
            // The first 36-pixel chip sits under the title: 1 + 10 (padding) + 26 (title line).
            EXPECT_EQ(test::pixelAt(image, {1 + 10 + 18, 1 + 10 + 26 + 18}), QColor(0xE9, 0x65, 0x3B));
            // The second 36-pixel chip starts one pixel after the first ends.
            EXPECT_EQ(test::pixelAt(image, {1 + 10 + 36 + 1 + 18, 1 + 10 + 26 + 18}),
                QColor(0x3B, 0x8E, 0xE9));
            break;
        case CELLSTYLE::ATTACHEMENTS:
            // With 24-pixel chips, the second centre lies 27 pixels after the first, so the chips
            // are 3 apart.
            EXPECT_EQ(test::pixelAt(image, {1 + 10 + 12, 1 + 10 + 26 + 12}), QColor(0xE9, 0x65, 0x3B));
            EXPECT_EQ(test::pixelAt(image, {1 + 10 + 27 + 12, 1 + 10 + 26 + 12}),
                QColor(0x3B, 0x8E, 0xE9));
            break;
        default:
            // The text-field picture is the 200-pixel width and the lone text-field row's 86-pixel
            // height from the sizing test, each plus 2.
            EXPECT_EQ(size, QSize(202, 88));
            break;
        }
    }
}

// Every menu fits its texts in both languages: the kit's menu (its widest title decides) and
// the context menus (CustomMenu, with and without icons) are pictured at the size they take,
// and no row's text is cut off there.
TEST(MenuPictures, EveryMenuFitsItsTextsInBothLanguages)
{
    // Returns a factory, because each language builds its menu anew and calls items() again so the
    // localized titles follow.
    const auto kitMenu = [](std::function<QList<menuItem>()> items, int width) {
        return [items, width]() -> std::unique_ptr<QWidget> {
            auto menu = std::make_unique<MSDMenuContainer>();
            menu->setItems(items());
            menu->setMenuWidth(width);
            menu->loadView();
            return menu;
        };
    };
    // Empty strings become separators, and entries with icons get a leading space before their
    // text.
    const auto contextMenu = [](std::function<QStringList()> texts, bool icons) {
        return [texts, icons]() -> std::unique_ptr<QWidget> {
            auto menu = std::make_unique<CustomMenu>();
            for (const QString &text : texts()) {
                if (text.isEmpty())
                    menu->addSeparator();
                else if (icons)
                    menu->addAction(QIcon(QPixmap::fromImage(icon())), QStringLiteral(" ") + text);
                else
                    menu->addAction(text);
            }
            return menu;
        };
    };
    // A classic row that shows a checkbox in the given state.
    const auto checkbox = [](const QString &title, bool checked) {
        menuItem item = row(title, CELLSTYLE::CLASSIC);
        item.varParametr = checked;
        return item;
    };
    const auto rowTexts = [] {
        return QStringList { SDLoc::STR_UP(), SDLoc::STR_DOWN(), SDLoc::STR_LEFT(), SDLoc::STR_RIGHT(),
            QString(), SDLoc::STR_TOMORROW_TM(), SDLoc::STR_COPY_TASKNAME(), SDLoc::STR_PASTE(),
            SDLoc::STR_COPY(), SDLoc::STR_CUT(), SDLoc::STR_DELETE() };
    };
    // Sizes the menu for one title, then shows a longer one in that row's label, so the cut-off
    // check gets a case it must catch.
    const auto relabelled = [](const QString &measured, const QString &shown) {
        return [measured, shown]() -> std::unique_ptr<QWidget> {
            auto menu = std::make_unique<MSDMenuContainer>();
            menu->setItems({ row(measured, CELLSTYLE::CLASSIC), row(QStringLiteral("Open"), CELLSTYLE::CLASSIC) });
            menu->loadView();
            menu->rows().first()->l_title()->setText(shown);
            return menu;
        };
    };
    const QString longer = QStringLiteral("A title far longer than the one measured");
    const struct
    {
        const char *state;
        std::function<std::unique_ptr<QWidget>()> make;
        // Whether the en and ru pictures must differ; cases with fixed texts set it false.
        bool localized = true;
        // What the check must find cut off (the check's own control).
        QStringList cut = {};
    } menus[] = {
        { "kit-checkboxes", kitMenu([&] {
              return QList<menuItem> { checkbox(SDLoc::STR_BOARD_ARCHIVE(), false),
                  checkbox(SDLoc::STR_BOARD_LINK_ACCESS(), true),
                  checkbox(SDLoc::STR_BOARD_SHOW_DATE(), true),
                  row(SDLoc::STR_COPY_TASK_LINK(), CELLSTYLE::CLASSIC),
                  row(SDLoc::STR_BOARD_FORMS_TAKE_LEAD(), CELLSTYLE::CLASSIC),
                  row(std::nullopt, CELLSTYLE::SEPARATOR),
                  row(SDLoc::STR_BOARD_PROPERTIES(), CELLSTYLE::CLASSIC) };
          }, 170) },
        { "kit-widest-not-longest", kitMenu([] {
              return QList<menuItem> { row(QStringLiteral("iiiiiiiiiiii"), CELLSTYLE::CLASSIC),
                  row(QStringLiteral("\u0428\u0428\u0428\u0428\u0428\u0428"), CELLSTYLE::CLASSIC) };
          }, 100), false },
        { "context-icons", contextMenu(rowTexts, true) },
        { "context-plain", contextMenu(rowTexts, false) },
        { "control-cut", relabelled(QStringLiteral("Short"), longer), false, { longer } },
    };
    for (const auto &menu : menus) {
        SCOPED_TRACE(menu.state);
        for (const QString &language : test::screenshotLanguages()) {
            SCOPED_TRACE(language.toStdString());
            // menuTextsCutOff lists the texts that do not fit. Real menus must give an empty list,
            // and the control must give exactly its long title.
            test::withLanguage(language, [&] { EXPECT_EQ(test::menuTextsCutOff(menu.make), menu.cut); });
        }
        // The control case only exercises the check and is not pictured.
        if (!menu.cut.isEmpty())
            continue;
        // The empty size leaves each picture at the size its menu takes.
        const test::Screenshots shots = test::writeScreenshots(QStringLiteral("Controls"),
            QStringLiteral("MenuFit"), QString::fromLatin1(menu.state), QSize(), menu.make);
        ASSERT_FALSE(shots.ru.isNull());
        if (menu.localized) {
            EXPECT_NE(shots.en, shots.ru);
        }
    }
}

} // namespace
