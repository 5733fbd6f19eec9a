/*
 * Sends one sync message to the server and delivers its outcome through exactly one callback.
 * start checks the call and posts the work to the network manager's thread. There,
 * beginOnManagerThread compresses the body, builds the request and starts an SDSoapTransfer, whose
 * completion comes back to complete. In-memory replies are parsed into a reply object, and file
 * replies go to the change document applier. A shared Sending decides which path calls back;
 * cancel may come from any thread and acts through m_cancelRequested and m_transfer under m_mutex.
 */
#include "Core/Sync/SDSoapRequestJSON.h"

#include "Core/Utils/BoundedJson.h"

#include "Core/Log/Log.h"
#include "Core/Network/Gzip.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ChangeDocumentApplier.h"
#include "Core/Sync/SDBaseSoapResponseJSON.h"
#include "Core/Sync/SDSoapDebugCopy.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Sync/SDTransportError.h"
#include "Core/Utils/Constants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// The "Host" header for a base address: the host, with the port when it is not the scheme's.
QByteArray hostHeaderOf(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // Only https has 443 as its default; any other scheme is compared with 80.
    const int defaultPort = url.scheme().toLower() == QLatin1StringView("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.toUtf8();
}

// A numeric "error_code" (an integral number); none for anything else, the text "3" included.
std::optional<int> errorCodeOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Values such as 1.5, NaN and the infinities give none; 1e12 clamps to INT_MAX and stays
    // positive.
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // A huge code still means failure; it must not wrap around into "success".
    return static_cast<int>(std::clamp(d, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

// Qt's parser takes only an object or an array at the top; a bare number or text is JSON all
// the same, and counts as "not an object" rather than as unreadable.
bool isJsonScalar(const QByteArray &data)
{
    // Reached only for non-empty data that the document parse refused; a success of
    // BoundedJson::parse here is what marks the data as a scalar rather than unreadable.
    return BoundedJson::parse(data).ok();
}

} // namespace

// Held by shared_ptr across threads: the hop and the transfer's callback each keep it alive until
// they have run.
struct SDSoapRequestJSON::Sending
{
    bool inMemory = true;
    SuccessBlock successBlock;
    BaseSuccessBlock baseSuccessBlock;
    ErrorBlock errorBlock;
    std::shared_ptr<ChangeDocumentApplier> applier;
    std::mutex mutex;
    bool ended = false;

    // Exactly one callback per message, whichever path gets here first.
    bool claim()
    {
        std::lock_guard lock(mutex);
        // exchange returns the old value: the first claim sees false and wins, and every later
        // claim sees true and returns false.
        return !std::exchange(ended, true);
    }
    void fail(const Error &error)
    {
        if (!claim())
            return;
        if (errorBlock)
            errorBlock(error);
        release();
    }
    // Dropping the blocks and the applier after the callback lets whatever they captured go, even
    // while the Sending itself is still held by a pending callback.
    void release()
    {
        successBlock = nullptr;
        baseSuccessBlock = nullptr;
        errorBlock = nullptr;
        applier.reset();
    }
};

SDSoapRequestJSON::SDSoapRequestJSON(QString soapAction, std::optional<QString> jsonString,
                                     SDSoapContext context)
    : m_soapAction(std::move(soapAction))
    , m_jsonString(std::move(jsonString))
    , m_context(std::move(context))
{
}

SDSoapRequestJSON::~SDSoapRequestJSON() = default;

// Read under m_mutex and returned as a shared_ptr copy, so the list stays alive for the applier
// even if it is replaced meanwhile.
std::shared_ptr<SDChangingList> SDSoapRequestJSON::changingList() const
{
    std::lock_guard lock(m_mutex);
    return m_changingList;
}

void SDSoapRequestJSON::setChangingList(std::shared_ptr<SDChangingList> changingList)
{
    std::lock_guard lock(m_mutex);
    m_changingList = std::move(changingList);
}

std::shared_ptr<SDSoapResponseJSON> SDSoapRequestJSON::response() const
{
    return std::make_shared<SDBaseSoapResponseJSON>();
}

QString SDSoapRequestJSON::compact(const QJsonObject &body)
{
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void SDSoapRequestJSON::startWithSaveToDataJSON(QNetworkAccessManager *manager,
                                                SuccessBlock successBlock, ErrorBlock errorBlock)
{
    auto sending = std::make_shared<Sending>();
    sending->inMemory = true;
    sending->successBlock = std::move(successBlock);
    sending->errorBlock = std::move(errorBlock);
    start(manager, std::move(sending));
}

void SDSoapRequestJSON::startWithSaveToBaseJSON(QNetworkAccessManager *manager,
                                                std::shared_ptr<ChangeDocumentApplier> applier,
                                                BaseSuccessBlock successBlock,
                                                ErrorBlock errorBlock)
{
    auto sending = std::make_shared<Sending>();
    sending->inMemory = false;
    sending->applier = std::move(applier);
    sending->baseSuccessBlock = std::move(successBlock);
    sending->errorBlock = std::move(errorBlock);
    start(manager, std::move(sending));
}

void SDSoapRequestJSON::start(QNetworkAccessManager *manager, std::shared_ptr<Sending> sending)
{
    // weak_from_this needs the message to be owned by a shared_ptr; without one the lock gives
    // null and the start fails below.
    std::shared_ptr<SDSoapRequestJSON> self = weak_from_this().lock();
    bool again = false;
    {
        std::lock_guard lock(m_mutex);
        // m_started is set by the first start even when that start fails, so any second start
        // counts as "twice".
        again = std::exchange(m_started, true);
    }
    // Programming errors, told at once: the caller is still in the start call.
    if (!self || !manager || again || (!sending->inMemory && !sending->applier)) {
        VLOG_E(m_soapAction + QStringLiteral(": message started ")
               + (again     ? QStringLiteral("twice")
                  : !self   ? QStringLiteral("without a shared_ptr owning it")
                  : !manager ? QStringLiteral("without a network manager")
                             : QStringLiteral("without a change document applier")));
        // fail calls the error block right here, on the caller's thread, before start returns.
        sending->fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }

    // The work runs on the manager's thread. Should the manager die before it gets there,
    // the hop is dropped and its destructor still ends the message, as a cancel.
    struct Hop
    {
        std::shared_ptr<SDSoapRequestJSON> self;
        std::shared_ptr<Sending> sending;
        QNetworkAccessManager *manager = nullptr;
        bool ran = false;
        ~Hop()
        {
            if (!ran)
                sending->fail(SDTransportError::cancelled());
        }
    };
    // Besides this function's reference, only the posted lambda holds the hop, so the hop dies
    // with the lambda, whether it ran or not.
    auto hop = std::make_shared<Hop>();
    hop->self = std::move(self);
    hop->sending = std::move(sending);
    hop->manager = manager;
    QMetaObject::invokeMethod(
        manager,
        [hop] {
            hop->ran = true;
            hop->self->beginOnManagerThread(hop->manager, hop->sending);
        },
        Qt::QueuedConnection);
}

bool SDSoapRequestJSON::debugCopiesEnabled() const
{
    // An explicit context value wins over the setting, so false here overrides a setting that is
    // on.
    if (m_context.debugCopies)
        return *m_context.debugCopies;
    return m_context.userDefaults().boolValue(SETTINGS_KEY::syncDebugCopies);
}

std::optional<QNetworkRequest> SDSoapRequestJSON::buildRequest(
    bool inMemory, std::optional<qsizetype> compressedSize) const
{
    const QString base = m_context.syncUrl();
    // Constants::isAcceptableSyncUrl decides which base addresses may be used; a refused one ends
    // the message before any request is built.
    if (!Constants::isAcceptableSyncUrl(base))
        return std::nullopt;
    const QUrl baseUrl(base);

    QNetworkRequest request(QUrl(base + QStringLiteral("ver2/api.ashx?action=") + m_soapAction));
    // A redirect would take the body, and the Host header set below, to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only: HTTP/2 replaces the Host header by the address's own authority.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader(QByteArrayLiteral("Host"), hostHeaderOf(baseUrl));
    // Messages held in memory send "charset=utf-8" and a SOAPAction header; file messages send
    // "text/xml; charset=utf-8" and no SOAPAction.
    request.setRawHeader(QByteArrayLiteral("Content-Type"),
                         inMemory ? QByteArrayLiteral("charset=utf-8")
                                  : QByteArrayLiteral("text/xml; charset=utf-8"));
    if (inMemory)
        request.setRawHeader(QByteArrayLiteral("SOAPAction"), (base + m_soapAction).toUtf8());
    // Set by hand, Qt leaves the reply compressed; it is inflated here, under a size cap.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip"));
    // Content-Length and Content-Encoding go only with a body; a message without m_jsonString is
    // sent without either.
    if (compressedSize) {
        request.setRawHeader(QByteArrayLiteral("Content-Length"),
                             QByteArray::number(*compressedSize));
        request.setRawHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip"));
    }
    return request;
}

void SDSoapRequestJSON::beginOnManagerThread(QNetworkAccessManager *manager,
                                             const std::shared_ptr<Sending> &sending)
{
    bool cancelledEarly = false;
    {
        std::lock_guard lock(m_mutex);
        // A cancel that came before the hop ran ends the message here with a cancel error, before
        // anything is sent.
        cancelledEarly = m_cancelRequested;
    }
    if (cancelledEarly) {
        sending->fail(SDTransportError::cancelled());
        return;
    }

    std::optional<QByteArray> body;
    if (m_jsonString) {
        const QByteArray plain = m_jsonString->toUtf8();
        // The request copy is taken from the plain text, before compression.
        if (debugCopiesEnabled())
            static_cast<void>(SDSoapDebugCopy::saveDataToFile(m_context.folder(), plain, true,
                                                              m_soapAction)); // logged inside
        Result<QByteArray> compressed = Gzip::compress(plain);
        if (!compressed.ok()) {
            VLOG_E(m_soapAction + QStringLiteral(": the body can't be compressed: ")
                   + compressed.error().detail);
            sending->fail(SDSoapRequestError::COMMON_SERVER_ERROR());
            return;
        }
        body = std::move(compressed).value();
    } else if (!sending->inMemory) {
        VLOG_E(QStringLiteral(">> json string process all is empty"));
    }

    const std::optional<QNetworkRequest> request =
        buildRequest(sending->inMemory, body ? std::optional<qsizetype>(body->size()) : std::nullopt);
    if (!request) {
        VLOG_E(m_soapAction
               + QStringLiteral(": not sent: the server address is neither https nor a local "
                                "http address"));
        sending->fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }

    SDSoapTransfer::Options options;
    if (sending->inMemory) {
        options.way = SDSoapTransfer::Way::InMemory;
        options.idleTimeout = m_context.inMemoryTimeout;
        options.maxBodyBytes = m_context.maxInMemoryReplyBytes;
    } else {
        options.way = SDSoapTransfer::Way::File;
        options.idleTimeout = m_context.fileTimeout;
        options.maxBodyBytes = m_context.maxChangeDocumentBytes;
    }
    // The transfer's callback keeps this message and its Sending alive until it runs.
    auto *transfer = new SDSoapTransfer(
        manager, options,
        [self = shared_from_this(), sending](SDSoapTransfer::Completion &completion) {
            self->complete(*sending, completion);
        });
    // m_transfer is published and m_cancelRequested is read under one lock. A cancel before this
    // point is seen here and stops the transfer once started; a cancel after it finds m_transfer
    // and posts to the transfer.
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        m_transfer = transfer;
        cancelled = m_cancelRequested;
    }
    VLOG_D(QStringLiteral("send ") + m_soapAction);
    transfer->start(*request, body);
    if (cancelled)
        transfer->cancelByUser();
}

void SDSoapRequestJSON::cancel()
{
    std::lock_guard lock(m_mutex);
    // The flag alone covers a cancel that comes before beginOnManagerThread has set m_transfer;
    // that method reads it twice.
    m_cancelRequested = true;
    // Posted under the lock: the transfer clears m_transfer under the same lock before it can
    // be deleted, so the pointer is alive here.
    if (SDSoapTransfer *transfer = m_transfer) {
        QMetaObject::invokeMethod(
            transfer, [transfer] { transfer->cancelByUser(); }, Qt::QueuedConnection);
    }
}

void SDSoapRequestJSON::complete(Sending &sending, SDSoapTransfer::Completion &completion)
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared first, under the lock, so a later cancel no longer posts to this transfer.
        m_transfer = nullptr;
    }
    if (sending.inMemory)
        downloadData(sending, completion);
    else
        downloadFileAndSaveToBaseJSON(sending, completion);
}

