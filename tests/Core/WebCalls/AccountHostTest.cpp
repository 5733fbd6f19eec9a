/*
 * Checks the account host setter in Constants and the address builders in ServerAPIadd. The
 * fixture restores both default URLs after each test, since the setters change values shared by
 * the whole process. One test shows that addresses follow the account host and ignore the sync
 * URL; the other lists which URLs the setter accepts or refuses.
 */
#include "Core/Utils/Constants.h"
#include "Core/WebCalls/ServerAPIadd.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class AccountHostTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // ASSERT here makes a failed restore visible, instead of letting a later test start from a
        // changed host.
        ASSERT_TRUE(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));
        ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    }
};

} // namespace

TEST_F(AccountHostTest, AddressesFollowTheHostNotTheSyncUrl)
{
    EXPECT_TRUE(Constants::accountHostUrl().endsWith(QStringLiteral(".example/")));
    ASSERT_TRUE(Constants::setSyncUrl(QStringLiteral("https://elsewhere.example/base/")));
    ASSERT_TRUE(Constants::setAccountHostUrl(QStringLiteral("https://host.example:8443/")));
    EXPECT_EQ(ServerAPIadd::organisationBaseUrl(),
        QStringLiteral("https://host.example:8443/Velmora/Org"));
    EXPECT_EQ(ServerAPIadd::accountAddress(QStringLiteral("/pushing/iostoken.ashx")),
        QStringLiteral("https://host.example:8443/pushing/iostoken.ashx"));
}

TEST_F(AccountHostTest, OnlyHttpsOrLoopback)
{
    struct Row
    {
        const char *url;
        bool accepted;
    };
    const Row rows[] = {
        { "https://sync.example.com/", true },
        { "http://127.0.0.1:8080/", true },
        { "http://localhost/", true },
        { "http://[::1]:9000/", true },
        { "http://sync.example.com/", false },
        { "http://192.168.1.2/", false },
        { "ftp://sync.example.com/", false },
        { "https://user:pw@sync.example.com/", false },
        { "", false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        ASSERT_TRUE(Constants::setAccountHostUrl(QStringLiteral("https://before.example/")));
        EXPECT_EQ(Constants::setAccountHostUrl(QString::fromLatin1(row.url)), row.accepted);
        EXPECT_EQ(Constants::accountHostUrl(),
            row.accepted ? QString::fromLatin1(row.url) : QStringLiteral("https://before.example/"));
        // Skipped for the empty URL. isSecureOrLoopback approves the https URL with user info, so
        // the setter's refusal of it comes from a separate check.
        if (*row.url) {
            EXPECT_EQ(Constants::isSecureOrLoopback(QUrl(QString::fromLatin1(row.url))),
                row.accepted || QByteArray(row.url).startsWith("https://user"));
        }
    }
}
