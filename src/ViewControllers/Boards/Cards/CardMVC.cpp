#include "ViewControllers/Boards/Cards/CardMVC.h"

#include "Controls/FlowLayout.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/SDMenuRowView.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MSDPopover.h"
#include "Controls/Palette.h"
#include "Controls/TaskClipView.h"
#include "Core/Files/VoiceMessages.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/Constants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/Cards/CardIcons.h"
#include "ViewControllers/Boards/Cards/CardPanelStyle.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/Chat/ChatIcons.h"
#include "ViewControllers/Task/Chat/ChatImageCache.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/TaskChatModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

CardMVC *g_shared = nullptr;

QFont cardSystemFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSizeF(points * 0.75); // points of the Parts are device-independent pixels
    font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

QToolButton *cardIconButton(QWidget *parent, const QString &icon)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(20, 20));
    button->setIcon(ChatIcons::icon(icon, 20));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void setBoxHeight(MSDCustomTextView *box, int width, int margin)
{
    const QString value = box->toPlainText().isEmpty() ? QStringLiteral("M") : box->toPlainText();
    const QRect r = QFontMetrics(box->font()).boundingRect(
        QRect(0, 0, qMax(width, 20), 100000), Qt::TextWordWrap, value);
    box->setFixedHeight(r.height() + margin);
}

} // namespace

CardMVC *CardMVC::shared()
{
    return g_shared;
}

void CardMVC::setShared(CardMVC *panel)
{
    g_shared = panel;
}

