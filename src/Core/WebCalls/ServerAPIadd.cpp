/*
 * Posts url-encoded forms to the account host and turns each reply into a success flag plus an
 * optional JSON object. postData() resolves the address: an explicit url, else the organisation
 * base plus the action. It then hands the post to send() on the object's thread. send() refuses
 * addresses that are not secure or loopback, registers secret field values with the log, builds
 * the body with formText() and attaches finish() to the reply. finish() fails on transport errors,
 * redirects, empty bodies and non-object JSON. Otherwise it succeeds unless the object carries a
 * non-empty "error" string, and the handler runs at most once per post, on the object's thread.
 */
#include "Core/WebCalls/ServerAPIadd.h"

#include "Core/Log/Log.h"
#include "Core/Utils/BoundedJson.h"
#include "Core/Utils/Constants.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <atomic>

namespace velmora {

namespace {

// Atomic so shared() can be read from any thread. It holds no ownership, so the installed object
// must be uninstalled before it dies.
std::atomic<ServerAPIadd *> g_sharedServerAPIadd { nullptr };

// Letters, digits and "-._~" are never encoded by toPercentEncoding; "/" and "?" are added
// because the handlers have always received them as they are.
constexpr char kUnencodedExtras[] = "/?";
// Long enough to recognise an unexpected reply in the log, short enough not to flood it.
constexpr qsizetype kLoggedReplyChars = 300;

// UTF-8 comes first, so the result is pure ASCII. For example, "a b/ü" becomes "a%20b/%C3%BC" and
// "@" becomes "%40".
QByteArray percentEncoded(const QString &value)
{
    return value.toUtf8().toPercentEncoding(kUnencodedExtras);
}

// Flattens nested containers into bracketed keys. A list "ids" = [5, 7] gives "ids[0]" → 5 and
// "ids[1]" → 7, and {"a": {"b": "x"}} gives "a[b]" → "x". Keys, top-level or nested, are never
// percent-encoded.
void addValue(
    QMap<QString, QVariantList> &out, const QString &key, const QVariant &value, bool encode)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            addValue(out, key + u'[' + QString::number(i) + u']', list.at(i), encode);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            addValue(out, key + u'[' + it.key() + u']', it.value(), encode);
        return;
    }
    // Hash iteration order does not matter, because out is a QMap and its keys come out sorted
    // anyway.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            addValue(out, key + u'[' + it.key() + u']', it.value(), encode);
        return;
    }
    // Only strings are encoded. Other scalars are stored as the QVariant they were.
    case QMetaType::QString:
        out[key].append(
            encode ? QVariant(QString::fromLatin1(percentEncoded(value.toString()))) : value);
        return;
    default:
        out[key].append(value);
        return;
    }
}

// Holds either a parsed value or the parser's error detail. The error is empty when the value is
// set.
struct ParsedValue
{
    std::optional<QJsonValue> value;
    QString error;
};

// One JSON value of any kind, not only an object or array: the handlers have answered with
// bare fragments before.
ParsedValue parseFragment(const QByteArray &data)
{
    // Any parser failure becomes the detail text that finish() writes to the log.
    Result<QJsonValue> value = BoundedJson::parse(data);
    if (!value.ok())
        return { std::nullopt, value.error().detail };
    return { *value, {} };
}

// Errors that only report the HTTP status of a complete reply. The handlers' status says
// nothing (an empty {} comes with 500), so such replies are judged by their body like any other.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    // These are Qt's codes for 4xx and 5xx statuses. Anything else, such as a timeout, a TLS
    // failure or a lost connection, counts as no answer.
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

QString excerpt(const QString &text)
{
    // For example, a 1000-character reply is logged as its first 300 characters followed by an
    // ellipsis.
    if (text.size() <= kLoggedReplyChars)
        return text;
    return text.first(kLoggedReplyChars) + QStringLiteral("…");
}

} // namespace

