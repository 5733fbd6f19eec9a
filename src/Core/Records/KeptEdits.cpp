#include "Core/Records/KeptEdits.h"

#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace velmora {

// The generation of each kept field, read by the attempts on the worker: an attempt whose
// generation is no longer the field's stores nothing.
struct KeptEdits::Generations
{
    std::mutex mutex;
    QHash<QString, quint64> current;
    quint64 next = 0;

    quint64 begin(const QString &key)
    {
        std::lock_guard lock(mutex);
        current.insert(key, ++next);
        return next;
    }
    void end(const QString &key, quint64 generation)
    {
        std::lock_guard lock(mutex);
        if (current.value(key) == generation)
            current.remove(key);
    }
    bool isCurrent(const QString &key, quint64 generation)
    {
        std::lock_guard lock(mutex);
        return current.value(key) == generation;
    }
};

namespace {

// The ends of each field ("kind/uid/field"): the one taken last and the newest written, and the
// keepers to tell of a newer written one. The ends of every screen meet here: the task panel and
// the list may both rename one task. The writes read it inside their transactions, on their
// workers.
struct EndLedger
{
    std::mutex mutex;
    quint64 last = 0;
    QHash<QString, quint64> taken;
    QHash<QString, quint64> written;
    std::vector<KeptEdits *> keepers;
};

EndLedger &ledger()
{
    static EndLedger l;
    return l;
}

} // namespace

KeptEdits::KeptEdits(WriteDrain *drain, QObject *parent)
    : QObject(parent)
    , m_generations(std::make_shared<Generations>())
    , m_worker(drain)
{
    // A child, so it moves with the keeper to the GUI thread.
    m_timer.setParent(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const auto now = m_now();
        for (Entry &entry : m_entries)
            if (!entry.running && entry.due <= now)
                attempt(entry);
        schedule();
    });
    // Quitting tries every kept edit once more; the drain waits for the attempts.
    (drain ? *drain : WriteDrain::shared()).addFlush(this, [this] { retryNow(); });
    EndLedger &l = ledger();
    std::lock_guard lock(l.mutex);
    l.keepers.push_back(this);
}

KeptEdits::~KeptEdits()
{
    // Gone from the ledger before QObject's destructor drops what was posted to it: nothing is
    // posted to it after.
    EndLedger &l = ledger();
    std::lock_guard lock(l.mutex);
    std::erase(l.keepers, this);
}

KeptEdits &KeptEdits::shared()
{
    // Never destroyed: its attempts may still report while the program's statics go. It lives
    // on the GUI thread, whichever thread asked first.
    static KeptEdits *keeper = [] {
        auto *made = new KeptEdits;
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *keeper;
}

QString KeptEdits::key(const QString &kind, const QString &uid, const QString &field)
{
    return kind + QLatin1Char('/') + uid + QLatin1Char('/') + field;
}

QString KeptEdits::describe(const QString &format, const QString &text)
{
    constexpr qsizetype kLongest = 60;
    QString line = text.simplified();
    if (line.size() > kLongest)
        line = line.left(kLongest - 1).trimmed() + QChar(0x2026);
    QString filled = format;
    return filled.replace(QStringLiteral("%@"), line);
}

KeptEdits::Edit KeptEdits::typed(const QString &kind, const QString &uid, const QString &field,
    const QString &text, const QString &format)
{
    Edit edit;
    edit.kind = kind;
    edit.uid = uid;
    edit.field = field;
    edit.text = text;
    edit.what = describe(format, text);
    return edit;
}

KeptEdits::Shown KeptEdits::shown(const Entry &entry)
{
    return { key(entry.edit.kind, entry.edit.uid, entry.edit.field), entry.edit.kind,
        entry.edit.uid, entry.edit.field, entry.edit.text, entry.edit.what, entry.reason,
        entry.failures };
}

quint64 KeptEdits::nextEnd(const QString &kind, const QString &uid, const QString &field)
{
    // Taken, not written: a text its screen never writes (an emptied title put back) must not
    // take the place of a kept one, which would then be neither stored nor shown.
    EndLedger &l = ledger();
    std::lock_guard lock(l.mutex);
    const quint64 end = ++l.last;
    l.taken.insert(key(kind, uid, field), end);
    return end;
}

bool KeptEdits::isNewest(
    const QString &kind, const QString &uid, const QString &field, quint64 end)
{
    return written(key(kind, uid, field), end);
}

bool KeptEdits::written(const QString &k, std::optional<quint64> end)
{
    EndLedger &l = ledger();
    std::lock_guard lock(l.mutex);
    if (!end) {
        const auto taken = l.taken.constFind(k);
        if (taken == l.taken.constEnd())
            return true;
        end = *taken;
    }
    quint64 &newest = l.written[k];
    if (newest > *end)
        return false;
    if (*end == newest)
        return true;
    newest = *end;
    // Told later, on each keeper's thread: the end is often written while its screen is inside
    // a field's end, which the keeper's changed() must not enter. Until then the older edit is
    // hidden (text(), edits()) and stores nothing (its `wanted`).
    for (KeptEdits *keeper : l.keepers)
        QMetaObject::invokeMethod(
            keeper, [keeper, k] { keeper->dropOutdated(k); }, Qt::QueuedConnection);
    return true;
}

bool KeptEdits::older(const Edit &edit)
{
    if (edit.end == 0)
        return false;
    EndLedger &l = ledger();
    std::lock_guard lock(l.mutex);
    return l.written.value(key(edit.kind, edit.uid, edit.field), 0) > edit.end;
}

void KeptEdits::dropOutdated(const QString &k)
{
    auto it = find(k);
    if (it == m_entries.end() || !older(it->edit))
        return;
    VLOG_I(QStringLiteral("the kept change %1 went: a newer one of the field came").arg(k));
    m_generations->end(k, it->generation);
    m_entries.erase(it);
    schedule();
    Q_EMIT changed();
}

std::vector<KeptEdits::Entry>::iterator KeptEdits::find(const QString &key)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&key](const Entry &entry) {
        return KeptEdits::key(entry.edit.kind, entry.edit.uid, entry.edit.field) == key;
    });
}