// Checks the reply in order: a transport error (passed on as it is), a missing status or one other
// than 200, then a local problem of the transfer. All but the first become code 1.
void SDSoapRequestJSON::downloadData(Sending &sending, SDSoapTransfer::Completion &completion)
{
    if (completion.transportError) {
        VLOG_D(m_soapAction + QStringLiteral(": transport failure ")
               + QString::number(completion.transportError->code));
        sending.fail(*completion.transportError);
        return;
    }
    if (!completion.status || *completion.status != 200) {
        VLOG_D(m_soapAction + QStringLiteral(": HTTP status ")
               + (completion.status ? QString::number(*completion.status)
                                    : QStringLiteral("missing")));
        sending.fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }
    if (completion.localProblem) {
        VLOG_D(m_soapAction + QStringLiteral(": ") + *completion.localProblem);
        sending.fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }
    if (debugCopiesEnabled())
        static_cast<void>(SDSoapDebugCopy::saveDataToFile(m_context.folder(), completion.body,
                                                          false, m_soapAction)); // logged inside
    // Claimed only after the checks and the debug copy; when another path has already ended the
    // message, the reply is dropped unparsed.
    if (!sending.claim())
        return;
    parse(completion.body, sending.successBlock, sending.errorBlock);
    sending.release();
}

