// A first full sync as a person waits for it: the whole client (scheduler, messages, transport,
// applier, the task cache's observer wired as StartUp wires it) against `velmora-local-server`
// running as a separate process from a pre-seeded state of 100,000 tasks (shaped as servers send
// them, "not set" dates included), gzip replies, on loopback. The server's own work and memory
// stay out of the client's figures.
//
// A relay in this process, between the client and the server, notes when each request left and
// when its reply's first and last bytes came, and keeps the change document's bytes. Printed per
// sync: request to first byte (the server's time), transfer (the client inflates as the bytes
// come), scan, apply, cache (the observer's share of the apply and the tree linked at the
// commit), the moment the first list could be shown (every task cached and linked), the total;
// then the second full sync with nothing changed and its count of written records (must be 0).
//
// Floors, measured after the syncs on the same bytes: the transfer of the reply's bytes over a
// loopback socket, their inflation (zlib, into a file), the raw apply floor of the inflated
// document (RapidJSON SAX + SQLite's C API, RawApplyFloor.h) and the cache-load floor (the
// loader's SELECT stepped). The client's part of the first sync (its total less the time every
// request waited for its reply's first byte, the server's share) is compared with their sum;
// target: within 2.5x.
//
// Each round is a new client's sign-in (its first and second full sync) followed by the floors on
// its bytes, so a busy spell of a shared machine falls on both; printed are each round's figures,
// then the medians of the rounds with their spread and the machine's load. While a sync runs the
// benchmark's own thread sleeps in its event loop (it must run it: the scheduler hands the run's
// end to it), so it takes no core from the threads it measures.
//
// Not a Google Benchmark loop: one sign-in is one measurement. VELMORA_BENCH_TASKS overrides the
// count, VELMORA_BENCH_ROUNDS the rounds (3), VELMORA_BENCH_PORT the server's port (47628),
// VELMORA_LOCAL_SERVER the server's path.

#include "LocalServerProcess.h"
#include "RawApplyFloor.h"
#include "Rounds.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/FreedMemory.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"

#include "LocalServer/FakeSyncServer.h"
#include "support/ServerRecordSamples.h"
#include "LocalServer/LocalServerStateFile.h"
#include "support/NotSetDates.h"
#include "support/SyncClientHarness.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

const int kTasks = qEnvironmentVariableIsSet("VELMORA_BENCH_TASKS")
    ? qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS")
    : 100000;
const quint16 kServerPort = qEnvironmentVariableIsSet("VELMORA_BENCH_PORT")
    ? quint16(qEnvironmentVariableIntValue("VELMORA_BENCH_PORT"))
    : 47628;
const QString kLogin = QStringLiteral("a@b.c");
const QString kPassword = QStringLiteral("pw-123456");
constexpr int kDeadlineMs = 30 * 60 * 1000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int listenLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// One request and its reply as the relay saw them.
struct Exchange
{
    QByteArray action; // the "action=" of the request line
    qint64 requestNs = 0; // the request's first byte
    qint64 firstByteNs = 0; // the reply's first byte
    qint64 lastByteNs = 0; // the reply's last byte
    qint64 replyBytes = 0;
    QByteArray reply; // headers and body, kept for "ProcessAll" only
};