CardMVC::CardMVC(CardPanelServices services, QWidget *parent)
    : QWidget(parent)
    , m_controller(new CardPanelController(std::move(services), this))
    , m_images(new ChatImageCache(this))
{
    setObjectName(QStringLiteral("cardPanel"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    background.setColor(QPalette::Base, Qt::white);
    setPalette(background);

    buildHeader();
    m_clip = new TaskClipView(this);
    m_table = new ChatTableView(m_clip);
    auto *clipLayout = new QVBoxLayout(m_clip);
    clipLayout->setContentsMargins(0, 0, 0, 0);
    clipLayout->addWidget(m_table);
    m_table->setModel(m_controller->model());
    ChatCellContext &context = m_table->bubbleDelegate()->context();
    context.images = m_images;
    context.locale = QLocale(SDLocalization::currentLocale());
    if (const Clock *clock = m_controller->services().clock) {
        context.zone = clock->timeZone();
        context.nowUtc = clock->now().toUTC();
    }
    connect(m_images, &ChatImageCache::loaded, m_table->viewport(), qOverload<>(&QWidget::update));
    buildQuoteStrip();
    buildInputRow();
    buildVoiceStrip();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(CardPanelStyle::kMargin, CardPanelStyle::kMargin,
        CardPanelStyle::kMargin, 6);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(m_cover);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    headerLayout->addLayout(titleRow);
    headerLayout->addWidget(m_itemsBox);
    headerLayout->addWidget(m_comment);
    layout->addWidget(header);
    layout->addWidget(m_clip, 1);
    layout->addWidget(m_quoteStrip);
    layout->addWidget(m_inputRow);
    layout->addWidget(m_voiceStrip);

    openMenu = [this](const QList<menuItem> &items, QWidget *anchor) {
        auto *container = new MSDMenuContainer;
        container->setItems(items);
        container->setMenuWidth(CardPanelStyle::kMenuWidth);
        auto *popover = new MSDPopover(container, window());
        container->popover = popover;
        // Each menu lives until it closes; nothing else keeps it.
        connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
        QWidget *at = anchor ? anchor : static_cast<QWidget *>(this);
        popover->showOrClose(at, window(), this, QPoint(0, at->height()));
    };

    CardPanelController *c = m_controller;
    // Escape closes the card from wherever the keyboard is in the panel; an open menu or
    // picker takes its own Escape first.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CardMVC::closeCard);
    // Files dropped on the chat go to the card's file step.
    m_clip->filesDropped_handler = [c](const QList<QUrl> &files) {
        QStringList paths;
        for (const QUrl &url : files)
            paths << url.toLocalFile();
        c->attachFiles(paths);
    };
    m_table->onActivate = [c](int row) { c->activateRow(row); };
    m_table->onQuoteButton = [c](int row) { c->quoteRow(row); };
    m_table->onPlay = [c](int row) { c->togglePlayback(row); };

    connect(c, &CardPanelController::cardChanged, this, &CardMVC::fill);
    connect(c, &CardPanelController::inputCleared, this, [this] {
        m_message->clear();
        updateMessageHeight();
        updateSendButton();
    });
    connect(c, &CardPanelController::inputRestored, this, [this](const QString &restored) {
        if (m_message->toPlainText().isEmpty())
            m_message->setPlainText(restored);
        updateMessageHeight();
        updateSendButton();
    });
    connect(c, &CardPanelController::quoteChanged, this, &CardMVC::showQuote);
    connect(c, &CardPanelController::focusInput, this, [this] {
        QTimer::singleShot(0, m_message, [box = m_message] { box->setFocus(Qt::OtherFocusReason); });
    });
    connect(c, &CardPanelController::scrollToEnd, m_table, &ChatTableView::scrollToEnd);
    connect(c, &CardPanelController::recordingChanged, this, &CardMVC::showRecording);
    connect(c, &CardPanelController::recordingTick, this, [this](qint64 ms) {
        m_voiceTimer->setText(VoiceMessages::stringFromTimeInterval(ms / 1000.0));
    });

    showQuote();
    showRecording(false);
    updateSendButton();
    updateMessageHeight();
    fill();
}

CardMVC::~CardMVC()
{
    if (g_shared == this)
        g_shared = nullptr;
}

void CardMVC::show(const QString &cardUid)
{
    if (cardUid != m_controller->cardUid()) {
        // A half-typed message belongs to the card it was typed for.
        m_message->clear();
        updateMessageHeight();
        updateSendButton();
    }
    m_controller->showCard(cardUid);
}

void CardMVC::closeCard()
{
    // The box being typed in hands over its text first: the card takes it with it.
    if (m_title->hasFocus())
        m_controller->typeTitle(m_title->toPlainText());
    if (m_comment->hasFocus())
        m_controller->typeComment(m_comment->toPlainText());
    m_controller->close();
}

void CardMVC::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Another screen took the right pane (not a minimised window): the card is let go, so that
    // its removal by a sync later cannot close the pane under that screen.
    if (!event->spontaneous())
        m_controller->release();
}

void CardMVC::buildHeader()
{
    m_cover = new QLabel(this);
    m_cover->setObjectName(QStringLiteral("cardCover"));
    m_cover->setFixedHeight(CardPanelStyle::kCoverHeight);
    m_cover->setAlignment(Qt::AlignCenter);
    // The picture follows the panel's width; it never widens the panel.
    m_cover->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    m_title = new MSDCustomTextView(this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setFont(cardSystemFont(CardPanelStyle::kTitleFont, true));
    m_title->setFrameShape(QFrame::NoFrame);
    m_title->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CardPanelController *c = m_controller;
    m_title->change_handler = [this, c](const QString &value) {
        // Only the user's typing: the text the panel fills in itself is the card's already.
        if (!m_filling)
            c->typeTitle(value);
        fitTextHeights();
    };
    m_title->keyReturn_handler = [this, c] {
        c->commitTitle(m_title->toPlainText());
        m_comment->setFocus(Qt::TabFocusReason);
    };
    m_title->endEditing_handler = [c](const QString &value) { c->commitTitle(value); };

    m_close = cardIconButton(this, QStringLiteral("close"));
    m_close->setObjectName(QStringLiteral("closeCard"));
    m_close->setToolTip(SDLocalization::text("STR_CLOSE"));
    m_close->setAccessibleName(SDLocalization::text("STR_CLOSE"));
    connect(m_close, &QToolButton::clicked, this, &CardMVC::closeCard);

    m_itemsBox = new QWidget(this);
    m_itemsBox->setObjectName(QStringLiteral("cardItems"));
    new FlowLayout(m_itemsBox, CardPanelStyle::kChipSpacing);

    m_comment = new MSDCustomTextView(this);
    m_comment->setObjectName(QStringLiteral("cardComment"));
    m_comment->setFont(cardSystemFont(CardPanelStyle::kCommentFont));
    m_comment->setFrameShape(QFrame::NoFrame);
    m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_comment->keyReturnHandlerIsEnable = false;
    m_comment->setPlaceholderAttributedString(SDLocalization::text("STR_CARD_COMMENT") + QStringLiteral("..."));
    m_comment->change_handler = [this, c](const QString &value) {
        if (!m_filling)
            c->typeComment(value);
        fitTextHeights();
    };
    m_comment->endEditing_handler = [c](const QString &value) { c->commitComment(value); };
}

void CardMVC::buildQuoteStrip()
{
    m_quoteStrip = new QWidget(this);
    m_quoteStrip->setObjectName(QStringLiteral("cardQuote"));
    m_quoteStrip->setFixedHeight(CardPanelStyle::kQuoteHeight);
    m_quoteStrip->setAutoFillBackground(true);
    QPalette p = m_quoteStrip->palette();
    p.setColor(QPalette::Window, CardPanelStyle::quoteStrip());
    m_quoteStrip->setPalette(p);
    auto *row = new QHBoxLayout(m_quoteStrip);
    row->setContentsMargins(12, 4, 4, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_quoteAuthor = new QLabel(m_quoteStrip);
    m_quoteAuthor->setTextFormat(Qt::PlainText);
    QFont bold = cardSystemFont(12, true);
    m_quoteAuthor->setFont(bold);
    m_quoteText = new QLabel(m_quoteStrip);
    m_quoteText->setTextFormat(Qt::PlainText);
    m_quoteText->setFont(cardSystemFont(12));
    texts->addWidget(m_quoteAuthor);
    texts->addWidget(m_quoteText);
    row->addLayout(texts, 1);
    QToolButton *close = cardIconButton(m_quoteStrip, QStringLiteral("close"));
    close->setObjectName(QStringLiteral("closeQuote"));
    connect(close, &QToolButton::clicked, m_controller, &CardPanelController::closeQuote);
    row->addWidget(close);
}

void CardMVC::buildInputRow()
{
    m_inputRow = new QWidget(this);
    m_inputRow->setObjectName(QStringLiteral("cardInput"));
    auto *row = new QHBoxLayout(m_inputRow);
    row->setContentsMargins(8, 4, 8, 4);
    m_attach = cardIconButton(m_inputRow, QStringLiteral("icon_paper_clip"));
    m_attach->setObjectName(QStringLiteral("attach"));
    m_message = new MSDCustomTextView(m_inputRow);
    m_message->setObjectName(QStringLiteral("messageBox"));
    m_message->setFont(cardSystemFont(CardPanelStyle::kMessageFont));
    m_message->setPlaceholderAttributedString(SDLocalization::text("STR_TYPE_A_MESSAGE"));
    m_send = cardIconButton(m_inputRow, QStringLiteral("microphone"));
    m_send->setObjectName(QStringLiteral("send"));
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    row->addWidget(m_message, 1);
    row->addWidget(m_send, 0, Qt::AlignBottom);

    CardPanelController *c = m_controller;
    m_message->change_handler = [this](const QString &) {
        updateSendButton();
        updateMessageHeight();
    };
    m_message->keyReturn_handler = [this, c] { c->sendFromKeyboard(m_message->toPlainText()); };
    m_message->pasteFile_handler = [c](const QString &uid, const QMimeData &source) { c->paste(uid, source); };
    connect(m_send, &QToolButton::clicked, this, [this, c] { c->sendButtonClicked(m_message->toPlainText()); });
    connect(m_attach, &QToolButton::clicked, this, [this, c] {
        c->attachButtonClicked();
        if (!chooseFiles)
            return;
        QPointer<CardMVC> self(this);
        chooseFiles(this, false, [self](const QStringList &paths) {
            if (self)
                self->m_controller->attachFiles(paths);
        });
    });
}

void CardMVC::buildVoiceStrip()
{
    m_voiceStrip = new QWidget(this);
    m_voiceStrip->setObjectName(QStringLiteral("cardVoice"));
    m_voiceStrip->setFixedHeight(CardPanelStyle::kRowHeight);
    auto *row = new QHBoxLayout(m_voiceStrip);
    row->setContentsMargins(12, 4, 8, 4);
    auto *dot = new QLabel(m_voiceStrip);
    QPixmap red(12, 12);
    red.fill(Qt::transparent);
    {
        QPainter p(&red);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        p.drawEllipse(1, 1, 10, 10);
    }
    dot->setPixmap(red);
    m_voiceTimer = new QLabel(QStringLiteral("00:00"), m_voiceStrip);
    m_voiceTimer->setFont(cardSystemFont(14));
    QToolButton *save = cardIconButton(m_voiceStrip, QStringLiteral("save"));
    save->setObjectName(QStringLiteral("saveVoice"));
    QToolButton *remove = cardIconButton(m_voiceStrip, QStringLiteral("trash"));
    remove->setObjectName(QStringLiteral("removeVoice"));
    row->addWidget(dot);
    row->addWidget(m_voiceTimer, 1);
    row->addWidget(remove);
    row->addWidget(save);
    connect(save, &QToolButton::clicked, m_controller, &CardPanelController::saveRecording);
    connect(remove, &QToolButton::clicked, m_controller, &CardPanelController::discardRecording);
}

void CardMVC::showQuote()
{
    const std::optional<CardPanelController::Quote> quote = m_controller->quote();
    m_quoteStrip->setVisible(quote.has_value());
    if (quote) {
        m_quoteAuthor->setText(quote->author);
        m_quoteText->setText(QFontMetrics(m_quoteText->font())
                                 .elidedText(quote->text.simplified(), Qt::ElideRight, qMax(width() - 80, 40)));
    }
}

void CardMVC::showRecording(bool recording)
{
    m_voiceStrip->setVisible(recording);
    m_inputRow->setVisible(!recording);
    if (recording)
        m_voiceTimer->setText(QStringLiteral("00:00"));
}

void CardMVC::updateSendButton()
{
    const bool empty = m_message->toPlainText().isEmpty();
    m_send->setIcon(ChatIcons::icon(empty ? QStringLiteral("microphone") : QStringLiteral("send"), 20));
    m_send->setProperty("showsMicrophone", empty);
}

void CardMVC::updateMessageHeight()
{
    const QString value = m_message->toPlainText().isEmpty() ? QStringLiteral("M") : m_message->toPlainText();
    const QRect r = QFontMetrics(m_message->font())
                        .boundingRect(QRect(0, 0, qMax(m_message->width() - 10, 40), 100000),
                            Qt::TextWordWrap, value);
    const int height = r.height() + 20;
    // Beyond 120 points the box keeps its height and scrolls.
    if (height <= CardPanelStyle::kMessageBoxMaxHeight)
        m_message->setFixedHeight(qMax(height, CardPanelStyle::kMessageBoxMinHeight));
}

void CardMVC::fitTextHeights()
{
    const int inner = width() - 2 * CardPanelStyle::kMargin;
    // The close button stands beside the title.
    setBoxHeight(m_title, width() - 31 - m_close->width() - 4, 2 + 8);
    setBoxHeight(m_comment, inner - 10, 17);
}

void CardMVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTextHeights();
    updateMessageHeight();
    paintCover();
}

void CardMVC::fill()
{
    const std::optional<Card> &card = m_controller->card();
    const bool hasCard = card.has_value();
    m_title->setVisible(hasCard);
    m_close->setVisible(hasCard);
    m_comment->setVisible(hasCard);
    m_itemsBox->setVisible(hasCard);
    m_inputRow->setVisible(hasCard && !m_controller->isRecording());
    if (!hasCard) {
        m_cover->setVisible(false);
        m_tagsItems.clear();
        m_menuItems.clear();
        rebuildItems();
        return;
    }
    const bool canEdit = m_controller->canEdit();
    const auto performerTitle = m_controller->services().performerTitle;
    m_tagsItems = CardPanelLogic::headerItems(*card, canEdit, performerTitle);
    m_menuItems = CardPanelLogic::moreMenu(*card, canEdit, m_controller->services().zone);
    // The box being typed in keeps its text: a refresh from a sync must not take the cursor.
    m_filling = true;
    if (!m_title->hasFocus() && m_title->toPlainText() != card->name())
        m_title->setPlainText(card->name());
    const QString comment = card->comment().value_or(QString());
    if (!m_comment->hasFocus() && m_comment->toPlainText() != comment)
        m_comment->setPlainText(comment);
    m_filling = false;
    m_title->setReadOnly(!canEdit);
    m_comment->setReadOnly(!canEdit);
    rebuildItems();
    paintCover();
    fitTextHeights();
}

void CardMVC::paintCover()
{
    const std::optional<Card> &card = m_controller->card();
    if (!card) {
        m_cover->setVisible(false);
        return;
    }
    const QString picture = m_controller->coverPicturePath();
    const bool hasColour = card->coverColor() && !card->coverColor()->trimmed().isEmpty();
    const bool hasFile = card->coverFile() && !card->coverFile()->isEmpty();
    // Without a cover the panel shows none: the header's cover item sets one.
    m_cover->setVisible(hasColour || hasFile);
    QColor backdrop = CardPanelStyle::coverGrey();
    if (hasColour) {
        const std::optional<QColor> colour = ColorUtils::colorFromHex(*card->coverColor());
        backdrop = colour ? CardPanelStyle::coverTint(*colour) : QColor(Qt::transparent);
    }
    const int w = qMax(width() - 2 * CardPanelStyle::kMargin, 10);
    const int h = CardPanelStyle::kCoverHeight;
    const qreal ratio = devicePixelRatioF();
    QPixmap canvas(QSize(w, h) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), CardPanelStyle::kCoverRadius, CardPanelStyle::kCoverRadius);
    p.setClipPath(clip);
    p.fillRect(QRectF(0, 0, w, h), backdrop);
    QImage image;
    if (!picture.isEmpty())
        image.load(picture);
    if (!image.isNull()) {
        const QSize scaled = image.size().scaled(QSize(w, h) * ratio, Qt::KeepAspectRatioByExpanding);
        const QImage fitted = image.scaled(scaled, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRectF source((fitted.width() - w * ratio) / 2, (fitted.height() - h * ratio) / 2, w * ratio, h * ratio);
        p.drawImage(QRectF(0, 0, w, h), fitted, source);
    }
    p.end();
    m_cover->setPixmap(canvas);
    m_cover->setProperty("showsPicture", !image.isNull());
}

void CardMVC::rebuildItems()
{
    auto *flow = static_cast<FlowLayout *>(m_itemsBox->layout());
    for (QToolButton *button : std::as_const(m_itemButtons)) {
        flow->removeWidget(button);
        // Out of sight at once: until it is deleted it would lie under the new items.
        button->hide();
        button->deleteLater();
    }
    m_itemButtons.clear();
    for (const TagsItemsCardMVC &item : m_tagsItems) {
        auto *button = new QToolButton(m_itemsBox);
        QFont font = cardSystemFont(CardPanelStyle::kChipFont);
        if (item.boldFont)
            font.setWeight(QFont::DemiBold);
        button->setFont(font);
        const bool white = item.backgroundColor == QColor(Qt::white);
        const QColor content = white ? Palette::titleTagTaskMVC() : QColor(Qt::white);
        button->setIcon(CardIcons::icon(item.image, CardPanelStyle::kChipIcon, item.tint.value_or(content)));
        button->setIconSize(QSize(CardPanelStyle::kChipIcon, CardPanelStyle::kChipIcon));
        const QString title = item.title.value_or(QString());
        if (title.isEmpty()) {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setFixedSize(CardPanelStyle::kChipHeight, CardPanelStyle::kChipHeight);
        } else {
            button->setText(title);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setFixedSize(QFontMetrics(font).horizontalAdvance(title) + CardPanelStyle::kChipExtraWidth,
                CardPanelStyle::kChipHeight);
        }
        button->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid %1; border-radius: 6px; background: %2; color: %3; }"
            "QToolButton:hover { background: #F2F2F4; }"
            "QToolButton:disabled { color: #A0A0A5; }")
                .arg(white ? Palette::borderTagTaskMVC().name() : QStringLiteral("transparent"),
                    white ? QStringLiteral("transparent") : item.backgroundColor.name(), content.name()));
        button->setEnabled(item.isEnable);
        const CardItemAction action = item.selector;
        connect(button, &QToolButton::clicked, this, [this, action] { clickItem(action); });
        flow->addWidget(button);
        m_itemButtons << button;
    }
}

