/*
 * Maps the sync server's numeric error codes to named cases and their texts: fromRawValue admits
 * only the listed codes, textKey picks each case's localisation key, description looks that key
 * up, and errorDescriptionByCode chains these with a plain fallback.
 */
#include "Core/Sync/SERVER_ERROR.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

std::optional<SERVER_ERROR> SERVER_ERROR::fromRawValue(int code)
{
    // Each listed case falls through to one return, so only these eight codes make a value: 25
    // gives SYNC_ERROR_SESSION, while 1 or 5 give none.
    switch (code) {
    case SYNC_ERROR_INVALID_COMMAND:
    case SYNC_ERROR_INVALID_NAME_OR_PASSWORD:
    case SYNC_ERROR_USER_EXIST:
    case SYNC_ERROR_FORMAT_EMAIL:
    case SYNC_ERROR_LOCKED_USER:
    case SYNC_ERROR_NEED_CONFIRM_REGISTRATION:
    case SYNC_ERROR_SESSION:
    case SYNC_ERROR_API_DISABLED:
        return SERVER_ERROR(static_cast<Value>(code));
    }
    return std::nullopt;
}

QString SERVER_ERROR::textKey() const
{
    switch (m_value) {
    case SYNC_ERROR_INVALID_COMMAND:
        return QStringLiteral("STR_INVALID_COMMAND");
    case SYNC_ERROR_INVALID_NAME_OR_PASSWORD:
        return QStringLiteral("STR_ERROR_INVALID_NAME_OR_PASSWORD");
    case SYNC_ERROR_USER_EXIST:
        return QStringLiteral("STR_ERROR_USER_EXIST");
    case SYNC_ERROR_FORMAT_EMAIL:
        return QStringLiteral("STR_ERROR_FORMAT_EMAIL");
    case SYNC_ERROR_LOCKED_USER:
        return QStringLiteral("STR_ERROR_LOCKED_USER");
    case SYNC_ERROR_NEED_CONFIRM_REGISTRATION:
        return QStringLiteral("STR_ERROR_NEED_CONFIRM_REGISTRATION");
    case SYNC_ERROR_SESSION:
        return QStringLiteral("STR_ERROR_SESSION");
    case SYNC_ERROR_API_DISABLED:
        return QStringLiteral("STR_ERROR_API_DISABLED");
    }
    // Reached only when m_value holds a number outside the enum's cases; the key is then empty.
    return QString();
}

QString SERVER_ERROR::description() const
{
    return SDLocalization::localizedStringForKey(textKey());
}

QString SERVER_ERROR::errorDescriptionByCode(int code)
{
    if (const auto known = fromRawValue(code))
        return known->description();
    // An unknown code is shown by number, untranslated: 7 gives "Unknown error (7)".
    return QStringLiteral("Unknown error (%1)").arg(code);
}

} // namespace velmora
