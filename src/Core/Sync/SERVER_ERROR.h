#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The error codes the sync server reports in a reply's "error_code" that the client knows by
// name, each with the key of its text. Other codes are valid too; they just have no case.
//
// A value type with the cases as constants: SERVER_ERROR::SYNC_ERROR_SESSION,
// SERVER_ERROR::fromRawValue(25), SERVER_ERROR::errorDescriptionByCode(code). Thread: any.
class SERVER_ERROR
{
public:
    enum Value : int {
        SYNC_ERROR_INVALID_COMMAND = 2,
        SYNC_ERROR_INVALID_NAME_OR_PASSWORD = 3,
        SYNC_ERROR_USER_EXIST = 10,
        SYNC_ERROR_FORMAT_EMAIL = 11,
        SYNC_ERROR_LOCKED_USER = 14,
        SYNC_ERROR_NEED_CONFIRM_REGISTRATION = 24,
        SYNC_ERROR_SESSION = 25,
        SYNC_ERROR_API_DISABLED = 26,
    };

    constexpr SERVER_ERROR(Value value) : m_value(value) {}

    // The case of a known code; none for any other (1, the client's own local failure, too).
    static std::optional<SERVER_ERROR> fromRawValue(int code);

    constexpr int rawValue() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // The key of the case's text ("STR_ERROR_SESSION").
    QString textKey() const;
    // The text of that key in the current language (the key itself when no table has it).
    QString description() const;

    // description() of a known code; "Unknown error (<code>)" for any other, not localised.
    static QString errorDescriptionByCode(int code);

    friend constexpr bool operator==(SERVER_ERROR a, SERVER_ERROR b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

} // namespace velmora
