/*
 * Paints the cards of a stage's card list straight from the rows StageCardsModel holds, and hosts
 * the card title editor. layout() places the tile, cover, title, menu button, comment, attachment
 * row and performer row from the heights already stored in the row, top to bottom. paint() draws
 * those parts. editorRect() puts the title editor over the title area. The editor is made by
 * editorFactory. setEditorData() leaves the editor's text alone, and setModelData() hands the edit
 * to TextFieldItemEditor rather than to the model.
 */
#include "ViewControllers/Boards/CardCellDelegate.h"

#include "Controls/ImageHelpers.h"
#include "Controls/Palette.h"
#include "Controls/TextFieldItemEditor.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/RoundedTile.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// Left margin, inside the tile, of the title, comment, attachment and performer rows; the right
// margin of the menu button.
constexpr int kCardInset = 8;

// One part of the attachment row: an icon and an optional text; returns the x after it.
int drawChip(QPainter &p, int x, const QRect &row, const QString &icon, const QString &text)
{
    // The 14-px icon is centred on the row (-7). Example: x=8 with text "3" 7 px wide draws the
    // icon at 8 and the text at 24, and returns 24+9+10=43.
    const QImage image = BoardIcons::image(icon, 14, BoardLook::secondaryText());
    p.drawImage(QPoint(x, row.center().y() - 7), image);
    x += 16;
    if (!text.isEmpty()) {
        p.setPen(BoardLook::secondaryText());
        p.setFont(BoardLook::smallFont());
        const int w = p.fontMetrics().horizontalAdvance(text);
        p.drawText(QRect(x, row.top(), w + 2, row.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += w + 2;
    }
    return x + 10;
}

// The first letters of the first two words, words parted by blanks, "@" and ".". Read in one
// pass: this runs for every performer row at every paint.
QString initials(const QString &name)
{
    QString out;
    bool wordStart = true;
    // Example: "ann.lee@site" gives "AL", since the third word is never reached.
    for (const QChar c : name) {
        if (c.isSpace() || c == u'@' || c == u'.') {
            wordStart = true;
            continue;
        }
        if (!wordStart)
            continue;
        wordStart = false;
        out += c.toUpper();
        if (out.size() == 2)
            break;
    }
    // An empty name, or one made only of separators, shows "?".
    return out.isEmpty() ? QStringLiteral("?") : out;
}

} // namespace

CardCellDelegate::CardCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

CardCellDelegate::Layout CardCellDelegate::layout(const CardRow &row, const QRect &rowRect)
{
    Layout l;
    // The tile is never wider than kCardWidth, and its height is the row's stored height rounded
    // up.
    const int width = std::min(rowRect.width(), BoardLook::kCardWidth);
    l.tile = QRect(rowRect.left(), rowRect.top(), width, int(std::ceil(row.height)));
    int y = l.tile.top() + 4;
    if (row.coverHeight > 0) {
        // A picture cover spans the tile's top edge, and the content starts 8 px below the
        // picture. A colour cover is a strip inset 4 px, and the content then starts at a fixed 34
        // px below the tile's top.
        if (row.coverIsPicture) {
            l.cover = QRect(l.tile.left(), l.tile.top(), width, row.coverHeight);
            y = l.cover.bottom() + 1 + 7;
        } else {
            l.cover = QRect(l.tile.left() + 4, l.tile.top() + 4, width - 8, row.coverHeight);
            y = l.tile.top() + 34;
        }
    }
    const int titleHeight = int(std::ceil(row.titleHeight));
    // The title sits 7 px below y, and the menu button sits 4 px below y at the right margin.
    l.title = QRect(l.tile.left() + kCardInset, y + 7, BoardLook::kCardTitleWidth, titleHeight);
    l.menu = QRect(l.tile.right() - kCardInset - BoardLook::kCardMenuButton + 1, y + 4,
        BoardLook::kCardMenuButton, BoardLook::kCardMenuButton);
    // Example with no cover: y starts at top+4, so the title is at top+11. A title 20 high moves y
    // to top+38, and the comment then starts at top+34, 3 px under the title.
    y += titleHeight + 14;
    if (!row.comment.isEmpty()) {
        const int h = int(std::ceil(row.commentHeight));
        l.comment = QRect(l.tile.left() + kCardInset, y - 4, BoardLook::kCardCommentWidth, h);
        y += h + 4;
    }
    // The attachment row and the performer row are each kCardLine high, with the performer row
    // under the attachments.
    if (row.attachmentRow) {
        l.attachments = QRect(l.tile.left() + kCardInset, y, width - 2 * kCardInset, BoardLook::kCardLine);
        y += BoardLook::kCardLine;
    }
    if (row.performerRow)
        l.performer = QRect(l.tile.left() + kCardInset, y, width - 2 * kCardInset, BoardLook::kCardLine);
    return l;
}

QSize CardCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The row's size is whatever the model reports; nothing is measured here.
    return index.data(Qt::SizeHintRole).toSize();
}

QRect CardCellDelegate::editorRect(const CardRow &row, const QRect &rowRect, const QWidget *editor)
{
    // The editor is the title area grown by 4 px on every side. For a TextFieldItemEditor its
    // height grows to the field's height at that width, so wrapped text stays in view; it never
    // shrinks below the title.
    QRect rect = layout(row, rowRect).title.adjusted(-4, -4, 4, 4);
    if (const TextFieldItemEditor *host = TextFieldItemEditor::from(const_cast<QWidget *>(editor)))
        rect.setHeight(std::max(rect.height(), host->fieldWidget()->heightForWidth(rect.width())));
    return rect;
}

