#include "Core/Utils/CommonConstants.h"
#include "Core/Utils/Constants.h"
#include "Core/Utils/FinishMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Puts the process-wide address back, whatever a test did to it.
class SyncUrlTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    }
};

} // namespace

TEST(Constants, Palette)
{
    const QStringList expected { "#7FC870", "#69C494", "#FFAF40", "#FFD7A0", "#5BA4CF", "#9EEDFF",
        "#B381B3", "#DDD1C2", "#EF7665", "#FFC6B5", "#FF8ED4", "#F5DBF5", "#EEEEEE", "#6A7077",
        "#F6DD29" };
    EXPECT_EQ(Constants::colorsPalitte(), expected);
    EXPECT_EQ(Constants::colorsPalitte().size(), 15);
}

TEST(Constants, FlagsStartOffAndCurrentUserUid)
{
    EXPECT_FALSE(signInNow().load());
    EXPECT_FALSE(showStartupWizard().load());
    EXPECT_FALSE(playStartSound().load());
    EXPECT_EQ(QString(kUserCurrentUserUid), QStringLiteral("current_user"));
}

TEST(Constants, FinishMessageSwitches)
{
    FinishMessage::enabled() = false;
    FinishMessage::projectMessageDue() = true;
    FinishMessage::employeeMessageDue() = true;

    FinishMessage::newProjectAdded();
    FinishMessage::newEmployeeAdded();
    EXPECT_TRUE(FinishMessage::projectMessageDue());
    EXPECT_TRUE(FinishMessage::employeeMessageDue());

    FinishMessage::enabled() = true;
    FinishMessage::newProjectAdded();
    EXPECT_FALSE(FinishMessage::projectMessageDue());
    EXPECT_TRUE(FinishMessage::employeeMessageDue());
    FinishMessage::newEmployeeAdded();
    EXPECT_FALSE(FinishMessage::employeeMessageDue());
    FinishMessage::enabled() = false;
}

TEST_F(SyncUrlTest, DefaultAddress)
{
    EXPECT_EQ(Constants::syncUrl(), QStringLiteral("https://sync.velmora.example/"));
    EXPECT_EQ(Constants::syncUrlWithoutProtocol(), QStringLiteral("sync.velmora.example"));
}

TEST_F(SyncUrlTest, AcceptsOnlySafeAddresses)
{
    struct Row
    {
        const char *url;
        const char *host; // nullptr: rejected
    };
    const Row rows[] = {
        { "https://sync.example.com/", "sync.example.com" },
        { "https://sync.example.com:8443/api/", "sync.example.com:8443" },
        { "https://sync.example.com:443/", "sync.example.com" },
        { "http://127.0.0.1:8080/", "127.0.0.1:8080" },
        { "http://localhost:80/", "localhost" },
        { "http://[::1]:9000/", "[::1]:9000" },
        { "http://127.0.0.2/", "127.0.0.2" },
        { "http://sync.example.com/", nullptr },
        { "http://10.0.0.1:8080/", nullptr },
        { "https://sync.example.com", nullptr },
        { "https://sync.example.com/api", nullptr },
        { "https://user:pass@sync.example.com/", nullptr },
        { "https://sync.example.com/?a=b", nullptr },
        { "https://sync.example.com/#top", nullptr },
        { "ftp://sync.example.com/", nullptr },
        { "sync.example.com/", nullptr },
        { "", nullptr },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        ASSERT_TRUE(Constants::setSyncUrl(QStringLiteral("https://before.example/")));
        const bool accepted = Constants::setSyncUrl(QString::fromLatin1(row.url));
        EXPECT_EQ(accepted, row.host != nullptr);
        EXPECT_EQ(
            Constants::isAcceptableSyncUrl(QString::fromLatin1(row.url)), row.host != nullptr);
        if (row.host) {
            EXPECT_EQ(Constants::syncUrl(), QString::fromLatin1(row.url));
            EXPECT_EQ(Constants::syncUrlWithoutProtocol(), QString::fromLatin1(row.host));
        } else {
            EXPECT_EQ(Constants::syncUrl(), QStringLiteral("https://before.example/"));
            EXPECT_EQ(Constants::syncUrlWithoutProtocol(), QStringLiteral("before.example"));
        }
    }
}

TEST_F(SyncUrlTest, ChangedWhileOtherThreadsRead)
{
    const QString a = QStringLiteral("https://a.example/");
    const QString b = QStringLiteral("https://b.example:8443/");
    ASSERT_TRUE(Constants::setSyncUrl(a));
    std::atomic<bool> stop { false };
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString url = Constants::syncUrl();
                const QString host = Constants::syncUrlWithoutProtocol();
                if ((url != a && url != b)
                    || (host != QLatin1StringView("a.example")
                        && host != QLatin1StringView("b.example:8443")))
                    ++mismatches;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(Constants::setSyncUrl(i % 2 ? a : b));
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
