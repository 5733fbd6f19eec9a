/*
 * Builds the help window from an injected Services bundle and routes its four actions. The two
 * link buttons make a URL with pageUrl and give it to openUrl. The send button posts the typed
 * text plus the device lines through SupportMessageSender, locking the form until the reply. The
 * logs button asks gatherState for a diagnostics snapshot, writes it to userInfoPath and opens a
 * mail with that file and the log file attached. The asynchronous callbacks guard on a QPointer.
 * sendLogs always ends with logsHandled; sendTrouble emits troubleSent except when the sender is
 * missing or busy.
 */
#include "ViewControllers/Help/SDHelpViewMWC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Platform/MailComposer/MailComposer.h"
#include "ViewControllers/Help/SupportMessageSender.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace velmora {

namespace {

QString helpText(const QString &key)
{
    return SDLocalization::localizedStringForKey(key);
}

// A flat, underlined push button with a pointing cursor, styled like a hyperlink; the object name
// lets it be found by name.
QPushButton *linkButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    button->setFont(font);
    return button;
}

} // namespace

SDHelpViewMWC::SDHelpViewMWC(Services services, QWidget *parent)
    : BaseMWC(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("SDHelpViewMWC"));
    setWindowTitle(helpText(QStringLiteral("STR_HELP")));
    resize(kWindowSize);
    setMinimumSize(kWindowSize);
    closeWithEscape();
    // With no network manager there is no sender, and sendTrouble then returns without doing
    // anything.
    if (m_services.network)
        m_sender = new SupportMessageSender(*m_services.network, this);

    auto *page = new BaseMVC;
    page->setObjectName(QStringLiteral("SDHelpViewMVC"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);

    auto *links = new QHBoxLayout;
    QPushButton *help = linkButton(QStringLiteral("helpLink"), helpText(QStringLiteral("STR_HELP")), page);
    QPushButton *contacts = linkButton(QStringLiteral("contactsLink"), helpText(QStringLiteral("STR_WRITE_TO_TECH_SUPPORT")), page);
    connect(help, &QPushButton::clicked, this, &SDHelpViewMWC::spravochniyClicked);
    connect(contacts, &QPushButton::clicked, this, &SDHelpViewMWC::sluzbaHelpClicked);
    links->addWidget(help);
    links->addWidget(contacts);
    links->addStretch(1);
    column->addLayout(links);

    // Plain text format, so localized strings that contain markup characters show literally.
    for (const char *key : { "STR_HELP_TEXT1", "STR_HELP_TEXT2" }) {
        auto *label = new QLabel(helpText(QString::fromLatin1(key)), page);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        column->addWidget(label);
    }

    m_helpTextField = new MSDCustomTextView(page);
    m_helpTextField->setObjectName(QStringLiteral("helpTextField"));
    m_helpTextField->setPlaceholderAttributedString(helpText(QStringLiteral("STR_HELP_TEXT3")));
    // The placeholder in the system font at 15 and a mid grey (white level 0.6).
    QFont fieldFont = m_helpTextField->font();
    fieldFont.setPixelSize(kPlaceholderPixelSize);
    m_helpTextField->setFont(fieldFont);
    QPalette fieldPalette = m_helpTextField->palette();
    // The grey is set for all three colour groups so the placeholder keeps its colour when the
    // window is inactive or the field is disabled.
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        fieldPalette.setColor(group, QPalette::PlaceholderText, placeholderGrey());
    m_helpTextField->setPalette(fieldPalette);
    // Stretch factor 1 gives the message field all the spare height.
    column->addWidget(m_helpTextField, 1);

    auto *buttons = new QHBoxLayout;
    m_logsButton = new QPushButton(helpText(QStringLiteral("STR_HELP_SEND_LOGS")), page);
    m_logsButton->setObjectName(QStringLiteral("logsButton"));
    m_sendButton = new QPushButton(helpText(QStringLiteral("STR_FEEDBACK_VL")), page);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setDefault(true);
    connect(m_logsButton, &QPushButton::clicked, this, &SDHelpViewMWC::sendLogs);
    connect(m_sendButton, &QPushButton::clicked, this, &SDHelpViewMWC::sendTrouble);
    buttons->addWidget(m_logsButton);
    buttons->addStretch(1);
    buttons->addWidget(m_sendButton);
    column->addLayout(buttons);

    setRootViewController(page);
}

SDHelpViewMWC::~SDHelpViewMWC() = default;

QUrl SDHelpViewMWC::pageUrl(const QString &siteUrl, const QString &action, const QString &language)
{
    QString base = siteUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // The suffix goes as "&amp;product=ios", entity and all, as the site has always received it.
    const QUrl url(base + QStringLiteral("apptolink?action=") + action
                   + QStringLiteral("&language=")
                   + QString::fromLatin1(QUrl::toPercentEncoding(language))
                   + QStringLiteral("&amp;product=ios"));
    const QString scheme = url.scheme();
    // A rejected URL comes back empty. E.g. an empty siteUrl gives "/apptolink?..." with no host
    // or scheme, so openPage opens nothing.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    return url;
}

void SDHelpViewMWC::openPage(const QString &action)
{
    const QUrl url = pageUrl(m_services.siteUrl, action, SDLocalization::currentLanguage().toLower());
    // Nothing happens when the URL was rejected or no opener is configured.
    if (url.isValid() && m_services.openUrl)
        m_services.openUrl(url);
}

void SDHelpViewMWC::spravochniyClicked()
{
    openPage(QStringLiteral("help"));
}

