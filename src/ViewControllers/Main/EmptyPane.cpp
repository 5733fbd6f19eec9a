#include "ViewControllers/Main/EmptyPane.h"

#include <QPainter>

namespace velmora {

namespace {

// A faint outline only: the pane reads as a pane while the window colour or picture shows
// through it.
const QColor kOutlineColor(255, 255, 255, 110);
constexpr qreal kRadius = 8;
constexpr int kInset = 4;

} // namespace

EmptyPane::EmptyPane(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmptyPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kOutlineColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(kInset + 0.5, kInset + 0.5, -kInset - 0.5,
                                                    -kInset - 0.5),
                            kRadius, kRadius);
}

} // namespace velmora
