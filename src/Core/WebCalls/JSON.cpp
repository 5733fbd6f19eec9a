/*
 * Sends the account service's one-shot calls. Usage events are built by eventBody(),
 * gzip-compressed on the caller's thread and posted by sendEvent() on the object's thread, and
 * their replies are dropped. The push-token and organisation calls build a QVariantMap and pass it
 * through postForm() to ServerAPIadd. Its completion is moved to this object's thread by deliver()
 * and reduced to a success flag plus the reply's "error" text. The installed instance is held in
 * an atomic pointer, and shared() falls back to a never-deleted instance when none is installed.
 */
#include "Core/WebCalls/JSON.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Network/Gzip.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"
#include "Core/WebCalls/ServerAPIadd.h"
#include "Platform/Push/PushTokenProvider.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <atomic>

namespace velmora {

namespace {

// Atomic loads and stores let shared() run on any thread. The pointer owns nothing, so
// setShared(nullptr) must come before the installed object is destroyed.
std::atomic<JSON *> g_sharedJSON { nullptr };

// The reply's "error" text, when it is an object holding one.
std::optional<QString> errorText(const std::optional<QJsonObject> &reply)
{
    if (!reply)
        return std::nullopt;
    // Only a string value counts. A missing key, a number or an object give none, while an empty
    // string is passed on as empty text even though ServerAPIadd judged that reply a success.
    const QJsonValue error = reply->value(QLatin1StringView("error"));
    if (!error.isString())
        return std::nullopt;
    return error.toString();
}

} // namespace

JSON::JSON(SDUserDefaults &defaults, ServerAPIadd &forms, const PushTokenProvider *pushTokens,
    std::chrono::milliseconds eventTimeout, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_forms(forms)
    , m_pushTokens(pushTokens)
    , m_eventTimeout(eventTimeout)
    , m_network(new QNetworkAccessManager(this))
{
    // sendEvent() never reads or keeps its replies, so the manager must delete each one itself
    // when it finishes.
    m_network->setAutoDeleteReplies(true);
}

JSON::~JSON() = default;

JSON &JSON::shared()
{
    // An installed instance always wins. The fallback below is built only the first time shared()
    // is reached with nothing installed, and every later such call reuses it.
    if (JSON *installed = g_sharedJSON.load())
        return *installed;
    // Deliberately never deleted, like ServerAPIadd's fallback: it may be reached until the end
    // of the process.
    static JSON *const fallback = [] {
        VLOG_W(QStringLiteral("account web calls used before start-up installed them"));
        auto *instance = new JSON(SDUserDefaults::shared(), ServerAPIadd::shared());
        // Without an application object the instance stays on the thread that first called
        // shared().
        if (QCoreApplication *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *fallback;
}

void JSON::setShared(JSON *instance)
{
    g_sharedJSON.store(instance);
}

QByteArray JSON::eventBody(
    const QString &clientId, const QString &event, const QString &additional, bool isMulti)
{
    // Every field is text, "multi" included. For example, isMulti false gives "multi": "0", and
    // the array always holds exactly this one item.
    const QJsonObject item {
        { QStringLiteral("event"), event },
        { QStringLiteral("clientid"), clientId },
        { QStringLiteral("platform"), QString(kPlatform) },
        { QStringLiteral("additional"), additional },
        { QStringLiteral("multi"), isMulti ? QStringLiteral("1") : QStringLiteral("0") },
    };
    const QJsonObject body { { QStringLiteral("events"), QJsonArray { item } } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void JSON::postEvent(const QString &event, const QString &additional, bool isMulti)
{
    // Checked before compressing, so no work is spent on an event that cannot name its client.
    const std::optional<QString> clientId = m_defaults.stringValue(SETTINGS_KEY::clientUidForEvents);
    if (!clientId)
        return; // no client id yet (made by sign-up): events are best effort
    Result<QByteArray> compressed = Gzip::compress(eventBody(*clientId, event, additional, isMulti));
    if (!compressed)
        return; // only when zlib runs out of memory; an event is not worth more

    // The network manager belongs to this object's thread. A call from elsewhere therefore copies
    // the compressed body into a queued lambda instead of touching m_network directly.
    if (QThread::currentThread() == thread()) {
        sendEvent(*compressed);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, body = *compressed] { sendEvent(body); }, Qt::QueuedConnection);
}

void JSON::sendEvent(const QByteArray &compressedBody)
{
    // StrictMode parsing turns a malformed address into an invalid URL rather than a repaired one.
    const QUrl target(ServerAPIadd::accountAddress(QString(kEventPath)), QUrl::StrictMode);
    if (!Constants::isSecureOrLoopback(target))
        return; // the host setting only holds acceptable addresses; nothing else is sent
    QNetworkRequest request(target);
    // The service expects the form type although the body is gzip JSON.
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // The length is that of the compressed bytes actually posted, not of the JSON text.
    request.setRawHeader("Content-Length", QByteArray::number(compressedBody.size()));
    request.setRawHeader("Content-Encoding", "gzip");
    request.setTransferTimeout(static_cast<int>(m_eventTimeout.count()));
    // Like every call of the account service, to this address or nowhere.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The reply is ignored: the manager deletes it when it finishes.
    m_network->post(request, compressedBody);
}

void JSON::pushTocken(const QString &email, const QString &token, MessageHandler completionHandler)
{
    // An empty token is refused before any request is made. The failure is queued, so the handler
    // still runs on this object's thread and only after pushTocken() returned.
    if (token.isEmpty()) {
        if (completionHandler)
            QMetaObject::invokeMethod(
                this, [completionHandler] { completionHandler(false, std::nullopt); },
                Qt::QueuedConnection);
        return;
    }
    const QVariantMap params {
        { QStringLiteral("email"), email },
        { QStringLiteral("token"), token },
        { QStringLiteral("system"), QString(kPlatform) },
    };
    // A full address is given instead of an action, so the form goes to the push path on the
    // account host rather than under the organisation base.
    postForm(std::nullopt, ServerAPIadd::accountAddress(QString(kPushTokenPath)), params,
        [completionHandler](bool success, const std::optional<QJsonObject> &reply) {
            if (completionHandler)
                completionHandler(success, errorText(reply));
        });
}

bool JSON::registerDeviceToken(MessageHandler completionHandler)
{
    // Without a provider there is no token, so the call returns false without touching the
    // handler.
    const std::optional<QString> token
        = m_pushTokens ? m_pushTokens->deviceToken() : std::optional<QString>();
    if (!token || token->isEmpty())
        return false;
    const std::optional<QString> login = m_defaults.login();
    if (!login || login->isEmpty())
        return false;
    // The handler is moved on. From here, true only means a request was started, not that it
    // succeeded.
    pushTocken(*login, *token, std::move(completionHandler));
    return true;
}

void JSON::addEmployeer(const QString &session, const std::optional<QString> &newUserEmail,
    const QString &newUserPassword, const QString &userName, MessageHandler completionHandler)
{
    QVariantMap params {
        { QStringLiteral("session"), session },
        { QStringLiteral("userpassword"), newUserPassword },
        { QStringLiteral("name"), userName },
    };
    // When absent, "email" is left out of the form entirely rather than sent empty.
    if (newUserEmail)
        params.insert(QStringLiteral("email"), *newUserEmail);
    postForm(QString(kAddEmployeeAction), std::nullopt, params,
        [completionHandler](bool success, const std::optional<QJsonObject> &reply) {
            if (!completionHandler)
                return;
            std::optional<QString> message = errorText(reply);
            // Only exact matches of the two known refusals are replaced by the translated text.
            // Any other server text passes through unchanged, and the success flag is never
            // altered here.
            if (message && (*message == kEmployeeElsewhere || *message == kEmployeePresent))
                message = SDLoc::STR_THE_EMPLOYEE_IS_ALREADY_PRESENT_IN_OTHER_ORGANIZATION();
            completionHandler(success, message);
        });
}

void JSON::invite(
    const QString &session, const QString &invite, bool accept, MessageHandler completionHandler)
{
    const QVariantMap params {
        { QStringLiteral("session"), session },
        { QStringLiteral("invite"), invite },
        { QStringLiteral("accept"), accept ? QStringLiteral("true") : QStringLiteral("false") },
    };
    postForm(QString(kInviteAction), std::nullopt, params,
        [completionHandler](bool success, const std::optional<QJsonObject> &reply) {
            if (completionHandler)
                completionHandler(success, errorText(reply));
        });
}

void JSON::removeEmployeer(const std::optional<QString> &my_email,
    const std::optional<QString> &my_password,
    const std::optional<QString> &email_of_the_employee_under_deleting,
    SuccessHandler completionHandler)
{
    // The adapter drops the message, so both overloads share one request path.
    removeEmployeer(my_email, my_password, email_of_the_employee_under_deleting,
        MessageHandler([completionHandler](bool success, const std::optional<QString> &) {
            if (completionHandler)
                completionHandler(success);
        }));
}

void JSON::removeEmployeer(const std::optional<QString> &my_email,
    const std::optional<QString> &my_password,
    const std::optional<QString> &email_of_the_employee_under_deleting,
    MessageHandler completionHandler)
{
    // Each absent value leaves its key out. With all three absent, an empty form is still posted.
    QVariantMap params;
    if (my_password)
        params.insert(QStringLiteral("password"), *my_password);
    if (my_email)
        params.insert(QStringLiteral("login"), *my_email);
    if (email_of_the_employee_under_deleting)
        params.insert(QStringLiteral("email"), *email_of_the_employee_under_deleting);
    // An action rather than a url, so the address becomes the organisation base followed by
    // "/DelEmp.ashx".
    postForm(QString(kRemoveEmployeeAction), std::nullopt, params,
        [completionHandler](bool success, const std::optional<QJsonObject> &reply) {
            if (completionHandler)
                completionHandler(success, errorText(reply));
        });
}

void JSON::postForm(const std::optional<QString> &action, const std::optional<QString> &url,
    const QVariantMap &params,
    std::function<void(bool success, const std::optional<QJsonObject> &reply)> done)
{
    // QPointer guards the captured object. ServerAPIadd may complete after this JSON was
    // destroyed, and the pointer then reads null.
    QPointer<JSON> self(this);
    // The third completion argument is ignored here.
    m_forms.postData(true, QString(ServerAPIadd::POST), action, url, params,
        [self, done = std::move(done)](bool success, const std::optional<QJsonObject> &reply,
            const std::optional<QStringList> &) {
            if (!self)
                return; // torn down meanwhile: the outcome has no one left to hear it
            // Moves to this object's thread, so the handler's thread never depends on where
            // ServerAPIadd completed.
            self->deliver([done, success, reply] { done(success, reply); });
        });
}

void JSON::deliver(std::function<void()> call)
{
    if (QThread::currentThread() == thread()) {
        // Reached only from ServerAPIadd's completion, which never runs inside the call.
        call();
        return;
    }
    // Queued with this object as context, so Qt drops the call if the object is deleted before the
    // event is delivered.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

} // namespace velmora