// Forwards every connection of the client to the server, noting each exchange. Requests are
// not pipelined (Qt sends the next on a connection after the previous reply), so a connection
// alternates: request bytes, then the reply's, whose end its Content-Length tells.
class Relay
{
public:
    explicit Relay(quint16 upstream)
        : m_upstream(upstream)
    { }
    ~Relay()
    {
        m_stop = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_accept.joinable())
            m_accept.join();
        if (m_listen >= 0)
            ::close(m_listen);
        for (std::thread &t : m_connections)
            t.join();
    }

    bool start()
    {
        m_listen = listenLoopback(m_port);
        if (m_listen < 0)
            return false;
        m_accept = std::thread([this] { acceptLoop(); });
        return true;
    }
    quint16 port() const { return m_port; }

    std::vector<Exchange> take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Exchange> out;
        out.swap(m_done);
        return out;
    }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = connectLoopback(m_upstream);
            if (server < 0) {
                ::close(client);
                continue;
            }
            m_connections.emplace_back([this, client, server] { forward(client, server); });
        }
    }

    void forward(int client, int server)
    {
        std::vector<char> buffer(1 << 16);
        Exchange current;
        bool awaiting = false;
        qint64 expected = -1; // the whole reply's size, once its headers are in
        pollfd fds[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        while (!m_stop) {
            if (::poll(fds, 2, 200) < 0)
                break;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(client, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                if (!awaiting) {
                    current = Exchange();
                    current.requestNs = nowNs();
                    const QByteArray head = QByteArray::fromRawData(buffer.data(), n);
                    const qsizetype at = head.indexOf("action=");
                    const qsizetype end = head.indexOf(' ', at);
                    if (at >= 0 && end > at)
                        current.action = head.mid(at + 7, end - at - 7);
                    awaiting = true;
                    expected = -1;
                }
                if (!writeAll(server, buffer.data(), size_t(n)))
                    break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(server, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                const qint64 t = nowNs();
                if (awaiting) {
                    if (current.replyBytes == 0)
                        current.firstByteNs = t;
                    current.lastByteNs = t;
                    current.replyBytes += n;
                    const bool keep = current.action == "ProcessAll";
                    if (keep || expected < 0)
                        current.reply.append(buffer.data(), n);
                    if (expected < 0) {
                        const qsizetype headerEnd = current.reply.indexOf("\r\n\r\n");
                        if (headerEnd >= 0) {
                            const QByteArray headers = current.reply.left(headerEnd).toLower();
                            const qsizetype at = headers.indexOf("content-length:");
                            const qint64 body = at < 0
                                ? 0
                                : headers.mid(at + 15, headers.indexOf('\r', at) - at - 15)
                                      .trimmed()
                                      .toLongLong();
                            expected = headerEnd + 4 + body;
                            if (!keep)
                                current.reply.clear();
                        }
                    }
                    if (expected >= 0 && current.replyBytes >= expected) {
                        std::lock_guard lock(m_mutex);
                        m_done.push_back(std::move(current));
                        current = Exchange();
                        awaiting = false;
                    }
                }
                if (!writeAll(client, buffer.data(), size_t(n)))
                    break;
            }
        }
        ::close(client);
        ::close(server);
    }

    const quint16 m_upstream;
    quint16 m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop { false };
    std::thread m_accept;
    std::vector<std::thread> m_connections; // touched by the accept thread, joined after it
    std::mutex m_mutex;
    std::vector<Exchange> m_done;
};

// The task cache's observer as StartUp wires it, timed: when the document's first record was
// reported, how long the observer itself took, and when the commit's tree linking ended.
class TimingObserver final : public ChangeApplyObserver
{
public:
    explicit TimingObserver(ChangeApplyObserver &inner)
        : m_inner(inner)
    { }

    struct Document
    {
        qint64 firstRecordNs = 0;
        qint64 commitStartNs = 0;
        qint64 commitEndNs = 0;
        qint64 insideNs = 0; // in the observer, records and commit
        qint64 records = 0;
    };

    void recordWritten(const SDRecord::Meta &meta, qint64 rowId, const QString &uid,
        const QVariantMap &columns) override
    {
        const qint64 t = nowNs();
        if (m_open.records++ == 0)
            m_open.firstRecordNs = t;
        m_inner.recordWritten(meta, rowId, uid, columns);
        m_open.insideNs += nowNs() - t;
    }
    void recordRemoved(const SDRecord::Meta &meta, const QString &uid) override
    {
        m_inner.recordRemoved(meta, uid);
    }
    void documentCommitted() override
    {
        m_open.commitStartNs = nowNs();
        m_inner.documentCommitted();
        m_open.commitEndNs = nowNs();
        m_open.insideNs += m_open.commitEndNs - m_open.commitStartNs;
        std::lock_guard lock(m_mutex);
        if (m_open.records >= m_largest.records)
            m_largest = m_open;
        m_open = Document();
    }
    void documentRolledBack() override
    {
        m_inner.documentRolledBack();
        m_open = Document();
    }

    // The largest document since the last call (the change document of a full sync).
    Document takeLargest()
    {
        std::lock_guard lock(m_mutex);
        Document d = m_largest;
        m_largest = Document();
        return d;
    }

private:
    ChangeApplyObserver &m_inner;
    Document m_open; // the applying thread's
    std::mutex m_mutex;
    Document m_largest;
};

struct Sync
{
    bool ok = false;
    qint64 startNs = 0;
    qint64 endNs = 0;
    qint64 written = 0;
    qint64 serverWaitNs = 0; // every exchange's request to first byte
    Exchange document; // the ProcessAll exchange
    TimingObserver::Document applied;
};

Sync fullSync(test::SyncClientHarness &client, Relay &relay, TimingObserver &timing)
{
    Sync s;
    (void)relay.take();
    (void)timing.takeLargest();
    const int total = int(client.runs().size()) + 1;
    s.startNs = nowNs();
    client.api().startSync(true);
    const bool ended = client.waitForRuns(total, kDeadlineMs);
    s.endNs = nowNs();
    s.ok = ended && !client.lastRun().error;
    if (client.lastRun().error)
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(client.lastRun().error->detail));
    s.written = client.lastRun().recordsWritten;
    for (Exchange &e : relay.take()) {
        s.serverWaitNs += e.firstByteNs - e.requestNs;
        if (e.action == "ProcessAll" && e.replyBytes > s.document.replyBytes)
            s.document = std::move(e);
    }
    s.applied = timing.takeLargest();
    return s;
}

