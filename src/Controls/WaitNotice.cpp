/*
 * A dialog window that shows a line of text, an optional line of names and a busy bar while the
 * windows behind it are held. say() sets the texts and the target widget, then shows the window at
 * once or starts the single-shot grace timer; stop() cancels the timer and hides the window.
 * showOver() sizes the window, centres it over the target or the primary screen, and makes it
 * transient for the target's window. Keys pressed in it are copied and sent to that target window.
 */
#include "Controls/WaitNotice.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace velmora {

namespace {

constexpr int kWidth = 380;
constexpr int kMargin = 18;
constexpr int kSpacing = 10;

} // namespace

// With CustomizeWindowHint, only the hints listed are kept: a title bar, with no close, minimise
// or maximise buttons.
WaitNotice::WaitNotice()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("waitNotice"));
    setWindowTitle(QApplication::applicationDisplayName());
    // Nothing here to answer: the windows it stands for are held, and the wait ends by itself.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_names = new QLabel(this);
    m_names->setTextFormat(Qt::PlainText);
    m_names->setWordWrap(true);
    m_names->hide();
    layout->addWidget(m_names);
    auto *busy = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator with no progress value.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    layout->addWidget(busy);
    // The fixed width matches the width that sizeHint() measures heights at.
    setFixedWidth(kWidth);
    m_grace = new QTimer(this);
    m_grace->setSingleShot(true);
    connect(m_grace, &QTimer::timeout, this, &WaitNotice::showOver);
}

WaitNotice::~WaitNotice() = default;

void WaitNotice::keyPressEvent(QKeyEvent *event)
{
    // m_over is a QPointer, so a destroyed target reads as null and the key gets the default
    // handling.
    QWidget *window = m_over ? m_over->window() : nullptr;
    if (!window || window == this) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A copy is sent synchronously. Its acceptance is copied back, so a key the target ignores
    // propagates as usual.
    QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
        event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
        event->count());
    QCoreApplication::sendEvent(window, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void WaitNotice::say(const QString &text, const QString &names, QWidget *over, bool now)
{
    m_text->setText(text);
    m_names->setText(names);
    m_names->setVisible(!names.isEmpty());
    m_over = over;
    // Already shown: only the height follows the new texts. The window is neither moved nor made
    // transient for a new target.
    if (isVisible()) {
        resize(sizeHint());
        return;
    }
    if (now) {
        m_grace->stop();
        showOver();
    } else if (!m_grace->isActive()) {
        m_grace->start(kGrace);
    }
}

void WaitNotice::stop()
{
    m_grace->stop();
    hide();
}

QString WaitNotice::text() const
{
    return m_text->text();
}

QString WaitNotice::names() const
{
    return m_names->text();
}

QSize WaitNotice::sizeHint() const
{
    // A wrapped label's own hint is a guess at a width of its choosing.
    return QSize(kWidth, layout()->totalHeightForWidth(kWidth));
}

void WaitNotice::showOver()
{
    resize(sizeHint());
    QRect area;
    if (m_over && m_over->isVisible())
        area = m_over->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no visible target and no primary screen, the area stays invalid and the position is
    // left to the window system.
    if (area.isValid())
        move(area.center() - rect().center());
    // Kept above the window it stands for: a click on that window (held, it takes nothing) would
    // otherwise raise it over the one that says why.
    create();
    if (QWindow *handle = windowHandle()) {
        QWidget *window = m_over ? m_over->window() : nullptr;
        handle->setTransientParent(window ? window->windowHandle() : nullptr);
    }
    show();
    raise();
}

} // namespace velmora
