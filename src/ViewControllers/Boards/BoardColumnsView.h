#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmora {

class BoardLogic;

// The row of the board's items inside its sideways scroll area: the columns left to right, 270
// wide and spaced 5 apart, then the add-stage item. It takes a dragged stage column: the column
// under the pointer is outlined and, on the drop, exchanges its place with the dragged one.
//
// GUI thread only.
class BoardColumnsView : public QWidget
{
    Q_OBJECT

public:
    explicit BoardColumnsView(BoardLogic &logic, QWidget *parent = nullptr);

    // The items in order (not owned here; they are children of this view).
    void setItems(const QList<QWidget *> &items);
    const QList<QPointer<QWidget>> &items() const { return m_items; }
    void setItemHeight(int height);
    int itemHeight() const { return m_itemHeight; }
    // Where item `index` lies.
    QRect itemRect(int index) const;
    // The column (an index of the board's stages) under a point of this view, if any.
    std::optional<int> columnAt(QPoint pos) const;
    std::optional<int> dropTarget() const { return m_dropTarget; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void layoutItems();
    void setDropTarget(std::optional<int> target);

    BoardLogic &m_logic;
    QList<QPointer<QWidget>> m_items;
    int m_itemHeight = 400;
    std::optional<int> m_dropTarget;
};

} // namespace velmora
