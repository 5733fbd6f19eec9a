#include "Core/Sync/SDJSONParser2.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/ParentRings.h"
#include "Core/Records/RowRead.h"
#include "Core/Sync/SDTransportError.h"
#include "Core/Utils/BoundedJson.h"
#include "Core/Utils/FreedMemory.h"
#include "Core/Utils/JsonMemberNotes.h"
#include "Core/Utils/Utils.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <limits>
#include <mutex>

namespace velmora {

namespace {

// SQLite's primary result codes of a statement that failed because of the values it was given:
// the record is at fault, not the database, and the document goes on without it.
constexpr int kSqliteTooBig = 18;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteMismatch = 20;

// A document of this many records or more gives its freed memory back when applied.
constexpr std::size_t kLargeDocumentRecords = 10000;
// And a document of this many bytes, whatever its count: a few thousand records of long texts
// (notes, messages) free as much as a full sync's many short ones.
constexpr qint64 kLargeDocumentBytes = 8 * 1024 * 1024;

const QString kUid = QStringLiteral("UID");
const QString kUsn = QStringLiteral("usn");

bool isRecordFault(const Error &error)
{
    if (error.domain != QLatin1String("SQLite"))
        return true; // a key map or reader refused the server's values
    const int primary = error.code & 0xff;
    return primary == kSqliteConstraint || primary == kSqliteMismatch || primary == kSqliteTooBig;
}

QString describe(const QVariantMap &resDic)
{
    QStringList parts;
    for (auto it = resDic.constBegin(); it != resDic.constEnd(); ++it)
        parts << it.key() + QStringLiteral(": ")
                + (SDRecord::isNullValue(it.value()) ? QStringLiteral("NULL")
                                                     : Utils::excerpt(it.value().toString()));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

std::mutex &environmentMutex()
{
    static std::mutex mutex;
    return mutex;
}

SDJSONParser2::Environment &sharedEnvironmentRef()
{
    static SDJSONParser2::Environment environment;
    return environment;
}

SDJSONParser2::Environment sharedEnvironment()
{
    std::lock_guard lock(environmentMutex());
    return sharedEnvironmentRef();
}

std::atomic<bool> &pauseFlag()
{
    static std::atomic<bool> paused { false };
    return paused;
}

int clampedCode(qint64 code)
{
    if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max())
        return 1;
    return int(code);
}

} // namespace

struct SDJSONParser2::Upsert
{
    enum class Kind { Unchanged, Inserted, Updated, Vanished };
    Kind kind = Kind::Unchanged;
    qint64 rowId = 0;
    QVariantMap resDic;
};

// The quick test of one kind over its stored records (SDRecord::Meta::UnchangedTest): whether the
// key map's UPDATE would leave a stored record as it is, with the stored values read once for the
// whole kind and the server's values noted by the scan as it passed over the record's text
// (noteKeys()). False whenever the full merge could do anything, report anything or refuse the
// record: a value the test needs is no text, the record's stored values are not known, a stored
// counter is unreadable. Such a record is merged in full.
class SDJSONParser2::QuickTest
{
public:
    // The members the scan notes of each record for the test.
    static std::vector<JsonMemberNotes::Key> noteKeys(const SDRecord::Meta::UnchangedTest &test)
    {
        std::vector<JsonMemberNotes::Key> keys;
        keys.push_back({ QByteArrayLiteral("UID"), false, true });
        keys.push_back({ QByteArrayLiteral("usn"), true, false });
        for (const auto &[key, column] : test.counters)
            keys.push_back({ key.toUtf8(), true, false });
        for (const auto &dated : test.datedCounters)
            keys.push_back({ dated.serverKey.toUtf8(), true, false });
        for (const auto &[key, column] : test.sameTexts)
            keys.push_back({ key.toUtf8(), false, true });
        for (const QString &key : test.requiredTexts)
            keys.push_back({ key.toUtf8(), false, false });
        return keys;
    }

    // `notes`: the kind's records as the scan noted them with noteKeys(test).
    QuickTest(const SDRecord::Meta::UnchangedTest &test, const JsonMemberNotes &notes)
        : m_test(test)
        , m_notes(notes)
        , m_uidAt(notes.find("UID"))
        , m_usnAt(notes.find("usn"))
    {
        for (const QString &key : test.requiredTexts)
            m_required.push_back(notes.find(key.toUtf8()));
        for (const auto &[key, column] : test.sameTexts)
            m_sameTexts.push_back(notes.find(key.toUtf8()));
        for (const auto &[key, column] : test.counters)
            m_counterAt.push_back(notes.find(key.toUtf8()));
        for (const auto &dated : test.datedCounters)
            m_counterAt.push_back(notes.find(dated.serverKey.toUtf8()));
    }

    // "select uid, usn, <counters>, <dated counters>, <texts> from <table>". A dated counter
    // stored positive beside no date (an earlier build's form of a date the server sent as not
    // set) reads as NULL, so its record takes the full merge, which marks it.
    QString selectAll(const QString &table) const
    {
        QStringList columns { QStringLiteral("uid"), kUsn };
        for (const auto &[key, column] : m_test.counters)
            columns << column;
        for (const auto &dated : m_test.datedCounters) {
            QStringList empty;
            for (const QString &date : dated.dates)
                empty << date + QStringLiteral(" is null");
            columns << QStringLiteral("case when %1 and %2 > 0 then null else %2 end")
                           .arg(empty.join(QStringLiteral(" and ")), dated.column);
        }
        for (const auto &[key, column] : m_test.sameTexts)
            columns << column;
        return QStringLiteral("select ") + columns.join(QStringLiteral(", "))
            + QStringLiteral(" from ") + table;
    }

    // No stored record of the kind is known: no record can be passed over from its notes.
    bool knowsNone() const { return m_usn.empty(); }

