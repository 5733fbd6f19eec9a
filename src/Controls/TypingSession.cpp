#include "Controls/TypingSession.h"

#include "Core/Records/KeptEdits.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace velmora {

namespace {

void assertGuiThread()
{
    Q_ASSERT(!QCoreApplication::instance()
        || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

TypingSession::TypingSession(QString kind, QString field)
    : m_kind(std::move(kind))
    , m_field(std::move(field))
{ }

void TypingSession::put(const QString &text)
{
    if (m_fieldText == text)
        return;
    m_fieldText = text;
    if (display)
        display(text);
}

void TypingSession::show(const QString &uid, const QString &text, const QVariant &context)
{
    assertGuiThread();
    // What was typed for the record shown before goes to that record, before the field turns.
    if (m_typing && m_typing->uid != uid)
        end(Cause::RecordChanged);
    m_shownUid = uid;
    m_shownText = text;
    m_shownContext = context;
    if (m_typing)
        return;
    put(text);
}

void TypingSession::typed(const QString &text)
{
    assertGuiThread();
    if (!m_typing && !m_shownUid.isEmpty())
        m_typing = Typing { m_shownUid, m_fieldText, m_shownContext };
    m_fieldText = text;
}

std::optional<TypingSession::End> TypingSession::end(Cause cause)
{
    assertGuiThread();
    if (!m_typing)
        return std::nullopt;
    // Closed before anything is written: the write may redraw the screen, which shows the
    // record again through show().
    const Typing typing = std::move(*m_typing);
    m_typing.reset();
    if (m_fieldText == typing.loaded) {
        // Nothing typed stays: the field shows its record as it is now (a sync may have changed
        // it meanwhile), so the next typing starts from that and never writes the old text back.
        // A field turning to another record shows that one next.
        if (cause != Cause::RecordChanged && m_shownUid == typing.uid)
            put(m_shownText);
        return std::nullopt;
    }
    End done;
    done.kind = m_kind;
    done.uid = typing.uid;
    done.field = m_field;
    done.text = m_fieldText;
    done.loaded = typing.loaded;
    done.context = typing.context;
    done.cause = cause;
    done.serial = KeptEdits::nextEnd(m_kind, typing.uid, m_field);
    if (write)
        write(done);
    return done;
}

void TypingSession::cancel()
{
    assertGuiThread();
    m_typing.reset();
    put(m_shownText);
}

bool TypingSession::isNewest(const End &end)
{
    return KeptEdits::isNewest(end.kind, end.uid, end.field, end.serial);
}

} // namespace velmora
