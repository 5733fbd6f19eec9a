#pragma once

#include <QMenu>

namespace velmora {

// The class of every context menu of the program. It adds nothing to QMenu; code that receives
// a menu from a view checks for this class before offering it.
class CustomMenu : public QMenu
{
    Q_OBJECT

public:
    explicit CustomMenu(const QString &title = QString(), QWidget *parent = nullptr);
};

} // namespace velmora
