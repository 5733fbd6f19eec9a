/*
 * Shows one stage's cards as a headerless, single-column table whose row heights are pushed from
 * the model's size hints, with the stage colour showing through a transparent viewport. A press on
 * a card's menu button opens the card menu if the release lands on the same button. A press on a
 * card tile reports a click if the release lands on the same card. Other presses go to the base
 * view for selection and drag. A card drag must be accepted by BoardLogic before it starts, and
 * once started it is always ended with endCardDrag(). Escape closes the card panel when the board
 * provides that callback.
 */
#include "ViewControllers/Boards/StageCardsTableView.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Controls/DragPicture.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/CardCellDelegate.h"
#include "ViewControllers/Boards/CardListScrollStyle.h"
#include "ViewControllers/Boards/StageCardsModel.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace velmora {

StageCardsTableView::StageCardsTableView(BoardLogic &logic, QWidget *parent)
    : SDTestTableView(parent)
    , m_logic(&logic)
{
    setObjectName(QStringLiteral("cardsTable"));
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // The rows are as high as the model says (each card's measured height), set when the rows
    // change: a header sizing its sections to their contents asks every row and every section
    // label again at each layout pass, which on a board of a thousand cards costs more than
    // reading it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setStyle(&CardListScrollStyle::shared());
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    setMouseTracking(true);
    // The column's colour shows between the cards.
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        clear.setColor(group, QPalette::Base, Qt::transparent);
    setPalette(clear);
    setItemDelegate(new CardCellDelegate(this));
}

void StageCardsTableView::setCardsModel(StageCardsModel *model)
{
    // Drops the old model's connections so that its resets and changes no longer resize this
    // view's rows.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    if (!model)
        return;
    // A reset replaces every row, so every section height is read again.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { applyRowHeights(0, -1); });
    connect(model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
            // An empty role list means any role may have changed, so it is treated as a size
            // change; other role changes leave the heights alone.
            if (roles.isEmpty() || roles.contains(Qt::SizeHintRole))
                applyRowHeights(from.row(), to.row());
        });
    // Sizes the rows already present in the new model.
    applyRowHeights(0, -1);
}

void StageCardsTableView::applyRowHeights(int first, int last)
{
    if (!m_model)
        return;
    const int count = m_model->rowCount();
    // A negative or too large last means through the last row; with no rows, last becomes -1 and
    // the loop does nothing.
    if (last < 0 || last >= count)
        last = count - 1;
    QHeaderView *rows = verticalHeader();
    for (int row = std::max(first, 0); row <= last; ++row)
        rows->resizeSection(row,
            m_model->index(row, 0).data(Qt::SizeHintRole).toSize().height());
}

std::optional<QString> StageCardsTableView::menuButtonAt(QPoint viewportPos) const
{
    if (!m_model)
        return std::nullopt;
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid())
        return std::nullopt;
    const CardRow row = index.data(StageCardsModel::CardRowRole).value<CardRow>();
    // A card being named, or a card in a board where the role does not allow editing, has no menu
    // button to hit.
    if (!row.menuEnabled || row.editing)
        return std::nullopt;
    // Hit-tests the point against the delegate's layout for this row's rectangle.
    const CardCellDelegate::Layout l = CardCellDelegate::layout(row, visualRect(index));
    if (!l.menu.contains(viewportPos))
        return std::nullopt;
    return row.uid;
}

void StageCardsTableView::mousePressEvent(QMouseEvent *event)
{
    m_menuPress.reset();
    m_cardPress.reset();
    if (event->button() == Qt::LeftButton) {
        m_menuPress = menuButtonAt(event->position().toPoint());
        // The menu button takes the press: no selection, no drag.
        if (m_menuPress) {
            event->accept();
            return;
        }
        // Remembered so that the release can tell a click from a press that ended on another card.
        m_cardPress = cardAt(event->position().toPoint());
    }
    // The base view handles selection and the start of a drag.
    SDTestTableView::mousePressEvent(event);
}

void StageCardsTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_menuPress) {
        // The menu opens only when the release is over the same card's button; either way the
        // release is consumed.
        const std::optional<QString> uid = menuButtonAt(event->position().toPoint());
        const QString pressed = *m_menuPress;
        m_menuPress.reset();
        if (uid == pressed) {
            const QModelIndex index = indexAt(event->position().toPoint());
            const CardRow row = index.data(StageCardsModel::CardRowRole).value<CardRow>();
            const CardCellDelegate::Layout l = CardCellDelegate::layout(row, visualRect(index));
            // The menu is placed just below the tile, aligned with the button's left edge.
            emit menuRequested(pressed, QPoint(l.menu.left(), l.tile.bottom() + 1));
        }
        event->accept();
        return;
    }
    const std::optional<QString> pressed = m_cardPress;
    m_cardPress.reset();
    // The base release runs first; the click is reported only for a left release on the card that
    // was pressed.
    SDTestTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    if (cardAt(event->position().toPoint()) == pressed)
        emit cardClicked(*pressed);
}

void StageCardsTableView::keyPressEvent(QKeyEvent *event)
{
    // Escape without modifiers closes the card panel when the board provides that callback; any
    // other key goes to the base view.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_logic
        && m_logic->services().closeCardPanel) {
        m_logic->services().closeCardPanel();
        event->accept();
        return;
    }
    SDTestTableView::keyPressEvent(event);
}

std::optional<QString> StageCardsTableView::cardAt(QPoint viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid())
        return std::nullopt;
    const CardRow row = index.data(StageCardsModel::CardRowRole).value<CardRow>();
    // The space between two cards belongs to no card.
    if (!CardCellDelegate::layout(row, visualRect(index)).tile.contains(viewportPos))
        return std::nullopt;
    return row.uid;
}

void StageCardsTableView::closeTitleEditor(QWidget *editor)
{
    // An editor the view let go already is hidden; asking again would only warn.
    if (editor && editor->isVisible())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void StageCardsTableView::startDrag(Qt::DropActions)
{
    // Qt's own drag start is replaced by the board-aware one; the requested actions are ignored
    // because only moves are used.
    startCardDrag();
}

void StageCardsTableView::startCardDrag()
{
    if (!m_model || !m_logic)
        return;
    QModelIndexList indexes;
    QStringList uids;
    // The dragged cards are the selected rows, in the order the selection model gives them.
    for (const QModelIndex &index : selectionModel()->selectedRows()) {
        indexes << index;
        uids << index.data(StageCardsModel::UidRole).toString();
    }
    // Nothing is dragged without a selection, or when the board refuses to begin the drag.
    if (uids.isEmpty() || !m_logic->beginCardDrag(m_model->stageKey(), uids))
        return;
    // Both guards are needed because exec() runs a nested event loop, during which the view or the
    // board may be destroyed.
    QPointer<StageCardsTableView> self(this);
    QPointer<BoardLogic> logic = m_logic;
    QMimeData *data = m_model->mimeData(indexes);
    if (data) {
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // The first card as it looks, under the pointer.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        DragPicture::showRow(*drag, *this, option, indexes.first());
        // A copy runs: the column (and its runner) may go while the drag lasts.
        if (const std::function<Qt::DropAction(QDrag &)> runner = dragRunner)
            runner(*drag);
        else {
            // The person drags; the GUI thread waits for nobody else.
            const GuiThreadGuard::PersonsTurn dragging;
            drag->exec(Qt::MoveAction, Qt::MoveAction);
        }
        // When the view is gone, the drag was destroyed with it as its child, so deleteLater() is
        // called only while the view still exists.
        if (self)
            drag->deleteLater();
    }
    // Dropped anywhere, cancelled, or the column gone meanwhile: the drag is over.
    if (logic)
        logic->endCardDrag();
}

} // namespace velmora
