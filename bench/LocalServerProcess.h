#pragma once

// velmora-local-server run as a process of its own for a benchmark, over a seeded state file.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <memory>

namespace velmora::bench {

// Starts the server on `port` over the state at `statePath` (read, never written: a benchmark's
// state is its seed, and saving 100,000 records after each request would be most of each
// request's time), gzipping every reply, and waits until it listens. Its request log is
// dropped, or appended to `logPath` when one is given. VELMORA_LOCAL_SERVER names the program
// (default: velmora-local-server in the build folder, above the benchmarks').
inline bool startLocalServer(
    QProcess &server, quint16 port, const QString &statePath, const QString &logPath = {})
{
    const QString program = qEnvironmentVariableIsSet("VELMORA_LOCAL_SERVER")
        ? qEnvironmentVariable("VELMORA_LOCAL_SERVER")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/../velmora-local-server");
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program,
        { QStringLiteral("--port"), QString::number(port), QStringLiteral("--state"), statePath,
            QStringLiteral("--gzip"), QStringLiteral("--keep-state") });
    // Ready once it prints its address (after loading the state).
    QByteArray banner;
    while (!banner.contains("velmora local server on")) {
        if (!server.waitForReadyRead(10 * 60 * 1000)) {
            std::fprintf(stderr, "the local server did not start: %s\n", banner.constData());
            return false;
        }
        banner += server.readAllStandardOutput();
    }
    std::shared_ptr<QFile> log;
    if (!logPath.isEmpty()) {
        log = std::make_shared<QFile>(logPath);
        if (!log->open(QIODevice::Append))
            log.reset();
    }
    QObject::connect(&server, &QProcess::readyReadStandardOutput, &server, [&server, log] {
        const QByteArray text = server.readAllStandardOutput();
        if (log)
            log->write(text);
    });
    return true;
}

} // namespace velmora::bench