    // Every value the test needs is among the notes (they were taken with noteKeys()).
    bool usable() const
    {
        const auto noted = [](const std::vector<int> &keys) {
            return std::all_of(keys.begin(), keys.end(), [](int key) { return key >= 0; });
        };
        return m_uidAt >= 0 && m_usnAt >= 0 && noted(m_required) && noted(m_sameTexts)
            && noted(m_counterAt);
    }

    void reserve(size_t rows)
    {
        m_usn.reserve(rows);
        m_readable.reserve(rows);
        m_stored.reserve(rows * m_counterAt.size());
        m_texts.reserve(rows * m_test.sameTexts.size());
    }

    // One row of selectAll(), read as the full merge reads the stored row (Row::int64 for the
    // record counter, RowRead::int32 for the field counters, Row::text for the texts); its place
    // for bringsNothingNew.
    size_t add(const RowView &row)
    {
        const size_t slot = m_usn.size();
        // Counters are stored as integers, read straight from SQLite; any other kind goes the
        // way Row reads it.
        bool ok = true;
        const qint64 usn = row.isInteger(1) ? *row.int64(1) : row.value(1).toLongLong(&ok);
        m_usn.push_back(ok ? usn : 0);
        bool readable = true;
        const int counters = int(m_counterAt.size());
        for (int i = 0; i < counters; ++i) {
            const int at = 2 + i;
            const std::optional<qint32> value
                = row.isInteger(at) ? row.int32(at) : RowRead::int32Value(row.value(at));
            readable = readable && value.has_value();
            m_stored.push_back(value.value_or(0));
        }
        // Texts are compared as their UTF-8 bytes, which is what Row::text gives for TEXT and
        // NULL; a value of another kind reads as its decimal text there, so it is not trusted.
        for (int i = 0; i < int(m_test.sameTexts.size()); ++i) {
            const int at = 2 + counters + i;
            readable = readable && (row.isText(at) || row.isNull(at));
            m_texts.push_back(shared(row.utf8(at)));
        }
        m_readable.push_back(readable);
        return slot;
    }

    // True: the stored record whose notes are at `at` is one the full merge would leave as it
    // is. `settled` tells whether the reply to this upload settles a pending local edit of a uid.
    bool bringsNothingNew(const JsonMemberNotes &notes, qint32 at, const KnownUids &known,
        const std::function<bool(const QString &)> &settled)
    {
        using Kind = JsonMemberNotes::Kind;
        if (m_usn.empty() || &notes != &m_notes)
            return false;
        notes.read(at, m_record);
        const QByteArrayView uid = m_record.text(m_uidAt);
        if (m_record.kind(m_uidAt) != Kind::Text || uid.isEmpty())
            return false;
        const KnownUids::Entry *found
            = known.find(std::string_view(uid.data(), size_t(uid.size())));
        if (!found || found->slot == kNoSlot)
            return false;
        const size_t slot = found->slot;
        if (!m_readable[slot])
            return false;

        const std::optional<qint32> serverUsn = m_record.number(m_usnAt);
        if (m_record.kind(m_usnAt) != Kind::Text || !serverUsn)
            return false;
        const qint64 localUsn = m_usn[slot];
        if (localUsn == 0 ? settled(QString::fromUtf8(uid)) && *serverUsn != 0
                          : *serverUsn != localUsn)
            return false; // the merged record counter would differ from the stored one
        for (const int key : m_required)
            if (m_record.kind(key) != Kind::Text)
                return false;
        const size_t texts = m_sameTexts.size();
        for (size_t i = 0; i < texts; ++i) {
            const int key = m_sameTexts[i];
            if (m_record.kind(key) != Kind::Text
                || QByteArrayView(m_texts[slot * texts + i]) != m_record.text(key))
                return false;
        }
        const size_t counters = m_counterAt.size();
        const size_t plain = m_test.counters.size();
        const qint32 *stored = m_stored.data() + slot * counters;
        for (size_t i = 0; i < plain; ++i) {
            // A counter the server left out or sent unreadable is passed over by the merge too.
            const std::optional<qint32> server = m_record.number(m_counterAt[i]);
            if (server && *server != stored[i])
                return false;
        }
        for (size_t i = plain; i < counters; ++i) {
            // As the merge compares dated counters: a negative one from the server is none.
            const std::optional<qint32> server = m_record.number(m_counterAt[i]);
            if (server && *server >= 0 && *server != SDRecord::datedCounter(stored[i]))
                return false;
        }
        return true;
    }

private:
    // Texts that repeat across rows (an author's login) held once.
    QByteArray shared(QByteArrayView bytes)
    {
        // Looked up over the row's own bytes; copied only when new.
        const auto it
            = m_sharedTexts.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != m_sharedTexts.constEnd())
            return *it;
        const QByteArray text = bytes.toByteArray();
        m_sharedTexts.insert(text);
        return text;
    }

    const SDRecord::Meta::UnchangedTest &m_test;
    const JsonMemberNotes &m_notes;
    const int m_uidAt; // places of the keys in m_notes
    const int m_usnAt;
    std::vector<int> m_required;
    std::vector<int> m_sameTexts;
    std::vector<int> m_counterAt;
    JsonMemberNotes::Object m_record; // the record asked about, reused

    std::vector<qint64> m_usn; // per slot
    std::vector<bool> m_readable; // per slot: every value of the test read as the test reads it
    std::vector<qint32> m_stored; // per slot, one per counter of the test
    std::vector<QByteArray> m_texts; // per slot, one per same-text column, as UTF-8
    QSet<QByteArray> m_sharedTexts;
};

