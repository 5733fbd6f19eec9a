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

UnsavedChangesQuestion::Texts AccountSwitchCheck::keptTexts(const QString &next)
{
    // The list of changes goes where "%@" stands (UnsavedChangesQuestion); the account's e-mail
    // is filled first, so a "%@" inside it is not taken for that place.
    const auto filled = [&next](QString text) {
        QString account = next;
        account.replace(QStringLiteral("%@"), QStringLiteral("%\u2060@"));
        return text.replace(QStringLiteral("%2$@"), account)
            .replace(QStringLiteral("%1$@"), QStringLiteral("%@"));
    };
    UnsavedChangesQuestion::Texts texts = SignOutCheck::texts(true);
    texts.refused = filled(SDLoc::STR_SWITCH_KEPT_EDITS());
    texts.pending = filled(SDLoc::STR_SWITCH_PENDING_EDITS());
    texts.withoutThem = SDLoc::STR_SWITCH_WITHOUT_THEM();
    texts.stay = SDLoc::STR_CANCEL();
    return texts;
}

QString AccountSwitchCheck::savingText(const QString &next)
{
    return SDLoc::STR_SWITCH_SAVING().replace(QStringLiteral("%@"), next);
}

void AccountSwitchCheck::start()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    // A wipe already decided goes whoever signs in: what it drops was asked about then. With no
    // database there is nothing of anybody's here.
    if (!queue || SyncWiring::wipePending()) {
        const auto verdict = queue ? AuthorizeServices::SwitchVerdict::Wipe
                                   : AuthorizeServices::SwitchVerdict::Keep;
        finish([go = m_change.go, verdict] {
            if (go)
                go(verdict);
        });
        return;
    }
    const std::optional<QString> stored = SDUserDefaults::shared().stringValue(K::Login);
    readOnWorker(
        *queue, this,
        [stored](
            DbQueue &open) { return LocalDataWipe(open, QString(), {}).accountOfData(stored); },
        [this](const Result<std::optional<QString>> &account) { accountRead(account); });
}

bool AccountSwitchCheck::wanted() const
{
    return !m_change.wanted || m_change.wanted();
}

void AccountSwitchCheck::accountRead(const Result<std::optional<QString>> &account)
{
    if (!wanted()) {
        // Left while whose data is here was read (Back): nothing is asked, nothing given up.
        VLOG_I(QStringLiteral("the sign-in as another account was left before anything was "
                              "asked; the previous account's data stays as it was"));
        finish({});
        return;
    }
    // Data nobody can name (its account cannot be read and no login is stored) may be another
    // account's: asked about as such, never taken for data of no known account.
    const bool named = account.ok();
    const std::optional<QString> previous = account.valueOr(std::nullopt);
    const bool other
        = !named || (previous ? !sameAccount(*previous, m_change.email) : m_change.unknownToo);
    if (!other) {
        // The same account keeps its data and everything in it; so does a sign-in over data of
        // no known account. The session acts on this and reads nothing again.
        finish([go = m_change.go] {
            if (go)
                go(AuthorizeServices::SwitchVerdict::Keep);
        });
        return;
    }
    m_previous = previous;
    m_unnamed = !named;
    if (m_unnamed)
        VLOG_W(account.error().detail
            + QStringLiteral("; another account signs in: the data here is asked about as the "
                             "previous account's"));
    else
        VLOG_I(QStringLiteral("another account signs in over this one's data: what is not stored "
                              "or not sent yet goes first, or is asked about"));
    const QPointer<AccountSwitchCheck> self(this);
    // "Cancel" keeps everything and the page as it was; edits given up here are forgotten only
    // once the wipe is decided, at the new account's session.
    SignOutCheck::run(
        m_window, keptTexts(m_change.email), savingText(m_change.email),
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
    // Whose changes they would be cannot be told: asked about at once, as uncounted.
    stepTexts.countable = !m_unnamed;
    UnsentBeforeSignOut::run(
        m_window, std::move(stepTexts),
        [go = m_change.go] {
            // The sign-in goes on; its session decides the wipe, and with it the edits given up
            // at the questions above go (a refused password or no network keeps them).
            if (go)
                go(AuthorizeServices::SwitchVerdict::Wipe);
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
