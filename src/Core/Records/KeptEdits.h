#pragma once

#include "Core/Records/EditWorker.h"
#include "Core/Records/RecordEdit.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class WriteDrain;

// The edits the database refused for a cause that can clear (a full disk, another program
// holding the database, a disk error, no right to write the file): kept with what was typed,
// written again on their own, and listed for the person until they are stored or dropped.
//
// A screen whose write was refused hands the same write to refused(), which keeps it when the
// cause may clear (EditOutcome::mayClear); keep() keeps it whatever the cause (a message kept for
// its chat). The screen shows the kept text in place of the stored one (text()) and follows
// stored() and dropped(). Each kept edit is tried again after a bounded back-off (first delay,
// doubled at each failure up to the longest), at once when another write succeeded
// (writeSucceeded()), when the person asks (retryNow()), at quit (the write drain's flush) and
// as soon as their cause clears (DiskRoomWatch, DatabaseLockWatch).
// A write that fails for a cause that does not clear, is refused or finds its record gone is
// given up: dropped() carries the message for the person.
//
// Each kept edit is one field of one record (its key). The texts ended in a field take their
// places among the field's ends (nextEnd()), in the order they were ended, whichever screen
// ended them; a refused edit carries its end. An end counts once it is written: its write asks
// isNewest() inside its transaction, its screen supersedes the kept edit as it posts the write
// (supersede()), or it is kept. An end that is never written (an emptied title that is put back,
// a name refused as invalid) leaves a kept edit of its field as it was, to be stored once the
// database lets go. An older end never stores over a newer written one, whichever order the
// writes, refusals and retries come in: an edit refused after a newer end of its field was
// written is not kept (refused() and keep() answer Older, and the screen says nothing of it),
// and a kept edit stores nothing once a newer end is written (`wanted`, checked inside the
// write's transaction, turns false) and goes without a word. supersede() drops a kept edit at
// once, also for a write that takes no end.
//
// Thread: the GUI thread, except wanted() and forgetAll(), which any thread may call. The
// writes run on the keeper's own worker; each holds a ticket of the write drain while it runs.
class KeptEdits : public QObject
{
    Q_OBJECT

public:
    // Whether this attempt is still the edit kept: false once it was replaced, dropped or
    // forgotten. Call it inside the write's transaction and store nothing when false.
    using Wanted = std::function<bool()>;

    struct Edit
    {
        // The record and its field: "task", a uid, "name" / "comment" / "new".
        QString kind;
        QString uid;
        QString field;
        // What was typed (shown again in place of the stored value).
        QString text;
        // For the person, in the interface language: what is not saved yet ("the title “…”").
        QString what;
        // Its place among the ends of its field (nextEnd()), taken when the text was ended,
        // before its first write was posted. 0: no end of the field ever replaces it (a message
        // sent, a check list's changes, a record's first write under a uid of its own).
        quint64 end = 0;
        // Writes the edit again; runs on the keeper's worker, outside any block. The outcome
        // decides: stored (ok), kept (Failed and mayClear) or given up (anything else).
        std::function<EditOutcome(const Wanted &wanted)> write;
    };

    // What refused() or keep() did with a refused edit.
    enum class Refusal {
        // Kept: tried again, listed; the screen shows its text in place of the stored one.
        Kept,
        // A newer end of its field came since: nothing is kept and nothing is told; the newer end
        // decides what is stored and shown.
        Older,
        // Its cause does not clear: nothing is kept; the screen tells the person.
        Final,
    };

    // A kept edit as the list shows it.
    struct Shown
    {
        QString key;
        QString kind;
        QString uid;
        QString field;
        QString text;
        QString what;
        // The cause of the last refusal, as a sentence in the interface language.
        QString reason;
        int attempts = 0;
    };

    // `drain` null: the program's (WriteDrain::shared()); quit tries every kept edit once more.
    explicit KeptEdits(WriteDrain *drain = nullptr, QObject *parent = nullptr);
    ~KeptEdits() override;

    // The keeper the program's screens share (made on the GUI thread by App's wiring).
    static KeptEdits &shared();

    static QString key(const QString &kind, const QString &uid, const QString &field);
    // `format`'s "%@" filled with `text` on one line, cut short when long: what a kept edit is,
    // for the list of kept edits ("the title “%@”").
    static QString describe(const QString &format, const QString &text);
    // The edit of `text` typed into `field` of the record `kind`/`uid`, named for the person by
    // `format` (describe()); its write is the caller's.
    static Edit typed(const QString &kind, const QString &uid, const QString &field,
        const QString &text, const QString &format);

