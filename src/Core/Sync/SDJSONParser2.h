#pragma once

#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/ChangeDocumentEntities.h"
#include "Core/Sync/ChangeDocumentReader.h"
#include "Core/Sync/ResultJSONData.h"
#include "Core/Sync/SDPutAllBody.h"
#include "Core/Utils/Result.h"

#include <QHash>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace velmora {

class Database;
class DbQueue;

// The applier of the sync server's change documents: the replies of ProcessAll,
// GetSessionChanges and PutAll, downloaded to a file, and the documents of the real-time channel.
//
// A document lists, per kind of record (ChangeDocumentEntities), the uids the server wants sent
// again ("list_send_objects"), the records it deleted ("list_delete_objects"), the records to
// insert or merge ("list_add_objects"; "list_change_objects" in a PutAll reply), the deletions of
// this client it has carried out ("list_process_deleted") and, for user photos, the photos to
// download ("list_need_download_objects"). Per entity the lists are applied in this order,
// whatever their order in the text:
//     PutAll reply:                      delete, change, process_deleted
//     ProcessAll, GetSessionChanges,
//     real-time:                         send, delete, add, process_deleted
//     "emps_fotos" (any document):       send, need_download
//
// A record is merged field by field through its class's key map: a field takes the server's value
// only when the server's counter for it is greater; a field newer here keeps its value and the
// record goes back with the next PutAll. A record with an unsent local edit (usn 0) stays pending
// even when the document carries an equal counter for it: only the reply to the PutAll that
// carried the record settles it.
//
// A full sync sends the whole account again, so most records of a large document bring nothing
// new. For a kind with a quick test (SDRecord::Meta::UnchangedTest) the scan notes the few values
// the test needs of each record, and the stored counters of its records are read once, with one
// SELECT, before its records (inside the transaction); a record whose noted counters are the
// stored ones is passed over without reading its text again, building its object, mapping its
// fields or opening its savepoint. Any record the quick test cannot clear takes the full merge.
//
// One document is one transaction: it applies wholly or not at all. The text is read as a stream
// (ChangeDocumentReader), so memory stays small whatever the document's size: one pass checks the
// whole text and reads the document's marks, its uid lists and where each record lies before
// anything is written; then each record is read back from its place and applied, one at a time.
// Each record is written inside a savepoint of its own: a record the key map or the database
// refuses, or that cannot be read at all (broken text, too deep, too large: ChangeDocumentReader),
// is skipped whole (logged) and the document goes on; a database failure that is no fault
// of the record (disk full, I/O) fails the whole document.
//
// A record deleted here stays deleted until the server confirms the deletion: while its uid waits
// in its class's removal table, no document inserts it again or updates a row of it (a
// colleague's change to it may cross the deletion on its way here, in a reply to a body read
// before the deletion), and a record new here whose owner waits there (a chat message or an
// attachment link of a deleted task or card, a card of a deleted board:
// SDRecord::Meta::deletedWithOwner) is not stored either, as the owner's deletion took all of
// those along. A subtask is stored: a task's deletion spares a colleague's subtasks, at the top
// level. The confirmation ("list_process_deleted") of a deletion that was waiting removes the
// record's row as well, should a document have stored one meanwhile (earlier builds did), and
// reports it as a deletion. The removal tables of the document's kinds are read once, at its
// start, so nothing depends on the order of the kinds.
//
// After its records, still inside the transaction, a document that gave records of a tree table
// (tasks, projects, tags, boards) a parent has the parent rings those links closed cut by
// ParentRings' rule; each cut is reported like a written record (its "parentUid" NULL, its
// counter, "usn" 0), so the task cache and the views follow, and the next upload sends it.
//
// One instance applies one document; it reports to the task cache's observer (every document)
// and to the sync run's change collector (batch documents) as ChangeApplyObserver tells.
//
// Thread: a document is applied on the calling thread, which must not be inside a block of the
// database queue; callbacks and observer calls come on that thread.
class SDJSONParser2 final : private ChangeDocumentReader::Sink
{
public:
    static constexpr QLatin1StringView SDSoapRequestErrorDomain { "SDSoapRequestErrorDomain" };
    // The answer of parseAndSaveToBaseJSONC for a document refused by its error code.
    static constexpr QLatin1StringView kRejectedOrder { "33333" };

