/*
 * Implements a widget that can fill itself with a background colour and redirects mouse input from
 * itself and every descendant to a target widget. The constructor installs the view as event
 * filter on itself and all existing descendants, and ChildAdded extends this to children added
 * later. Each press, release, double-click or move is then resent to the target at the same global
 * position and swallowed.
 */
#include "Controls/MSDCustomView.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace velmora {

MSDCustomView::MSDCustomView(QWidget *parent)
    : QWidget(parent)
{
    watch(this);
}

void MSDCustomView::setTargetHitTestView(QWidget *target)
{
    m_target = target;
}

void MSDCustomView::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        watch(child);
}

void MSDCustomView::paintEvent(QPaintEvent *event)
{
    // Without a colour, nothing is painted.
    if (backgroundColor) {
        QPainter painter(this);
        painter.fillRect(event->rect(), *backgroundColor);
    }
}

bool MSDCustomView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Children added later answer to the target as well.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            watch(child);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // Without a target, events pass unchanged. Letting the target's own events through also
        // stops the resent event from being caught and resent again.
        if (!m_target || m_target == watched)
            break;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is recomputed in the target's coordinates from the global position.
        QMouseEvent forwarded(event->type(), m_target->mapFromGlobal(mouse->globalPosition()),
            mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
            mouse->pointingDevice());
        QCoreApplication::sendEvent(m_target, &forwarded);
        // Returning true keeps the original widget from also handling the event.
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
