#include "ViewControllers/Task/Chat/ChatTableView.h"

#include "ViewControllers/Task/Chat/ChatScrollBar.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"
#include "ViewControllers/Task/Chat/ChatModel.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

constexpr int kHoverFadeMs = 400;

} // namespace

ChatTableView::ChatTableView(QWidget *parent)
    : TaskTableView(parent)
    , m_delegate(new ChatBubbleDelegate(this))
{
    setItemDelegate(m_delegate);
    FlatScrollBar::installVertical(*this, new ChatScrollBar(this));
    m_delegate->hover = [this] { return std::pair { m_hoveredRow, m_hoverAlpha }; };
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setWordWrap(true);
    verticalScrollBar()->setSingleStep(24);
    // Rows moving under a pointer that stays (the wheel, the keyboard, a new message) bring or
    // take the quote button as if the pointer had moved.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_pointer)
            hoverAt(*m_pointer);
    });
    // Rows not measured yet (a long chat's, for a moment) take a one-line message's height.
    verticalHeader()->setDefaultSectionSize(kEstimatedRowHeight);
    m_measureTimer.setSingleShot(true);
    connect(&m_measureTimer, &QTimer::timeout, this, &ChatTableView::measureSlice);

    m_hoverFade.setDuration(kHoverFadeMs);
    m_hoverFade.setStartValue(0.0);
    m_hoverFade.setEndValue(1.0);
    connect(&m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverAlpha = value.toReal();
        if (model() && m_hoveredRow >= 0 && m_hoveredRow < model()->rowCount())
            viewport()->update(visualRect(model()->index(m_hoveredRow, 0)));
    });
    connect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this,
        [this](const QModelIndex &index) { updateRowHeights(index.row(), index.row()); });
}

void ChatTableView::setModel(QAbstractItemModel *newModel)
{
    if (model())
        model()->disconnect(this);
    TaskTableView::setModel(newModel);
    if (!newModel)
        return;
    connect(newModel, &QAbstractItemModel::modelReset, this, [this] {
        m_hoveredRow = -1;
        m_unmeasured.assign(size_t(model()->rowCount()), 0);
        m_unmeasuredCount = 0;
        updateAllRowHeights();
    });
    connect(newModel, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) {
            const auto at = m_unmeasured.begin() + std::min<ptrdiff_t>(first, ptrdiff_t(m_unmeasured.size()));
            m_unmeasured.insert(at, size_t(last - first + 1), 0);
            // The row after the inserted ones may change its header or author line too.
            updateRowHeights(first, qMin(last + 1, model()->rowCount() - 1));
        });
    connect(newModel, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
            if (!roles.isEmpty() && !roles.contains(ChatModel::RowRole))
                return; // only the row's state: drawn again, same height
            updateRowHeights(topLeft.row(), bottomRight.row());
        });
    updateAllRowHeights();
}

void ChatTableView::updateRowHeights(int first, int last)
{
    if (!model() || first < 0)
        return;
    const int count = model()->rowCount();
    last = std::min(last, count - 1);
    if (last < first)
        return;
    if (int(m_unmeasured.size()) != count)
        m_unmeasured.resize(size_t(count), 0);
    // A chat read at its end stays at its end when rows grow (a new message, a wider or
    // narrower window, the language).
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const auto keepEnd = [this, bar, atEnd] {
        if (!atEnd)
            return;
        updateGeometries();
        bar->setValue(bar->maximum());
    };
    if (last - first + 1 <= kMeasureNowRows) {
        measureRows(first, last);
        keepEnd();
        return;
    }
    // A long chat is measured in slices between events: the rows in sight and the last
    // screens now, the rest from the end upwards, a slice per pass of the event loop, so the
    // window keeps answering while a chat of thousands of rows opens or its width changes.
    // A chat read at its end (or just opened) shows its last screens: the rows that stand in
    // sight before the scroll to the end are not worth measuring first.
    for (int r = first; r <= last; ++r) {
        if (!m_unmeasured[size_t(r)]) {
            m_unmeasured[size_t(r)] = 1;
            ++m_unmeasuredCount;
        }
    }
    if (!atEnd)
        measureVisibleRows();
    int height = 0;
    const int wanted = 2 * std::max(viewport()->height(), 400);
    for (int r = count - 1; r >= 0 && height < wanted; --r) {
        measureRows(r, r);
        height += rowHeight(r);
    }
    m_measureCursor = count - 1;
    keepEnd();
    // The first slice waits a frame, so the rows in sight are painted before the rows out of
    // sight are measured; the slices then follow each other between events.
    if (m_unmeasuredCount > 0 && !m_measureTimer.isActive())
        m_measureTimer.start(kFirstSliceDelayMs);
}

