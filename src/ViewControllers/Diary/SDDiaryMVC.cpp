#include "ViewControllers/Diary/SDDiaryMVC.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/SDMenuRowView.h"
#include "Core/DataSources/DragText.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/SDCustomDiaryDragView.h"
#include "ViewControllers/Diary/SDDiaryCell.h"

#include <QApplication>
#include <QDateEdit>
#include <QDrag>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace DiaryConstants;

namespace {

QScrollArea *makeScrollArea(QWidget *parent, QWidget *content, Qt::ScrollBarPolicy sideways)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(sideways);
    area->setWidget(content);
    // The planner is clear: the main content's picture shows behind the grid.
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return area;
}

QLabel *makeDragLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // On the card's own colour: the time reads over the blocks and lines it passes.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, currentTimeColor());
    palette.setColor(QPalette::Window, parent->palette().color(QPalette::Base));
    label->setPalette(palette);
    label->setContentsMargins(dragLabelPadding, 0, dragLabelPadding, 0);
    label->setGeometry(QRectF(dragLabelX, 0, dragLabelWidth, dragLabelHeight).toRect());
    return label;
}

std::optional<double> grabOffsetOf(const QMimeData &data)
{
    const QByteArray raw = data.data(QString::fromLatin1(SDDiaryMVC::grabOffsetMimeType));
    if (raw.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double offset = raw.toDouble(&ok);
    if (!ok || !std::isfinite(offset) || offset < 0 || offset > 24 * CELL_HEIGHT)
        return std::nullopt;
    return offset;
}

} // namespace

