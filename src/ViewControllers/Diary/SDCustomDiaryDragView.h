#pragma once

#include "ViewControllers/Diary/DiaryGeometry.h"

#include <QPointF>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class DiaryScrollViewDelegate;

// The document view of the planner's two scroll areas. The hour grid's draws the hour rows
// (labels, full-hour and half-hour lines, highlighted rows) from the grid's geometry and holds
// the blocks, their handles, the current-time line and the drag time labels; the all-day
// strip's holds the all-day rows. Both take drops of plain text (task uids, one per line) and
// report a click on their empty area; the delegate decides.
//
// GUI thread only.
class SDCustomDiaryDragView : public QWidget
{
    Q_OBJECT

public:
    enum class Role { HourGrid, AllDay };

    SDCustomDiaryDragView(Role role, QWidget *parent = nullptr);

    Role role() const { return m_role; }
    // Not owned; the screen outlives its views.
    DiaryScrollViewDelegate *delegate = nullptr;

    // The hour grid draws these rows.
    void setGeometryOfGrid(const DiaryGeometry &geometry);
    const DiaryGeometry &gridGeometry() const { return m_geometry; }
    // Highlights the hour rows containing the point (widget coordinates) and clears the others;
    // a point outside the grid clears them all.
    void selectHoursBackground(QPointF position);
    // The highlighted half rows (y-up rectangles of the geometry's hour rows).
    const std::vector<QRectF> &highlightedRows() const { return m_highlighted; }
    // Where the hour grid writes each hour ("9:00"), in widget coordinates, with its hour.
    std::vector<std::pair<int, QRectF>> hourLabels() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Role m_role;
    DiaryGeometry m_geometry;
    std::vector<QRectF> m_highlighted;
    std::optional<QPointF> m_pressPosition;
    // The drag over the view names a task the delegate knows.
    bool m_dragTaken = false;
};

} // namespace velmora
