#pragma once

#include "Controls/HeldKeyboard.h"
#include "Controls/menuItem.h"
#include "ViewControllers/Boards/Cards/CardPanelController.h"
#include "ViewControllers/Boards/Cards/CardPanelLogic.h"
#include "ViewControllers/Boards/Cards/TagsItemsCardMVC.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace velmora {

class ChatView;
class MSDCustomTextView;
class MSDPopover;

// The card panel in the right pane beside a board: the cover, the title, the header items
// (cost, performer, cover, archive, more), the comment, and the card's chat: the one chat
// component (ChatView) with the card as its owner, every action of the task's chat included.
// Everything else it does goes through its CardPanelController; this class only lays out,
// paints and forwards input.
//
// The close button beside the title and Escape anywhere in the panel but the chat's input close
// the card (what is typed is written first); in the chat's input Escape is the input's own. When
// another screen takes the right pane the panel lets its card go without touching the pane.
//
// Thread: GUI thread.
class CardMVC : public QWidget
{
    Q_OBJECT

public:
    explicit CardMVC(CardPanelServices services, QWidget *parent = nullptr);
    ~CardMVC() override;

    // The one panel of the main window; null before it is made.
    static CardMVC *shared();
    static void setShared(CardMVC *panel);

    // Shows the card (from a board row, a link or a notification).
    using QWidget::show;
    void show(const QString &cardUid);
    // Shows no card; the pane closes (the close button and Escape).
    void closeCard();

    CardPanelController &controller() { return *m_controller; }

    // The file dialogs, injectable for tests: `done` gets the chosen paths (none: cancelled).
    std::function<void(QWidget *parent, bool picturesOnly, std::function<void(const QStringList &)> done)>
        chooseFiles;
    // The performer's pick list (SDUserSelectView in a popover), injectable for tests.
    std::function<void(QWidget *anchor)> choosePerformer;
    // Shows the kit's popup menu (MSDMenuContainer in an MSDPopover) below `anchor`.
    std::function<void(const QList<menuItem> &items, QWidget *anchor)> openMenu;

    // The amount entry: one row titled with the amount, its field holding the whole units; Return
    // stores what is typed.
    QList<menuItem> costMenuItems();

    // The menu a header item opens (its rows already wired to their commands); null for none.
    std::unique_ptr<QMenu> menuFor(CardItemAction action);
    // Runs a header item's command as its click does.
    void clickItem(CardItemAction action);

    const std::vector<TagsItemsCardMVC> &tagsItems() const { return m_tagsItems; }
    const std::vector<CardPanelLogic::MenuRow> &menuItems() const { return m_menuItems; }
    QList<QToolButton *> headerButtons() const { return m_itemButtons; }
    MSDCustomTextView *titleView() const { return m_title; }
    MSDCustomTextView *commentView() const { return m_comment; }
    QLabel *coverView() const { return m_cover; }
    // The card's chat.
    ChatView *chat() const { return m_chat; }
    QToolButton *closeButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fill();
    // The chat shows the card the title shows; one being opened, with its input holding keys.
    void showChat();
    void paintCover();
    // Decodes the cover picture on a worker, at `pixels` at least, then paints the cover again.
    void decodeCover(const QString &path, QSize pixels);
    void buildHeader();
    void rebuildItems();
    void fitTextHeights();
    void popupMenu(std::unique_ptr<QMenu> menu, QWidget *anchor);

    CardPanelController *m_controller;
    std::vector<TagsItemsCardMVC> m_tagsItems;
    std::vector<CardPanelLogic::MenuRow> m_menuItems;
    QLabel *m_cover = nullptr;
    // The cover picture, decoded once at the size shown (again only when the cover grows past
    // it): a resize draws from it and never reads or scales the whole file.
    struct CoverPicture
    {
        QString path;
        QImage image;
        QSize decodedFor;
        bool decoding = false;
    };
    CoverPicture m_coverPicture;
    MSDCustomTextView *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_itemsBox = nullptr;
    QList<QToolButton *> m_itemButtons;
    MSDCustomTextView *m_comment = nullptr;
    // The comment of a card being read holds what is typed into it until it shows the card.
    HeldKeyboard *m_commentKeyboard = nullptr;
    ChatView *m_chat = nullptr;
    QPointer<MSDPopover> m_popover;
};

} // namespace velmora
