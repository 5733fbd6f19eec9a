#pragma once

#include "Controls/TypingSession.h"
#include "Controls/menuItem.h"
#include "ViewControllers/Base/BaseMVC.h"
#include "ViewControllers/Diary/DiaryCellDelegate.h"
#include "ViewControllers/Diary/DiaryLogic.h"
#include "ViewControllers/Diary/DiaryScrollViewDelegate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

class QDateEdit;
class QLabel;
class QMimeData;
class QScrollArea;
class QToolButton;

namespace velmora {

class SDCustomDiaryDragView;
class SDDiaryCell;

// The day planner, the right pane's screen while no task or card shows: a date bar (the
// all-day strip's disclose button and the date picker), the all-day strip and the hour grid of
// the working day with the day's blocks and the current-time line.
//
// It shows what its DiaryLogic built and forwards the mouse to it: a click toggles a block, a
// double click opens its task ("openTasks"), an active block is stretched by its handles, a
// block or a task list row is dragged onto the grid or the all-day strip, and a click on the
// empty grid opens a one-row menu that creates a task at that time. While a block is stretched
// or dragged the day is not rebuilt under the mouse: a rebuild waits for the gesture's end.
//
// Only the blocks in view have widgets: scrolling or resizing makes the blocks that come into
// view and drops those that leave it, so a day of thousands of blocks costs what a screenful
// does. A screenful of a busy day is still hundreds of widgets: they are made a few
// milliseconds' worth per turn of the event loop (those on the screen first), so the window
// keeps answering while they come. A block that leaves the view, or belongs to a day rebuilt or
// replaced, is hidden at once and deleted in the same slices. The active block stays active
// through rebuilds and scrolling, until it is clicked again or a press lands elsewhere.
//
// A left press anywhere in the program outside the planner posts "clickOutsideDiary" (the
// press goes on unchanged); it deactivates the active block.
//
// GUI thread only.
class SDDiaryMVC : public BaseMVC, public DiaryCellDelegate, public DiaryScrollViewDelegate
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Shows the click menu's rows at a point of `view` (the main content's popup menu).
        std::function<void(const QList<menuItem> &items, QWidget *view, QPoint location)>
            openMenu;
        // Runs a drag of `data` (taken over) from `source`; QDrag by default.
        std::function<void(QWidget *source, QMimeData *data, const QPixmap &picture,
            QPoint hotSpot)>
            startDrag;
        // How long one turn of the event loop may spend on block widgets (making those that come
        // into view, deleting those that left it); at least one is made per turn. None: 6 ms,
        // which leaves a frame's time for the rest of the turn.
        std::optional<int> blockBudgetMs;
    };

    // The private drag format of a block's own drag: where it was held, from its top edge.
    static constexpr const char *grabOffsetMimeType = "application/x-velmora-diary-grab";

    explicit SDDiaryMVC(DiaryLogic::Services services, Hooks hooks = {}, QWidget *parent = nullptr);
    ~SDDiaryMVC() override;

    DiaryLogic &logic() { return *m_logic; }

    // The views, for the main content and the tests.
    QDateEdit *datePicker() const { return m_datePicker; }
    QToolButton *collapsedFullTasksButton() const { return m_collapsedFullTasksButton; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QScrollArea *fullDayScrollView() const { return m_fullDayScrollView; }
    SDCustomDiaryDragView *gridView() const { return m_gridView; }
    SDCustomDiaryDragView *fullDayView() const { return m_fullDayView; }
    QWidget *currentTimerLineView() const { return m_currentTimerLineView; }
    QLabel *topTimeDragTimeView() const { return m_topTimeDragTimeView; }
    QLabel *bottomTimeDragTimeView() const { return m_bottomTimeDragTimeView; }
    // The blocks of the grid in view by task uid (none for a block out of view), and the
    // all-day rows in order.
    SDDiaryCell *cellView(const QString &uid) const;
    // Block widgets of the day in view are still to be made, or dropped ones to be deleted.
    bool blocksPending() const { return !m_blocksToMake.empty() || !m_blocksToDrop.empty(); }
    QList<SDDiaryCell *> cellViews() const;
    QList<SDDiaryCell *> fullDayViews() const;
    // The all-day strip's height as laid out.
    int fullDayScrollHeight() const;
    // The part of the hour grid the scroll area shows, in grid coordinates.
    QRectF visibleGridRect() const;

    // DiaryCellDelegate.
    bool panGestureModeDisable() const override { return m_panGestureModeDisable; }
    void setPanGestureModeDisable(bool disable) override;
    void diaryCellWillDragging(SDDiaryCell &cell) override;
    void diaryCellBeginDragging(SDDiaryCell &cell) override;
    void diaryCellEndDragging(SDDiaryCell &cell) override;
    void diaryCellDidClicked(SDDiaryCell &cell) override;

    // DiaryScrollViewDelegate.
    bool acceptsDrag(const QMimeData &data) const override;
    void taskDidDraggingBegin(
        SDCustomDiaryDragView &view, const QMimeData &data, QPointF position) override;
    void taskDidDraggingUpdate(
        SDCustomDiaryDragView &view, const QMimeData &data, QPointF position) override;
    void taskDidDraggingLeave(SDCustomDiaryDragView &view) override;
    bool taskDidDraggingEnded(
        SDCustomDiaryDragView &view, const QMimeData &data, QPointF position) override;
    void clickView(SDCustomDiaryDragView &view, QPointF position) override;

    // The disclose button's action: collapses the all-day strip or opens it again.
    void discloseFullTasksPerform();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Holds the grid's repaints while many blocks come or go; the last hold to end lets them go.
    class RepaintHold
    {
    public:
        explicit RepaintHold(SDDiaryMVC &screen);
        ~RepaintHold();
        RepaintHold(const RepaintHold &) = delete;
        RepaintHold &operator=(const RepaintHold &) = delete;

    private:
        SDDiaryMVC &m_screen;
    };

    void applyDay();
    // Makes the widgets of the blocks in view and drops the others; `anew` replaces every block
    // in view (the day was rebuilt).
    void syncVisibleBlocks(bool anew);
    SDDiaryCell *makeBlock(const DiaryEntry &entry);
    // Starts the turn's clock for block work unless this turn already started it.
    void beginTurn();
    // One slice of the queued block work, within the turn's budget; queues the next slice when
    // work is left.
    void makeQueuedBlocks();
    void dropBlock(SDDiaryCell *cell);
    // The all-day rows in view, made anew.
    void syncVisibleAllDayRows();
    void applyGrid();
    void sizeGridView();
    void placeCurrentTimeLine();
    void layoutFullDayArea();
    void syncDatePicker();
    void startMove(SDDiaryCell &cell, QPoint pressPosition);
    void openTask(SDDiaryCell &cell);
    void moveDragLabels(double topEdge, double bottomEdge, bool bottomEdgeOnly, double blockX);
    void deactivateAll(const SDDiaryCell *except = nullptr);
    void afterGesture();
    bool gestureInProgress() const;

    DiaryLogic *m_logic;
    DiaryLogic::Services m_services;
    Hooks m_hooks;
    // The new task's name typed in the click menu: bound to the day and the time the menu was
    // opened for (each opening a record of its own), written there at Return.
    TypingSession m_newTaskTyping { QStringLiteral("plannerNewTask"), QStringLiteral("name") };
    quint64 m_newTaskMenus = 0;

    QDateEdit *m_datePicker;
    QToolButton *m_collapsedFullTasksButton;
    QScrollArea *m_fullDayScrollView;
    SDCustomDiaryDragView *m_fullDayView;
    QScrollArea *m_scrollView;
    SDCustomDiaryDragView *m_gridView;
    QWidget *m_currentTimerLineView;
    QLabel *m_topTimeDragTimeView;
    QLabel *m_bottomTimeDragTimeView;

    QHash<QString, QPointer<SDDiaryCell>> m_cellViews;
    // The uids of blocks in reach still without a widget, the next one last.
    std::vector<QString> m_blocksToMake;
    // Hidden widgets waiting to be deleted.
    std::vector<QPointer<SDDiaryCell>> m_blocksToDrop;
    bool m_sliceQueued = false;
    int m_repaintHolds = 0;
    // Since the turn's block work began; invalid between turns.
    QElapsedTimer m_turn;
    // Blocks made or deleted in this turn.
    int m_turnWork = 0;
    QString m_activeUid;
    std::vector<QPointer<SDDiaryCell>> m_fullDayTasks;
    bool m_panGestureModeDisable = false;
    bool m_collapsed = false;
    bool m_dragging = false;
    bool m_pendingApply = false;
    ulong m_lastOutsidePress = 0;
    quint64 m_outsideObserver = 0;
};

} // namespace velmora
