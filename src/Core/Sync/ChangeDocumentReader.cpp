#include "Core/Sync/ChangeDocumentReader.h"

#include "Core/Log/Log.h"
#include "Core/Utils/JsonEventReader.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

ChangeDocumentReader::Sink::~Sink() = default;

namespace {

using Entity = ChangeDocumentEntities::Entity;

// What the next value, or the open container, means to the applier.
enum class Role {
    Skip,
    Top, // the document object
    StrOrder, // top-level "str_order"
    ErrorCode, // top-level "error_code"
    ClearSession, // the object under "clear_session_response"
    ClearSessionErrorCode, // its "error_code"
    Entity, // the object under an entity key
    SendList,
    DeleteList,
    ProcessedList,
    NeedDownloadList,
    ProcessedElement, // one object of "list_process_deleted"
    ProcessedUid, // its "uid"
    RecordList, // the record list whose records are located
};

// The handler of the scan: fills the outline.
class Handler final : public JsonEventReader::Handler
{
public:
    using Fault = JsonEventReader::Fault;

    Handler(const ChangeDocumentEntities &entities, bool realTime,
        ChangeDocumentReader::Outline &outline, const char *recordList,
        const ChangeDocumentReader::NoteKeys &noteKeys)
        : m_entities(entities)
        , m_realTime(realTime)
        , m_outline(outline)
        , m_recordList(recordList)
        , m_noteKeys(noteKeys)
    { }

    bool notAnObject() const { return m_notAnObject; }
    void setReader(const JsonEventReader *reader) { m_reader = reader; }

    bool wantsText() const override
    {
        if (m_record) // the record's own keys, its "UID" and its noted members, nothing else
            return m_skip == 1 && (m_recordKeyNext || m_recordUidNext || m_noteKey >= 0);
        return m_skip == 0;
    }

    // ---- containers ----

    bool startObject(qint64 offset) override
    {
        if (m_record) {
            recordOpened();
            return true;
        }
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_stack.empty()) {
            m_stack.push_back(Role::Top);
            return true;
        }
        const Role role = takeNext();
        const Role in = m_stack.back();
        if (in == Role::Top && role == Role::Entity) {
            m_stack.push_back(Role::Entity);
            ChangeDocumentReader::EntityLists lists;
            lists.entity = m_pendingEntity;
            m_outline.entities.push_back(std::move(lists));
            m_currentEntity = m_pendingEntity;
            m_notes = nullptr;
            m_notesAsked = false;
            return true;
        }
        if (in == Role::Top && role == Role::ClearSession) {
            m_stack.push_back(Role::ClearSession);
            return true;
        }
        if (in == Role::ProcessedList) {
            m_stack.push_back(Role::ProcessedElement);
            m_processedUid.reset();
            return true;
        }
        if (in == Role::RecordList) {
            // Only where the record lies and whether it can be read: the replay reads it from
            // there as one object.
            m_record = true;
            m_recordStart = offset;
            m_recordBase = m_reader->depth();
            m_recordFault.clear();
            m_recordUid.reset();
            m_recordUidNext = false;
            m_recordKeyNext = true;
            m_noteKey = -1;
            if (JsonMemberNotes *notes = entityNotes())
                notes->begin();
            m_skip = 1;
            return true;
        }
        noScalar(role);
        m_skip = 1;
        return true;
    }

    bool endObject(qint64 end) override
    {
        if (m_skip > 0) {
            if (--m_skip == 0 && m_record)
                recordClosed(end);
            m_recordKeyNext = m_record && m_skip == 1;
            return true;
        }
        const Role closing = m_stack.back();
        m_stack.pop_back();
        switch (closing) {
        case Role::Entity:
            m_currentEntity = nullptr;
            m_notes = nullptr;
            m_notesAsked = false;
            return true;
        case Role::ProcessedElement:
            if (m_processedUid)
                m_outline.entities.back().processed << *m_processedUid;
            return true;
        default:
            return true;
        }
    }