void ChatTableView::measureRows(int first, int last)
{
    const int width = viewport()->width();
    QHeaderView *rows = verticalHeader();
    const int count = model()->rowCount();
    for (int r = first; r <= last && r < count; ++r) {
        if (size_t(r) < m_unmeasured.size() && m_unmeasured[size_t(r)]) {
            m_unmeasured[size_t(r)] = 0;
            --m_unmeasuredCount;
        }
        const int h = m_delegate->heightFor(model()->index(r, 0), width);
        if (rows->sectionSize(r) != h)
            rows->resizeSection(r, h);
    }
}

void ChatTableView::measureVisibleRows()
{
    if (!model() || m_unmeasuredCount == 0)
        return;
    const int top = rowAt(0);
    if (top < 0)
        return;
    // Rows above the top one keep their place on the screen: each measured row may push the
    // next one down, so the rows in sight are found again until they all are measured.
    for (int r = top; r < model()->rowCount(); ++r) {
        if (rowViewportPosition(r) > viewport()->height())
            break;
        if (m_unmeasured[size_t(r)])
            measureRows(r, r);
    }
}

void ChatTableView::measureSlice()
{
    if (!model() || m_unmeasuredCount <= 0) {
        m_unmeasuredCount = 0;
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int anchor = rowAt(0);
    const int anchorY = anchor >= 0 ? rowViewportPosition(anchor) : 0;

    QElapsedTimer slice;
    slice.start();
    measureVisibleRows();
    while (m_unmeasuredCount > 0 && slice.nsecsElapsed() < kSliceNs) {
        if (m_measureCursor < 0) {
            // A pass reached the top: rows flagged since (inserted below) are found again.
            m_unmeasuredCount = int(std::count(m_unmeasured.begin(), m_unmeasured.end(), 1));
            m_measureCursor = int(m_unmeasured.size()) - 1;
            if (m_unmeasuredCount == 0)
                break;
        }
        const int r = m_measureCursor--;
        if (r >= 0 && r < int(m_unmeasured.size()) && m_unmeasured[size_t(r)])
            measureRows(r, r);
    }

    // What is in sight stays where it was while rows above it change their heights.
    updateGeometries();
    if (atEnd)
        bar->setValue(bar->maximum());
    else if (anchor >= 0)
        bar->setValue(bar->value() + rowViewportPosition(anchor) - anchorY);
    if (m_unmeasuredCount > 0)
        m_measureTimer.start(0);
}

void ChatTableView::ensureMeasured(int first, int last)
{
    if (!model() || m_unmeasuredCount == 0)
        return;
    first = std::max(first, 0);
    last = std::min(last, int(m_unmeasured.size()) - 1);
    for (int r = first; r <= last; ++r)
        if (m_unmeasured[size_t(r)])
            measureRows(r, r);
}

void ChatTableView::updateAllRowHeights()
{
    m_measuredWidth = viewport()->width();
    if (model())
        updateRowHeights(0, model()->rowCount() - 1);
}

void ChatTableView::resizeEvent(QResizeEvent *event)
{
    TaskTableView::resizeEvent(event);
    if (viewport()->width() != m_measuredWidth) {
        // Text wraps anew at another width: measured once the resize has run its course.
        QTimer::singleShot(0, this, [this] {
            if (viewport()->width() != m_measuredWidth)
                updateAllRowHeights();
        });
    }
}

void ChatTableView::scrollToEnd()
{
    if (!model() || model()->rowCount() == 0)
        return;
    // Heights may still be settling for a just-arrived row: scroll when the layout is done.
    QTimer::singleShot(0, this, [this] {
        if (!model() || model()->rowCount() == 0)
            return;
        // The scroll range follows the rows' heights only once the view lays itself out again:
        // laid out now, so the end is the end of every row.
        updateGeometries();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
}

void ChatTableView::scrollToAddedRow(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    if (row == model()->rowCount() - 1) {
        scrollToEnd();
        return;
    }
    QPersistentModelIndex index(model()->index(row, 0));
    // As for the end: the row's place is known once the just-arrived heights are laid out.
    QTimer::singleShot(0, this, [this, index] {
        if (!index.isValid())
            return;
        ensureMeasured(index.row() - kMeasureNowRows / 4, index.row() + kMeasureNowRows / 4);
        updateGeometries();
        scrollTo(index, QAbstractItemView::EnsureVisible);
    });
}

void ChatTableView::scrollToChatRow(int row)
{
    if (model() && row >= 0 && row < model()->rowCount()) {
        // The place of a row far up a long chat is known once the rows around it are measured.
        ensureMeasured(row - kMeasureNowRows / 4, row + kMeasureNowRows / 4);
        scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
    }
}

ChatBubbleDelegate::Hit ChatTableView::hitAt(QPoint viewportPos, int *row) const
{
    const QModelIndex index = indexAt(viewportPos);
    *row = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return {};
    return m_delegate->hitTest(index, visualRect(index), viewportPos);
}

void ChatTableView::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    const int old = m_hoveredRow;
    m_hoveredRow = row;
    m_hoverFade.stop();
    m_hoverAlpha = 0;
    if (model() && old >= 0 && old < model()->rowCount())
        viewport()->update(visualRect(model()->index(old, 0)));
    if (row >= 0)
        m_hoverFade.start();
}

ChatBubbleDelegate::Hit ChatTableView::hoverAt(QPoint viewportPos)
{
    int row = -1;
    const ChatBubbleDelegate::Hit hit = hitAt(viewportPos, &row);
    // The quote button shows while the pointer is over a bubble.
    setHoveredRow(hit.part == ChatBubbleDelegate::Part::None ? -1 : row);
    return hit;
}

void ChatTableView::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->position().toPoint();
    const ChatBubbleDelegate::Hit hit = hoverAt(*m_pointer);
    viewport()->setCursor(hit.part == ChatBubbleDelegate::Part::Link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    TaskTableView::mouseMoveEvent(event);
}

void ChatTableView::leaveEvent(QEvent *event)
{
    m_pointer.reset();
    setHoveredRow(-1);
    TaskTableView::leaveEvent(event);
}

bool ChatTableView::viewportEvent(QEvent *event)
{
    // Off the rows onto the scroll bar: no bubble is under the pointer, however the rows move.
    if (event->type() == QEvent::Leave) {
        m_pointer.reset();
        setHoveredRow(-1);
    }
    return TaskTableView::viewportEvent(event);
}

void ChatTableView::mousePressEvent(QMouseEvent *event)
{
    m_pressedRow = -1;
    m_pressed = {};
    if (event->button() != Qt::LeftButton) {
        TaskTableView::mousePressEvent(event);
        return;
    }
    int row = -1;
    m_pressed = hitAt(event->position().toPoint(), &row);
    m_pressedRow = row;
    switch (m_pressed.part) {
    case ChatBubbleDelegate::Part::QuoteBlock:
        if (onQuoteBlock)
            onQuoteBlock(row);
        m_pressedRow = -1; // a press is the whole gesture
        break;
    case ChatBubbleDelegate::Part::Slider:
        if (onSliderPressed)
            onSliderPressed(row);
        break;
    default:
        break;
    }
    event->accept();
}

void ChatTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_pressedRow < 0) {
        TaskTableView::mouseReleaseEvent(event);
        return;
    }
    const int pressedRow = std::exchange(m_pressedRow, -1);
    const ChatBubbleDelegate::Hit pressed = std::exchange(m_pressed, {});
    if (pressed.part == ChatBubbleDelegate::Part::Slider) {
        // Released anywhere: the knob goes where the pointer is along the track.
        if (onSliderReleased && model()) {
            const ChatRowState state = m_delegate->stateOf(model()->index(pressedRow, 0));
            const QPoint at(event->position().toPoint().x(), pressed.slider.center().y());
            onSliderReleased(pressedRow, MSDTaskFileCellNew::sliderValueAt(pressed.slider, at, state.voiceDuration));
        }
        return;
    }
    int row = -1;
    const ChatBubbleDelegate::Hit released = hitAt(event->position().toPoint(), &row);
    if (row != pressedRow || released.part != pressed.part)
        return;
    switch (released.part) {
    case ChatBubbleDelegate::Part::Body:
        if (onActivate)
            onActivate(row);
        break;
    case ChatBubbleDelegate::Part::QuoteButton:
        if (onQuoteButton)
            onQuoteButton(row);
        break;
    case ChatBubbleDelegate::Part::Link:
        if (onLink && released.link == pressed.link)
            onLink(released.link);
        break;
    case ChatBubbleDelegate::Part::PlayButton:
        if (onPlay)
            onPlay(row);
        break;
    case ChatBubbleDelegate::Part::RemoveButton:
        if (onRemove)
            onRemove(row);
        break;
    default:
        break;
    }
}

void ChatTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is a click of its own (play, pause, play).
    mousePressEvent(event);
}

} // namespace velmora
