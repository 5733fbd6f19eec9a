/*
 * Holds one stage column's rows as a snapshot vector and serves them to the table through display,
 * size-hint, whole-row and uid roles. Drag data, drop checks and drops are handed to BoardLogic
 * together with the stage key. rowFor() builds each row from a Card and a RowContext. The
 * RowContext reads the board's settings, the locale and the current year once per fill, and caches
 * date texts by day. setTypedTitleHeight() is the only change made to a row in place: it resizes
 * the row of a new card while its title is typed.
 */
#include "ViewControllers/Boards/StageCardsModel.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Card.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/DateFormatter.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardMetrics.h"
#include "ViewControllers/Boards/BoardTextMeasurer.h"

#include <QLocale>
#include <QMimeData>
#include <QTimeZone>

#include <cmath>

namespace velmora {

StageCardsModel::StageCardsModel(BoardLogic &logic, QString stageKey, QObject *parent)
    : QAbstractListModel(parent)
    , m_logic(logic)
    , m_key(std::move(stageKey))
{
}

void StageCardsModel::setRows(std::vector<CardRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

qreal StageCardsModel::setTypedTitleHeight(const QString &uid, qreal titleHeight)
{
    const std::optional<int> row = rowOf(uid);
    if (!row)
        return 0;
    CardRow &card = m_rows[size_t(*row)];
    // Worked example: a row 120 high with a title 20 high, given 40, becomes 140 and the call
    // returns 20. An unknown uid or an unchanged height returns 0 and emits nothing.
    const qreal change = titleHeight - card.titleHeight;
    if (change == 0)
        return 0;
    card.titleHeight = titleHeight;
    card.height += change;
    const QModelIndex changed = index(*row, 0);
    // Naming SizeHintRole makes the table resize that row's section.
    emit dataChanged(changed, changed, { Qt::SizeHintRole, CardRowRole });
    return change;
}

// Linear scan by uid; if uids repeat, the first match wins.
std::optional<int> StageCardsModel::rowOf(const QString &uid) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].uid == uid)
            return int(i);
    return std::nullopt;
}

int StageCardsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StageCardsModel::data(const QModelIndex &index, int role) const
{
    // An out-of-range index or a child index yields an empty variant instead of reading past
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CardRow &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name;
    case Qt::SizeHintRole:
        // The width is fixed. The height is the measured card height rounded up plus the spacing
        // below the card, so a card measured at 87.3 takes 88 plus the spacing.
        return QSize(BoardLook::kCardWidth, int(std::ceil(row.height)) + BoardLook::kCardSpacing);
    case CardRowRole:
        return QVariant::fromValue(row);
    case UidRole:
        return row.uid;
    default:
        return {};
    }
}

Qt::ItemFlags StageCardsModel::flags(const QModelIndex &index) const
{
    // The empty area below the rows accepts drops, so a card can be dropped at the end of the
    // list.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
        | Qt::ItemIsDropEnabled;
    const CardRow &row = m_rows[size_t(index.row())];
    // A card being named cannot be dragged. No card can be dragged when the user's role does not
    // allow editing cards (menuEnabled).
    if (!row.editing && row.menuEnabled)
        f |= Qt::ItemIsDragEnabled;
    // Only a new card's title is typed, in the table's item editor.
    if (row.editing)
        f |= Qt::ItemIsEditable;
    return f;
}

QStringList StageCardsModel::mimeTypes() const
{
    return { QString::fromLatin1(BoardLogic::cardMimeType), QStringLiteral("text/plain") };
}

QMimeData *StageCardsModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList uids;
    // Indexes from other models are skipped; the board builds the drag payload for this stage from
    // the collected uids.
    for (const QModelIndex &index : indexes)
        if (index.isValid() && index.model() == this)
            uids << m_rows[size_t(index.row())].uid;
    return m_logic.cardDragData(m_key, uids);
}

Qt::DropActions StageCardsModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions StageCardsModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool StageCardsModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
    const QModelIndex &) const
{
    return m_logic.canAcceptCardDrop(data);
}

