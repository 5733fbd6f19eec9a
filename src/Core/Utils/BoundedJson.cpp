/*
 * Builds Qt JSON values from JsonEventReader's events. TreeBuilder keeps a stack of open
 * containers: a start event pushes one, an end event pops it and hands the finished value to the
 * container below or makes it the root, and scalars go straight into the top container. run()
 * drives the reader with one builder and turns a Cancelled read into a parse error that carries
 * the builder's fault text. The public functions differ only in the reader's source and in how
 * they narrow the result.
 */
#include "Core/Utils/BoundedJson.h"

#include <QJsonArray>
#include <QJsonParseError>
#include <QRegularExpression>

#include <vector>

namespace velmora {

namespace {

// Builds the tree with a stack of the open containers: no recursion on the depth.
class TreeBuilder final : public JsonEventReader::Handler
{
public:
    QJsonValue root;
    QString fault; // why a value was refused

    // The pushed container stays on top until its matching end event, so every member read
    // meanwhile lands in it.
    bool startObject(qint64) override
    {
        m_open.push_back(Open { true, {}, {}, {} });
        return true;
    }
    bool startArray(qint64) override
    {
        m_open.push_back(Open { false, {}, {}, {} });
        return true;
    }
    bool endObject(qint64) override { return close(); }
    bool endArray(qint64) override { return close(); }
    // The key waits on the top object until the next add() inserts under it; QJsonObject::insert
    // replaces an existing key, so of duplicate keys the last one counts.
    bool key(const QByteArray &utf8, JsonEventReader::Fault f) override
    {
        if (f != JsonEventReader::Fault::None)
            return refuse(f, "a key");
        m_open.back().key = QString::fromUtf8(utf8);
        return true;
    }
    bool string(const QByteArray &utf8, JsonEventReader::Fault f) override
    {
        if (f != JsonEventReader::Fault::None)
            return refuse(f, "a string");
        return add(QJsonValue(QString::fromUtf8(utf8)));
    }
    bool number(const JsonEventReader::Number &n) override
    {
        if (n.fault != JsonEventReader::Fault::None)
            return refuse(n.fault, "a number");
        return add(n.isInteger ? QJsonValue(n.integer) : QJsonValue(n.real));
    }
    bool boolean(bool value) override { return add(QJsonValue(value)); }
    bool null() override { return add(QJsonValue(QJsonValue::Null)); }

private:
    struct Open
    {
        bool object;
        QJsonObject members;
        QJsonArray elements;
        QString key;
    };

    // Returning false stops the read; the text reads like "a string with " followed by the
    // reader's text for the fault.
    bool refuse(JsonEventReader::Fault f, const char *what)
    {
        fault = QStringLiteral("%1 with %2")
                    .arg(QLatin1String(what), JsonEventReader::faultText(f));
        return false;
    }

    // The top is moved out before the pop, so the finished container is not copied; for
    // [1,{"a":2}] closing the object appends it to the open array as its second element.
    bool close()
    {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        return add(done.object ? QJsonValue(std::move(done.members))
                               : QJsonValue(std::move(done.elements)));
    }

    bool add(QJsonValue value)
    {
        // With nothing open the value is the whole document: a top-level scalar or the outermost
        // container once it closes.
        if (m_open.empty()) {
            root = std::move(value);
            return true;
        }
        Open &into = m_open.back();
        if (into.object)
            into.members.insert(into.key, std::move(value));
        else
            into.elements.append(std::move(value));
        return true;
    }

    std::vector<Open> m_open;
};

Result<QJsonValue> run(JsonEventReader &reader)
{
    TreeBuilder builder;
    Result<void> r = reader.read(builder);
    if (r.ok())
        return std::move(builder.root);
    // A Cancelled read reports the builder's fault; any other error from the reader passes through
    // unchanged.
    if (r.error().kind == Error::Kind::Cancelled)
        return Error::parse(QStringLiteral("not read: ") + builder.fault);
    return r.error();
}

} // namespace

Result<QJsonValue> BoundedJson::parse(QByteArrayView text, JsonEventReader::Limits limits)
{
    JsonEventReader reader(text, limits);
    return run(reader);
}

Result<QJsonValue> BoundedJson::parse(QIODevice &device, JsonEventReader::Limits limits)
{
    JsonEventReader reader(device, limits);
    return run(reader);
}

Result<QJsonObject> BoundedJson::parseObject(QByteArrayView text, JsonEventReader::Limits limits)
{
    Result<QJsonValue> value = parse(text, limits);
    if (!value.ok())
        return value.error();
    if (!value->isObject())
        return Error::parse(QStringLiteral("not read: no JSON object"));
    return value->toObject();
}

QJsonDocument BoundedJson::document(QByteArrayView text, QJsonParseError *error)
{
    Result<QJsonValue> value = parse(text);
    // The error is reset first, so a successful call leaves NoError with offset 0.
    if (error) {
        error->error = QJsonParseError::NoError;
        error->offset = 0;
    }
    if (value.ok() && value->isObject())
        return QJsonDocument(value->toObject());
    if (value.ok() && value->isArray())
        return QJsonDocument(value->toArray());
    if (error) {
        // Deep nesting is recognised only by the word "deeper" in the reader's detail text, and
        // the offset only by "at byte N" in it; without a match the offset is 0. A valid top-level
        // scalar such as "42" also gives IllegalValue at offset 0.
        const bool deep = !value.ok() && value.error().detail.contains(QLatin1String("deeper"));
        error->error = deep ? QJsonParseError::DeepNesting : QJsonParseError::IllegalValue;
        static const QRegularExpression at(QStringLiteral("at byte (\\d+)"));
        const QRegularExpressionMatch m
            = value.ok() ? QRegularExpressionMatch() : at.match(value.error().detail);
        error->offset = m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    return QJsonDocument();
}

} // namespace velmora
