/*
 * The first authorization page: a welcome title, a button that opens the e-mail page, an Apple ID
 * button shown only when the authorizer is available, and a note whose terms and privacy links go
 * to openLink. Building the page also runs the first-open bookkeeping once per computer. Apple ID
 * sign-in has two paths. A credential with an e-mail creates the account on the server, then
 * switches accounts and opens a session with the returned password. A credential without one asks
 * the server for the account by Apple user id, then switches and opens a session-only sign-in.
 * Every later callback holds the page by QPointer, because the page may be gone by then; the
 * settings writes happen either way.
 */
#include "ViewControllers/Authorize/SignUpMVC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/MSDCustomLabel.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDCreateUserRequestJSON.h"
#include "Core/Sync/SDCreateUserResponseJSON.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/Utils/Constants.h"
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

// Looks up a localized string by a key given as a Latin-1 C string.
QString signUpText(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// Queues the work on the application object's thread, so sync callbacks touch windows and alerts
// only from the GUI thread. Because the connection is queued, the work runs later even when called
// from the GUI thread.
void onGui(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Shared form-post setup: a 60-second transfer timeout, redirects handed back as replies instead
// of being followed, and a url-encoded form content type.
QNetworkRequest formRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

} // namespace

SignUpMVC::SignUpMVC(QWidget *parent)
    : BaseMVC(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(60, 60, 60, 40);
    column->setSpacing(16);

    // "Welcome back" only for someone who has been here before: the first opening on this
    // computer (no client identifier stored yet) is greeted as a newcomer.
    const bool firstOpen
        = !AuthorizeServices::shared().userDefaults().value(K::clientUidForEvents).isValid();
    auto *title = new MSDCustomLabel(
        firstOpen ? QStringLiteral("STR_ONBOARDING_WELCOME") : QStringLiteral("STR_WELCOME_BACK"),
        this);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPointSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    QPalette white = title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(white);
    column->addStretch(2);
    column->addWidget(title);
    column->addStretch(1);

    m_continueEmail = new MSDCustomButton(QStringLiteral("STR_CONTINUE_EMAIL"), this);
    m_continueEmail->setObjectName(QStringLiteral("continueEmail"));
    m_continueEmail->setMomentary(true);
    m_continueEmail->setButtonColor(Qt::white);
    m_continueEmail->setActiveButtonColor(QColor(Qt::white));
    m_continueEmail->setTextColor(Qt::black);
    m_continueEmail->setFixedSize(250, 42);
    m_continueEmail->setCornerRadius(21);
    // Puts a leading space before the localized caption.
    m_continueEmail->setText(QStringLiteral(" ") + m_continueEmail->text());
    column->addWidget(m_continueEmail, 0, Qt::AlignHCenter);
    connect(m_continueEmail, &QAbstractButton::clicked, this, &SignUpMVC::continueWithEmail);

    m_appleButton = new MSDCustomButton(QStringLiteral("STR_CONTINUE_APPLEID"), this);
    m_appleButton->setObjectName(QStringLiteral("appleButton"));
    m_appleButton->setMomentary(true);
    m_appleButton->setButtonColor(Qt::white);
    m_appleButton->setTextColor(Qt::black);
    m_appleButton->setFixedSize(250, 42);
    m_appleButton->setCornerRadius(21);
    column->addWidget(m_appleButton, 0, Qt::AlignHCenter);
    connect(m_appleButton, &QAbstractButton::clicked, this, &SignUpMVC::handleLogInWithAppleID);
    // Without the service the button would only fail.
    m_appleButton->setVisible(AuthorizeServices::shared().authorizer().isAvailable());

    column->addStretch(2);
    m_regInfoText = new MSDCustomLabel(QString(), this);
    m_regInfoText->setObjectName(QStringLiteral("regInfoText"));
    m_regInfoText->setWordWrap(true);
    m_regInfoText->setAlignment(Qt::AlignCenter);
    m_regInfoText->setTextFormat(Qt::RichText);
    // The label never opens links itself; linkActivated passes each one to the services' openLink,
    // whose result is ignored.
    m_regInfoText->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_regInfoText->setOpenExternalLinks(false);
    m_regInfoText->setPalette(white);
    m_regInfoText->setText(registrationNoteHtml(AuthorizeServices::shared().siteUrl));
    connect(m_regInfoText, &QLabel::linkActivated, this, [](const QString &link) {
        static_cast<void>(AuthorizeServices::shared().openLink(QUrl(link)));
    });
    column->addWidget(m_regInfoText);

    // This must run after the title has been chosen. The title reads the client identifier before
    // this call stores it, so swapping the order would greet a first opening as a return.
    firstOpenBookkeeping();
}

// Turns every link text found inside the rules note into a link, left to right, and HTML-escapes
// everything else. Example: for the note "Accept Terms and Privacy", "Terms" sits at 7 (length 5)
// and "Privacy" at 17, giving "Accept <a…>Terms</a> and <a…>Privacy</a>".
QString SignUpMVC::registrationNoteHtml(const QString &siteUrl)
{
    const QString note = signUpText("STR_Reg_rules");
    const QString language = signUpText("STR_LANGUAGE").toLower();
    struct LinkPart
    {
        QString text;
        QString action;
    };
    const LinkPart parts[] = { { signUpText("STR_Reg_rules_lic"), QStringLiteral("terms") },
        { signUpText("STR_Reg_rules_privicy"), QStringLiteral("privacy") } };
    struct Span
    {
        qsizetype at;
        qsizetype length;
        QString url;
    };
    std::vector<Span> spans;
    for (const LinkPart &part : parts) {
        // A link text that is empty or absent from the note adds no span, and its words stay
        // plain.
        const qsizetype at = part.text.isEmpty() ? -1 : note.indexOf(part.text);
        if (at < 0)
            continue;
        const QString url = siteUrl + QStringLiteral("apptolink?action=") + part.action
            + QStringLiteral("&language=") + QString::fromLatin1(QUrl::toPercentEncoding(language))
            + QStringLiteral("&amp;product=ios");
        // A URL that QUrl rejects leaves its text plain instead of emitting a broken link.
        if (!QUrl(url).isValid())
            continue;
        spans.push_back({ at, part.text.size(), url });
    }
    // Sorting by position allows one forward pass.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.at < b.at; });
    QString html;
    qsizetype from = 0;
    for (const Span &span : spans) {
        // A span that starts inside the previous link is dropped, so links never nest or overlap.
        if (span.at < from)
            continue;
        html += note.mid(from, span.at - from).toHtmlEscaped();
        html += QStringLiteral("<a style=\"color:white\" href=\"") + span.url.toHtmlEscaped()
            + QStringLiteral("\">") + note.mid(span.at, span.length).toHtmlEscaped()
            + QStringLiteral("</a>");
        from = span.at + span.length;
    }
    // The text after the last link, or the whole note when there are no spans.
    html += note.mid(from).toHtmlEscaped();
    return html;
}

// Fills the [Login] placeholder with the login and the [Password] placeholder with eight bullets,
// so the real password never reaches the message.
QString SignUpMVC::welcomeText(const QString &templateText, const QString &login)
{
    QString text = templateText;
    text.replace(QStringLiteral("[Login]"), login);
    text.replace(QStringLiteral("[Password]"), QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"));
    return text;
}

// Builds the account name, with "Error" standing in for any missing part. Example: given "Ann" and
// no family name gives "Ann Error"; no name components at all gives "Error Error".
QString SignUpMVC::appleName(const AppleIdCredential &credential)
{
    const QString error = QStringLiteral("Error");
    if (!credential.hasNameComponents)
        return error + QLatin1Char(' ') + error;
    return credential.givenName.value_or(error) + QLatin1Char(' ')
        + credential.familyName.value_or(error);
}

// Example: a 2880×1800 screen gives "system=mac&res=2880x1800".
QByteArray SignUpMVC::clientInfoBody(const QSize &pixels)
{
    return QByteArrayLiteral("system=mac&res=") + QByteArray::number(pixels.width()) + 'x'
        + QByteArray::number(pixels.height());
}

// Runs only while no client identifier is stored. The identifier, an upper-case UUID without
// braces, is written before any request, so a failed request below is not retried on a later
// opening.
void SignUpMVC::firstOpenBookkeeping()
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    SDUserDefaults &defaults = services.userDefaults();
    if (defaults.value(K::clientUidForEvents).isValid())
        return;
    defaults.setValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        K::clientUidForEvents);
    if (services.postEvent)
        services.postEvent(QStringLiteral("firstopen"), signUpText("STR_LANGUAGE"));
    const std::optional<QSize> pixels
        = services.screenPixelSize ? services.screenPixelSize() : std::nullopt;
    const QUrl url(services.webApiUrl + QStringLiteral("api/user/getinfobycid"));
    // With no screen size, or a URL that is neither secure nor loopback, only the identifier and
    // the event are recorded.
    if (!pixels || !Constants::isSecureOrLoopback(url))
        return;
    const QByteArray body = clientInfoBody(*pixels);
    VLOG_I(QString::fromUtf8(body));
    QNetworkReply *reply = services.manager()->post(formRequest(url), body);
    // The reply is the context object, so the handler cannot outlive it. An empty body leaves
    // cidIdentificator unset.
    connect(reply, &QNetworkReply::finished, reply, [reply] {
        reply->deleteLater();
        const QByteArray data = reply->readAll();
        if (data.isEmpty())
            return;
        const QString text = QString::fromUtf8(data);
        // The identifier itself stays out of the log, which is mailed to support.
        VLOG_I(QStringLiteral("cidIdentificator: <set>"));
        AuthorizeServices::shared().userDefaults().setValue(text, K::cidIdentificator);
    });
}

