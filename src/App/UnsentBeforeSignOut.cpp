#include "App/UnsentBeforeSignOut.h"

#include "App/AppDelegate.h"
#include "Controls/AlertPresenter.h"
#include "Controls/Alerts.h"
#include "Controls/WaitNotice.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDPutAllBody.h"
#include "Core/Sync/ServerAPI.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace velmora {

UnsentBeforeSignOut::Texts UnsentBeforeSignOut::signOutTexts()
{
    Texts texts;
    texts.sending = SDLoc::STR_SIGN_OUT_SENDING();
    texts.question = [](std::optional<int> unsent) {
        if (!unsent)
            return SDLoc::STR_SIGN_OUT_UNSENT_UNCOUNTED();
        return SDLoc::STR_SIGN_OUT_UNSENT().replace(QStringLiteral("%@"), QString::number(*unsent));
    };
    texts.stay = SDLoc::STR_STAY_SIGNED_IN();
    texts.leave = SDLoc::STR_SIGN_OUT_WITHOUT_THEM();
    texts.questionSignedOut = [](std::optional<int> unsent) {
        if (!unsent)
            return SDLoc::STR_SIGN_OUT_UNSENT_SIGN_IN_UNCOUNTED();
        return SDLoc::STR_SIGN_OUT_UNSENT_SIGN_IN().replace(
            QStringLiteral("%@"), QString::number(*unsent));
    };
    texts.staySignedOut = SDLoc::STR_SIGN_IN_AGAIN();
    texts.doing = QStringLiteral("signing out");
    texts.leftWithout = QStringLiteral("signed out without the changes not sent to the server "
                                       "(%1): they go with the account's data, as the person "
                                       "chose");
    texts.stayed = QStringLiteral("the person stays signed in; changes waiting for the server: %1");
    // The sign-in window follows (the main window's sign-out shows the one the refusal asked
    // for): signed in again, the same account sends them.
    texts.stayedSignedOut = QStringLiteral("the password was refused as the sign-out sent; the "
                                           "person keeps the account's data to sign in again; "
                                           "changes waiting for the server: %1");
    // What cannot be counted now (another program holds the database) may still be there: the
    // wipe would take it unasked.
    texts.askUncounted = true;
    return texts;
}

AlertPresenter::Request UnsentBeforeSignOut::question(
    const Texts &texts, std::optional<int> unsent, bool signedOut)
{
    const bool refused = signedOut && texts.questionSignedOut;
    AlertPresenter::Request question;
    question.style = AlertPresenter::Style::Warning;
    question.messageText = refused ? texts.questionSignedOut(unsent) : texts.question(unsent);
    question.buttons = { refused ? texts.staySignedOut : texts.stay, texts.leave };
    // Escape or closing the question stays: nothing is given up without a choice.
    question.escapeButton = 0;
    return question;
}

void UnsentBeforeSignOut::run(
    QWidget *window, std::function<void()> leave, std::function<void()> stay)
{
    run(window, signOutTexts(), std::move(leave), std::move(stay));
}

void UnsentBeforeSignOut::run(
    QWidget *window, Texts texts, std::function<void()> leave, std::function<void()> stay)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Lives until it has decided; the application outlives every window.
    auto *check = new UnsentBeforeSignOut(std::move(texts), std::move(leave), std::move(stay));
    check->start(window);
}

UnsentBeforeSignOut::UnsentBeforeSignOut(
    Texts texts, std::function<void()> leave, std::function<void()> stay)
    : QObject(QCoreApplication::instance())
    , m_texts(std::move(texts))
    , m_leave(std::move(leave))
    , m_stay(std::move(stay))
{ }

UnsentBeforeSignOut::~UnsentBeforeSignOut() = default;

void UnsentBeforeSignOut::start(QWidget *window)
{
    m_window = window;
    m_windowHold.hold(window);
    count();
}

