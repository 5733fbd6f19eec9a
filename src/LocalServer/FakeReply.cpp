/*
 * Static makers for scripted FakeReply values. The JSON makers all go through raw(), which sets
 * the body and adds one Content-Type header. The fault makers either start from a default 200
 * reply with no body, or mark a reply the caller built, keeping its status, headers and body.
 */
#include "LocalServer/FakeReply.h"

#include <QJsonArray>

namespace velmora::test {

FakeReply FakeReply::json(const QJsonObject &object)
{
    return json(QJsonDocument(object));
}

FakeReply FakeReply::json(const QJsonDocument &document)
{
    return raw(document.toJson(QJsonDocument::Compact));
}

FakeReply FakeReply::raw(QByteArray body, QByteArray contentType)
{
    FakeReply reply;
    reply.body = std::move(body);
    // An empty content type adds no header at all, so raw(bytes, {}) sends a reply without
    // Content-Type.
    if (!contentType.isEmpty())
        reply.headers.append({ QByteArrayLiteral("Content-Type"), std::move(contentType) });
    return reply;
}

FakeReply FakeReply::httpStatus(int status, QByteArray body)
{
    FakeReply reply = raw(std::move(body), QByteArrayLiteral("text/plain; charset=utf-8"));
    reply.status = status;
    return reply;
}

FakeReply FakeReply::errorCode(int code)
{
    return json(QJsonObject { { QStringLiteral("error_code"), code } });
}

FakeReply FakeReply::errorCodeAsText(const QString &text)
{
    return json(QJsonObject { { QStringLiteral("error_code"), text } });
}

FakeReply FakeReply::clearSessionResponse(int code)
{
    return json(QJsonObject {
        { QStringLiteral("clear_session_response"),
            QJsonObject { { QStringLiteral("error_code"), code } } },
        { QStringLiteral("str_order"), 1 },
    });
}

FakeReply FakeReply::invalidJson()
{
    return raw(QByteArrayLiteral("{\"error_code\": 0, \"tasks\": {"));
}

FakeReply FakeReply::topLevelArray()
{
    return json(QJsonDocument(QJsonArray { QJsonObject { { QStringLiteral("error_code"), 0 } } }));
}

FakeReply FakeReply::stall()
{
    FakeReply reply;
    reply.fault = Fault::Stall;
    return reply;
}

FakeReply FakeReply::closeWithoutReply()
{
    FakeReply reply;
    reply.fault = Fault::CloseWithoutReply;
    return reply;
}

// Only the fault is set and the rest of the base is kept, so closeMidBody(json(doc).gzipped())
// cuts that gzipped JSON reply halfway.
FakeReply FakeReply::closeMidBody(FakeReply base)
{
    base.fault = Fault::CloseMidBody;
    return base;
}

FakeReply FakeReply::wrongContentLength(FakeReply base, qint64 declaredLength)
{
    base.fault = Fault::WrongContentLength;
    base.declaredLength = declaredLength;
    return base;
}

FakeReply FakeReply::store()
{
    FakeReply reply;
    // FakeSyncServer::replyFor replaces this empty reply with the store's answer, and carries over
    // only held, gzip and any fault.
    reply.fromStore = true;
    return reply;
}

} // namespace velmora::test
