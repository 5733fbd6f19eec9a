/*
 * Runs the file transfers of one sync run over the run's network manager, one exchange at a time,
 * with each step chained to the next through queued events. Uploads take attachment rows and then
 * user-photo rows from the database queue. For each row they build a multipart body that streams
 * the file, judge the reply in judgeUpload, apply the reply's related task and card links, and
 * record the outcome code on the row before asking for the next row. Photo downloads read the list
 * of uids to fetch once at the start, stream each reply into a temporary file, check its headers
 * and length, and hand a whole file to SDProcessPhotos. Each operation stores its completion in
 * m_done, and finishStep calls it at most once from a later event.
 */
#include "Core/Sync/SDFileSync.h"

#include "Core/Utils/BoundedJson.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/File.h"
#include "Core/Records/USER_PHOTO_FLAG.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/DownloadedFile.h"
#include "Core/Sync/FileTransferExchange.h"
#include "Core/Sync/SDProcessPhotos.h"
#include "Core/Utils/Constants.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <limits>

namespace velmora {

namespace {

// The form field that carries the session id in every request built here, uploads and photo
// downloads alike.
const QString kSessionField = QStringLiteral("str_uid_session");

// A multipart header value in quotes: a quotation mark would end it early and a line break would
// start a header of its own, so neither passes.
QByteArray quotedHeaderValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // Percent-escaping the quote keeps the value inside its quotes, and CR and LF are dropped
    // outright, so the name a"b followed by a line break and c becomes "a%22bc".
    bytes.replace('"', "%22");
    bytes.replace('\r', "");
    bytes.replace('\n', "");
    return '"' + bytes + '"';
}

// Only the header line of a text part of the in-memory body; createBody adds the blank line and
// the value after it.
QByteArray textPartHeader(const QString &name)
{
    return "Content-Disposition: form-data; name=" + quotedHeaderValue(name);
}

// The related list of an upload reply: an array, or one object taken as a one-element array.
std::optional<QJsonArray> relatedList(const QJsonObject &reply, const QString &key)
{
    // Any other shape, a missing key included, gives no list, which judgeUpload turns into
    // badReply.
    const QJsonValue value = reply.value(key);
    if (value.isArray())
        return value.toArray();
    if (value.isObject())
        return QJsonArray { value };
    return std::nullopt;
}

// A 32-bit decimal integer with an optional sign, nothing else.
std::optional<qint32> int32Header(const std::optional<QByteArray> &value)
{
    // Static, so the pattern is built once. The pattern admits only sign and digits, and toInt
    // then refuses digits beyond the 32-bit range: "2147483648" gives nothing, "-7" gives -7.
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!value)
        return std::nullopt;
    const QString text = QString::fromUtf8(*value);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint32 number = text.toInt(&ok);
    return ok ? std::optional<qint32>(number) : std::nullopt;
}

std::optional<qint64> lengthHeader(const std::optional<QByteArray> &value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    // Unlike int32Header, surrounding whitespace is trimmed and no pattern is checked; a negative
    // value counts as unreadable, so it fails the header check of a download.
    const qint64 number = value->trimmed().toLongLong(&ok);
    return ok && number >= 0 ? std::optional<qint64>(number) : std::nullopt;
}

// What judgeUpload decides: an empty code means success, and only then are the two lists filled.
struct UploadVerdict
{
    std::optional<int> code;
    QJsonArray taskLinks;
    QJsonArray cardLinks;
};

