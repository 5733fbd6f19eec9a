#include "Core/Log/Log.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

struct Captured
{
    std::vector<Log::Entry> entries;
    int id = 0;
    Captured()
    {
        id = Log::addObserver([this](const Log::Entry &e) { entries.push_back(e); });
    }
    ~Captured() { Log::removeObserver(id); }
};

} // namespace

TEST(Log, ErrorEntryCarriesMessageAndLineButNotTheLeadingText)
{
    Captured c;
    Log::e(QStringLiteral("lead"), QStringLiteral("m"), "file.cpp", "fn", 7);
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].level, Log::Level::Error);
    EXPECT_EQ(c.entries[0].message, QStringLiteral("m"));
    EXPECT_EQ(c.entries[0].line, 7);
}

TEST(Log, MessageIsNotBuiltWhenTheLevelIsOff)
{
    Log::setLevel(Log::Level::Warning);
    int built = 0;
    auto build = [&] {
        ++built;
        return QStringLiteral("expensive");
    };
    VLOG_D(build());
    EXPECT_EQ(built, 0);
    VLOG_W(build());
    EXPECT_EQ(built, 1);
    Log::setLevel(Log::Level::Debug);
}

TEST(Log, RegisteredSecretsNeverReachTheFile)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("logFile.log"));
    ASSERT_TRUE(Log::configure(path, false));
    Log::registerSecret(QStringLiteral("hunter2-session"));
    Captured c;
    VLOG_E(QStringLiteral("login failed for session hunter2-session"));
    VLOG_E(QStringLiteral("ann%2B1%40x.org %4"));
    Log::flush();
    Log::forgetSecret(QStringLiteral("hunter2-session"));
    ASSERT_TRUE(Log::configure(QString(), true));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("login failed for session ***"));
    EXPECT_TRUE(text.contains("ann%2B1%40x.org %4 (LogTest.cpp:")) << text.toStdString();
    EXPECT_FALSE(text.contains("hunter2"));
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_FALSE(c.entries[0].message.contains(QStringLiteral("hunter2")));
}
