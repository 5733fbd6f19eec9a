/*
 * Tests KeychainSecretStore against a scripted keyring whose replies arrive on a later turn of the
 * event loop, so load and flush must really wait for answers. The test and the FakeKeyring share
 * one State: a test presets entries, failing statuses or silence, hands a keyring to the store,
 * then inspects the request log and entries. The cases cover reading each key once, write-through
 * that skips repeats, writes from other threads, the in-memory fallback when the keyring fails or
 * stays silent, changes made before load winning, and warnings that never carry a secret value.
 */
#include "Core/Log/Log.h"
#include "Platform/Secrets/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;
using Status = KeyringBackend::Status;

namespace {

// A keyring that answers on the next turn of the event loop, like the real one does.
class FakeKeyring : public KeyringBackend
{
public:
    // Shared through a shared_ptr, so the test can still read and change it after the store owns
    // the FakeKeyring.
    struct State
    {
        QHash<QString, QString> entries;
        Status readStatus = Status::Ok; // Ok: answer from entries
        bool silent = false;            // never answer
        Status writeStatus = Status::Ok;
        QStringList requests;           // "read K", "write K=V", "remove K"
    };

    explicit FakeKeyring(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void read(const QString &key, Done done) override
    {
        m_state->requests << QStringLiteral("read ") + key;
        // The request is logged first, then the callback is dropped and never runs, so only the
        // store's own time limit ends its wait.
        if (m_state->silent)
            return;
        Reply reply;
        reply.status = m_state->readStatus;
        // With Ok, a key missing from entries turns into NotFound. Any other status fails every
        // read, whatever the entries hold.
        if (reply.status == Status::Ok) {
            if (m_state->entries.contains(key))
                reply.value = m_state->entries.value(key);
            else
                reply.status = Status::NotFound;
        } else {
            reply.message = QStringLiteral("keyring is not there");
        }
        later(std::move(done), reply);
    }

    void write(const QString &key, const QString &value, Done done) override
    {
        // The value is logged as given, so tests can check exactly what reached the keyring; only
        // the store's warnings must hide it.
        m_state->requests << QStringLiteral("write %1=%2").arg(key, value);
        Reply reply;
        reply.status = m_state->writeStatus;
        // Entries change only on an Ok write. A refused write leaves the keyring as it was and
        // replies with a message.
        if (reply.status == Status::Ok)
            m_state->entries.insert(key, value);
        else
            reply.message = QStringLiteral("locked");
        later(std::move(done), reply);
    }

    void remove(const QString &key, Done done) override
    {
        m_state->requests << QStringLiteral("remove ") + key;
        // Removal always answers Ok, even for a key that was never stored.
        m_state->entries.remove(key);
        later(std::move(done), Reply{Status::Ok, {}, {}});
    }

private:
    void later(Done done, Reply reply)
    {
        // A zero-delay single shot on qApp runs the callback only once the event loop turns, so
        // the store never gets a reply from inside its own call.
        QTimer::singleShot(0, qApp, [done = std::move(done), reply] { done(reply); });
    }

    std::shared_ptr<State> m_state;
};

// Collects the messages of Warning level and above from the project log while it lives. The mutex
// guards the list against entries logged from other threads.
class LogCapture
{
public:
    LogCapture()
    {
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            std::lock_guard lock(m_mutex);
            if (entry.level >= Log::Level::Warning)
                m_warnings << entry.message;
        });
    }
    ~LogCapture() { Log::removeObserver(m_id); }
    QStringList warnings() const
    {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }

private:
    int m_id = 0;
    mutable std::mutex m_mutex;
    QStringList m_warnings;
};

class KeychainSecretStoreTest : public ::testing::Test
{
protected:
    // Each call builds a new FakeKeyring on the current m_keyring, so a test that replaces
    // m_keyring must call this afterwards.
    std::unique_ptr<KeychainSecretStore> makeStore()
    {
        return std::make_unique<KeychainSecretStore>(std::make_unique<FakeKeyring>(m_keyring),
                                                     m_keys);
    }

    std::shared_ptr<FakeKeyring::State> m_keyring = std::make_shared<FakeKeyring::State>();
    // Load reads these keys. The first test expects exactly one read each, in this order.
    const QStringList m_keys{QStringLiteral("Password"), QStringLiteral("uidSession"),
                             QStringLiteral("uniqueAppleIDIdentifier")};
};

TEST_F(KeychainSecretStoreTest, ReadsEveryKeyOnceAndWritesThrough)
{
    m_keyring->entries.insert(QStringLiteral("Password"), QStringLiteral("p-1"));
    auto store = makeStore();
    ASSERT_TRUE(store->load(5000));
    EXPECT_TRUE(store->isKeyringInUse());
    EXPECT_EQ(m_keyring->requests,
              QStringList({QStringLiteral("read Password"), QStringLiteral("read uidSession"),
                           QStringLiteral("read uniqueAppleIDIdentifier")}));
    EXPECT_EQ(store->read(QStringLiteral("Password")), QStringLiteral("p-1"));
    // uidSession is not in the keyring, so the read gives no value.
    EXPECT_FALSE(store->read(QStringLiteral("uidSession")));

    m_keyring->requests.clear();
    store->write(QStringLiteral("uidSession"), QStringLiteral("s-1"));
    store->write(QStringLiteral("uidSession"), QStringLiteral("s-1")); // unchanged: no request
    // Writing nullopt deletes the key; at flush it becomes a remove request, not a write.
    store->write(QStringLiteral("Password"), std::nullopt);
    EXPECT_EQ(store->read(QStringLiteral("uidSession")), QStringLiteral("s-1")) << "at once";
    ASSERT_TRUE(store->flush(5000));
    // Only two requests, in call order: the second identical write of uidSession sent nothing.
    EXPECT_EQ(m_keyring->requests, QStringList({QStringLiteral("write uidSession=s-1"),
                                                QStringLiteral("remove Password")}));
    EXPECT_EQ(m_keyring->entries.value(QStringLiteral("uidSession")), QStringLiteral("s-1"));
    EXPECT_FALSE(m_keyring->entries.contains(QStringLiteral("Password")));

    // removeAll empties the keyring too, once flushed, including the key written earlier in this
    // test.
    store->removeAll();
    ASSERT_TRUE(store->flush(5000));
    EXPECT_TRUE(m_keyring->entries.isEmpty());
    EXPECT_FALSE(store->read(QStringLiteral("uidSession")));
}

