#include "Core/Sync/SDTaskFileDownloader.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Network/Gzip.h"
#include "Core/Records/File.h"
#include "Core/Sync/DownloadedFile.h"
#include "Core/Sync/SDTaskFileDownloaderDelegate.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Constants.h"
#include "Core/Utils/ImageUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace velmora {

namespace {

const QString kError = QStringLiteral("Error");
// The same limit File's thumbnails use: the setting is process-wide.
constexpr int kDownloadImageAllocationLimitMb = 256;

// The request names a multipart boundary though its body is gzip JSON, and repeats the charset
// after a comma, as the server has always received it.
const QByteArray kContentType = QByteArrayLiteral(
    "multipart/form-data; charset=utf-8; boundary=~66B485B8-C620-400A-8BFE-C34C77190FA8~"
    ",charset=utf-8");

// The "Host" header for a base address: the host, with the port when it is not the scheme's.
QByteArray fileHostHeaderOf(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int defaultPort = url.scheme().toLower() == QLatin1StringView("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.toUtf8();
}

std::optional<qint32> downloadInt32Header(const std::optional<QByteArray> &value)
{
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

std::optional<qint64> downloadLengthHeader(const std::optional<QByteArray> &value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 number = value->trimmed().toLongLong(&ok);
    return ok && number >= 0 ? std::optional<qint64>(number) : std::nullopt;
}

// The picture in the file, or a null image when it holds none (or one too large to decode).
QImage decodePicture(QTemporaryFile &file)
{
    static std::once_flag limitOnce;
    std::call_once(limitOnce, [] { QImageReader::setAllocationLimit(kDownloadImageAllocationLimitMb); });
    if (!file.seek(0))
        return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    return reader.read();
}

} // namespace

// ---- class-wide ----

void SDTaskFileDownloader::downloadFile(
    const TaskFile &taskFile, QObject *delegate, CompleteHandler completeHandler)
{
    SDTaskFileDownloads::shared().downloadFile(taskFile, delegate, std::move(completeHandler));
}

void SDTaskFileDownloader::downloadFile(
    const CardFile &cardFile, QObject *delegate, CompleteHandler completeHandler)
{
    SDTaskFileDownloads::shared().downloadFile(cardFile, delegate, std::move(completeHandler));
}

void SDTaskFileDownloader::check(QObject *delegate, const QString &fileUid)
{
    SDTaskFileDownloads::shared().check(delegate, fileUid);
}

QHash<QString, SDTaskFileDownloader *> SDTaskFileDownloader::downloadersDic()
{
    return SDTaskFileDownloads::shared().downloadersDic();
}

// ---- one download ----

SDTaskFileDownloader::SDTaskFileDownloader(const Link &link, SDTaskFileDownloads *registry)
    : QObject(registry)
    , m_registry(registry)
{
    if (const TaskFile *taskFile = std::get_if<TaskFile>(&link))
        m_taskFile = *taskFile;
    else
        m_cardFile = std::get<CardFile>(link);
    m_fileUid = this->link().fileUid();
}

SDTaskFileDownloader::~SDTaskFileDownloader()
{
    // The exchange writes into m_received: it goes first.
    delete m_exchange.data();
}

const FileLink &SDTaskFileDownloader::link() const
{
    if (m_taskFile)
        return *m_taskFile;
    return *m_cardFile;
}

SDTaskFileDownloaderDelegate *SDTaskFileDownloader::asDelegate(QObject *object)
{
    if (!object)
        return nullptr;
    auto *delegate = dynamic_cast<SDTaskFileDownloaderDelegate *>(object);
    if (!delegate)
        VLOG_W(QStringLiteral("a download delegate that is no SDTaskFileDownloaderDelegate"));
    return delegate;
}

void SDTaskFileDownloader::addCompleteHandler(CompleteHandler handler)
{
    if (handler)
        m_completeHandlers.push_back(std::move(handler));
}

void SDTaskFileDownloader::join(QObject *delegate, CompleteHandler handler)
{
    addCompleteHandler(std::move(handler));
    if (!delegate || delegate == m_delegate)
        return;
    const QPointer<QObject> replaced = std::exchange(m_delegate, delegate);
    // The view that followed the download so far stops showing it.
    if (SDTaskFileDownloaderDelegate *d = asDelegate(replaced.data()))
        d->taskFileDownloaderCompleteDownload(this, QString());
}

void SDTaskFileDownloader::reportProgress(float progress)
{
    if (SDTaskFileDownloaderDelegate *d = asDelegate(m_delegate.data()))
        d->taskFileDownloader(this, progress);
}

void SDTaskFileDownloader::start()
{
    const SDTaskFileDownloads::Environment &env = m_registry->environment();
    const std::optional<QString> session
        = env.sessionUid ? env.sessionUid() : ServerAPI::shared().getSessionUid();
    if (!session || session->isEmpty()) {
        VLOG_W(QStringLiteral("file %1 not downloaded: no session").arg(m_fileUid));
        end(false, kError);
        return;
    }
    const DataFolder folder = env.transfer.folder();
    const std::optional<QString> dir = folder.attachmentFolder(m_fileUid);
    const std::optional<QString> path = folder.attachmentPath(m_fileUid, link().fileName());
    const std::optional<QString> miniPath = folder.thumbnailPath(m_fileUid, link().fileName());
    if (!dir || !path || !miniPath) {
        // Refused by the data folder (logged there): nothing is asked for a name it can't hold.
        end(false, kError);
        return;
    }
    m_folder = *dir;
    m_path = *path;
    m_miniPath = *miniPath;

    const QString base = env.transfer.syncUrl();
    if (!Constants::isAcceptableSyncUrl(base)) {
        VLOG_W(QStringLiteral("file %1 not downloaded: the server address is neither https nor a "
                              "local http address")
                   .arg(m_fileUid));
        end(false, kError);
        return;
    }
    const QJsonObject json { { QStringLiteral("str_uid_session"), *session },
        { QStringLiteral("file_uid"), m_fileUid } };
    Result<QByteArray> body = Gzip::compress(QJsonDocument(json).toJson(QJsonDocument::Compact));
    if (!body.ok()) {
        VLOG_E(QStringLiteral("file %1: the request body can't be compressed: %2")
                   .arg(m_fileUid, body.error().detail));
        if (env.showErrorMessage)
            env.showErrorMessage(
                SDLocalization::localizedStringForKey(QStringLiteral("STR_INTERNET_ERROR")));
        end(false, kError);
        return;
    }

    if (!QFileInfo::exists(m_folder)) {
        if (!QDir().mkdir(m_folder)) {
            VLOG_E(QStringLiteral("file %1: its folder can't be made").arg(m_fileUid));
            end(false, kError);
            return;
        }
        m_createdFolder = true;
    }
    m_received = std::make_unique<QTemporaryFile>(DownloadedFile::temporaryTemplate(m_folder));
    if (!m_received->open()) {
        VLOG_E(QStringLiteral("file %1: no temporary file: %2")
                   .arg(m_fileUid, m_received->errorString()));
        end(false, kError);
        return;
    }

    QNetworkRequest request(QUrl(base + QStringLiteral("ver2/api.ashx?action=downloadfile")));
    // A redirect would take the session id, and the Host header, to another address.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only: HTTP/2 replaces the Host header by the address's own authority.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader(QByteArrayLiteral("Content-Type"), kContentType);
    request.setRawHeader(QByteArrayLiteral("Host"),
        env.transfer.baseUrl ? fileHostHeaderOf(QUrl(base))
                             : Constants::syncUrlWithoutProtocol().toUtf8());
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip"));

    auto *exchange
        = new FileTransferExchange(m_registry->network(), env.transfer.idleTimeout, this);
    m_exchange = exchange;
    exchange->setSink(m_received.get());
    exchange->setProgress([this](qint64 received, qint64 total) { onProgress(received, total); });
    reportProgress(0.0f);
    exchange->start(
        request, *body, [this](FileTransferExchange::Outcome &outcome) { onReply(outcome); });
}

void SDTaskFileDownloader::onProgress(qint64 received, qint64 total)
{
    if (total < 1)
        return;
    const float progress = float(received) / float(total);
    m_currentProgress = progress;
    reportProgress(progress);
}

void SDTaskFileDownloader::onReply(FileTransferExchange::Outcome &outcome)
{
    m_exchange.clear();
    if (outcome.transportError) {
        VLOG_I(QStringLiteral("file %1 not downloaded: %2")
                   .arg(m_fileUid, outcome.transportError->detail));
        end(false, outcome.transportError->detail);
        return;
    }
    if (!outcome.status) {
        end(false, kError);
        return;
    }
    if (*outcome.status != 200) {
        VLOG_I(QStringLiteral("file %1 not downloaded: status %2")
                   .arg(m_fileUid)
                   .arg(*outcome.status));
        const QString &name = link().fileName();
        const bool voiceMessage
            = name.contains(QStringLiteral(".m4a")) || name.contains(QStringLiteral(".flac"));
        const SDTaskFileDownloads::Environment &env = m_registry->environment();
        if (m_taskFile && !voiceMessage && env.showErrorMessage)
            env.showErrorMessage(
                SDLocalization::localizedStringForKey(QStringLiteral("STR_FILE_NOT_FOUND")));
        end(false, kError);
        return;
    }
    const std::optional<qint32> version = downloadInt32Header(outcome.header("file_usn_entity"));
    const std::optional<QByteArray> creator = outcome.header("email_creator");
    const std::optional<qint64> length = downloadLengthHeader(outcome.header("Content-Length"));
    if (!version || !creator || !length || *length == 0) {
        VLOG_W(QStringLiteral("file %1 not downloaded: a reply without its headers or bytes")
                   .arg(m_fileUid));
        end(false, kError);
        return;
    }
    if (outcome.localProblem || outcome.wireBytes != *length) {
        VLOG_W(QStringLiteral("file %1 not downloaded: %2")
                   .arg(m_fileUid,
                       outcome.localProblem.value_or(
                           QStringLiteral("%1 bytes of %2").arg(outcome.wireBytes).arg(*length))));
        end(false, kError);
        return;
    }
    store();
}

// Where a received file goes, and its row: values for the worker that stores it.
struct SDTaskFileDownloader::Storing
{
    QString fileUid;
    QString folder;
    QString path;
    QString miniPath;
    File file { SDRecord::DecodeTag {} };
    QString linkUid;
    // The folder was made for this download: a cancel removes it again once it is empty.
    bool createdFolder = false;
    // Set on the GUI thread by a cancel; read in the transaction, which then writes nothing.
    std::atomic<bool> cancelled { false };
    // Back with the answer: destroyed on the GUI thread, removing what never reached its name.
    std::shared_ptr<QTemporaryFile> received;
};

void SDTaskFileDownloader::store()
{
    const SDTaskFileDownloads::Environment &env = m_registry->environment();
    DbQueue *queue = env.transfer.queue();
    if (!queue) {
        VLOG_E(QStringLiteral("file %1 not stored: the database is not open").arg(m_fileUid));
        end(false, kError);
        return;
    }
    const FileLink &from = link();
    auto storing = std::make_shared<Storing>();
    m_storing = storing;
    storing->fileUid = m_fileUid;
    storing->folder = m_folder;
    storing->path = m_path;
    storing->miniPath = m_miniPath;
    storing->linkUid = from.uid();
    storing->createdFolder = m_createdFolder;
    // The reply is whole: the exchange writes no more into the file the worker takes.
    delete m_exchange.data();
    storing->received = std::shared_ptr<QTemporaryFile>(m_received.release());
    File &file = storing->file;
    file.setUid(m_fileUid);
    file.setCreatorEmail(from.creatorEmail());
    file.setFileName(from.fileName());
    file.setFileSize(from.fileSize());
    file.setError_code(0);
    file.setIsTempEntity(false);
    file.setNeedSendObject(false);
    file.setUsn(from.fileVersion());
    // The picture's decoding, its thumbnail and the transaction run on a worker: the GUI thread
    // never waits on the database queue (a sync may hold it for seconds) nor on a large picture.
    // A write like any other: quitting and a sign-out's wipe wait for it.
    writeOnWorker(
        *queue, this, [storing](DbQueue &q) { return storeReceived(q, *storing); },
        [this, storing](bool stored) {
            // Whatever did not reach its name goes with the temporary file, here.
            storing->received.reset();
            end(stored, stored ? QString() : kError);
        });
}

// A cancelled download leaves nothing: the received bytes, then the folder made for them.
void SDTaskFileDownloader::discardReceived(Storing &storing)
{
    if (storing.received)
        storing.received->remove();
    if (storing.createdFolder)
        QDir().rmdir(storing.folder);
}

bool SDTaskFileDownloader::storeReceived(DbQueue &queue, Storing &storing)
{
    if (storing.cancelled.load()) {
        discardReceived(storing);
        return false;
    }
    QTemporaryFile &received = *storing.received;
    if (!received.flush()) {
        VLOG_E(QStringLiteral("file %1 not stored: %2").arg(storing.fileUid, received.errorString()));
        return false;
    }

    // A picture gets its thumbnail beside it; any other file none.
    std::unique_ptr<QTemporaryFile> thumbnail;
    const QImage image = decodePicture(received);
    if (!image.isNull()) {
        const QImage small
            = ImageUtils::resizeImage(image, QSize(File::kThumbnailSize, File::kThumbnailSize));
        auto candidate
            = std::make_unique<QTemporaryFile>(DownloadedFile::temporaryTemplate(storing.folder));
        if (!candidate->open()) {
            VLOG_E(QStringLiteral("file %1 not stored: no temporary file for its thumbnail")
                       .arg(storing.fileUid));
            return false;
        }
        if (!small.isNull() && small.save(candidate.get(), "PNG"))
            thumbnail = std::move(candidate);
    }
    File &file = storing.file;
    file.setExistMini(thumbnail != nullptr);

    // The row and the files arrive together: a failed rename rolls the row back, and the files
    // reach their names only in this transaction.
    const Result<void> r = queue.inTransaction([&](Database &db) -> Result<void> {
        // Checked where the writes are in line: a cancel that came while this waited for the
        // queue (a sign-out's wipe may be next in line) leaves nothing behind.
        if (storing.cancelled.load())
            return Error::file(QStringLiteral("the download was cancelled"));
        if (Result<void> inserted = file.insert(db, SDRecord::Conflict::Replace); !inserted.ok())
            return inserted;
        if (thumbnail) {
            if (Result<void> moved = DownloadedFile::moveIntoPlace(*thumbnail, storing.miniPath);
                !moved.ok())
                return moved;
        }
        return DownloadedFile::moveIntoPlace(received, storing.path);
    });
    if (!r.ok() && storing.cancelled.load()) {
        thumbnail.reset();
        discardReceived(storing);
        return false;
    }
    if (!r.ok()) {
        VLOG_E(QStringLiteral("error save data for taskFileUid=") + storing.linkUid
            + QStringLiteral(",  ") + r.error().detail);
        return false;
    }
    return true;
}

void SDTaskFileDownloader::cancel()
{
    if (m_ended)
        return;
    VLOG_I(QStringLiteral("file %1: download cancelled").arg(m_fileUid));
    if (m_storing)
        m_storing->cancelled.store(true);
    end(false, kError);
}

void SDTaskFileDownloader::end(bool stored, const QString &delegateText)
{
    if (m_ended)
        return;
    m_ended = true;
    // Destroying the exchange aborts it without calling back.
    delete m_exchange.data();
    // A temporary file never moved into place goes now, and a folder made for nothing with it.
    m_received.reset();
    if (!stored && m_createdFolder)
        QDir().rmdir(m_folder);
    // Out of the registry first: a callback that starts this file again begins a new download.
    if (m_registry)
        m_registry->remove(this);
    std::vector<CompleteHandler> handlers = std::exchange(m_completeHandlers, {});
    const QPointer<QObject> delegate = std::exchange(m_delegate, nullptr);
    m_currentProgress.reset();
    deleteLater();
    for (const CompleteHandler &handler : handlers)
        handler(stored);
    if (SDTaskFileDownloaderDelegate *d = asDelegate(delegate.data()))
        d->taskFileDownloaderCompleteDownload(this, delegateText);
}

} // namespace velmora