void UnsentBeforeSignOut::count()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    const auto done = [this](std::optional<int> unsent) { counted(unsent); };
    if (!queue || !m_texts.countable) {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The count waits for the database (behind a write waiting for another program's lock, say):
    // said like the run, for as long as it takes.
    tell(SDLoc::STR_UNSENT_COUNTING());
    readOnWorker(
        *queue, this,
        [](DbQueue &open) {
            return open.sync([](Database &db) -> std::optional<int> {
                const Result<int> unsent = SDPutAllBody::countUnsent(db);
                if (!unsent.ok())
                    return std::nullopt;
                return unsent.value();
            });
        },
        done);
}

void UnsentBeforeSignOut::counted(std::optional<int> unsent)
{
    if (AppDelegate::quitStarted()) {
        finish({});
        return;
    }
    if (!unsent) {
        if (m_texts.askUncounted || !m_texts.countable) {
            VLOG_W(m_texts.doing
                + QStringLiteral(": the changes not sent to the server could not be counted"));
            ask(std::nullopt);
            return;
        }
        // The database refuses even a read (another program holds it): a run could not read
        // what it would send either, the wipe waits for the database all the same, and nothing
        // more can be told now.
        VLOG_W(m_texts.doing
            + QStringLiteral(": the changes not sent to the server could not be counted; it "
                             "goes on"));
        finish(m_leave);
        return;
    }
    if (*unsent == 0) {
        if (m_sending)
            VLOG_I(m_texts.doing + QStringLiteral(": every change was sent to the server"));
        finish(m_leave);
        return;
    }
    // Counted before the run: the run sends them; counted after it (or with no run to send
    // them): what is left is asked about.
    if (!m_sending && m_texts.send)
        send();
    else
        ask(*unsent);
}

void UnsentBeforeSignOut::send()
{
    VLOG_I(m_texts.doing + QStringLiteral(": what the server has not been sent yet goes first"));
    m_sending = true;
    m_login = SDUserDefaults::shared().login();
    // The window takes no input meanwhile: it says why, for as long as the run goes.
    if (!m_texts.say) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
            { { QString(kShowToastTitleKey), m_texts.sending } });
        m_toasted = true;
    }
    tell(m_texts.sending);
    m_bound = new QTimer(this);
    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, [this] {
        VLOG_I(m_texts.doing + QStringLiteral(": the run did not end within its bound; cancelled"));
        disconnect(&ServerAPI::shared(), nullptr, this, nullptr);
        ServerAPI::shared().cancelAllOperationInQueue();
        withdrawToast();
        count();
    });
    m_bound->start(kBound);
    connect(&ServerAPI::shared(), &ServerAPI::syncInProgressChanged, this,
        &UnsentBeforeSignOut::syncChanged);
    // A run still ending (the one the sign-out cancelled) is waited for: its end is not this
    // run's.
    if (!ServerAPI::shared().syncInProgress()) {
        m_requested = true;
        ServerAPI::shared().startSync(false);
    }
}

void UnsentBeforeSignOut::syncChanged(bool inProgress)
{
    if (m_done)
        return;
    if (inProgress) {
        m_running = m_requested;
        return;
    }
    if (!m_requested) {
        m_requested = true;
        ServerAPI::shared().startSync(false);
        return;
    }
    if (!m_running)
        return;
    // Decided once the scheduler has dealt with the run's end: it may go on at once with a run
    // of its own (a new session in place of one the server no longer knew, which then meets a
    // password changed meanwhile), which sends what this one could not.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_done || !m_bound->isActive())
                return;
            if (ServerAPI::shared().syncInProgress()) {
                VLOG_I(m_texts.doing
                    + QStringLiteral(": the sync goes on at once with another run; its end is "
                                     "waited for"));
                return;
            }
            if (!m_again && ServerAPI::shared().pendingSync()) {
                // The run is owed again (the server ended the session it used, and the next one
                // makes a new session with the stored password): one more, within the same bound.
                m_again = true;
                m_running = false;
                VLOG_I(m_texts.doing + QStringLiteral(": the run is owed again; one more goes"));
                ServerAPI::shared().startSync(false);
                return;
            }
            m_bound->stop();
            disconnect(&ServerAPI::shared(), nullptr, this, nullptr);
            // Nothing is sent any more: the toast that said so goes with the run.
            withdrawToast();
            count();
        },
        Qt::QueuedConnection);
}

void UnsentBeforeSignOut::tell(const QString &text)
{
    if (m_texts.say) {
        m_texts.say(text);
        return;
    }
    if (!m_notice)
        m_notice = std::make_unique<WaitNotice>();
    m_notice->say(text, QString(), m_window);
}

void UnsentBeforeSignOut::stopTelling()
{
    if (m_texts.say)
        m_texts.say(QString());
    if (m_notice)
        m_notice->stop();
    withdrawToast();
}

void UnsentBeforeSignOut::withdrawToast()
{
    if (!std::exchange(m_toasted, false))
        return;
    // The same way the toast came, so it goes after it however late it shows.
    NotificationCenter::shared().post(QString(NotificationName::withdrawToastNotification), {},
        { { QString(kShowToastTitleKey), m_texts.sending } });
}

void UnsentBeforeSignOut::ask(std::optional<int> unsent)
{
    // The question says it all while it is open.
    stopTelling();
    // The run met the account's password refused (changed on another computer): the credentials
    // are gone, and only a sign-in sends what is left.
    const bool signedOut = m_login && !SDUserDefaults::shared().login();
    const int answer = Alerts::presenter().runModal(question(m_texts, unsent, signedOut));
    if (AppDelegate::quitStarted()) {
        finish({});
        return;
    }
    const QString count = unsent ? QString::number(*unsent) : QStringLiteral("not counted");
    if (answer == 1) {
        VLOG_W(m_texts.leftWithout.arg(count));
        finish(m_leave);
        return;
    }
    if (signedOut) {
        // No run can send them without the password: only a sign-in brings the syncing back.
        VLOG_I((m_texts.stayedSignedOut.isEmpty() ? m_texts.stayed : m_texts.stayedSignedOut)
                   .arg(count));
        finish(m_stay);
        return;
    }
    VLOG_I(m_texts.stayed.arg(count));
    // The sign-out stopped the syncing (its session and channel): a run brings both back.
    if (m_texts.syncOnStay)
        ServerAPI::shared().startSync(false);
    finish(m_stay);
}

void UnsentBeforeSignOut::finish(const std::function<void()> &then)
{
    m_done = true;
    if (m_bound)
        m_bound->stop();
    stopTelling();
    m_windowHold.release();
    if (then)
        then();
    deleteLater();
}

} // namespace velmora