SDJSONParser2::SDJSONParser2(Environment environment, ChangeApplyObserver *changingList)
    : m_env(std::move(environment))
    , m_changingList(changingList)
{
    if (!m_env.entities)
        m_env.entities = &ChangeDocumentEntities::standard();
    if (!m_env.queue)
        m_env.queue = DatabaseSetup::dbQueue();
}

SDJSONParser2::~SDJSONParser2() = default;

// ---- errors ----

Error SDJSONParser2::invalidServerResponse()
{
    return Error::inDomain(Error::Kind::Server, QString(SDSoapRequestErrorDomain), 1,
        SDLocalization::localizedStringForKey(QStringLiteral("STR_Sync_server_error")));
}

QString SDJSONParser2::errorDescription(int code) const
{
    if (m_env.serverErrorDescription)
        return m_env.serverErrorDescription(code);
    if (code == 25)
        return SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_SESSION"));
    return QStringLiteral("Unknown error (%1)").arg(code);
}

Error SDJSONParser2::rejectionError(int code, bool clearSession) const
{
    // The envelope's codes are the client's common failure, except 25: the session is gone, and
    // only that code makes the scheduler renew it.
    if (clearSession && code != 25)
        return invalidServerResponse();
    return Error::inDomain(
        Error::Kind::Server, QString(SDSoapRequestErrorDomain), code, errorDescription(code));
}

// ---- entries ----

Result<ResultJSONData> SDJSONParser2::applyBatchFile(
    const QString &filePath, const BatchRequest &request)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        VLOG_E(
            QStringLiteral("change document %1 not applied: %2").arg(filePath, file.errorString()));
        return invalidServerResponse();
    }
    return applyBatch(file, request);
}

Result<ResultJSONData> SDJSONParser2::applyBatch(QIODevice &document, const BatchRequest &request)
{
    const DocumentKind kind = request.soapAction == QLatin1String("PutAll")
        ? DocumentKind::PutAllReply
        : DocumentKind::ChangesReply;
    return apply(document, kind, &request);
}

SDJSONParser2::RealTimeOutcome SDJSONParser2::applyRealTime(const QJsonObject &document)
{
    QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return applyRealTimeDocument(buffer);
}

SDJSONParser2::RealTimeOutcome SDJSONParser2::applyRealTimeMessage(const QByteArray &messageJson)
{
    RealTimeOutcome unusable;
    unusable.kind = RealTimeOutcome::Kind::Unusable;
    // The data is a JSON fragment (a string).
    const Result<QJsonValue> data = BoundedJson::parse(messageJson);
    if (!data.ok() || !data->isString()) {
        VLOG_I(QStringLiteral("real-time message without a change document; syncing instead"));
        return unusable;
    }
    const QString text = data->toString();
    const qsizetype start = text.indexOf(QLatin1Char('{'));
    if (start < 0) {
        VLOG_I(QStringLiteral("real-time message without a change document; syncing instead"));
        return unusable;
    }
    QByteArray bytes = QStringView(text).mid(start).toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return applyRealTimeDocument(buffer);
}

SDJSONParser2::RealTimeOutcome SDJSONParser2::applyRealTimeDocument(QIODevice &document)
{
    RealTimeOutcome outcome;
    Result<ResultJSONData> applied = apply(document, DocumentKind::RealTime, nullptr);
    if (applied.ok()) {
        outcome.kind = RealTimeOutcome::Kind::Applied;
        outcome.order = applied->str_order.value_or(QString());
        outcome.localEditsWritten = m_ringsCut > 0;
        return outcome;
    }
    switch (m_failure) {
    case Failure::Rejected:
        outcome.kind = RealTimeOutcome::Kind::Rejected;
        outcome.errorCode = m_rejectedCode;
        outcome.order = QString(kRejectedOrder);
        break;
    case Failure::Unreadable:
        outcome.kind = RealTimeOutcome::Kind::Unusable;
        break;
    default:
        outcome.kind = RealTimeOutcome::Kind::Failed;
        break;
    }
    return outcome;
}

void SDJSONParser2::setSharedEnvironment(Environment environment)
{
    std::lock_guard lock(environmentMutex());
    sharedEnvironmentRef() = std::move(environment);
}

SDJSONParser2::Environment SDJSONParser2::installedEnvironment()
{
    return sharedEnvironment();
}

void SDJSONParser2::parseAndSaveToBaseJSON(ChangeApplyObserver *changingList,
    const BatchRequest &request, const QString &filePath,
    const std::function<void(const ResultJSONData &)> &successBlock,
    const std::function<void(const Error &)> &errorBlock)
{
    SDJSONParser2 parser(sharedEnvironment(), changingList);
    Result<ResultJSONData> result = parser.applyBatchFile(filePath, request);
    if (result.ok()) {
        if (successBlock)
            successBlock(*result);
    } else if (errorBlock) {
        errorBlock(result.error());
    }
}

QString SDJSONParser2::parseAndSaveToBaseJSONC(const QJsonObject &serverNewDic)
{
    SDJSONParser2 parser(sharedEnvironment());
    return parser.applyRealTime(serverNewDic).order;
}

void SDJSONParser2::setPause()
{
    pauseFlag().store(true);
    VLOG_D(QStringLiteral("parser set pause"));
}

void SDJSONParser2::clearPause()
{
    if (pauseFlag().exchange(false))
        VLOG_D(QStringLiteral("parser clear pause"));
}

bool SDJSONParser2::isPaused()
{
    return pauseFlag().load();
}

// ---- one document ----

