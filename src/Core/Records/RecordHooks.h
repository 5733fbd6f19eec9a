#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// What the records need of the services built on top of them: the sync scheduler, the signed-in
// e-mail of the running sync, the view refresh and the card panel. App installs the real
// functions at start-up; until then (and for any member left empty) a call does nothing and
// the e-mail is absent.
//
// Thread: install() once at start-up or from a test; the calls may come from any thread (the
// key maps run on the sync thread) and run the installed function on the calling thread, so
// installed functions hop to the thread they need themselves.
class RecordHooks
{
public:
    struct Functions
    {
        // ServerAPI.shared.startSync(needFullSync:).
        std::function<void(bool needFullSync)> startSync;
        // SDSync.currentUserEmail: the e-mail of the signed-in account, absent when none.
        std::function<std::optional<QString>()> currentUserEmail;
        // SDChangingList.updateAll(): the task list and the navigator reload.
        std::function<void()> updateAll;
        // A card attachment link was removed by the user: the card panel drops its cover when it
        // shows a card whose cover is that link (without deleting a file).
        std::function<void(const QString &cardFileUid)> cardFileRemoved;
    };

    static void install(Functions functions);

    static void startSync(bool needFullSync);
    static std::optional<QString> currentUserEmail();
    static void updateAll();
    static void cardFileRemoved(const QString &cardFileUid);
    // A copy of what is installed.
    static Functions current();

    // Installs `functions` for its lifetime and puts the previous ones back (tests).
    class Scoped
    {
    public:
        explicit Scoped(Functions functions);
        ~Scoped();
        Scoped(const Scoped &) = delete;
        Scoped &operator=(const Scoped &) = delete;

    private:
        Functions m_previous;
    };

private:
    // A copy of one installed function, so it runs without the lock (the key maps ask for the
    // e-mail once per record: only that one is copied).
    template <typename F> static F pick(F Functions::*member);
};

} // namespace velmora