void SignUpMVC::continueWithEmail()
{
    AuthorizeMWC::switchPage(this, AuthorizeMWC_TYPE::SignIn);
}

void SignUpMVC::handleLogInWithAppleID()
{
    // The page may be destroyed before the authorizer answers. A cancelled or failed authorization
    // (no credential) does nothing.
    QPointer<SignUpMVC> page = this;
    AuthorizeServices::shared().authorizer().authorize(
        [page](const std::optional<AppleIdCredential> &credential) {
            if (page && credential)
                page->didCompleteWithAuthorization(*credential);
        });
}

void SignUpMVC::didCompleteWithAuthorization(const AppleIdCredential &credential)
{
    // A credential that carries an e-mail is registered as a new account; without one, the server
    // is asked which account the Apple user id belongs to.
    if (credential.email)
        registerWithApple(credential);
    else
        lookUpAppleId(credential.user);
}

void SignUpMVC::registerWithApple(const AppleIdCredential &credential)
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    auto request = std::make_shared<SDCreateUserRequestJSON>(appleName(credential), std::nullopt,
        *credential.email, std::nullopt, std::nullopt, std::nullopt, credential.user,
        services.context());
    // The user id is copied because the credential reference does not outlive this call.
    QPointer<SignUpMVC> page = this;
    const QString user = credential.user;
    request->startWithSaveToDataJSON(
        services.manager(),
        [page, user](const std::shared_ptr<SDSoapResponseJSON> &reply) {
            const auto created = std::dynamic_pointer_cast<SDCreateUserResponseJSON>(reply);
            const std::optional<QString> email = created ? created->email() : std::nullopt;
            const std::optional<QString> password = created ? created->password() : std::nullopt;
            // Only a reply that carries the account moves on to the onboarding.
            if (!email || !password)
                return;
            // The new account exists: only now may the previous one's data go, and only then
            // is the new account stored, so the wipe's reset of the settings cannot take it.
            const QString login = *email;
            const QString secret = *password;
            AuthorizeServices::shared().switchAccountThen(login, true, [page, user, login, secret] {
                // A static function, so storing the account and opening the session happen even if
                // the page has closed meanwhile.
                signInAfterAppleRegistration(page, user, login, secret);
            });
        },
        [](const Error &error) {
            // A failed registration clears the stored password and login, so no half-created
            // account is left stored, and the reason is shown along with the Apple ID error text.
            SDUserDefaults &defaults = AuthorizeServices::shared().userDefaults();
            defaults.setValue(QVariant(), K::Password);
            defaults.setLogin(std::nullopt);
            Alerts::showErrorMessage(
                error.detail + QLatin1Char('\n') + signUpText("STR_WELCOME_WITH_APPLEID_ERROR"));
        });
}