Result<ResultJSONData> SDJSONParser2::apply(
    QIODevice &document, DocumentKind kind, const BatchRequest *request)
{
    QElapsedTimer timer;
    timer.start();
    m_failure = Failure::None;
    m_rejectedCode = 0;
    const bool realTime = kind == DocumentKind::RealTime;

    // First pass: nothing is written before the whole text is known to be a complete document
    // that its envelope does not refuse.
    const char *recordList
        = kind == DocumentKind::PutAllReply ? "list_change_objects" : "list_add_objects";
    // The scan notes what the quick test of a kind needs of each record, so that a record it
    // clears is never read a second time; but not of a kind with no stored record (a first
    // sync), which has nothing to compare with. A record stored after this look is merged in
    // full, as any record without notes is.
    const std::vector<const SDRecord::Meta *> comparable = kindsWithStoredRecords();
    const auto noteKeys = [&comparable](const ChangeDocumentEntities::Entity &entity) {
        const SDRecord::Meta::UnchangedTest *test = entity.meta->unchangedTest();
        const bool stored
            = std::find(comparable.begin(), comparable.end(), entity.meta) != comparable.end();
        if (!test || !stored)
            return std::vector<JsonMemberNotes::Key>();
        return QuickTest::noteKeys(*test);
    };
    Result<ChangeDocumentReader::Outline> outline
        = ChangeDocumentReader::scan(document, *m_env.entities, realTime, recordList, noteKeys);
    if (!outline.ok()) {
        VLOG_W(QStringLiteral("change document refused: ") + outline.error().detail);
        m_failure = Failure::Unreadable;
        return invalidServerResponse();
    }
    if (outline->clearSessionErrorCode && *outline->clearSessionErrorCode != 0) {
        m_failure = Failure::Rejected;
        m_rejectedCode = clampedCode(*outline->clearSessionErrorCode);
        VLOG_W(QStringLiteral(
            "change document refused by the server: clear_session_response error_code %1")
                   .arg(m_rejectedCode));
        return rejectionError(m_rejectedCode, true);
    }
    // A bare {"error_code": n} is the server's refusal, not an empty set of changes.
    if (outline->errorCode && *outline->errorCode > 0) {
        m_failure = Failure::Rejected;
        m_rejectedCode = clampedCode(*outline->errorCode);
        VLOG_W(QStringLiteral("change document refused by the server: error_code %1")
                   .arg(m_rejectedCode));
        return rejectionError(m_rejectedCode, false);
    }
    if (!m_env.queue) {
        VLOG_E(QStringLiteral("change document not applied: the database is not open"));
        m_failure = Failure::NotApplied;
        return invalidServerResponse();
    }

    m_kind = kind;
    m_request = request;
    m_outline = &*outline;
    m_fatal.reset();
    m_parentLinks.clear();
    m_ringsCut = 0;
    m_stopped = request ? request->stopped : std::function<bool()>();
    Result<void> applied = m_env.queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            m_db = &tx;
            Result<void> replayed = loadPendingRemovals();
            if (replayed.ok())
                replayed = ChangeDocumentReader::replay(document, *m_outline, *this);
            if (replayed.ok())
                replayed = breakParentRings();
            if (replayed.ok())
                notify([&tx](ChangeApplyObserver &o) { o.documentWritten(tx); });
            m_db = nullptr;
            if (!replayed.ok())
                return m_fatal ? *m_fatal : replayed.error();
            return {};
        });
    });
    m_parentLinks.clear();
    m_pendingRemovals.clear();
    m_pendingOwn = nullptr;
    m_pendingOwners = nullptr;
    m_outline = nullptr;
    m_entity = nullptr;
    forgetKnownUids();

    if (applied.ok())
        notify([](ChangeApplyObserver &o) { o.documentCommitted(); });
    else
        notify([](ChangeApplyObserver &o) { o.documentRolledBack(); });
    // A large document (a full sync's) leaves its reading and merging memory freed but held.
    std::size_t records = 0;
    for (const ChangeDocumentReader::EntityLists &lists : outline->entities)
        records += lists.records.size();
    if (records >= kLargeDocumentRecords || (!realTime && document.size() >= kLargeDocumentBytes))
        FreedMemory::release();
    m_stopped = nullptr;
    if (!applied.ok() && m_failure == Failure::Stopped) {
        VLOG_I(QStringLiteral("change document abandoned as its run stopped; nothing of it was "
                              "stored"));
        return SDTransportError::cancelled();
    }
    if (!applied.ok()) {
        VLOG_E(QStringLiteral("change document not applied, nothing of it was stored: ")
            + applied.error().detail);
        m_failure = Failure::NotApplied;
        Error failed = invalidServerResponse();
        // Refused by this computer's database for a cause that can clear (a full disk, a lock),
        // not by the document: the scheduler fetches it again until it can be stored.
        if (DatabaseFailure::mayClear(applied.error()))
            failed.kind = Error::Kind::Database;
        return failed;
    }

    ResultJSONData result;
    const auto wanted = realTime ? ChangeDocumentReader::Outline::Order::Text
                                 : ChangeDocumentReader::Outline::Order::Integer;
    if (outline->orderKind == wanted)
        result.str_order = outline->orderText;
    VLOG_D(QStringLiteral("parsing time: ")
        + QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 3));
    if (realTime && !result.str_order)
        VLOG_E(QStringLiteral("Fail parsing str_order == nil"));
    return result;
}

std::vector<const SDRecord::Meta *> SDJSONParser2::kindsWithStoredRecords() const
{
    std::vector<const SDRecord::Meta *> kinds;
    if (!m_env.queue)
        return kinds;
    m_env.queue->sync([&](Database &db) {
        for (const ChangeDocumentEntities::Entity &entity : m_env.entities->all()) {
            const SDRecord::Meta *meta = entity.meta;
            if (!meta || !meta->unchangedTest()
                || std::find(kinds.begin(), kinds.end(), meta) != kinds.end())
                continue;
            const Result<QVariant> any = db.fetchValue(
                QStringLiteral("select exists(select 1 from ") + meta->databaseTableName()
                + QLatin1Char(')'));
            // Unknown counts as stored: its records are then noted, which is only work.
            if (!any.ok() || any->toBool())
                kinds.push_back(meta);
        }
    });
    return kinds;
}