    bool startArray(qint64) override
    {
        if (m_record) {
            recordOpened();
            return true;
        }
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role role = takeNext();
        if (m_stack.back() == Role::Entity
            && (role == Role::SendList || role == Role::DeleteList || role == Role::ProcessedList
                || role == Role::NeedDownloadList || role == Role::RecordList)) {
            m_stack.push_back(role);
            return true;
        }
        noScalar(role);
        m_skip = 1;
        return true;
    }

    bool endArray(qint64) override
    {
        if (m_skip > 0) {
            --m_skip;
            m_recordKeyNext = m_record && m_skip == 1;
            return true;
        }
        m_stack.pop_back();
        return true;
    }

    bool key(const QByteArray &text, Fault fault) override
    {
        if (m_record) {
            recordFault(fault);
            const bool own = m_skip == 1 && fault == Fault::None;
            m_recordUidNext = own && QByteArrayView(text) == QByteArrayView("UID", 3);
            m_noteKey = own && m_notes ? m_notes->find(text) : -1;
            m_recordKeyNext = false;
            return true;
        }
        if (m_skip > 0)
            return true;
        if (fault != Fault::None) {
            // A key that cannot be read names nothing the applier knows.
            m_next = Role::Skip;
            return true;
        }
        const char *chars = text.constData();
        const std::size_t length = std::size_t(text.size());
        switch (m_stack.back()) {
        case Role::Top:
            if (text == "str_order")
                m_next = Role::StrOrder;
            else if (text == "error_code")
                m_next = Role::ErrorCode;
            else if (text == "clear_session_response")
                m_next = Role::ClearSession;
            else if ((m_pendingEntity = m_entities.find(chars, length, m_realTime)))
                m_next = Role::Entity;
            else
                m_next = Role::Skip;
            return true;
        case Role::Entity:
            m_next = listRole(text);
            return true;
        case Role::ClearSession:
            m_next = text == "error_code" ? Role::ClearSessionErrorCode : Role::Skip;
            return true;
        case Role::ProcessedElement:
            m_next = text == "uid" ? Role::ProcessedUid : Role::Skip;
            return true;
        default:
            m_next = Role::Skip;
            return true;
        }
    }

    // ---- scalars ----

    bool string(const QByteArray &text, Fault fault) override
    {
        if (m_record) {
            recordFault(fault);
            if (m_recordUidNext && fault == Fault::None)
                m_recordUid = QString::fromUtf8(text);
            // A text with a fault makes the record unreadable: its notes are never asked.
            if (m_noteKey >= 0 && fault == Fault::None)
                m_notes->text(m_noteKey, text);
            m_noteKey = -1;
            m_recordUidNext = false;
            m_recordKeyNext = m_skip == 1;
            return true;
        }
        if (m_skip > 0)
            return true;
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role in = m_stack.back();
        const Role role = valueRole(in);
        if (fault != Fault::None) {
            if (role != Role::Skip) {
                noScalar(role);
            } else if (in == Role::SendList || in == Role::DeleteList
                || in == Role::NeedDownloadList) {
                VLOG_W(QStringLiteral("change document: a uid of %1 left out: %2")
                           .arg(m_currentEntity ? m_currentEntity->key : QString(),
                               JsonEventReader::faultText(fault)));
            }
            return true;
        }
        switch (role) {
        case Role::StrOrder:
            m_outline.orderKind = ChangeDocumentReader::Outline::Order::Text;
            m_outline.orderText = QString::fromUtf8(text);
            return true;
        case Role::ErrorCode:
            m_outline.errorCode.reset();
            return true;
        case Role::ClearSessionErrorCode:
            m_outline.clearSessionErrorCode.reset();
            return true;
        case Role::ProcessedUid:
            m_processedUid = QString::fromUtf8(text);
            return true;
        default:
            break;
        }
        QStringList *list = nullptr;
        switch (in) {
        case Role::SendList:
            list = &m_outline.entities.back().send;
            break;
        case Role::DeleteList:
            list = &m_outline.entities.back().remove;
            break;
        case Role::NeedDownloadList:
            list = &m_outline.entities.back().needDownload;
            break;
        default:
            break;
        }
        if (list)
            *list << QString::fromUtf8(text);
        return true;
    }

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number(const JsonEventReader::Number &n) override
    {
        if (m_record) {
            recordFault(n.fault);
            noteOther();
            m_recordUidNext = false;
            m_recordKeyNext = m_skip == 1;
            return true;
        }
        if (n.fault != Fault::None || !n.isInteger)
            return other();
        return integer(n.integer);
    }

private:
    // ---- the record being passed over ----