// Same order as downloadData, but a missing status and a status other than 200 are told apart in
// the log. A local problem after a 200 reply is reported as INVALID_SERVER_RESPONSE_JSON.
void SDSoapRequestJSON::downloadFileAndSaveToBaseJSON(Sending &sending,
                                                      SDSoapTransfer::Completion &completion)
{
    if (completion.transportError) {
        VLOG_D(m_soapAction + QStringLiteral(": transport failure ")
               + QString::number(completion.transportError->code));
        sending.fail(*completion.transportError);
        return;
    }
    if (!completion.status) {
        if (completion.localProblem) {
            VLOG_E(QStringLiteral(">> sync error url is empty: ") + *completion.localProblem);
        } else {
            VLOG_E(QStringLiteral(">> sync error response is empty"));
        }
        sending.fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }
    if (*completion.status != 200) {
        VLOG_E(QStringLiteral(">> sync error response.statusCode != 200"));
        sending.fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }
    if (completion.localProblem) {
        VLOG_E(m_soapAction + QStringLiteral(": ") + *completion.localProblem);
        sending.fail(SDSoapRequestError::INVALID_SERVER_RESPONSE_JSON());
        return;
    }
    if (!completion.file) {
        VLOG_E(QStringLiteral(">> sync error url is empty"));
        sending.fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }

    const QString path = completion.file->fileName();
    // The copy of a change document is capped at maxInMemoryReplyBytes, not
    // maxChangeDocumentBytes, so a larger document is noted by its size rather than read into
    // memory.
    if (debugCopiesEnabled())
        static_cast<void>(SDSoapDebugCopy::saveUrlToFile(m_context.folder(), path, false,
                                                         m_soapAction,
                                                         m_context.maxInMemoryReplyBytes));
    if (!sending.claim())
        return;
    Result<ChangeDocumentApplier::Applied> applied =
        sending.applier->apply(changingList(), *this, path);
    if (applied.ok()) {
        if (sending.baseSuccessBlock)
            sending.baseSuccessBlock(applied->reply, applied->result);
    } else if (sending.errorBlock) {
        sending.errorBlock(applied.error());
    }
    sending.release();
    // The temporary file goes with `completion`, after the applier is done with it.
}

