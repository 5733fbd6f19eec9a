#pragma once

#include "Core/Utils/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// One message of the Bayeux publish/subscribe protocol, as read from the server, plus the
// builders of the few messages this client sends. A value; safe to use on any thread.
//
// Only the fields the client acts on are read; everything else a server adds is ignored.
class BayeuxMessage
{
public:
    // The server's "advice": how the client is to go on after this reply. Absent members keep
    // whatever the server advised before.
    struct Advice
    {
        enum class Reconnect { Retry, Handshake, None };

        std::optional<Reconnect> reconnect;
        std::optional<int> intervalMs;
        std::optional<int> timeoutMs;
    };

    // A frame as received: its readable messages, and how many of its elements were skipped
    // because they were not messages (not an object, or without a channel).
    struct Frame
    {
        QList<BayeuxMessage> messages;
        int skipped = 0;
    };

    QString channel;
    QString id;
    QString clientId;
    QString subscription;
    QString error;
    bool successful = false;
    std::optional<Advice> advice;
    // Undefined when the message carries no "data" member.
    QJsonValue data = QJsonValue(QJsonValue::Undefined);

    // Replies of the protocol itself ("/meta/…") as opposed to messages published on a channel.
    bool isMeta() const;

    // The JSON text of `data`, fragments included (a string comes back quoted and escaped);
    // a null QString when the message has no data.
    QString dataText() const;

    // A frame is a JSON array of messages or a single message object. Anything else, or text
    // that is not JSON, is an error.
    static Result<Frame> parseFrame(const QString &text);
    static BayeuxMessage fromJson(const QJsonObject &object);

    static QJsonObject handshake(const QString &id);
    // `immediate` asks the server to answer at once instead of holding the request, so the first
    // connect after a handshake confirms the connection without waiting out the hold.
    static QJsonObject connect(const QString &id, const QString &clientId, bool immediate);
    static QJsonObject subscribe(
        const QString &id, const QString &clientId, const QString &channel);
    static QJsonObject unsubscribe(
        const QString &id, const QString &clientId, const QString &channel);
    static QJsonObject disconnect(const QString &id, const QString &clientId);

    // The text of one frame holding `message`.
    static QString encodeFrame(const QJsonObject &message);
};

} // namespace velmora
