/*
 * Lays out and paints the outline's task rows. TaskRowLayout::compute places the tile, title,
 * status button, chips and hover panel from a row and its rect; TaskRowLayout::height measures the
 * title and chips the same way, so sizeHint makes room for what paint draws. The delegate uses one
 * layout for hit testing, the title editor's geometry and painting. The view sets the hovered and
 * editing uids: only the hovered row shows and answers its hover panel, and the editing row's
 * title is left unpainted under its editor.
 */
#include "ViewControllers/TaskList/MSDTaskListCellView.h"

#include "Controls/Palette.h"
#include "Controls/SDTableRowView.h"
#include "Controls/TextFieldItemEditor.h"
#include "Core/Utils/ColorUtils.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListIcons.h"
#include "ViewControllers/TaskList/TaskListModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

#include <cmath>
#include <limits>

namespace velmora {

using namespace TaskListConstants;

namespace {

// The title begins 9 px right of the status button.
constexpr qreal kTitleLeft = kStatusButtonLeft + kStatusButtonWidth + 9; // from the tile's left
constexpr qreal kChipsGap = 6; // title to chips
constexpr qreal kHoverPadding = 4;
constexpr qreal kHoverGap = 2;
constexpr qreal kHoverHeight = kHoverButtonSize + 4;
// The status picture is a 20 px square centred in the status button.
constexpr qreal kStatusPicture = 20;

qreal titleHeight(const TaskListRow &row, qreal width)
{
    // Measured without strike-out: painting may strike a finished title through, which adds no
    // height.
    const QFontMetricsF metrics(TaskRowLayout::titleFont(!row.item.isReaded, false));
    // Measured from the stored name: an upper-case marker does not change the row's height.
    const QString text = row.item.name.isEmpty() ? QStringLiteral(" ") : row.item.name;
    // Rounded up so the integer row height never cuts off part of the last wrapped line.
    return std::ceil(metrics
                         .boundingRect(QRectF(0, 0, width, std::numeric_limits<qreal>::max()),
                             Qt::TextWordWrap, text)
                         .height());
}

// Places the chips from `origin`, wrapping whole chips at `width`; the number of lines.
int flowChips(const std::vector<TaskListTag> &chips, const QPointF &origin, qreal width,
    std::vector<QRectF> *out)
{
    // No chips: no chip lines, so the row height gets no chip line step.
    if (chips.empty())
        return 0;
    const QFontMetricsF metrics(TaskListTag::chipFont());
    int lines = 1;
    qreal x = 0;
    for (const TaskListTag &chip : chips) {
        const qreal w = chip.calculateWidth(metrics);
        if (x > 0 && x + w > width) {
            ++lines;
            x = 0;
        }
        // Without an output vector only the line count is computed, as height() needs.
        if (out)
            out->push_back(QRectF(origin.x() + x, origin.y() + (lines - 1) * kChipLineStep, w,
                kChipHeight));
        // The spacing is added after every chip, so the wrap test counts the gap before the next
        // one.
        x += w + kChipSpacing;
    }
    return lines;
}

} // namespace

QFont TaskRowLayout::titleFont(bool unread, bool struckThrough)
{
    QFont font;
    font.setPixelSize(kTitleFontSize);
    font.setBold(unread);
    font.setStrikeOut(struckThrough);
    return font;
}

// Clamped so even a deeply indented row wraps its title in at least kMinimumTextWidth.
qreal TaskRowLayout::textWidth(qreal itemWidth)
{
    // The outline indents each level itself; what remains loses the status button, the margins
    // and the room of the hover panel.
    return std::max<qreal>(kMinimumTextWidth, itemWidth + kIndentation - kTextWidthLoss);
}

int TaskRowLayout::height(const TaskListRow &row, qreal itemWidth)
{
    const qreal w = textWidth(itemWidth);
    const int lines = flowChips(row.chips(), QPointF(), w, nullptr);
    // Title height plus fixed extra room plus one chip line step per chip line, with the width and
    // title font compute uses.
    return int(titleHeight(row, w)) + kRowExtraHeight + lines * kChipLineStep;
}

TaskRowLayout TaskRowLayout::compute(const TaskListRow &row, const QRectF &rect)
{
    TaskRowLayout l;
    l.tile = SDTableRowView::tileRect(rect, 0, QSizeF(4, 4));
    const qreal w = textWidth(rect.width());
    const bool chips = !row.chips().empty();
    // The title sits at a different top depending on whether chips follow it.
    const qreal top = l.tile.top() + (chips ? kTitleTopWithChips : kTitleTopWithoutChips);
    l.title = QRectF(l.tile.left() + kTitleLeft, top, w, titleHeight(row, w));
    const QFontMetricsF metrics(titleFont(!row.item.isReaded, false));
    // The status button and the hover panel are centred on the title's first line, so they stay at
    // the top of a row whose title wraps.
    const qreal firstLineCentre = top + metrics.height() / 2;
    l.statusButton = QRectF(l.tile.left() + kStatusButtonLeft,
        firstLineCentre - kStatusButtonWidth / 2.0, kStatusButtonWidth, kStatusButtonWidth);
    // Chips start under the title, aligned with its left edge, kChipsGap below it.
    l.chipLines = flowChips(row.chips(), QPointF(l.title.left(), l.title.bottom() + kChipsGap), w,
        &l.chips);
    // Padding on both sides, three buttons and the two gaps between them: with buttons of size b,
    // 8 + 3b + 4.
    const qreal panelWidth = kHoverPadding * 2 + kHoverButtonSize * 3 + kHoverGap * 2;
    // Right-aligned kHoverPanelRight inside the tile's right edge.
    l.hoverPanel = QRectF(l.tile.right() - kHoverPanelRight - panelWidth,
        firstLineCentre - kHoverHeight / 2, panelWidth, kHoverHeight);
    qreal x = l.hoverPanel.left() + kHoverPadding;
    const qreal y = l.hoverPanel.top() + (kHoverHeight - kHoverButtonSize) / 2;
    // Left to right: add subtask, remove, settings, the order paintRow draws plus, trash and more
    // in.
    l.addSubtaskButton = QRectF(x, y, kHoverButtonSize, kHoverButtonSize);
    x += kHoverButtonSize + kHoverGap;
    l.removeButton = QRectF(x, y, kHoverButtonSize, kHoverButtonSize);
    x += kHoverButtonSize + kHoverGap;
    l.settingsButton = QRectF(x, y, kHoverButtonSize, kHoverButtonSize);
    return l;
}

MSDTaskListCellView::MSDTaskListCellView(QTreeView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

void MSDTaskListCellView::setHoveredUid(const std::optional<QString> &uid)
{
    m_hovered = uid;
}

void MSDTaskListCellView::setEditingUid(const std::optional<QString> &uid)
{
    m_editing = uid;
}

qreal MSDTaskListCellView::itemWidth(const QModelIndex &index) const
{
    // Without a view, a fixed width of 480.
    if (!m_view)
        return 480;
    int depth = 0;
    // Counts the index's ancestors: a top-level row has depth 0.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    // A decorated root takes one more indentation step.
    const int decorated = m_view->rootIsDecorated() ? 1 : 0;
    // A viewport narrower than the indents gives 0, never a negative width.
    return std::max(0, m_view->viewport()->width() - m_view->indentation() * (depth + decorated));
}

TaskRowLayout MSDTaskListCellView::layoutFor(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TaskListModel *>(index.model());
    const TaskListRow *row = model ? model->rowAt(index) : nullptr;
    // No row or no view: an empty layout, whose rects contain no point.
    if (!row || !m_view)
        return {};
    return TaskRowLayout::compute(*row, QRectF(m_view->visualRect(index)));
}

MSDTaskListCellView::Part MSDTaskListCellView::hitTest(
    const QModelIndex &index, const QPoint &pos) const
{
    const auto *model = qobject_cast<const TaskListModel *>(index.model());
    const TaskListRow *row = model ? model->rowAt(index) : nullptr;
    if (!row)
        return Part::None;
    const TaskRowLayout l = layoutFor(index);
    const QPointF p(pos);
    // The hover panel is tested only on the hovered row, and a click in its gaps is no part, not
    // the title beneath; on other rows that area falls through to the status and title tests.
    if (m_hovered && *m_hovered == row->uid() && l.hoverPanel.contains(p)) {
        if (l.addSubtaskButton.contains(p))
            return Part::AddSubtask;
        if (l.removeButton.contains(p))
            return Part::Remove;
        if (l.settingsButton.contains(p))
            return Part::Settings;
        return Part::None;
    }
    // The status button is tested before the title.
    if (l.statusButton.contains(p))
        return Part::Status;
    if (l.title.contains(p))
        return Part::Title;
    return Part::None;
}

QRect MSDTaskListCellView::titleRect(const QModelIndex &index) const
{
    return layoutFor(index).title.toAlignedRect();
}

QWidget *MSDTaskListCellView::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Without a factory no editor is created, so the title cannot be edited in place.
    return editorFactory ? editorFactory(parent, index) : nullptr;
}

void MSDTaskListCellView::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // No text for the index: the editor keeps what it was created with.
    if (const std::optional<QString> text = editorText ? editorText(index) : std::nullopt)
        TextFieldItemEditor::setEditorData(editor, *text);
}