void print(const char *what, const Sync &s)
{
    const Exchange &e = s.document;
    const TimingObserver::Document &d = s.applied;
    std::printf("%s%s\n", what, s.ok ? "" : "  FAILED");
    std::printf("  request to first byte (the server's work)       %9.1f ms\n",
        ms(e.firstByteNs - e.requestNs));
    std::printf("  transfer, inflated on the way (%6.1f MB gzip)    %9.1f ms\n",
        double(e.replyBytes) / 1e6, ms(e.lastByteNs - e.firstByteNs));
    if (d.records > 0) {
        std::printf("  scan (last byte to the first record written)     %9.1f ms\n",
            ms(d.firstRecordNs - e.lastByteNs));
        std::printf("  apply (first record to commit, less the cache)   %9.1f ms\n",
            ms(d.commitStartNs - d.firstRecordNs - (d.insideNs - (d.commitEndNs - d.commitStartNs))));
        std::printf("  cache (the observer's share and the tree linked) %9.1f ms\n", ms(d.insideNs));
        std::printf("  first list could be shown, from the sync's start %9.1f ms\n",
            ms(d.commitEndNs - s.startNs));
    } else {
        std::printf("  no record written: nothing to apply or cache\n");
    }
    std::printf("  total (sign-in to the run's end)                 %9.1f ms\n",
        ms(s.endNs - s.startNs));
    std::printf("  client's part (total less every request's wait)  %9.1f ms\n",
        ms(s.endNs - s.startNs - s.serverWaitNs));
    std::printf("  records written                                  %9lld\n", s.written);
}

// The transfer floor: the reply's bytes sent over a loopback socket and read to their end.
double transferFloorMs(const QByteArray &bytes)
{
    quint16 port = 0;
    const int listener = listenLoopback(port);
    if (listener < 0)
        return -1;
    const qint64 start = nowNs();
    std::thread sender([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
            (void)writeAll(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }
    });
    const int fd = connectLoopback(port);
    std::vector<char> buffer(1 << 16);
    qint64 received = 0;
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        received += n;
    }
    const qint64 end = nowNs();
    sender.join();
    if (fd >= 0)
        ::close(fd);
    ::close(listener);
    return received == bytes.size() ? ms(end - start) : -1;
}

// The inflate floor: the reply's gzip body inflated with zlib into a file.
double inflateFloorMs(const QByteArray &reply, const QString &path)
{
    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    if (headerEnd < 0 || !reply.left(headerEnd).toLower().contains("content-encoding: gzip"))
        return -1;
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return -1;
    const qint64 start = nowNs();
    z_stream z {};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        std::fclose(out);
        return -1;
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(reply.constData() + headerEnd + 4));
    z.avail_in = uInt(reply.size() - headerEnd - 4);
    std::vector<unsigned char> buffer(1 << 16);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        std::fwrite(buffer.data(), 1, buffer.size() - z.avail_out, out);
    }
    inflateEnd(&z);
    std::fclose(out);
    return rc == Z_STREAM_END ? ms(nowNs() - start) : -1;
}

