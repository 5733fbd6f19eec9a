#pragma once

#include "Core/Sync/ChangeDocumentEntities.h"
#include "Core/Utils/Result.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QIODevice;

namespace velmora {

// Reads a change document as a stream of JSON events, never as one tree in memory: a first
// sync's document can be hundreds of megabytes. Two passes over the same bytes:
//
//   scan()   reads the whole document once and learns what the applier must know before it
//            writes anything: whether the text is a complete JSON object at all, the top-level
//            "str_order", "clear_session_response" and "error_code", and the small uid lists of
//            every entity ("list_send_objects", "list_delete_objects", "list_process_deleted",
//            "list_need_download_objects"). Records are skipped.
//   replay() reads it again and hands the records of one record list ("list_add_objects" or
//            "list_change_objects") to a sink one at a time, each as its own QJsonObject, between
//            the begin and end of its entity, so the sink can apply an entity's lists in the
//            order the protocol wants whatever order they have in the text.
//
// Entities are taken in document order; the n-th entity object met by replay() is the n-th
// entry of the outline's `entities`. An entity key the document kind ignores, or whose value is
// no object, is skipped. Duplicate keys are all read, in document order.
//
// Thread: plain functions of their arguments; any thread.
class ChangeDocumentReader
{
public:
    struct EntityLists
    {
        const ChangeDocumentEntities::Entity *entity = nullptr;
        QStringList send;         // "list_send_objects": the text elements
        QStringList remove;       // "list_delete_objects": the text elements
        QStringList processed;    // "list_process_deleted": the text "uid" of each object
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
        // Each returns false to stop reading (the sink keeps the reason).
        virtual bool entityBegin(std::size_t index) = 0;
        virtual bool record(std::size_t index, const QJsonObject &object) = 0;
        virtual bool entityEnd(std::size_t index) = 0;
    };

    // Fails (Error::Kind::Parse) when the text is no complete JSON value, has anything but
    // white space after it, or its top level is no object; also when the device cannot be read.
    static Result<Outline> scan(QIODevice &device, const ChangeDocumentEntities &entities, bool realTime);

    // `recordList` names the one record list to deliver; entities with photo lists deliver none.
    // Fails like scan(), or with Error::Kind::Cancelled when the sink stopped it.
    static Result<void> replay(QIODevice &device, const ChangeDocumentEntities &entities, bool realTime,
                               const char *recordList, Sink &sink);
};

} // namespace velmora
