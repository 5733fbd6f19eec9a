#include "Controls/TypingSession.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <mutex>
#include <utility>

namespace velmora {

namespace {

// The serial of the last end handed on, per field of a record ("kind/uid/field"). The ends of
// every session meet here: the panel and the list may both rename one task. The writes read it
// inside their transactions, on their workers.
struct EndLedger
{
    std::mutex mutex;
    quint64 last = 0;
    QHash<QString, quint64> newest;
};

EndLedger &ledger()
{
    static EndLedger l;
    return l;
}

QString ledgerKey(const QString &kind, const QString &uid, const QString &field)
{
    return kind + QLatin1Char('/') + uid + QLatin1Char('/') + field;
}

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
    {
        EndLedger &l = ledger();
        std::lock_guard lock(l.mutex);
        done.serial = ++l.last;
        l.newest.insert(ledgerKey(m_kind, typing.uid, m_field), done.serial);
    }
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

bool TypingSession::isNewest(
    const QString &kind, const QString &uid, const QString &field, quint64 serial)
{
    EndLedger &l = ledger();
    std::lock_guard lock(l.mutex);
    return l.newest.value(ledgerKey(kind, uid, field), 0) <= serial;
}

bool TypingSession::isNewest(const End &end)
{
    return isNewest(end.kind, end.uid, end.field, end.serial);
}

} // namespace velmora