KeptEdits::Refusal KeptEdits::refused(Edit edit, const EditOutcome &failure)
{
    // An older end is let go as keep() lets it go, whatever the cause.
    if (!older(edit) && (failure.ok() || !failure.mayClear))
        return Refusal::Final;
    return keep(std::move(edit), failure);
}

KeptEdits::Refusal KeptEdits::keep(Edit edit, const EditOutcome &failure)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString k = key(edit.kind, edit.uid, edit.field);
    if (older(edit)) {
        // Kept, it would be written again over what was typed after it.
        VLOG_I(QStringLiteral("the change %1 was refused after a newer one of the field came: "
                              "not kept")
                   .arg(k));
        return Refusal::Older;
    }
    // Kept, it is an end on its way: older ones of its field store nothing from here on.
    if (edit.end != 0)
        static_cast<void>(isNewest(edit.kind, edit.uid, edit.field, edit.end));
    Entry entry;
    entry.edit = std::move(edit);
    entry.reason = failure.reason;
    entry.failures = 1;
    entry.generation = m_generations->begin(k);
    entry.due = m_now() + delayAfter(1);
    VLOG_I(QStringLiteral("the change %1 was refused and is kept to be written again: %2")
               .arg(k, failure.detail));
    if (auto it = find(k); it != m_entries.end())
        *it = std::move(entry);
    else
        m_entries.push_back(std::move(entry));
    schedule();
    Q_EMIT changed();
    return Refusal::Kept;
}

void KeptEdits::onItsWay(const QString &kind, const QString &uid, const QString &field)
{
    static_cast<void>(written(key(kind, uid, field), std::nullopt));
}

void KeptEdits::supersede(const QString &kind, const QString &uid, const QString &field)
{
    const QString k = key(kind, uid, field);
    // The screen posts the write of the end it took last: another screen's older write still on
    // its way stores nothing over it.
    onItsWay(kind, uid, field);
    auto it = find(k);
    if (it == m_entries.end())
        return;
    m_generations->end(k, it->generation);
    m_entries.erase(it);
    schedule();
    Q_EMIT changed();
}

void KeptEdits::drop(const QString &key)
{
    auto it = find(key);
    if (it == m_entries.end())
        return;
    const Shown edit = shown(*it);
    m_generations->end(key, it->generation);
    m_entries.erase(it);
    VLOG_I(QStringLiteral("the kept change %1 was dropped").arg(key));
    schedule();
    Q_EMIT changed();
    Q_EMIT dropped(edit, QString());
}

void KeptEdits::forgetAll()
{
    {
        std::lock_guard lock(m_generations->mutex);
        m_generations->current.clear();
    }
    QMetaObject::invokeMethod(this, [this] { purgeForgotten(); }, Qt::QueuedConnection);
}

void KeptEdits::purgeForgotten()
{
    const auto gone = std::remove_if(m_entries.begin(), m_entries.end(), [this](const Entry &e) {
        return !m_generations->isCurrent(key(e.edit.kind, e.edit.uid, e.edit.field), e.generation);
    });
    if (gone == m_entries.end())
        return;
    m_entries.erase(gone, m_entries.end());
    schedule();
    Q_EMIT changed();
}

void KeptEdits::retryNow()
{
    for (Entry &entry : m_entries)
        if (!entry.running)
            attempt(entry);
    schedule();
}

