#include "CardPanelFixture.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/SDMenuRowView.h"
#include "ViewControllers/Boards/Cards/CardPanelStyle.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include "support/HeldQueue.h"
#include "support/MenuFit.h"
#include "support/ScreenshotHarness.h"
#include "support/TypedWhileRead.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>

namespace velmora::test {
namespace {

class CardPanelPicturesTest : public CardPanelFixture
{
protected:
    // The card with chat gets what the pictures show: a picture cover, a reply quoting the
    // first message and a voice message.
    void dressUp()
    {
        CardMVC &panel = open(seeded.cardWithChat);
        CardPanelController &c = panel.controller();
        ChatController &chat = panel.chat()->controller();
        settle([&] { return chat.model()->rowCount() > 0; });
        const QString picture = dir.filePath(QStringLiteral("cover.png"));
        QImage image(320, 120, QImage::Format_RGB32);
        image.fill(QColor(0x5B, 0xA4, 0xCF));
        ASSERT_TRUE(image.save(picture));
        c.setCoverPicture(picture);
        settle([&] { return !c.coverPicturePath().isEmpty(); });
        chat.quoteRow(0);
        chat.sendButtonClicked(QStringLiteral("Yes, the mock-up covers it."));
        const int rows = chat.model()->rowCount();
        settle([&] { return chat.model()->rowCount() > rows; });
        chat.sendButtonClicked(QString());
        ASSERT_TRUE(recorder);
        recorder->durationMs = 4000;
        chat.saveRecording();
        settle([&] {
            return count(QStringLiteral("select count(*) from CardFiles where cardUid = ? and fileName like '%.flac'"),
                       { seeded.cardWithChat })
                == 1;
        });
        panels.clear();
    }