// After the threads join, one flush must deliver every write made off the test's thread.
TEST_F(KeychainSecretStoreTest, WritesFromOtherThreadsReachTheKeyring)
{
    auto store = makeStore();
    ASSERT_TRUE(store->load(5000));
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&store, i] {
            store->write(QStringLiteral("key-%1").arg(i), QStringLiteral("value-%1").arg(i));
        });
    for (auto &thread : threads)
        thread.join();
    ASSERT_TRUE(store->flush(5000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_keyring->entries.value(QStringLiteral("key-%1").arg(i)),
                  QStringLiteral("value-%1").arg(i));
}

TEST_F(KeychainSecretStoreTest, WithoutAKeyringSecretsStayInMemoryWithOneWarning)
{
    struct Row
    {
        const char *name;
        Status readStatus;
        bool silent;
    };
    // A missing service, a failed read, and a keyring that never answers, which only load's limit
    // of 200 ends.
    const std::vector<Row> rows{
        {"no service", Status::Unavailable, false},
        {"service error", Status::Failed, false},
        {"no answer", Status::Ok, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh State for each row; makeStore then binds the new store to this row's keyring.
        m_keyring = std::make_shared<FakeKeyring::State>();
        m_keyring->entries.insert(QStringLiteral("Password"), QStringLiteral("from-keyring"));
        m_keyring->readStatus = row.readStatus;
        m_keyring->silent = row.silent;
        LogCapture log;
        auto store = makeStore();
        EXPECT_FALSE(store->load(200));
        EXPECT_FALSE(store->isKeyringInUse());
        // Once load has failed, the value held in the keyring is not used.
        EXPECT_FALSE(store->read(QStringLiteral("Password")));

        m_keyring->requests.clear();
        store->write(QStringLiteral("Password"), QStringLiteral("typed-in"));
        store->write(QStringLiteral("uidSession"), QStringLiteral("s-2"));
        // Clears both earlier writes, so only the write after it is left to read.
        store->removeAll();
        store->write(QStringLiteral("uidSession"), QStringLiteral("s-3"));
        // Flush still reports success while no keyring is in use, and the value stays readable
        // from memory.
        EXPECT_TRUE(store->flush(1000));
        EXPECT_EQ(store->read(QStringLiteral("uidSession")), QStringLiteral("s-3"));
        EXPECT_TRUE(m_keyring->requests.isEmpty()) << "nothing is sent anywhere";
        // One warning for the failed load and every later call together, and none of them may
        // contain a secret value.
        EXPECT_EQ(log.warnings().size(), 1);
        for (const QString &warning : log.warnings())
            EXPECT_FALSE(warning.contains(QStringLiteral("s-3")));
    }
}

TEST_F(KeychainSecretStoreTest, ChangesBeforeTheKeyringIsReadWin)
{
    m_keyring->entries.insert(QStringLiteral("Password"), QStringLiteral("stale"));
    m_keyring->entries.insert(QStringLiteral("uidSession"), QStringLiteral("stale-session"));
    auto store = makeStore();
    // Written before load has answered: these must override the stale values the keyring holds.
    store->write(QStringLiteral("Password"), QStringLiteral("fresh"));
    store->write(QStringLiteral("uidSession"), std::nullopt);
    ASSERT_TRUE(store->load(5000));
    EXPECT_EQ(store->read(QStringLiteral("Password")), QStringLiteral("fresh"));
    EXPECT_FALSE(store->read(QStringLiteral("uidSession")));
    // Flushing pushes the earlier changes to the keyring: Password is overwritten and uidSession
    // removed there.
    ASSERT_TRUE(store->flush(5000));
    EXPECT_EQ(m_keyring->entries.value(QStringLiteral("Password")), QStringLiteral("fresh"));
    EXPECT_FALSE(m_keyring->entries.contains(QStringLiteral("uidSession")));
}

TEST_F(KeychainSecretStoreTest, RefusedWriteIsLoggedWithoutTheSecret)
{
    auto store = makeStore();
    ASSERT_TRUE(store->load(5000));
    // The failure is switched on only after load has succeeded, so only the write is refused.
    m_keyring->writeStatus = Status::Failed;
    LogCapture log;
    store->write(QStringLiteral("Password"), QStringLiteral("do-not-log-me"));
    ASSERT_TRUE(store->flush(5000));
    // Exactly one warning: it names the key but not the value.
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().front().contains(QStringLiteral("Password")));
    EXPECT_FALSE(log.warnings().front().contains(QStringLiteral("do-not-log-me")));
    EXPECT_EQ(store->read(QStringLiteral("Password")), QStringLiteral("do-not-log-me"))
        << "the secret stays usable for this run";
}

} // namespace
