#pragma once

#include "Controls/TypingSession.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class MSDCustomTextField;
class TaskPanelLogic;

// Draws the check list's rows (the status picture, the name, struck through in grey when done;
// the add row as a bordered button) and edits names in the program's text field: Return stores
// the name and goes on to a new entry, leaving the field stores it, Escape removes the entry.
// A click on the picture ticks or unticks, a click on the add row adds an entry.
//
// Each editor types through a typing session of its own: it shows its entry as it is now until
// the user types, and reports once, against the entry's id and the task it was opened for, so a
// late report never changes another entry or another task's list.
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

    // Ends the typing of every open editor, as losing the keyboard would (quit, the list going).
    void endTyping(TypingSession::Cause cause);

    // Where a row's status picture is.
    static QRect statusRect(const QRect &row);
    static QRect textRect(const QRect &row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    // The editor reports its own keys and focus loss.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    struct Open
    {
        std::shared_ptr<TypingSession> typing;
        std::function<void(std::optional<TypingSession::Cause>, const QString &)> finish;
        QPointer<MSDCustomTextField> field;
    };

    QPointer<TaskPanelLogic> m_logic;
    // The open editors (Qt makes them through a const call) and their typing.
    mutable QHash<QObject *, Open> m_open;
};

} // namespace velmora