SDDiaryMVC::SDDiaryMVC(DiaryLogic::Services services, Hooks hooks, QWidget *parent)
    : BaseMVC(parent)
    , m_logic(new DiaryLogic(services, this))
    , m_services(std::move(services))
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("dayPlanner"));
    if (!m_hooks.startDrag) {
        m_hooks.startDrag = [this](QWidget *, QMimeData *data, const QPixmap &picture,
                                QPoint hotSpot) {
            // The drag belongs to the grid, which outlives the blocks a rebuild replaces.
            auto *drag = new QDrag(m_gridView);
            drag->setMimeData(data);
            drag->setPixmap(picture);
            drag->setHotSpot(hotSpot);
            // The person drags; the GUI thread waits for nobody else.
            const GuiThreadGuard::PersonsTurn dragging;
            drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        };
    }

    // The date bar.
    auto *dateBar = new QWidget(this);
    dateBar->setFixedHeight(dateBarHeight);
    auto *barLayout = new QHBoxLayout(dateBar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    m_collapsedFullTasksButton = new QToolButton(dateBar);
    m_collapsedFullTasksButton->setObjectName(QStringLiteral("collapsedFullTasksButton"));
    m_collapsedFullTasksButton->setCheckable(true);
    m_collapsedFullTasksButton->setAutoRaise(true);
    m_collapsedFullTasksButton->setArrowType(Qt::DownArrow);
    m_collapsedFullTasksButton->setFixedSize(24, 24);
    m_collapsedFullTasksButton->hide();
    connect(m_collapsedFullTasksButton, &QToolButton::clicked, this,
        &SDDiaryMVC::discloseFullTasksPerform);
    m_datePicker = new QDateEdit(dateBar);
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    m_datePicker->setAlignment(Qt::AlignCenter);
    m_datePicker->setLocale(m_logic->locale());
    m_datePicker->setDisplayFormat(m_logic->locale().dateFormat(QLocale::LongFormat));
    m_datePicker->setCalendarPopup(true);
    barLayout->addWidget(m_collapsedFullTasksButton);
    barLayout->addWidget(m_datePicker, 1);
    barLayout->addSpacing(24);
    connect(m_datePicker, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (date == m_logic->day())
            return;
        m_logic->setDatePerform(
            QDateTime(date, m_logic->date().toUTC().time(), QTimeZone::utc()));
    });

    // The all-day strip and the hour grid.
    m_fullDayView = new SDCustomDiaryDragView(SDCustomDiaryDragView::Role::AllDay);
    m_fullDayView->setObjectName(QStringLiteral("fullDayView"));
    m_fullDayView->delegate = this;
    m_fullDayScrollView = makeScrollArea(this, m_fullDayView, Qt::ScrollBarAlwaysOff);
    m_fullDayScrollView->setObjectName(QStringLiteral("fullDayScrollView"));
    m_gridView = new SDCustomDiaryDragView(SDCustomDiaryDragView::Role::HourGrid);
    m_gridView->setObjectName(QStringLiteral("gridView"));
    m_gridView->delegate = this;
    // Sideways only when an hour holds more overlapping blocks than the width shows.
    m_scrollView = makeScrollArea(this, m_gridView, Qt::ScrollBarAsNeeded);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->viewport()->installEventFilter(this);
    m_fullDayScrollView->viewport()->installEventFilter(this);
    for (QScrollBar *bar : { m_scrollView->verticalScrollBar(), m_scrollView->horizontalScrollBar() })
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!gestureInProgress())
                syncVisibleBlocks(false);
        });
    connect(m_fullDayScrollView->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &SDDiaryMVC::syncVisibleAllDayRows);

    m_currentTimerLineView = new QWidget(m_gridView);
    m_currentTimerLineView->setObjectName(QStringLiteral("currentTimerLineView"));
    m_currentTimerLineView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_currentTimerLineView->setAutoFillBackground(true);
    QPalette linePalette = m_currentTimerLineView->palette();
    linePalette.setColor(QPalette::Window, currentTimeColor());
    m_currentTimerLineView->setPalette(linePalette);
    m_bottomTimeDragTimeView = makeDragLabel(m_gridView);
    m_topTimeDragTimeView = makeDragLabel(m_gridView);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    layout->setSpacing(0);
    layout->addWidget(dateBar);
    layout->addWidget(m_fullDayScrollView);
    layout->addWidget(m_scrollView, 1);

    connect(m_logic, &DiaryLogic::gridChanged, this, &SDDiaryMVC::applyGrid);
    connect(m_logic, &DiaryLogic::dayRebuilt, this, [this] {
        if (gestureInProgress())
            m_pendingApply = true;
        else
            applyDay();
    });
    connect(m_logic, &DiaryLogic::currentTimeLineChanged, this,
        &SDDiaryMVC::placeCurrentTimeLine);
    connect(m_logic, &DiaryLogic::dateChanged, this, &SDDiaryMVC::syncDatePicker);

    m_outsideObserver = m_services.context.center().addObserver(
        QString(NotificationName::clickOutsideDiary), this,
        [this](const Notification &) { deactivateAll(); });
    qApp->installEventFilter(this);

    syncDatePicker();
    applyGrid();
    setPanGestureModeDisable(false);
    // Until the first query the planner shows no tasks. A day chosen, an "updateDiary" or the
    // pane shown again before then queries at once; the delayed query then starts it again
    // only when what it would watch differs from what is watched.
    if (m_services.firstQueryDelayMs <= 0) {
        m_logic->fetchTasks();
    } else {
        QTimer::singleShot(
            m_services.firstQueryDelayMs, this, [this] { m_logic->fetchTasksUnlessWatched(); });
    }
}

SDDiaryMVC::~SDDiaryMVC()
{
    qApp->removeEventFilter(this);
    m_services.context.center().removeObserver(m_outsideObserver);
}

SDDiaryCell *SDDiaryMVC::cellView(const QString &uid) const
{
    return m_cellViews.value(uid).data();
}

QList<SDDiaryCell *> SDDiaryMVC::cellViews() const
{
    QList<SDDiaryCell *> cells;
    for (const QPointer<SDDiaryCell> &cell : m_cellViews)
        if (cell)
            cells << cell.data();
    return cells;
}