    void recordOpened()
    {
        noteOther(); // a member whose value is an object or an array
        ++m_skip;
        m_recordUidNext = false;
        if (m_recordFault.isEmpty() && m_reader->depth() - m_recordBase + 1 > kRecordDepth)
            m_recordFault = QStringLiteral("nested deeper than %1").arg(kRecordDepth);
    }

    void recordFault(Fault fault)
    {
        if (fault != Fault::None && m_recordFault.isEmpty())
            m_recordFault = JsonEventReader::faultText(fault);
    }

    void recordClosed(qint64 end)
    {
        ChangeDocumentReader::EntityLists &lists = m_outline.entities.back();
        ChangeDocumentReader::Span span { m_recordStart, end, -1 };
        if (m_recordFault.isEmpty() && end - m_recordStart > kRecordBytes)
            m_recordFault = QStringLiteral("%1 bytes, over the limit of %2")
                                .arg(end - m_recordStart)
                                .arg(kRecordBytes);
        if (!m_recordFault.isEmpty()) {
            span.unreadable = int(lists.unreadable.size());
            lists.unreadable.push_back({ m_recordUid.value_or(QString()), m_recordFault });
        } else if (m_notes) {
            span.notes = m_notes->finish();
        }
        lists.records.push_back(span);
        m_record = false;
        m_recordStart = -1;
    }

    // The meaning of a value inside the container `in`: a member's was set by its key.
    Role valueRole(Role in)
    {
        const bool member = in == Role::Top || in == Role::Entity || in == Role::ClearSession
            || in == Role::ProcessedElement;
        return member ? takeNext() : Role::Skip;
    }

    // A container where the outline wants a scalar: the mark or code is then of no use.
    void noScalar(Role role)
    {
        if (role == Role::StrOrder) {
            m_outline.orderKind = ChangeDocumentReader::Outline::Order::Other;
            m_outline.orderText.clear();
        } else if (role == Role::ErrorCode) {
            m_outline.errorCode.reset();
        } else if (role == Role::ClearSessionErrorCode) {
            m_outline.clearSessionErrorCode.reset();
        } else if (role == Role::ProcessedUid) {
            m_processedUid.reset();
        }
    }

    Role takeNext()
    {
        const Role role = m_next;
        m_next = Role::Skip;
        return role;
    }

    Role listRole(const QByteArray &text) const
    {
        if (text == "list_send_objects")
            return Role::SendList;
        if (text == "list_delete_objects")
            return Role::DeleteList;
        if (text == "list_process_deleted")
            return Role::ProcessedList;
        if (text == "list_need_download_objects")
            return Role::NeedDownloadList;
        // The photo lists' entity has no records.
        if (m_recordList && text == m_recordList && m_currentEntity && !m_currentEntity->photoLists)
            return Role::RecordList;
        return Role::Skip;
    }

    bool integer(qint64 value)
    {
        if (m_skip > 0)
            return true;
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role in = m_stack.back();
        const Role role = valueRole(in);
        switch (role) {
        case Role::StrOrder:
            m_outline.orderKind = ChangeDocumentReader::Outline::Order::Integer;
            m_outline.orderText = QString::number(value);
            break;
        case Role::ErrorCode:
            m_outline.errorCode = value;
            break;
        case Role::ClearSessionErrorCode:
            m_outline.clearSessionErrorCode = value;
            break;
        case Role::ProcessedUid:
            m_processedUid.reset();
            break;
        default:
            break;
        }
        return true;
    }

    // A noted member of the record whose value is no text.
    void noteOther()
    {
        if (m_noteKey >= 0)
            m_notes->other(m_noteKey);
        m_noteKey = -1;
    }