void KeptEdits::writeSucceeded()
{
    if (m_entries.empty())
        return;
    // A burst of writes gives one round of attempts.
    const auto now = m_now();
    if (m_lastNudge && now - *m_lastNudge < m_first)
        return;
    m_lastNudge = now;
    retryNow();
}

std::vector<KeptEdits::Shown> KeptEdits::edits() const
{
    std::vector<Shown> list;
    list.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        if (!older(entry.edit))
            list.push_back(shown(entry));
    return list;
}

bool KeptEdits::keptFor(const QString &reason) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
        [&reason](const Entry &entry) { return entry.reason == reason && !older(entry.edit); });
}

std::optional<QString> KeptEdits::text(
    const QString &kind, const QString &uid, const QString &field) const
{
    for (const Entry &entry : m_entries)
        if (entry.edit.uid == uid && entry.edit.field == field && entry.edit.kind == kind)
            return older(entry.edit) ? std::nullopt : std::optional(entry.edit.text);
    return std::nullopt;
}

void KeptEdits::setDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_first = first;
    m_longest = std::max(first, longest);
}

void KeptEdits::setMonotonicClock(MonotonicClock clock)
{
    m_now = std::move(clock);
}

std::chrono::milliseconds KeptEdits::delayAfter(int failures) const
{
    std::chrono::milliseconds delay = m_first;
    for (int i = 1; i < failures && delay < m_longest; ++i)
        delay *= 2;
    return std::min(delay, m_longest);
}

bool KeptEdits::idle() const
{
    return m_running == 0;
}

void KeptEdits::attempt(Entry &entry)
{
    entry.running = true;
    ++m_running;
    const QString k = key(entry.edit.kind, entry.edit.uid, entry.edit.field);
    const quint64 generation = entry.generation;
    const std::shared_ptr<Generations> generations = m_generations;
    const Edit &edit = entry.edit;
    const Wanted wanted = [generations, k, generation, kind = edit.kind, uid = edit.uid,
                              field = edit.field, end = edit.end] {
        return generations->isCurrent(k, generation)
            && (end == 0 || isNewest(kind, uid, field, end));
    };
    const std::function<EditOutcome(const Wanted &)> write = entry.edit.write;
    m_worker.submit<EditOutcome>(
        this,
        [write, wanted]() -> EditOutcome {
            // Replaced or dropped while it waited: nothing to write.
            if (!wanted() || !write)
                return EditOutcome();
            return write(wanted);
        },
        [this, k, generation](EditOutcome outcome) { finished(k, generation, outcome); },
        // Replaced, dropped or forgotten meanwhile, the attempt stores nothing: no longer an
        // edit the quit names.
        entry.edit.what, wanted);
}

void KeptEdits::finished(const QString &k, quint64 generation, const EditOutcome &outcome)
{
    --m_running;
    auto it = find(k);
    // Replaced, dropped or forgotten meanwhile: what it did is the newer edit's business.
    if (it == m_entries.end() || it->generation != generation
        || !m_generations->isCurrent(k, generation))
        return;
    it->running = false;
    // A newer end of the field came while it was tried: it stored nothing over it (its `wanted`
    // said no), and goes as it would have gone had the end come first.
    if (older(it->edit)) {
        dropOutdated(k);
        return;
    }
    if (outcome.kind == EditOutcome::Kind::Failed && outcome.mayClear) {
        ++it->failures;
        if (!outcome.reason.isEmpty())
            it->reason = outcome.reason;
        it->due = m_now() + delayAfter(it->failures);
        VLOG_I(QStringLiteral("the kept change %1 was refused again (%2 times): %3")
                   .arg(k)
                   .arg(it->failures)
                   .arg(outcome.detail));
        schedule();
        Q_EMIT changed();
        return;
    }
    const Shown edit = shown(*it);
    m_generations->end(k, generation);
    m_entries.erase(it);
    schedule();
    if (outcome.ok()) {
        VLOG_I(QStringLiteral("the kept change %1 was stored").arg(k));
        Q_EMIT changed();
        Q_EMIT stored(edit);
        // The cause cleared: the others need not wait for their turn.
        retryNow();
        return;
    }
    VLOG_W(QStringLiteral("the kept change %1 was given up: %2")
               .arg(k, outcome.detail.isEmpty() ? outcome.message : outcome.detail));
    QString message = outcome.message;
    if (message.isEmpty())
        message = EditOutcome::failedMessage();
    Q_EMIT changed();
    Q_EMIT dropped(edit, message);
}

void KeptEdits::schedule()
{
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const Entry &entry : m_entries)
        if (!entry.running && (!next || entry.due < *next))
            next = entry.due;
    if (!next) {
        m_timer.stop();
        return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        *next - m_now());
    m_timer.start(std::max(std::chrono::milliseconds(0), wait));
}

} // namespace velmora
