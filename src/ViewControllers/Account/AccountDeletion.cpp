#include "ViewControllers/Account/AccountDeletion.h"

#include "App/AppDelegate.h"
#include "Controls/Alerts.h"
#include "Controls/WaitNotice.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Core/Utils/Constants.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace velmora {

namespace {

constexpr int kTimeoutMs = 60000;

QNetworkRequest formPost(const QString &path)
{
    QUrl url(AuthorizeServices::shared().context().syncUrl());
    url.setPath(path);
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // A redirect would carry the session or the device token to another host: a 3xx is an
    // error.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

} // namespace

AccountDeletion::AccountDeletion(QObject *parent)
    : QObject(parent)
{ }

AccountDeletion::~AccountDeletion() = default;

AccountDeletion &AccountDeletion::shared()
{
    // Never destroyed: a reply may still come while the program's statics go. It lives on the
    // GUI thread, whichever thread asked first.
    static AccountDeletion *deletion = [] {
        auto *made = new AccountDeletion;
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *deletion;
}

void AccountDeletion::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

bool AccountDeletion::start()
{
    if (m_running)
        return false;
    const AuthorizeServices &services = AuthorizeServices::shared();
    std::optional<QString> session = services.serverAPI().getSessionUid();
    if (!session)
        session = services.userDefaults().stringValue(SETTINGS_KEY::uidSession);
    if (!session || session->isEmpty())
        return false;
    const QNetworkRequest request = formPost(QStringLiteral("/velmora/api/deleteaccount.ashx"));
    if (!Constants::isSecureOrLoopback(request.url()))
        return false;
    const QByteArray body = QByteArrayLiteral("uid_session=") + QUrl::toPercentEncoding(*session);
    QNetworkReply *reply = services.manager()->post(request, body);
    m_pending = WriteDrain::shared().enter(SDLoc::STR_ACCOUNT_DELETION_UNDER_WAY());
    setRunning(true);
    VLOG_I(QStringLiteral("account deletion asked"));
    // This object, not a window, hears the answer.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QByteArray data = reply->readAll();
        const QString failure
            = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        setRunning(false);
        handleReply(data, failure);
        // Acted on: the wipe is decided (or the failure told).
        m_pending.release();
    });
    return true;
}

void AccountDeletion::handleReply(const QByteArray &body, const QString &failure)
{
    if (body.isEmpty()) {
        if (!failure.isEmpty()) {
            // Nothing came back: the person asked, so they are told, not left to guess.
            VLOG_W(QStringLiteral("account deletion failed: ") + failure);
            QString text = SDLoc::STR_ACCOUNT_NOT_DELETED();
            Alerts::showErrorMessage(text.replace(QStringLiteral("%@"), failure));
        }
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        VLOG_E(QStringLiteral("account deletion reply: ") + parseError.errorString());
        return;
    }
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (!document.isObject() || !error.isString())
        return;
    if (!error.toString().isEmpty()) {
        Alerts::showErrorMessage(error.toString());
        return;
    }
    // Decided before anything else: the account is gone on the server, and its data must not
    // outlive a program that ends before the wipe below has run.
    if (const auto &decide = AuthorizeServices::shared().decideWipe)
        decide();
    lockPushToken();
    // The account is gone: what is typed into its window from now on would go with the wipe,
    // unasked. A wipe the database refuses is tried again for as long as it takes, and the
    // window stays meanwhile: that is said, not left to guess.
    QWidget *window
        = AppDelegate::instance() ? AppDelegate::instance()->rootWindowController() : nullptr;
    m_windowHold.hold(window);
    disconnect(m_refusals);
    m_refusals = connect(&WipeQueue::shared(), &WipeQueue::workRefused, this,
        [this, over = QPointer<QWidget>(window)] {
            if (!m_notice)
                m_notice = std::make_unique<WaitNotice>();
            m_notice->say(SDLoc::STR_ACCOUNT_DELETED_NOT_WIPED(), QString(), over, true);
        });
    // The wipe waits for the cancelled sync and the screens' writes, and runs off the GUI
    // thread; the sign-in window follows it.
    AuthorizeServices::shared().removeAllDatasThen([this] {
        disconnect(m_refusals);
        if (m_notice)
            m_notice->stop();
        const AuthorizeServices &services = AuthorizeServices::shared();
        if (services.showSignUpWindow)
            services.showSignUpWindow();
        m_windowHold.release();
        VLOG_I(QStringLiteral("SUCCESS REMOVE ACCOUNT"));
    });
}

void AccountDeletion::lockPushToken()
{
    const std::optional<QString> token = ServerAPI::deviceToken();
    if (!token)
        return;
    const QNetworkRequest request = formPost(QStringLiteral("/velmora/api/locktokenios.ashx"));
    if (!Constants::isSecureOrLoopback(request.url()))
        return;
    // Its answer, and its failure, are not looked at.
    QNetworkReply *lock = AuthorizeServices::shared().manager()->post(
        request, QByteArrayLiteral("token=") + QUrl::toPercentEncoding(*token));
    connect(lock, &QNetworkReply::finished, lock, &QObject::deleteLater);
}

} // namespace velmora
