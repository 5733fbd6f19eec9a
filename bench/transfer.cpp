// Uploads and downloads of a 50 MiB attachment over loopback through the fake sync server: the
// throughput of each, and the client's peak memory while it runs. The fake server runs in a
// child process (forked before anything else starts), so what it holds (it keeps every request
// and reply body whole) does not count: VmHWM here is the client's alone. A client that held the
// file in memory would grow by at least 50 MiB; the streamed transfers should stay far below.

#include "ProcessMemory.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/TaskFile.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/FileTransferContext.h"
#include "Core/Sync/SDFileSync.h"
#include "Core/Sync/SDTaskFileDownloads.h"

#include "LocalServer/FakeSyncServer.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Each benchmark iteration builds a fresh Client (its own temporary database, data folder and
// transfer context aimed at the child's port), starts one transfer and spins the event loop until
// the completion callback fires. Memory is read around the transfer only: after resetPeak, the
// growth is VmHWM afterwards minus VmRSS before. record folds each iteration into a global
// Measure. Once the benchmarks end, main stops the server and prints them. main must fork and read
// the port from the pipe before any benchmark runs, because Client reads g_port when it is built.
constexpr qint64 kFileBytes = 50LL * 1024 * 1024;
// 50 chunks of this size make up kFileBytes (52,428,800 bytes).
constexpr qint64 kChunk = 1024 * 1024;

// Set in main; -1 until the fork succeeds. The parent sends SIGTERM to this process and reaps it.
pid_t g_serverPid = -1;
quint16 g_port = 0;

struct Measure
{
    // Zero means no iteration has finished yet. report skips a Measure whose bestMs is still zero.
    double bestMs = 0;
    qint64 peakGrowthKb = 0;
    // Taken from the last recorded iteration.
    qint64 baselineKb = 0;
};
Measure g_upload;
Measure g_download;
// The meter's own check: the growth of reading the file whole, as a client that held it would.
qint64 g_wholeFileGrowthKb = 0;


// Byte i is (i*131+7) mod 256. For example, bytes 0, 1 and 2 are 7, 138 and 13. The same chunk
// fills both the server's body and the uploaded file.
QByteArray chunkOfBytes()
{
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131 + 7) & 0xFF);
    return chunk;
}

// The child: the fake server answering every upload with success and every download with the
// 50 MiB body, forgetting each request once answered.
[[noreturn]] void runServer(int argc, char **argv, int portPipe)
{
    // The child builds its own application object, because main creates the parent's only after
    // the fork.
    QCoreApplication app(argc, argv);
    test::FakeSyncServer server;
    server.setDefaultReply(QStringLiteral("uploadFile"),
        test::FakeReply::json(
            QJsonObject { { "error_code", "0" }, { "list_related_task_objects", QJsonArray() },
                { "list_related_card_objects", QJsonArray() } }));
    QByteArray body;
    body.reserve(kFileBytes);
    const QByteArray chunk = chunkOfBytes();
    while (body.size() < kFileBytes)
        body += chunk;
    test::FakeReply download = test::FakeReply::raw(body, "application/octet-stream");
    download.withHeader("file_usn_entity", "3").withHeader("email_creator", "a@x");
    server.setDefaultReply(QStringLiteral("downloadfile"), download);
    // Dropping the records on every request keeps the child's memory from growing across
    // iterations.
    QObject::connect(&server, &test::FakeSyncServer::requestReceived, &server,
        [&server] { server.clearRecords(); });
    // A port of 0 tells the parent that listen failed. The child then exits with status 1 without
    // entering the event loop.
    quint16 port = 0;
    if (server.listen())
        port = server.port();
    // _exit leaves the child without running the static destructors and atexit handlers it
    // inherited from the parent.
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        ::_exit(1);
    ::close(portPipe);
    ::_exit(port ? app.exec() : 1);
}

