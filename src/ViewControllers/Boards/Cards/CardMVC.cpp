#include "ViewControllers/Boards/Cards/CardMVC.h"

#include "Controls/FlowLayout.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/SDMenuRowView.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MSDPopover.h"
#include "Controls/Palette.h"
#include "Controls/RecordFieldLinks.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/Constants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/Cards/CardIcons.h"
#include "ViewControllers/Boards/Cards/CardPanelStyle.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/Chat/ChatIcons.h"
#include "ViewControllers/Task/Chat/ChatView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QImageReader>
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

// The box the card's chat sits in, as the task's chat sits in the task panel's sheet: the panel
// is white like the chat, and without it the message box had no edge to find it by.
class ChatBox final : public QWidget
{
public:
    explicit ChatBox(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("cardChatBox"));
        const int edge = CardPanelStyle::kChatBoxInset + CardPanelStyle::kChatBoxPadding;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(edge, CardPanelStyle::kChatBoxPadding, edge, edge);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::backgroundTaskListCell());
        const int inset = CardPanelStyle::kChatBoxInset;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, 0, -inset, -inset),
            CardPanelStyle::kChatBoxRadius, CardPanelStyle::kChatBoxRadius);
    }
};

QFont cardSystemFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSizeF(points * 0.75); // the panel's points are device-independent pixels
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
    // An empty box shows its placeholder, which may be what is typed while the card is read.
    QString value = box->toPlainText();
    if (value.isEmpty())
        value = box->placeholderText();
    if (value.isEmpty())
        value = QStringLiteral("M");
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
{
    setObjectName(QStringLiteral("cardPanel"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    background.setColor(QPalette::Base, Qt::white);
    setPalette(background);

    buildHeader();
    ChatServices chat = m_controller->services().chat;
    // What the chat stores shows on the card's cell on the board (its chat mark, its file
    // count) at once, as the panel's own edits do.
    chat.marksChanged = m_controller->services().recreateBoard;
    m_chat = new ChatView(ChatOwner::Card, std::move(chat), this);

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
    auto *chatBox = new ChatBox(this);
    chatBox->layout()->addWidget(m_chat);
    layout->addWidget(chatBox, 1);

    openMenu = [this](const QList<menuItem> &items, QWidget *anchor) {
        auto *container = new MSDMenuContainer;
        container->setItems(items);
        container->setMenuWidth(CardPanelStyle::kMenuWidth);
        auto *popover = new MSDPopover(container, window());
        container->popover = popover;
        // Each menu lives until it closes; nothing else keeps it.
        connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
        QWidget *at = anchor ? anchor : static_cast<QWidget *>(this);
        // Under every header item, not only under its own: the items wrap onto a second line
        // in a narrow pane, and an entry opened right below its item covered the items there
        // (the archive button under the amount).
        int below = at->height();
        if (anchor && m_itemsBox->isAncestorOf(anchor))
            below = anchor->mapFromGlobal(m_itemsBox->mapToGlobal(QPoint(0, m_itemsBox->height())))
                        .y();
        popover->showOrClose(at, window(), this, QPoint(0, below));
    };

    CardPanelController *c = m_controller;
    // Escape closes the card from wherever the keyboard is in the panel; an open menu or
    // picker, and the chat's input, take their own Escape first.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CardMVC::closeCard);
    connect(c, &CardPanelController::cardChanged, this, &CardMVC::fill);
    connect(c, &CardPanelController::storedShown, this, &CardMVC::fill);
    // A card that went (deleted, archived, closed) takes its chat with it.
    connect(c, &CardPanelController::closed, m_chat, [this] { m_chat->showOwner(QString()); });
    fill();
}

CardMVC::~CardMVC()
{
    if (g_shared == this)
        g_shared = nullptr;
    // The box holding the keyboard loses it only inside QWidget's destructor, after this part
    // of the panel is gone: what was typed is handed over now, and no handler of the boxes
    // (nor a session's display of them) runs after this.
    m_controller->commitTyping(TypingSession::Cause::Quit);
    m_controller->titleTyping().display = nullptr;
    m_controller->commentTyping().display = nullptr;
    m_controller->costTyping().display = nullptr;
    for (MSDCustomTextView *box : { m_title, m_comment }) {
        box->change_handler = nullptr;
        box->userEdit_handler = nullptr;
        box->endEditing_handler = nullptr;
        box->keyReturn_handler = nullptr;
    }
}

void CardMVC::show(const QString &cardUid)
{
    m_controller->showCard(cardUid);
    showChat();
}

void CardMVC::showChat()
{
    CardPanelController &c = *m_controller;
    // The chat follows the title: what is typed into it is a message of the card the title
    // names. A card being opened from its tile shows its chat at once, its input holding what is
    // typed until the card is read; while the panel turns to a card the board does not show,
    // the chat stays with the card shown so far, as the title and the comment do.
    if (c.isOpening())
        m_chat->waitForOwner(c.titleTyping().shownUid(),
            KeptEdits::describe(SDLoc::STR_HELD_CARD_CHAT(), c.titleTyping().text()));
    else
        m_chat->showOwner(c.titleTyping().shownUid());
}

void CardMVC::closeCard()
{
    // What is typed goes to the card first (the controller ends the typing).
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
    // What the boxes show and what typing in them stores go through the controller's typing
    // sessions: a box takes every change of its card until the user types (the caret may stay
    // in it while the user reads the chat, whose table and chips take no focus), and what is
    // typed goes to the card it was typed for. Typed links become links when the typing ends.
    CardPanelController *c = m_controller;
    c->titleTyping().display = [this](const QString &text) {
        m_title->setOwnText(text);
        fitTextHeights();
    };
    // Tab goes on to the next field: a title or a comment holds no tabs, and a Tab meant to
    // leave the box must not end up typed into it.
    m_title->setTabChangesFocus(true);
    m_title->change_handler = [this](const QString &) { fitTextHeights(); };
    m_title->userEdit_handler = [c](const QString &value) { c->typeTitle(value); };
    m_title->keyReturn_handler = [this, c] {
        c->titleTyping().end(TypingSession::Cause::Return);
        m_title->refreshLinks();
        m_comment->setFocus(Qt::TabFocusReason);
    };
    m_title->endEditing_handler = [this, c](const QString &) {
        c->titleTyping().end(TypingSession::Cause::FocusLost);
        m_title->refreshLinks();
    };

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
    m_commentKeyboard = new HeldKeyboard(m_comment);
    m_commentKeyboard->shownChanged = [this] { fitTextHeights(); };
    c->commentTyping().display = [this](const QString &text) {
        m_comment->setOwnText(text);
        fitTextHeights();
    };
    m_comment->setTabChangesFocus(true);
    m_comment->change_handler = [this](const QString &) { fitTextHeights(); };
    m_comment->userEdit_handler = [c](const QString &value) { c->typeComment(value); };
    m_comment->endEditing_handler = [this, c](const QString &) {
        c->commentTyping().end(TypingSession::Cause::FocusLost);
        m_comment->refreshLinks();
    };
    // Links in the card's own title and comment open as the task panel's and the chat's do:
    // vl:// ones inside the program, after what is typed has gone to this card.
    const ChatServices &links = c->services().chat;
    RecordFieldLinks::route(
        { m_title, m_comment }, [c] { c->commitTyping(TypingSession::Cause::Link); },
        links.openProgramLink, links.openExternalLink);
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
    paintCover();
}

void CardMVC::fill()
{
    const std::optional<Card> &card = m_controller->card();
    const bool hasCard = card.has_value();
    // A card being opened shows its title (typed from the first key when the user may) and its
    // chat; its comment takes no keyboard and its header items wait until it is read.
    const bool shown = hasCard || m_controller->isOpening();
    m_title->setVisible(shown);
    m_close->setVisible(shown);
    m_comment->setVisible(shown);
    m_itemsBox->setVisible(hasCard);
    m_chat->setVisible(shown);
    showChat();
    // A read-only box drops the keys typed into it.
    m_title->setReadOnly(!m_controller->titleEditable());
    CardPanelController *c = m_controller;
    if (hasCard) {
        m_comment->setReadOnly(!c->canEdit());
        m_commentKeyboard->live(c->commentTyping().shownUid());
    } else if (c->isOpening()) {
        // The card being opened is the one its title shows.
        m_commentKeyboard->wait(c->titleTyping().shownUid(),
            KeptEdits::describe(SDLoc::STR_KEPT_CARD_COMMENT(), c->titleTyping().text()),
            c->titleEditable());
    } else {
        m_commentKeyboard->live(QString());
    }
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
    // The boxes' texts come from the typing sessions, which the controller shows the card to
    // before this runs.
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
    const QSize pixels = QSize(w, h) * ratio;
    if (picture != m_coverPicture.path)
        m_coverPicture = CoverPicture { picture, {}, {}, false };
    if (!picture.isEmpty() && !m_coverPicture.decoding
        && (m_coverPicture.decodedFor.isEmpty() || pixels.width() > m_coverPicture.decodedFor.width()
            || pixels.height() > m_coverPicture.decodedFor.height()))
        decodeCover(picture, pixels);
    const QImage &image = m_coverPicture.image;
    if (!image.isNull()) {
        // The cover's part of the picture, centred: the picture already is about this size.
        const QSizeF shown = QSizeF(pixels).scaled(QSizeF(image.size()), Qt::KeepAspectRatio);
        const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2,
            shown.width(), shown.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, w, h), image, source);
    }
    p.end();
    m_cover->setPixmap(canvas);
    m_cover->setProperty("showsPicture", !image.isNull());
}

