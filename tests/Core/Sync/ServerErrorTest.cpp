/*
 * Checks how numeric server error codes map to SERVER_ERROR values, their localization keys and
 * their texts. It also checks that codes outside the known set read as "Unknown error (n)". The
 * last test checks that the SDSoapRequestError factories build errors in the request domain with
 * the expected code and detail. For known codes, the enum value, the key lookup and both
 * description routes must agree on one localized string.
 */
#include "Core/Localization/SDLocalization.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Sync/SERVER_ERROR.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(ServerErrorTest, KnownCodesAndTheirTexts)
{
    struct Case
    {
        int code;
        SERVER_ERROR::Value value;
        const char *key;
    };
    // Each row ties a wire code to its enum value and its localization key. The loop checks that
    // fromRawValue round-trips the code and that description() and errorDescriptionByCode() both
    // return the text localized from that key.
    const Case cases[] = {
        {2, SERVER_ERROR::SYNC_ERROR_INVALID_COMMAND, "STR_INVALID_COMMAND"},
        {3, SERVER_ERROR::SYNC_ERROR_INVALID_NAME_OR_PASSWORD, "STR_ERROR_INVALID_NAME_OR_PASSWORD"},
        {10, SERVER_ERROR::SYNC_ERROR_USER_EXIST, "STR_ERROR_USER_EXIST"},
        {11, SERVER_ERROR::SYNC_ERROR_FORMAT_EMAIL, "STR_ERROR_FORMAT_EMAIL"},
        {14, SERVER_ERROR::SYNC_ERROR_LOCKED_USER, "STR_ERROR_LOCKED_USER"},
        {24, SERVER_ERROR::SYNC_ERROR_NEED_CONFIRM_REGISTRATION,
         "STR_ERROR_NEED_CONFIRM_REGISTRATION"},
        {25, SERVER_ERROR::SYNC_ERROR_SESSION, "STR_ERROR_SESSION"},
        {26, SERVER_ERROR::SYNC_ERROR_API_DISABLED, "STR_ERROR_API_DISABLED"},
    };
    for (const Case &row : cases) {
        // Labels any failure with the row's key, so the failing code can be found among the rows.
        SCOPED_TRACE(row.key);
        const auto known = SERVER_ERROR::fromRawValue(row.code);
        ASSERT_TRUE(known);
        EXPECT_TRUE(*known == row.value);
        EXPECT_EQ(known->rawValue(), row.code);
        EXPECT_EQ(known->textKey(), QLatin1StringView(row.key));
        const QString text = SDLocalization::localizedStringForKey(QLatin1StringView(row.key));
        EXPECT_EQ(known->description(), text);
        EXPECT_EQ(SERVER_ERROR::errorDescriptionByCode(row.code), text);
    }
}

TEST(ServerErrorTest, OtherCodesAreUnknown)
{
    struct Case
    {
        int code;
        const char *text;
    };
    // The rows cover neighbours of known codes (1, 4 and 27), zero, a negative code and a large
    // code. Each text embeds the raw number, so -1 gives "Unknown error (-1)".
    const Case cases[] = {
        {1, "Unknown error (1)"},   {4, "Unknown error (4)"},
        {0, "Unknown error (0)"},   {-1, "Unknown error (-1)"},
        {27, "Unknown error (27)"}, {22222, "Unknown error (22222)"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.code);
        EXPECT_FALSE(SERVER_ERROR::fromRawValue(row.code));
        EXPECT_EQ(SERVER_ERROR::errorDescriptionByCode(row.code), QLatin1StringView(row.text));
    }
}

TEST(ServerErrorTest, ErrorsOfTheRequestDomain)
{
    const QString serverErrorText =
        SDLocalization::localizedStringForKey(QStringLiteral("STR_Sync_server_error"));
    struct Case
    {
        const char *name;
        Error error;
        int code;
        QString detail;
    };
    // The two generic factories share code 1 and the generic server-error text. serverError(25)
    // carries 25 and its table text. notAnObject uses 22222, which is outside the known set and so
    // reads as an unknown error.
    const Case cases[] = {
        {"COMMON_SERVER_ERROR", SDSoapRequestError::COMMON_SERVER_ERROR(), 1, serverErrorText},
        {"INVALID_SERVER_RESPONSE_JSON", SDSoapRequestError::INVALID_SERVER_RESPONSE_JSON(), 1,
         serverErrorText},
        {"server error 25", SDSoapRequestError::serverError(25), 25,
         SERVER_ERROR::errorDescriptionByCode(25)},
        {"not an object", SDSoapRequestError::notAnObject(), 22222,
         QStringLiteral("Unknown error (22222)")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.domain, QStringLiteral("SDSoapRequestErrorDomain"));
        EXPECT_EQ(row.error.code, row.code);
        EXPECT_EQ(row.error.detail, row.detail);
    }
}