    // The notes of the entity being read, made when its first record is met: an entity without
    // records, or that the caller notes nothing of, has none.
    JsonMemberNotes *entityNotes()
    {
        if (m_notesAsked || !m_noteKeys || !m_currentEntity)
            return m_notes;
        m_notesAsked = true;
        const std::vector<JsonMemberNotes::Key> keys = m_noteKeys(*m_currentEntity);
        if (keys.empty())
            return nullptr;
        auto notes = std::make_shared<JsonMemberNotes>(keys);
        m_notes = notes.get();
        m_outline.entities.back().notes = std::move(notes);
        return m_notes;
    }

    // null, true/false, a non-integral, oversized or unreadable number
    bool other()
    {
        if (m_record) {
            noteOther();
            m_recordUidNext = false;
            m_recordKeyNext = m_skip == 1;
            return true;
        }
        if (m_skip > 0)
            return true;
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role in = m_stack.back();
        const Role role = valueRole(in);
        noScalar(role);
        return true;
    }

    static constexpr int kRecordDepth = ChangeDocumentReader::kMaxRecordDepth;
    static constexpr qint64 kRecordBytes = ChangeDocumentReader::kMaxRecordBytes;

    const ChangeDocumentEntities &m_entities;
    const bool m_realTime;
    ChangeDocumentReader::Outline &m_outline;
    const char *m_recordList;
    const ChangeDocumentReader::NoteKeys &m_noteKeys;
    const JsonEventReader *m_reader = nullptr;

    std::vector<Role> m_stack; // the open containers of interest
    int m_skip = 0; // > 0 while a value of no interest, or a record, is passed over
    Role m_next = Role::Skip; // what the value after the last key means
    const Entity *m_pendingEntity = nullptr;
    const Entity *m_currentEntity = nullptr;
    std::optional<QString> m_processedUid;
    bool m_notAnObject = false;

    // The record of the record list being passed over.
    bool m_record = false;
    qint64 m_recordStart = -1;
    int m_recordBase = 0; // the reader's depth inside the record's own braces
    QString m_recordFault; // why it cannot be read; empty while it can
    std::optional<QString> m_recordUid;
    bool m_recordUidNext = false; // the next value is the record's own "UID"
    bool m_recordKeyNext = false; // the next text is a key of the record itself
    JsonMemberNotes *m_notes = nullptr; // of the current entity's records, owned by its lists
    bool m_notesAsked = false; // m_noteKeys was asked for the current entity
    int m_noteKey = -1; // the next value is of this noted key
};

Result<void> run(QIODevice &device, Handler &handler)
{
    JsonEventReader::Limits limits;
    limits.maxDepth = ChangeDocumentReader::kMaxDocumentDepth;
    limits.maxTextBytes = ChangeDocumentReader::kMaxRecordBytes;
    JsonEventReader reader(device, limits);
    handler.setReader(&reader);
    Result<void> r = reader.read(handler);
    if (r.ok())
        return {};
    if (r.error().kind == Error::Kind::File)
        return Error::file(
            QStringLiteral("the change document could not be read: ") + device.errorString());
    if (handler.notAnObject())
        return Error::parse(QStringLiteral("the change document is no JSON object"));
    return Error::parse(QStringLiteral("the change document is ") + r.error().detail);
}

} // namespace

Result<ChangeDocumentReader::Outline> ChangeDocumentReader::scan(QIODevice &device,
    const ChangeDocumentEntities &entities, bool realTime, const char *recordList,
    const NoteKeys &noteKeys)
{
    Outline outline;
    Handler handler(entities, realTime, outline, recordList, noteKeys);
    if (Result<void> r = run(device, handler); !r.ok())
        return r.error();
    return outline;
}

namespace {

// Reads the records' spans in ascending order through one window of the device, so that the
// replay costs one read per window, not one per record. Records read far apart (the few a sink
// could not settle from their notes) take a small window each, not a large one.
class SpanReader
{
public:
    explicit SpanReader(QIODevice &device)
        : m_device(device)
    { }