QList<SDDiaryCell *> SDDiaryMVC::fullDayViews() const
{
    QList<SDDiaryCell *> cells;
    for (const QPointer<SDDiaryCell> &cell : m_fullDayTasks)
        if (cell)
            cells << cell.data();
    return cells;
}

int SDDiaryMVC::fullDayScrollHeight() const
{
    return m_fullDayScrollView->height();
}

QRectF SDDiaryMVC::visibleGridRect() const
{
    const QWidget *viewport = m_scrollView->viewport();
    return QRectF(m_scrollView->horizontalScrollBar()->value(),
        m_scrollView->verticalScrollBar()->value(), viewport->width(), viewport->height());
}

bool SDDiaryMVC::gestureInProgress() const
{
    if (m_dragging)
        return true;
    for (const QPointer<SDDiaryCell> &cell : m_cellViews)
        if (cell && cell->isStretching())
            return true;
    return false;
}

// ---- building the views ----

SDDiaryMVC::RepaintHold::RepaintHold(SDDiaryMVC &screen)
    : m_screen(screen)
{
    if (m_screen.m_repaintHolds++ == 0)
        m_screen.m_gridView->setUpdatesEnabled(false);
}

SDDiaryMVC::RepaintHold::~RepaintHold()
{
    // Always back on, never "as found": Qt turns a widget's updates off for a moment while it
    // hands it a resize that waited (one that came while the planner was hidden, delivered when
    // another pane's fade renders the window), and that passing value put back would leave the
    // grid unpainted for the rest of the run while its blocks still took the mouse.
    if (--m_screen.m_repaintHolds == 0)
        m_screen.m_gridView->setUpdatesEnabled(true);
}

void SDDiaryMVC::applyGrid()
{
    const double width = m_scrollView->viewport()->width();
    m_logic->setGridWidth(width);
    const DiaryGeometry &geometry = m_logic->geometry();
    m_gridView->setGeometryOfGrid(geometry);
    sizeGridView();
    placeCurrentTimeLine();
}

void SDDiaryMVC::sizeGridView()
{
    const QWidget *viewport = m_scrollView->viewport();
    // At least as tall as the area: a block stretched or dragged past the grid's last hour stays
    // in view. As wide as the area, or wider when a crowded hour's columns run past it: every
    // block can be scrolled to.
    const int width = std::max(viewport->width(),
        int(std::ceil(m_logic->blocksRight() + (m_logic->blocksRight() > 0 ? rightMargin : 0))));
    m_gridView->resize(width, std::max(int(m_logic->geometry().height()), viewport->height()));
}

void SDDiaryMVC::placeCurrentTimeLine()
{
    const DiaryLogic::TimeLine line = m_logic->currentTimeLine();
    const double width = m_gridView->width();
    m_currentTimerLineView->setGeometry(
        QRectF(1, line.widgetY - 1, std::max(0.0, width - 2), 1).toRect());
    m_currentTimerLineView->setVisible(line.visible);
    m_currentTimerLineView->raise();
}

void SDDiaryMVC::applyDay()
{
    m_pendingApply = false;
    sizeGridView();
    placeCurrentTimeLine();
    syncVisibleBlocks(true);
    layoutFullDayArea();
    syncVisibleAllDayRows();

    m_currentTimerLineView->raise();
    m_bottomTimeDragTimeView->raise();
    m_topTimeDragTimeView->raise();
    m_gridView->selectHoursBackground(QPointF(-100, -100));
}

SDDiaryCell *SDDiaryMVC::makeBlock(const DiaryEntry &entry)
{
    auto *cell = new SDDiaryCell(entry.uid, entry.name, m_logic->backColor(entry),
        m_logic->textColor(entry), entry.termBegin(), entry.frame, true, m_gridView);
    cell->crossingCount = entry.crossingCount;
    cell->delegate = this;
    cell->onOpen = [this](SDDiaryCell &c) { openTask(c); };
    cell->onStartMove = [this](SDDiaryCell &c, QPoint press) { startMove(c, press); };
    cell->show();
    if (entry.uid == m_activeUid)
        cell->setDragIsActive(true);
    return cell;
}

