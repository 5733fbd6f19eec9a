/*
 * Turns incoming Bayeux frame text into BayeuxMessage values and builds the meta messages the
 * client sends. parseFrame parses the text through BoundedJson, accepts either an array or a lone
 * object, and passes each object element to fromJson; elements that are not objects, and objects
 * without a channel, are counted as skipped. fromJson reads identifiers as text or numbers, takes
 * "successful" as a bool or the string "true", and reads advice through readAdvice and
 * readMilliseconds. The builders return plain QJsonObjects, which encodeFrame wraps in a
 * one-element array to make the text that is sent.
 */
#include "Core/Realtime/BayeuxMessage.h"

#include "Core/Utils/BoundedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace velmora {

namespace {

// The trailing slash matters: a channel such as "/metadata" does not start with "/meta/", so it
// counts as an ordinary channel.
const QString kMetaPrefix = QStringLiteral("/meta/");

// Advice times are milliseconds; a negative or non-numeric value is no advice at all.
std::optional<int> readMilliseconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double ms = value.toDouble();
    // The test is written as a negation so that NaN, for which every comparison is false, is
    // rejected along with negative values.
    if (!(ms >= 0))
        return std::nullopt;
    // Values beyond the int range are clamped and fractions are cut toward zero: 3e9 gives
    // 2147483647 and 1500.9 gives 1500.
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(ms);
}

std::optional<BayeuxMessage::Advice> readAdvice(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    BayeuxMessage::Advice advice;
    const QString reconnect = object.value(QLatin1String("reconnect")).toString();
    // A missing or unknown reconnect string leaves reconnect unset rather than picking a default.
    if (reconnect == QLatin1String("retry"))
        advice.reconnect = BayeuxMessage::Advice::Reconnect::Retry;
    else if (reconnect == QLatin1String("handshake"))
        advice.reconnect = BayeuxMessage::Advice::Reconnect::Handshake;
    else if (reconnect == QLatin1String("none"))
        advice.reconnect = BayeuxMessage::Advice::Reconnect::None;
    advice.intervalMs = readMilliseconds(object.value(QLatin1String("interval")));
    advice.timeoutMs = readMilliseconds(object.value(QLatin1String("timeout")));
    // An advice object is returned even when it is empty. "advice": {} gives an Advice with all
    // three members unset, which differs from no advice member at all (nullopt).
    return advice;
}

// Servers differ in how they spell identifiers: text or a number.
QString readText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    // null, bool, array, object and missing values all give a null QString.
    return {};
}

} // namespace

bool BayeuxMessage::isMeta() const
{
    return channel.startsWith(kMetaPrefix);
}

