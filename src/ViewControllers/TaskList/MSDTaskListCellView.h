#pragma once

#include "ViewControllers/TaskList/TaskListRow.h"

#include <QFont>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QTreeView;

namespace velmora {

// Where the parts of one task row stand: the tile, the status button, the title, each chip and
// the hover panel with its three buttons. One computation serves painting, the row's height and
// the mouse's hit tests.
struct TaskRowLayout
{
    QRectF tile;
    QRectF statusButton;
    QRectF title;
    std::vector<QRectF> chips;
    int chipLines = 0;
    QRectF hoverPanel;
    QRectF addSubtaskButton;
    QRectF removeButton;
    QRectF settingsButton;

    // The layout of `row` in the item rectangle `rect` (the outline indents it already).
    static TaskRowLayout compute(const TaskListRow &row, const QRectF &rect);
    // The height of the row of `row` in an item `itemWidth` wide: the title's height at its
    // width plus 22, plus 25 per started line of chips (chips wrap whole).
    static int height(const TaskListRow &row, qreal itemWidth);
    // The title's width in an item `itemWidth` wide.
    static qreal textWidth(qreal itemWidth);
    static QFont titleFont(bool unread, bool struckThrough);
};

// The row view of the task outline: one delegate paints every task row from its snapshot
// (TaskListRow): the tile in the marker's colour (SDTableRowView's tile), the status picture,
// the title (bold when unread, struck through when finished, in capitals under an upper-case
// marker), the chips, and the hover panel on the row under the mouse. The row's height follows
// the title and the chips at the outline's width.
//
// GUI thread.
class MSDTaskListCellView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class Part { None, Status, Title, AddSubtask, Remove, Settings };

    explicit MSDTaskListCellView(QTreeView *view);

    // The row under the mouse shows its hover panel.
    void setHoveredUid(const std::optional<QString> &uid);
    const std::optional<QString> &hoveredUid() const { return m_hovered; }
    // The row whose title is edited in place paints no title of its own.
    void setEditingUid(const std::optional<QString> &uid);

    // The part of the row at `pos` (item coordinates as the view gives them).
    Part hitTest(const QModelIndex &index, const QPoint &viewportPos) const;
    // The title's rectangle of the row, in viewport coordinates.
    QRect titleRect(const QModelIndex &index) const;
    TaskRowLayout layoutFor(const QModelIndex &index) const;

    // The width the outline gives an item at this index (viewport less indentation).
    qreal itemWidth(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The title editor: made by the screen (TaskListTitleEditor), laid over the title.
    std::function<QWidget *(QWidget *parent, const QModelIndex &index)> editorFactory;
    std::function<std::optional<QString>(const QModelIndex &index)> editorText;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
        const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // Paints one row into `rect` (printing uses it as well).
    static void paintRow(QPainter &painter, const TaskListRow &row, const QRectF &rect,
        bool selected, bool hovered, bool paintTitle);

private:
    QPointer<QTreeView> m_view;
    std::optional<QString> m_hovered;
    std::optional<QString> m_editing;
};

} // namespace velmora