void SDDiaryMVC::dropBlock(SDDiaryCell *cell)
{
    // Gone from the screen at once (its handles with it); deleting it waits for a slice.
    if (cell->dragIsActive())
        cell->setDragIsActive(false);
    cell->hide();
    m_blocksToDrop.push_back(cell);
}

void SDDiaryMVC::syncVisibleBlocks(bool anew)
{
    // A screenful more on each side, so a short scroll finds its blocks made.
    const QRectF onScreen = visibleGridRect();
    const QRectF inView
        = onScreen.adjusted(-onScreen.width(), -onScreen.height(), onScreen.width(), onScreen.height());
    // A block being stretched or dragged keeps its widget: the gesture holds it.
    auto held = [this](const SDDiaryCell *cell) { return m_dragging || cell->isStretching(); };
    beginTurn();
    std::vector<SDDiaryCell *> leaving;
    for (auto it = m_cellViews.begin(); it != m_cellViews.end();) {
        SDDiaryCell *cell = it->data();
        const DiaryEntry *entry = cell ? m_logic->block(cell->uid) : nullptr;
        const bool keep = cell
            && (held(cell) || (!anew && entry && entry->frame.intersects(inView)));
        if (keep) {
            ++it;
            continue;
        }
        if (cell)
            leaving.push_back(cell);
        it = m_cellViews.erase(it);
    }
    if (!leaving.empty()) {
        // Hidden together: one repaint of the grid, not a region per block.
        const RepaintHold hold(*this);
        for (SDDiaryCell *cell : leaving)
            dropBlock(cell);
    }
    // What is in reach without a widget, in the order it is made: on the screen first.
    std::vector<QString> first;
    std::vector<QString> then;
    for (const DiaryEntry &entry : m_logic->blocks()) {
        if (!entry.frame.intersects(inView) || m_cellViews.contains(entry.uid))
            continue;
        (entry.frame.intersects(onScreen) ? first : then).push_back(entry.uid);
    }
    m_blocksToMake.clear();
    m_blocksToMake.reserve(first.size() + then.size());
    m_blocksToMake.insert(m_blocksToMake.end(), then.rbegin(), then.rend());
    m_blocksToMake.insert(m_blocksToMake.end(), first.rbegin(), first.rend());
    makeQueuedBlocks();
}

void SDDiaryMVC::beginTurn()
{
    // One budget for all the block work of a turn of the event loop, however many of its events
    // ask for blocks: applying a day resizes the grid, and the viewport's resize that follows in
    // the same turn asks again; a clock started anew by each would hold the window for several
    // budgets. The turn ends once the events queued now have been handled.
    if (m_turn.isValid())
        return;
    m_turn.start();
    m_turnWork = 0;
    QMetaObject::invokeMethod(this, [this] { m_turn.invalidate(); }, Qt::QueuedConnection);
}

