#include "Core/WebCalls/InviteInfo.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/WebCalls/InvitationPresenter.h"
#include "Core/WebCalls/JSON.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QThread>

namespace velmora {

namespace {

// The class-wide state. Touched on the GUI thread only, which is what keeps it lock-free: the
// sync thread's initWithDic() hands its write over instead of racing the answer's clear.
struct InviteState
{
    InviteInfo::Services services;
    std::shared_ptr<InviteInfo> current;
};

InviteState &inviteState()
{
    static InviteState instance;
    return instance;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `work` later on the GUI thread. Without an application object there is no GUI thread and
// nothing to show an invitation on, so the work is dropped.
void laterOnGuiThread(std::function<void()> work)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void presentIfPossible(const std::shared_ptr<InviteInfo> &invitation)
{
    if (inviteState().current != invitation)
        return; // replaced or answered meanwhile
    const InvitationPresenter *presenter = inviteState().services.presenter;
    // Without the main window now the question waits for the next run of the program, which
    // the server will tell again.
    if (presenter && presenter->canPresent())
        invitation->showInvite();
}

} // namespace

void InviteInfo::setServices(Services services)
{
    Q_ASSERT(onGuiThread());
    inviteState().services = std::move(services);
}

InviteInfo::Services InviteInfo::services()
{
    Q_ASSERT(onGuiThread());
    return inviteState().services;
}

std::optional<InviteInfo> InviteInfo::fromDic(const QJsonObject &dic)
{
    const QJsonValue email = dic.value(QLatin1StringView("email_director"));
    const QJsonValue uid = dic.value(QLatin1StringView("uid_invite"));
    if (!email.isString() || !uid.isString() || uid.toString().isEmpty())
        return std::nullopt;
    InviteInfo invitation;
    invitation.email_director = email.toString();
    invitation.uid_invite = uid.toString();
    const QJsonValue name = dic.value(QLatin1StringView("name_director"));
    if (name.isString())
        invitation.name_director = name.toString();
    return invitation;
}

void InviteInfo::initWithDic(const QJsonObject &dic)
{
    std::optional<InviteInfo> parsed = fromDic(dic);
    if (!parsed)
        return;
    auto invitation = std::make_shared<InviteInfo>(std::move(*parsed));

    if (onGuiThread()) {
        if (inviteState().current)
            return; // one invitation per run: later ones are ignored until it is answered
        inviteState().current = invitation;
        laterOnGuiThread([invitation] { presentIfPossible(invitation); });
        return;
    }
    laterOnGuiThread([invitation] {
        if (inviteState().current)
            return;
        inviteState().current = invitation;
        presentIfPossible(invitation);
    });
}

std::shared_ptr<InviteInfo> InviteInfo::shared()
{
    Q_ASSERT(onGuiThread());
    return inviteState().current;
}

void InviteInfo::setShared(std::shared_ptr<InviteInfo> invitation)
{
    if (onGuiThread()) {
        inviteState().current = std::move(invitation);
        return;
    }
    laterOnGuiThread([invitation = std::move(invitation)] { inviteState().current = invitation; });
}

QString InviteInfo::questionText() const
{
    // A name that is empty names no one; the e-mail at least says who is asking.
    const QString who = name_director && !name_director->trimmed().isEmpty() ? *name_director
                                                                              : email_director;
    QString text = SDLoc::STR_INVITE_MSG();
    // One pass: a "%@" inside the name itself stays as it is.
    text.replace(QStringLiteral("%@"), who);
    return text;
}

void InviteInfo::showInvite()
{
    Q_ASSERT(onGuiThread());
    if (m_processing)
        return;
    InvitationPresenter *presenter = inviteState().services.presenter;
    if (!presenter)
        return;
    m_processing = true;

    const InvitationPresenter::Question question {
        SDLoc::STR_INVITE_TITLE(),
        questionText(),
        SDLoc::STR_INVITE_ACCEPT(),
        SDLoc::STR_INVITE_CANCEL(),
    };
    presenter->askQuestion(question, [self = shared_from_this()](bool accept) {
        laterOnGuiThread([self, accept] { self->answer(accept); });
    });
}

void InviteInfo::answer(bool accept)
{
    const Services &services = inviteState().services;
    const std::optional<QString> session
        = services.sessionUid ? services.sessionUid() : std::optional<QString>();
    if (!session || session->isEmpty()) {
        VLOG_I(QStringLiteral("invitation answer not sent: no session"));
        return;
    }
    JSON &webCalls = services.webCalls ? *services.webCalls : JSON::shared();
    webCalls.invite(*session, uid_invite, accept, response(accept));
}

std::function<void(bool, const std::optional<QString> &)> InviteInfo::response(bool accept)
{
    return [self = shared_from_this(), accept](
               bool success, const std::optional<QString> &message) {
        const Services &services = inviteState().services;
        if (!success) {
            // Kept as asked: the user is not asked again during this run.
            VLOG_W(QStringLiteral("team invitation answer failed: ")
                + message.value_or(QStringLiteral("no usable reply")));
        } else {
            if (inviteState().current == self)
                inviteState().current.reset();
            if (services.startSync)
                services.startSync();
        }
        if (!accept)
            return; // a decline needs no notice, whatever came of it
        if (InvitationPresenter *presenter = services.presenter)
            presenter->showNotice(
                success ? SDLoc::STR_INVITE_OK_MSG() : SDLoc::STR_INVITE_FAILED_MSG(),
                SDLoc::STR_OK());
    };
}

} // namespace velmora
