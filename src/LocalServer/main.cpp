// velmora-local-server: a sync server on this computer's loopback address, for trying the
// program without an account on a real server. It keeps its accounts and records in a state
// file under the user's data location, so they survive a restart.
//
//     velmora-local-server [--port 47650] [--demo] [--user a@b.c --password secret]
//                          [--refuse-removals]
//
// Point the program at it with `velmora --sync-url=http://127.0.0.1:47650/
// --account-host=http://127.0.0.1:47650/` (the account host serves the account's web calls and
// the real-time channel). Every request is printed with what the server found wrong with it.

#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeBayeuxServer.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/LocalServerStateFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTextStream>

using velmora::test::DemoAccount;
using velmora::test::FakeBayeuxServer;
using velmora::test::FakeSyncServer;
using velmora::test::LocalServerStateFile;

namespace {

constexpr quint16 kDefaultPort = 47650;

// Whether something accepts connections there: scripts ask before starting a second server.
bool isListening(const QHostAddress &address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(1000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-local-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A Velmora sync server on this computer's loopback address, for trying the program."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Port (0: any free one; default %1).").arg(kDefaultPort), QStringLiteral("N"),
        QString::number(kDefaultPort));
    const QCommandLineOption address(QStringLiteral("address"),
        QStringLiteral("Loopback address to listen on (default 127.0.0.1); others are refused."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption state(QStringLiteral("state"),
        QStringLiteral("State file (default: %1).").arg(LocalServerStateFile::defaultPath()),
        QStringLiteral("file"));
    const QCommandLineOption demo(QStringLiteral("demo"),
        QStringLiteral("Create the demo account with sample data unless it exists."));
    const QCommandLineOption user(
        QStringLiteral("user"), QStringLiteral("Add an account with this login."), QStringLiteral("login"));
    const QCommandLineOption password(QStringLiteral("password"),
        QStringLiteral("The added account's password."), QStringLiteral("password"));
    const QCommandLineOption name(
        QStringLiteral("name"), QStringLiteral("The added account's display name."), QStringLiteral("name"));
    const QCommandLineOption gzip(QStringLiteral("gzip"), QStringLiteral("Gzip every reply."));
    const QCommandLineOption keepState(QStringLiteral("keep-state"),
        QStringLiteral("Read the state file but never write it: every change lasts as long as the "
                       "process (a benchmark's seeded account, whose saving would be most of "
                       "every request's time)."));
    const QCommandLineOption probe(QStringLiteral("probe"),
        QStringLiteral("Only check whether something listens on the address and port (exit 0) or not (1)."));
    const QCommandLineOption refuseRemovals(QStringLiteral("refuse-removals"),
        QStringLiteral("Refuse every deletion a program sends: the records stay, and their copies "
                       "go back in the replies (for trying how a program takes a refusal)."));
    parser.addOptions({ port, address, state, demo, user, password, name, gzip, keepState, probe,
        refuseRemovals });
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        err << "invalid --port\n";
        return 2;
    }
    QHostAddress host;
    const QString addressText = parser.value(address);
    if (addressText == QLatin1String("localhost"))
        host = QHostAddress(QHostAddress::LocalHost);
    else if (!host.setAddress(addressText)) {
        err << "invalid --address " << addressText << "\n";
        return 2;
    }
    if (!host.isLoopback()) {
        err << "refused --address " << addressText
            << ": the local server listens on a loopback address only\n";
        return 2;
    }
    if (parser.isSet(probe))
        return isListening(host, quint16(portNumber)) ? 0 : 1;

    const QString statePath = parser.isSet(state) ? parser.value(state) : LocalServerStateFile::defaultPath();
    if (statePath.isEmpty()) {
        err << "no data location for the state file; give one with --state\n";
        return 1;
    }
    const LocalServerStateFile stateFile(statePath);
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    server.setGzipStoreReplies(parser.isSet(gzip));
    if (parser.isSet(refuseRemovals))
        server.store().setRemovalAnswer(velmora::test::FakeSyncStore::RemovalAnswer::Refuse);
    if (const auto loaded = stateFile.load(server.store()); !loaded.ok()) {
        // Never start over an unreadable state silently: that would drop the accounts in it.
        err << "cannot read the state: " << loaded.error().detail << "\n";
        return 1;
    }

    bool changed = false;
    if (parser.isSet(user) && !server.store().hasAccount(parser.value(user))) {
        server.store().addAccount(parser.value(user), parser.value(password), parser.value(name));
        changed = true;
    }
    if (parser.isSet(demo) && !server.store().hasAccount(DemoAccount::kLogin)) {
        out << "creating the demo account...\n";
        out.flush();
        if (const auto seeded = DemoAccount::seed(server.store()); !seeded.ok()) {
            err << "demo account not created: " << seeded.error().detail << "\n";
            return 1;
        }
        changed = true;
    }
    const bool saves = !parser.isSet(keepState);
    if (changed && saves) {
        if (const auto saved = stateFile.save(server.store()); !saved.ok()) {
            err << "state not saved: " << saved.error().detail << "\n";
            return 1;
        }
    }

    if (!server.listen(host, quint16(portNumber))) {
        err << "cannot listen on " << host.toString() << ":" << portNumber << "\n";
        return 1;
    }

    qsizetype reported = 0;
    QObject::connect(&server, &FakeSyncServer::requestReceived, &server, [&](const QString &action) {
        const auto request = server.requests().constLast();
        out << request.method << ' ' << request.target << "  [" << action << "] "
            << request.body.size() << " bytes\n";
        const QStringList errors = server.protocolErrors();
        for (; reported < errors.size(); ++reported)
            out << "    protocol error: " << errors[reported] << "\n";
        out.flush();
        // The recorded requests are only for this printout: keep memory flat over a long run.
        server.clearRecords();
        reported = 0;
        // Saved before the answer leaves: whatever a client was told is stored survives a kill.
        if (!saves)
            return;
        if (const auto saved = stateFile.save(server.store()); !saved.ok()) {
            err << "state not saved: " << saved.error().detail << "\n";
            err.flush();
        }
    });

    // Session ids stay out of the printout: they are what a client signs its requests with.
    const auto printListeners = [&] {
        out << "real-time channel: " << server.realTime().openConnections()
            << " connection(s) open\n";
        out.flush();
    };
    QObject::connect(&server.realTime(), &FakeBayeuxServer::connectionOpened, &server, printListeners);
    QObject::connect(&server.realTime(), &FakeBayeuxServer::connectionClosed, &server, printListeners);

    out << "velmora local server on " << server.baseUrl().toString() << "\n"
        << "state: " << stateFile.path() << "\n";
    if (server.store().hasAccount(DemoAccount::kLogin))
        out << "demo account: " << DemoAccount::kLogin << " / " << DemoAccount::kPassword << "\n";
    out.flush();
    return app.exec();
}