// The checks of an upload reply, in their order; the first failing one gives the code.
UploadVerdict judgeUpload(
    const FileTransferExchange::Outcome &outcome, const QString &rowUid, bool isPhoto)
{
    using Code = SDFileSync::UploadCode;
    UploadVerdict verdict;
    // The order of checks sets the code: a transport error wins even if a status arrived, then a
    // missing status, then any status other than 200.
    if (outcome.transportError) {
        VLOG_I(QStringLiteral("failed upload file fileUid=") + rowUid + QLatin1Char(' ')
            + outcome.transportError->detail);
        verdict.code = Code::transportFailed;
        return verdict;
    }
    if (!outcome.status) {
        verdict.code = Code::noHttpReply;
        return verdict;
    }
    if (*outcome.status != 200) {
        verdict.code = Code::httpStatus;
        return verdict;
    }
    // A local problem is logged, and the ternary below then turns it into a parse failure, so such
    // an upload is stored as notJson even with a 200 status.
    if (outcome.localProblem)
        VLOG_W(
            QStringLiteral("upload of ") + rowUid + QStringLiteral(": ") + *outcome.localProblem);
    // A top-level fragment (a bare number or text) is JSON too: read inside an array.
    const Result<QJsonValue> parsed = outcome.localProblem || outcome.body.trimmed().isEmpty()
        ? Result<QJsonValue>(Error::parse(QString()))
        : BoundedJson::parse(outcome.body);
    if (!parsed.ok()) {
        verdict.code = Code::notJson;
        return verdict;
    }
    const QJsonValue value = *parsed;
    // Valid JSON that is not an object, such as an array or a bare number, is badReply; only file
    // uploads log it.
    if (!value.isObject()) {
        if (!isPhoto)
            VLOG_E(QStringLiteral("list_related_task_objects FAIL"));
        verdict.code = Code::badReply;
        return verdict;
    }
    const QJsonObject reply = value.toObject();
    // Only a string holding a positive integer counts: "0", a numeric JSON value or non-numeric
    // text fall through to the list checks. For example "42" is stored as 1042, and a huge n is
    // clamped to INT_MAX so the int cannot wrap.
    if (const QJsonValue code = reply.value(QStringLiteral("error_code")); code.isString()) {
        bool ok = false;
        const qint64 n = code.toString().trimmed().toLongLong(&ok);
        if (ok && n > 0) {
            const qint64 stored = Code::serverErrorBase + n;
            verdict.code = int(std::min<qint64>(stored, std::numeric_limits<int>::max()));
            return verdict;
        }
    }
    const std::optional<QJsonArray> taskLinks
        = relatedList(reply, QStringLiteral("list_related_task_objects"));
    if (!taskLinks) {
        if (!isPhoto)
            VLOG_E(QStringLiteral("list_related_task_objects FAIL"));
        verdict.code = Code::badReply;
        return verdict;
    }
    const std::optional<QJsonArray> cardLinks
        = relatedList(reply, QStringLiteral("list_related_card_objects"));
    // The card list is checked only after the task list passed, and its failure is logged for
    // photos too.
    if (!cardLinks) {
        VLOG_E(QStringLiteral("list_related_card_objects FAIL"));
        verdict.code = Code::badReply;
        return verdict;
    }
    verdict.taskLinks = *taskLinks;
    verdict.cardLinks = *cardLinks;
    return verdict;
}

// Applies the related links of a successful upload in one transaction, each object in a
// savepoint of its own: one the database refuses is logged and the next one follows.
template <typename Apply>
void applyRelated(DbQueue &queue, const QJsonArray &taskLinks, const QJsonArray &cardLinks,
    Apply applyTask, Apply applyCard)
{
    // The outer body always returns success, so r reports only what inTransaction itself reports;
    // failures of single objects stay inside their savepoints and are only logged. Elements that
    // are not objects are skipped without a log.
    const Result<void> r = queue.inTransaction([&](Database &db) -> Result<void> {
        const auto each = [&db](const QJsonArray &list, const Apply &apply) {
            for (const QJsonValue &element : list) {
                if (!element.isObject())
                    continue;
                const Result<void> one = db.transaction(
                    [&](Database &inner) { return apply(inner, element.toObject()); });
                if (!one.ok())
                    VLOG_E(QStringLiteral("erorr update file after upload with error = ")
                        + one.error().detail);
            }
        };
        // Task links go first, then card links, all within the same outer transaction.
        each(taskLinks, applyTask);
        each(cardLinks, applyCard);
        return {};
    });
    if (!r.ok())
        VLOG_E(QStringLiteral("erorr update file after upload with error = ") + r.error().detail);
}

} // namespace