QString BayeuxMessage::dataText() const
{
    if (data.isUndefined())
        return {};
    // QJsonDocument writes only arrays and objects; wrapping the value in an array and taking
    // the brackets off gives the text of any value, strings and numbers included.
    const QByteArray wrapped = QJsonDocument(QJsonArray { data }).toJson(QJsonDocument::Compact);
    // Trims the first and last byte of the wrapped text: data "hi" becomes ["hi"] and then "hi"
    // with its quotes kept, and data 5 becomes [5] and then 5.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

Result<BayeuxMessage::Frame> BayeuxMessage::parseFrame(const QString &text)
{
    QJsonParseError parseError {};
    const QJsonDocument document = BoundedJson::document(text.toUtf8(), &parseError);
    // The error text carries the parser's message and the byte offset of the UTF-8 text at which
    // parsing failed.
    if (parseError.error != QJsonParseError::NoError)
        return Error::parse(QStringLiteral("not JSON (%1 at offset %2)")
                                .arg(parseError.errorString())
                                .arg(parseError.offset));

    QJsonArray elements;
    if (document.isArray())
        elements = document.array();
    else if (document.isObject())
        elements.append(document.object());
    else
        return Error::parse(QStringLiteral("neither a message nor a list of messages"));

    Frame frame;
    // The element count is an upper bound, because skipped elements are never appended.
    frame.messages.reserve(elements.size());
    for (const QJsonValue &element : std::as_const(elements)) {
        if (!element.isObject()) {
            ++frame.skipped;
            continue;
        }
        BayeuxMessage message = fromJson(element.toObject());
        // A missing or non-string channel reads as empty. For example, [{"channel":"/a"}, 5, {}]
        // gives one message and skipped = 2.
        if (message.channel.isEmpty()) {
            ++frame.skipped;
            continue;
        }
        frame.messages.append(std::move(message));
    }
    return frame;
}

BayeuxMessage BayeuxMessage::fromJson(const QJsonObject &object)
{
    BayeuxMessage message;
    message.channel = object.value(QLatin1String("channel")).toString();
    message.id = readText(object.value(QLatin1String("id")));
    message.clientId = readText(object.value(QLatin1String("clientId")));
    message.subscription = object.value(QLatin1String("subscription")).toString();
    message.error = object.value(QLatin1String("error")).toString();
    const QJsonValue successful = object.value(QLatin1String("successful"));
    // Only JSON true or the exact string "true" count as success; 1, "TRUE" or a missing member
    // give false.
    message.successful = successful.isBool() ? successful.toBool()
                                             : successful.toString() == QLatin1String("true");
    message.advice = readAdvice(object.value(QLatin1String("advice")));
    // A missing member comes back as Undefined, the header's default, so dataText() then returns a
    // null QString.
    message.data = object.value(QLatin1String("data"));
    return message;
}

QJsonObject BayeuxMessage::handshake(const QString &id)
{
    // Offers only the websocket connection type and protocol version 1.0; the id lets the caller
    // match the reply.
    return QJsonObject {
        { QStringLiteral("channel"), QStringLiteral("/meta/handshake") },
        { QStringLiteral("version"), QStringLiteral("1.0") },
        { QStringLiteral("minimumVersion"), QStringLiteral("1.0") },
        { QStringLiteral("supportedConnectionTypes"), QJsonArray { QStringLiteral("websocket") } },
        { QStringLiteral("id"), id },
    };
}

QJsonObject BayeuxMessage::connect(const QString &id, const QString &clientId, bool immediate)
{
    QJsonObject message {
        { QStringLiteral("channel"), QStringLiteral("/meta/connect") },
        { QStringLiteral("clientId"), clientId },
        { QStringLiteral("connectionType"), QStringLiteral("websocket") },
        { QStringLiteral("id"), id },
    };
    // The advice timeout of 0 is the only difference between an immediate connect and an ordinary
    // one.
    if (immediate)
        message.insert(QStringLiteral("advice"), QJsonObject { { QStringLiteral("timeout"), 0 } });
    return message;
}

QJsonObject BayeuxMessage::subscribe(
    const QString &id, const QString &clientId, const QString &channel)
{
    return QJsonObject {
        { QStringLiteral("channel"), QStringLiteral("/meta/subscribe") },
        { QStringLiteral("clientId"), clientId },
        { QStringLiteral("subscription"), channel },
        { QStringLiteral("id"), id },
    };
}

QJsonObject BayeuxMessage::unsubscribe(
    const QString &id, const QString &clientId, const QString &channel)
{
    return QJsonObject {
        { QStringLiteral("channel"), QStringLiteral("/meta/unsubscribe") },
        { QStringLiteral("clientId"), clientId },
        { QStringLiteral("subscription"), channel },
        { QStringLiteral("id"), id },
    };
}

QJsonObject BayeuxMessage::disconnect(const QString &id, const QString &clientId)
{
    return QJsonObject {
        { QStringLiteral("channel"), QStringLiteral("/meta/disconnect") },
        { QStringLiteral("clientId"), clientId },
        { QStringLiteral("id"), id },
    };
}

QString BayeuxMessage::encodeFrame(const QJsonObject &message)
{
    // Every frame sent holds exactly one message, for example [{"channel":"/meta/connect",…}].
    return QString::fromUtf8(QJsonDocument(QJsonArray { message }).toJson(QJsonDocument::Compact));
}

} // namespace velmora