void SDDiaryMVC::makeQueuedBlocks()
{
    // A gesture holds the blocks as they stand; afterGesture takes the work up again.
    if (gestureInProgress())
        return;
    beginTurn();
    const QElapsedTimer &spent = m_turn;
    const qint64 budget = std::max(0, m_hooks.blockBudgetMs.value_or(6));
    int done = 0;
    // At least one piece of work a turn, so the day always comes, however slow the machine.
    auto timeLeft = [&] { return m_turnWork == 0 || spent.elapsed() < budget; };
    // The slice's blocks lie all over the grid: one repaint of the grid, not a region of
    // hundreds of small rectangles each paint would have to intersect every block with.
    std::optional<RepaintHold> hold(std::in_place, *this);
    while (!m_blocksToMake.empty() && timeLeft()) {
        const QString uid = std::move(m_blocksToMake.back());
        m_blocksToMake.pop_back();
        if (m_cellViews.contains(uid))
            continue;
        if (const DiaryEntry *entry = m_logic->block(uid)) {
            m_cellViews.insert(uid, makeBlock(*entry));
            ++done;
            ++m_turnWork;
        }
    }
    while (!m_blocksToDrop.empty() && timeLeft()) {
        delete m_blocksToDrop.back().data();
        m_blocksToDrop.pop_back();
        ++done;
        ++m_turnWork;
    }
    hold.reset();
    if (done > 0) {
        m_currentTimerLineView->raise();
        m_bottomTimeDragTimeView->raise();
        m_topTimeDragTimeView->raise();
    }
    if (blocksPending() && !m_sliceQueued) {
        // Queued behind what already waits (input, paints): the window answers between slices.
        m_sliceQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_sliceQueued = false;
                makeQueuedBlocks();
            },
            Qt::QueuedConnection);
    }
}

void SDDiaryMVC::syncVisibleAllDayRows()
{
    // Recreated whole: the strip shows at most a few rows, and a drag holds the one it started
    // from until it ends.
    if (m_dragging)
        return;
    for (const QPointer<SDDiaryCell> &cell : m_fullDayTasks)
        delete cell.data();
    m_fullDayTasks.clear();
    const std::vector<DiaryEntry> &rows = m_logic->allDayTasks();
    const QWidget *viewport = m_fullDayScrollView->viewport();
    const double scrolled = m_fullDayScrollView->verticalScrollBar()->value();
    const double from = scrolled - viewport->height();
    const double to = scrolled + 2.0 * viewport->height();
    const auto first = size_t(std::clamp(std::floor((from - allDayTopInset) / allDayRowPitch), 0.0,
        double(rows.size())));
    const auto last = size_t(std::clamp(std::ceil((to - allDayTopInset) / allDayRowPitch) + 1,
        0.0, double(rows.size())));
    const double width = std::max(0.0, viewport->width() - 2 * allDayRowX);
    for (size_t i = first; i < last; ++i) {
        const DiaryEntry &entry = rows[i];
        QRectF frame = entry.frame;
        frame.setWidth(width);
        auto *cell = new SDDiaryCell(entry.uid, entry.name, m_logic->backColor(entry),
            m_logic->textColor(entry), entry.gridBegin(), frame, false, m_fullDayView);
        cell->onOpen = [this](SDDiaryCell &c) { openTask(c); };
        cell->onStartMove = [this](SDDiaryCell &c, QPoint press) { startMove(c, press); };
        cell->show();
        m_fullDayTasks.push_back(cell);
    }
}

