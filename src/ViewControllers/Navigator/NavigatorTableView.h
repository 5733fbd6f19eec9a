#pragma once

#include "Controls/SDCustomTableView.h"

#include <functional>
#include <optional>

class QDrag;

namespace velmora {

class NavigatorModel;

// The navigator's table: one column, no headers, rows drawn by the navigator's delegate. While
// a drag hovers a row that takes it, that row is drawn outlined; while a project row of this
// table is dragged, a drop in the narrow band at a row's top or bottom edge goes between rows
// and a line shows where. When a drag of a navigator row ends (dropped or not), `dragEnded`
// runs.
//
// GUI thread only.
class NavigatorTableView : public SDCustomTableView
{
    Q_OBJECT

public:
    explicit NavigatorTableView(QWidget *parent = nullptr);

    void setNavigatorModel(NavigatorModel *model);
    std::function<void()> dragEnded;
    // Runs a started drag in place of QDrag::exec (tests deliver the drag's events themselves).
    std::function<Qt::DropAction(QDrag &)> dragRunner;
    // Where the line of a drop between rows is drawn (viewport y), while one is offered.
    std::optional<int> dropLineY() const { return m_dropLineY; }

Q_SIGNALS:
    // A click on a row's collapse arrow, or on the selected row's settings button (`rect` in the
    // viewport): handled here, before the view's own click handling, so it never changes the
    // selection.
    void arrowClicked(int row);
    void settingsClicked(int row, const QRect &rect);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setDropLine(std::optional<int> y);

    enum class Part { None, Arrow, Settings };
    // The small part of a row at a viewport point, with the row and the part's rectangle.
    Part partAt(QPoint viewportPos, int *row, QRect *rect) const;

    NavigatorModel *m_model = nullptr;
    bool m_swallowRelease = false;
    std::optional<int> m_dropLineY;
};

} // namespace velmora
