#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

// Posts a map of values to the service as an HTML form and hands back the JSON object of the
// reply with a success flag. It serves the account web calls (JSON); it has nothing to do with
// the sync messages: no session header, no compression, no error codes.
//
// Success is read from the reply alone: the call succeeded when the reply is a JSON object (also
// one wrapped in "(" ")") that holds no non-empty text under "error". The HTTP status is not
// looked at, so a 500 carrying {} is a success: the handlers answer that way.
//
// Addresses: https only, or http to a loopback host (Constants::isSecureOrLoopback); TLS errors
// are never ignored. Form fields that carry a password or a session are written to the log as
// "***" and their values are registered with the log's mask.
//
// Thread: the object belongs to the thread it lives in (the GUI thread in the program); its
// network manager runs on that thread's event loop. postData() may be called from any thread;
// the request then starts on the object's thread. The completion handler always runs on the
// object's thread, after postData() has returned, exactly once per call, unless the object is
// destroyed first (the handler is then dropped).
class ServerAPIadd : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView TAG { "ServerAPI" };
    static constexpr QLatin1StringView POST { "POST" };
    static constexpr QLatin1StringView GET { "GET" };
    // The handlers state no limit; this was the platform's default. An idle limit: a reply that
    // keeps arriving is not cut off.
    static constexpr std::chrono::milliseconds kDefaultTimeout { 60'000 };
    // The path of the organisation handlers under the account host.
    static constexpr QLatin1StringView kOrganisationPath { "/Velmora/Org" };

    // success; the reply object (also on a failure that carried one, such as a non-empty
    // "error"); the server's list of errors, which no handler sends (always none).
    using CompletionHandler = std::function<void(bool success,
        const std::optional<QJsonObject> &reply, const std::optional<QStringList> &errors)>;

    explicit ServerAPIadd(
        std::chrono::milliseconds timeout = kDefaultTimeout, QObject *parent = nullptr);
    ~ServerAPIadd() override;
    ServerAPIadd(const ServerAPIadd &) = delete;
    ServerAPIadd &operator=(const ServerAPIadd &) = delete;

    // The instance App installs. Before that, one made on first use and moved to the
    // application's thread (a warning says so).
    static ServerAPIadd &shared();
    // Not owned; pass nullptr to uninstall before the instance dies.
    static void setShared(ServerAPIadd *instance);

    // The account host (Constants::accountHostUrl) without its final "/", followed by `path`
    // ("/pushing/iostoken.ashx").
    static QString accountAddress(const QString &path);
    // accountAddress("/Velmora/Org"): what `action` is appended to.
    static QString organisationBaseUrl();

    // Sends `params` as a form ("application/x-www-form-urlencoded", see formText) to `url`
    // when given, else to organisationBaseUrl() + `action`, with the method `HTTPMethod`, and
    // returns at once. `lockScreen` is accepted and not used: nothing is blocked meanwhile.
    // Failures (an address that is not acceptable, no connection, time-out, TLS error, an empty
    // reply, a reply that is not a JSON object) end in (false, none, none); a reply object with
    // a non-empty "error" text ends in (false, the object, none).
    void postData(bool lockScreen, const QString &HTTPMethod, const std::optional<QString> &action,
        const std::optional<QString> &url, const QVariantMap &params,
        CompletionHandler completionHandler = {});

    // The first stage of the form text: every value of `dic` under its key, lists as
    // key[0], key[1]… and nested maps as key[name], to any depth. Values of one key keep their
    // order. With `encode`, texts are percent-encoded (see formText) as they are added.
    static QMap<QString, QVariantList> encodeDic_toDic(const QVariantMap &dic, bool encode);

    // The form body: key=value pairs joined by "&", texts only (other values are left out),
    // keys as they are, values in UTF-8 percent-encoded except for the letters, digits and
    // "-._~/?".
    static QByteArray formText(const QVariantMap &params);
    // The same with the value of every secret field (isSecretField) replaced by "***": the form
    // as the log may show it.
    static QString redactedFormText(const QVariantMap &params);
    // "password", "userpassword", "session", "token" and their kin, also nested under them.
    static bool isSecretField(const QString &key);

private:
    void send(const QString &method, const QString &address, const QVariantMap &params,
        const CompletionHandler &completionHandler);
    void finish(QNetworkReply *reply, const CompletionHandler &completionHandler);
    void failLater(const CompletionHandler &completionHandler);

    const std::chrono::milliseconds m_timeout;
    QNetworkAccessManager *m_network;
};

} // namespace velmora