void MSDTaskListCellView::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
    // The model is a snapshot: the screen writes the title through its worker.
    TextFieldItemEditor::commitFromView(editor);
}

void MSDTaskListCellView::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (!editor || !index.isValid())
        return;
    // Over the title, as tall as the wrapped text being typed needs.
    QRect title = titleRect(index).adjusted(-4, -3, 4, 3);
    // Grows to the height the field needs for its wrapped text at that width, never below the
    // title's own height.
    if (const TextFieldItemEditor *host = TextFieldItemEditor::from(editor))
        title.setHeight(std::max(title.height(), host->fieldWidget()->heightForWidth(title.width())));
    editor->setGeometry(title);
}

QSize MSDTaskListCellView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TaskListModel *>(index.model());
    const TaskListRow *row = model ? model->rowAt(index) : nullptr;
    const qreal width = itemWidth(index);
    // Without a row, a fixed height of kHeightWithoutTask at the same width.
    if (!row)
        return QSize(int(width), kHeightWithoutTask);
    // The width is the view's indented item width, not the visual rect compute receives when
    // painting.
    return QSize(int(width), TaskRowLayout::height(*row, width));
}

void MSDTaskListCellView::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TaskListModel *>(index.model());
    const TaskListRow *row = model ? model->rowAt(index) : nullptr;
    if (!row)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = m_hovered && *m_hovered == row->uid();
    const bool editing = m_editing && *m_editing == row->uid();
    // The editing row's title is not painted, so the text under the editor does not show twice.
    paintRow(*painter, *row, QRectF(option.rect), selected, hovered, !editing);
}

