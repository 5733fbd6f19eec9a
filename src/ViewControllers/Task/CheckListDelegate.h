#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

namespace velmora {

class TaskPanelLogic;

// Draws the check list's rows (the status picture, the name, struck through in grey when done;
// the add row as a bordered button) and edits names in the program's text field: Return stores
// the name and goes on to a new entry, leaving the field stores it, Escape removes the entry.
// A click on the picture ticks or unticks, a click on the add row adds an entry.
//
// Each editor reports against the entry it was opened for (a persistent index), once: after the
// entry moved or went, a late report changes nothing else.
//
// GUI thread.
class CheckListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    CheckListDelegate(TaskPanelLogic &logic, QObject *parent = nullptr);

    // The width the row heights are measured against: the panel's width less 132.
    std::function<int()> panelWidth;

    // Row heights: the add row 32; an entry its name's height at the measuring width + 10.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
        const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // Where a row's status picture is.
    static QRect statusRect(const QRect &row);
    static QRect textRect(const QRect &row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    // The editor reports its own keys and focus loss.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QPointer<TaskPanelLogic> m_logic;
};

} // namespace velmora