void CardMVC::popupMenu(std::unique_ptr<QMenu> menu, QWidget *anchor)
{
    if (!menu)
        return;
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setMinimumWidth(CardPanelStyle::kMenuWidth);
    shown->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
}

std::unique_ptr<QMenu> CardMVC::menuFor(CardItemAction action)
{
    const std::optional<Card> &card = m_controller->card();
    if (!card)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    CardPanelController *c = m_controller;
    const auto addRow = [&](const CardPanelLogic::MenuRow &row) {
        QAction *a = menu->addAction(row.image.isEmpty() ? QIcon() : CardIcons::icon(row.image, 20, QColor(0x55, 0x57, 0x63)), row.title);
        a->setEnabled(row.isEnable);
        switch (row.action) {
        case CardPanelLogic::MenuAction::CopyLink:
            connect(a, &QAction::triggered, c, &CardPanelController::copyLink);
            break;
        case CardPanelLogic::MenuAction::Delete:
            connect(a, &QAction::triggered, c, &CardPanelController::removeCard);
            break;
        case CardPanelLogic::MenuAction::SuccessArchive:
            connect(a, &QAction::triggered, c, [c] { c->moveToArchive(true); });
            break;
        case CardPanelLogic::MenuAction::FailArchive:
            connect(a, &QAction::triggered, c, [c] { c->moveToArchive(false); });
            break;
        case CardPanelLogic::MenuAction::BackFromArchive:
            connect(a, &QAction::triggered, c, &CardPanelController::backFromArchive);
            break;
        case CardPanelLogic::MenuAction::None:
            break;
        }
    };
    switch (action) {
    case CardItemAction::More:
        for (const CardPanelLogic::MenuRow &row : m_menuItems)
            addRow(row);
        return menu;
    case CardItemAction::Archive:
        for (const CardPanelLogic::MenuRow &row : CardPanelLogic::archiveMenu(*card))
            addRow(row);
        return menu;
    case CardItemAction::Cover: {
        const bool pictureCover = card->coverFile() && !card->coverFile()->isEmpty();
        if (!pictureCover) {
            QMenu *colours = menu->addMenu(SDLocalization::text("STR_STAGE_SET_COLOR"));
            for (const QString &colour : Constants::colorsPalitte()) {
                QPixmap swatch(16, 16);
                swatch.fill(ColorUtils::colorFromHex(colour).value_or(QColor(Qt::gray)));
                QAction *a = colours->addAction(QIcon(swatch), colour);
                connect(a, &QAction::triggered, c, [c, colour] { c->setCoverColor(colour); });
            }
        }
        QAction *choose = menu->addAction(CardIcons::icon(QStringLiteral("coverImageSelect"), 20, QColor(0x55, 0x57, 0x63)),
            SDLocalization::text("STR_CARD_SELECT_FILE"));
        connect(choose, &QAction::triggered, this, [this] {
            if (!chooseFiles)
                return;
            QPointer<CardMVC> self(this);
            chooseFiles(this, true, [self](const QStringList &paths) {
                if (self && !paths.isEmpty())
                    self->m_controller->setCoverPicture(paths.first());
            });
        });
        QAction *remove = menu->addAction(CardIcons::icon(QStringLiteral("removeCards"), 20, QColor(0x55, 0x57, 0x63)),
            SDLocalization::text("STR_DELETE"));
        remove->setEnabled((card->coverColor() && !card->coverColor()->isEmpty()) || pictureCover);
        connect(remove, &QAction::triggered, c, [c] { c->removeCover(true); });
        return menu;
    }
    case CardItemAction::Cost:
    case CardItemAction::Performer:
    case CardItemAction::None:
        return nullptr;
    }
    return nullptr;
}

