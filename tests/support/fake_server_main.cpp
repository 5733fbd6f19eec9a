// velmora-fake-server: the stateful fake sync server on 127.0.0.1, for trying the client by hand.
//
//     velmora-fake-server --port 8080 --user a@b.c --password secret [--gzip]
//
// Point the client's sync base address at http://127.0.0.1:8080/ and sign in with the account.
// Every request is printed with what the fake found wrong with it.

#include "support/FakeSyncServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using velmora::test::FakeSyncServer;

// Starts the stateful fake server on the loopback address and serves until the process is stopped;
// the exit code is 2 for a bad port and 1 when the port cannot be bound.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-fake-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The stateful fake sync server of the Velmora tests, on 127.0.0.1."));
    parser.addHelpOption();
    // The default "0" reaches listen unchanged, which then takes any free port; the baseUrl()
    // printed at start shows which one was chosen.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption user(
        QStringLiteral("user"), QStringLiteral("Account login."), QStringLiteral("login"));
    const QCommandLineOption password(QStringLiteral("password"),
        QStringLiteral("Account password."), QStringLiteral("password"));
    const QCommandLineOption name(
        QStringLiteral("name"), QStringLiteral("Display name."), QStringLiteral("name"));
    const QCommandLineOption gzip(QStringLiteral("gzip"), QStringLiteral("Gzip every reply."));
    parser.addOptions({ port, user, password, name, gzip });
    parser.process(app);

    QTextStream out(stdout);
    bool portOk = false;
    // toUInt fails on text that is not a number, and the bound check stops values such as 70000,
    // which would wrap when narrowed to quint16 for listen.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        QTextStream(stderr) << "invalid --port\n";
        return 2;
    }

    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    server.setGzipStoreReplies(parser.isSet(gzip));
    // Without --user the store gets no account; with --user alone, the password and display name
    // are passed as empty strings.
    if (parser.isSet(user))
        server.store().addAccount(parser.value(user), parser.value(password), parser.value(name));
    if (!server.listen(quint16(portNumber))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << portNumber << "\n";
        return 1;
    }

    // The count of protocol errors already printed, kept across requests so that each error is
    // printed once, under the request it was found with.
    qsizetype reported = 0;
    QObject::connect(
        &server, &FakeSyncServer::requestReceived, &server, [&](const QString &action) {
            // The handler takes the last entry of the request log as the request just signalled.
            const auto request = server.requests().constLast();
            out << request.method << ' ' << request.target << "  [" << action << "] "
                << request.body.size() << " bytes\n";
            const QStringList errors = server.protocolErrors();
            for (; reported < errors.size(); ++reported)
                out << "    protocol error: " << errors[reported] << "\n";
            out.flush();
        });

    out << "fake sync server on " << server.baseUrl().toString() << "\n";
    out.flush();
    return app.exec();
}