void CardMVC::decodeCover(const QString &path, QSize pixels)
{
    m_coverPicture.decoding = true;
    m_coverPicture.decodedFor = pixels;
    runOnWorker(
        this,
        [path, pixels] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize stored = reader.size();
            // Formats that can (JPEG) decode straight at the size shown: never the whole photo.
            if (stored.isValid())
                reader.setScaledSize(stored.scaled(pixels, Qt::KeepAspectRatioByExpanding));
            return reader.read();
        },
        [this, path](QImage image) {
            if (path != m_coverPicture.path)
                return;
            m_coverPicture.decoding = false;
            m_coverPicture.image = std::move(image);
            paintCover();
        });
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
            // The icon keeps the task panel's inset from the border instead of touching it.
            "QToolButton { border: 1px solid %1; border-radius: 6px; background: %2; color: %3;"
            " padding-left: %4px; }"
            "QToolButton:hover { background: #F2F2F4; }"
            "QToolButton:disabled { color: #A0A0A5; }")
                .arg(white ? Palette::borderTagTaskMVC().name() : QStringLiteral("transparent"),
                    white ? QStringLiteral("transparent") : item.backgroundColor.name(), content.name())
                .arg(title.isEmpty() ? 0 : CardPanelStyle::kChipIconLeft - 1));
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
        // The pick list reads the organisation's members on a worker and fills when they arrive.
        auto *picker = new SDUserSelectView(*queue, *card);
        QPointer<CardPanelController> c(m_controller);
        picker->onSelect = [c, cardUid = card->uid()](SelectViewMVC &list) {
            // The choice is for the card the list was opened for, never for one shown since.
            if (!c || !c->card() || c->card()->uid() != cardUid)
                return;
            const auto &chosen = list.selectedItems();
            c->setPerformer(chosen.empty() ? std::nullopt : std::optional(chosen.front()->selectViewItemUid()));
        };
        if (m_popover)
            m_popover->close();
        // The list takes the popover's size: its rows arrive later.
        picker->resize(CardPanelStyle::kPickerWidth, 240);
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
    menuItem entry(SDLocalization::text("STR_CARD_COST"),
        BoardIcons::image(QStringLiteral("cost"), 20), CELLSTYLE::TEXTFIELD, std::nullopt, store,
        QPointer<QObject>(m_controller), std::nullopt, std::nullopt, true, true, std::nullopt,
        c->costTyping().text());
    // The entry types through the amount's typing session: it shows the card's amount as it is
    // until the user types, and what is typed goes to the card it was typed for. Left without
    // Return (a click elsewhere), nothing typed is written.
    entry.textFieldMade = [c](MSDCustomTextField *made) {
        if (!c)
            return;
        QPointer<MSDCustomTextField> field(made);
        TypingSession &typing = c->costTyping();
        typing.display = [field](const QString &text) {
            if (field)
                field->setText(text);
        };
        made->change_handler = [c](std::optional<qreal>, std::optional<QString> text) {
            if (c)
                c->costTyping().typed(text.value_or(QString()));
        };
        QObject::connect(made, &QObject::destroyed, c, [c] {
            c->costTyping().display = nullptr;
            if (c->costTyping().isTyping())
                c->costTyping().cancel();
        });
    };
    return { entry };
}

} // namespace velmora
