/*
 * Builds the dashed button that sits after the last column and passes its click to the board
 * logic's addStage; no layout holds the button, so the item places it by hand on each resize.
 */
#include "ViewControllers/Boards/SDAddStageInBoardItem.h"

#include "Core/Localization/SDLoc.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/BoardLogic.h"

#include <QToolButton>

namespace velmora {

SDAddStageInBoardItem::SDAddStageInBoardItem(BoardLogic &logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("SDAddStageInBoardItem"));
    setFixedWidth(BoardLook::kColumnWidth);
    m_button->setObjectName(QStringLiteral("b_addStage"));
    m_button->setText(SDLoc::STR_STAGE_ADD());
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The icon is drawn at 18 pixels, tinted in the board's secondary text colour, to match the
    // icon size set next.
    m_button->setIcon(QIcon(QPixmap::fromImage(
        BoardIcons::image(QStringLiteral("plus"), 18, BoardLook::secondaryText()))));
    m_button->setIconSize(QSize(18, 18));
    m_button->setFont(BoardLook::cardTitleFont());
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(255, 255, 255, 150); border: 1px dashed rgba(0, 0, 0, 40);"
        " border-radius: 10px; color: #55575F; padding: 0 12px; text-align: left; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 210); }"
        "QToolButton:pressed { background: rgba(255, 255, 255, 255); }"));
    connect(m_button, &QToolButton::clicked, this, &SDAddStageInBoardItem::addButtonDidClicked);
}

void SDAddStageInBoardItem::addButtonDidClicked()
{
    m_logic.addStage();
}

void SDAddStageInBoardItem::resizeEvent(QResizeEvent *)
{
    // The button spans the item's full width, which is fixed to a column's, at a fixed height.
    // Without this it would keep its initial geometry.
    m_button->setGeometry(0, 0, width(), BoardLook::kAddStageButtonHeight);
}

} // namespace velmora
