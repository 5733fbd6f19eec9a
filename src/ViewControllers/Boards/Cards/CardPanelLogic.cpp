/*
 * Pure rules behind the card panel, with no state kept between calls. A stored cost is a text of
 * hundredths; the header shows it in whole units, and a typed entry is turned back into
 * hundredths, with both directions going through the strict wholeNumber parser. Header items and
 * menu rows are built as plain values from a Card and the edit right. refreshFrom merges a card
 * that was read again into the one on screen, field by field, and cardLink formats the card's
 * link.
 */
#include "ViewControllers/Boards/Cards/CardPanelLogic.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Card.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// A whole decimal number with an optional sign, nothing else (no blanks, no fraction).
std::optional<qint64> wholeNumber(const QString &value)
{
    // An empty text is never a number here, so callers decide for themselves what empty means.
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok, 10);
    // The trimmed comparison rejects any leading or trailing whitespace, so " 12" fails as "12.5"
    // and "abc" do.
    if (!ok || value.trimmed() != value)
        return std::nullopt;
    return n;
}

// The performer chip's tint, used only when the card has a performer.
const QColor kPerformerGreen = QColor::fromRgbF(95 / 255.0f, 0.64f, 4 / 255.0f, 1.0f);

} // namespace

bool CardPanelLogic::canEdit(BOARD_ROLES role)
{
    return role != BOARD_ROLES::READOR;
}

bool CardPanelLogic::isArchived(const std::optional<QString> &stage)
{
    // No stage is not archived; only the two archive stage names count.
    return stage && (*stage == kSuccessStage || *stage == kFailStage);
}

std::optional<QString> CardPanelLogic::costText(const std::optional<QString> &cost)
{
    // No cost reads as "0". Small values give no text: "99" → none; "12345" → 12345 / 100 = "123";
    // "-150" → "-1", because integer division truncates toward zero.
    const std::optional<qint64> n = wholeNumber(cost.value_or(QStringLiteral("0")));
    if (!n || (*n >= -99 && *n <= 99))
        return std::nullopt;
    return QString::number(*n / 100);
}

QString CardPanelLogic::costEntryText(const std::optional<QString> &cost)
{
    return costText(cost).value_or(QString());
}

std::optional<QString> CardPanelLogic::costFromEntry(const QString &typed)
{
    // An empty entry clears the cost instead of being rejected.
    if (typed.isEmpty())
        return QString();
    const std::optional<qint64> n = wholeNumber(typed);
    if (!n)
        return std::nullopt;
    // Bounding the entry by max / 100 keeps the multiplication below from overflowing qint64; a
    // larger entry returns none and the stored cost is kept.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 100;
    if (*n > kLimit || *n < -kLimit)
        return std::nullopt;
    // A typed 0 is stored as empty, the same as an empty entry; "12" is stored as "1200".
    if (*n == 0)
        return QString();
    return QString::number(*n * 100);
}

std::vector<TagsItemsCardMVC> CardPanelLogic::headerItems(const Card &card, bool canEdit,
    const std::function<std::optional<QString>(const QString &login)> &performerTitle)
{
    std::vector<TagsItemsCardMVC> items;
    TagsItemsCardMVC cost;
    // Without a displayable cost (none, or under one whole unit either way), the chip shows the
    // localized placeholder title.
    cost.title = costText(card.cost()).value_or(SDLocalization::text("STR_CARD_COST"));
    cost.image = QStringLiteral("cost");
    cost.tint = QColor(Qt::black);
    cost.selector = CardItemAction::Cost;
    cost.isEnable = canEdit;
    items.push_back(cost);

    TagsItemsCardMVC performer;
    performer.image = QStringLiteral("new_emp_simple_32");
    performer.selector = CardItemAction::Performer;
    performer.isEnable = canEdit;
    if (!card.user() || card.user()->isEmpty()) {
        performer.title = SDLocalization::text("STR_CARD_USER");
    } else {
        // `performerTitle` may be an empty function; then, and when it knows no name for the
        // login, the chip reads "Username".
        std::optional<QString> title = performerTitle ? performerTitle(*card.user()) : std::nullopt;
        performer.title = title.value_or(QStringLiteral("Username"));
        performer.tint = kPerformerGreen;
    }
    items.push_back(performer);

    TagsItemsCardMVC cover;
    cover.title = SDLocalization::text("STR_CARD_COVER");
    cover.image = QStringLiteral("coverImageSelect");
    cover.tint = QColor(Qt::black);
    cover.selector = CardItemAction::Cover;
    cover.isEnable = canEdit;
    items.push_back(cover);

    TagsItemsCardMVC archive;
    archive.title = SDLocalization::text("STR_BOARD_ARCHIVE");
    archive.image = QStringLiteral("archiveIcon");
    archive.tint = QColor(Qt::black);
    archive.selector = CardItemAction::Archive;
    archive.isEnable = canEdit;
    items.push_back(archive);

    TagsItemsCardMVC more;
    more.title = QString();
    more.image = QStringLiteral("otherItemIconVertical");
    more.selector = CardItemAction::More;
    // The more item gets no isEnable from `canEdit`, so it keeps the struct's default whatever the
    // role.
    items.push_back(more);
    return items;
}