template <typename F> void SDJSONParser2::notify(F &&call)
{
    if (m_env.taskCache)
        call(*m_env.taskCache);
    if (m_changingList && m_changingList != m_env.taskCache)
        call(*m_changingList);
}

// ---- the entities, inside the transaction ----

bool SDJSONParser2::entityBegin(std::size_t index)
{
    if (stopRequested())
        return false;
    const ChangeDocumentReader::EntityLists &lists = m_outline->entities[index];
    m_entity = lists.entity;
    const SDRecord::Meta &meta = *m_entity->meta;
    if (isPaused())
        VLOG_V(QStringLiteral("parser active pause"));
    if (m_entity->photoLists) {
        return applyUidList(lists.send, "needSendObject", [&](const QString &uid) {
            return meta.needSendObject(*m_db, uid);
        }) && applyUidList(lists.needDownload, "needDownloadObject", [&](const QString &uid) {
            return meta.needDownloadObject(*m_db, uid);
        });
    }
    if (m_kind != DocumentKind::PutAllReply
        && !applyUidList(lists.send, "needSendObject",
            [&](const QString &uid) { return meta.needSendObject(*m_db, uid); }))
        return false;
    if (!deleteObjects(lists.remove))
        return false;
    const auto pending = [this](const std::optional<QString> &table) -> const QSet<QString> * {
        if (!table)
            return nullptr;
        const auto found = m_pendingRemovals.constFind(*table);
        return found == m_pendingRemovals.constEnd() || found->isEmpty() ? nullptr : &*found;
    };
    m_pendingOwn = pending(meta.databaseRemTableName());
    const std::optional<SDRecord::Meta::DeletedWithOwner> owner = meta.deletedWithOwner();
    m_pendingOwners = owner ? pending(owner->ownerRemTable) : nullptr;
    m_ownerKey = owner ? owner->serverKey : QString();
    // Read after the lists above, which may change the stored records, and before any record.
    return loadUidCache(lists.records.size(), lists.notes.get());
}

bool SDJSONParser2::entityEnd(std::size_t index)
{
    const ChangeDocumentReader::EntityLists &lists = m_outline->entities[index];
    const SDRecord::Meta &meta = *m_entity->meta;
    bool ok = true;
    if (!m_entity->photoLists)
        ok = applyUidList(lists.processed, "processDeleted", [&](const QString &uid) {
            return meta.processDeleted(*m_db, uid);
        }) && deleteConfirmed(lists.processed);
    m_entity = nullptr;
    m_pendingOwn = nullptr;
    m_pendingOwners = nullptr;
    forgetKnownUids();
    m_quick.reset();
    return ok;
}

std::string_view SDJSONParser2::keepUid(std::string_view uid)
{
    if (uid.size() > m_uidBytesFree) {
        // A uid longer than a block (the server's text, not ours to bound) gets one of its own.
        const std::size_t size = std::max<std::size_t>(64 * 1024, uid.size());
        m_uidBytes.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_uidBytesFree = size;
        m_uidBlockEnd = m_uidBytes.back().get() + size;
    }
    char *const at = m_uidBlockEnd - m_uidBytesFree;
    std::copy(uid.begin(), uid.end(), at);
    m_uidBytesFree -= uid.size();
    return { at, uid.size() };
}

void SDJSONParser2::forgetKnownUids()
{
    m_cache.clear();
    m_uidBytes.clear();
    m_uidBytesFree = 0;
    m_uidBlockEnd = nullptr;
}

void SDJSONParser2::noteKnownUid(std::string_view uid, std::size_t slot)
{
    m_cache.findOrAdd(uid, [this](std::string_view bytes) { return keepUid(bytes); }).slot = slot;
}

// ---- the table of known uids ----

std::uint32_t SDJSONParser2::KnownUids::hashOf(std::string_view uid)
{
    return std::uint32_t(std::hash<std::string_view>()(uid));
}

std::size_t SDJSONParser2::KnownUids::placeOf(std::string_view uid, std::uint32_t hash) const
{
    const std::size_t mask = m_entries.size() - 1;
    std::size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
        const Entry &e = m_entries[at];
        if (!e.data || (e.hash == hash && e.uid() == uid))
            return at;
    }
}

void SDJSONParser2::KnownUids::reserve(std::size_t count)
{
    std::size_t capacity = 16;
    while (capacity < count * 2)
        capacity *= 2;
    if (capacity > m_entries.size())
        grow(capacity);
}

void SDJSONParser2::KnownUids::grow(std::size_t capacity)
{
    std::vector<Entry> old = std::exchange(m_entries, std::vector<Entry>(capacity));
    for (const Entry &e : old)
        if (e.data)
            m_entries[placeOf(e.uid(), e.hash)] = e;
}

SDJSONParser2::KnownUids::Entry *SDJSONParser2::KnownUids::find(std::string_view uid)
{
    return const_cast<Entry *>(std::as_const(*this).find(uid));
}

const SDJSONParser2::KnownUids::Entry *SDJSONParser2::KnownUids::find(std::string_view uid) const
{
    if (m_count == 0)
        return nullptr;
    const Entry &e = m_entries[placeOf(uid, hashOf(uid))];
    return e.data ? &e : nullptr;
}

