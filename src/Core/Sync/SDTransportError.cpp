/*
 * Builds the errors of the transport domain and translates Qt's reply errors into it. make() is
 * the single constructor: it picks the error kind, and the named helpers only supply a code and a
 * fixed English detail. codeOf() folds Qt's many NetworkError values into the few codes the sync
 * scheduler recognises. localizedDescription() turns a code back into user text through a
 * localisation key. isHttpStatusError() lets a caller keep server answers out of this domain.
 */
#include "Core/Sync/SDTransportError.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

Error SDTransportError::make(Code code, const QString &detail)
{
    // Only Cancelled gets the Cancelled kind; every other code, Unknown included, is a Network
    // failure, so a check of the kind tells a cancel apart from a lost connection.
    const Error::Kind kind = code == Cancelled ? Error::Kind::Cancelled : Error::Kind::Network;
    return Error::inDomain(kind, kDomain, code, detail);
}

Error SDTransportError::timedOut()
{
    // Callers use this for their own time-out, because Qt reports an aborted reply as
    // OperationCanceledError and codeOf() would turn that into Cancelled.
    return make(TimedOut, QStringLiteral("The request timed out."));
}

Error SDTransportError::cancelled()
{
    return make(Cancelled, QStringLiteral("The request was cancelled."));
}

Error SDTransportError::fromNetworkError(QNetworkReply::NetworkError error, const QString &detail)
{
    return make(codeOf(error), detail);
}

SDTransportError::Code SDTransportError::codeOf(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    // Several Qt errors share one code. For example, ProxyTimeoutError becomes
    // CannotConnectToHost, not TimedOut. Anything unlisted falls to Unknown (-1), including the
    // HTTP status errors.
    switch (error) {
    case E::ConnectionRefusedError:
        return CannotConnectToHost;
    case E::HostNotFoundError:
        return CannotFindHost;
    case E::TimeoutError:
        return TimedOut;
    case E::OperationCanceledError:
        return Cancelled;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return NetworkConnectionLost;
    case E::SslHandshakeFailedError:
        return SecureConnectionFailed;
    case E::TemporaryNetworkFailureError:
    // These all become -1009, which the scheduler reads as "no network", so a flaky or unknown
    // network failure is treated as being offline.
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
        return NotConnectedToInternet;
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return CannotConnectToHost;
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return BadServerResponse;
    default:
        return Unknown;
    }
}

QString SDTransportError::localizedDescription(int code)
{
    // The generic key is the default, so Unknown, or any int that is not one of the codes (for
    // example 404), gets the generic text.
    const char *key = "STR_NETWORK_ERROR_UNKNOWN";
    switch (code) {
    case Cancelled: key = "STR_NETWORK_ERROR_CANCELLED"; break;
    case TimedOut: key = "STR_NETWORK_ERROR_TIMED_OUT"; break;
    case CannotFindHost: key = "STR_NETWORK_ERROR_HOST_NOT_FOUND"; break;
    case CannotConnectToHost: key = "STR_NETWORK_ERROR_CANNOT_CONNECT"; break;
    case NetworkConnectionLost: key = "STR_NETWORK_ERROR_CONNECTION_LOST"; break;
    case NotConnectedToInternet: key = "STR_NETWORK_ERROR_OFFLINE"; break;
    case BadServerResponse: key = "STR_NETWORK_ERROR_BAD_RESPONSE"; break;
    case SecureConnectionFailed: key = "STR_NETWORK_ERROR_SECURE_CONNECTION"; break;
    default: break;
    }
    return SDLocalization::text(key);
}

bool SDTransportError::isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int value = static_cast<int>(error);
    // These are Qt's ranges for content errors (201–299) and server-side errors (401–499). The
    // protocol group (301–399) is excluded, so ProtocolFailure stays a transport failure.
    return (value >= 201 && value <= 299) || (value >= 401 && value <= 499);
}

} // namespace velmora