// Runs after the account switch. It moves to the start views if the page still exists, then stores
// the login and password, the Apple user id and the cloud "login" key. The startup wizard flag is
// set before the session request, so it is already set when the sync answers.
void SignUpMVC::signInAfterAppleRegistration(const QPointer<SignUpMVC> &page, const QString &user,
    const QString &login, const QString &secret)
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    SDUserDefaults &defaults = services.userDefaults();
    if (page)
        AuthorizeMWC::switchPage(page, AuthorizeMWC_TYPE::StartViews);
    defaults.setDic({ { K::Login, login }, { K::Password, secret } });
    defaults.setValue(user, K::uniqueAppleIDIdentifier);
    services.cloud().setString(QStringLiteral("login"), login);
    services.cloud().synchronize();
    // The push token is registered only when both the hook and a device token exist.
    if (services.registerPushToken && ServerAPI::deviceToken())
        services.registerPushToken(login);
    showStartupWizard() = true;
    // The first callback only writes settings: it resets the login through setLogin and writes the
    // login and password pair again. The other two hop with onGui before touching windows or
    // alerts.
    services.serverAPI().createSessionAndSync(login, secret, false,
        [login, secret](const SyncTransport::Reply &) {
            SDUserDefaults &defaults = AuthorizeServices::shared().userDefaults();
            defaults.setLogin(std::nullopt);
            defaults.setDic({ { K::Login, login }, { K::Password, secret } });
        },
        [login](const SyncTransport::Reply &) {
            onGui([login] {
                const AuthorizeServices &services = AuthorizeServices::shared();
                if (services.showMainWindow)
                    services.showMainWindow();
                if (services.postEvent)
                    services.postEvent(QStringLiteral("signup_appleid"), login);
                const QString text = welcomeText(signUpText("STR_WELCOME_WITH_APPLEID"), login);
                Alerts::showInfoMessage(signUpText("STR_SUCCESS"), text);
            });
        },
        [](const Error &error) {
            onGui([error] {
                Alerts::showErrorMessage(
                    error.detail + QLatin1Char('\n') + signUpText("STR_WELCOME_WITH_APPLEID_ERROR"));
            });
        });
}