    // The record's bytes, valid until the next read.
    std::optional<QByteArrayView> read(const ChangeDocumentReader::Span &span)
    {
        const qint64 length = span.end - span.begin;
        if (length <= 0)
            return std::nullopt;
        if (span.begin < m_windowStart || span.end > m_windowStart + m_window.size()) {
            const qint64 windowEnd = m_windowStart + m_window.size();
            const bool readingOn = !m_window.isEmpty() && span.begin >= m_windowStart
                && span.begin <= windowEnd + kNear;
            if (!m_device.seek(span.begin))
                return std::nullopt;
            m_window.resize(qMax<qint64>(length, readingOn ? kWindow : kNear));
            const qint64 got = m_device.read(m_window.data(), m_window.size());
            if (got < length)
                return std::nullopt;
            m_window.resize(got);
            m_windowStart = span.begin;
        }
        return QByteArrayView(m_window.constData() + (span.begin - m_windowStart), length);
    }

private:
    static constexpr qint64 kWindow = 1 << 20;
    static constexpr qint64 kNear = 64 * 1024;
    QIODevice &m_device;
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

Error stoppedBySink()
{
    return Error { Error::Kind::Cancelled, QStringLiteral("stopped by the applier"), {}, 0 };
}

Error changedUnderReader()
{
    return Error::file(QStringLiteral("the change document changed while it was applied"));
}

// A record the scan read whole and found sound: no fault in any value, nesting within
// kMaxRecordDepth. It is read into the flat record the key maps take, its texts made once here
// (on the reading-ahead thread when there is one), not looked up in a tree of JSON values on the
// applying thread. Text that changed under the reader since the scan fails here (nothing).
std::optional<ServerRecord> readSoundRecord(QByteArrayView text)
{
    return ServerRecord::read(text, ChangeDocumentReader::kMaxRecordDepth);
}

// A readable record handed to the sink: its notes first, when the scan took them, then, unless
// the sink dealt with it from those alone, the object `read` gives (nothing: the text changed
// since the scan).
template<typename Read>
Result<void> handOver(ChangeDocumentReader::Sink &sink, std::size_t index,
    const ChangeDocumentReader::EntityLists &lists, const ChangeDocumentReader::Span &span,
    Read read)
{
    if (span.notes >= 0 && lists.notes) {
        switch (sink.recordNoted(index, *lists.notes, span.notes)) {
        case ChangeDocumentReader::Sink::Take::Read:
            break;
        case ChangeDocumentReader::Sink::Take::Done:
            return {};
        case ChangeDocumentReader::Sink::Take::Stop:
            return stoppedBySink();
        }
    }
    const std::optional<ServerRecord> record = read();
    if (!record)
        return changedUnderReader();
    if (!sink.record(index, *record))
        return stoppedBySink();
    return {};
}

// An unreadable record handed to the sink in its place.
Result<void> handOverSkipped(ChangeDocumentReader::Sink &sink, std::size_t index,
                             const ChangeDocumentReader::EntityLists &lists, const ChangeDocumentReader::Span &span)
{
    if (!sink.recordSkipped(index, lists.unreadable[std::size_t(span.unreadable)]))
        return stoppedBySink();
    return {};
}

// The records of one entity, a batch at a time, each batch read into records on a worker thread
// while the sink takes the one before: for an entity whose every record is merged (a first sync),
// reading the text is a fifth of the work, and the sink's key maps and writes need not wait for it.
class ReadAhead
{
public:
    static constexpr std::size_t kBatch = 256;

    struct Batch
    {
        std::size_t first = 0; // the span of records[first]
        std::vector<QByteArray> texts; // empty for an unreadable record
        std::vector<std::optional<ServerRecord>> objects; // filled by the worker
        bool cutShort = false; // the record after the last text could not be read back
    };

    ReadAhead(SpanReader &reader, const ChangeDocumentReader::EntityLists &lists)
        : m_reader(reader)
        , m_lists(lists)
    { }

