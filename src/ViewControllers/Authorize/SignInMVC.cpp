#include "ViewControllers/Authorize/SignInMVC.h"

#include "Controls/Alerts.h"
#include "Controls/AlertPresenter.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/Palette.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Network/Gzip.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDCreateUserRequestJSON.h"
#include "Core/Sync/SDSoapResponseJSON.h"
#include "Core/Sync/SDTransportError.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/Utils/Constants.h"
#include "Core/Utils/StringUtils.h"
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

constexpr int kRowWidth = 300;
constexpr int kSignInRowHeight = 44;
constexpr int kLoginTop = 200;
constexpr int kBannerHeight = 40;
constexpr int kRemovingNoteHeight = 60;

QString signInText(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

QFrame *row(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame->setPalette(palette);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 4, 12, 4);
    return frame;
}

void styleField(QLineEdit *field)
{
    field->setFrame(false);
    field->setMinimumHeight(30);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    field->setPalette(palette);
}

QProgressBar *spinner(QWidget *parent, const char *name)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setTextVisible(false);
    bar->setRange(0, 1);
    bar->setFixedSize(40, 6);
    bar->hide();
    return bar;
}

void start(QProgressBar *bar)
{
    bar->setRange(0, 0);
    bar->show();
}

void stop(QProgressBar *bar)
{
    bar->setRange(0, 1);
    bar->hide();
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// Server and error texts as the alerts show them; the code's key when a text is missing. A
// failure to reach the server says why, in the interface language.
QString describe(const Error &error)
{
    if (SDTransportError::isInDomain(error))
        return SDTransportError::localizedDescription(error.code);
    if (!error.detail.isEmpty())
        return error.detail;
    switch (error.code) {
    case 3:
        return signInText("STR_ERROR_INVALID_NAME_OR_PASSWORD");
    case 10:
        return signInText("STR_ERROR_USER_EXIST");
    case 11:
        return signInText("STR_ERROR_FORMAT_EMAIL");
    default:
        return QString::number(error.code);
    }
}

bool isCredentialsError(const Error &error)
{
    return error.kind == Error::Kind::Server
        && (error.code == 3 || error.code == 10 || error.code == 11);
}

// "Warning!" with one "OK", in the interface language: the check's and the follow-up session's
// notice.
void showWarningAlert(const QString &text)
{
    AlertPresenter::Request request;
    request.style = AlertPresenter::Style::Warning;
    request.messageText = SDLoc::STR_ALERT_WARNING();
    request.informativeText = text;
    request.buttons = { SDLoc::STR_OK() };
    static_cast<void>(Alerts::presenter().runModal(request));
}

// A sign-in's run must be the one that runs: a run already going would drop its credentials
// and callbacks and leave the page spinning, so it is cancelled first.
// The sign-out also forgets the session id in memory, so the run begins with a new session, and
// drops the previous session's channel, which would go on applying that session's changes.
// The run wipes the previous account's data once the session proves the account: it starts
// after a sign-out's wipe still waiting for that account's writes, and after those writes, and
// once a wipe still decided (one the database refused) is done (WipeQueue), so neither that
// wipe nor such a write lands in the new account's data.
void startSignInRun(std::function<void()> start)
{
    AuthorizeServices::shared().signInThen(std::move(start));
}

// Work from the sync thread onto the GUI thread, in the order it was sent.
void onGui(QObject *context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace

SignInMVC::SignInMVC(QWidget *parent)
    : BaseMVC(parent)
{
    m_back = new MSDCustomButton(QStringLiteral("STR_BACK"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setMomentary(true);
    m_back->setButtonColor(Qt::transparent);
    m_back->setTextColor(Qt::white);
    m_back->setGeometry(20, 20, 80, 28);
    connect(m_back, &QAbstractButton::clicked, this, &SignInMVC::backToStart);

    m_title = new QLabel(signInText("STR_LOGIN"), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(22);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(titlePalette);

    m_loginRow = row(this, "v_login");
    m_login = new MSDCustomTextField(QStringLiteral("STR_SIGN_PLACEHOLDER"), m_loginRow);
    m_login->setObjectName(QStringLiteral("tf_login"));
    styleField(m_login);
    m_successEmail = new QLabel(QStringLiteral("\u2713"), m_loginRow);
    m_successEmail->setObjectName(QStringLiteral("iv_successEmail"));
    QPalette markPalette = m_successEmail->palette();
    markPalette.setColor(QPalette::WindowText, QColor(QStringLiteral("#2e9e48")));
    m_successEmail->setPalette(markPalette);
    m_successEmail->hide();
    m_checkSpinner = spinner(m_loginRow, "pi_emailSuccessRequest");
    m_loginRow->layout()->addWidget(m_login);
    m_loginRow->layout()->addWidget(m_checkSpinner);
    m_loginRow->layout()->addWidget(m_successEmail);

    m_nameRow = row(this, "v_name");
    m_name = new MSDCustomTextField(QStringLiteral("STR_NAME"), m_nameRow);
    m_name->setObjectName(QStringLiteral("tf_name"));
    styleField(m_name);
    m_nameRow->layout()->addWidget(m_name);
    m_nameRow->hide();

    m_passwordRow = row(this, "v_password");
    m_password = new MSDCustomSecureTextField(QStringLiteral("STR_PASSWORD"), m_passwordRow);
    m_password->setObjectName(QStringLiteral("stf_password"));
    styleField(m_password);
    m_passwordRow->layout()->addWidget(m_password);
    m_passwordRow->hide();

    m_success = new MSDCustomButton(QStringLiteral("STR_ENTER"), this);
    m_success->setObjectName(QStringLiteral("b_success"));
    m_success->setMomentary(true);
    m_success->setButtonColor(QColor(QStringLiteral("#E9653B")));
    m_success->setActiveButtonColor(QColor(QStringLiteral("#E9653B")));
    m_success->setTextColor(Qt::white);
    m_success->setCornerRadius(8);
    m_success->hide();
    connect(m_success, &QAbstractButton::clicked, this, &SignInMVC::signIn);
    m_enterSpinner = spinner(this, "cpi_enter");

    m_forgot = new MSDCustomButton(QStringLiteral("STR_FORGOT_PASSWORD"), this);
    m_forgot->setObjectName(QStringLiteral("b_forgorPassword"));
    m_forgot->setMomentary(true);
    m_forgot->setButtonColor(Qt::transparent);
    m_forgot->setTextColor(Qt::white);
    m_forgot->hide();
    connect(m_forgot, &QAbstractButton::clicked, this, &SignInMVC::forgotPassword);

    m_errorContainer = new QFrame(this);
    m_errorContainer->setObjectName(QStringLiteral("v_errorContainer"));
    m_errorContainer->setAutoFillBackground(true);
    QPalette bannerPalette = m_errorContainer->palette();
    bannerPalette.setColor(QPalette::Window, QColor(QStringLiteral("#333333")));
    m_errorContainer->setPalette(bannerPalette);
    auto *bannerLayout = new QHBoxLayout(m_errorContainer);
    bannerLayout->setContentsMargins(12, 4, 12, 4);
    m_errorMessage = new QLabel(m_errorContainer);
    m_errorMessage->setObjectName(QStringLiteral("l_errorMessage"));
    m_errorMessage->setTextFormat(Qt::PlainText);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setAlignment(Qt::AlignCenter);
    QPalette errorPalette = m_errorMessage->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::white);
    m_errorMessage->setPalette(errorPalette);
    bannerLayout->addWidget(m_errorMessage);
    m_errorContainer->hide();

    m_removingNote = new QLabel(SDLoc::STR_OLD_ACCOUNT_DATA_REMOVING(), this);
    m_removingNote->setObjectName(QStringLiteral("l_removingOldData"));
    m_removingNote->setTextFormat(Qt::PlainText);
    m_removingNote->setWordWrap(true);
    m_removingNote->setAlignment(Qt::AlignCenter);
    QPalette notePalette = m_removingNote->palette();
    notePalette.setColor(QPalette::WindowText, Qt::white);
    m_removingNote->setPalette(notePalette);
    m_removingNote->hide();
    connect(&WipeQueue::shared(), &WipeQueue::removingDataChanged, this,
        &SignInMVC::updateRemovingNote);
    // Each refusal may be the mark that cannot be removed.
    connect(&WipeQueue::shared(), &WipeQueue::workRefused, this, &SignInMVC::updateRemovingNote);

    m_login->acceptResponder = [this] { setBorders(2, 0, 0); };
    m_password->acceptResponder = [this] { setBorders(0, 2, 0); };
    m_name->acceptResponder = [this] { setBorders(0, 0, 2); };
    m_login->endEditing_handler = [this](std::optional<qreal>, std::optional<QString>) {
        okButton();
    };
    m_name->endEditing_handler = [this](std::optional<qreal>, std::optional<QString>) {
        if (m_password->text().size() > 7) {
            signIn();
        } else {
            QTimer::singleShot(0, m_password, qOverload<>(&QWidget::setFocus));
            showErrorMessage(signInText("STR_PASSWORD"));
        }
    };
    connect(m_password, &QLineEdit::returnPressed, this, &SignInMVC::returnDidClicked);

    // The stored account's e-mail is offered again, never its password: after a sign-out the
    // person at the machine proves the account again, and typing starts in an empty field.
    SDUserDefaults &defaults = AuthorizeServices::shared().userDefaults();
    if (const auto stored = defaults.stringValue(K::Login); stored && !stored->isEmpty())
        m_login->setText(*stored);

    setBorders(0, 0, 0);
    layoutRows();
    updateRemovingNote();
}

SignInMVC::~SignInMVC() = default;

void SignInMVC::viewDidLoad()
{
    BaseMVC::viewDidLoad();
    QTimer::singleShot(0, m_login, qOverload<>(&QWidget::setFocus));
}

void SignInMVC::resizeEvent(QResizeEvent *event)
{
    BaseMVC::resizeEvent(event);
    layoutRows();
}

void SignInMVC::layoutRows()
{
    const int left = (width() - kRowWidth) / 2;
    m_title->setGeometry(left - 40, 110, kRowWidth + 80, 50);
    m_loginRow->setGeometry(left, kLoginTop, kRowWidth, kSignInRowHeight);
    const int loginBottom = kLoginTop + kSignInRowHeight;
    int below = loginBottom;
    if (!m_nameRow->isHidden()) {
        m_nameRow->setGeometry(left, loginBottom + m_nameTop, kRowWidth, kSignInRowHeight);
        below = m_nameRow->geometry().bottom() + 1;
    }
    m_passwordRow->setGeometry(left, below + m_passwordTop, kRowWidth, kSignInRowHeight);
    m_success->setGeometry(left, loginBottom + m_enterButtonTop, kRowWidth, kSignInRowHeight);
    m_enterSpinner->move(left + kRowWidth - 50, m_success->geometry().bottom() + 6);
    m_forgot->setGeometry(left, m_success->geometry().bottom() + 14, kRowWidth, 28);
    m_removingNote->setGeometry(left, m_forgot->geometry().bottom() + 8, kRowWidth,
        std::max(kRemovingNoteHeight, m_removingNote->heightForWidth(kRowWidth)));
    m_errorContainer->setGeometry(
        left, height() - m_errorBottom - kBannerHeight, kRowWidth, kBannerHeight);
}

void SignInMVC::setBorders(int login, int password, int name)
{
    // The focused row is outlined in the login border colour.
    const auto apply = [](QFrame *frame, int width) {
        frame->setFrameShape(width > 0 ? QFrame::Box : QFrame::NoFrame);
        frame->setLineWidth(width);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, Palette::borderLogin());
        frame->setPalette(palette);
    };
    apply(m_loginRow, login);
    apply(m_passwordRow, password);
    apply(m_nameRow, name);
}

QString SignInMVC::errorMessage() const
{
    return m_errorMessage->text();
}

bool SignInMVC::errorVisible() const
{
    return !m_errorContainer->isHidden();
}

QString SignInMVC::normalisedEmail(const QString &typed)
{
    QString email = typed;
    email.remove(QLatin1Char(' '));
    return email.toLower();
}

Result<QByteArray> SignInMVC::checkLoginBody(const QString &email)
{
    const QByteArray json
        = QJsonDocument(QJsonObject { { QStringLiteral("login"), email } }).toJson(QJsonDocument::Compact);
    return Gzip::compress(json);
}

SignInMVC::CheckOutcome SignInMVC::readCheckReply(const QByteArray &body)
{
    CheckOutcome outcome;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return outcome;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("error_code"));
    if (code.isDouble() && code.toDouble() == std::floor(code.toDouble()) && code.toDouble() > 0) {
        outcome.warning = object.value(QStringLiteral("error_string")).toString();
        return outcome;
    }
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (!result.isString())
        return outcome;
    // Only the exact "yes" means a known account; "YES" and "no" both lead to registration.
    outcome.registration = result.toString() != QLatin1String("yes");
    return outcome;
}

void SignInMVC::okButton()
{
    const QString email = normalisedEmail(m_login->text());
    if (!StringUtils::isValidEmailAddress(email) || m_mode == Mode::Checking)
        return;
    m_mode = Mode::Checking;
    start(m_checkSpinner);
    m_login->setReadOnly(true);
    m_login->setText(email);

    const AuthorizeServices &services = AuthorizeServices::shared();
    const Result<QByteArray> body = checkLoginBody(email);
    const QUrl url(services.context().syncUrl() + QStringLiteral("ver2/api.ashx?action=checklogin"));
    if (!body.ok() || !Constants::isSecureOrLoopback(url)) {
        warn(QString());
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.value().size());
    request.setRawHeader("Content-Encoding", "gzip");
    QNetworkReply *reply = services.manager()->post(request, body.value());
    QPointer<SignInMVC> page = this;
    connect(reply, &QNetworkReply::finished, reply, [page, reply] {
        reply->deleteLater();
        if (!page)
            return;
        // The server could not be reached, or refused the request: say why.
        if (const QNetworkReply::NetworkError failure = reply->error();
            failure != QNetworkReply::NoError) {
            page->warn(SDTransportError::isHttpStatusError(failure)
                    ? SDLocalization::text("STR_Sync_server_error")
                    : SDTransportError::localizedDescription(SDTransportError::codeOf(failure)));
            return;
        }
        QByteArray data = reply->readAll();
        if (Gzip::isGzip(data)) {
            const Result<QByteArray> inflated = Gzip::inflate(data);
            data = inflated.ok() ? inflated.value() : QByteArray();
        }
        page->applyCheckReply(data);
    });
}

void SignInMVC::applyCheckReply(const QByteArray &body)
{
    const CheckOutcome outcome = readCheckReply(body);
    if (!outcome.registration) {
        warn(outcome.warning);
        return;
    }
    m_registrationUser = *outcome.registration;
    if (*outcome.registration)
        revealRegistration();
    else
        revealSignIn();
}

void SignInMVC::warn(const QString &text)
{
    // The check stays where it was; the user goes back with the back button or tries again.
    QPointer<SignInMVC> page = this;
    QTimer::singleShot(0, this, [page, text] {
        if (page) {
            stop(page->m_checkSpinner);
            page->m_login->setReadOnly(false);
            page->m_mode = Mode::Initial;
        }
        showWarningAlert(text);
    });
}

void SignInMVC::revealSignIn()
{
    m_mode = Mode::SignIn;
    m_success->setText(signInText("STR_ENTER"));
    m_successEmail->show();
    m_passwordRow->show();
    m_passwordTop = 20;
    m_enterButtonTop = 80;
    stop(m_checkSpinner);
    m_password->show();
    m_success->show();
    m_forgot->show();
    const QString placeholder = m_password->placeholderText();
    m_password->setPlaceholderText(placeholder.section(QLatin1Char(' '), 0, 0));
    layoutRows();
    m_password->setFocus();
}

void SignInMVC::revealRegistration()
{
    m_mode = Mode::Registration;
    m_success->setText(signInText("STR_CREATE_ACCOUNT"));
    m_successEmail->show();
    m_nameRow->show();
    m_enterButtonTop = 140;
    m_nameTop = 20;
    m_passwordRow->show();
    m_passwordTop = 20;
    stop(m_checkSpinner);
    m_password->show();
    m_success->show();
    m_forgot->hide();
    layoutRows();
    m_password->setFocus();
}

void SignInMVC::signIn()
{
    if (m_isProcessing)
        return;
    const QString email = trimmed(m_login->text()).toLower();
    const QString password = trimmed(m_password->text());
    const QString name = trimmed(m_name->text());
    if (!StringUtils::isValidEmailAddress(email)) {
        Alerts::showWarningMessage(signInText("STR_ERROR_FORMAT_EMAIL"));
        return;
    }
    if (name.size() <= 1 && !m_nameRow->isHidden()) {
        showErrorMessage(signInText("STR_NAME") + QStringLiteral("> 1"));
        QTimer::singleShot(0, m_name, qOverload<>(&QWidget::setFocus));
        return;
    }
    if (password.size() <= 7) {
        showErrorMessage(signInText("STR_PASSWORD"));
        QTimer::singleShot(0, m_password, qOverload<>(&QWidget::setFocus));
        return;
    }
    m_isProcessing = true;
    start(m_enterSpinner);
    const AuthorizeServices &services = AuthorizeServices::shared();
    if (!services.beforeAccountSwitch) {
        submit(email, name, password, std::nullopt);
        return;
    }
    // Another account's data may replace the one here: what of that account is not stored or
    // not sent yet goes to the server first, or is asked about, before anything is sent for
    // this one. The page spins meanwhile and says what it waits for.
    const QPointer<SignInMVC> page = this;
    AuthorizeServices::AccountSwitch change;
    change.email = email;
    change.unknownToo = m_registrationUser;
    change.say = [page](const QString &text) {
        if (!page)
            return;
        page->m_status = text;
        page->updateRemovingNote();
    };
    change.go = [page, email, name, password](AuthorizeServices::SwitchVerdict verdict) {
        if (page)
            page->submit(email, name, password, verdict);
    };
    change.cancel = [page] {
        if (page)
            page->stopProcessing();
    };
    change.wanted = [page] { return page && !page->m_left; };
    services.beforeAccountSwitch(window(), std::move(change));
}

void SignInMVC::submit(
    const QString &email, const QString &name, const QString &password, Verdict verdict)
{
    m_status.clear();
    const AuthorizeServices &services = AuthorizeServices::shared();
    // The next run makes a new session: the old id is forgotten, stored copy included.
    services.serverAPI().setUidSession(std::nullopt);
    services.userDefaults().setValue(QVariant(), K::uidSession);
    // A stored provider identifier wins over a login and password when the session is made: a
    // previous Apple account's would sign in that account instead of the e-mail typed here.
    services.userDefaults().setValue(QVariant(), K::uniqueAppleIDIdentifier);
    services.userDefaults().setLogin(std::nullopt);
    if (m_registrationUser)
        registration(email, name, password, verdict);
    else
        createSession(email, password, verdict);
    updateRemovingNote();
}

void SignInMVC::stopProcessing()
{
    stop(m_enterSpinner);
    m_isProcessing = false;
    m_status.clear();
    updateRemovingNote();
}

void SignInMVC::updateRemovingNote()
{
    // A mark that cannot be removed holds every sign-in until someone mends the folder: said
    // whether or not a sign-in waits, once, for as long as it lasts.
    const AuthorizeServices &services = AuthorizeServices::shared();
    if (const std::optional<QString> stuck
        = services.stuckWipeMark ? services.stuckWipeMark() : std::nullopt) {
        // A path has no spaces: a break may follow each folder, or it would run out of the row.
        QString path = *stuck;
        path.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        showNote(SDLoc::STR_WIPE_MARK_STUCK().replace(QStringLiteral("%@"), path));
        return;
    }
    // Said while this page's sign-in waits: the spinner alone would leave the person guessing
    // for as long as another program holds the database, or the server takes the previous
    // account's changes.
    if (m_isProcessing && !m_status.isEmpty()) {
        showNote(m_status);
        return;
    }
    if (m_isProcessing && WipeQueue::shared().removingData())
        showNote(SDLoc::STR_OLD_ACCOUNT_DATA_REMOVING());
    else
        m_removingNote->hide();
}

void SignInMVC::showNote(const QString &text)
{
    m_removingNote->setText(text);
    m_removingNote->show();
    layoutRows();
}

void SignInMVC::registration(
    const QString &email, const QString &name, const QString &password, Verdict verdict)
{
    showStartupWizard() = true;
    const AuthorizeServices &services = AuthorizeServices::shared();
    auto request = std::make_shared<SDCreateUserRequestJSON>(name, std::nullopt, email, password,
        std::nullopt, std::nullopt, std::nullopt, services.context());
    QPointer<SignInMVC> page = this;
    request->startWithSaveToDataJSON(
        services.manager(),
        [page, email, password, verdict](const std::shared_ptr<SDSoapResponseJSON> &) {
            // The new account exists: only now may the previous one's data go (a refused
            // registration keeps it), and only then is the new account stored, so the wipe's
            // reset of the settings cannot take it away.
            auto then = [page, email, password] {
                const AuthorizeServices &services = AuthorizeServices::shared();
                services.userDefaults().setLogin(std::nullopt);
                services.userDefaults().setDic({ { K::Login, email }, { K::Password, password } });
                if (!page)
                    return;
                page->m_isProcessing = false;
                page->updateRemovingNote();
                const QPointer<AuthorizeMWC> window = qobject_cast<AuthorizeMWC *>(page->window());
                page->signIns();
                if (window)
                    window->setType(AuthorizeMWC_TYPE::StartViews);
            };
            const AuthorizeServices &services = AuthorizeServices::shared();
            if (verdict)
                services.switchAccountThen(*verdict, std::move(then));
            else
                services.switchAccountThen(email, true, std::move(then));
        },
        [page](const Error &error) {
            onGui(QCoreApplication::instance(), [page, error] {
                if (!page)
                    return;
                page->stopProcessing();
                Alerts::showErrorMessage(describe(error));
            });
        });
}

void SignInMVC::signIns()
{
    showStartupWizard() = true;
    const AuthorizeServices &services = AuthorizeServices::shared();
    const QString login = services.userDefaults().stringValue(K::Login).value_or(QString());
    const QString password = services.userDefaults().stringValue(K::Password).value_or(QString());
    if (services.postEvent)
        services.postEvent(QStringLiteral("registration"), login);
    const auto registerPushToken = services.registerPushToken;
    ServerAPI &api = services.serverAPI();
    startSignInRun([&api, login, password, registerPushToken] {
    api.createSessionAndSync(login, password, false,
        [login, password, registerPushToken](const SyncTransport::Reply &) {
            SDUserDefaults &defaults = AuthorizeServices::shared().userDefaults();
            defaults.setLogin(std::nullopt);
            defaults.setDic({ { K::Login, login }, { K::Password, password } });
            if (registerPushToken && ServerAPI::deviceToken())
                onGui(QCoreApplication::instance(), [registerPushToken, login] { registerPushToken(login); });
        },
        {},
        [](const Error &error) {
            onGui(QCoreApplication::instance(), [error] {
                showWarningAlert(describe(error));
            });
        });
    });
}

void SignInMVC::createSession(const QString &email, const QString &password, Verdict verdict)
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    QPointer<SignInMVC> page = this;
    const auto registerPushToken = services.registerPushToken;
    ServerAPI &api = services.serverAPI();
    startSignInRun([&api, page, email, password, registerPushToken, verdict] {
    api.createSessionAndSync(email, password, true,
        [page, email, password, registerPushToken, verdict](const SyncTransport::Reply &) {
            // On the sync thread, before the run goes on to the account's records: the session
            // proves the account, so the previous account's data goes now, as the switch decided
            // (a typo, a wrong password or no network never cost it its unsent work, nor the
            // edits given up at the switch's questions), and the account is stored.
            const AuthorizeServices &services = AuthorizeServices::shared();
            if (verdict && services.actOnSwitch)
                services.actOnSwitch(*verdict);
            else if (services.removeDataOfOtherAccount)
                services.removeDataOfOtherAccount(email, false);
            if (services.wipePending && services.wipePending()) {
                // The database refused that wipe: this run ends here (it would bring this
                // account's records over the old rows and send those as its own), and the
                // sign-in starts again once the wipe, decided on disk, is done.
                VLOG_W(QStringLiteral("sign-in: the previous account's data is still to be "
                                      "wiped; the sign-in waits for it"));
                onGui(QCoreApplication::instance(), [page, email, password, verdict] {
                    if (page)
                        page->createSession(email, password, verdict);
                });
                return;
            }
            services.userDefaults().setLogin(std::nullopt);
            services.userDefaults().setDic({ { K::Login, email }, { K::Password, password } });
            signInNow() = true;
            onGui(QCoreApplication::instance(), [page, email, registerPushToken] {
                // Only the login: the password never leaves for a cloud store.
                CloudKeyValueStore &cloud = AuthorizeServices::shared().cloud();
                cloud.setString(QStringLiteral("login"), email);
                cloud.synchronize();
                if (registerPushToken && ServerAPI::deviceToken())
                    registerPushToken(email);
                if (!page)
                    return;
                page->stopProcessing();
                AuthorizeMWC::switchPage(page, AuthorizeMWC_TYPE::Loading);
            });
        },
        {},
        [page, email, password](const Error &error) {
            // On the sync thread, before the run's own failure handling reads "Login": a
            // failed check lets in offline only the account stored here with its own password.
            SDUserDefaults &defaults = AuthorizeServices::shared().userDefaults();
            const std::optional<QString> storedLogin = defaults.stringValue(K::Login);
            const std::optional<QString> storedPassword = defaults.stringValue(K::Password);
            const bool sameAccount = storedLogin
                && storedLogin->compare(email, Qt::CaseInsensitive) == 0 && storedPassword
                && *storedPassword == password;
            const bool offline = !isCredentialsError(error) && sameAccount;
            if (offline) {
                defaults.setLogin(std::nullopt);
                signInNow() = true;
            } else if (storedLogin) {
                // The run would otherwise open the main window on data this password did not
                // unlock.
                defaults.setLogin(std::nullopt);
                defaults.setValue(QVariant(), K::Login);
            }
            onGui(QCoreApplication::instance(), [page, error, offline] {
                if (!page)
                    return;
                page->stopProcessing();
                if (!offline)
                    Alerts::showErrorMessage(describe(error));
            });
        });
    });
}

void SignInMVC::returnDidClicked()
{
    if (m_registrationUser && m_password->text().size() < 2) {
        QTimer::singleShot(0, m_password, qOverload<>(&QWidget::setFocus));
        return;
    }
    signIn();
}

void SignInMVC::createAccount()
{
    if (m_isProcessing)
        return;
    const QString email = trimmed(m_login->text()).toLower();
    if (!StringUtils::isValidEmailAddress(email)) {
        Alerts::showWarningMessage(signInText("STR_ERROR_FORMAT_EMAIL"));
        return;
    }
    m_isProcessing = true;
    start(m_enterSpinner);
    AuthorizeMWC::switchPage(this, AuthorizeMWC_TYPE::SignUp);
}

void SignInMVC::backToStart()
{
    // A switch still reading whose data is here asks nothing for a page that is going.
    m_left = true;
    QPointer<SignInMVC> page = this;
    QTimer::singleShot(0, this, [page] {
        if (page)
            AuthorizeMWC::switchPage(page, AuthorizeMWC_TYPE::SignUp);
    });
}

void SignInMVC::forgotPassword()
{
    if (m_isProcessing)
        return;
    const AuthorizeServices &services = AuthorizeServices::shared();
    QUrl url(services.siteUrl + QStringLiteral("getmypassword.php"));
    const QString language = signInText("STR_LANGUAGE").toLower();
    url.setQuery(QStringLiteral("language=")
        + QString::fromLatin1(QUrl::toPercentEncoding(language))
        + QStringLiteral("&amp;product=ios"));
    if (url.scheme() != QLatin1String("https"))
        url.setScheme(QStringLiteral("https"));
    static_cast<void>(services.openLink(url));
}

void SignInMVC::showErrorMessage(const QString &text)
{
    m_errorMessage->setText(text);
    m_errorContainer->show();
    m_errorBottom = 20;
    layoutRows();
    const int generation = ++m_errorGeneration;
    QPointer<SignInMVC> page = this;
    QTimer::singleShot(1800, this, [page, generation] {
        if (!page || page->m_errorGeneration != generation)
            return;
        page->m_errorContainer->hide();
        page->m_errorBottom = 30;
        page->layoutRows();
    });
}

} // namespace velmora
