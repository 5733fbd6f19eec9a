#pragma once

#include "Core/Sync/SDSoapContext.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace velmora {

class AppleIdAuthorizer;
class CloudKeyValueStore;
class DbQueue;
class PicturePicker;
class SDUserDefaults;
class ServerAPI;

// What the sign-in pages and the account window reach outside themselves. App installs the
// program's set; tests install their own. Unset members fall back to the shared instances.
//
// Thread: GUI thread.
struct AuthorizeServices
{
    SDUserDefaults *defaults = nullptr;
    ServerAPI *api = nullptr;
    // Requests of the pages (check, registration, first-open, deletion); lives on the GUI thread.
    QNetworkAccessManager *network = nullptr;
    // Where and how server messages go; none: SDSoapContext::shared().
    std::optional<SDSoapContext> soapContext;
    // The maker's web site ("https://host/"), for the terms, privacy and password pages.
    QString siteUrl = QStringLiteral("https://velmora.example/");
    // The web API's base address, for the first-open client-identifier call.
    QString webApiUrl = QStringLiteral("https://api.velmora.example/");

    // Wipe the local data of the account (database rows, files, settings but the kept ones,
    // task cache, reminders, notification feed). Both block on the database queue: call them
    // off the GUI thread (switchAccountThen() and removeAllDatasThen() do), once no sync runs.
    std::function<void()> removeAllDatas;
    // Wipes as removeAllDatas when the local data belongs to an account other than `email`;
    // data of no known account goes only when `unknownToo`. Answers whether it wiped (or tried:
    // a wipe the database refused stays pending, see wipePending). For a sign-in nothing asked
    // about (beforeAccountSwitch unset, Sign in with Apple): it reads whose data is here itself.
    std::function<bool(const QString &email, bool unknownToo)> removeDataOfOtherAccount;

    // What the switch decided about the data here (beforeAccountSwitch), for the new account's
    // session to act on: it is never judged again there.
    enum class SwitchVerdict {
        // The same account, or data of no known account that a sign-in keeps: nothing goes but
        // a wipe decided earlier.
        Keep,
        // The data goes (asked about where anything of it was not stored or not sent), and so do
        // the edits given up at the switch's questions.
        Wipe,
    };
    // Acts on `verdict` once the other account is known to the server: Wipe decides the wipe on
    // disk, forgets the edits given up at the switch's questions (named in the log) and wipes;
    // Keep wipes nothing, but a wipe decided earlier is still done. Blocks on the database queue
    // like removeAllDatas. Answers whether it wiped (or tried).
    std::function<bool(SwitchVerdict verdict)> actOnSwitch;
    // The account's wipe is decided (its account was deleted): kept on disk with the
    // credentials gone, so a program that ends before the wipe finishes it at the next launch.
    std::function<void()> decideWipe;
    // Whether a decided wipe is not done yet (the database refused it, or the program ended
    // first). Any thread. Unset: none ever is.
    std::function<bool()> wipePending;
    // Finishes such a wipe; true when none is pending any more. Blocks on the database queue
    // like removeAllDatas. Unset: nothing to finish.
    std::function<bool()> finishPendingWipe;
    // The mark of a wipe whose rows went but which cannot be removed (the sign-in waits for
    // it); none when no mark is stuck. Any thread. Unset: none ever is.
    std::function<std::optional<QString>()> stuckWipeMark;