// Nothing is sent here. The session, the cancel check and the network manager stay fixed for the
// object's life, and canSend checks them again at the start of each operation.
SDFileSync::SDFileSync(FileTransferContext context, QNetworkAccessManager *network,
    QString uidSession, std::function<bool()> isCancelled, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_network(network)
    , m_uidSession(std::move(uidSession))
    , m_isCancelled(std::move(isCancelled))
{ }

SDFileSync::~SDFileSync() = default;

SDSync::TransferStep SDFileSync::uploadFilesStep(FileTransferContext context)
{
    // The returned step copies the context into each run. A run without a network manager ends at
    // once but still calls done, so the run goes on to its next step.
    return [context](const SDSync::TransferContext &run, std::function<void()> done) {
        if (!run.network) {
            VLOG_E(QStringLiteral("uploadFiles: the run has no network manager"));
            if (done)
                done();
            return;
        }
        // Owned by the run's manager, so it can never outlive the thread it works on.
        auto *agent
            = new SDFileSync(context, run.network, run.uidSession, run.isCancelled, run.network);
        // The completion is called from the agent's own queued event, so the agent is deleted
        // later rather than in the middle of its own method.
        agent->uploadFiles([agent, done = std::move(done)] {
            agent->deleteLater();
            if (done)
                done();
        });
    };
}

SDSync::TransferStep SDFileSync::downloadPhotosStep(FileTransferContext context)
{
    return [context](const SDSync::TransferContext &run, std::function<void()> done) {
        if (!run.network) {
            VLOG_E(QStringLiteral("downloadPhotos: the run has no network manager"));
            if (done)
                done();
            return;
        }
        auto *agent
            = new SDFileSync(context, run.network, run.uidSession, run.isCancelled, run.network);
        agent->downloadPhotos2([agent, done = std::move(done)] {
            agent->deleteLater();
            if (done)
                done();
        });
    };
}

QString SDFileSync::generateBoundaryString()
{
    // A fresh UUID for each body makes it unlikely that the boundary occurs inside the file bytes
    // it encloses.
    return QStringLiteral("Boundary-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString SDFileSync::mimeType(const QString &path)
{
    // By the extension alone (the text after the last dot of the name), as a type registry
    // answers it: no guess from a whole name such as "README", nor from the content.
    const QString name = QFileInfo(path).fileName();
    // For example, "photo.tar.gz" gives "gz", while "README" and "name." both give an empty
    // extension and therefore octet-stream.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    static const QMimeDatabase database;
    // Asking about a made-up name "file.<ext>" with MatchExtension keeps the real file's name and
    // content out of the answer.
    const QMimeType type = database.mimeTypeForFile(
        QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

QByteArray SDFileSync::createBody(const QList<Field> &fields, const QString &boundary)
{
    const QByteArray delimiter = "--" + boundary.toUtf8();
    QByteArray body;
    // Only names are escaped, not values. With boundary "B" and the field (a, 1), the body is: --B
    // CR LF, Content-Disposition: form-data; name="a" CR LF CR LF, 1 CR LF, then --B-- CR LF.
    for (const auto &[name, value] : fields)
        body += delimiter + "\r\n" + textPartHeader(name) + "\r\n\r\n" + value.toUtf8() + "\r\n";
    body += delimiter + "--\r\n";
    return body;
}

std::unique_ptr<QHttpMultiPart> SDFileSync::createBody(const QList<Field> &fields,
    const QString &filePathKey, std::unique_ptr<QFile> file, const QString &boundary)
{
    // QHttpMultiPart writes exactly the layout of createBody() above: "--" boundary CR LF, the
    // part's headers each ending in CR LF, CR LF, the content, CR LF; then the closing line.
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    // The same boundary must also appear in the Content-Type header that multipartRequest sets, or
    // the server cannot split the parts.
    body->setBoundary(boundary.toUtf8());
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        part.setRawHeader(
            QByteArrayLiteral("Content-Disposition"), "form-data; name=" + quotedHeaderValue(name));
        part.setBody(value.toUtf8());
        body->append(part);
    }
    // A null, unopened or empty file adds no part at all, so the server sees only the text fields.
    if (file && file->isOpen() && file->size() > 0) {
        const QString fileName = QFileInfo(file->fileName()).fileName();
        QHttpPart part;
        part.setRawHeader(QByteArrayLiteral("Content-Disposition"),
            "form-data; name=" + quotedHeaderValue(filePathKey)
                + "; filename=" + quotedHeaderValue(fileName));
        part.setRawHeader(QByteArrayLiteral("Content-Type"), mimeType(file->fileName()).toUtf8());
        // setBodyDevice does not take ownership, so the file is released to the multipart as its
        // QObject child and is deleted with the body.
        part.setBodyDevice(file.get());
        file.release()->setParent(body.get());
        body->append(part);
    }
    return body;
}

int SDFileSync::requeueFailedUploads(DbQueue &queue)
{
    // A single statement clears both the queue flag and the code for rows whose codes lie from 1
    // to 999, and db.changes() counts them. For example, rows with codes 2, 5 and 1004 requeue the
    // first two and return 2. A database error is logged and returns 0.
    const Result<int> r = queue.sync([](Database &db) -> Result<int> {
        if (Result<void> done
            = db.execute(QStringLiteral("UPDATE files SET needSendObject = 1, error_code = 0 "
                                        "WHERE error_code > 0 AND error_code < ?"),
                { UploadCode::serverErrorBase });
            !done.ok())
            return done.error();
        return db.changes();
    });
    if (!r.ok()) {
        VLOG_E(QStringLiteral("failed uploads not queued again: ") + r.error().detail);
        return 0;
    }
    return *r;
}

bool SDFileSync::canSend(const char *what) const
{
    // Three preconditions are checked in order: open database, session, acceptable server address.
    // Each refusal logs under the caller's name and sends nothing.
    if (!m_context.queue()) {
        VLOG_E(QStringLiteral("%1: the database is not open").arg(QLatin1String(what)));
        return false;
    }
    if (m_uidSession.isEmpty()) {
        VLOG_W(QStringLiteral("%1: no session; nothing sent").arg(QLatin1String(what)));
        return false;
    }
    if (!Constants::isAcceptableSyncUrl(m_context.syncUrl())) {
        VLOG_W(QStringLiteral("%1: the server address is neither https nor a local http "
                              "address; nothing sent")
                   .arg(QLatin1String(what)));
        return false;
    }
    return true;
}

QNetworkRequest SDFileSync::multipartRequest(const QString &path, const QString &boundary) const
{
    QNetworkRequest request(QUrl(m_context.syncUrl() + path));
    // A redirect would take the session id to another address.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader(QByteArrayLiteral("Content-Type"),
        "multipart/form-data; charset=utf-8; boundary=" + boundary.toUtf8());
    // Set by hand, Qt leaves a compressed reply alone; it is inflated on the way, and the size
    // checks keep to the bytes of the wire.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip"));
    return request;
}

void SDFileSync::finishStep()
{
    // Never inside the caller's call: the run's step goes on from its own event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // m_done is cleared before the call, so a second finishStep finds nothing to run, and
            // a done that starts a new operation on this object keeps the m_done that operation
            // stores.
            if (std::function<void()> done = std::exchange(m_done, nullptr))
                done();
        },
        Qt::QueuedConnection);
}

// ---- upload ----

void SDFileSync::uploadFiles(std::function<void()> done)
{
    m_done = std::move(done);
    m_phase = Phase::Files;
    // Cleared per run, so a row tried in an earlier run can be sent again now.
    m_attempted.clear();
    if (!canSend("uploadFiles")) {
        finishStep();
        return;
    }
    nextUpload();
}

void SDFileSync::nextUpload()
{
    DbQueue &queue = *m_context.queue();
    if (m_phase == Phase::Files) {
        // The next queued row comes straight from the database, so progress relies on
        // fileDidUpload taking the row out of the queue; m_attempted catches a row that comes
        // back.
        if (std::optional<File> file = File::fileForUpload(queue)) {
            // A row whose outcome could not be stored would come back at once: stop the loop.
            if (m_attempted.contains(file->uid())) {
                VLOG_E(QStringLiteral("upload of file %1 offered twice; files stop for this run")
                           .arg(file->uid()));
            } else {
                uploadFile(std::move(*file));
                return;
            }
        }
        // Reached when no file is left or a file repeats. The set is cleared because photos are
        // keyed by user uid, a different set of keys.
        m_phase = Phase::Photos;
        m_attempted.clear();
    }
    std::optional<UserPhoto> photo = UserPhoto::fileForUpload(queue);
    if (!photo) {
        finishStep();
        return;
    }
    // Unlike a repeated file, which only ends the file phase, a repeated photo ends the whole
    // step.
    if (m_attempted.contains(photo->userUid())) {
        VLOG_E(QStringLiteral("upload of the photo of %1 offered twice; photos stop for this run")
                   .arg(photo->userUid()));
        finishStep();
        return;
    }
    uploadPhoto(std::move(*photo));
}

void SDFileSync::afterUpload()
{
    // Cancellation is checked only between transfers, so the transfer in progress finishes and its
    // outcome is recorded first.
    if (m_isCancelled && m_isCancelled()) {
        finishStep();
        return;
    }
    nextUpload();
}

void SDFileSync::uploadFile(File file)
{
    // Marked before sending, so nextUpload catches even a row whose outcome could not be stored.
    m_attempted.insert(file.uid());
    const QList<Field> fields {
        { kSessionField, m_uidSession },
        { QStringLiteral("method"), QStringLiteral("upload") },
        { QStringLiteral("file_uid"), file.uid() },
        { QStringLiteral("email_creator"), file.creatorEmail() },
        { QStringLiteral("file_usn_entity"), QString::number(file.usn()) },
    };
    std::unique_ptr<QFile> bytes;
    if (const std::optional<QString> path
        = m_context.folder().attachmentPath(file.uid(), file.fileName())) {
        bytes = std::make_unique<QFile>(*path);
        // A missing or unreadable file still goes out, without its part: the server decides.
        if (!bytes->open(QIODevice::ReadOnly))
            bytes.reset();
    }
    // The uid is copied first because the capture below moves file, and the order in which the
    // arguments are evaluated is unspecified.
    const QString uid = file.uid();
    sendUpload(uid, false, fields, std::move(bytes),
        [this, file = std::move(file)](std::optional<int> code, const QJsonArray &taskLinks,
            const QJsonArray &cardLinks) mutable {
            DbQueue &queue = *m_context.queue();
            // The related links are applied only on success; fileDidUpload gets the code either
            // way, with no code meaning success.
            if (!code) {
                using Apply = std::function<Result<void>(Database &, const QJsonObject &)>;
                applyRelated<Apply>(
                    queue, taskLinks, cardLinks,
                    [&file](Database &db, const QJsonObject &dic) {
                        return file.updateUploadedTaskFileFromDic(db, dic);
                    },
                    [&file](Database &db, const QJsonObject &dic) {
                        return file.updateUploadedCardFileFromDic(db, dic);
                    });
            }
            file.fileDidUpload(queue, code);
            afterUpload();
        });
}

void SDFileSync::uploadPhoto(UserPhoto photo)
{
    m_attempted.insert(photo.userUid());
    // The signed-in login is sent as the photo's email_creator, where a file sends the creator
    // stored on its row.
    const std::optional<QString> login = m_context.userDefaults().stringValue(SETTINGS_KEY::Login);
    if (!login || login->isEmpty()) {
        // Nobody to name as the photo's sender: the rows stay queued for a signed-in run.
        VLOG_W(QStringLiteral("uploadFiles: no signed-in login; photos not sent"));
        // Ends the whole step; files were already finished, and the remaining photos stay queued.
        finishStep();
        return;
    }
    const QList<Field> fields {
        { kSessionField, m_uidSession },
        { QStringLiteral("method"), QStringLiteral("upload") },
        { QStringLiteral("foto_uid"), photo.userUid() },
        { QStringLiteral("email_creator"), *login },
        { QStringLiteral("foto_usn_entity"), QString::number(photo.photoUsn()) },
    };
    std::unique_ptr<QFile> bytes;
    // A photo with no original path goes out with its text fields only.
    if (photo.pathToOrigFile()) {
        if (const std::optional<QString> path
            = m_context.folder().filePath(*photo.pathToOrigFile())) {
            bytes = std::make_unique<QFile>(*path);
            if (!bytes->open(QIODevice::ReadOnly))
                bytes.reset();
        }
    }
    // Copied before the move into the capture, for the same reason as in uploadFile.
    const QString uid = photo.userUid();
    sendUpload(uid, true, fields, std::move(bytes),
        [this, photo = std::move(photo)](std::optional<int> code, const QJsonArray &taskLinks,
            const QJsonArray &cardLinks) mutable {
            DbQueue &queue = *m_context.queue();
            if (!code) {
                using Apply = std::function<Result<void>(Database &, const QJsonObject &)>;
                applyRelated<Apply>(
                    queue, taskLinks, cardLinks,
                    [&photo](Database &db, const QJsonObject &dic) {
                        return photo.updateUploadedTaskFileFromDic(db, dic);
                    },
                    [&photo](Database &db, const QJsonObject &dic) {
                        // Card links of a photo go through updateUploadedCardFromDic, where files
                        // use updateUploadedCardFileFromDic.
                        return photo.updateUploadedCardFromDic(db, dic);
                    });
            }
            photo.fileDidUpload(queue, code);
            afterUpload();
        });
}

void SDFileSync::sendUpload(const QString &rowUid, bool isPhoto, const QList<Field> &fields,
    std::unique_ptr<QFile> file, UploadHandled handled)
{
    const QString boundary = generateBoundaryString();
    std::unique_ptr<QHttpMultiPart> body
        = createBody(fields, QStringLiteral("file"), std::move(file), boundary);
    // Each exchange is a child of this object, and its reply held in memory is capped by the
    // context's maxReplyBytes.
    auto *exchange = new FileTransferExchange(m_network, m_context.idleTimeout, this);
    exchange->setMaxInMemoryBytes(m_context.maxReplyBytes);
    // The body passes to the exchange, and the file part is always named "file".
    exchange->start(multipartRequest(QStringLiteral("ver2/api.ashx?action=uploadFile"), boundary),
        body.release(),
        [rowUid, isPhoto, handled = std::move(handled)](FileTransferExchange::Outcome &outcome) {
            const UploadVerdict verdict = judgeUpload(outcome, rowUid, isPhoto);
            if (verdict.code)
                VLOG_I(QStringLiteral("upload of %1 failed with code %2")
                           .arg(rowUid)
                           .arg(*verdict.code));
            handled(verdict.code, verdict.taskLinks, verdict.cardLinks);
        });
}

// ---- photo download ----

void SDFileSync::downloadPhotos2(std::function<void()> done)
{
    m_done = std::move(done);
    // Reset first, so a refused start finishes with an empty queue instead of a list left from a
    // previous run.
    m_photoQueue.clear();
    m_nextPhoto = 0;
    if (!canSend("downloadPhotos")) {
        finishStep();
        return;
    }
    // The uid list is read once, so rows marked later wait for another run; a failed read gives an
    // empty list and the step ends at once.
    m_photoQueue = UserPhoto::filesUidForDownload(*m_context.queue()).value_or(QStringList());
    nextPhoto();
}

void SDFileSync::nextPhoto()
{
    // Checked before each request, so a cancel never cuts a download in progress.
    if (m_nextPhoto >= m_photoQueue.size() || (m_isCancelled && m_isCancelled())) {
        finishStep();
        return;
    }
    downloadPhoto(m_photoQueue.at(m_nextPhoto++));
}

void SDFileSync::downloadPhoto(const QString &userUid)
{
    const DataFolder folder = m_context.folder();
    // Records a failed download: flag NONE and the code, with the other three values left empty.
    const auto finishWith = [this, userUid](int code) {
        VLOG_I(QStringLiteral("photo of %1 not downloaded, code %2").arg(userUid).arg(code));
        UserPhoto::setFlag(*m_context.queue(), userUid, USER_PHOTO_FLAG::NONE, std::nullopt,
            std::nullopt, std::nullopt, code);
    };
    // A uid that can't name a file of the data folder is never asked for.
    if (!folder.userPhotoPath(userUid) || !folder.userPhotoOriginalPath(userUid)) {
        finishWith(PhotoCode::writeFailed);
        // Queued so the next photo starts from its own event, not by recursing through a run of
        // failures.
        QMetaObject::invokeMethod(this, &SDFileSync::nextPhoto, Qt::QueuedConnection);
        return;
    }
    // Shared, so the completion keeps the temporary file alive until the outcome is handled; it is
    // created under the data folder's root.
    auto received
        = std::make_shared<QTemporaryFile>(DownloadedFile::temporaryTemplate(folder.rootPath()));
    if (!received->open()) {
        VLOG_W(QStringLiteral("photo of %1: no temporary file: %2")
                   .arg(userUid, received->errorString()));
        finishWith(PhotoCode::noFile);
        QMetaObject::invokeMethod(this, &SDFileSync::nextPhoto, Qt::QueuedConnection);
        return;
    }

    const QString boundary = generateBoundaryString();
    // Text fields only, so this body is built in memory.
    const QByteArray body = createBody(
        {
            { kSessionField, m_uidSession },
            { QStringLiteral("method"), QStringLiteral("download") },
            { QStringLiteral("foto_uid"), userUid },
        },
        boundary);
    QNetworkRequest request = multipartRequest(QStringLiteral("FotoHandler.ashx"), boundary);
    // Always from the network, so a cached reply never stands in for the server's answer.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    auto *exchange = new FileTransferExchange(m_network, m_context.idleTimeout, this);
    exchange->setSink(received.get());
    exchange->start(request, body,
        [this, userUid, received, finishWith](FileTransferExchange::Outcome &outcome) {
            DbQueue &queue = *m_context.queue();
            // The headers are read before the branches so that the transport-error branch can
            // already compare against Content-Length.
            const std::optional<qint32> version = int32Header(outcome.header("foto_usn_entity"));
            const std::optional<QByteArray> login = outcome.header("email_creator");
            const std::optional<qint64> length = lengthHeader(outcome.header("Content-Length"));
            const bool headersOk = version && login && length;
            const QString email = login ? QString::fromUtf8(*login) : QString();

            if (outcome.transportError) {
                // A 200 reply whose body ended before its announced length is a short file.
                const bool cutShort
                    = outcome.status == 200 && headersOk && outcome.wireBytes < *length;
                if (!cutShort)
                    VLOG_I(QStringLiteral("photo of %1: %2")
                               .arg(userUid, outcome.transportError->detail));
                finishWith(cutShort ? PhotoCode::badLength : PhotoCode::transportFailed);
            } else if (!outcome.status) {
                finishWith(PhotoCode::noHttpReply);
            } else if (*outcome.status != 200) {
                finishWith(PhotoCode::httpStatus);
            } else if (!headersOk) {
                finishWith(PhotoCode::badHeaders);
            } else if (*length == 0) {
                VLOG_D(QStringLiteral("no photo for email_creator  = ") + email);
                UserPhoto::setFlag(queue, userUid, USER_PHOTO_FLAG::NONE, *version, std::nullopt,
                    std::nullopt, std::nullopt);
            } else if (outcome.localProblem || outcome.wireBytes != *length || !received->flush()) {
                if (outcome.localProblem)
                    VLOG_W(QStringLiteral("photo of %1: %2").arg(userUid, *outcome.localProblem));
                finishWith(PhotoCode::badLength);
            } else {
                // The row is marked for processing before SDProcessPhotos reads the temporary file
                // and moves it into place.
                UserPhoto::setNeedProcessFlag(queue, userUid);
                SDProcessPhotos::processPhoto(
                    *received, email, *version, userUid, m_context.folder(), queue);
            }
            // Whatever was not moved into place goes with the temporary file.
            received->close();
            // Queued as well, so the next request starts after this exchange's handler has
            // returned.
            QMetaObject::invokeMethod(this, &SDFileSync::nextPhoto, Qt::QueuedConnection);
        });
}

} // namespace velmora