void MSDTaskListCellView::paintRow(QPainter &painter, const TaskListRow &row, const QRectF &rect,
    bool selected, bool hovered, bool paintTitle)
{
    const TaskRowLayout l = TaskRowLayout::compute(row, rect);
    SDTableRowView::TileLook look;
    look.bgColor = row.tileColor();
    // The panes sit on the orange window colour: an outline in that very orange would not show,
    // so the selected tile is outlined in a darker shade of it.
    look.strokeColor = ColorUtils::customOrange().darker(170);
    look.selected = selected;
    SDTableRowView::drawTile(painter, rect, look);

    // Saved after the tile is drawn; the restore at the end undoes the hints and fonts set for the
    // icons, title and chips.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF picture(l.statusButton.center().x() - kStatusPicture / 2,
        l.statusButton.center().y() - kStatusPicture / 2, kStatusPicture, kStatusPicture);
    TaskListIcons::paintStatus(painter, row.item.status, row.item.isRepeatTask, picture);

    if (paintTitle) {
        // Bold while unread, struck through when the row has its finished look.
        painter.setFont(TaskRowLayout::titleFont(!row.item.isReaded, row.finishedLook));
        painter.setPen(row.titleColor());
        painter.drawText(l.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            row.displayTitle());
    }

    painter.setFont(TaskListTag::chipFont());
    // Bounded by both lists, so a chip without a placed box is not drawn.
    for (size_t i = 0; i < row.chips().size() && i < l.chips.size(); ++i) {
        const TaskListTag &chip = row.chips()[i];
        const QRectF box = l.chips[i];
        QPainterPath shape;
        // A half-pixel inset keeps the antialiased edge and border inside the chip's box.
        shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), chip.borderRadius,
            chip.borderRadius);
        painter.fillPath(shape, chip.effectiveBackColor());
        // A border is stroked only for a positive width.
        if (chip.borderWidth > 0)
            painter.strokePath(shape, QPen(chip.borderColor, chip.borderWidth));
        qreal x = box.left() + 8;
        if (chip.image()) {
            // With a title the icon sits 8 px from the left; alone it is centred in the chip.
            const QRectF icon(chip.title() ? box.left() + 8 : box.center().x() - kChipIconSize / 2.0,
                box.center().y() - kChipIconSize / 2.0, kChipIconSize, kChipIconSize);
            // Without its own tint the icon takes the chip's text colour.
            TaskListIcons::paint(painter, *chip.image(), icon,
                chip.imageTint() ? chip.imageTint() : std::optional<QColor>(chip.effectiveTextColor()));
            // The title then starts after the icon plus 6 px instead of at 8 px.
            x = box.left() + 8 + kChipIconSize + 6;
        }
        if (chip.title()) {
            painter.setPen(chip.effectiveTextColor());
            painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()),
                Qt::AlignLeft | Qt::AlignVCenter, *chip.title());
        }
    }

    // Drawn only on the hovered row, the same condition under which hitTest answers its buttons.
    if (hovered) {
        QPainterPath panel;
        panel.addRoundedRect(l.hoverPanel, kHoverPanelRadius, kHoverPanelRadius);
        painter.fillPath(panel, Palette::backgroundHoverMenu());
        painter.strokePath(panel, QPen(QColor(0, 0, 0, 30), 1));
        const QColor ink(0x55, 0x57, 0x63);
        // Insets the 16 px icon to the centre of each button.
        const qreal inset = (kHoverButtonSize - 16) / 2.0;
        TaskListIcons::paint(painter, QStringLiteral("plus"),
            l.addSubtaskButton.adjusted(inset, inset, -inset, -inset), ink);
        TaskListIcons::paint(painter, QStringLiteral("trash"),
            l.removeButton.adjusted(inset, inset, -inset, -inset), ink);
        TaskListIcons::paint(painter, QStringLiteral("more"),
            l.settingsButton.adjusted(inset, inset, -inset, -inset), ink);
    }
    painter.restore();
}

} // namespace velmora
