/*
 * Turns a request's method, target, headers and raw body into the decoded fields tests read.
 * decode() splits the path from the query and picks the action: the "action" query item for
 * api.ashx, otherwise the last path segment. It inflates the body when its bytes are gzip,
 * whatever the headers say. It then tries JSON, and only if that fails reads form fields from a
 * multipart or URL-encoded body. Header lookups match names case-insensitively.
 */
#include "LocalServer/FakeHttpRequest.h"

#include "Core/Network/Gzip.h"

#include <QUrl>

namespace velmora::test {

namespace {

// The parameter of a header value such as `multipart/form-data; charset=utf-8; boundary=X`.
QByteArray headerParameter(const QByteArray &value, QByteArrayView name)
{
    for (const QByteArray &part : value.split(';')) {
        const QByteArray trimmed = part.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        // Parameter names are compared case-insensitively. For example `multipart/form-data;
        // boundary="ab"` with name "boundary" gives ab, without quotes. A missing parameter gives
        // an empty array.
        if (eq > 0 && trimmed.first(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            QByteArray v = trimmed.mid(eq + 1).trimmed();
            // A second value appended after a comma ("...~, charset=utf-8") is not part of it.
            if (const qsizetype comma = v.indexOf(','); comma >= 0)
                v.truncate(comma);
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

void parseUrlEncoded(const QByteArray &body, QMap<QString, QString> &form)
{
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // A pair without '=' becomes a key with an empty value. A repeated key keeps its last
        // value, as QMap::insert replaces.
        QByteArray key = eq < 0 ? pair : pair.first(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // '+' is turned into a space before percent-decoding, so "a=1+2&b=%2B" gives a "1 2" and b
        // "+".
        key.replace('+', ' ');
        value.replace('+', ' ');
        form.insert(QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value));
    }
}

void parseMultipart(const QByteArray &body, const QByteArray &boundary,
    QMap<QString, QString> &form, QList<FakeHttpRequest::FilePart> &files)
{
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        // pos points at a delimiter. Two dashes right after it mark the closing one, so parsing
        // ends there.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return; // closing delimiter
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return;
        // A part without a following delimiter, or without the blank line ending its headers,
        // stops parsing. Parts read so far are kept.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            return;
        QString name;
        QString fileName;
        bool isFile = false;
        QByteArray contentType;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = l.first(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                name = QString::fromUtf8(headerParameter(value, "name"));
                // A part counts as a file when its disposition has a filename parameter, even an
                // empty one. Otherwise its content becomes a form field.
                if (value.contains("filename=")) {
                    isFile = true;
                    fileName = QString::fromUtf8(headerParameter(value, "filename"));
                }
            } else if (key == "content-type") {
                contentType = value;
            }
        }
        // The content runs up to the CRLF before the next delimiter, so that CRLF is not part of
        // it.
        const QByteArray content = body.mid(headersEnd + 4, next - headersEnd - 4);
        if (isFile)
            files.append({ name, fileName, contentType, content });
        else
            form.insert(name, QString::fromUtf8(content));
        // Skipping the CRLF leaves pos on the next delimiter, which the loop's first step steps
        // over without searching again.
        pos = next + 2;
    }
}

} // namespace

QByteArray FakeHttpRequest::header(QByteArrayView name) const
{
    // Returns the first header of that name, or an empty array. headerValues() gives all of them,
    // in order.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeHttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> FakeHttpRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

FakeHttpRequest FakeHttpRequest::decode(int connectionId, QByteArray method, QByteArray target,
    QList<QPair<QByteArray, QByteArray>> headers, QByteArray rawBody)
{
    FakeHttpRequest r;
    r.connectionId = connectionId;
    r.method = std::move(method);
    r.target = std::move(target);
    r.headers = std::move(headers);
    r.rawBody = std::move(rawBody);

    const qsizetype question = r.target.indexOf('?');
    // The path is percent-decoded on its own. The query keeps its encoding until values are read
    // from it.
    r.path = QUrl::fromPercentEncoding(question < 0 ? r.target : r.target.first(question));
    if (question >= 0)
        r.query = QUrlQuery(QString::fromUtf8(r.target.mid(question + 1)));
    // For example "/x/api.ashx?action=Get%20All" gives "Get All", and "/sync/upload" gives
    // "upload".
    if (r.path.endsWith(QLatin1String("/api.ashx")))
        r.action = r.query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    else
        r.action = r.path.section(QLatin1Char('/'), -1);

    // The download request gzips its body without saying so, so the bytes decide, not the header.
    r.body = r.rawBody;
    // Checking the bytes rather than Content-Encoding lets an unlabelled gzip body be inflated. If
    // inflating fails, body stays the raw bytes and bodyError says why.
    if (Gzip::isGzip(r.rawBody)) {
        r.bodyWasGzip = true;
        if (auto inflated = Gzip::inflate(r.rawBody))
            r.body = *inflated;
        else
            r.bodyError = inflated.error().detail;
    } else if (r.header("Content-Encoding").contains("gzip")) {
        r.bodyError = QStringLiteral("Content-Encoding says gzip but the body is not gzip");
    }

    QJsonParseError error {};
    r.json = QJsonDocument::fromJson(r.body, &error);
    // A body that is not JSON leaves json null, which is what lets the form parsing below run.
    if (error.error != QJsonParseError::NoError)
        r.json = {};

    const QByteArray contentType = r.header("Content-Type");
    const QByteArray boundary = headerParameter(contentType, "boundary");
    // A body that parses as JSON is never read as form data, whatever its Content-Type. The
    // boundary is checked first, so multipart wins over the URL-encoded type.
    if (r.json.isNull() && !boundary.isEmpty())
        parseMultipart(r.body, boundary, r.form, r.files);
    else if (r.json.isNull() && contentType.contains("application/x-www-form-urlencoded"))
        parseUrlEncoded(r.body, r.form);
    return r;
}

} // namespace velmora::test