// Order of verdicts: empty or unreadable text is code 1, JSON that is not an object is 22222, a
// positive error_code is that code, and anything else gets the reply object's own verdict.
void SDSoapRequestJSON::parse(const QByteArray &data, const SuccessBlock &successBlock,
                              const ErrorBlock &errorBlock) const
{
    auto fail = [&](const Error &error) {
        if (errorBlock)
            errorBlock(error);
    };

    QJsonParseError parseError;
    const QJsonDocument document = BoundedJson::document(data, &parseError);
    if (document.isNull()) {
        // Emptiness is checked first, so an empty reply counts as unreadable.
        if (!data.isEmpty() && isJsonScalar(data)) {
            fail(SDSoapRequestError::notAnObject());
            return;
        }
        VLOG_D(m_soapAction + QStringLiteral(": the reply is not JSON: ")
               + (data.isEmpty() ? QStringLiteral("empty") : parseError.errorString()));
        fail(SDSoapRequestError::COMMON_SERVER_ERROR());
        return;
    }
    if (!document.isObject()) {
        fail(SDSoapRequestError::notAnObject());
        return;
    }

    // A missing, textual or fractional error_code gives none and the reply is judged by the reply
    // object; 0 and negative codes count as success too.
    const std::optional<int> code =
        errorCodeOf(document.object().value(QLatin1StringView("error_code")));
    const std::shared_ptr<SDSoapResponseJSON> reply = response();
    if (code && *code > 0) {
        // The rest of a failed reply is applied all the same (the sign-in check's account data);
        // the server's code is what the caller hears, not the reply object's verdict.
        static_cast<void>(reply->loadFromDictionary(*this, data));
        fail(SDSoapRequestError::serverError(*code));
        return;
    }
    // The reply object reads the whole text itself; document is used only for the checks above.
    const Result<void> accepted = reply->loadFromDictionary(*this, data);
    if (!accepted.ok()) {
        fail(accepted.error());
        return;
    }
    // Only a reply taken as it should be counts: one carrying an error code (the server's "no
    // network" among them) would start a run that ends the same way, again and again.
    if (m_context.serverAnswered)
        m_context.serverAnswered();
    if (successBlock)
        successBlock(reply);
}

} // namespace velmora
