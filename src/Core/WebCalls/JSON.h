#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

class PushTokenProvider;
class SDUserDefaults;
class ServerAPIadd;

// The one-shot web calls to the service besides the sync messages: usage events, the device's
// push token, and the organisation calls (add an employee, answer a team invitation, remove an
// employee). All go to the fixed account host (Constants::accountHostUrl), never to the
// changeable sync address.
//
// Usage events are best effort: a gzip JSON post whose reply is ignored. The other calls are
// form posts through ServerAPIadd; their handlers get success = true exactly when the reply was
// a JSON object without a non-empty "error" text. Nothing is retried.
//
// Thread: the object belongs to the thread it lives in (the GUI thread in the program), whose
// event loop carries its transfers. Every call may be made from any thread and returns at once;
// the completion handlers, all optional, run on the object's thread, at most once per call, never
// before the call returned. Server texts passed to the handlers are plain text for the caller to
// show as such (never as rich text).
class JSON : public QObject
{
    Q_OBJECT

public:
    // success; the server's "error" text (or its translation), when the reply carried one.
    using MessageHandler = std::function<void(bool success, const std::optional<QString> &message)>;
    using SuccessHandler = std::function<void(bool success)>;

    static constexpr std::chrono::milliseconds kEventTimeout { 60'000 };
    static constexpr QLatin1StringView kEventPath { "/ver2/api.ashx?action=setevent" };
    static constexpr QLatin1StringView kPushTokenPath { "/pushing/iostoken.ashx" };
    static constexpr QLatin1StringView kAddEmployeeAction { "/AddEmp2.ashx" };
    static constexpr QLatin1StringView kInviteAction { "/Invite.ashx" };
    static constexpr QLatin1StringView kRemoveEmployeeAction { "/DelEmp.ashx" };
    // What the service knows this client by: events and push tokens name it.
    static constexpr QLatin1StringView kPlatform { "macos" };
    // The two refusals of AddEmp2.ashx that mean the address belongs to another organisation.
    static constexpr QLatin1StringView kEmployeeElsewhere {
        "The employee is already present in other organization"
    };
    static constexpr QLatin1StringView kEmployeePresent { "in user's org present employees" };

    // `defaults` (for "clientUidForEvents" and the login) and `forms` must outlive this object;
    // `pushTokens` too, when given (none: no token is ever known).
    JSON(SDUserDefaults &defaults, ServerAPIadd &forms, const PushTokenProvider *pushTokens = nullptr,
        std::chrono::milliseconds eventTimeout = kEventTimeout, QObject *parent = nullptr);
    ~JSON() override;
    JSON(const JSON &) = delete;
    JSON &operator=(const JSON &) = delete;

    // The instance App installs. Before that, one made on first use over the shared settings
    // and form sender, moved to the application's thread (a warning says so).
    static JSON &shared();
    // Not owned; pass nullptr to uninstall before the instance dies.
    static void setShared(JSON *instance);

    // Reports one usage event: {"events":[{"event", "clientid", "platform", "additional",
    // "multi": "1"/"0"}]} gzip-compressed. Nothing is sent when the settings hold no text under
    // "clientUidForEvents". The body is built on the calling thread; no outcome is reported.
    void postEvent(const QString &event, const QString &additional, bool isMulti = false);

    // Registers the push `token` for the login `email` ("email", "token", "system" = "macos").
    // An empty token sends nothing and reports (false, none).
    void pushTocken(
        const QString &email, const QString &token, MessageHandler completionHandler = {});
    // pushTocken() for the signed-in login ("Login") and the provider's token. When either is
    // missing nothing is sent, the handler is never called, and the result is false.
    [[nodiscard]] bool registerDeviceToken(MessageHandler completionHandler = {});

    // Adds an employee to the organisation of the session's account. The message is the
    // server's "error" text, or the text of
    // "STR_The_employee_is_already_present_in_other_organization" for the two refusals above.
    void addEmployeer(const QString &session, const std::optional<QString> &newUserEmail,
        const QString &newUserPassword, const QString &userName,
        MessageHandler completionHandler = {});

    // Answers the invitation `invite` ("accept" = "true" or "false").
    void invite(const QString &session, const QString &invite, bool accept,
        MessageHandler completionHandler = {});

    // Removes an employee from the organisation of the account `my_email`. Absent fields are
    // left out of the form.
    void removeEmployeer(const std::optional<QString> &my_email,
        const std::optional<QString> &my_password,
        const std::optional<QString> &email_of_the_employee_under_deleting,
        SuccessHandler completionHandler = {});
    // The same, with the server's "error" text when it refused (plain text for the caller).
    void removeEmployeer(const std::optional<QString> &my_email,
        const std::optional<QString> &my_password,
        const std::optional<QString> &email_of_the_employee_under_deleting,
        MessageHandler completionHandler);

    // The JSON text of one usage event, before compression.
    static QByteArray eventBody(
        const QString &clientId, const QString &event, const QString &additional, bool isMulti);

private:
    void sendEvent(const QByteArray &compressedBody);
    void postForm(const std::optional<QString> &action, const std::optional<QString> &url,
        const QVariantMap &params,
        std::function<void(bool success, const std::optional<QJsonObject> &reply)> done);
    void deliver(std::function<void()> call);

    SDUserDefaults &m_defaults;
    ServerAPIadd &m_forms;
    const PushTokenProvider *const m_pushTokens;
    const std::chrono::milliseconds m_eventTimeout;
    QNetworkAccessManager *m_network;
};

} // namespace velmora