void SDDiaryMVC::layoutFullDayArea()
{
    const int rows = int(m_logic->allDayTasks().size());
    m_collapsedFullTasksButton->setVisible(rows > 0);
    const double content = DiaryGeometry::allDayContentHeight(rows);
    m_fullDayView->resize(m_fullDayScrollView->viewport()->width(), int(std::max(content, 0.0)));
    int height = int(allDayMinimumHeight);
    if (rows > 0)
        height = m_collapsed ? 0 : int(std::clamp(content, allDayMinimumHeight, allDayMaximumHeight));
    m_fullDayScrollView->setFixedHeight(height);
    m_fullDayScrollView->setVerticalScrollBarPolicy(
        content > height ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_collapsedFullTasksButton->setChecked(m_collapsed);
    m_collapsedFullTasksButton->setArrowType(m_collapsed ? Qt::RightArrow : Qt::DownArrow);
}

void SDDiaryMVC::discloseFullTasksPerform()
{
    m_collapsed = !m_collapsed;
    VLOG_I(QStringLiteral("discloseFullTasksPerform"));
    layoutFullDayArea();
}

void SDDiaryMVC::syncDatePicker()
{
    const QSignalBlocker blocker(m_datePicker);
    m_datePicker->setDate(m_logic->day());
}

// ---- opening and moving blocks ----

void SDDiaryMVC::openTask(SDDiaryCell &cell)
{
    SDTaskListCellData::Ptr node = m_services.context.cache().getUnsafeTaskData(cell.uid);
    const QVariantList list { node ? QVariant::fromValue(node) : QVariant() };
    m_services.context.center().post(QString(NotificationName::openTasks),
        QVariant::fromValue(list));
}

void SDDiaryMVC::startMove(SDDiaryCell &cell, QPoint pressPosition)
{
    VLOG_I(QStringLiteral("mouseDragged: ") + cell.uid);
    auto *data = new QMimeData;
    data->setText(DragText::fromUids({ cell.uid }));
    // The held point from the block's top edge, which lies one point above its frame.
    data->setData(QString::fromLatin1(grabOffsetMimeType),
        QByteArray::number(pressPosition.y() + 1.0));
    const QPixmap picture = cell.grab();
    m_dragging = true;
    m_hooks.startDrag(&cell, data, picture, pressPosition);
    m_dragging = false;
    afterGesture();
}

void SDDiaryMVC::afterGesture()
{
    // What waited for the gesture: a rebuilt day, or blocks scrolled into view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (gestureInProgress())
                return;
            if (m_pendingApply)
                applyDay();
            else
                syncVisibleBlocks(false);
        },
        Qt::QueuedConnection);
}

void SDDiaryMVC::deactivateAll(const SDDiaryCell *except)
{
    if (!except || except->uid != m_activeUid)
        m_activeUid.clear();
    for (const QPointer<SDDiaryCell> &cell : m_cellViews)
        if (cell && cell != except && cell->dragIsActive())
            cell->setDragIsActive(false);
    for (const QPointer<SDDiaryCell> &cell : m_fullDayTasks)
        if (cell && cell != except && cell->dragIsActive())
            cell->setDragIsActive(false);
}

// ---- DiaryCellDelegate ----

void SDDiaryMVC::setPanGestureModeDisable(bool disable)
{
    m_panGestureModeDisable = disable;
    m_topTimeDragTimeView->setVisible(!disable);
    m_bottomTimeDragTimeView->setVisible(!disable);
    if (!disable) {
        m_bottomTimeDragTimeView->raise();
        m_topTimeDragTimeView->raise();
    }
}

void SDDiaryMVC::moveDragLabels(
    double topEdge, double bottomEdge, bool bottomEdgeOnly, double blockX)
{
    // Kept on the grid: a block held at its first or last hour still shows both times. In the
    // block's own column, never left of the hour labels.
    const double lowest = std::max(0.0, m_gridView->height() - dragLabelHeight);
    auto onGrid = [lowest](double y) { return int(std::round(std::clamp(y, 0.0, lowest))); };
    const int x = int(std::max(dragLabelX, blockX));
    m_topTimeDragTimeView->move(x, onGrid(topEdge - dragLabelHeight));
    m_bottomTimeDragTimeView->move(x, onGrid(bottomEdge + dragLabelBelow - dragLabelHeight));
    if (const auto texts = m_logic->dragLabelTexts(topEdge, bottomEdge, bottomEdgeOnly)) {
        m_topTimeDragTimeView->setText(texts->first);
        m_bottomTimeDragTimeView->setText(texts->second);
        for (QLabel *label : { m_topTimeDragTimeView, m_bottomTimeDragTimeView }) {
            // Never narrower than the text, whatever the font; a label without a time (the
            // begin while only the end moves) covers nothing.
            label->resize(std::max(int(dragLabelWidth), label->sizeHint().width()),
                int(dragLabelHeight));
            label->setAutoFillBackground(!label->text().isEmpty());
        }
    }
}

