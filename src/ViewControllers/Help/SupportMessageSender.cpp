#include "ViewControllers/Help/SupportMessageSender.h"

#include "Core/Utils/Constants.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace velmora {

SupportMessageSender::SupportMessageSender(QNetworkAccessManager &network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{ }

QByteArray SupportMessageSender::formBody(const QString &secret, const QString &email,
    const QString &message)
{
    // QUrlQuery would leave "+" as it is, which a form decoder reads as a space.
    return QByteArrayLiteral("secret=") + QUrl::toPercentEncoding(secret)
         + QByteArrayLiteral("&email=") + QUrl::toPercentEncoding(email)
         + QByteArrayLiteral("&message=") + QUrl::toPercentEncoding(message);
}

QUrl SupportMessageSender::endpoint(const QString &siteUrl)
{
    QString base = siteUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QUrl url(base + QStringLiteral("api2.0?module=mail&action=sendtosupport"));
    if (!url.isValid() || !Constants::isSecureOrLoopback(url))
        return {};
    return url;
}

void SupportMessageSender::send(const QUrl &url, const QByteArray &body,
    std::function<void(Outcome)> done)
{
    if (!url.isValid() || !Constants::isSecureOrLoopback(url)) {
        QTimer::singleShot(0, this, [done] { done(Outcome::NotAllowed); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // A redirect would post the e-mail, the message and the form key to another address while
    // the user is told it was sent: a 3xx is a failure like any other status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_network.post(request, body);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        reply->deleteLater();
        m_reply = nullptr;
        // A status means the site answered, whatever Qt reports for it as an error.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && reply->error() == QNetworkReply::NoError)
            done(Outcome::Sent);
        else if (status > 0)
            done(Outcome::Refused);
        else
            done(Outcome::NoAnswer);
    });
}

} // namespace velmora
