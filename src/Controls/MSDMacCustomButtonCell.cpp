/*
 * Draws a push button that Tab can reach but whose focus ring is never painted.
 */
#include "Controls/MSDMacCustomButtonCell.h"

#include "Controls/VelmoraStyle.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace velmora {

MSDMacCustomButtonCell::MSDMacCustomButtonCell(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setProperty(VelmoraStyle::noFocusRingProperty, true);
}

void MSDMacCustomButtonCell::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the focus bit is cleared, so the pressed, hover and enabled states still reach the
    // style.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace velmora
