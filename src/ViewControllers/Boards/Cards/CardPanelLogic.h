#pragma once

#include "Core/Records/BOARD_ROLES.h"
#include "ViewControllers/Boards/Cards/TagsItemsCardMVC.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Card;

// The card panel's rules, free of widgets and of the database: what the header items and the
// more-menu hold for a card and a role, how a cost reads and is typed, how a card read again
// merges into the one on screen, and the card link.
//
// Thread: pure, any thread.
class CardPanelLogic
{
public:
    CardPanelLogic() = delete;

    static constexpr QLatin1String kSuccessStage { "SuccessStage" };
    static constexpr QLatin1String kFailStage { "FailStage" };

    // Every role but a reader's edits the card.
    static bool canEdit(BOARD_ROLES role);
    static bool isArchived(const std::optional<QString> &stage);

    // The cost as the header shows it: whole units (hundredths / 100, truncated toward zero);
    // none (the placeholder) for no cost, text that is not a whole number, or less than one
    // whole unit either way.
    static std::optional<QString> costText(const std::optional<QString> &cost);
    // What the cost entry starts with: the whole units, or the empty text.
    static QString costEntryText(const std::optional<QString> &cost);
    // A typed cost as stored: the whole number times 100 as text, the empty text for an empty
    // entry or 0. None when the entry is not a whole number ("12.5", "abc") or its hundredfold
    // does not fit: the cost stays as it was.
    static std::optional<QString> costFromEntry(const QString &typed);

    // The header items in order: cost, performer, cover, archive (these four only with the
    // right to edit), and the more-menu. `performerTitle` gives a login's display name (none:
    // not known here).
    static std::vector<TagsItemsCardMVC> headerItems(const Card &card, bool canEdit,
        const std::function<std::optional<QString>(const QString &login)> &performerTitle);

    enum class MenuAction { None, CopyLink, Delete, SuccessArchive, FailArchive, BackFromArchive };
    struct MenuRow
    {
        QString title;
        QString image;
        MenuAction action = MenuAction::None;
        bool isEnable = true;
    };
    // The more-menu: copy link, delete (with the right to edit), the creation date's title and
    // the date itself ("dd.MM.yyyy, HH:mm" in `zone`).
    static std::vector<MenuRow> moreMenu(const Card &card, bool canEdit, const QTimeZone &zone);
    // The archive menu: back to the board for an archived card, else the two archives.
    static std::vector<MenuRow> archiveMenu(const Card &card);

    // A card read again merges into the one on screen: each differing field with its counter
    // (the cover fields as one group when the colour or the file differs), the files count;
    // the upload state is always taken. True when anything shown changed.
    static bool refreshFrom(Card &held, const Card &fresh);

    // "vl://card?{<uid>}".
    static QString cardLink(const QString &cardUid);
};

} // namespace velmora
