#pragma once

#include <QWidget>

class QToolButton;

namespace velmora {

class BoardLogic;

// The item after the last column: one button that adds an unnamed stage as the last column with
// its title ready for typing (the board stores it once it is named).
//
// GUI thread only.
class SDAddStageInBoardItem : public QWidget
{
    Q_OBJECT

public:
    explicit SDAddStageInBoardItem(BoardLogic &logic, QWidget *parent = nullptr);

    QToolButton *b_addStage() const { return m_button; }
    void addButtonDidClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    BoardLogic &m_logic;
    QToolButton *m_button;
};

} // namespace velmora