class Client
{
public:
    Client()
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        // On any failure, queue stays null. Both benchmarks check it before using the client.
        if (!opened.ok())
            return;
        queue = std::move(opened.value());
        if (!DatabaseSetup::prepare(*queue).ok()) {
            queue.reset();
            return;
        }
        root = dir.filePath(QStringLiteral("VIDO"));
        QDir().mkpath(root);
        defaults = std::make_unique<SDUserDefaults>(QString(), nullptr);
        defaults->setValue(QStringLiteral("me@x.com"), SETTINGS_KEY::Login);
        // g_port has to be set already, so a Client can only be built after main has read it from
        // the pipe.
        context.baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(g_port);
        context.dataFolder = DataFolder(root);
        context.dbQueue = queue.get();
        context.defaults = defaults.get();
    }

    bool exec(const QString &sql)
    {
        return queue->sync([&](Database &db) { return db.execute(sql).ok(); });
    }
    QVariant value(const QString &sql)
    {
        return queue->sync([&](Database &db) { return db.fetchValue(sql).valueOr(QVariant()); });
    }

    // Runs the event loop until `done` or two minutes have passed.
    static bool wait(const bool &done)
    {
        QEventLoop loop;
        QTimer poll;
        // The 1 ms poll stops the loop within about a millisecond of `done` becoming true, so the
        // timing stays close to the real finish.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(1);
        // If the transfer never reports, the loop quits here and wait returns false.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        return done;
    }

    test::TempDir dir;
    QString root;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> defaults;
    FileTransferContext context;
    QNetworkAccessManager network;
};

void record(Measure &measure, double ms, qint64 growthKb, qint64 baselineKb)
{
    // For example, iterations of 900 ms and then 850 ms leave 850 as bestMs. The peak growth keeps
    // the largest of all iterations instead.
    measure.bestMs = measure.bestMs == 0 ? ms : std::min(measure.bestMs, ms);
    measure.peakGrowthKb = std::max(measure.peakGrowthKb, growthKb);
    measure.baselineKb = baselineKb;
}

