#include "ViewControllers/TaskList/SDTaskListView.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Controls/DragPicture.h"
#include "Controls/FlatScrollBar.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListModel.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace velmora {

namespace {

constexpr int kResizeSettleMs = 150;

bool ctrlArrowOnly(const QKeyEvent *event)
{
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left
        || key == Qt::Key_Right;
    return arrow && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

SDTaskListView::SDTaskListView(QWidget *parent)
    : QTreeView(parent)
    , m_cellView(new MSDTaskListCellView(this))
{
    setObjectName(QStringLiteral("outlineView"));
    setItemDelegate(m_cellView);
    setHeaderHidden(true);
    setIndentation(TaskListConstants::kIndentation);
    setRootIsDecorated(true);
    setUniformRowHeights(false);
    setAnimated(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are as tall as their chips need; scrolling by rows keeps 100,000 of them cheap (the
    // scroll range counts rows, never sums heights).
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A flat bar: the style's shaded one waits for helper threads at every repaint (see
    // FlatScrollBar), and it repaints at every rebuild of the list.
    FlatScrollBar::installVertical(*this, FlatScrollBar::onWindowPicture());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Titles are edited only when the screen asks (TaskListTitleEditor), never by Qt's triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row tiles show the selection; the tree paints none, and no background of its own
    // (the window's picture shows between the tiles).
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Qt::transparent);
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::AlternateBase, Qt::transparent);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));

    m_resizeSettled.setSingleShot(true);
    m_resizeSettled.setInterval(kResizeSettleMs);
    connect(&m_resizeSettled, &QTimer::timeout, this, [this] {
        if (onDidResize)
            onDidResize(this);
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_followingStored)
            return;
        if (const QVariant uid = index.data(TaskListModel::UidRole); uid.isValid())
            Q_EMIT foldingChanged(uid.toString(), false);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_followingStored)
            return;
        if (const QVariant uid = index.data(TaskListModel::UidRole); uid.isValid())
            Q_EMIT foldingChanged(uid.toString(), true);
    });
}

TaskListModel *SDTaskListView::taskModel() const
{
    return qobject_cast<TaskListModel *>(model());
}

std::optional<QString> SDTaskListView::uidAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return std::nullopt;
    return index.data(TaskListModel::UidRole).toString();
}

void SDTaskListView::followStoredFolding()
{
    TaskListModel *m = taskModel();
    if (!m)
        return;
    unfoldStored(0, m->rowCount() - 1);
}

void SDTaskListView::unfoldStored(int firstRoot, int lastRoot)
{
    TaskListModel *m = taskModel();
    if (!m)
        return;
    m_followingStored = true;
    const TaskListSnapshot &snapshot = m->snapshot();
    const std::vector<int> &roots = snapshot.roots();
    std::vector<int> stack;
    for (int row = std::max(firstRoot, 0); row <= lastRoot && row < int(roots.size()); ++row)
        stack.push_back(roots[size_t(row)]);
    while (!stack.empty()) {
        const int entry = stack.back();
        stack.pop_back();
        const std::span<const int> children = snapshot.childrenOf(entry);
        if (children.empty())
            continue;
        // Right after a reset the tree holds no expanded row and only notes each expansion (it
        // lays out once, later); asking it row by row would cost a persistent index per row.
        if (!snapshot.collapsed(entry))
            setExpanded(m->indexOfEntry(entry), true);
        stack.insert(stack.end(), children.begin(), children.end());
    }
    m_followingStored = false;
}

void SDTaskListView::verticalScrollbarValueChanged(int value)
{
    QTreeView::verticalScrollbarValueChanged(value);
    // Within a page of the end: the next top-level rows come in before they are scrolled to.
    const QScrollBar *bar = verticalScrollBar();
    if (TaskListModel *m = taskModel(); m && value >= bar->maximum() - bar->pageStep())
        (void)m->fetchMoreRoots(); // false: every row is in already
}

void SDTaskListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // Top-level rows fetched as the list scrolls unfold as they were left.
    if (!parent.isValid())
        unfoldStored(start, end);
}