    // The batch of records from `first`, its texts read here and its objects read on a worker.
    // It ends early, marked cutShort, at a text that cannot be read back.
    std::unique_ptr<Batch> start(std::size_t first, std::future<void> &reading)
    {
        auto batch = std::make_unique<Batch>();
        batch->first = first;
        const std::size_t end = std::min(first + kBatch, m_lists.records.size());
        batch->texts.reserve(end - first);
        for (std::size_t at = first; at < end; ++at) {
            const ChangeDocumentReader::Span &span = m_lists.records[at];
            if (span.unreadable >= 0) {
                batch->texts.emplace_back();
                continue;
            }
            const std::optional<QByteArrayView> text = m_reader.read(span);
            if (!text) {
                batch->cutShort = true;
                break;
            }
            batch->texts.emplace_back(text->data(), text->size());
        }
        // The worker writes only `objects`, which nobody reads before the future is waited for.
        // The default policy: should no thread be had, the batch is read when it is waited for.
        Batch *worked = batch.get();
        reading = std::async([worked] {
            worked->objects.resize(worked->texts.size());
            for (std::size_t k = 0; k < worked->texts.size(); ++k)
                if (!worked->texts[k].isEmpty())
                    worked->objects[k] = readSoundRecord(worked->texts[k]);
        });
        return batch;
    }

private:
    SpanReader &m_reader;
    const ChangeDocumentReader::EntityLists &m_lists;
};

// The records of entity `index` handed to the sink in order, each batch read ahead.
Result<void> replayReadingAhead(
    SpanReader &reader, std::size_t index, const ChangeDocumentReader::EntityLists &lists, ChangeDocumentReader::Sink &sink)
{
    const std::size_t count = lists.records.size();
    if (count == 0)
        return {};
    ReadAhead ahead(reader, lists);
    // Each future is declared after its batch: it is destroyed first, waiting for its worker.
    std::unique_ptr<ReadAhead::Batch> current;
    std::future<void> currentReading;
    current = ahead.start(0, currentReading);
    while (current) {
        // The next batch is read while the sink takes this one.
        std::unique_ptr<ReadAhead::Batch> next;
        std::future<void> nextReading;
        const std::size_t after = current->first + current->texts.size();
        if (!current->cutShort && after < count)
            next = ahead.start(after, nextReading);
        currentReading.get();
        for (std::size_t k = 0; k < current->texts.size(); ++k) {
            const ChangeDocumentReader::Span &span = lists.records[current->first + k];
            // The worker wrote the next record from another core: it comes over while the sink
            // takes this one.
            if (k + 1 < current->objects.size() && current->objects[k + 1])
                current->objects[k + 1]->prefetch();
            Result<void> handed = span.unreadable >= 0
                ? handOverSkipped(sink, index, lists, span)
                : handOver(sink, index, lists, span,
                    [&] { return std::move(current->objects[k]); });
            if (!handed.ok())
                return handed;
        }
        // Failed where the plain reading fails: after the records before the text.
        if (current->cutShort)
            return changedUnderReader();
        // The finished batch goes before its successor takes its place.
        current.reset();
        current = std::move(next);
        currentReading = std::move(nextReading);
    }
    return {};
}

} // namespace

Result<void> ChangeDocumentReader::replay(QIODevice &device, const Outline &outline, Sink &sink)
{
    SpanReader reader(device);
    for (std::size_t i = 0; i < outline.entities.size(); ++i) {
        if (!sink.entityBegin(i))
            return stoppedBySink();
        const EntityLists &lists = outline.entities[i];
        if (sink.readsEveryRecord(i) && lists.records.size() > 1) {
            if (Result<void> replayed = replayReadingAhead(reader, i, lists, sink); !replayed.ok())
                return replayed;
        } else {
            // A record is read from its place only when the sink asks for it: on a full sync
            // of an account already here, most are settled from their notes.
            for (const Span &span : lists.records) {
                Result<void> handed = span.unreadable >= 0
                    ? handOverSkipped(sink, i, lists, span)
                    : handOver(sink, i, lists, span, [&]() -> std::optional<ServerRecord> {
                          const std::optional<QByteArrayView> text = reader.read(span);
                          if (!text)
                              return std::nullopt;
                          return readSoundRecord(*text);
                      });
                if (!handed.ok())
                    return handed;
            }
        }
        if (!sink.entityEnd(i))
            return stoppedBySink();
    }
    return {};
}

} // namespace velmora