std::vector<CardPanelLogic::MenuRow> CardPanelLogic::moreMenu(
    const Card &card, bool canEdit, const QTimeZone &zone)
{
    std::vector<MenuRow> rows;
    rows.push_back({ SDLocalization::text("STR_COPY_TASK_LINK"), QStringLiteral("copyLink"), MenuAction::CopyLink, true });
    if (canEdit)
        rows.push_back({ SDLocalization::text("STR_DELETE"), QStringLiteral("removeCards"), MenuAction::Delete, true });
    rows.push_back({ SDLocalization::text("STR_CARD_DATE_CREATE"), QString(), MenuAction::None, false });
    // A card without a creation date still gets its date row, with an empty title, so the menu
    // always has the same last two rows.
    const QString date = card.createDate()
        ? card.createDate()->toTimeZone(zone).toString(QStringLiteral("dd.MM.yyyy, HH:mm"))
        : QString();
    rows.push_back({ date, QStringLiteral("clock_32"), MenuAction::None, false });
    return rows;
}

std::vector<CardPanelLogic::MenuRow> CardPanelLogic::archiveMenu(const Card &card)
{
    // An archived card is offered only the way back; any other card is offered both archive
    // stages.
    if (isArchived(card.stage()))
        return { { SDLocalization::text("STR_RETURN_CARD_FROM_ARCHIVE"), QStringLiteral("archiveUpIcon"),
            MenuAction::BackFromArchive, true } };
    return { { SDLocalization::text("STR_CARD_SUCCESS_ARCHIVE"), QString(), MenuAction::SuccessArchive, true },
        { SDLocalization::text("STR_CARD_FAIL_ARCHIVE"), QString(), MenuAction::FailArchive, true } };
}

bool CardPanelLogic::refreshFrom(Card &held, const Card &fresh)
{
    bool changed = false;
    if (held.board() != fresh.board()) {
        held.setBoard(fresh.board());
        held.setBoardUsn(fresh.boardUsn());
        changed = true;
    }
    if (held.comment() != fresh.comment()) {
        held.setComment(fresh.comment());
        held.setCommentUsn(fresh.commentUsn());
        changed = true;
    }
    if (held.contact() != fresh.contact()) {
        held.setContact(fresh.contact());
        held.setContactUsn(fresh.contactUsn());
        changed = true;
    }
    if (held.cost() != fresh.cost()) {
        held.setCost(fresh.cost());
        held.setCostUsn(fresh.costUsn());
        changed = true;
    }
    // The cover fields travel as one group: sizes, path and file uid are copied only when the
    // colour or the file differs, never on their own.
    if (held.coverColor() != fresh.coverColor() || held.coverFile() != fresh.coverFile()) {
        held.setCoverColor(fresh.coverColor());
        held.setCoverFile(fresh.coverFile());
        held.setCoverUsn(fresh.coverUsn());
        held.setCoverSizeX(fresh.coverSizeX());
        held.setCoverSizeY(fresh.coverSizeY());
        held.setCoverImagePath(fresh.coverImagePath());
        held.setCoverImageUidFile(fresh.coverImageUidFile());
        changed = true;
    }
    if (held.dateMove() != fresh.dateMove()) {
        held.setDateMove(fresh.dateMove());
        held.setDateMoveUsn(fresh.dateMoveUsn());
        changed = true;
    }
    // The files count carries no counter, so only the value is copied.
    if (held.existFiles() != fresh.existFiles()) {
        held.setExistFiles(fresh.existFiles());
        changed = true;
    }
    if (held.name() != fresh.name()) {
        held.setName(fresh.name());
        held.setNameUsn(fresh.nameUsn());
        changed = true;
    }
    // If either order is NaN, the order and its counter are always copied and reported as a
    // change.
    if (std::isnan(held.orderNew()) || std::isnan(fresh.orderNew())
        || held.orderNew() != fresh.orderNew()) {
        held.setOrderNew(fresh.orderNew());
        held.setOrderNewUsn(fresh.orderNewUsn());
        changed = true;
    }
    if (held.stage() != fresh.stage()) {
        held.setStage(fresh.stage());
        held.setStageUsn(fresh.stageUsn());
        changed = true;
    }
    if (held.status() != fresh.status()) {
        held.setStatus(fresh.status());
        held.setStatusUsn(fresh.statusUsn());
        changed = true;
    }
    if (held.user() != fresh.user()) {
        held.setUser(fresh.user());
        held.setUserUsn(fresh.userUsn());
        changed = true;
    }
    // These three are copied on every call but never make the result true.
    held.setIsTempEntity(fresh.isTempEntity());
    held.setNeedSendObject(fresh.needSendObject());
    held.setUsn(fresh.usn());
    return changed;
}

QString CardPanelLogic::cardLink(const QString &cardUid)
{
    return QStringLiteral("vl://card?{") + cardUid + QLatin1Char('}');
}

} // namespace velmora