void SDTaskListView::keyPressEvent(QKeyEvent *event)
{
    const bool used = hotKeysEvent && hotKeysEvent(event);
    // Ctrl with an arrow alone moves tasks: never the tree's own current-row move.
    if (used || ctrlArrowOnly(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool SDTaskListView::event(QEvent *event)
{
    // The edit commands come as key presses to hotKeysEvent, never as other widgets' shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Paste)) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void SDTaskListView::contextMenuEvent(QContextMenuEvent *event)
{
    // Menus open for the mouse only, never for the menu key or a shortcut.
    if (event->reason() != QContextMenuEvent::Mouse) {
        event->ignore();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    QItemSelectionModel *selection = selectionModel();
    if (!index.isValid()) {
        m_clickedRow = -1;
        if (selection)
            selection->clearSelection();
    } else {
        m_clickedRow = index.row();
        if (selection && !selection->isSelected(index)) {
            selection->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
    QMenu *menu = contextMenuProvider ? contextMenuProvider() : nullptr;
    if (!menu)
        return;
    menu->popup(event->globalPos());
    event->accept();
}

void SDTaskListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            const QString uid = index.data(TaskListModel::UidRole).toString();
            const TaskRowLayout l = m_cellView->layoutFor(index);
            switch (m_cellView->hitTest(index, event->position().toPoint())) {
            case MSDTaskListCellView::Part::Status:
                Q_EMIT statusClicked(uid,
                    QRect(viewport()->mapToGlobal(l.statusButton.topLeft().toPoint()),
                        l.statusButton.size().toSize()));
                event->accept();
                return;
            case MSDTaskListCellView::Part::AddSubtask:
                Q_EMIT addSubtaskClicked(uid);
                event->accept();
                return;
            case MSDTaskListCellView::Part::Remove:
                Q_EMIT removeClicked(uid);
                event->accept();
                return;
            case MSDTaskListCellView::Part::Settings:
                Q_EMIT settingsClicked(uid,
                    viewport()->mapToGlobal(QPoint(int(l.settingsButton.left()),
                        int(l.settingsButton.bottom()) + TaskListConstants::kMenuOffset)));
                event->accept();
                return;
            case MSDTaskListCellView::Part::Title:
            case MSDTaskListCellView::Part::None:
                break;
            }
        }
    }
    QTreeView::mousePressEvent(event);
}

void SDTaskListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()
        && m_cellView->hitTest(index, event->position().toPoint())
            == MSDTaskListCellView::Part::Title) {
        Q_EMIT titleDoubleClicked(index.data(TaskListModel::UidRole).toString());
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void SDTaskListView::setHovered(const QModelIndex &index)
{
    const std::optional<QString> uid = index.isValid()
        ? std::optional<QString>(index.data(TaskListModel::UidRole).toString())
        : std::nullopt;
    if (uid == m_cellView->hoveredUid())
        return;
    TaskListModel *m = taskModel();
    if (m && m_cellView->hoveredUid())
        viewport()->update(visualRect(m->indexOf(*m_cellView->hoveredUid())));
    m_cellView->setHoveredUid(uid);
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void SDTaskListView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void SDTaskListView::leaveEvent(QEvent *event)
{
    setHovered({});
    QTreeView::leaveEvent(event);
}

void SDTaskListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    if (viewport()->width() != m_lastWidth) {
        m_lastWidth = viewport()->width();
        // Row heights depend on the width: measure again.
        scheduleDelayedItemsLayout();
        m_resizeSettled.start();
    }
}

void SDTaskListView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Only the fold arrow: no selection band, no tree lines.
    if (!model() || !model()->hasChildren(index))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF c(rect.right() - TaskListConstants::kIndentation / 2.0,
        visualRect(index).top() + 17);
    QPainterPath arrow;
    if (isExpanded(index)) {
        arrow.moveTo(c + QPointF(-4, -2));
        arrow.lineTo(c + QPointF(0, 2.5));
        arrow.lineTo(c + QPointF(4, -2));
    } else {
        arrow.moveTo(c + QPointF(-2, -4));
        arrow.lineTo(c + QPointF(2.5, 0));
        arrow.lineTo(c + QPointF(-2, 4));
    }
    painter->setPen(QPen(QColor(255, 255, 255, 230), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(arrow);
    painter->restore();
}

void SDTaskListView::closeTitleEditor(QWidget *editor)
{
    // An editor the view let go already is hidden; asking again would only warn.
    if (editor && editor->isVisible())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void SDTaskListView::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList indexes;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        if (index.flags() & Qt::ItemIsDragEnabled)
            indexes << index;
    if (indexes.isEmpty() || !model())
        return;
    // The first in the order shown names the tile.
    std::sort(indexes.begin(), indexes.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    QPointer<SDTaskListView> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    DragPicture::showBesidePointer(*drag,
        DragPicture::titleTile(indexes.first().data(Qt::DisplayRole).toString(),
            int(indexes.size()) - 1, devicePixelRatioF()));
    // A copy runs: the view (and its runner) may go while the drag lasts.
    if (const std::function<Qt::DropAction(QDrag &)> runner = dragRunner)
        runner(*drag);
    else {
        // The person drags; the GUI thread waits for nobody else.
        const GuiThreadGuard::PersonsTurn dragging;
        drag->exec(supportedActions, defaultDropAction());
    }
    // Moved rows leave through the rebuild that follows the write, never by the view.
    if (self)
        drag->deleteLater();
}

} // namespace velmora