    // The next end of a field of a record: a text ended there (Return, the focus leaving, a
    // quit) takes it before its write is posted. It supersedes nothing until it is written
    // (isNewest(), supersede(), keep()): an end that is never written leaves the kept edit of its
    // field as it was. Any thread.
    static quint64 nextEnd(const QString &kind, const QString &uid, const QString &field);
    // Whether the write of `end` may store: no newer end of the field was written. A write asks
    // it inside its transaction, and from then on `end` counts as written: kept edits of the
    // field with an older end go without a word and store nothing. Any thread.
    static bool isNewest(
        const QString &kind, const QString &uid, const QString &field, quint64 end);
    // `edit`'s first write was refused with `failure`: unless a newer end of its field came
    // since (Older), kept when the cause may clear (keep(), Kept), else not (Final).
    Refusal refused(Edit edit, const EditOutcome &failure);
    // Keeps `edit` after `failure` (its reason is shown), replacing a kept edit of the same
    // field, and tries it again after the first delay (Kept); unless a newer end of its field
    // came since (Older: nothing is kept).
    Refusal keep(Edit edit, const EditOutcome &failure);
    // The write of the end taken last for the field is posted: it counts as written (older ends
    // of the field still on their way store nothing, kept ones go without a word). Any thread.
    static void onItsWay(const QString &kind, const QString &uid, const QString &field);
    // A newer write of the field is on its way (onItsWay()): the kept one goes, without a word,
    // also one that takes no end.
    void supersede(const QString &kind, const QString &uid, const QString &field);
    // The person drops the kept edit: nothing of it is stored from now on; dropped() follows.
    void drop(const QString &key);
    // Every kept edit goes without a word, at once (the local data is being wiped). Any thread.
    void forgetAll();
    // Tries every kept edit now (the person asked, or quit).
    void retryNow();
    // A write elsewhere succeeded: the cause may have cleared, so kept edits are tried now
    // (at most once per first delay).
    void writeSucceeded();

    bool isEmpty() const { return m_entries.empty(); }
    // An edit is kept after a refusal for `reason` (DatabaseFailure::reason()).
    bool keptFor(const QString &reason) const;
    std::vector<Shown> edits() const;
    // The kept text of a field, when one is kept (and no newer end of the field was written).
    std::optional<QString> text(const QString &kind, const QString &uid, const QString &field) const;

    // The back-off: the first delay and the longest (tests shorten them).
    void setDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // The delay after `failures` refusals in a row (1 = the first delay).
    std::chrono::milliseconds delayAfter(int failures) const;
    // No attempt is on its way.
    bool idle() const;

    // The monotonic clock the back-off and the nudge throttle read (tests start it where a
    // machine booted a minute ago would).
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
    void setMonotonicClock(MonotonicClock clock);

Q_SIGNALS:
    // The list changed: kept, tried, stored or dropped.
    void changed();
    // A kept edit was stored.
    void stored(const velmora::KeptEdits::Shown &edit);
    // A kept edit went without being stored: the person dropped it (`message` empty) or it was
    // given up (`message` says why, in the interface language).
    void dropped(const velmora::KeptEdits::Shown &edit, const QString &message);

private:
    struct Entry
    {
        Edit edit;
        QString reason;
        int failures = 0;
        quint64 generation = 0;
        bool running = false;
        std::chrono::steady_clock::time_point due;
    };
    struct Generations;

    std::vector<Entry>::iterator find(const QString &key);
    static Shown shown(const Entry &entry);
    // A newer end of the edit's field was written: it is kept no more and stores nothing.
    static bool older(const Edit &edit);
    // Counts `end` (none: the end taken last) of the field `k` as written, unless a newer one
    // was (false); keepers with an older end of the field are told.
    static bool written(const QString &k, std::optional<quint64> end);
    void dropOutdated(const QString &key);
    void attempt(Entry &entry);
    void finished(const QString &key, quint64 generation, const EditOutcome &outcome);
    void schedule();
    void purgeForgotten();

    std::shared_ptr<Generations> m_generations;
    std::vector<Entry> m_entries;
    EditWorker m_worker;
    QTimer m_timer;
    int m_running = 0;
    std::chrono::milliseconds m_first { 2000 };
    std::chrono::milliseconds m_longest { 60000 };
    MonotonicClock m_now = [] { return std::chrono::steady_clock::now(); };
    // Empty until the first nudge: the first one always passes, however long ago the clock's
    // epoch (the machine's boot) was.
    std::optional<std::chrono::steady_clock::time_point> m_lastNudge;
};

} // namespace velmora