void SDDiaryMVC::diaryCellWillDragging(SDDiaryCell &cell)
{
    moveDragLabels(
        cell.topEdge(), cell.bottomEdge(), cell.isStretchedByBottomEdge(), cell.x());
}

void SDDiaryMVC::diaryCellBeginDragging(SDDiaryCell &cell)
{
    cell.raise();
    setPanGestureModeDisable(false);
}

void SDDiaryMVC::diaryCellEndDragging(SDDiaryCell &cell)
{
    m_logic->endStretch(
        cell.uid, cell.topEdge(), cell.bottomEdge(), cell.isStretchedByBottomEdge());
    setPanGestureModeDisable(true);
    VLOG_I(QStringLiteral("diaryCellEndDragging"));
    afterGesture();
}

void SDDiaryMVC::diaryCellDidClicked(SDDiaryCell &cell)
{
    deactivateAll(&cell);
    if (cell.dragIsActive())
        m_activeUid = cell.uid;
    else if (m_activeUid == cell.uid)
        m_activeUid.clear();
}

// ---- DiaryScrollViewDelegate ----

bool SDDiaryMVC::acceptsDrag(const QMimeData &data) const
{
    return data.hasText() && !m_logic->knownDroppedUids(data.text()).isEmpty();
}

void SDDiaryMVC::taskDidDraggingBegin(
    SDCustomDiaryDragView &view, const QMimeData &data, QPointF position)
{
    if (&view != m_gridView)
        return;
    // The labels show while something is dragged over the grid.
    setPanGestureModeDisable(false);
    taskDidDraggingUpdate(view, data, position);
}

void SDDiaryMVC::taskDidDraggingUpdate(
    SDCustomDiaryDragView &view, const QMimeData &data, QPointF position)
{
    if (&view != m_gridView)
        return;
    double top = 0;
    double bottom = 0;
    if (const std::optional<double> grab = grabOffsetOf(data)) {
        const QStringList uids = DragText::uids(data.text());
        const SDDiaryCell *cell = uids.size() == 1 ? cellView(uids.first()) : nullptr;
        top = position.y() - *grab;
        bottom = top + (cell ? cell->blockHeight() : minimumBlockHeight);
    } else {
        bottom = std::max(position.y(), minimumBlockHeight);
        top = bottom - minimumBlockHeight;
    }
    moveDragLabels(top, bottom, false, dragLabelX);
}

void SDDiaryMVC::taskDidDraggingLeave(SDCustomDiaryDragView &view)
{
    if (&view == m_gridView)
        setPanGestureModeDisable(true);
}

bool SDDiaryMVC::taskDidDraggingEnded(
    SDCustomDiaryDragView &view, const QMimeData &data, QPointF position)
{
    setPanGestureModeDisable(true);
    if (!data.hasText())
        return false;
    const QString text = data.text();
    const int known = int(m_logic->knownDroppedUids(text).size());
    VLOG_I(QStringLiteral("TaskDidDraggingEnded: %1 uid(s), %2 of known tasks")
               .arg(DragText::uids(text).size())
               .arg(known));
    if (&view == m_fullDayView)
        m_logic->dropOnAllDay(text);
    else
        m_logic->dropOnGrid(text, position.y(), grabOffsetOf(data));
    // Nothing the planner knows was dropped: the drag's source keeps what it dragged.
    return known > 0;
}

