#include "Controls/UnsavedChangesQuestion.h"

#include "Controls/Alerts.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Records/UnsavedAtQuit.h"

#include <QObject>

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

bool nothingNamed(const std::vector<KeptEdits::Shown> &refused, const WriteDrain::Work &pending)
{
    return refused.empty() && pending.named.isEmpty() && pending.unnamed == 0;
}

bool showsTheSame(const AlertPresenter::Request &a, const AlertPresenter::Request &b)
{
    return a.messageText == b.messageText && a.informativeText == b.informativeText
        && a.buttons == b.buttons;
}

} // namespace

QStringList UnsavedChangesQuestion::names(
    const std::vector<KeptEdits::Shown> &refused, const WriteDrain::Work &pending)
{
    // A write named as another change is that change: a kept edit's attempt, its screen's own
    // write of it at the quit, or the write just refused, whose ticket goes a moment after its
    // answer (the edit is kept by then). Named once.
    QStringList names;
    for (const KeptEdits::Shown &edit : refused)
        if (!names.contains(edit.what))
            names << edit.what;
    for (const QString &what : pending.named)
        if (!names.contains(what))
            names << what;
    return names;
}

AlertPresenter::Request UnsavedChangesQuestion::request(const Texts &texts,
    const std::vector<KeptEdits::Shown> &refused, const WriteDrain::Work &pending)
{
    const UnsavedAtQuit::Listed listed = UnsavedAtQuit::list(names(refused, pending), pending.unnamed);
    AlertPresenter::Request question;
    question.style = AlertPresenter::Style::Warning;
    question.messageText = refused.empty() ? texts.pending : texts.refused;
    question.messageText.replace(QStringLiteral("%@"), listed.named);
    if (listed.more > 0) {
        question.informativeText = SDLoc::STR_KEPT_MORE();
        question.informativeText.replace(QStringLiteral("%@"), QString::number(listed.more));
    }
    question.buttons = { refused.empty() ? texts.wait : texts.tryAgain, texts.withoutThem };
    // Escape or closing the question tries again, or stays where staying is offered: nothing is
    // given up without a choice.
    question.escapeButton = 0;
    if (!texts.stay.isEmpty()) {
        question.buttons << texts.stay;
        question.escapeButton = 2;
    }
    return question;
}

UnsavedChangesQuestion::Answer UnsavedChangesQuestion::ask(
    const Texts &texts, KeptEdits &keeper, WriteDrain &drain)
{
    return ask(texts, keeper, drain, [&keeper](const WriteDrain::Work &) { return keeper.edits(); });
}

UnsavedChangesQuestion::Answer UnsavedChangesQuestion::ask(
    const Texts &texts, KeptEdits &keeper, WriteDrain &drain, const Refused &refusedNow)
{
    for (;;) {
        const WriteDrain::Work pending = drain.pendingWork();
        const std::vector<KeptEdits::Shown> refused = refusedNow(pending);
        if (nothingNamed(refused, pending))
            return Answer::AllStored;
        AlertPresenter::Request shown = request(texts, refused, pending);
        QStringList shownNames = names(refused, pending);
        bool allStored = false;
        AlertPresenter::Open *open = nullptr;
        // What the question follows dies with this round: nothing reaches it after the answer.
        QObject round;
        const std::function<void()> follow = [&] {
            if (!open || allStored)
                return;
            const WriteDrain::Work pendingNow = drain.pendingWork();
            const std::vector<KeptEdits::Shown> refusedThen = refusedNow(pendingNow);
            if (nothingNamed(refusedThen, pendingNow)) {
                allStored = true;
                VLOG_I(QStringLiteral("every change the question named was stored: it closes"));
                open->close(0);
                return;
            }
            const AlertPresenter::Request now = request(texts, refusedThen, pendingNow);
            if (showsTheSame(now, shown))
                return;
            open->update(now);
            shown = now;
            shownNames = names(refusedThen, pendingNow);
        };
        // A write that ends (a kept edit's attempt, a screen's write) is followed through the
        // drain; the keeper says when an edit is kept, stored or given up.
        std::function<void()> followTheDrain;
        followTheDrain = [&] {
            follow();
            drain.whenChanged(&round, followTheDrain);
        };
        AlertPresenter::Request question = shown;
        question.opened = [&](AlertPresenter::Open &shownNow) {
            open = &shownNow;
            QObject::connect(&keeper, &KeptEdits::changed, &round, follow, Qt::QueuedConnection);
            // Whatever changed between the question's making and its showing.
            followTheDrain();
        };
        const int answer = Alerts::presenter().runModal(question);
        open = nullptr;
        if (allStored)
            return Answer::AllStored;
        // Dismissed without a button (-1): as Escape.
        const bool staying = !texts.stay.isEmpty();
        if (answer == 2 || (answer < 0 && staying))
            return staying ? Answer::Stay : Answer::TryAgain;
        if (answer != 1)
            return Answer::TryAgain;
        // A write still under way when the question came may have been refused as it was
        // answered: what it names now was only counted then, and is not given up unseen.
        const WriteDrain::Work pendingNow = drain.pendingWork();
        const QStringList now = names(refusedNow(pendingNow), pendingNow);
        if (std::any_of(now.begin(), now.end(),
                [&shownNames](const QString &name) { return !shownNames.contains(name); })) {
            VLOG_I(QStringLiteral("more changes were refused as the question was answered"));
            continue;
        }
        return Answer::WithoutThem;
    }
}

} // namespace velmora
