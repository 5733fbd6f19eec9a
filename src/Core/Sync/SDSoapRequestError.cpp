/*
 * Builds the protocol's errors, each in SDSoapRequestErrorDomain, with texts looked up at call
 * time from the localization table or from SERVER_ERROR.
 */
#include "Core/Sync/SDSoapRequestError.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Sync/SERVER_ERROR.h"

namespace velmora {

Error SDSoapRequestError::COMMON_SERVER_ERROR()
{
    return Error::inDomain(Error::Kind::Server, SDSoapRequestErrorDomain, kLocalFailureCode,
                           SDLocalization::localizedStringForKey(
                               QStringLiteral("STR_Sync_server_error")));
}

Error SDSoapRequestError::INVALID_SERVER_RESPONSE_JSON()
{
    // Same code, domain and text as COMMON_SERVER_ERROR; only the kind changes to Parse, so a
    // caller that tests the code sees both as code 1.
    Error error = COMMON_SERVER_ERROR();
    error.kind = Error::Kind::Parse;
    return error;
}

Error SDSoapRequestError::serverError(int code)
{
    return Error::inDomain(Error::Kind::Server, SDSoapRequestErrorDomain, code,
                           SERVER_ERROR::errorDescriptionByCode(code));
}

Error SDSoapRequestError::notAnObject()
{
    return Error::inDomain(Error::Kind::Parse, SDSoapRequestErrorDomain, kNotAnObjectCode,
                           SERVER_ERROR::errorDescriptionByCode(kNotAnObjectCode));
}

} // namespace velmora