void SDDiaryMVC::clickView(SDCustomDiaryDragView &view, QPointF position)
{
    m_services.context.center().post(QString(NotificationName::clickOutsideDiary));
    if (!m_hooks.openMenu)
        return;
    std::optional<double> at;
    if (&view == m_gridView)
        at = position.y();
    // The name types through a typing session bound to this opening: the day shown now and the
    // time clicked, whatever the planner shows when the name is ended.
    QVariantMap typedFor { { QStringLiteral("day"), m_logic->day() } };
    if (at)
        typedFor.insert(QStringLiteral("y"), *at);
    m_newTaskTyping.cancel();
    m_newTaskTyping.show(QStringLiteral("menu-%1").arg(++m_newTaskMenus), QString(), typedFor);
    m_newTaskTyping.write = [this](const TypingSession::End &end) {
        const QVariantMap typed = end.context.toMap();
        const QVariant y = typed.value(QStringLiteral("y"));
        m_logic->addNewTask(end.text, y.isValid() ? std::optional(y.toDouble()) : std::nullopt,
            typed.value(QStringLiteral("day")).toDate());
    };
    QPointer<SDDiaryMVC> self(this);
    const QString opening = m_newTaskTyping.shownUid();
    auto create = [self, opening](const MenuSender &sender) {
        if (!self || self->m_newTaskTyping.shownUid() != opening)
            return;
        // The menu reports an empty field as "Default": the field itself says what was typed.
        QString typed = sender.title;
        if (auto *menu = qobject_cast<MSDMenuContainer *>(sender.source.data()))
            if (!menu->rows().isEmpty() && menu->rows().first()->textFieldForData())
                typed = menu->rows().first()->textFieldForData()->text();
        TypingSession &typing = self->m_newTaskTyping;
        if (typed != typing.text())
            typing.typed(typed);
        // Nothing typed creates nothing.
        typing.end(TypingSession::Cause::Return);
    };
    menuItem row(SDLoc::STR_NEW_TASK(), QImage(), CELLSTYLE::TEXTFIELD, std::nullopt, create,
        QPointer<QObject>(this), std::nullopt, std::nullopt, true, true);
    // "Enter a task name" is a hint for the empty field: held as its text, Return alone stored a
    // task of that name.
    row.textFieldPlaceholder = SDLoc::STR_TITLETEXTFIELD();
    row.textFieldMade = [self, opening](MSDCustomTextField *field) {
        if (!self)
            return;
        field->change_handler = [self, opening](std::optional<qreal>, std::optional<QString> text) {
            if (self && self->m_newTaskTyping.shownUid() == opening)
                self->m_newTaskTyping.typed(text.value_or(QString()));
        };
        // Left without Return (the menu closed): nothing typed there is written.
        QObject::connect(field, &QObject::destroyed, self, [self, opening] {
            if (self->m_newTaskTyping.shownUid() == opening)
                self->m_newTaskTyping.cancel();
        });
    };
    m_hooks.openMenu({ row }, &view, position.toPoint());
}

// ---- events ----

void SDDiaryMVC::paintEvent(QPaintEvent *)
{
    // The main window is drawn in the program's orange, on which the planner's own orange marks
    // (the current-time line, the drag times, an active block's border and handles) would vanish:
    // the planner stands on a card of the palette's base colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(cardInset / 2.0, cardInset / 2.0,
                                -cardInset / 2.0, -cardInset / 2.0),
        cardRadius, cardRadius);
}

bool SDDiaryMVC::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
        m_logic->setHidden(false);
        break;
    case QEvent::HideToParent:
        m_logic->setHidden(true);
        break;
    default:
        break;
    }
    return BaseMVC::event(event);
}

bool SDDiaryMVC::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize
        && (watched == m_scrollView->viewport() || watched == m_fullDayScrollView->viewport())) {
        applyGrid();
        if (watched == m_fullDayScrollView->viewport()) {
            layoutFullDayArea();
            syncVisibleAllDayRows();
        } else if (!gestureInProgress()) {
            syncVisibleBlocks(false);
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // One press reaches the filter once per widget it is offered to: report it once.
        if (widget && mouse->button() == Qt::LeftButton && mouse->timestamp() != m_lastOutsidePress
            && widget != this && !isAncestorOf(widget)) {
            m_lastOutsidePress = mouse->timestamp();
            m_services.context.center().post(QString(NotificationName::clickOutsideDiary));
        }
    }
    return false;
}

} // namespace velmora