    std::function<std::unique_ptr<QWidget>()> maker(const QString &cardUid)
    {
        return [this, cardUid]() -> std::unique_ptr<QWidget> {
            auto panel = std::make_unique<CardMVC>(services());
            panel->show(cardUid);
            EXPECT_TRUE(waitUntil([&] { return panel->controller().isLoaded() && panel->controller().card(); }));
            // The chat's messages come from the chat's own worker, after the card: the picture
            // shows them, and a quote needs its message there (on a loaded machine the quote was
            // asked for before they came, and the strip never showed).
            EXPECT_TRUE(waitUntil([&] { return !panel->chat() || panel->chat()->controller().isLoaded(); }));
            // A cover picture is decoded on a worker: the picture shows it once it has arrived.
            const std::optional<QString> coverFile = panel->controller().card()->coverFile();
            if (coverFile && !coverFile->isEmpty()) {
                EXPECT_TRUE(waitUntil([&] { return panel->coverView()->property("showsPicture").toBool(); }));
            }
            drainEvents();
            return panel;
        };
    }
};

TEST_F(CardPanelPicturesTest, EditableCardWithCoverFilesQuoteAndVoice)
{
    dressUp();
    const QSize size(400, 760);
    const auto prepare = [](QWidget &w) {
        auto &panel = static_cast<CardMVC &>(w);
        // The quote strip over the message box, as when the user answers the first message.
        panel.chat()->controller().quoteRow(0);
        drainEvents();
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("cardpanel"), QStringLiteral("card"),
        QStringLiteral("editable"), size, maker(seeded.cardWithChat), prepare);
    for (const QImage *image : { &shots.en, &shots.ru }) {
        ASSERT_FALSE(image->isNull());
        // The cover: the picture's colour inside the rounded frame, 120 high under the margin.
        const int top = CardPanelStyle::kMargin;
        // The picture is stored as JPEG: its colour within a step or two.
        const QColor cover = pixelAt(*image, QPoint(200, top + CardPanelStyle::kCoverHeight / 2));
        EXPECT_NEAR(cover.red(), 0x5B, 3);
        EXPECT_NEAR(cover.green(), 0xA4, 3);
        EXPECT_NEAR(cover.blue(), 0xCF, 3);
        EXPECT_EQ(pixelAt(*image, QPoint(200, top + CardPanelStyle::kCoverHeight + 4)), QColor(Qt::white));
    }
    // Geometry of the parts, checked on a panel laid out as in the picture.
    std::unique_ptr<QWidget> made = maker(seeded.cardWithChat)();
    auto &panel = static_cast<CardMVC &>(*made);
    renderWidget(panel, size);
    prepare(panel);
    renderWidget(panel, size);
    EXPECT_EQ(panel.coverView()->height(), CardPanelStyle::kCoverHeight);
    ASSERT_EQ(panel.headerButtons().size(), 5);
    for (QToolButton *button : panel.headerButtons()) {
        EXPECT_EQ(button->height(), CardPanelStyle::kChipHeight);
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_EQ(panel.headerButtons().last()->width(), CardPanelStyle::kChipHeight);
    // Each captioned item's icon stands clear of its left border, as the task panel's do: the
    // first dark pixel across the item's middle lies a few points in.
    for (QToolButton *button : panel.headerButtons()) {
        if (button->text().isEmpty())
            continue;
        SCOPED_TRACE(button->text().toStdString());
        // On the panel's white, as it shows: the item itself is transparent inside its border.
        QImage item(button->size(), QImage::Format_ARGB32_Premultiplied);
        item.fill(Qt::white);
        QPainter painter(&item);
        painter.drawPixmap(QRect(QPoint(), button->size()), button->grab());
        painter.end();
        int firstInk = -1;
        for (int x = 0; x < item.width() / 2 && firstInk < 0; ++x)
            for (int y = item.height() / 2 - 4; y <= item.height() / 2 + 4; ++y)
                if (QColor(item.pixel(x, y)).lightness() < 160) {
                    firstInk = x;
                    break;
                }
        EXPECT_GE(firstInk, 7);
    }
    EXPECT_EQ(panel.chat()->quoteStrip()->height(), ChatLayout::kQuoteStripHeight);
    const QImage again = renderWidget(panel, size);
    const QPoint inStrip = panel.chat()->quoteStrip()->mapTo(&panel, QPoint(4, 4));
    QColor strip = ChatStyle::quoteStrip();
    const QColor blended = QColor::fromRgbF(strip.redF() * 0.2f + 0.8f, strip.greenF() * 0.2f + 0.8f,
        strip.blueF() * 0.2f + 0.8f);
    const QColor seen = pixelAt(again, inStrip);
    EXPECT_NEAR(seen.red(), blended.red(), 2);
    EXPECT_NEAR(seen.green(), blended.green(), 2);
    EXPECT_NEAR(seen.blue(), blended.blue(), 2);
    bool voice = false;
    for (const ChatBubbleRow &row : panel.chat()->controller().model()->rows())
        voice = voice || row.fileKind == ChatBubbleRow::FileKind::Audio;
    EXPECT_TRUE(voice);
}

// The amount entry as it opens under its header item: its title and the whole field, in both
// languages, nothing cut off.
TEST_F(CardPanelPicturesTest, AmountEntry)
{
    exec(QStringLiteral("update Cards set cost = '125000' where uid = ?"), { seeded.cardWithChat });
    std::unique_ptr<QWidget> made = maker(seeded.cardWithChat)();
    auto &panel = static_cast<CardMVC &>(*made);
    const auto menu = [&]() -> std::unique_ptr<QWidget> {
        auto container = std::make_unique<MSDMenuContainer>();
        container->setItems(panel.costMenuItems());
        container->setMenuWidth(CardPanelStyle::kMenuWidth);
        container->loadView();
        container->resize(container->sizeHint());
        return container;
    };
    for (const QString &language : screenshotLanguages()) {
        SCOPED_TRACE(language.toStdString());
        withLanguage(language, [&] { EXPECT_EQ(menuTextsCutOff(menu), QStringList()); });
    }
    const Screenshots shots = writeScreenshots(QStringLiteral("cardpanel"), QStringLiteral("amount"),
        QStringLiteral("entry"), QSize(), menu);
    ASSERT_FALSE(shots.en.isNull());
    std::unique_ptr<QWidget> shown = menu();
    auto *container = static_cast<MSDMenuContainer *>(shown.get());
    ASSERT_EQ(container->rows().size(), 1);
    MSDCustomTextField *field = container->rows().first()->textFieldForData();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("1250"));
}

TEST_F(CardPanelPicturesTest, ReadOnlyCard)
{
    const Screenshots shots = writeScreenshots(QStringLiteral("cardpanel"), QStringLiteral("card"),
        QStringLiteral("readonly"), QSize(400, 560), maker(seeded.readOnlyCard));
    ASSERT_FALSE(shots.en.isNull());
    std::unique_ptr<QWidget> made = maker(seeded.readOnlyCard)();
    auto &panel = static_cast<CardMVC &>(*made);
    renderWidget(panel, QSize(400, 560));
    EXPECT_FALSE(panel.coverView()->isVisible());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(panel.headerButtons().at(i)->isEnabled());
    EXPECT_TRUE(panel.titleView()->isReadOnly());
}

// A card clicked on the board while the database is held, its comment typed into before the card
// is read: what is typed shows greyed where the comment will be, and the box grows with it.
TEST_F(CardPanelPicturesTest, CommentTypedWhileTheCardIsRead)
{
    const QString typed = QStringLiteral("Ask the printer shop about the toner and the paper before Friday");
    const QString card = seeded.cardWithChat;
    CardPanelServices services = this->services();
    services.boardTile = [card, name = cardField(card, QStringLiteral("name"))](
                             const QString &uid) -> std::optional<CardPanelServices::Tile> {
        if (uid != card)
            return std::nullopt;
        return CardPanelServices::Tile { name, BOARD_ROLES::CREATOR };
    };
    const QSize size(400, 560);
    HeldQueue sync(*queue);
    const auto make = [&]() -> std::unique_ptr<QWidget> {
        auto panel = std::make_unique<CardMVC>(services);
        panel->resize(size);
        panel->show(card);
        drainEvents();
        QTest::keyClicks(panel->commentView(), typed);
        drainEvents();
        return panel;
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("cardpanel"), QStringLiteral("card"),
        QStringLiteral("typed-while-read"), size, make);
    EXPECT_EQ(shots.files.size(), 4);
    std::unique_ptr<QWidget> made = make();
    auto &panel = static_cast<CardMVC &>(*made);
    renderWidget(panel, size);
    EXPECT_TRUE(panel.controller().isOpening());
    MSDCustomTextView *comment = panel.commentView();
    expectHeldTextInSight(*comment, typed);
}

} // namespace
} // namespace velmora::test
