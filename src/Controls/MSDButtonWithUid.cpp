/*
 * Carries out the follow-up to a click on the record-carrying button. A lambda connected in the
 * constructor notes that clicked() fired. After QPushButton has delivered clicked() to every
 * receiver, the release handlers toggle the selected look and close the delegate's popup window.
 */
#include "Controls/MSDButtonWithUid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

namespace velmora {

MSDButtonWithUid::MSDButtonWithUid(QWidget *parent)
    : MSDButtonWithUid(QString(), parent)
{ }

MSDButtonWithUid::MSDButtonWithUid(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    // Connected first, so it only notes the click; the follow-up runs after every receiver.
    connect(this, &QAbstractButton::clicked, this, [this] { m_clickSeen = true; });
}

QColor MSDButtonWithUid::selectedBackground()
{
    QColor color(0xF3, 0xF3, 0xF3);
    // Selected: #F3F3F3 at alpha 0.8.
    color.setAlphaF(0.8f);
    return color;
}

QColor MSDButtonWithUid::unselectedBackground()
{
    return Qt::white;
}

void MSDButtonWithUid::setSelected(bool selected)
{
    m_selected = selected;
    if (QWidget *host = parentWidget()) {
        // The look is kept in the parent's Window palette role, and autoFillBackground makes the
        // parent paint that colour behind itself.
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, selected ? selectedBackground() : unselectedBackground());
        host->setPalette(palette);
        host->setAutoFillBackground(true);
        host->update();
    }
    updateGeometry();
}

void MSDButtonWithUid::afterClick()
{
    if (needSelected)
        setSelected(!m_selected);
    if (delegate) {
        // Only a popup or tool window is closed; a delegate inside an ordinary window leaves it
        // open.
        QWidget *menuWindow = delegate->window();
        const Qt::WindowType type = menuWindow->windowType();
        if (type == Qt::Popup || type == Qt::Tool)
            menuWindow->close();
    }
}

void MSDButtonWithUid::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the base handler runs, so only a click emitted during this release leads to
    // the follow-up; a release that emits no click changes nothing.
    m_clickSeen = false;
    // The QPointer becomes null if a receiver deletes the button while clicked() is being
    // delivered.
    const QPointer<MSDButtonWithUid> alive(this);
    QPushButton::mouseReleaseEvent(event);
    // A receiver may have deleted the button (its row rebuilt): then there is nothing to follow.
    if (alive && m_clickSeen)
        afterClick();
}

void MSDButtonWithUid::keyReleaseEvent(QKeyEvent *event)
{
    m_clickSeen = false;
    const QPointer<MSDButtonWithUid> alive(this);
    QPushButton::keyReleaseEvent(event);
    if (alive && m_clickSeen)
        afterClick();
}

} // namespace velmora
