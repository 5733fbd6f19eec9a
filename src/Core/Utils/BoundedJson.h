#pragma once

#include "Core/Utils/JsonEventReader.h"
#include "Core/Utils/Result.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

class QIODevice;
struct QJsonParseError;

namespace velmora {

// Reads server JSON into Qt's JSON values through JsonEventReader: without recursion, refusing
// nesting deeper than kMaxDepth and any value with a fault (text that is not UTF-8, a lone
// surrogate, a number out of range), each with a clear error. Use it in place of
// QJsonDocument::fromJson for anything that came from outside.
//
// Values are as QJsonDocument::fromJson makes them: integer literals that fit 64 bits are
// integers, other numbers doubles; of duplicate keys the last one counts.
//
// Thread: plain functions of their arguments; any thread.
class BoundedJson
{
public:
    static constexpr int kMaxDepth = 512;

    // Any JSON value; Error::Kind::Parse with the reason when the text is none.
    static Result<QJsonValue> parse(
        QByteArrayView text, JsonEventReader::Limits limits = defaultLimits());
    static Result<QJsonValue> parse(
        QIODevice &device, JsonEventReader::Limits limits = defaultLimits());
    // A JSON object (Error::Kind::Parse for anything else).
    static Result<QJsonObject> parseObject(
        QByteArrayView text, JsonEventReader::Limits limits = defaultLimits());

    // A drop-in for QJsonDocument::fromJson: an object or an array at the top, else a null
    // document and, in `error`, QJsonParseError::DeepNesting for nesting past the limit, or
    // IllegalValue with its offset for anything else.
    static QJsonDocument document(QByteArrayView text, QJsonParseError *error = nullptr);

    static JsonEventReader::Limits defaultLimits()
    {
        JsonEventReader::Limits limits;
        limits.maxDepth = kMaxDepth;
        return limits;
    }
};

} // namespace velmora