ServerAPIadd::ServerAPIadd(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_timeout(timeout)
    , m_network(new QNetworkAccessManager(this))
{
    // Each reply is deleted after its finished signal, so finish() may read it, but nothing may
    // keep the pointer beyond that.
    m_network->setAutoDeleteReplies(true);
}

// The replies' connections end with this object, before the manager and its replies go, so no
// handler runs on a half-destroyed object.
ServerAPIadd::~ServerAPIadd() = default;

ServerAPIadd &ServerAPIadd::shared()
{
    if (ServerAPIadd *installed = g_sharedServerAPIadd.load())
        return *installed;
    // Deliberately never deleted: it may be reached until the very end of the process, and a
    // network manager must not outlive the application object in a static destructor.
    static ServerAPIadd *const fallback = [] {
        // Built once, on the first call that finds nothing installed. Every later such call reuses
        // it.
        VLOG_W(QStringLiteral("form posts used before start-up installed their sender"));
        auto *instance = new ServerAPIadd();
        // Without an application object the instance stays on the thread that first called
        // shared().
        if (QCoreApplication *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *fallback;
}

void ServerAPIadd::setShared(ServerAPIadd *instance)
{
    g_sharedServerAPIadd.store(instance);
}

QString ServerAPIadd::accountAddress(const QString &path)
{
    QString host = Constants::accountHostUrl();
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + path;
}

QString ServerAPIadd::organisationBaseUrl()
{
    return accountAddress(QString(kOrganisationPath));
}

void ServerAPIadd::postData(bool lockScreen, const QString &HTTPMethod,
    const std::optional<QString> &action, const std::optional<QString> &url,
    const QVariantMap &params, CompletionHandler completionHandler)
{
    Q_UNUSED(lockScreen) // the interface is never blocked while a form is posted
    QString address;
    // An explicit url wins over the action even when it is empty, and an empty action counts as
    // none.
    if (url)
        address = *url;
    else if (action && !action->isEmpty())
        address = organisationBaseUrl() + *action;
    // With neither, `address` stays empty and send() refuses it.

    if (QThread::currentThread() == thread()) {
        // On the same thread the post starts at once, yet the handler still comes later, from
        // finish() or from failLater()'s queued call.
        send(HTTPMethod, address, params, completionHandler);
        return;
    }
    // Every argument is copied into the lambda, so the caller's values may die at once. If this
    // object goes before the event is delivered, Qt drops the post and its handler.
    QMetaObject::invokeMethod(
        this,
        [this, HTTPMethod, address, params, completionHandler] {
            send(HTTPMethod, address, params, completionHandler);
        },
        Qt::QueuedConnection);
}

QMap<QString, QVariantList> ServerAPIadd::encodeDic_toDic(const QVariantMap &dic, bool encode)
{
    QMap<QString, QVariantList> out;
    for (auto it = dic.cbegin(); it != dic.cend(); ++it)
        addValue(out, it.key(), it.value(), encode);
    return out;
}

QByteArray ServerAPIadd::formText(const QVariantMap &params)
{
    // Keys come out sorted by the QMap. For example, {"name": "x y", "email": "a@b"} gives
    // "email=a%40b&name=x%20y".
    const QMap<QString, QVariantList> flat = encodeDic_toDic(params, true);
    QByteArrayList pairs;
    for (auto it = flat.cbegin(); it != flat.cend(); ++it) {
        for (const QVariant &value : it.value()) {
            // Only string values reach the body. Numbers, booleans and other non-text values are
            // left out.
            if (value.typeId() == QMetaType::QString)
                pairs.append(it.key().toUtf8() + '=' + value.toString().toLatin1());
        }
    }
    return pairs.join('&');
}

// Uses the same flattening as formText(), so logged keys match the sent ones. Every value of a
// secret field is shown as "***".
QString ServerAPIadd::redactedFormText(const QVariantMap &params)
{
    const QMap<QString, QVariantList> flat = encodeDic_toDic(params, true);
    QStringList pairs;
    for (auto it = flat.cbegin(); it != flat.cend(); ++it) {
        const bool secret = isSecretField(it.key());
        for (const QVariant &value : it.value()) {
            if (value.typeId() == QMetaType::QString)
                pairs.append(
                    it.key() + u'=' + (secret ? QStringLiteral("***") : value.toString()));
        }
    }
    return pairs.join(u'&');
}

bool ServerAPIadd::isSecretField(const QString &key)
{
    static const QStringList secretFields {
        QStringLiteral("password"),
        QStringLiteral("userpassword"),
        QStringLiteral("old_password"),
        QStringLiteral("new_password"),
        QStringLiteral("session"),
        QStringLiteral("str_uid_session"),
        QStringLiteral("uid_session"),
        QStringLiteral("token"),
        QStringLiteral("appleid"),
    };
    // The part before the first "[" decides, so "password[0]" is secret too, and case is ignored,
    // so "Session" also matches.
    const QString base = key.section(u'[', 0, 0);
    return secretFields.contains(base, Qt::CaseInsensitive);
}

void ServerAPIadd::send(const QString &method, const QString &address, const QVariantMap &params,
    const CompletionHandler &completionHandler)
{
    const QUrl target(address, QUrl::StrictMode);
    if (!Constants::isSecureOrLoopback(target)) {
        VLOG_W(QStringLiteral("postUrl refused, not an https address: ") + address);
        // Queued, so even a refused address never calls the handler while the caller is still
        // inside postData().
        failLater(completionHandler);
        return;
    }

    // Whatever else may log these values (a reply echoing them, a debug copy) masks them too.
    const QMap<QString, QVariantList> flat = encodeDic_toDic(params, false);
    for (auto it = flat.cbegin(); it != flat.cend(); ++it) {
        if (!isSecretField(it.key()))
            continue;
        for (const QVariant &value : it.value()) {
            if (value.typeId() == QMetaType::QString)
                Log::registerSecret(value.toString());
        }
    }

    const QByteArray body = formText(params);
    QNetworkRequest request(target);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // Never answered from a cache, so every post really reaches the server.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The transfer timeout is in milliseconds and must fit an int.
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // The form carries a password or a session: it goes to this address or nowhere. A redirect
    // (307 and 308 would repeat the body elsewhere) becomes a failure in finish().
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    VLOG_D(QStringLiteral("postUrl:") + target.toString() + QStringLiteral(" post:")
        + redactedFormText(params));

    // Any other method is sent as a custom verb carrying the same body.
    QNetworkReply *reply = method == POST
        ? m_network->post(request, body)
        : m_network->sendCustomRequest(request, method.toUtf8(), body);
    // With this object as context, the connection ends if it is destroyed first. finish() then
    // never runs and the handler is never called.
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, completionHandler] { finish(reply, completionHandler); });
}

void ServerAPIadd::finish(QNetworkReply *reply, const CompletionHandler &completionHandler)
{
    const auto complete = [&completionHandler](
                              bool success, const std::optional<QJsonObject> &object) {
        if (completionHandler)
            completionHandler(success, object, std::nullopt);
    };

    const QNetworkReply::NetworkError error = reply->error();
    // Answered means a status line arrived and any error only reflects that status. For example, a
    // 500 with body {} continues, while a timeout stops here.
    const bool answered
        = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && (error == QNetworkReply::NoError || isHttpStatusError(error));
    if (!answered) {
        VLOG_W(QStringLiteral("postUrl:") + reply->url().toString() + QStringLiteral(" failed: ")
            + reply->errorString());
        complete(false, std::nullopt);
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With redirects set to manual, a 3xx arrives as a finished reply and fails here instead of
    // being followed.
    if (status >= 300 && status < 400) {
        VLOG_W(QStringLiteral("postUrl:") + reply->url().toString()
            + QStringLiteral(" failed: redirected (HTTP %1), not followed").arg(status));
        complete(false, std::nullopt);
        return;
    }

    const QByteArray data = reply->readAll();
    if (data.isEmpty()) {
        VLOG_W(QStringLiteral("data is nil"));
        complete(false, std::nullopt);
        return;
    }

    // For example, {"ok":1} and {"error":""} succeed, {"error":"denied"} fails, and {"error":5}
    // succeeds because only a string counts. The object is passed on in every case.
    const auto judge = [&complete](const QJsonObject &object) {
        const QJsonValue serverError = object.value(QLatin1StringView("error"));
        const bool failed = serverError.isString() && !serverError.toString().isEmpty();
        complete(!failed, object);
    };

    const ParsedValue parsed = parseFragment(data);
    if (parsed.value) {
        // A valid fragment that is not an object, such as an array, true or a number, fails
        // without an object.
        if (parsed.value->isObject()) {
            judge(parsed.value->toObject());
        } else {
            VLOG_W(QStringLiteral("parsedObject == nil"));
            complete(false, std::nullopt);
        }
        return;
    }

    // Some handlers wrap their object in parentheses.
    const QString text = QString::fromUtf8(data);
    // At least three characters, so something remains between the parentheses. For example,
    // ({"a":1}) parses to {"a":1}.
    if (text.size() >= 3 && text.startsWith(u'(') && text.endsWith(u')')) {
        const ParsedValue inner = parseFragment(text.sliced(1, text.size() - 2).toUtf8());
        if (inner.value && inner.value->isObject()) {
            judge(inner.value->toObject());
            return;
        }
        // The log names the inner failure: either the parser's detail, or that the inner value was
        // not an object.
        VLOG_W(QStringLiteral("Error in parsedObject post: ")
            + (inner.value ? QStringLiteral("not a JSON object") : inner.error)
            + QStringLiteral(" datastring: ") + excerpt(text));
        complete(false, std::nullopt);
        return;
    }
    // The outer parser's detail is logged when the text was not wrapped in parentheses.
    VLOG_W(QStringLiteral("Error in parsedObject post: ") + parsed.error
        + QStringLiteral(" datastring: ") + excerpt(text));
    complete(false, std::nullopt);
}

void ServerAPIadd::failLater(const CompletionHandler &completionHandler)
{
    // With no handler there is nothing to queue.
    if (!completionHandler)
        return;
    QMetaObject::invokeMethod(
        this,
        [completionHandler] { completionHandler(false, std::nullopt, std::nullopt); },
        Qt::QueuedConnection);
}

} // namespace velmora
