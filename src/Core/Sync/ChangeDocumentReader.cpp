#include "Core/Sync/ChangeDocumentReader.h"

#include "Core/Sync/IoDeviceReadStream.h"

#include <QIODevice>
#include <QJsonDocument>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <limits>

namespace velmora {

ChangeDocumentReader::Sink::~Sink() = default;

namespace {

using Entity = ChangeDocumentEntities::Entity;
using rapidjson::SizeType;

bool equals(const char *text, SizeType length, const char *literal)
{
    return std::strlen(literal) == length && std::memcmp(text, literal, length) == 0;
}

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

// The SAX handler of the scan: fills the outline.
class Handler
{
public:
    Handler(const ChangeDocumentEntities &entities, bool realTime,
        ChangeDocumentReader::Outline &outline, const char *recordList)
        : m_entities(entities)
        , m_realTime(realTime)
        , m_outline(outline)
        , m_recordList(recordList)
    { }

    bool notAnObject() const { return m_notAnObject; }
    void setStream(IoDeviceReadStream *stream) { m_stream = stream; }

    // ---- containers ----

    bool StartObject()
    {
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
            // Only where the record lies: the replay reads it from there as one object.
            m_recordStart = qint64(m_stream->Tell()) - 1; // its "{" is already taken
            m_skip = 1;
            return true;
        }
        noScalar(role);
        m_skip = 1;
        return true;
    }

    bool EndObject(SizeType)
    {
        if (m_skip > 0) {
            if (--m_skip == 0 && m_recordStart >= 0) {
                m_outline.entities.back().records.push_back(
                    { m_recordStart, qint64(m_stream->Tell()) });
                m_recordStart = -1;
            }
            return true;
        }
        const Role closing = m_stack.back();
        m_stack.pop_back();
        switch (closing) {
        case Role::Entity:
            m_currentEntity = nullptr;
            return true;
        case Role::ProcessedElement:
            if (m_processedUid)
                m_outline.entities.back().processed << *m_processedUid;
            return true;
        default:
            return true;
        }
    }

    bool StartArray()
    {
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

    bool EndArray(SizeType)
    {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        m_stack.pop_back();
        return true;
    }

    bool Key(const char *text, SizeType length, bool)
    {
        if (m_skip > 0)
            return true;
        switch (m_stack.back()) {
        case Role::Top:
            if (equals(text, length, "str_order"))
                m_next = Role::StrOrder;
            else if (equals(text, length, "error_code"))
                m_next = Role::ErrorCode;
            else if (equals(text, length, "clear_session_response"))
                m_next = Role::ClearSession;
            else if ((m_pendingEntity = m_entities.find(text, length, m_realTime)))
                m_next = Role::Entity;
            else
                m_next = Role::Skip;
            return true;
        case Role::Entity:
            m_next = listRole(text, length);
            return true;
        case Role::ClearSession:
            m_next = equals(text, length, "error_code") ? Role::ClearSessionErrorCode : Role::Skip;
            return true;
        case Role::ProcessedElement:
            m_next = equals(text, length, "uid") ? Role::ProcessedUid : Role::Skip;
            return true;
        default:
            m_next = Role::Skip;
            return true;
        }
    }

    // ---- scalars ----

    bool String(const char *text, SizeType length, bool)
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
            m_outline.orderKind = ChangeDocumentReader::Outline::Order::Text;
            m_outline.orderText = QString::fromUtf8(text, qsizetype(length));
            return true;
        case Role::ErrorCode:
            m_outline.errorCode.reset();
            return true;
        case Role::ClearSessionErrorCode:
            m_outline.clearSessionErrorCode.reset();
            return true;
        case Role::ProcessedUid:
            m_processedUid = QString::fromUtf8(text, qsizetype(length));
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
            *list << QString::fromUtf8(text, qsizetype(length));
        return true;
    }

    bool Null() { return other(); }
    bool Bool(bool) { return other(); }
    bool Int(int i) { return integer(i); }
    bool Uint(unsigned u) { return integer(qint64(u)); }
    bool Int64(int64_t i) { return integer(i); }
    bool Uint64(uint64_t u)
    {
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return other();
        return integer(qint64(u));
    }
    bool Double(double) { return other(); }
    bool RawNumber(const char *, SizeType, bool) { return true; } // not requested

private:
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

