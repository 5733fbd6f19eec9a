#include "ViewControllers/DashboardProductive/SDDashboardProductiveData.h"

#include "Core/Database/WorkerPools.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Network/Gzip.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Sync/SDSoapTransfer.h"
#include "Core/Sync/SERVER_ERROR.h"
#include "Core/Utils/BoundedJson.h"
#include "Core/Utils/Constants.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include <climits>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

Error localFailure(const QString &reason)
{
    // The reason is for the log only; a server's body never reaches it.
    VLOG_I(QStringLiteral("GetUserStat: ") + reason);
    return Error::inDomain(Error::Kind::Network, QString(SDSoapRequestErrorDomain),
        SDSoapRequestError::kLocalFailureCode,
        SDLocalization::localizedStringForKey(QStringLiteral("STR_INTERNET_ERROR")));
}

Error serverFailure(qint64 code, const QString &serverText)
{
    VLOG_I(QStringLiteral("GetUserStat: the server refused with error_code %1").arg(code));
    QString text = serverText.trimmed();
    if (text.isEmpty()) {
        const std::optional<SERVER_ERROR> known = (code >= INT_MIN && code <= INT_MAX)
            ? SERVER_ERROR::fromRawValue(int(code))
            : std::nullopt;
        text = known ? known->description()
                     : SDLocalization::localizedStringForKey(QStringLiteral("STR_INTERNET_ERROR"));
    }
    const int shown = (code >= INT_MIN && code <= INT_MAX) ? int(code)
                                                           : SDSoapRequestError::kLocalFailureCode;
    return Error::inDomain(Error::Kind::Server, QString(SDSoapRequestErrorDomain), shown, text);
}

// A JSON object whose "error_code" is an integral number other than 0, with its "error_string"
// when that is a text.
std::optional<std::pair<qint64, QString>> refusalOf(const QByteArray &body)
{
    const Result<QJsonObject> object = BoundedJson::parseObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue code = object->value(QStringLiteral("error_code"));
    if (!code.isDouble() || code.toInteger(0) != code.toInteger(-1) || code.toInteger(0) == 0)
        return std::nullopt;
    return std::pair { code.toInteger(0), object->value(QStringLiteral("error_string")).toString() };
}

// One call's completion: delivered once, on a worker thread, whatever path the call takes. When
// the last holder lets go without a delivery (the network manager went away before the transfer
// started), the call ends as a failure rather than never.
class PendingCall
{
public:
    explicit PendingCall(SDDashboardProductiveData::Completion done)
        : m_done(std::move(done))
    { }
    ~PendingCall()
    {
        if (!m_delivered)
            post(m_done, localFailure(QStringLiteral("the transfer was dropped before it began")));
    }
    PendingCall(const PendingCall &) = delete;
    PendingCall &operator=(const PendingCall &) = delete;

    void deliver(Result<ProductiveData> result)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_delivered)
                return;
            m_delivered = true;
        }
        post(m_done, std::move(result));
    }

    // Decodes on a worker and delivers there.
    static void finishWith(std::optional<int> status, QByteArray body,
        const std::shared_ptr<PendingCall> &self)
    {
        // A transfer torn down with the application reports once more; the pool is gone
        // then, and nobody waits for the answer.
        if (QCoreApplication::closingDown())
            return;
        WorkerPools::shared().start(WorkerPools::Kind::Background, [self, status,
                                                                       body = std::move(body)] {
            self->deliver(SDDashboardProductiveData::interpret(status, body));
        });
    }

private:
    static void post(const SDDashboardProductiveData::Completion &done, Result<ProductiveData> result)
    {
        if (!done || QCoreApplication::closingDown())
            return;
        WorkerPools::shared().start(WorkerPools::Kind::Background, [done,
                                                                       result = std::move(result)] {
            if (result.ok())
                done(result.value(), std::nullopt);
            else
                done(std::nullopt, result.error());
        });
    }

    SDDashboardProductiveData::Completion m_done;
    std::mutex m_mutex;
    bool m_delivered = false;
};

} // namespace