void SDJSONParser2::KnownUids::erase(std::string_view uid)
{
    if (m_count == 0)
        return;
    const std::size_t mask = m_entries.size() - 1;
    std::size_t hole = placeOf(uid, hashOf(uid));
    if (!m_entries[hole].data)
        return;
    --m_count;
    // Backward shift: each later entry of the run that may sit in the hole moves into it, so
    // that a search never stops at a hole before its entry.
    for (std::size_t next = (hole + 1) & mask; m_entries[next].data; next = (next + 1) & mask) {
        const std::size_t home = m_entries[next].hash & mask;
        const bool movable = hole <= next ? (home <= hole || home > next)
                                          : (home <= hole && home > next);
        if (movable) {
            m_entries[hole] = m_entries[next];
            hole = next;
        }
    }
    m_entries[hole] = Entry();
}

void SDJSONParser2::KnownUids::clear()
{
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_count = 0;
}

bool SDJSONParser2::loadUidCache(std::size_t records, const JsonMemberNotes *notes)
{
    forgetKnownUids();
    m_quick.reset();
    const SDRecord::Meta &meta = *m_entity->meta;
    const SDRecord::Meta::UnchangedTest *test
        = records > 0 && notes ? meta.unchangedTest() : nullptr;
    // Room for the stored rows at once (growing a map of 100,000 uids step by step costs more
    // than reading them), but never more than the document could use: its record count alone,
    // which the server decides, must not make memory be taken.
    Result<QVariant> stored
        = m_db->fetchValue(QStringLiteral("select count(*) from ") + meta.databaseTableName());
    if (!stored.ok()) {
        m_fatal = stored.error();
        return false;
    }
    const std::size_t expected
        = std::min<std::size_t>(records, std::size_t(qMax<qlonglong>(0, stored->toLongLong())));
    m_cache.reserve(expected);
    if (test) {
        m_quick = std::make_unique<QuickTest>(*test, *notes);
        if (m_quick->usable())
            m_quick->reserve(expected);
        else
            m_quick.reset();
    }
    const QString sql = m_quick ? m_quick->selectAll(meta.databaseTableName())
                                : QStringLiteral("select uid from ") + meta.databaseTableName();
    Result<void> r = m_db->forEachView(sql, {}, [this](const RowView &row) {
        const size_t slot = m_quick ? m_quick->add(row) : kNoSlot;
        if (row.isText(0)) {
            const QByteArrayView uid = row.utf8(0);
            noteKnownUid(std::string_view(uid.data(), size_t(uid.size())), slot);
        } else {
            noteKnownUid(row.value(0).toString().toStdString(), kNoSlot);
        }
        return true;
    });
    if (!r.ok()) {
        // Without it every record would take the insert path and fail on its unique uid.
        m_fatal = r.error();
        return false;
    }
    return true;
}

Result<void> SDJSONParser2::loadPendingRemovals()
{
    m_pendingRemovals.clear();
    QStringList tables;
    for (const ChangeDocumentReader::EntityLists &lists : m_outline->entities) {
        if (lists.entity->photoLists || (lists.records.empty() && lists.processed.isEmpty()))
            continue;
        const SDRecord::Meta &meta = *lists.entity->meta;
        if (const std::optional<QString> own = meta.databaseRemTableName())
            tables << *own;
        if (!lists.records.empty())
            if (const std::optional<SDRecord::Meta::DeletedWithOwner> owner
                = meta.deletedWithOwner())
                tables << owner->ownerRemTable;
    }
    tables.removeDuplicates();
    for (const QString &table : std::as_const(tables)) {
        // The table names are the record classes' own, never the document's text.
        Result<QStringList> uids = m_db->fetchStrings(QStringLiteral("select uid from ") + table);
        if (!uids.ok())
            return uids.error(); // not knowing them could store a deleted record again
        if (!uids->isEmpty())
            m_pendingRemovals.insert(table, QSet<QString>(uids->begin(), uids->end()));
    }
    return {};
}

bool SDJSONParser2::waitsForRemoval(
    const ServerRecord &object, const QString &uid, bool stored) const
{
    if (m_pendingOwn && m_pendingOwn->contains(uid)) {
        VLOG_D(QStringLiteral("%1 %2 was deleted here and waits for the server's confirmation: "
                              "the server's copy is not stored")
                   .arg(m_entity->key, uid));
        return true;
    }
    // A record stored before its owner's deletion outlived it (the deletion spared it): it
    // follows the server as any other.
    if (stored || !m_pendingOwners)
        return false;
    const std::optional<QStringView> owner = object.textView(m_ownerKey);
    if (!owner || owner->isEmpty() || !m_pendingOwners->contains(owner->toString()))
        return false;
    VLOG_D(QStringLiteral("%1 %2 is new here and its owner %3 was deleted here: not stored")
               .arg(m_entity->key, uid, owner->toString()));
    return true;
}

bool SDJSONParser2::deleteConfirmed(const QStringList &uids)
{
    // Only a deletion this computer had waiting: a confirmation of anything else deletes nothing.
    if (!m_pendingOwn)
        return true;
    QStringList waiting;
    for (const QString &uid : uids)
        if (m_pendingOwn->contains(uid))
            waiting << uid;
    return waiting.isEmpty() || deleteObjects(waiting);
}

bool SDJSONParser2::applyUidList(const QStringList &uids, const char *hookName,
    const std::function<Result<void>(const QString &)> &hook)
{
    for (const QString &uid : uids) {
        if (isPaused())
            VLOG_V(QStringLiteral("parser active pause"));
        Result<void> r = hook(uid);
        if (r.ok())
            continue;
        if (!isRecordFault(r.error())) {
            m_fatal = r.error();
            return false;
        }
        VLOG_W(QStringLiteral("%1 of %2 %3 failed: %4")
                   .arg(QLatin1String(hookName), m_entity->key, uid, r.error().detail));
    }
    return true;
}