void BM_Upload50MiB(benchmark::State &state)
{
    for (auto _ : state) {
        Client client;
        if (!client.queue) {
            state.SkipWithError("no database");
            return;
        }
        // The file is written before timing starts, so the 50 MiB write to disk counts toward
        // neither the time nor the memory growth.
        QDir().mkpath(client.root + QStringLiteral("/F1"));
        {
            QFile file(client.root + QStringLiteral("/F1/big.bin"));
            if (!file.open(QIODevice::WriteOnly)) {
                state.SkipWithError("no file");
                return;
            }
            const QByteArray chunk = chunkOfBytes();
            for (qint64 written = 0; written < kFileBytes; written += kChunk)
                file.write(chunk);
        }
        client.exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, usn, "
                                   "needSendObject) VALUES ('F1', 'a@x', 'big.bin', 1, 1)"));

        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        auto *sync = new SDFileSync(
            client.context, &client.network, QStringLiteral("S1"), {}, &client.network);
        sync->uploadFiles([&done] { done = true; });
        const bool finished = Client::wait(done);
        const qint64 nanos = timer.nsecsElapsed();
        const qint64 growth = statusKb("VmHWM:") - before;
        if (!finished
            || client.value(QStringLiteral("SELECT error_code FROM files")).toInt() != 0) {
            state.SkipWithError("the upload failed");
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
        record(g_upload, double(nanos) / 1e6, growth, before);

        // A separate reset, so the read below measures only itself. g_wholeFileGrowthKb keeps the
        // largest growth over all iterations.
        resetPeak();
        const qint64 beforeRead = statusKb("VmRSS:");
        {
            QFile file(client.root + QStringLiteral("/F1/big.bin"));
            if (file.open(QIODevice::ReadOnly))
                benchmark::DoNotOptimize(file.readAll());
        }
        g_wholeFileGrowthKb = std::max(g_wholeFileGrowthKb, statusKb("VmHWM:") - beforeRead);
    }
    // With 3 iterations this reports 157,286,400 bytes.
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_Download50MiB(benchmark::State &state)
{
    for (auto _ : state) {
        Client client;
        if (!client.queue) {
            state.SkipWithError("no database");
            return;
        }
        // The link names file F2. The download is expected to land under root/F2, which is checked
        // below.
        client.exec(QStringLiteral("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, "
                                   "fileName, fileVersion) VALUES ('L1', 'T1', 'F2', 'a@x', "
                                   "'big.bin', 3)"));
        const std::optional<TaskFile> link
            = TaskFile::fetchOneWithUid(*client.queue, QStringLiteral("L1"));
        SDTaskFileDownloads::Environment env;
        env.transfer = client.context;
        env.network = &client.network;
        env.sessionUid = [] { return std::optional<QString>(QStringLiteral("S1")); };
        SDTaskFileDownloads downloads(env);

        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        bool stored = false;
        downloads.downloadFile(*link, nullptr, [&](bool ok) {
            stored = ok;
            done = true;
        });
        const bool finished = Client::wait(done);
        const qint64 nanos = timer.nsecsElapsed();
        const qint64 growth = statusKb("VmHWM:") - before;
        // Besides `stored`, the file on disk must hold exactly kFileBytes, so a short body also
        // counts as a failure.
        if (!finished || !stored
            || QFileInfo(client.root + QStringLiteral("/F2/big.bin")).size() != kFileBytes) {
            state.SkipWithError("the download failed");
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
        record(g_download, double(nanos) / 1e6, growth, before);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

} // namespace

// With manual time, only the span from starting the transfer to its callback is timed. Building
// the client and writing the source file are left out.
BENCHMARK(BM_Upload50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Download50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    // The server's process is made before any thread exists in this one.
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    g_serverPid = ::fork();
    if (g_serverPid < 0)
        return 1;
    if (g_serverPid == 0) {
        ::close(fds[0]);
        runServer(argc, argv, fds[1]);
    }
    ::close(fds[1]);
    // Both a short read and a port of 0 count as a failed start. The child is then terminated and
    // reaped before main returns.
    if (::read(fds[0], &g_port, sizeof g_port) != sizeof g_port || g_port == 0) {
        std::fprintf(stderr, "the fake server did not start\n");
        ::kill(g_serverPid, SIGTERM);
        ::waitpid(g_serverPid, nullptr, 0);
        return 1;
    }
    ::close(fds[0]);

    // The application object is created only after the fork, so the child never shares it.
    Log::setLevel(Log::Level::Warning);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ::kill(g_serverPid, SIGTERM);
    ::waitpid(g_serverPid, nullptr, 0);

    const double mib = double(kFileBytes) / (1024.0 * 1024.0);
    // Example: a bestMs of 500 gives 100 MiB/s. A peak growth of 10,240 KB gives 10.0 MiB, which
    // is 0.20 x the 50 MiB file.
    auto report = [&](const char *what, const Measure &m) {
        if (m.bestMs <= 0)
            return;
        std::printf("%s %.0f MiB: best %.0f ms = %.0f MiB/s; client peak memory (VmHWM) %.1f MiB "
                    "above the %.1f MiB before the transfer = %.2f x the file\n",
            what, mib, m.bestMs, mib * 1000.0 / m.bestMs, double(m.peakGrowthKb) / 1024.0,
            double(m.baselineKb) / 1024.0, double(m.peakGrowthKb) / 1024.0 / mib);
    };
    std::printf("\n");
    report("upload  ", g_upload);
    report("download", g_download);
    // This figure comes from the upload benchmark's readAll of the whole file. It stays 0 if that
    // benchmark did not reach the read.
    std::printf("for comparison, reading the file whole raises VmHWM by %.1f MiB\n",
        double(g_wholeFileGrowthKb) / 1024.0);
    return 0;
}