// Seeds the server's state file: the account and its tasks, as the program's server keeps them.
bool seedState(const QString &path)
{
    test::FakeSyncServer seeded { test::FakeSyncServer::Mode::Stateful };
    seeded.store().addAccount(kLogin, kPassword);
    for (int i = 0; i < kTasks; ++i) {
        const QString uid
            = QStringLiteral("6F1C3A2B-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        QJsonObject task = test::serverTask(uid, i, QStringLiteral("1"));
        task.remove(QStringLiteral("usn")); // the store numbers its records itself
        task.insert(QStringLiteral("EmailCustomer"), kLogin);
        task.insert(QStringLiteral("UIDParent"),
            i % 10 ? QStringLiteral("6F1C3A2B-0000-4000-8000-%1")
                         .arg(i - i % 10, 12, 10, QLatin1Char('0'))
                   : QString());
        const bool completed = task.value(QStringLiteral("Status")).toString() == QLatin1String("1");
        task = test::withDatesNotSet(task, test::typicalDatesNotSet(i, completed));
        const QStringList wrong = seeded.store().putRecord(kLogin, QStringLiteral("tasks"), task);
        if (!wrong.isEmpty()) {
            std::fprintf(stderr, "seeding failed: %s\n", qPrintable(wrong.join(QLatin1Char(' '))));
            return false;
        }
    }
    const Result<void> saved = test::LocalServerStateFile(path).save(seeded.store());
    if (!saved.ok())
        std::fprintf(stderr, "state not saved: %s\n", qPrintable(saved.error().detail));
    return saved.ok();
}

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the program sets it up before anything else; the floors, in this
    // process too, run under the same.
    FreedMemory::returnLargeBlocksWhenFreed();
    QCoreApplication app(argc, argv);
    Log::setLevel(Log::Level::Warning);
    const int rounds = bench::rounds(3);

    const test::TempDir work;
    const QString statePath = work.filePath(QStringLiteral("state.json"));
    QElapsedTimer seeding;
    seeding.start();
    if (!seedState(statePath))
        return 1;
    std::printf("server state seeded with %d tasks in %.1f s (%.0f MB)\n", kTasks,
        double(seeding.nsecsElapsed()) / 1e9, double(QFile(statePath).size()) / 1e6);

    QProcess server;
    if (!bench::startLocalServer(server, kServerPort, statePath))
        return 1;

    Relay relay(kServerPort);
    if (!relay.start()) {
        std::fprintf(stderr, "the relay could not listen\n");
        return 1;
    }

    // As the program signs in: the login in the settings, the sync engine's e-mail for tasks.
    SDUserDefaults sharedDefaults { QString(), nullptr };
    sharedDefaults.setValue(kLogin, SETTINGS_KEY::Login);
    SDUserDefaults::setShared(&sharedDefaults);
    TaskHooks hooks;
    hooks.currentUserEmail = [] { return std::optional<QString>(kLogin); };
    const TaskServices services(Clock::system(), nullptr, hooks);
    const TaskServices::Scoped scoped(services);

    test::SyncClientHarness::Options options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(relay.port());
    options.login = kLogin;
    options.password = kPassword;
    // A large account's reply takes longer than the tests' time-out to build and send.
    options.timeout = std::chrono::minutes(10);

    // Per round: a new client signs in (its first and a second full sync), then the floors run
    // on the bytes of its first sync.
    bench::Series firstTotal, firstClient, serverWait, transfer, scan, apply, cached, firstList;
    bench::Series secondTotal;
    bench::Series transferFloor, inflateFloor, applyFloor, loadFloor, floorSum, perRound;
    int code = 0;
    for (int round = 0; round < rounds && code == 0; ++round) {
        test::SyncClientHarness client(options);
        if (!client.ready()) {
            std::fprintf(stderr, "client not built: %s\n", qPrintable(client.problem()));
            return 1;
        }
        TasksCache cache(&client.queue(), Clock::system(), client.defaults(), client.notifications());
        TaskCacheApplyObserver cacheObserver(&cache);
        TimingObserver timing(cacheObserver);
        client.setTaskCacheObserver(&timing);

        const Sync first = fullSync(client, relay, timing);
        const int taskCount = cache.taskCount();
        const Sync second = fullSync(client, relay, timing);
        SDChangingList::waitForNavigatorPosts();
        client.setTaskCacheObserver(nullptr);

        // The floors, on the first sync's bytes.
        const QString inflated = work.filePath(QStringLiteral("document.json"));
        const double t = transferFloorMs(first.document.reply);
        const double inflate = inflateFloorMs(first.document.reply, inflated);
        const std::optional<double> raw = bench::rawApplyFloorMs(inflated, kTasks);
        QElapsedTimer loadTimer;
        loadTimer.start();
        const Result<void> loaded = client.queue().sync([](Database &db) {
            return db.forEach(TasksCache::loadTasksSql(),
                TasksCache::loadTasksArgs(QDateTime::currentDateTimeUtc()), nullptr);
        });
        const double load = loaded.ok() ? double(loadTimer.nsecsElapsed()) / 1e6 : -1;
        QFile::remove(inflated);

        std::printf("round %d:\n", round + 1);
        print("  first full sync (empty database)", first);
        std::printf("  tasks cached after it                            %9d\n", taskCount);
        print("  second full sync (nothing changed)", second);
        if (!first.ok || !second.ok || taskCount != kTasks || second.written != 0 || t < 0
            || inflate < 0 || !raw || load < 0) {
            std::fprintf(stderr,
                "round %d failed (a sync, the cache, a record written by the "
                "second sync, or a floor)\n",
                round + 1);
            code = 1;
            break;
        }
        const double sum = t + inflate + *raw + load;
        const double clientPart = ms(first.endNs - first.startNs - first.serverWaitNs);
        firstTotal.add(ms(first.endNs - first.startNs));
        firstClient.add(clientPart);
        serverWait.add(ms(first.serverWaitNs));
        const Exchange &e = first.document;
        const TimingObserver::Document &d = first.applied;
        transfer.add(ms(e.lastByteNs - e.firstByteNs));
        scan.add(ms(d.firstRecordNs - e.lastByteNs));
        apply.add(ms(
            d.commitStartNs - d.firstRecordNs - (d.insideNs - (d.commitEndNs - d.commitStartNs))));
        cached.add(ms(d.insideNs));
        firstList.add(ms(d.commitEndNs - first.startNs));
        secondTotal.add(ms(second.endNs - second.startNs));
        transferFloor.add(t);
        inflateFloor.add(inflate);
        applyFloor.add(*raw);
        loadFloor.add(load);
        floorSum.add(sum);
        perRound.add(clientPart / sum);
        std::fflush(stdout);
    }
    SDUserDefaults::setShared(nullptr);
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    if (code != 0)
        return code;

    double loadAverage[3] = {};
    getloadavg(loadAverage, 3);
    std::printf("\n%d tasks, %d rounds (a sign-in, then the floors on its bytes), against "
                "velmora-local-server (its own process) on loopback; machine load %.1f %.1f %.1f\n",
        kTasks, rounds, loadAverage[0], loadAverage[1], loadAverage[2]);
    std::printf("first full sync (empty database):\n");
    firstTotal.print("total (sign-in to the run's end)");
    serverWait.print("every request's wait for its first byte (the server)");
    firstClient.print("client's part (total less the server's waits)");
    transfer.print("transfer, inflated on the way");
    scan.print("scan (last byte to the first record written)");
    apply.print("apply (first record to commit, less the cache)");
    cached.print("cache (the observer's share and the tree linked)");
    firstList.print("first list could be shown, from the sync's start");
    std::printf("second full sync (nothing changed, 0 records written):\n");
    secondTotal.print("total");
    std::printf("floors of the first sync's phases, same bytes:\n");
    transferFloor.print("transfer over loopback");
    inflateFloor.print("inflate (zlib, into a file)");
    applyFloor.print("raw apply (SAX parse + C API prepared INSERT)");
    loadFloor.print("cache load (the loader's SELECT stepped)");
    floorSum.print("sum of the floors");
    bench::printRatio(
        "client's part to the sum of the floors", firstClient, floorSum, perRound, 2.5);
    return 0;
}
