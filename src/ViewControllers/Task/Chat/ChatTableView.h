#pragma once

#include "Controls/TaskTableView.h"
#include "ViewControllers/Task/Chat/ChatBubbleDelegate.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The chat table: the kit's task table with the bubbles' delegate, rows as tall as their
// bubbles (measured when rows arrive or change and when the width changes), the quote button
// fading in over the hovered row, and clicks sent to what they hit: a row's body, a message's
// quote block, the quote button, a link, a voice message's play button and slider, an older
// row's remove button. Context menus come from `menuForRow` (mouse only).
//
// Thread: GUI thread.
class ChatTableView : public TaskTableView
{
    Q_OBJECT

public:
    // Up to this many rows are measured at once; more are measured in slices of at most
    // kSliceNs between events, the rows in sight first (and the last screens), the rest from
    // kFirstSliceDelayMs on, once what is in sight has been painted.
    static constexpr int kMeasureNowRows = 200;
    static constexpr qint64 kSliceNs = 4000000;
    static constexpr int kFirstSliceDelayMs = 16;
    static constexpr int kEstimatedRowHeight = 56;

    explicit ChatTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    ChatBubbleDelegate *bubbleDelegate() const { return m_delegate; }

    std::function<void(int row)> onActivate;
    std::function<void(int row)> onQuoteBlock;
    std::function<void(int row)> onQuoteButton;
    std::function<void(const QString &link)> onLink;
    std::function<void(int row)> onPlay;
    std::function<void(int row)> onSliderPressed;
    std::function<void(int row, double seconds)> onSliderReleased;
    std::function<void(int row)> onRemove;

    int hoveredRow() const { return m_hoveredRow; }
    qreal hoverAlpha() const { return m_hoverAlpha; }

    void scrollToEnd();
    void scrollToChatRow(int row);
    // Brings a just-added row into sight once its height has settled (the end when it is the
    // last row).
    void scrollToAddedRow(int row);
    // Measures every row again (the width or the language changed).
    void updateAllRowHeights();
    // Rows still waiting for their measure (a long chat, just opened or resized).
    int unmeasuredRows() const { return m_unmeasuredCount; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateRowHeights(int first, int last);
    void measureRows(int first, int last);
    void measureVisibleRows();
    void measureSlice();
    void ensureMeasured(int first, int last);
    void setHoveredRow(int row);
    ChatBubbleDelegate::Hit hitAt(QPoint viewportPos, int *row) const;
    // Hovers the bubble at the point (none off the bubbles); answers what is there.
    ChatBubbleDelegate::Hit hoverAt(QPoint viewportPos);

    ChatBubbleDelegate *m_delegate;
    QVariantAnimation m_hoverFade;
    int m_hoveredRow = -1;
    std::optional<QPoint> m_pointer; // in the viewport, while the pointer is over the table
    qreal m_hoverAlpha = 0;
    int m_measuredWidth = -1;
    std::vector<char> m_unmeasured; // per row: waiting for its measure
    int m_unmeasuredCount = 0;
    int m_measureCursor = -1; // the next row of the upward pass
    QTimer m_measureTimer;
    int m_pressedRow = -1;
    ChatBubbleDelegate::Hit m_pressed;
};

} // namespace velmora