bool SDJSONParser2::deleteObjects(const QStringList &uids)
{
    const SDRecord::Meta &meta = *m_entity->meta;
    for (const QString &uid : uids) {
        if (isPaused())
            VLOG_V(QStringLiteral("parser active pause"));
        Result<bool> deleted = meta.deleteObject(*m_db, uid);
        if (!deleted.ok()) {
            if (!isRecordFault(deleted.error())) {
                m_fatal = deleted.error();
                return false;
            }
            VLOG_W(QStringLiteral("deleteObject of %1 %2 failed: %3")
                       .arg(m_entity->key, uid, deleted.error().detail));
            continue;
        }
        if (*deleted) {
            // A later add of the same uid in this document must insert it again.
            m_cache.erase(uid.toStdString());
            notifyRemoved(uid);
        }
    }
    return true;
}

void SDJSONParser2::notifyRemoved(const QString &uid)
{
    const SDRecord::Meta &meta = *m_entity->meta;
    notify([&](ChangeApplyObserver &o) {
        o.recordRemoved(meta, uid);
        o.detectAction(meta, uid, ChangeApplyObserver::Action::Remove, {}, std::nullopt);
    });
}

// ---- records ----

bool SDJSONParser2::stopRequested()
{
    if (!m_stopped || !m_stopped())
        return false;
    m_failure = Failure::Stopped;
    m_fatal = SDTransportError::cancelled();
    return true;
}

ChangeDocumentReader::Sink::Take SDJSONParser2::recordNoted(
    std::size_t, const JsonMemberNotes &notes, qint32 at)
{
    if (stopRequested())
        return Take::Stop;
    if (!m_quick || !m_quick->bringsNothingNew(notes, at, m_cache, [this](const QString &uid) {
            return settledByThisUpload(uid);
        }))
        return Take::Read;
    if (isPaused())
        VLOG_V(QStringLiteral("parser active pause"));
    return Take::Done;
}

bool SDJSONParser2::readsEveryRecord(std::size_t)
{
    // Asked after entityBegin, which loaded the stored counters: without any, every record is
    // merged in full (a first sync).
    return !m_quick || m_quick->knowsNone();
}

bool SDJSONParser2::record(std::size_t, const ServerRecord &object)
{
    if (stopRequested())
        return false;
    if (isPaused())
        VLOG_V(QStringLiteral("parser active pause"));
    const std::optional<QStringView> uidText = object.textView(kUid);
    if (!uidText || uidText->isEmpty()) {
        VLOG_W(QStringLiteral("error add record: a %1 record without a text \"UID\"")
                   .arg(m_entity->key));
        return true;
    }
    const QString uid = uidText->toString();
    const std::string uidBytes = uid.toStdString();
    KnownUids::Entry *const known = m_cache.find(uidBytes);
    const bool stored = known != nullptr;
    if ((m_pendingOwn || m_pendingOwners) && waitsForRemoval(object, uid, stored))
        return true;
    // Written now: what the quick test read of it before no longer holds.
    if (stored)
        known->slot = kNoSlot;
    // A savepoint per record: a record refused half-way (its stage list written, its row not)
    // leaves nothing behind. Prepared once, unlike Database::transaction's, as it runs per record.
    static const QString savepoint = QStringLiteral("SAVEPOINT applier_record");
    static const QString release = QStringLiteral("RELEASE applier_record");
    static const QString rollback = QStringLiteral("ROLLBACK TO applier_record");
    if (Result<void> opened = m_db->execute(savepoint); !opened.ok()) {
        m_fatal = opened.error();
        return false;
    }
    Result<Upsert> done = upsert(*m_db, object, uid, stored);
    if (done.ok()) {
        if (Result<void> released = m_db->execute(release); !released.ok()) {
            m_fatal = released.error();
            return false;
        }
    } else {
        // Both may fail only when the whole transaction is lost, which the caller then learns.
        (void)m_db->execute(rollback);
        (void)m_db->execute(release);
    }
    if (!done.ok()) {
        if (!isRecordFault(done.error())) {
            m_fatal = done.error();
            return false;
        }
        VLOG_W(QStringLiteral("error add record: ") + done.error().detail);
        return true;
    }
    report(*done, uid, uidBytes, object);
    return true;
}

bool SDJSONParser2::recordSkipped(std::size_t, const ChangeDocumentReader::Unreadable &record)
{
    VLOG_W(QStringLiteral("error add record: an unreadable %1 record %2 skipped: %3")
               .arg(m_entity->key,
                   record.uid.isEmpty() ? QStringLiteral("without a readable \"UID\"")
                                        : Utils::excerpt(record.uid),
                   record.reason));
    return true;
}

bool SDJSONParser2::settledByThisUpload(const QString &uid) const
{
    if (m_kind != DocumentKind::PutAllReply)
        return false;
    return !m_request || !m_request->sent || m_request->sent->contains(m_entity->key, uid);
}

