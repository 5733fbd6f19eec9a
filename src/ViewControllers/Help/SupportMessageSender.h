#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;


namespace velmora {

// Posts a message to support as a form: "secret=…&email=…&message=…", every value
// percent-encoded so "&", "=" and "+" in the text arrive as typed. Success means HTTP 200.
// The failures are told apart so the person hears the real cause: another status or a
// redirect (never followed) means the site answered and refused; a network or TLS error or the
// 60 s time-out means no answer came; an address that may not be used means this build cannot
// send at all.
//
// Thread: GUI thread; the reply arrives through the network manager's events.
class SupportMessageSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 60000;

    enum class Outcome { Sent, NoAnswer, Refused, NotAllowed };

    explicit SupportMessageSender(QNetworkAccessManager &network, QObject *parent = nullptr);

    // The form body in UTF-8.
    static QByteArray formBody(const QString &secret, const QString &email, const QString &message);

    // The support address on the web site's host `siteUrl` ("https://host/"); invalid when the
    // host is neither https nor loopback http.
    static QUrl endpoint(const QString &siteUrl);

    // Sends once; `done` runs with the outcome (also for an address that may not be used).
    void send(const QUrl &url, const QByteArray &body, std::function<void(Outcome)> done);
    bool isSending() const { return m_reply != nullptr; }

private:
    QNetworkAccessManager &m_network;
    QPointer<QNetworkReply> m_reply;
};

} // namespace velmora
