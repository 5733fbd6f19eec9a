#pragma once

#include "Core/Network/Gzip.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

namespace velmora::test {

// A bare QNetworkAccessManager client that sends what the sync client sends (a gzip JSON body
// with "Content-Encoding: gzip" and a hand-set "Accept-Encoding: gzip") and waits for the
// reply on the event loop, so the fake server's tests see the server as the client will.
class PlainSyncClient
{
public:
    static constexpr int kDeadlineMs = 20000; // only catches hangs

    struct Outcome
    {
        bool finished = false;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        int status = 0;
        QByteArray body;
        QHash<QByteArray, QByteArray> headers; // names in lower case

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        // The body as a JSON object, inflated first when it is gzip.
        QJsonObject json() const
        {
            QByteArray bytes = body;
            if (Gzip::isGzip(bytes))
                bytes = Gzip::inflate(bytes).valueOr({});
            return QJsonDocument::fromJson(bytes).object();
        }
    };

    explicit PlainSyncClient(QUrl baseUrl, QString host = {})
        : m_baseUrl(std::move(baseUrl))
        , m_host(std::move(host))
    { }

    QNetworkAccessManager &manager() { return m_nam; }

    QNetworkReply *post(const QString &action, const QJsonObject &body, int transferTimeoutMs = 0)
    {
        QNetworkRequest request(
            QUrl(m_baseUrl.toString() + QStringLiteral("ver2/api.ashx?action=") + action));
        if (!m_host.isEmpty())
            request.setRawHeader("Host", m_host.toUtf8());
        request.setRawHeader("Content-Type", "charset=utf-8");
        request.setRawHeader("Accept-Encoding", "gzip");
        request.setRawHeader("Content-Encoding", "gzip");
        if (transferTimeoutMs > 0)
            request.setTransferTimeout(transferTimeoutMs);
        const QByteArray compressed
            = Gzip::compress(QJsonDocument(body).toJson(QJsonDocument::Compact)).valueOr({});
        request.setRawHeader("Content-Length", QByteArray::number(compressed.size()));
        return m_nam.post(request, compressed);
    }

    // Waits for the reply, takes it over and deletes it.
    static Outcome finish(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owner(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(kDeadlineMs);
        Outcome o;
        o.finished = reply->isFinished();
        o.error = reply->error();
        o.errorString = reply->errorString();
        o.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isOpen())
            o.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            o.headers.insert(name.toLower(), value);
        return o;
    }

    Outcome call(const QString &action, const QJsonObject &body, int transferTimeoutMs = 0)
    {
        return finish(post(action, body, transferTimeoutMs));
    }

private:
    QUrl m_baseUrl;
    QString m_host;
    QNetworkAccessManager m_nam;
};

} // namespace velmora::test
