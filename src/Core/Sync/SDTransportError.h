#pragma once

#include "Core/Utils/Result.h"

#include <QLatin1StringView>
#include <QNetworkReply>
#include <QString>

namespace velmora {

// Failures below HTTP (no connection, host not found, time-out, cancel), in a domain of their
// own with the numbers the sync scheduler knows from the platform's URL loading: -1009 and
// -1003 mean "no network" to it. Every transport failure of the sync protocol is one of these,
// never an SDSoapRequestErrorDomain error. Thread: any.
class SDTransportError
{
public:
    static constexpr QLatin1StringView kDomain{"VelmoraURLErrorDomain"};

    enum Code : int {
        Unknown = -1,
        Cancelled = -999,
        TimedOut = -1001,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        NotConnectedToInternet = -1009,
        BadServerResponse = -1011,
        SecureConnectionFailed = -1200,
    };

    static Error make(Code code, const QString &detail);
    // The request ran past its time-out (Qt reports that like an abort; the caller knows).
    static Error timedOut();
    // The caller cancelled the request.
    static Error cancelled();
    // A failure Qt reported for a reply that got no usable HTTP response (connection refused,
    // host not found, connection closed mid-body, TLS failure ...).
    static Error fromNetworkError(QNetworkReply::NetworkError error, const QString &detail);
    static Code codeOf(QNetworkReply::NetworkError error);

    // True for the errors Qt raises only together with an HTTP status of the reply (4xx, 5xx):
    // those are answers of the server, not transport failures.
    static bool isHttpStatusError(QNetworkReply::NetworkError error);

    static bool isInDomain(const Error &error) { return error.domain == kDomain; }

    // What a failure of this domain means to the user, in the interface language (the text of
    // the code's "STR_NETWORK_ERROR_..." key).
    static QString localizedDescription(int code);
};

} // namespace velmora
