#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace velmora::test {

// One request as the fake sync server received it, with its body decoded for assertions:
// inflated when it was gzip (whatever "Content-Encoding" said), parsed as JSON when it is JSON,
// and split into fields when it is a URL-encoded or multipart form.
struct FakeHttpRequest
{
    struct FilePart
    {
        QString fieldName;
        QString fileName;
        QByteArray contentType;
        QByteArray data;
    };

    // Which accepted TCP connection carried the request, counting from 1.
    int connectionId = 0;
    QByteArray method;
    QByteArray target; // as on the request line: path and query
    QString path; // percent-decoded path, e.g. "/ver2/api.ashx"
    QUrlQuery query;
    // "action" of ".../api.ashx?action=X" (X), else the last path segment ("FotoHandler.ashx").
    QString action;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
    QByteArray rawBody; // as on the wire
    QByteArray body; // inflated when the wire body was gzip
    bool bodyWasGzip = false;
    QString bodyError; // why a gzip body could not be inflated; empty when it could
    QJsonDocument json; // null when the body is not JSON
    QMap<QString, QString> form;
    QList<FilePart> files;

    // First value of a header, names compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    QJsonObject jsonObject() const { return json.object(); }

    // Fills everything derived from the request line, headers and raw body.
    static FakeHttpRequest decode(int connectionId, QByteArray method, QByteArray target,
        QList<QPair<QByteArray, QByteArray>> headers, QByteArray rawBody);
};

} // namespace velmora::test