SDDashboardProductiveData::SDDashboardProductiveData(Services services)
    : m_services(std::move(services))
{ }

QByteArray SDDashboardProductiveData::requestBody(const std::optional<QString> &login,
    const std::optional<QString> &password)
{
    QJsonObject body;
    if (login)
        body.insert(QStringLiteral("login"), *login);
    if (password)
        body.insert(QStringLiteral("password"), *password);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QNetworkRequest> SDDashboardProductiveData::buildRequest(const QString &syncUrl,
    const QString &host)
{
    if (!Constants::isAcceptableSyncUrl(syncUrl))
        return std::nullopt;
    const QUrl url(syncUrl + QStringLiteral("ver2/api.ashx?action=") + kAction);
    if (!Constants::isSecureOrLoopback(url))
        return std::nullopt;
    QNetworkRequest request(url);
    // A redirect would carry the password, and the Host header below, to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1: HTTP/2 replaces the Host header by the address's own authority.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!host.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Host"), host.toUtf8());
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("charset=utf-8"));
    // Set by hand, Qt leaves a gzip reply compressed; the transfer inflates it under a cap. The
    // body is gzip too, but the server has never been told so in a header.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip"));
    return request;
}

Result<ProductiveData> SDDashboardProductiveData::interpret(std::optional<int> status,
    const QByteArray &body)
{
    if (!status)
        return localFailure(QStringLiteral("no reply"));
    if (*status != 200)
        return localFailure(QStringLiteral("HTTP status %1").arg(*status));
    Result<ProductiveData> decoded = ProductiveData::decode(body);
    if (!decoded) {
        // A refusal that carries only its code (and perhaps its text) is still a refusal.
        if (const std::optional<std::pair<qint64, QString>> refusal = refusalOf(body))
            return serverFailure(refusal->first, refusal->second);
        return localFailure(QStringLiteral("the reply does not decode: ") + decoded.error().detail);
    }
    if (decoded->error_code != 0)
        return serverFailure(decoded->error_code, decoded->error_string);
    return decoded;
}

void SDDashboardProductiveData::getDataFromServer(Completion userCompletionHandler) const
{
    auto call = std::make_shared<PendingCall>(std::move(userCompletionHandler));
    const QString base = m_services.syncUrl ? m_services.syncUrl() : QString();
    const QString host = m_services.host ? m_services.host() : QString();
    const std::optional<QNetworkRequest> request = buildRequest(base, host);
    if (!request || !m_services.network) {
        call->deliver(localFailure(QStringLiteral("not sent: the server address is neither https "
                                                  "nor a local http address")));
        return;
    }

    std::optional<QString> login;
    std::optional<QString> password;
    if (m_services.settings) {
        login = m_services.settings->login();
        password = m_services.settings->stringValue(SETTINGS_KEY::Password);
    }
    std::optional<QByteArray> body;
    Result<QByteArray> compressed = Gzip::compress(requestBody(login, password));
    if (compressed)
        body = std::move(compressed).value();
    else
        VLOG_W(QStringLiteral("GetUserStat: the body can't be compressed; sent without one"));

    QNetworkAccessManager *network = m_services.network;
    const std::chrono::milliseconds timeout = m_services.timeout;
    QMetaObject::invokeMethod(
        network,
        [network, request = *request, body, timeout, call] {
            SDSoapTransfer::Options options;
            options.way = SDSoapTransfer::Way::InMemory;
            options.idleTimeout = timeout;
            options.maxBodyBytes = kMaxReplyBytes;
            auto *transfer = new SDSoapTransfer(network, options,
                [call](SDSoapTransfer::Completion &completion) {
                    std::optional<int> status = completion.status;
                    if (completion.transportError || completion.localProblem)
                        status.reset();
                    PendingCall::finishWith(status, std::move(completion.body), call);
                });
            transfer->start(request, body);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