    // What the applier needs of the rest of the program.
    struct Environment
    {
        DbQueue *queue = nullptr; // null: the process-wide queue
        const ChangeDocumentEntities *entities = nullptr; // null: the standard set
        ChangeApplyObserver *taskCache = nullptr; // told of every document
        // The message of a server error code (the request layer's server error texts). Without
        // it, code 25 gives the text of "STR_ERROR_SESSION" and others "Unknown error (N)".
        std::function<QString(int)> serverErrorDescription;
    };

    // The request whose reply a batch document is.
    struct BatchRequest
    {
        BatchRequest() = default;
        // The brace form { action, sent } the callers use, with no stop check.
        BatchRequest(QString action, const SDPutAllBody::Sent *sentBody = nullptr,
            std::function<bool()> stop = {})
            : soapAction(std::move(action))
            , sent(sentBody)
            , stopped(std::move(stop))
        { }

        QString soapAction; // "ProcessAll", "GetSessionChanges" or "PutAll"
        // PutAll: what its body carried; a record with usn 0 is settled by the reply only when it
        // went out with this body. Null: every record of the reply went out.
        const SDPutAllBody::Sent *sent = nullptr;
        // Read at every record: once true (the run was cancelled, the program quits), the
        // document is abandoned and its transaction rolled back, so the database queue goes to
        // the writes waiting behind it; the error is SDTransportError::cancelled(). Any thread.
        std::function<bool()> stopped;
    };

    struct RealTimeOutcome
    {
        enum class Kind {
            Applied, // committed; `order` is the document's "str_order" ("" without one)
            Rejected, // refused by its error code; `order` is "33333"; 25: the session is gone
            Unusable, // no change document in the message; nothing applied
            Failed, // the transaction failed; nothing applied
        };
        Kind kind = Kind::Applied;
        int errorCode = 0;
        QString order;
        // What the caller must do (the channel cannot reach the scheduler from here):
        // Rejected with 25: cancel the running sync, forget the session and start a full sync
        // 3 s later, on the main thread; Unusable and Failed: start an ordinary sync.
        bool sessionRejected() const { return kind == Kind::Rejected && errorCode == 25; }
        // Applied with a parent ring cut here (ParentRings): the cut is a local edit, sent by the
        // next run.
        bool localEditsWritten = false;
        bool needsSync() const
        {
            return kind == Kind::Unusable || kind == Kind::Failed
                || (kind == Kind::Applied && localEditsWritten);
        }
    };

    explicit SDJSONParser2(Environment environment, ChangeApplyObserver *changingList = nullptr);
    ~SDJSONParser2() override;
    SDJSONParser2(const SDJSONParser2 &) = delete;
    SDJSONParser2 &operator=(const SDJSONParser2 &) = delete;

    // Applies the batch document in the file. Errors are of the domain "SDSoapRequestErrorDomain":
    // code 1 (the text of "STR_Sync_server_error") for a file that cannot be read, is no complete
    // JSON object or cannot be applied, and for a "clear_session_response" with a non-zero
    // "error_code" other than 25; 25 for that code (the session is gone and must be renewed); the
    // server's code for a positive top-level "error_code". Nothing is applied on any error.
    Result<ResultJSONData> applyBatchFile(const QString &filePath, const BatchRequest &request);
    Result<ResultJSONData> applyBatch(QIODevice &document, const BatchRequest &request);

    // Applies a real-time document (an object already decoded).
    RealTimeOutcome applyRealTime(const QJsonObject &document);
    // Applies the data of a real-time message: a JSON string whose text, from its first "{" on,
    // is the document. Anything else is Unusable.
    RealTimeOutcome applyRealTimeMessage(const QByteArray &messageJson);

    // ---- class-wide entries, over the environment App installs ----

    static void setSharedEnvironment(Environment environment);
    static Environment installedEnvironment();

