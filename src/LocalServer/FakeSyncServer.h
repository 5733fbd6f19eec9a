#pragma once

#include "LocalServer/FakeHttpRequest.h"
#include "LocalServer/FakeReply.h"
#include "LocalServer/FakeSyncStore.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace velmora::test {

class FakeBayeuxServer;
class FakeHttpConnection;

// The sync server our integration tests run the real client against: plain HTTP/1.1 on
// 127.0.0.1, written by hand so that every fault can be injected at byte level.
//
// It serves ".../ver2/api.ashx?action=X" (the action is X), and any other path by its last
// segment ("FotoHandler.ashx", "/Velmora/Org/AddEmp2.ashx" → "AddEmp2.ashx",
// "/pushing/iostoken.ashx" → "iostoken.ashx"). Every request is recorded, body decoded
// (FakeHttpRequest), before it is answered. The answer to a request is, in this order:
//   1. the next reply queued for its action with enqueue(),
//   2. the reply set for its action with setDefaultReply() (answers every time),
//   3. Mode::Stateful: the record store's answer (FakeSyncStore documents the model);
//      Mode::Scripted: 500 "no reply scripted", and the request is listed in unscripted().
// A reply marked held waits for releaseHeld(); a stall never comes (the socket stays open).
//
// The same port serves the real-time channel: a connection whose first request is for
// ".../websync.ashx" goes to the Bayeux server realTime(), restricted to the store's sessions
// (FakeBayeuxServer::restrictToSessions). After every request the store answered, the changes
// it accepted are announced there (publishChanges()): each other session of the account that
// listens gets the changes as a real-time change document, or, for changes that form does not
// carry or a document over 1 MB, a message without data, which makes the client sync.
//
// Usage:
//     FakeSyncServer server;                     // scripted
//     ASSERT_TRUE(server.listen());
//     client.setBaseUrl(server.baseUrl());       // "http://127.0.0.1:<port>/"
//     server.enqueue("VerifyUser", FakeReply::errorCode(25));
//     ... run the client, wait with QSignalSpy(&server, &FakeSyncServer::requestReceived) ...
//     EXPECT_EQ(server.lastRequest("VerifyUser").jsonObject()["str_uid_session"], ...);
//
// Thread: lives in the thread that creates it (the test's main thread) and answers from that
// thread's event loop, so the test must keep its event loop running (QSignalSpy::wait) while
// the client waits for an answer. Not thread-safe.
class FakeSyncServer : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Scripted, Stateful };

    explicit FakeSyncServer(Mode mode = Mode::Scripted, QObject *parent = nullptr);
    ~FakeSyncServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    [[nodiscard]] bool listen(quint16 port = 0);
    // Listens on `address`, which must be a loopback address: this server has no accounts
    // worth the name and no TLS, so it refuses (false, nothing bound) any address another
    // machine could reach, the wildcard addresses included.
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_port; }
    QUrl baseUrl() const; // "http://127.0.0.1:<port>/", ending in "/" like the client's base
    QString host() const; // "127.0.0.1:<port>"
    QUrl actionUrl(const QString &action) const; // baseUrl() + "ver2/api.ashx?action=" + action

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // Scripted replies and faults, per action.
    void enqueue(const QString &action, const FakeReply &reply);
    void setDefaultReply(const QString &action, const FakeReply &reply);
    void clearDefaultReply(const QString &action);
    int queuedReplies(const QString &action) const;
    // Gzip every answer of the record store.
    void setGzipStoreReplies(bool gzip) { m_gzipStoreReplies = gzip; }

    // Held replies: sent, in arrival order, when released. Their connections stay open.
    int heldCount() const;
    void releaseHeld();

    // Refused connections: stop listening and drop every open connection, so that the next
    // request (also one on a kept-alive connection) meets a closed port. acceptConnections()
    // listens on the same port again.
    void refuseConnections();
    [[nodiscard]] bool acceptConnections();
    // Drop the open connections but keep listening.
    void dropConnections();
    int connectionsAccepted() const { return m_connectionsAccepted; }

    // What was received.
    QList<FakeHttpRequest> requests() const { return m_requests; }
    QList<FakeHttpRequest> requests(const QString &action) const;
    FakeHttpRequest lastRequest(const QString &action) const;
    int requestCount(const QString &action) const;
    QStringList actions() const; // the action of every request, in arrival order
    QStringList unscripted() const { return m_unscripted; }
    // What was wrong with requests ("PutAll: the body is not gzip" …): the wire checks of
    // FakeSyncStore::checkRequest in both modes, the model's checks in stateful mode.
    QStringList protocolErrors() const { return m_protocolErrors; }
    void clearRecords();

    FakeSyncStore &store() { return m_store; }
    FakeBayeuxServer &realTime() { return *m_realTime; }
    // Announces what the store changed since the last announcement (see above); called after
    // every request, and by a test after it changed the store itself (putRecord ...).
    void publishChanges();

Q_SIGNALS:
    // After the request was recorded, before it is answered.
    void requestReceived(const QString &action);
    // A held reply is waiting (heldCount() went up).
    void requestHeld(const QString &action);

private:
    struct Held
    {
        QPointer<FakeHttpConnection> connection;
        FakeReply reply;
    };

    void acceptPending();
    void route(QTcpSocket *socket, int id);
    void serveHttp(QTcpSocket *socket, int id);
    void handle(FakeHttpConnection *connection, const FakeHttpRequest &request);
    FakeReply replyFor(const FakeHttpRequest &request, QStringList &errors);

    Mode m_mode;
    QTcpServer *m_listener;
    quint16 m_port = 0;
    QHostAddress m_address { QHostAddress::LocalHost };
    int m_connectionsAccepted = 0;
    QList<QPointer<FakeHttpConnection>> m_connections;
    QList<QPointer<QTcpSocket>> m_unrouted; // accepted, first request line not yet in
    FakeBayeuxServer *m_realTime;
    QHash<QString, QQueue<FakeReply>> m_queued;
    QHash<QString, FakeReply> m_defaults;
    QList<Held> m_held;
    bool m_gzipStoreReplies = false;
    QList<FakeHttpRequest> m_requests;
    QStringList m_unscripted;
    QStringList m_protocolErrors;
    FakeSyncStore m_store;
};

} // namespace velmora::test
