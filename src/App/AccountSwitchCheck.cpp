#include "App/AccountSwitchCheck.h"

#include "App/SignOutCheck.h"
#include "App/SyncWiring.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/LocalDataWipe.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/CommonConstants.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

bool sameAccount(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void AccountSwitchCheck::run(QWidget *window, AuthorizeServices::AccountSwitch change)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Lives until it has decided; the application outlives every window.
    auto *check = new AccountSwitchCheck(window, std::move(change));
    check->start();
}

AccountSwitchCheck::AccountSwitchCheck(QWidget *window, AuthorizeServices::AccountSwitch change)
    : QObject(QCoreApplication::instance())
    , m_window(window)
    , m_change(std::move(change))
{ }

UnsentBeforeSignOut::Texts AccountSwitchCheck::texts(
    const std::optional<QString> &previous, const QString &next, bool send)
{
    const QString named = previous ? *previous : SDLoc::STR_SWITCH_PREVIOUS_ACCOUNT();
    UnsentBeforeSignOut::Texts texts;
    texts.sending = SDLoc::STR_SWITCH_SENDING().replace(QStringLiteral("%@"), named);
    texts.question = [named, next](std::optional<int> unsent) {
        // The table's formats name their arguments: "%1$@", "%2$@", "%3$@".
        if (!unsent)
            return SDLoc::STR_SWITCH_UNSENT_UNCOUNTED()
                .replace(QStringLiteral("%1$@"), named)
                .replace(QStringLiteral("%2$@"), next);
        return SDLoc::STR_SWITCH_UNSENT()
            .replace(QStringLiteral("%1$@"), named)
            .replace(QStringLiteral("%2$@"), QString::number(*unsent))
            .replace(QStringLiteral("%3$@"), next);
    };
    texts.stay = SDLoc::STR_CANCEL();
    texts.leave = SDLoc::STR_SWITCH_SIGN_IN_ANYWAY();
    // No e-mail in the log: it names no account.
    texts.doing = QStringLiteral("signing in as another account");
    texts.leftWithout = QStringLiteral("another account signs in without the previous one's "
                                       "changes not sent to the server (%1): they go with its "
                                       "data, as the person chose");
    texts.stayed = QStringLiteral("the sign-in as another account was cancelled; the previous "
                                  "one's changes waiting for the server: %1");
    texts.send = send;
    // A database another program holds cannot be counted now, but may be wiped later.
    texts.askUncounted = true;
    // The page stays as it was, signed out: nothing runs for the account until it signs in.
    texts.syncOnStay = false;
    return texts;
}

void AccountSwitchCheck::start()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    // A wipe already decided goes whoever signs in: what it drops was asked about then.
    if (!queue || SyncWiring::wipePending()) {
        finish(m_change.go);
        return;
    }
    const std::optional<QString> stored = SDUserDefaults::shared().stringValue(K::Login);
    readOnWorker(
        *queue, this,
        [stored](
            DbQueue &open) { return LocalDataWipe(open, QString(), {}).accountOfData(stored); },
        [this](const std::optional<QString> &account) { accountRead(account); });
}

void AccountSwitchCheck::accountRead(const std::optional<QString> &account)
{
    // The same test the wipe at the new session makes (LocalDataWipe::holdsOtherAccount): the
    // same account signing in keeps its data and everything in it.
    const bool other = account ? !sameAccount(*account, m_change.email) : m_change.unknownToo;
    if (!other) {
        finish(m_change.go);
        return;
    }
    m_previous = account;
    VLOG_I(QStringLiteral("another account signs in over this one's data: what is not stored or "
                          "not sent yet goes first, or is asked about"));
    const QPointer<AccountSwitchCheck> self(this);
    // "Cancel" keeps everything and the page as it was; edits given up here are forgotten only
    // once the sign-in really goes on.
    UnsavedChangesQuestion::Texts questionTexts = SignOutCheck::texts(true);
    questionTexts.stay = SDLoc::STR_CANCEL();
    SignOutCheck::run(
        m_window, std::move(questionTexts),
        [self] {
            if (self)
                self->editsSettled();
        },
        [self] {
            if (self)
                self->finish(self->m_change.cancel);
        });
}

void AccountSwitchCheck::editsSettled()
{
    // Sent by a run of that account: only its own credentials can, and a run with none would
    // only end at once.
    const SDUserDefaults &settings = SDUserDefaults::shared();
    const std::optional<QString> login = settings.stringValue(K::Login);
    const std::optional<QString> password = settings.stringValue(K::Password);
    const bool send = m_previous && login && sameAccount(*login, *m_previous) && password
        && !password->isEmpty();
    UnsentBeforeSignOut::Texts stepTexts = texts(m_previous, m_change.email, send);
    stepTexts.say = m_change.say;
    UnsentBeforeSignOut::run(
        m_window, std::move(stepTexts),
        [go = m_change.go] {
            // The previous account is left now: the edits the person gave up at its questions go.
            SignOutCheck::leaveKeptEdits();
            if (go)
                go();
        },
        m_change.cancel);
    finish({});
}

void AccountSwitchCheck::finish(const std::function<void()> &then)
{
    if (then)
        then();
    deleteLater();
}

} // namespace velmora