    // Applies the downloaded reply of `request` and calls exactly one of the callbacks, on the
    // calling thread, before it returns.
    static void parseAndSaveToBaseJSON(ChangeApplyObserver *changingList,
        const BatchRequest &request, const QString &filePath,
        const std::function<void(const ResultJSONData &)> &successBlock,
        const std::function<void(const Error &)> &errorBlock);
    // The document's "str_order" text once committed ("" without one, or when it could not be
    // applied), or "33333" when its error code refused it. Use applyRealTime() to learn what the
    // scheduler must do.
    static QString parseAndSaveToBaseJSONC(const QJsonObject &serverNewDic);

    // Pause requests while a card is dragged. Applying goes on meanwhile (waiting would hold the
    // database queue, which the drop itself needs); each entity and element notes the pause in
    // the log.
    static void setPause();
    static void clearPause();
    static bool isPaused();

    // The error of a document that cannot be read or applied: code 1, "STR_Sync_server_error".
    static Error invalidServerResponse();

private:
    enum class DocumentKind { PutAllReply, ChangesReply, RealTime };
    // Why apply() failed.
    enum class Failure { None, Unreadable, Rejected, NotApplied, Stopped };
    // The batch's stop was asked for: notes the failure and answers true.
    bool stopRequested();

    struct Upsert;
    class QuickTest;

    Result<ResultJSONData> apply(
        QIODevice &document, DocumentKind kind, const BatchRequest *request);
    // The kinds with a quick test that have a stored record now.
    std::vector<const SDRecord::Meta *> kindsWithStoredRecords() const;
    RealTimeOutcome applyRealTimeDocument(QIODevice &document);
    Error rejectionError(int code, bool clearSession) const;
    QString errorDescription(int code) const;

    // ChangeDocumentReader::Sink, inside the transaction
    bool entityBegin(std::size_t index) override;
    Take recordNoted(std::size_t index, const JsonMemberNotes &notes, qint32 at) override;
    bool readsEveryRecord(std::size_t index) override;
    bool record(std::size_t index, const ServerRecord &object) override;
    bool recordSkipped(std::size_t index, const ChangeDocumentReader::Unreadable &record) override;
    bool entityEnd(std::size_t index) override;

    // Inside the transaction, before any entity: the uids waiting in the removal tables of the
    // document's kinds and of their owners (m_pendingRemovals).
    Result<void> loadPendingRemovals();
    // The record deleted here waits for the server's confirmation, or is new here (`stored`
    // false) while its owner does: it is not stored.
    bool waitsForRemoval(const ServerRecord &object, const QString &uid, bool stored) const;
    // The confirmed deletions among `uids` that were waiting: their rows go too.
    bool deleteConfirmed(const QStringList &uids);
    bool applyUidList(const QStringList &uids, const char *hookName,
        const std::function<Result<void>(const QString &)> &hook);
    bool deleteObjects(const QStringList &uids);
    // The uids stored in m_entity's table and, when the document lists `records` records of it
    // that the scan noted (`notes`), their quick test's values.
    bool loadUidCache(std::size_t records, const JsonMemberNotes *notes);
    // `stored`: the uid is among the stored ones (m_cache).
    Result<Upsert> upsert(Database &db, const ServerRecord &object, const QString &uid, bool stored);
    bool settledByThisUpload(const QString &uid) const;
    // `uidBytes`: the uid as m_cache keys it.
    void report(const Upsert &done, const QString &uid, const std::string &uidBytes, const ServerRecord &object);
    void notifyRemoved(const QString &uid);
    template <typename F> void notify(F &&call);
    // A record of m_entity's kind was written with a parent: the rings it may close are cut
    // before the commit.
    void noteParentLink(const QString &uid, const QVariantMap &resDic);
    // Inside the transaction, after the last record: ParentRings on every kind noted.
    Result<void> breakParentRings();

    Environment m_env;
    ChangeApplyObserver *m_changingList = nullptr;

