#pragma once

#include <QTimer>
#include <QTreeView>

#include <functional>
#include <optional>

class QDrag;
class QMenu;

namespace velmora {

class MSDTaskListCellView;
class TaskListModel;

// The task outline: a tree view over TaskListModel painted by MSDTaskListCellView.
//
// Keys go to the screen first (`hotKeysEvent`); Ctrl with an arrow alone (Command on the other
// platform) never reaches the tree's own handling, other keys go on to it (selection moves,
// folding). A context menu opens only for the mouse: a right click on a selected row keeps the
// selection, on another row selects it alone, below the rows clears it; the row stays readable
// as clickedRow(). The tree draws no selection of its own (the row tiles do), follows the
// folded state stored with each task, shows each row's hover panel under the mouse, and reports
// the end of a burst of resizes once (`onDidResize`).
//
// Starts with no callbacks and clickedRow() -1. GUI thread.
class SDTaskListView : public QTreeView
{
    Q_OBJECT

public:
    explicit SDTaskListView(QWidget *parent = nullptr);

    MSDTaskListCellView *cellView() const { return m_cellView; }
    TaskListModel *taskModel() const;

    // The screen's keys; true when it used the key.
    std::function<bool(QKeyEvent *event)> hotKeysEvent;
    // Called once a burst of resizes has settled.
    std::function<void(SDTaskListView *)> onDidResize;
    // The context menu for the rows selected now (null: none).
    std::function<QMenu *()> contextMenuProvider;
    // Runs a started drag in place of QDrag::exec (tests deliver the drag's events themselves).
    std::function<Qt::DropAction(QDrag &)> dragRunner;

    int clickedRow() const { return m_clickedRow; }
    // The uid of the row under a viewport point; none below the rows.
    std::optional<QString> uidAt(const QPoint &viewportPos) const;

    // Closes an item editor this view opened, if it still holds it.
    void closeTitleEditor(QWidget *editor);

    // Unfolds exactly the rows whose task is stored unfolded, without storing anything; for a
    // freshly reset model, where every row is folded.
    void followStoredFolding();

Q_SIGNALS:
    void statusClicked(const QString &uid, const QRect &globalButton);
    void addSubtaskClicked(const QString &uid);
    void removeClicked(const QString &uid);
    void settingsClicked(const QString &uid, const QPoint &globalBelowButton);
    void titleDoubleClicked(const QString &uid);
    // The user folded or unfolded a row.
    void foldingChanged(const QString &uid, bool collapsed);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    // The dragged tasks travel as a small tile with the first one's title beside the pointer,
    // not as pictures of whole rows, which would hide the row, project or day they go to.
    void startDrag(Qt::DropActions supportedActions) override;
    void verticalScrollbarValueChanged(int value) override;

private:
    void setHovered(const QModelIndex &index);
    // followStoredFolding for the subtrees of the top-level rows firstRoot..lastRoot.
    void unfoldStored(int firstRoot, int lastRoot);

    MSDTaskListCellView *m_cellView;
    int m_clickedRow = -1;
    bool m_followingStored = false;
    QTimer m_resizeSettled;
    int m_lastWidth = -1;
};

} // namespace velmora
