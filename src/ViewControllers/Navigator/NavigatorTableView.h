#pragma once

#include "Controls/SDCustomTableView.h"

#include <functional>

namespace velmora {

class NavigatorModel;

// The navigator's table: one column, no headers, rows drawn by the navigator's delegate. While
// a drag hovers a row that takes it, that row is drawn outlined; when a drag of a navigator row
// ends (dropped or not), `dragEnded` runs.
//
// GUI thread only.
class NavigatorTableView : public SDCustomTableView
{
    Q_OBJECT

public:
    explicit NavigatorTableView(QWidget *parent = nullptr);

    void setNavigatorModel(NavigatorModel *model);
    std::function<void()> dragEnded;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    NavigatorModel *m_model = nullptr;
};

} // namespace velmora