QWidget *CardCellDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return editorFactory ? editorFactory(parent, index) : nullptr;
}

void CardCellDelegate::setEditorData(QWidget *editor, const QModelIndex &) const
{
    // The editor starts with the text its maker gave it; a refresh of the row while the title
    // is typed must not put the stored (empty) title back.
    Q_UNUSED(editor)
}

void CardCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
    // The rows are a snapshot: the board stores the card through its worker.
    TextFieldItemEditor::commitFromView(editor);
}

void CardCellDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const StageCardsModel *>(index.model());
    // An index past the model's rows moves nothing.
    if (!editor || !model || index.row() < 0 || size_t(index.row()) >= model->rows().size())
        return;
    editor->setGeometry(editorRect(model->rows()[size_t(index.row())], option.rect, editor));
}

void CardCellDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row as the model holds it: painting copies nothing.
    const auto *model = qobject_cast<const StageCardsModel *>(index.model());
    // An index past the model's rows paints nothing.
    if (!model || index.row() < 0 || size_t(index.row()) >= model->rows().size())
        return;
    const CardRow &row = model->rows()[size_t(index.row())];
    const Layout l = layout(row, option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool selected = option.state & QStyle::State_Selected;
    // A selected card gets a 2-px orange border, and any other card gets the 1-px card border.
    RoundedTile::paint(*painter, l.tile,
        { Palette::backgroundTaskListCell(),
            selected ? QColor(0xF5, 0xB4, 0x49) : BoardLook::cardBorder(), selected ? 2 : 1,
            BoardLook::kCardRadius });

    if (!l.cover.isEmpty()) {
        if (row.coverIsPicture) {
            QPainterPath tile;
            // The picture is clipped to the tile's rounded outline, inset half a pixel, so its top
            // corners follow the tile. A missing picture falls back to the cover colour, then to
            // grey.
            tile.addRoundedRect(QRectF(l.tile).adjusted(0.5, 0.5, -0.5, -0.5),
                BoardLook::kCardRadius, BoardLook::kCardRadius);
            painter->save();
            painter->setClipPath(tile);
            if (!row.cover.isNull()) {
                painter->drawImage(l.cover, row.cover);
            } else if (row.coverColor) {
                painter->fillRect(l.cover, *row.coverColor);
            } else {
                painter->fillRect(l.cover, QColor(0xE4, 0xE4, 0xE8));
            }
            painter->restore();
        } else if (row.coverColor) {
            QPainterPath strip;
            strip.addRoundedRect(QRectF(l.cover), BoardLook::kCardColorCoverRadius,
                BoardLook::kCardColorCoverRadius);
            painter->fillPath(strip, *row.coverColor);
        }
    }

    // While the title is edited, the editor covers the title area, so the title and the menu icon
    // are not drawn.
    if (!row.editing) {
        painter->setPen(BoardLook::titleText());
        painter->setFont(BoardLook::cardTitleFont());
        painter->drawText(l.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.name);
    }
    if (row.menuEnabled && !row.editing) {
        painter->drawImage(QPoint(l.menu.center().x() - 8, l.menu.center().y() - 8),
            BoardIcons::image(QStringLiteral("more"), 16, BoardLook::secondaryText()));
    }
    if (!l.comment.isEmpty()) {
        painter->setPen(BoardLook::secondaryText());
        painter->setFont(BoardLook::cardTextFont());
        painter->drawText(l.comment, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.comment);
    }
    if (!l.attachments.isEmpty()) {
        int x = l.attachments.left();
        // The chips go in this order: date, cost, file count, chat, each starting where the one
        // before it ended. Chat is the last chip, so its end is not kept.
        if (!row.dateText.isEmpty())
            x = drawChip(*painter, x, l.attachments, QStringLiteral("clock_32"), row.dateText);
        if (!row.costText.isEmpty())
            x = drawChip(*painter, x, l.attachments, QStringLiteral("cost"), row.costText);
        if (row.files > 0)
            x = drawChip(*painter, x, l.attachments, QStringLiteral("file"),
                QString::number(row.files));
        if (row.chat)
            drawChip(*painter, x, l.attachments, QStringLiteral("chat"), QString());
    }
    if (!l.performer.isEmpty()) {
        // The avatar is 20×20 with rounded corners, centred on the performer row. Without a
        // picture it is a grey tile showing the performer's initials.
        const QRect avatar(l.performer.left(), l.performer.center().y() - 10, 20, 20);
        QPainterPath round;
        round.addRoundedRect(QRectF(avatar), 6, 6);
        if (!row.avatar.isNull()) {
            painter->save();
            painter->setClipPath(round);
            painter->drawImage(avatar, row.avatar);
            painter->restore();
        } else {
            painter->fillPath(round, QColor(0xCF, 0xCF, 0xD6));
            painter->setPen(Qt::white);
            painter->setFont(BoardLook::font(9, QFont::DemiBold));
            painter->drawText(avatar, Qt::AlignCenter, initials(row.performer));
        }
        painter->setPen(BoardLook::secondaryText());
        painter->setFont(BoardLook::smallFont());
        // The name starts 26 px in (the 20-px avatar and a 6-px gap) and is cut with an ellipsis
        // at the row's right edge.
        const QRect name = l.performer.adjusted(26, 0, 0, 0);
        painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(row.performer, Qt::ElideRight, name.width()));
    }
    // This restore matches the save made before painting began.
    painter->restore();
}

} // namespace velmora