// Asks the server for the account by Apple user id. A URL that is invalid, or neither secure nor
// loopback, ends the attempt silently.
void SignUpMVC::lookUpAppleId(const QString &user)
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    QUrl url(services.context().syncUrl() + QStringLiteral("velmora/api/getinfobyappleid.ashx"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appleid"),
        QString::fromLatin1(QUrl::toPercentEncoding(user)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!url.isValid() || !Constants::isSecureOrLoopback(url))
        return;
    QNetworkRequest request = formRequest(url);
    QNetworkReply *reply = services.manager()->get(request);
    QPointer<SignUpMVC> page = this;
    // An empty body ends the attempt without a message. A body that lacks any of the string fields
    // email, name or uid_session shows the Apple ID error, but only while the page exists.
    connect(reply, &QNetworkReply::finished, reply, [page, reply, user] {
        reply->deleteLater();
        const QByteArray data = reply->readAll();
        if (data.isEmpty())
            return;
        const QJsonObject answer = QJsonDocument::fromJson(data).object();
        const QJsonValue email = answer.value(QStringLiteral("email"));
        if (!email.isString() || !answer.value(QStringLiteral("name")).isString()
            || !answer.value(QStringLiteral("uid_session")).isString()) {
            if (page)
                Alerts::showErrorMessage(signUpText("STR_WELCOME_WITH_APPLEID_ERROR"));
            return;
        }
        // The server knows the account and gave it a session: the previous account's data may
        // go now, before this account is stored.
        const QString login = email.toString();
        // The false flag distinguishes this from the registration path's switch, which passes
        // true.
        AuthorizeServices::shared().switchAccountThen(
            login, false, [page, user, login] { signInWithAppleSession(page, user, login); });
    });
}

// Signs in with the session the server already holds: no login or password is sent, only the Apple
// user id and login stored here. The page shows Loading meanwhile.
void SignUpMVC::signInWithAppleSession(
    const QPointer<SignUpMVC> &page, const QString &user, const QString &login)
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    SDUserDefaults &defaults = services.userDefaults();
    if (page)
        AuthorizeMWC::switchPage(page, AuthorizeMWC_TYPE::Loading);
    defaults.setValue(user, K::uniqueAppleIDIdentifier);
    defaults.setValue(login, K::Login);
    services.serverAPI().createSessionAndSync(std::nullopt, std::nullopt, true,
        [login](const SyncTransport::Reply &) {
            const AuthorizeServices &services = AuthorizeServices::shared();
            services.userDefaults().setLogin(std::nullopt);
            signInNow() = true;
            onGui([login] {
                const AuthorizeServices &services = AuthorizeServices::shared();
                if (services.registerPushToken && ServerAPI::deviceToken())
                    services.registerPushToken(login);
                if (services.postEvent)
                    services.postEvent(QStringLiteral("signip_appleid"), login);
            });
        },
        {},
        [](const Error &error) {
            // Server errors with codes 3, 10 or 11 count as a refused sign-in: the stored login is
            // removed and the server's text is shown.
            const bool credentials = error.kind == Error::Kind::Server
                && (error.code == 3 || error.code == 10 || error.code == 11);
            if (credentials) {
                // Never into the main window on a refused sign-in.
                AuthorizeServices::shared().userDefaults().setValue(QVariant(), K::Login);
                onGui([error] { Alerts::showErrorMessage(error.detail); });
            } else {
                // Any other failure takes the success path's steps (setLogin reset and signInNow
                // raised), so the sign-in still goes ahead.
                AuthorizeServices::shared().userDefaults().setLogin(std::nullopt);
                signInNow() = true;
            }
        });
}

} // namespace velmora