void SDHelpViewMWC::sluzbaHelpClicked()
{
    openPage(QStringLiteral("contacts"));
}

void SDHelpViewMWC::sendTrouble()
{
    // A missing sender or a post already in flight makes the click a silent no-op, with no signal.
    if (!m_sender || m_sender->isSending())
        return;
    const QVariant login = m_services.settings->value(SETTINGS_KEY::Login);
    const std::optional<QString> secret
        = m_services.supportSecret ? m_services.supportSecret() : std::nullopt;
    // The key is checked before the login, so a build without a key always shows the unavailable
    // notice, even with no login stored.
    if (!secret || secret->isEmpty()) {
        VLOG_I(QStringLiteral("the support form has no key configured"));
        tellFormUnavailable();
        Q_EMIT troubleSent(false);
        return;
    }
    // A missing login setting gives an invalid QVariant, whose type is not QString, so it takes
    // this path too.
    if (login.metaType().id() != QMetaType::QString) {
        Alerts::showErrorMessage(helpText(QStringLiteral("STR_ERROR_MESSAGE")));
        Q_EMIT troubleSent(false);
        return;
    }
    // The typed text, a line feed, then the five device lines.
    const QString message = m_helpTextField->toPlainText() + QLatin1Char('\n')
                          + SupportDiagnostics::deviceLines();
    const QByteArray body = SupportMessageSender::formBody(*secret, login.toString(), message);
    // The text stays editable-free until the answer, so what is sent is what stays on failure.
    m_sendButton->setEnabled(false);
    m_helpTextField->setReadOnly(true);
    QPointer<SDHelpViewMWC> self(this);
    using Outcome = SupportMessageSender::Outcome;
    // endpoint may return an empty URL; send then reports NotAllowed on the next event-loop turn
    // instead of posting.
    const QUrl endpoint = SupportMessageSender::endpoint(m_services.siteUrl);
    m_sender->send(endpoint, body, [self](Outcome outcome) {
        // If the window was closed before the reply arrived, the UI updates and the signal are
        // skipped.
        if (!self)
            return;
        self->m_sendButton->setEnabled(true);
        self->m_helpTextField->setReadOnly(false);
        // Each failure says its own cause; the typed text stays for another try.
        switch (outcome) {
        case Outcome::Sent:
            Alerts::showWarningMessage(helpText(QStringLiteral("STR_SUCCESS")));
            // Only a successful send clears the field; every other outcome keeps it for another
            // try.
            self->m_helpTextField->clear();
            break;
        case Outcome::NoAnswer:
            VLOG_W(QStringLiteral("the message to support got no answer"));
            Alerts::showErrorMessage(helpText(QStringLiteral("STR_ERROR_MESSAGE")));
            break;
        case Outcome::Refused:
            VLOG_W(QStringLiteral("the support site refused the message"));
            Alerts::showErrorMessage(helpText(QStringLiteral("STR_HELP_FORM_REFUSED")));
            break;
        case Outcome::NotAllowed:
            VLOG_W(QStringLiteral("the support form's address is neither https nor loopback"));
            self->tellFormUnavailable();
            break;
        }
        // true only for Sent, emitted after the alert is raised.
        Q_EMIT self->troubleSent(outcome == Outcome::Sent);
    });
}

void SDHelpViewMWC::tellFormUnavailable()
{
    // The form's key and address are agreed with the web site and are not part of every build:
    // no network is involved, so the person is told so and pointed to the e-mail with the logs,
    // which needs neither. The typed text stays for that e-mail.
    QString text = helpText(QStringLiteral("STR_HELP_FORM_UNAVAILABLE"));
    // Every "%@" in the localized text is replaced with the support mailbox.
    text.replace(QStringLiteral("%@"), m_services.supportMailbox);
    Alerts::showWarningMessage(text);
}

void SDHelpViewMWC::sendLogs()
{
    // Without a gatherer no mail is tried and no alert is shown; only logsHandled(false) goes out.
    if (!m_services.gatherState) {
        Q_EMIT logsHandled(false);
        return;
    }
    // Stays disabled until the gatherer calls back, so a second click cannot start another gather.
    m_logsButton->setEnabled(false);
    QPointer<SDHelpViewMWC> self(this);
    m_services.gatherState([self](SupportDiagnostics::State state) {
        if (!self)
            return;
        self->m_logsButton->setEnabled(true);
        const Services &services = self->m_services;
        const QString text = SupportDiagnostics::text(*services.settings, state);
        // The folder is created first. A failed write is only logged, and the mail is still tried
        // with whatever lies at that path.
        QDir().mkpath(QFileInfo(services.userInfoPath).absolutePath());
        QSaveFile file(services.userInfoPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            VLOG_W(QStringLiteral("the diagnostics file could not be written"));
        // Only these two go: the "logs" folder also holds request copies.
        const QStringList attachments { services.userInfoPath, services.logFilePath };
        // A missing composer, a failed canSend or a failed compose all show the not-sent alert and
        // report false; compose is tried only after canSend succeeds.
        const bool ok = services.mail && services.mail->canSend(attachments)
                     && services.mail->compose({ services.supportMailbox },
                                               QStringLiteral("Send logs from Velmora"), attachments);
        if (!ok)
            Alerts::showErrorMessage(helpText(QStringLiteral("STR_HELP_LOGS_NOT_SENT")));
        Q_EMIT self->logsHandled(ok);
    });
}

} // namespace velmora