bool StageCardsModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
    const QModelIndex &parent)
{
    // IgnoreAction counts as handled with nothing moved.
    if (action == Qt::IgnoreAction)
        return true;
    // The drop target becomes the number of cards above it. Onto a card gives that card's row,
    // between rows gives the row, and past the end gives the row count. For example, dropping onto
    // the third card gives 2, and dropping after the last of 5 gives 5.
    int above = row;
    if (parent.isValid())
        above = parent.row();
    else if (row < 0)
        above = rowCount();
    return m_logic.dropCards(m_key, above, data);
}

StageCardsModel::RowContext::RowContext(
    const BoardLogic &logic, const BoardTextMeasurer &measurer, const Clock &clock)
    : logic(logic)
    , measurer(measurer)
    , locale(SDLocalization::currentLocale())
    // This year: the user's wall clock read in UTC, as the move dates are.
    , thisYear(clock.wallClockNow().date().year())
    , showsDates(logic.boardShowsDates())
    , showsDateWithoutBoard(!logic.boardInfo().has_value())
    , menuEnabled(Board::editsCards(logic.userRoleInBoard()))
{
}

const QString &StageCardsModel::RowContext::dateText(const QDateTime &moment) const
{
    // The text names the day only (in UTC, as the move dates are stored): the cards of a column
    // moved on one day share it.
    const QDate day = moment.toUTC().date();
    // Cached by Julian day, so each distinct day is formatted once per fill.
    const auto found = dates.constFind(day.toJulianDay());
    if (found != dates.constEnd())
        return *found;
    // A day in the current year shows day and month only; any other day also shows its year.
    const QString text = DateFormatter::format(moment,
        day.year() == thisYear ? u"d MMM" : u"MMM d, yyyy", locale, QTimeZone::utc());
    return *dates.insert(day.toJulianDay(), text);
}

CardRow StageCardsModel::rowFor(const Card &card, const RowContext &context)
{
    const BoardLogic &logic = context.logic;
    CardRow row;
    row.uid = card.uid();
    row.name = card.name();
    row.comment = card.comment().value_or(QString());
    const bool showsDates = context.showsDates;
    const BoardMetrics::RowHeight height
        = BoardMetrics::rowHeight(card, showsDates, context.measurer);
    // The title and comment as measured for the height: each text is measured once per fill.
    row.height = height.height;
    row.titleHeight = height.titleHeight;
    // commentHeight is kept only for a non-empty comment and otherwise stays 0.
    if (!row.comment.isEmpty())
        row.commentHeight = height.commentHeight;
    // A non-empty cover file takes precedence over a colour: its height comes from the measured
    // row height and the image comes from the board by card uid.
    if (card.coverFile() && !card.coverFile()->isEmpty()) {
        row.coverIsPicture = true;
        row.coverHeight = height.coverHeight.value_or(0);
        row.cover = logic.cover(card.uid());
        // The colour shows while the picture is on its way.
        if (card.coverColor())
            row.coverColor = ColorUtils::colorFromHex(*card.coverColor());
    } else if (card.coverColor() && !card.coverColor()->isEmpty()) {
        // A colour without a cover file gives a strip of fixed height.
        row.coverHeight = BoardLook::kCoverColorHeight;
        row.coverColor = ColorUtils::colorFromHex(*card.coverColor());
    }
    // The date shows when the board shows dates (or is not known).
    if (card.dateMove() && (context.showsDateWithoutBoard || showsDates))
        row.dateText = context.dateText(*card.dateMove());
    if (const std::optional<qint64> cost = BoardMetrics::shownCost(card))
        row.costText = QString::number(*cost);
    row.files = card.existFiles();
    row.chat = card.existMessage();
    row.attachmentRow = BoardMetrics::attachmentRowCounts(card, showsDates);
    if (card.user() && !card.user()->isEmpty()) {
        // A user set on the card always gets a performer row, even when the board does not know
        // the person.
        row.performerRow = true;
        if (const BoardPerson *person = logic.performer(card.user())) {
            row.performer = person->title;
            row.avatar = person->avatar;
        } else {
            // A performer the board does not know shows as the raw user value, with no avatar.
            row.performer = *card.user();
        }
    }
    row.menuEnabled = context.menuEnabled;
    // Only the card the board is naming is marked as editing, which flags() turns into the single
    // editable row.
    row.editing = logic.cardTitleEditing() == card.uid();
    return row;
}

} // namespace velmora
