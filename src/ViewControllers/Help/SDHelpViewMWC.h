#pragma once

#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Help/SupportDiagnostics.h"

#include <QColor>
#include <QSize>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QPushButton;

namespace velmora {

class MailComposer;
class MSDCustomTextView;
class SDUserDefaults;
class SupportMessageSender;

// The help window: the on-line help and contacts pages in the browser, a message to support
// (kept in the form until the server has taken it) and an e-mail to support with the log file
// and a diagnostics file attached.
//
// Thread: GUI thread; nothing here waits on the network or the database.
class SDHelpViewMWC : public BaseMWC
{
    Q_OBJECT

public:
    struct Services
    {
        SDUserDefaults *settings = nullptr;
        QNetworkAccessManager *network = nullptr;
        MailComposer *mail = nullptr;
        // The product web site, "https://host/" (http only for a loopback host).
        QString siteUrl;
        QString supportMailbox;
        // The support form's key; none when it is not configured.
        std::function<std::optional<QString>()> supportSecret;
        // Opens a web page in the desktop's browser.
        std::function<void(const QUrl &)> openUrl;
        // Gathers the diagnostics state and calls back on the GUI thread.
        std::function<void(std::function<void(SupportDiagnostics::State)>)> gatherState;
        // "logFile.log" and "logs/userInfo.log" in the data folder.
        QString logFilePath;
        QString userInfoPath;
    };

    static constexpr QSize kWindowSize { 480, 440 };
    // The message field's placeholder: its pixel size and grey.
    static constexpr int kPlaceholderPixelSize = 15;
    static QColor placeholderGrey() { return QColor::fromRgbF(0.6f, 0.6f, 0.6f); }

    explicit SDHelpViewMWC(Services services, QWidget *parent = nullptr);
    ~SDHelpViewMWC() override;

    MSDCustomTextView *helpTextField() const { return m_helpTextField; }
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *logsButton() const { return m_logsButton; }

    // "apptolink?action=<action>&language=<language>&amp;product=ios" on the site; invalid
    // unless the site is http or https.
    static QUrl pageUrl(const QString &siteUrl, const QString &action, const QString &language);

    void spravochniyClicked();
    void sluzbaHelpClicked();
    void sendTrouble();
    void sendLogs();

Q_SIGNALS:
    // A support message was answered (true: taken by the server).
    void troubleSent(bool ok);
    // The log e-mail was prepared or failed.
    void logsHandled(bool ok);

private:
    void openPage(const QString &action);
    // This build cannot post the form: says so and offers the e-mail with the logs.
    void tellFormUnavailable();

    Services m_services;
    MSDCustomTextView *m_helpTextField = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_logsButton = nullptr;
    SupportMessageSender *m_sender = nullptr;
};

} // namespace velmora