    Role listRole(const char *text, SizeType length) const
    {
        if (equals(text, length, "list_send_objects"))
            return Role::SendList;
        if (equals(text, length, "list_delete_objects"))
            return Role::DeleteList;
        if (equals(text, length, "list_process_deleted"))
            return Role::ProcessedList;
        if (equals(text, length, "list_need_download_objects"))
            return Role::NeedDownloadList;
        // The photo lists' entity has no records.
        if (m_recordList && equals(text, length, m_recordList) && m_currentEntity
            && !m_currentEntity->photoLists)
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

    // null, true/false, a non-integral or oversized number
    bool other()
    {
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

    const ChangeDocumentEntities &m_entities;
    const bool m_realTime;
    ChangeDocumentReader::Outline &m_outline;
    const char *m_recordList;

    std::vector<Role> m_stack; // the open containers of interest
    int m_skip = 0; // > 0 while a value of no interest is passed over
    Role m_next = Role::Skip; // what the value after the last key means
    const Entity *m_pendingEntity = nullptr;
    const Entity *m_currentEntity = nullptr;
    std::optional<QString> m_processedUid;
    IoDeviceReadStream *m_stream = nullptr;
    qint64 m_recordStart = -1; // while inside a record of the record list
    bool m_notAnObject = false;
};

Result<void> run(QIODevice &device, Handler &handler)
{
    IoDeviceReadStream stream(device);
    handler.setStream(&stream);
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler);
    if (stream.readFailed())
        return Error::file(
            QStringLiteral("the change document could not be read: ") + device.errorString());
    if (!reader.HasParseError())
        return {};
    if (handler.notAnObject())
        return Error::parse(QStringLiteral("the change document is no JSON object"));
    return Error::parse(
        QStringLiteral("the change document is no valid JSON (%1 at byte %2)")
            .arg(QString::fromUtf8(rapidjson::GetParseError_En(reader.GetParseErrorCode())))
            .arg(qulonglong(reader.GetErrorOffset())));
}

} // namespace

Result<ChangeDocumentReader::Outline> ChangeDocumentReader::scan(QIODevice &device,
    const ChangeDocumentEntities &entities, bool realTime, const char *recordList)
{
    Outline outline;
    Handler handler(entities, realTime, outline, recordList);
    if (Result<void> r = run(device, handler); !r.ok())
        return r.error();
    return outline;
}

namespace {

// Reads the records' spans in ascending order through one window of the device, so that the
// replay costs one read per window, not one per record.
class SpanReader
{
public:
    explicit SpanReader(QIODevice &device)
        : m_device(device)
    { }

    std::optional<QByteArray> read(const ChangeDocumentReader::Span &span)
    {
        const qint64 length = span.end - span.begin;
        if (length <= 0)
            return std::nullopt;
        if (span.begin < m_windowStart || span.end > m_windowStart + m_window.size()) {
            if (!m_device.seek(span.begin))
                return std::nullopt;
            m_window.resize(qMax<qint64>(length, kWindow));
            const qint64 got = m_device.read(m_window.data(), m_window.size());
            if (got < length)
                return std::nullopt;
            m_window.resize(got);
            m_windowStart = span.begin;
        }
        // Shares nothing with the window: the window is overwritten by the next read.
        return QByteArray(m_window.constData() + (span.begin - m_windowStart), length);
    }

private:
    static constexpr qint64 kWindow = 1 << 20;
    QIODevice &m_device;
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

} // namespace

Result<void> ChangeDocumentReader::replay(QIODevice &device, const Outline &outline, Sink &sink)
{
    SpanReader reader(device);
    for (std::size_t i = 0; i < outline.entities.size(); ++i) {
        if (!sink.entityBegin(i))
            return Error { Error::Kind::Cancelled, QStringLiteral("stopped by the applier"), {},
                0 };
        for (const Span &span : outline.entities[i].records) {
            const std::optional<QByteArray> text = reader.read(span);
            QJsonParseError error;
            // Qt's parser builds the object in one go, far faster than member-by-member inserts.
            const QJsonDocument record
                = text ? QJsonDocument::fromJson(*text, &error) : QJsonDocument();
            if (!text || error.error != QJsonParseError::NoError || !record.isObject())
                return Error::file(
                    QStringLiteral("the change document changed while it was applied"));
            if (!sink.record(i, record.object()))
                return Error { Error::Kind::Cancelled, QStringLiteral("stopped by the applier"), {},
                    0 };
        }
        if (!sink.entityEnd(i))
            return Error { Error::Kind::Cancelled, QStringLiteral("stopped by the applier"), {},
                0 };
    }
    return {};
}

} // namespace velmora
