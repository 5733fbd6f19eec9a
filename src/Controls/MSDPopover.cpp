/*
 * Shows content in a frameless, rounded window, placed below or beside an anchor on the screen.
 * showAt and showBeside measure the content through preparedSize, compute a frame with the static
 * placement functions against the available screen area, then present it. closePopover records its
 * sender, and closeEvent hands that sender to onClosed after emitting closed. Editor popovers
 * watch their own deactivation and close once focus settles on a window that is not theirs.
 */
#include "Controls/MSDPopover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

// The popover is parented to the top-level window so it stays over it. The Menu kind is a
// Qt::Popup, which Qt closes on a click outside; the Editor kind is a Tool window.
MSDPopover::MSDPopover(QWidget *content, QWidget *window, Kind kind)
    : QWidget(window ? window->window() : nullptr,
          (kind == Kind::Menu ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint
              | Qt::NoDropShadowWindowHint)
    , m_content(content)
    , m_kind(kind)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // A click on the control that opened the menu only closes it; replayed, it would open the
    // menu again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

void MSDPopover::showOrClose(QWidget *sender, QWidget *window, QWidget *view,
    std::optional<QPoint> location)
{
    if (isVisible()) {
        closePopover(sender);
        return;
    }
    Q_UNUSED(window) // the window it floats over is fixed when the popover is made
    QPoint point = location.value_or(view ? view->geometry().topLeft() : QPoint());
    // A point in the sender's coordinates is turned into the view's coordinates through global
    // ones, then into the global anchor; without a view, the point is used as global.
    if (sender && view)
        point = view->mapFromGlobal(sender->mapToGlobal(point));
    showAt(view ? view->mapToGlobal(point) : point);
}

QRect MSDPopover::placement(QPoint anchor, QSize size, const QRect &screen)
{
    // The frame is centred on the anchor and sits 8 pixels below it: anchor (500,300), size
    // 200x100 gives x 400, y 308. It flips above (bottom at 291) only when the whole height fits
    // there. The left clamp comes last, so the left edge wins for a popover that is too wide.
    QRect frame(QPoint(anchor.x() - size.width() / 2, anchor.y() + anchorDistance), size);
    if (frame.bottom() > screen.bottom() && anchor.y() - anchorDistance - size.height() >= screen.top())
        frame.moveBottom(anchor.y() - anchorDistance - 1);
    if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    return frame;
}

QRect MSDPopover::placementBeside(const QRect &anchor, QSize size, const QRect &window,
    const QRect &screen)
{
    const QRect inWindow = window.intersected(screen);
    const bool fitsWindow = inWindow.width() >= size.width() && inWindow.height() >= size.height();
    const QRect bounds = fitsWindow ? inWindow : screen;
    QRect frame(QPoint(anchor.right() + 1, anchor.top()), size);
    // The frame moves to the anchor's left only when it fits there within the bounds;
    // moveRight(anchor.left() - 1) leaves it touching the anchor.
    if (frame.right() > bounds.right() && anchor.left() - size.width() >= bounds.left())
        frame.moveRight(anchor.left() - 1);
    // Slid along the anchor's side, as a popover does, rather than cut by the window's edge.
    if (frame.bottom() > bounds.bottom())
        frame.moveBottom(bounds.bottom());
    if (frame.top() < bounds.top())
        frame.moveTop(bounds.top());
    // The screen clamps run last, so the frame stays on screen even where the window extends past
    // the screen.
    if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    return frame;
}

QSize MSDPopover::preparedSize()
{
    if (m_content)
        m_content->adjustSize();
    return (m_content ? m_content->size() : QSize()) + QSize(2 * margin, 2 * margin);
}

QRect MSDPopover::availableAround(QPoint globalPoint, QSize fallback)
{
    QScreen *screen = QGuiApplication::screenAt(globalPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(), fallback);
}

void MSDPopover::showAt(QPoint globalAnchor)
{
    const QSize size = preparedSize();
    setGeometry(placement(globalAnchor, size, availableAround(globalAnchor, size)));
    present();
}

void MSDPopover::showBeside(const QRect &globalAnchor)
{
    const QSize size = preparedSize();
    const QRect screen = availableAround(globalAnchor.center(), size);
    QWidget *over = parentWidget();
    const QRect window = over ? QRect(over->mapToGlobal(QPoint(0, 0)), over->size()) : screen;
    setGeometry(placementBeside(globalAnchor, size, window, screen));
    present();
}

void MSDPopover::present()
{
    m_closingSender = nullptr;
    show();
    raise();
    activateWindow();
}

void MSDPopover::setContentSize(QSize size)
{
    const QPoint origin = pos();
    resize(size + QSize(2 * margin, 2 * margin));
    move(origin);
}

void MSDPopover::closePopover(QObject *sender)
{
    if (!isVisible())
        return;
    m_closingSender = sender;
    close();
}

void MSDPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The path is inset by half a pixel so the 1-pixel antialiased border falls inside the widget
    // and is not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius,
        cornerRadius);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}

void MSDPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closePopover();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MSDPopover::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The sender is taken and cleared before the signal and callback run, so a handler that
    // reopens or closes the popover starts with no sender. The QPointer reads null if the sender
    // was destroyed meanwhile.
    const QPointer<QObject> sender = std::exchange(m_closingSender, nullptr);
    Q_EMIT closed();
    if (onClosed)
        onClosed(sender);
}

bool MSDPopover::event(QEvent *event)
{
    if (m_kind == Kind::Editor && event->type() == QEvent::WindowDeactivate) {
        // The window that takes the focus is known only once the switch is done.
        QTimer::singleShot(0, this, [this] { closeIfFocusLeftUs(); });
    }
    return QWidget::event(event);
}

void MSDPopover::closeIfFocusLeftUs()
{
    if (!isVisible())
        return;
    // Both the active modal widget and the active window are walked up through their parents, so a
    // dialog opened from the popover's content keeps it open.
    for (QWidget *open : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        // Our own dialogs (and their dialogs) keep us open.
        for (QWidget *w = open; w; w = w->parentWidget()) {
            if (w == this)
                return;
        }
    }
    closePopover();
}

} // namespace velmora
