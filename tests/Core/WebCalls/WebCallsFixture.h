#pragma once

#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"
#include "Platform/Push/PushTokenProvider.h"
#include "support/EventLoop.h"
#include "LocalServer/FakeSyncServer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {

// Every entry the log writes while it lives, at every level.
class LogCapture
{
public:
    LogCapture()
        : m_previousLevelEnabled(Log::isEnabled(Log::Level::Verbose))
    {
        Log::setLevel(Log::Level::Verbose);
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            QMutexLocker lock(&m_mutex);
            m_messages.append(entry.message);
        });
    }
    ~LogCapture()
    {
        Log::removeObserver(m_id);
        if (!m_previousLevelEnabled)
            Log::setLevel(Log::Level::Debug);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // The entries that contain `text`.
    QStringList containing(const QString &text) const
    {
        return messages().filter(text);
    }

private:
    mutable QMutex m_mutex;
    QStringList m_messages;
    int m_id = 0;
    bool m_previousLevelEnabled;
};

class FakePushTokenProvider : public PushTokenProvider
{
public:
    std::optional<QString> token;
    std::optional<QString> deviceToken() const override { return token; }
};

// A scripted fake server on loopback that the account host points at, and a memory-only
// settings store, for each test.
class WebCallsTest : public ::testing::Test
{
protected:
    // Only catches hangs.
    static constexpr int kDeadlineMs = 20000;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(Constants::setAccountHostUrl(server.baseUrl().toString()));
    }
    void TearDown() override
    {
        ASSERT_TRUE(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));
    }

    // Waits for the n-th request of `action` to arrive.
    [[nodiscard]] bool waitForRequests(const QString &action, int count = 1)
    {
        return waitUntil([&] { return server.requestCount(action) >= count; }, kDeadlineMs);
    }

    FakeSyncServer server;
    SDUserDefaults defaults { QString(), nullptr };
};

} // namespace velmora::test
