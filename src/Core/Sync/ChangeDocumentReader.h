#pragma once

#include "Core/Sync/ChangeDocumentEntities.h"
#include "Core/Utils/JsonMemberNotes.h"
#include "Core/Utils/Result.h"
#include "Core/Utils/ServerRecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace velmora {

// Reads a change document as a stream of JSON events, never as one tree in memory: a first
// sync's document can be hundreds of megabytes.
//
//   scan()   reads the whole document once and learns what the applier must know before it
//            writes anything: whether the text is a complete JSON object at all, the top-level
//            "str_order", "clear_session_response" and "error_code", the small uid lists of every
//            entity ("list_send_objects", "list_delete_objects", "list_process_deleted",
//            "list_need_download_objects"), and where in the text each record of one record list
//            ("list_add_objects" or "list_change_objects") lies. The records are not kept.
//            For an entity the caller names keys for, the scan also notes those members of each
//            record it locates (JsonMemberNotes), so that a record the caller can settle from a
//            few values is never read twice.
//   replay() hands the entities to a sink in document order: the begin of each (where the sink
//            applies the lists that come before the records), its records one at a time, each
//            offered first by its noted members (when the scan noted them) and then, unless the
//            sink is done with it, read from its place as its own ServerRecord (or, for a record
//            that cannot be read, why not), then its end. So the sink applies an entity's lists
//            in the order the protocol wants whatever their order in the text.
//
// An entity key the document kind ignores, or whose value is no object, is skipped; elements of
// a record list that are not objects are skipped. Duplicate keys are all read, in document order.
//
// Hostile or broken text: the text is read without recursion (JsonEventReader), so no nesting
// overflows the stack; a document nested deeper than kMaxDocumentDepth is refused. Only a text
// whose structure is no JSON object is refused: a fault inside one value (text that is not UTF-8,
// a lone surrogate escape, a number out of range) costs only that value. A record with such a
// fault, nested deeper than kMaxRecordDepth or larger than kMaxRecordBytes is never read into
// memory: the sink learns its uid (when readable) and the reason, and the rest goes on. A uid of
// a uid list with a fault is left out (logged); an envelope value with a fault counts as absent.
//
// Thread: plain functions of their arguments; any thread.
class ChangeDocumentReader
{
public:
    static constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;
    static constexpr int kMaxRecordDepth = 512; // the record's own braces count as one
    static constexpr int kMaxDocumentDepth = 1 << 20;

    // Where one record lies in the text: [begin, end) in bytes.
    struct Span
    {
        qint64 begin = 0;
        qint64 end = 0;
        int unreadable = -1; // its place in EntityLists::unreadable, or -1 when it can be read
        qint32 notes = -1; // its place in EntityLists::notes, or -1 when it was not noted
    };

    // A record that is skipped.
    struct Unreadable
    {
        QString uid; // its "UID" when that is readable text, else empty
        QString reason;
    };

    struct EntityLists
    {
        const ChangeDocumentEntities::Entity *entity = nullptr;
        std::vector<Span> records;
        std::vector<Unreadable> unreadable;
        // The noted members of its readable records; null when the caller named no keys.
        std::shared_ptr<const JsonMemberNotes> notes;
        QStringList send; // "list_send_objects": the text elements
        QStringList remove; // "list_delete_objects": the text elements
        QStringList processed; // "list_process_deleted": the text "uid" of each object
        QStringList needDownload; // "list_need_download_objects": the text elements
    };

    struct Outline
    {
        enum class Order { Absent, Integer, Text, Other };
        Order orderKind = Order::Absent;
        QString orderText; // the decimal text of an integer mark, or the text mark
        // "error_code" of the object under "clear_session_response", when it is an integer.
        std::optional<qint64> clearSessionErrorCode;
        // The top-level "error_code", when it is an integer.
        std::optional<qint64> errorCode;
        std::vector<EntityLists> entities;
    };

    class Sink
    {
    public:
        virtual ~Sink();
        // `index` is the entity's place in the outline. Each returns false to stop (the sink keeps
        // the reason).
        virtual bool entityBegin(std::size_t index) = 0;
        // What to do with a readable record the scan noted, asked first with its notes alone
        // (`at` in `notes`, JsonMemberNotes::read).
        enum class Take { Read, Done, Stop };
        // Read: the record is read and handed to record(); Done: the sink has dealt with it from
        // its notes alone; Stop: stop. The notes are of the text as the scan read it.
        virtual Take recordNoted(std::size_t, const JsonMemberNotes &, qint32)
        {
            return Take::Read;
        }
        // Asked after entityBegin: true when recordNoted will answer Read for (nearly) every
        // record of the entity, so its records may be read on another thread ahead of their turn.
        // Every call still comes in document order on the replaying thread.
        virtual bool readsEveryRecord(std::size_t) { return false; }
        virtual bool record(std::size_t index, const ServerRecord &object) = 0;
        // A record of the entity that cannot be read, in its place among the records.
        virtual bool recordSkipped(std::size_t index, const Unreadable &record) = 0;
        virtual bool entityEnd(std::size_t index) = 0;
    };

    // The keys to note of each record of an entity (none: nothing noted). Asked once per entity
    // in the text that has records.
    using NoteKeys = std::function<std::vector<JsonMemberNotes::Key>(
        const ChangeDocumentEntities::Entity &)>;

    // `recordList` names the one record list whose records are located; entities with photo lists
    // have none. `noteKeys` names the members noted of each located record. Fails
    // (Error::Kind::Parse) when the text is no complete JSON value, has anything but white space
    // after it, or its top level is no object; (Error::Kind::File) when the device cannot be
    // read.
    static Result<Outline> scan(QIODevice &device, const ChangeDocumentEntities &entities,
        bool realTime, const char *recordList, const NoteKeys &noteKeys = {});

    // Reads the records from the same device, which must still hold the scanned text. Fails with
    // Error::Kind::Cancelled when the sink stopped it, Error::Kind::File when a record cannot be
    // read back.
    static Result<void> replay(QIODevice &device, const Outline &outline, Sink &sink);
};

} // namespace velmora
