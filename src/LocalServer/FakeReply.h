#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora::test {

// One reply of the fake sync server, scripted by a test: an HTTP status, headers and body, or a
// fault injected at byte level. Build one with the static makers and adjust it with the
// chainable modifiers:
//
//     server.enqueue("PutAll", FakeReply::errorCode(25));
//     server.enqueue("ProcessAll", FakeReply::json(doc).gzipped().held());
//     server.enqueue("VerifyUser", FakeReply::stall());
struct FakeReply
{
    enum class Fault {
        None,
        // Read the request and never answer; the socket stays open until the client gives up.
        Stall,
        // Close the connection right after the request, before a single byte of reply. Qt
        // resends such a request by itself on a new connection (one to three times, depending
        // on the connection's history). Queued once, the resend gets the next reply: the client
        // never notices. To make the client see RemoteHostClosedError, make it the action's
        // default reply (FakeSyncServer::setDefaultReply) so that every resend is closed too.
        CloseWithoutReply,
        // Send the status line, the headers (announcing the whole body) and half the body, then
        // close the connection.
        CloseMidBody,
        // Announce `declaredLength` in Content-Length, send the real body, then close the
        // connection (so a longer announcement ends in a cut reply, a shorter one in a cut body).
        WrongContentLength,
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Compress the body with gzip and send "Content-Encoding: gzip".
    bool gzip = false;
    Fault fault = Fault::None;
    qint64 declaredLength = -1;
    // Keep the reply back until the test calls FakeSyncServer::releaseHeld().
    bool held = false;
    // In stateful mode: let the record store answer, with the modifiers of this reply (held,
    // gzip) applied to its answer.
    bool fromStore = false;

    // A JSON reply with status 200.
    static FakeReply json(const QJsonObject &object);
    static FakeReply json(const QJsonDocument &document);
    // Any bytes, with the given content type.
    static FakeReply raw(QByteArray body,
        QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8"));
    // An HTTP status other than 200 (404, 500 ...), with an optional body.
    static FakeReply httpStatus(int status, QByteArray body = {});
    // {"error_code": code}
    static FakeReply errorCode(int code);
    // {"error_code": "<text>"}: a code the client must not take for a number.
    static FakeReply errorCodeAsText(const QString &text);
    // A change document rejected by its envelope: {"clear_session_response": {"error_code": code}}.
    static FakeReply clearSessionResponse(int code);
    // Bytes that are not JSON at all.
    static FakeReply invalidJson();
    // JSON whose top level is an array.
    static FakeReply topLevelArray();
    // The faults.
    static FakeReply stall();
    static FakeReply closeWithoutReply();
    static FakeReply closeMidBody(FakeReply base);
    static FakeReply wrongContentLength(FakeReply base, qint64 declaredLength);
    // The record store's own answer (stateful mode).
    static FakeReply store();

    FakeReply &gzipped()
    {
        gzip = true;
        return *this;
    }
    FakeReply &heldBack()
    {
        held = true;
        return *this;
    }
    FakeReply &withHeader(QByteArray name, QByteArray value)
    {
        headers.append({ std::move(name), std::move(value) });
        return *this;
    }
};

} // namespace velmora::test
