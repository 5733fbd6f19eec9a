#include "Core/Sync/ChangeDocumentReader.h"

#include "Core/Sync/IoDeviceReadStream.h"

#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonValue>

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
    Top,                   // the document object
    StrOrder,              // top-level "str_order"
    ErrorCode,             // top-level "error_code"
    ClearSession,          // the object under "clear_session_response"
    ClearSessionErrorCode, // its "error_code"
    Entity,                // the object under an entity key
    SendList,
    DeleteList,
    ProcessedList,
    NeedDownloadList,
    ProcessedElement,      // one object of "list_process_deleted"
    ProcessedUid,          // its "uid"
    RecordList,            // the record list being delivered
};

// The SAX handler of both passes. In the scan it fills an outline; in the replay it builds each
// record of the chosen record list and hands it to the sink.
class Handler
{
public:
    Handler(const ChangeDocumentEntities &entities, bool realTime, ChangeDocumentReader::Outline *outline,
            const char *recordList, ChangeDocumentReader::Sink *sink)
        : m_entities(entities), m_realTime(realTime), m_outline(outline), m_recordList(recordList), m_sink(sink)
    {
    }

    bool notAnObject() const { return m_notAnObject; }

    // ---- containers ----

    bool StartObject()
    {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (!m_record.empty()) {
            m_record.push_back(Frame{});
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
            if (m_outline) {
                ChangeDocumentReader::EntityLists lists;
                lists.entity = m_pendingEntity;
                m_outline->entities.push_back(std::move(lists));
            }
            m_currentEntity = m_pendingEntity;
            return !m_sink || m_sink->entityBegin(m_entityIndex);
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
        if (in == Role::RecordList && m_sink) {
            m_record.push_back(Frame{});
            return true;
        }
        noScalar(role);
        m_skip = 1;
        return true;
    }

    bool EndObject(SizeType)
    {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        if (!m_record.empty())
            return endRecordContainer();
        const Role closing = m_stack.back();
        m_stack.pop_back();
        switch (closing) {
        case Role::Entity: {
            const std::size_t index = m_entityIndex++;
            m_currentEntity = nullptr;
            return !m_sink || m_sink->entityEnd(index);
        }
        case Role::ProcessedElement:
            if (m_processedUid && m_outline)
                m_outline->entities.back().processed << *m_processedUid;
            return true;
        default: return true;
        }
    }

    bool StartArray()
    {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (!m_record.empty()) {
            Frame frame;
            frame.isArray = true;
            m_record.push_back(std::move(frame));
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
        if (!m_record.empty())
            return endRecordContainer();
        m_stack.pop_back();
        return true;
    }

    bool Key(const char *text, SizeType length, bool)
    {
        if (m_skip > 0)
            return true;
        if (!m_record.empty()) {
            m_record.back().key = internedKey(text, length);
            return true;
        }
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
        case Role::Entity: m_next = listRole(text, length); return true;
        case Role::ClearSession:
            m_next = equals(text, length, "error_code") ? Role::ClearSessionErrorCode : Role::Skip;
            return true;
        case Role::ProcessedElement:
            m_next = equals(text, length, "uid") ? Role::ProcessedUid : Role::Skip;
            return true;
        default: m_next = Role::Skip; return true;
        }
    }

    // ---- scalars ----

    bool String(const char *text, SizeType length, bool)
    {
        if (m_skip > 0)
            return true;
        if (!m_record.empty())
            return addToRecord(QJsonValue(QString::fromUtf8(text, qsizetype(length))));
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role in = m_stack.back();
        const Role role = valueRole(in);
        if (!m_outline)
            return true;
        switch (role) {
        case Role::StrOrder:
            m_outline->orderKind = ChangeDocumentReader::Outline::Order::Text;
            m_outline->orderText = QString::fromUtf8(text, qsizetype(length));
            return true;
        case Role::ErrorCode: m_outline->errorCode.reset(); return true;
        case Role::ClearSessionErrorCode: m_outline->clearSessionErrorCode.reset(); return true;
        case Role::ProcessedUid: m_processedUid = QString::fromUtf8(text, qsizetype(length)); return true;
        default: break;
        }
        QStringList *list = nullptr;
        switch (in) {
        case Role::SendList: list = &m_outline->entities.back().send; break;
        case Role::DeleteList: list = &m_outline->entities.back().remove; break;
        case Role::NeedDownloadList: list = &m_outline->entities.back().needDownload; break;
        default: break;
        }
        if (list)
            *list << QString::fromUtf8(text, qsizetype(length));
        return true;
    }

    bool Null() { return other(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool b) { return other(QJsonValue(b)); }
    bool Int(int i) { return integer(i); }
    bool Uint(unsigned u) { return integer(qint64(u)); }
    bool Int64(int64_t i) { return integer(i); }
    bool Uint64(uint64_t u)
    {
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return other(QJsonValue(double(u)));
        return integer(qint64(u));
    }
    bool Double(double d) { return other(QJsonValue(d)); }
    bool RawNumber(const char *, SizeType, bool) { return true; } // not requested

private:
    struct Frame
    {
        bool isArray = false;
        QJsonObject object;
        QJsonArray array;
        QString key;
    };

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
        if (!m_outline)
            return;
        if (role == Role::StrOrder) {
            m_outline->orderKind = ChangeDocumentReader::Outline::Order::Other;
            m_outline->orderText.clear();
        } else if (role == Role::ErrorCode) {
            m_outline->errorCode.reset();
        } else if (role == Role::ClearSessionErrorCode) {
            m_outline->clearSessionErrorCode.reset();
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
        // Records are read only in the replay, and never for the photo lists' entity.
        if (m_sink && m_recordList && equals(text, length, m_recordList) && m_currentEntity
            && !m_currentEntity->photoLists)
            return Role::RecordList;
        return Role::Skip;
    }

    // A record object's keys repeat in every record: one QString each, shared.
    QString internedKey(const char *text, SizeType length)
    {
        const QByteArray probe = QByteArray::fromRawData(text, qsizetype(length));
        auto it = m_keys.constFind(probe);
        if (it != m_keys.constEnd())
            return *it;
        const QString key = QString::fromUtf8(text, qsizetype(length));
        m_keys.insert(QByteArray(text, qsizetype(length)), key);
        return key;
    }

    bool addToRecord(QJsonValue value)
    {
        Frame &frame = m_record.back();
        if (frame.isArray)
            frame.array.append(std::move(value));
        else
            frame.object.insert(frame.key, std::move(value));
        return true;
    }

    bool endRecordContainer()
    {
        Frame done = std::move(m_record.back());
        m_record.pop_back();
        if (!m_record.empty())
            return addToRecord(done.isArray ? QJsonValue(std::move(done.array)) : QJsonValue(std::move(done.object)));
        return m_sink->record(m_entityIndex, done.object);
    }

    bool integer(qint64 value)
    {
        if (m_skip > 0)
            return true;
        if (!m_record.empty())
            return addToRecord(QJsonValue(value));
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role in = m_stack.back();
        const Role role = valueRole(in);
        if (!m_outline)
            return true;
        switch (role) {
        case Role::StrOrder:
            m_outline->orderKind = ChangeDocumentReader::Outline::Order::Integer;
            m_outline->orderText = QString::number(value);
            break;
        case Role::ErrorCode: m_outline->errorCode = value; break;
        case Role::ClearSessionErrorCode: m_outline->clearSessionErrorCode = value; break;
        case Role::ProcessedUid: m_processedUid.reset(); break;
        default: break;
        }
        return true;
    }

    // null, true/false, a non-integral or oversized number
    bool other(QJsonValue value)
    {
        if (m_skip > 0)
            return true;
        if (!m_record.empty())
            return addToRecord(std::move(value));
        if (m_stack.empty()) {
            m_notAnObject = true;
            return false;
        }
        const Role in = m_stack.back();
        const Role role = valueRole(in);
        if (!m_outline)
            return true;
        noScalar(role);
        return true;
    }

    const ChangeDocumentEntities &m_entities;
    const bool m_realTime;
    ChangeDocumentReader::Outline *m_outline;
    const char *m_recordList;
    ChangeDocumentReader::Sink *m_sink;

    std::vector<Role> m_stack;   // the open containers of interest
    int m_skip = 0;              // > 0 while a value of no interest is passed over
    Role m_next = Role::Skip;    // what the value after the last key means
    const Entity *m_pendingEntity = nullptr;
    const Entity *m_currentEntity = nullptr;
    std::size_t m_entityIndex = 0;
    std::optional<QString> m_processedUid;
    std::vector<Frame> m_record; // the record being built, outermost first
    QHash<QByteArray, QString> m_keys;
    bool m_notAnObject = false;
};

Result<void> run(QIODevice &device, Handler &handler)
{
    IoDeviceReadStream stream(device);
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler);
    if (stream.readFailed())
        return Error::file(QStringLiteral("the change document could not be read: ") + device.errorString());
    if (!reader.HasParseError())
        return {};
    if (handler.notAnObject())
        return Error::parse(QStringLiteral("the change document is no JSON object"));
    if (reader.GetParseErrorCode() == rapidjson::kParseErrorTermination)
        return Error{Error::Kind::Cancelled, QStringLiteral("stopped by the applier"), {}, 0};
    return Error::parse(QStringLiteral("the change document is no valid JSON (%1 at byte %2)")
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(reader.GetParseErrorCode())))
                            .arg(qulonglong(reader.GetErrorOffset())));
}

} // namespace

Result<ChangeDocumentReader::Outline> ChangeDocumentReader::scan(QIODevice &device,
                                                                 const ChangeDocumentEntities &entities, bool realTime)
{
    Outline outline;
    Handler handler(entities, realTime, &outline, nullptr, nullptr);
    if (Result<void> r = run(device, handler); !r.ok())
        return r.error();
    return outline;
}

Result<void> ChangeDocumentReader::replay(QIODevice &device, const ChangeDocumentEntities &entities, bool realTime,
                                          const char *recordList, Sink &sink)
{
    Handler handler(entities, realTime, nullptr, recordList, &sink);
    return run(device, handler);
}

} // namespace velmora
