#pragma once

#include "Core/Utils/Result.h"
#include "ViewControllers/DashboardProductive/ProductiveData.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

class SDUserDefaults;

// The statistics call of the productivity dashboard: one POST of "GetUserStat" to the sync
// server, authenticated by the stored login and password in its gzip body, answered with the
// per-employee figures (ProductiveData).
//
// It stands beside the sync messages: no session, not queued behind a sync, no debug copies;
// neither body nor reply is ever logged. Only https goes out (http only to a loopback host), TLS
// errors are never ignored, redirects are not followed.
//
// Outcomes, each delivered exactly once per call:
//   - a 200 reply that decodes (ProductiveData::decode) with "error_code" 0: the reply;
//   - no usable reply (no network, time-out, an address that is neither https nor loopback),
//     any status but 200, or a body that does not decode: an error of SDSoapRequestErrorDomain,
//     code 1, whose detail is the text of "STR_INTERNET_ERROR";
//   - a reply whose "error_code" is not 0: an error with that code whose detail is the server's
//     "error_string" (plain text), or the known text of the code, or "STR_INTERNET_ERROR".
// Error::detail is the text to show; the reason behind it is logged here at info level.
//
// Thread: getDataFromServer() may be called from any thread and returns at once; the transfer
// runs on the network manager's thread. The reply is decoded on a worker thread and the
// completion is called there, never on the GUI thread: callers hop to their own thread.
class SDDashboardProductiveData
{
public:
    static constexpr QLatin1StringView kAction { "GetUserStat" };
    static constexpr std::chrono::milliseconds kTimeout { std::chrono::seconds(60) };
    // Far above any organisation's figures; a reply past it is refused, not buffered.
    static constexpr qint64 kMaxReplyBytes = 16LL * 1024 * 1024;

    struct Services
    {
        // Not owned; lives on the thread whose event loop carries the transfer.
        QNetworkAccessManager *network = nullptr;
        // The login ("Login") and the password ("Password", from the keyring).
        SDUserDefaults *settings = nullptr;
        // The sync server's base address ("https://host/") and its Host header, read per call.
        std::function<QString()> syncUrl;
        std::function<QString()> host;
        std::chrono::milliseconds timeout = kTimeout;
    };

    using Completion
        = std::function<void(std::optional<ProductiveData> reply, std::optional<Error> error)>;

    explicit SDDashboardProductiveData(Services services);

    // Not read or written by the request: the reply goes to the completion only.
    std::optional<ProductiveData> items;

    void getDataFromServer(Completion userCompletionHandler) const;

    // {"login": …, "password": …} as compact JSON, absent values left out.
    static QByteArray requestBody(const std::optional<QString> &login,
        const std::optional<QString> &password);
    // The request for `syncUrl` (none unless it is https, or http to a loopback host).
    // The time-out is the transfer's (idle, SDSoapTransfer): Qt's own would read as a cancel.
    static std::optional<QNetworkRequest> buildRequest(const QString &syncUrl, const QString &host);
    // What a finished exchange gives the caller: `status` none for no usable reply.
    static Result<ProductiveData> interpret(std::optional<int> status, const QByteArray &body);

private:
    Services m_services;
};

} // namespace velmora
