#include "Controls/HeldKeyboard.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Localization/SDLocalization.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

constexpr const char *kClosedBeforeRead = "STR_HELD_TYPING_NOT_READ";
constexpr const char *kNotTheirs = "STR_HELD_TYPING_NOT_ALLOWED";

// The last character typed, a pair of surrogates taken as one.
QString withoutLastCharacter(const QString &text)
{
    const qsizetype n = text.size();
    if (n >= 2 && text.at(n - 1).isLowSurrogate() && text.at(n - 2).isHighSurrogate())
        return text.left(n - 2);
    return text.left(std::max<qsizetype>(n - 1, 0));
}

} // namespace

HeldKeyboard::HeldKeyboard(MSDCustomTextView *box, AtQuit atQuit)
    : QObject(box)
    , m_box(box)
    , m_atQuit(atQuit)
{
    box->installEventFilter(this);
    if (atQuit == AtQuit::Leaves)
        return;
    // A quit ends every typing: held keys are ended as soon as they are put in, the keyboard in
    // the box or not, so that the quit (which waits for them) finds them written.
    WriteDrain::shared().addFlush(this, [this] {
        if (!m_held.isEmpty())
            m_endAtOnce = true;
    });
}

void HeldKeyboard::wait(const QString &record, const QString &what, bool typable)
{
    if (!m_held.isEmpty() && record != m_record)
        refuse(kClosedBeforeRead);
    m_waiting = true;
    m_record = record;
    m_what = what;
    m_typable = typable && !record.isEmpty();
    // Keys typed into the text would be lost to the read; the box keeps the keyboard all the same.
    m_box->setReadOnly(true);
}

void HeldKeyboard::live(const QString &record)
{
    m_waiting = false;
    if (m_held.isEmpty())
        return;
    if (record != m_record)
        refuse(kClosedBeforeRead);
    else if (m_box->isReadOnly())
        refuse(kNotTheirs);
    else
        putIn();
}

bool HeldKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_held.isEmpty()) {
        // Closed before the read (a sign-out hands over to the sign-in window): what is held
        // would go with the window unseen.
        refuse(kClosedBeforeRead);
        return QObject::eventFilter(watched, event);
    }
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched != m_box || !key || !m_waiting || !m_typable)
        return QObject::eventFilter(watched, event);
    const auto &press = static_cast<const QKeyEvent &>(*event);
    const std::optional<QString> held = heldAfter(press);
    if (!held)
        return QObject::eventFilter(watched, event);
    // A key that types belongs to the box, before any shortcut of the window around it (a
    // read-only box would let the shortcut have it).
    event->accept();
    if (event->type() == QEvent::KeyPress)
        setHeld(*held);
    return true;
}

std::optional<QString> HeldKeyboard::heldAfter(const QKeyEvent &key) const
{
    if (key.matches(QKeySequence::Paste))
        return m_held + QGuiApplication::clipboard()->text();
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (key.key()) {
    case Qt::Key_Backspace:
        // Only what was held: the stored text is not known yet.
        return withoutLastCharacter(m_held);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A box whose Return ends its typing (sends, in a chat) has nothing to end yet; Shift
        // breaks the line there as it does in the box.
        return m_box->keyReturnHandlerIsEnable && !(modifiers & Qt::ShiftModifier)
            ? m_held
            : m_held + QLatin1Char('\n');
    default:
        break;
    }
    const QString text = key.text();
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
        return std::nullopt;
    return m_held + text;
}

void HeldKeyboard::setHeld(const QString &held)
{
    if (held == m_held)
        return;
    if (m_held.isEmpty())
        m_placeholder = m_box->placeholderText();
    m_held = held;
    if (m_held.isEmpty()) {
        m_ticket.release();
        m_endAtOnce = false;
        if (m_window && m_window != m_box)
            m_window->removeEventFilter(this);
        m_window = nullptr;
    } else {
        if (m_atQuit == AtQuit::Waits && !m_ticket.active())
            m_ticket = WriteDrain::shared().enter(m_what);
        if (!m_window) {
            m_window = m_box->window();
            if (m_window != m_box)
                m_window->installEventFilter(this);
        }
    }
    // The box shows nothing of its record while it waits: the placeholder's place shows what is
    // held, in the placeholder's grey, for what is not in the text yet.
    m_box->setPlaceholderText(m_held.isEmpty() ? m_placeholder : m_held);
    if (shownChanged)
        shownChanged();
}

void HeldKeyboard::putIn()
{
    const QString held = m_held;
    const bool endAtOnce = m_endAtOnce;
    // Released only after the typing has ended and its write holds the quit in its place.
    WriteDrain::Ticket ticket = std::exchange(m_ticket, {});
    setHeld(QString());
    const QString stored = m_box->toPlainText();
    QTextCursor cursor(m_box->document());
    cursor.movePosition(QTextCursor::End);
    // The person typed without seeing the stored text: what they typed never runs on from it.
    const bool ownLine = !stored.isEmpty() && !stored.endsWith(QLatin1Char('\n'));
    // Inserted as an edit of the text, so the box reports it as the person's typing.
    cursor.insertText(ownLine ? QLatin1Char('\n') + held : held);
    if (m_box->hasFocus())
        m_box->setTextCursor(cursor);
    if ((endAtOnce || !m_box->hasFocus()) && m_box->endEditing_handler)
        m_box->endEditing_handler(m_box->toPlainText());
}

void HeldKeyboard::refuse(const char *reasonKey)
{
    const QString held = m_held;
    const QString message = SDLocalization::text(reasonKey).replace(QStringLiteral("%@"), m_what);
    setHeld(QString());
    // After the redraw that found them homeless: an alert waits for its answer, and the panel
    // must not be drawn again from inside its own drawing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message, held] { Alerts::showInfoMessage(message, held); },
        Qt::QueuedConnection);
}

} // namespace velmora
