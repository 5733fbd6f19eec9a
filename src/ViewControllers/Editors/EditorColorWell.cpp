/*
 * Draws a clickable swatch of one colour and lets the user change it. A click opens the non-native
 * colour dialog, and only a valid pick is taken through setColor(), which repaints the swatch and
 * emits colorChanged.
 */
#include "ViewControllers/Editors/EditorColorWell.h"

#include "Core/Database/GuiThreadGuard.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

EditorColorWell::EditorColorWell(QWidget *parent)
    : QAbstractButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
}

void EditorColorWell::setColor(const QColor &color)
{
    // Setting the same colour neither repaints nor emits colorChanged. Setting a different colour
    // from code emits the signal just as a pick does.
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged(color);
}

void EditorColorWell::choose()
{
    // Held in scope for as long as the modal dialog stays open.
    const GuiThreadGuard::PersonsTurn choosing;
    const QColor picked = QColorDialog::getColor(m_color, this, QString(),
        QColorDialog::DontUseNativeDialog);
    // A cancelled dialog returns an invalid colour, which leaves the current colour in place.
    if (picked.isValid())
        setColor(picked);
}

void EditorColorWell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel antialiased border on pixel centres, so it is drawn
    // sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 4, 4);
    p.fillPath(shape, isEnabled() ? QColor(0xf4, 0xf4, 0xf4) : QColor(0xfa, 0xfa, 0xfa));
    p.setPen(QColor(0xd9, 0xd9, 0xd9));
    p.drawPath(shape);
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(3, 3, -3, -3), 3, 3);
    QColor c = m_color;
    // A disabled well shows its colour at half strength on a lighter frame.
    if (!isEnabled())
        c.setAlphaF(0.5);
    p.fillPath(inner, c);
}

} // namespace velmora
