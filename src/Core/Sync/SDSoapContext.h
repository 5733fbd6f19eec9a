#pragma once

#include "Core/Files/DataFolder.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmora {

class DbQueue;
class SDSyncSettings;
class SDUserDefaults;

// Everything a sync server message needs besides its own body: where and how it is sent, and
// the collaborators and hooks its reply object uses. A plain value, copied into each message;
// App installs the program's one with setShared(), tests build their own.
//
// Thread: shared() and setShared() may be called from any thread. The hooks are called on the
// thread that owns the request's network manager, while its reply is applied; they must not
// block on that thread's event loop.
struct SDSoapContext
{
    // --- Sending ---
    // The server's base address (https, or http to a loopback host; ending in "/"). None:
    // Constants::syncUrl(), read anew for every request.
    std::optional<QString> baseUrl;
    // Each transfer fails with a time-out when no byte moves for this long.
    std::chrono::milliseconds inMemoryTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds fileTimeout{std::chrono::seconds(240)};
    // Largest reply read in memory, before and after inflating.
    qint64 maxInMemoryReplyBytes = 64LL * 1024 * 1024;
    // Largest change document written to its file, after inflating.
    qint64 maxChangeDocumentBytes = 4LL * 1024 * 1024 * 1024;

    // --- Debug copies ---
    // Write "request_"/"response_" + action + ".json" to the log folder, secrets masked.
    // None: the setting syncDebugCopies (off when unset).
    std::optional<bool> debugCopies;
    // None: DataFolder::shared().
    std::optional<DataFolder> dataFolder;

    // --- What the replies use; null: the shared instance ---
    SDUserDefaults *defaults = nullptr;
    SDSyncSettings *syncSettings = nullptr;
    DbQueue *dbQueue = nullptr; // null: DatabaseSetup::dbQueue()

    // --- Hooks into parts built elsewhere; an unset hook is skipped ---
    // The sync scheduler learns the session id a CreateSession reply brought
    // (ServerAPI::setUidSession).
    std::function<void(const std::optional<QString> &uidSession)> setUidSession;
    // The navigator reloads its sections after the organisation's employees changed
    // (SDChangingList::updateNavigator). Must return at once.
    std::function<void()> updateNavigator;
    // A message's reply was read and accepted (not one carrying an error code): after a time
    // the server could not be reached, what waits for it goes at once
    // (ServerAPI::serverAnswered). Any thread; must return at once.
    std::function<void()> serverAnswered;
    // A pending invitation into a team arrived: the "invite_info" object of the sign-in check
    // reply, unchanged (InviteInfo(dic:), which keeps one pending invitation and presents it).
    std::function<void(const QJsonObject &inviteInfo)> inviteInfo;

    SDUserDefaults &userDefaults() const;
    SDSyncSettings &settings() const;
    DbQueue *queue() const;
    DataFolder folder() const;
    QString syncUrl() const;

    static SDSoapContext shared();
    static void setShared(SDSoapContext context);
};

} // namespace velmora
