// The log's price for keeping every line through a crash: each entry is handed to the operating
// system as it is written. Measured against two floors in the same rounds, alternated:
//   - the entries built by Log with no destination at all (masking, the call site, observers);
//   - the finished entry texts written by a plain file logger that buffers and flushes at the
//     end (what writing cost when the log lost the lines of its last seconds at a kill).
// The figure is the program's path per entry against the sum of the two floors.

#include "Core/Log/Log.h"

#include "Rounds.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace velmora;

namespace {

constexpr int kEntries = 20000;
// The ratio the per-entry hand-over may cost over building and buffering the same entries.
constexpr double kTarget = 3.0;

QString entryText(int i)
{
    // The shape of the sync's own lines: a step name, a count, a uid.
    return QStringLiteral("putAll: %1 records sent for session step %2 (uid 6F1C2E4A-%3)")
        .arg(i % 97)
        .arg(i % 7)
        .arg(i, 8, 10, QLatin1Char('0'));
}

// Microseconds per entry of the program's path into `path` (empty: no destination).
double programPath(const QString &path)
{
    if (!Log::configure(path, false))
        std::abort();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEntries; ++i)
        VLOG_I(entryText(i));
    const double us = double(timer.nsecsElapsed()) / 1e3 / kEntries;
    Log::flush();
    return us;
}

// Microseconds per entry of a buffered file logger writing the finished texts (built before the
// clock starts: the first floor already pays for building them).
double bufferedFloor(const QString &path)
{
    std::vector<std::string> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        entries.push_back(QStringLiteral("%1 (%2:%3 %4)")
                              .arg(entryText(i), QStringLiteral("log.cpp"),
                                  QString::number(__LINE__), QStringLiteral("bufferedFloor"))
                              .toStdString());
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
        QFile::encodeName(path).toStdString(), true);
    spdlog::logger logger("floor", sink);
    logger.set_level(spdlog::level::trace);
    logger.set_pattern("%Y-%m-%d %H:%M:%S.%e %^%L%$ [%t] %v");
    logger.flush_on(spdlog::level::off);
    QElapsedTimer timer;
    timer.start();
    for (const std::string &entry : entries)
        logger.info(entry);
    const double us = double(timer.nsecsElapsed()) / 1e3 / kEntries;
    logger.flush();
    return us;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::TempDir dir;
    const int rounds = bench::rounds(15);
    bench::Series program;
    bench::Series built;
    bench::Series buffered;
    bench::Series perRound;
    for (int round = 0; round < rounds; ++round) {
        // A fresh file each round, so no round appends to a long one.
        const QString file = dir.filePath(QStringLiteral("logFile-%1.log").arg(round));
        const QString floorFile = dir.filePath(QStringLiteral("floor-%1.log").arg(round));
        const double b = programPath(QString());
        const double p = programPath(file);
        const double f = bufferedFloor(floorFile);
        program.add(p);
        built.add(b);
        buffered.add(f);
        perRound.add(p / (b + f));
        QFile::remove(file);
        QFile::remove(floorFile);
    }
    static_cast<void>(Log::configure(QString(), false));

    std::printf("\n%d log entries a round, %d rounds (microseconds per entry):\n", kEntries, rounds);
    program.print("each entry handed to the system (the program's policy)", "us");
    built.print("floor: the entry built by Log, no destination", "us");
    buffered.print("floor: the finished text buffered by a plain file logger", "us");
    const double floorMedian = built.median() + buffered.median();
    std::printf("  %-58s %.2f (per-round median %.2f, spread %.2f-%.2f; target <= %.1f)%s\n",
        "program / (built + buffered)", program.median() / floorMedian, perRound.median(),
        perRound.best(), perRound.worst(), kTarget,
        perRound.median() <= kTarget ? "" : "  OVER TARGET");
    return 0;
}