    // The document being applied.
    DocumentKind m_kind = DocumentKind::ChangesReply;
    const BatchRequest *m_request = nullptr;
    const ChangeDocumentReader::Outline *m_outline = nullptr;
    Database *m_db = nullptr;
    const ChangeDocumentEntities::Entity *m_entity = nullptr;
    static constexpr std::size_t kNoSlot = std::size_t(-1);
    // Uids by their UTF-8 bytes, so that a record's uid is found without making a text of it;
    // each with a slot. One flat table of open addressing: loading 100,000 stored uids costs
    // no allocation per uid (a node-based map's inserts were most of that load).
    class KnownUids
    {
    public:
        struct Entry
        {
            const char *data = nullptr; // null: an empty place
            std::uint32_t size = 0;
            std::uint32_t hash = 0;
            std::size_t slot = kNoSlot;
            std::string_view uid() const { return { data, size }; }
        };
        // Room for `count` uids without growing.
        void reserve(std::size_t count);
        Entry *find(std::string_view uid);
        const Entry *find(std::string_view uid) const;
        // The entry of `uid`, added (slot kNoSlot) when it is not there yet, its bytes then
        // `keep(uid)`: a view that lives as long as the table holds it. One search for both.
        template <typename Keep> Entry &findOrAdd(std::string_view uid, Keep &&keep)
        {
            if ((m_count + 1) * 2 > m_entries.size())
                grow(std::max<std::size_t>(16, m_entries.size() * 2));
            const std::uint32_t hash = hashOf(uid);
            Entry &e = m_entries[placeOf(uid, hash)];
            if (!e.data) {
                const std::string_view kept = keep(uid);
                // A uid of no bytes points at a static empty text: null marks a free place.
                e.data = kept.data() ? kept.data() : "";
                e.size = std::uint32_t(kept.size());
                e.hash = hash;
                e.slot = kNoSlot;
                ++m_count;
            }
            return e;
        }
        void erase(std::string_view uid);
        void clear();

    private:
        static std::uint32_t hashOf(std::string_view uid);
        std::size_t placeOf(std::string_view uid, std::uint32_t hash) const;
        void grow(std::size_t capacity);

        std::vector<Entry> m_entries; // a power of two, at most half full
        std::size_t m_count = 0;
    };
    // The uids stored in the table of m_entity, each with its place in m_quick while the quick
    // test knows its stored values (kNoSlot otherwise).
    KnownUids m_cache; // its uids are views of m_uidBytes
    // The bytes of m_cache's uids, in blocks: a table of 100,000 records takes a few allocations
    // for them, not one each (and as few to free).
    std::vector<std::unique_ptr<char[]>> m_uidBytes;
    std::size_t m_uidBytesFree = 0; // at the end of the last block
    char *m_uidBlockEnd = nullptr;
    // A copy of `uid` that lives until forgetKnownUids().
    std::string_view keepUid(std::string_view uid);
    // m_cache and its bytes emptied.
    void forgetKnownUids();
    // Notes that `uid` is stored, with its quick test's place (kNoSlot: none).
    void noteKnownUid(std::string_view uid, std::size_t slot);
    // The stored counters of m_entity's records for its quick test, while its records are applied.
    std::unique_ptr<QuickTest> m_quick;
    // Per tree kind, the records this document gave a parent (up to ParentRings::kWalkLimit; past
    // it, the whole table is checked).
    struct ParentLinks
    {
        const SDRecord::Meta *meta = nullptr;
        QStringList uids;
        bool wholeTable = false;
    };
    std::vector<ParentLinks> m_parentLinks;
    // The uids waiting in removal tables at the document's start, by table name: the deletions
    // not yet confirmed (a few; some thousands after a large deletion made offline).
    QHash<QString, QSet<QString>> m_pendingRemovals;
    // Of m_entity: the uids of its own removal table and of its owner's that wait (null when none
    // does), and the owner's server key.
    const QSet<QString> *m_pendingOwn = nullptr;
    const QSet<QString> *m_pendingOwners = nullptr;
    QString m_ownerKey;
    int m_ringsCut = 0;
    std::optional<Error> m_fatal;
    Failure m_failure = Failure::None;
    // The batch's stop check while its transaction runs.
    std::function<bool()> m_stopped;
    int m_rejectedCode = 0;
};

} // namespace velmora
