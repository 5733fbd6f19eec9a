#pragma once

#include "Core/Files/DataFolder.h"

#include <QString>

#include <chrono>
#include <optional>

namespace velmora {

class DbQueue;
class SDUserDefaults;

// Where and how attachments and user photos travel: the server's base address, the data folder
// that holds the files, the database queue of their rows, and the transfer limits. A plain value,
// copied into each transfer agent; App passes the program's one, tests build their own.
//
// Thread: a value; the accessors may be called from any thread.
struct FileTransferContext
{
    // The server's base address (https, or http to a loopback host; ending in "/"). None:
    // Constants::syncUrl(), read anew for every request.
    std::optional<QString> baseUrl;
    // None: DataFolder::shared().
    std::optional<DataFolder> dataFolder;
    // Null: DatabaseSetup::dbQueue().
    DbQueue *dbQueue = nullptr;
    // Null: SDUserDefaults::shared() (the signed-in login sent with photos).
    SDUserDefaults *defaults = nullptr;
    // A transfer fails as timed out when no byte moves for this long.
    std::chrono::milliseconds idleTimeout { std::chrono::seconds(15) };
    // Largest JSON reply of an upload kept in memory, before and after inflating.
    qint64 maxReplyBytes = 4LL * 1024 * 1024;

    QString syncUrl() const;
    DataFolder folder() const;
    DbQueue *queue() const;
    SDUserDefaults &userDefaults() const;
};

} // namespace velmora
