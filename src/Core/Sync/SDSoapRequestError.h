#pragma once

#include "Core/Utils/Result.h"

#include <QLatin1StringView>
#include <QString>

namespace velmora {

// The domain of every failure the sync protocol itself reports: the server's own error codes,
// and the client's local failures of the protocol (code 1).
inline constexpr QLatin1StringView SDSoapRequestErrorDomain{"SDSoapRequestErrorDomain"};

// The errors of SDSoapRequestErrorDomain. `Error::detail` holds the text a screen shows (looked
// up at the moment the error is built); the reason behind a local failure goes to the log.
// Thread: any.
class SDSoapRequestError
{
public:
    // The client's code for its own failures: no usable HTTP reply, a status other than 200,
    // a reply that is not JSON or can't be read, a change document that can't be applied.
    static constexpr int kLocalFailureCode = 1;
    // A reply that is JSON but whose top level is not an object.
    static constexpr int kNotAnObjectCode = 22222;

    // Code 1 with the text of "STR_Sync_server_error". Each call builds a new error, so the
    // text follows the current language.
    static Error COMMON_SERVER_ERROR();
    // The same error, as the applier of change documents reports a document it can't apply.
    static Error INVALID_SERVER_RESPONSE_JSON();
    // A positive "error_code" of a reply: that code, SERVER_ERROR::errorDescriptionByCode's text.
    static Error serverError(int code);
    // 22222, "Unknown error (22222)".
    static Error notAnObject();

    static bool isInDomain(const Error &error) { return error.domain == SDSoapRequestErrorDomain; }
};

} // namespace velmora