void CardMVC::clickItem(CardItemAction action)
{
    QToolButton *anchor = nullptr;
    for (size_t i = 0; i < m_tagsItems.size() && i < size_t(m_itemButtons.size()); ++i)
        if (m_tagsItems[i].selector == action)
            anchor = m_itemButtons[int(i)];
    if (action == CardItemAction::Performer) {
        if (!m_controller->canEdit())
            return;
        if (choosePerformer) {
            choosePerformer(anchor);
            return;
        }
        DbQueue *queue = m_controller->services().queue;
        const std::optional<Card> &card = m_controller->card();
        if (!queue || !card)
            return;
        // The pick list reads the organisation's members itself, as every picker does.
        auto *picker = new SDUserSelectView(*queue, *card);
        QPointer<CardPanelController> c(m_controller);
        picker->onSelect = [c](SelectViewMVC &list) {
            if (!c)
                return;
            const auto &chosen = list.selectedItems();
            c->setPerformer(chosen.empty() ? std::nullopt : std::optional(chosen.front()->selectViewItemUid()));
        };
        if (m_popover)
            m_popover->close();
        m_popover = new MSDPopover(picker, window());
        picker->popover = m_popover;
        m_popover->setAttribute(Qt::WA_DeleteOnClose);
        m_popover->setContentSize(QSize(CardPanelStyle::kPickerWidth, 240));
        m_popover->showAt((anchor ? anchor : static_cast<QWidget *>(this))->mapToGlobal(QPoint(0, anchor ? anchor->height() : 0)));
        return;
    }
    if (action == CardItemAction::Cost) {
        if (m_controller->canEdit() && openMenu)
            openMenu(costMenuItems(), anchor);
        return;
    }
    popupMenu(menuFor(action), anchor);
}

QList<menuItem> CardMVC::costMenuItems()
{
    const std::optional<Card> &card = m_controller->card();
    if (!card)
        return {};
    QPointer<CardPanelController> c(m_controller);
    auto store = [c](const MenuSender &sender) {
        if (!c)
            return;
        // The menu reports an empty field as its default title: read the field itself.
        QString typed = sender.title;
        if (auto *menu = qobject_cast<MSDMenuContainer *>(sender.source.data()))
            if (!menu->rows().isEmpty() && menu->rows().first()->textFieldForData())
                typed = menu->rows().first()->textFieldForData()->text();
        c->setCostFromEntry(typed);
    };
    return { menuItem(SDLocalization::text("STR_CARD_COST"),
        BoardIcons::image(QStringLiteral("cost"), 20), CELLSTYLE::TEXTFIELD, std::nullopt, store,
        QPointer<QObject>(m_controller), std::nullopt, std::nullopt, true, true, std::nullopt,
        CardPanelLogic::costEntryText(card->cost())) };
}

} // namespace velmora