Result<SDJSONParser2::Upsert> SDJSONParser2::upsert(
    Database &db, const ServerRecord &object, const QString &uid, bool stored)
{
    const SDRecord::Meta &meta = *m_entity->meta;
    Upsert done;
    QVariantMap &resDic = done.resDic;
    auto failed = [&](const Error &error) {
        Error e = error;
        e.detail
            = error.detail + QStringLiteral(" resDic = ") + describe(resDic) + QLatin1Char(' ');
        return e;
    };

    std::optional<Row> row;
    if (stored) {
        // A record that brings nothing new was passed over from its text (QuickTest); one the
        // quick test could not clear is merged in full, which then writes nothing.
        Result<std::optional<Row>> fetched = db.fetchOne(QStringLiteral("select * from ")
                + meta.databaseTableName() + QStringLiteral(" where uid = ?"),
            { uid });
        if (!fetched.ok())
            return fetched.error();
        // No row although the uid was known (a key map removed it earlier): stored anew.
        row = std::move(*fetched);
    }

    if (row) {
        const qint64 localUsn = row->int64(kUsn, 0);
        Result<qint32> serverUsn = Utils::getInt32(object, kUsn);
        if (!serverUsn.ok())
            return failed(serverUsn.error());
        resDic.insert(kUsn, qlonglong(*serverUsn));
        if (Result<void> mapped = meta.updateDic(&db, &object, &*row, resDic, RESULT_TYPE::UPDATE);
            !mapped.ok())
            return failed(mapped.error());
        // An edit made here and not sent yet stays pending: an equal server counter means the
        // server has not seen it (or holds another value under the same counter), and only the
        // reply to the upload that carried it may settle it.
        if (localUsn == 0 && !settledByThisUpload(uid))
            resDic.insert(kUsn, qlonglong(0));
        if (resDic.size() == 1 && resDic.value(kUsn).toLongLong() == localUsn)
            return done; // an echo of what is stored: nothing to write, nothing to report
        if (Result<void> written = meta.updateMerged(db, uid, resDic); !written.ok())
            return failed(written.error());
        // The statement always ran ("usn" is always a column value), so this counts its rows.
        done.kind = db.changes() > 0 ? Upsert::Kind::Updated : Upsert::Kind::Vanished;
        done.rowId = row->int64(QStringLiteral("id"), 0);
        return done;
    }

    resDic.insert(QStringLiteral("uid"), uid);
    if (Result<void> mapped = meta.updateDic(&db, &object, nullptr, resDic, RESULT_TYPE::INSERT);
        !mapped.ok())
        return failed(mapped.error());
    if (Result<void> written = meta.insertMerged(db, resDic); !written.ok())
        return failed(written.error());
    done.kind = Upsert::Kind::Inserted;
    done.rowId = db.lastInsertRowId();
    return done;
}

void SDJSONParser2::report(
    const Upsert &done, const QString &uid, const std::string &uidBytes, const ServerRecord &object)
{
    const SDRecord::Meta &meta = *m_entity->meta;
    static const QString boardKey = QStringLiteral("Board");
    const std::optional<QString> boardUid = object.text(boardKey);
    switch (done.kind) {
    case Upsert::Kind::Unchanged:
        return;
    case Upsert::Kind::Vanished:
        // Its key map deleted the row while merging it (its creator changed).
        m_cache.erase(uidBytes);
        notifyRemoved(uid);
        return;
    case Upsert::Kind::Inserted:
        noteKnownUid(uidBytes, kNoSlot);
        noteParentLink(uid, done.resDic);
        notify([&](ChangeApplyObserver &o) {
            o.recordWritten(meta, done.rowId, uid, done.resDic);
            o.detectAction(meta, uid, ChangeApplyObserver::Action::Insert, {}, boardUid);
        });
        return;
    case Upsert::Kind::Updated: {
        ChangeApplyObserver::UpdateFlags flags;
        flags.onlyUsnUpdate = done.resDic.size() == 1 && done.resDic.contains(kUsn);
        flags.parentUpdate = done.resDic.contains(QStringLiteral("parentUid"));
        flags.orderUpdate = done.resDic.contains(QStringLiteral("orderNew"));
        flags.collapsedUpdate = done.resDic.contains(QStringLiteral("collapsed"));
        noteParentLink(uid, done.resDic);
        notify([&](ChangeApplyObserver &o) {
            o.recordWritten(meta, done.rowId, uid, done.resDic);
            o.detectAction(meta, uid, ChangeApplyObserver::Action::Update, flags, boardUid);
        });
        return;
    }
    }
}

// ---- parent rings, inside the transaction ----

void SDJSONParser2::noteParentLink(const QString &uid, const QVariantMap &resDic)
{
    // Only a link to a parent can close a ring; a record moved to the top level cannot.
    static const QString parentKey = QStringLiteral("parentUid");
    const auto parent = resDic.constFind(parentKey);
    if (parent == resDic.constEnd() || SDRecord::isNullValue(*parent)
        || parent->toString().isEmpty())
        return;
    const SDRecord::Meta *meta = m_entity->meta;
    auto links = std::find_if(m_parentLinks.begin(), m_parentLinks.end(),
        [meta](const ParentLinks &l) { return l.meta == meta; });
    if (links == m_parentLinks.end()) {
        m_parentLinks.push_back({ meta, {}, false });
        links = std::prev(m_parentLinks.end());
    }
    if (links->wholeTable)
        return;
    if (links->uids.size() >= ParentRings::kWalkLimit) {
        // A first sync: one pass over the table costs less than walking from each record.
        links->wholeTable = true;
        links->uids = QStringList();
        return;
    }
    links->uids << uid;
}

Result<void> SDJSONParser2::breakParentRings()
{
    for (const ParentLinks &links : m_parentLinks) {
        const SDRecord::Meta &meta = *links.meta;
        Result<std::vector<ParentRings::Broken>> cut = links.wholeTable
            ? ParentRings::breakAll(*m_db, meta)
            : ParentRings::breakReachedFrom(*m_db, meta, links.uids);
        if (!cut.ok())
            return cut.error();
        for (const ParentRings::Broken &broken : *cut) {
            ++m_ringsCut;
            // What a merge that moved the record to the top level would have written.
            QVariantMap resDic;
            resDic.insert(QStringLiteral("parentUid"), SDRecord::nullValue());
            resDic.insert(QStringLiteral("parentUidUsn"), qlonglong(broken.parentUidUsn));
            resDic.insert(kUsn, qlonglong(0));
            ChangeApplyObserver::UpdateFlags flags;
            flags.parentUpdate = true;
            notify([&](ChangeApplyObserver &o) {
                o.recordWritten(meta, broken.rowId, broken.uid, resDic);
                o.detectAction(
                    meta, broken.uid, ChangeApplyObserver::Action::Update, flags, std::nullopt);
            });
        }
    }
    return {};
}

} // namespace velmora
