#pragma once

#include "Controls/AlertPresenter.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

// The question asked before the program or the account goes while changes are not stored yet:
// the edits the database refused (kept and tried again) and the writes still pending, each named
// once (the first five, the rest counted). The first button tries again (it waits, when nothing
// was refused), as Escape and closing do: nothing is given up without a choice. The second goes
// on without them. Where the person may also stay (a sign-out), a third button stays, and Escape
// and closing stay then: everything as it was.
//
// While it is open it follows its cause: a change stored meanwhile leaves it, one refused
// meanwhile joins it, and once nothing it named is left it closes itself.
//
// The texts are the caller's (the quit's, a sign-out's), each filled with the names at "%@".
//
// Thread: GUI thread.
class UnsavedChangesQuestion
{
public:
    struct Texts
    {
        // The question when some edit was refused, and when only writes are still pending.
        QString refused;
        QString pending;
        // The first button, in the same two cases; the second button.
        QString tryAgain;
        QString wait;
        QString withoutThem;
        // The third button, when not empty: nothing goes, and nothing is waited for.
        QString stay;
    };

    enum class Answer
    {
        TryAgain,    // the first button (Escape and closing without a third)
        WithoutThem, // the second button
        Stay,        // the third button, Escape, closing
        AllStored,   // nothing it named was left: closed by itself, or never shown
    };

    // Every change not stored that has a name, each once: the refused edits, then the writes
    // still pending (a write named as a refused edit is that edit).
    static QStringList names(const std::vector<KeptEdits::Shown> &refused,
        const WriteDrain::Work &pending);
    // The question for them.
    static AlertPresenter::Request request(const Texts &texts,
        const std::vector<KeptEdits::Shown> &refused, const WriteDrain::Work &pending);

    // Asks about what `keeper` refuses and `drain` writes now, through the alerts' presenter,
    // following them while open. "Without them" holds only for what the question named when it
    // was chosen: a change that came in that moment is shown again first.
    static Answer ask(const Texts &texts, KeptEdits &keeper, WriteDrain &drain);

    // What counts as refused now, given the writes pending now: the keeper's edits, and what a
    // caller counts on top of them (an edit kept before a flush whose write is under way again).
    using Refused = std::function<std::vector<KeptEdits::Shown>(const WriteDrain::Work &pending)>;
    // The same, with the refused edits as `refused` tells them (read again as the keeper or the
    // drain changes).
    static Answer ask(const Texts &texts, KeptEdits &keeper, WriteDrain &drain,
        const Refused &refused);
};

} // namespace velmora
