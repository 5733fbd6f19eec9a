#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Rem.h"
#include "Core/Utils/Result.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

class Database;
class DbQueue;
class SDSyncSettings;

// The body of the PutAll message: every record changed here (usn 0) or asked for by the server
// (needSendObject 1) that is not a draft, in eleven lists; the uids of the removal tables but
// FileRem in ten lists (FileRem goes with ProcessAll); the changed synchronised settings; the push
// token when one is known.
//
// Building reads and changes nothing: the server's resend requests (needSendObject) stay set
// until the sync run clears the marks the transport reports (SyncTransport::ForcedSend) after the
// server accepted the PutAll, so a failed upload sends them again. The message class wraps the built body; the applier of the reply takes `sent` to
// know which local edits went out (see SDJSONParser2).
//
// Thread: any thread; every list is read in its own block on the queue, so an edit made between
// two lists lands in the next PutAll at the latest.
class SDPutAllBody
{
public:
    // What one body carried, by list key ("tasks", "emps", …).
    struct Sent
    {
        QHash<QString, QSet<QString>> records; // uids of the records listed
        QHash<QString, QStringList> forced; // uids listed because needSendObject was set
        QHash<QString, QStringList> removals; // removal list key → uids
        bool settings = false;

        bool contains(const QString &listKey, const QString &uid) const
        {
            const auto it = records.constFind(listKey);
            return it != records.constEnd() && it->contains(uid);
        }
    };

    struct Built
    {
        QJsonObject body;
        Sent sent;
        // The body as sent: compact JSON text.
        QString jsonString() const;
    };

    struct RecordList
    {
        QString key;
        const EntityWithUid::Meta *meta = nullptr;
    };
    struct RemovalList
    {
        QString key;
        const Rem::Meta *meta = nullptr;
    };

    // The eleven record lists and ten removal lists, in the order the body lists them. The record
    // lists are the one table of record classes and list keys: ProcessAll's verification lists
    // are these keys with "ver_", and the run clears forced sends through them.
    static const std::vector<RecordList> &standardRecordLists();
    static const std::vector<RemovalList> &standardRemovalLists();

    // How many changes made here the server has not been sent yet, by the lists above: records
    // with a local edit not uploaded (usn 0, not a draft) and removals waiting. (The server's
    // resend requests are no change of this computer's: the server holds those records.)
    // Fails when a table cannot be read.
    [[nodiscard]] static Result<int> countUnsent(Database &db);

    SDPutAllBody(DbQueue &queue, SDSyncSettings &settings);
    // With other lists (a test's own key map, such as one that fails).
    SDPutAllBody(DbQueue &queue, SDSyncSettings &settings, std::vector<RecordList> records,
        std::vector<RemovalList> removals);

    // "str_uid_session", "push_token" (when given), the record lists, the removal lists and
    // "settings" (when there is something to upload). A list whose table cannot be read is left
    // out (logged by the list builder); the others still go.
    Built build(
        const QString &sessionUid, const std::optional<QString> &pushToken = std::nullopt) const;

private:
    DbQueue &m_queue;
    SDSyncSettings &m_settings;
    std::vector<RecordList> m_records;
    std::vector<RemovalList> m_removals;
};

} // namespace velmora