    // A sign-in or registration about to replace the local data with another account's.
    struct AccountSwitch
    {
        // The account signing in.
        QString email;
        // Data of no known account goes too (a registration).
        bool unknownToo = false;
        // What the switch waits for meanwhile, for the page to show; empty: nothing more.
        std::function<void(const QString &text)> say;
        // The sign-in goes on with the verdict its session acts on (actOnSwitch): nothing of the
        // account being left is lost unasked.
        std::function<void(SwitchVerdict verdict)> go;
        // The person chose to keep it: the page stays as it was.
        std::function<void()> cancel;
        // Whether the sign-in still waits for the switch; false once the person left it (Back):
        // the switch then asks nothing more and calls neither `go` nor `cancel`. Unset: it does.
        std::function<bool()> wanted;
    };
    // Before another account's data replaces the one here: the work of the account being left
    // that is not stored or not sent yet is stored, sent while that account's credentials are
    // stored, and what still is not is asked about by count and account. Calls `go` or
    // `cancel` once (neither when a quit takes over or the sign-in was left). `window` (may be
    // null) takes no input meanwhile, once whose data is here is read. Unset: `go` at once.
    std::function<void(QWidget *window, AccountSwitch change)> beforeAccountSwitch;
    // Before the account whose data is here is left (the wipe of a deleted account): names the
    // edits the database still refuses or has not written, as the sign-out does (SignOutCheck),
    // and calls `leave` once none is left or the person chose to go without them. `window` (may
    // be null) takes no input meanwhile. `decided`: the data goes whatever the answer (a deleted
    // account), so a quit that begins meanwhile lets `leave` go on; otherwise the quit takes
    // over and `leave` is not called. Unset: `leave` is not waited for.
    std::function<void(QWidget *window, bool decided, std::function<void()> leave)>
        checkBeforeLeaving;
    // Makes the main window the root window.
    std::function<void()> showMainWindow;
    // Usage events and push-token registration (fire and forget).
    std::function<void(const QString &event, const QString &additional)> postEvent;
    std::function<void(const QString &email)> registerPushToken;
    // Opens a link in the browser; only http, https and mailto reach it.
    std::function<bool(const QUrl &url)> openUrl;
    // The main screen's size in device pixels; none: no screen.
    std::function<std::optional<QSize>()> screenPixelSize;
    // Shows a new sign-in window on its sign-up page as the root window, title hidden.
    std::function<void()> showSignUpWindow;
    // The account's database and data folder; null/none: the shared ones.
    DbQueue *queue = nullptr;
    std::optional<DataFolder> dataFolder;
    PicturePicker *picturePicker = nullptr;
    AppleIdAuthorizer *appleIdAuthorizer = nullptr;
    CloudKeyValueStore *cloudStore = nullptr;

    SDUserDefaults &userDefaults() const;
    ServerAPI &serverAPI() const;
    SDSoapContext context() const;
    QNetworkAccessManager *manager() const;
    AppleIdAuthorizer &authorizer() const;
    CloudKeyValueStore &cloud() const;
    DbQueue *dbQueue() const;
    DataFolder folder() const;
    PicturePicker &pictures() const;
    // Opens `url` when its scheme is http, https or mailto; false otherwise.
    bool openLink(const QUrl &url) const;

    // Another account is known to the server (its registration succeeded, or its session
    // exists): stops syncing (the channel of the previous session included) and the attachment
    // downloads, then, once the running sync has ended, every write of the previous account has
    // landed (however long that takes) and any hand-over asked before has ended (WipeQueue),
    // wipes the local data off the GUI thread when it belongs to an account other than `email`
    // (removeDataOfOtherAccount), then runs `then` on the GUI thread. A wipe the database
    // refuses is tried again until it is done; `then` waits for it. GUI thread.
    void switchAccountThen(const QString &email, bool unknownToo, std::function<void()> then) const;
    // The same acting on the switch's verdict (actOnSwitch) instead of reading whose data is here.
    void switchAccountThen(SwitchVerdict verdict, std::function<void()> then) const;
    // The same with all local data wiped (the account was deleted), the edits the database
    // refused meanwhile named first (checkBeforeLeaving). GUI thread.
    void removeAllDatasThen(std::function<void()> then) const;
    // A sign-in's run: started by `start` once the hand-overs asked before have ended and a wipe
    // still pending is done (finishPendingWipe, tried again until it is), so that no run of the
    // next account goes on over the previous one's rows. GUI thread.
    void signInThen(std::function<void()> start) const;

    static AuthorizeServices &shared();
    static void setShared(AuthorizeServices services);
};

} // namespace velmora
