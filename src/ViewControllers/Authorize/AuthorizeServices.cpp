#include "ViewControllers/Authorize/AuthorizeServices.h"

#include "Controls/FileDialogPicturePicker.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Platform/AppleId/UnavailableAppleIdAuthorizer.h"
#include "Platform/Cloud/NoCloudKeyValueStore.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkAccessManager>

namespace velmora {

SDUserDefaults &AuthorizeServices::userDefaults() const
{
    return defaults ? *defaults : SDUserDefaults::shared();
}

ServerAPI &AuthorizeServices::serverAPI() const
{
    return api ? *api : ServerAPI::shared();
}

SDSoapContext AuthorizeServices::context() const
{
    return soapContext ? *soapContext : SDSoapContext::shared();
}

QNetworkAccessManager *AuthorizeServices::manager() const
{
    if (network)
        return network;
    static QNetworkAccessManager *fallback = nullptr;
    if (!fallback)
        fallback = new QNetworkAccessManager(QCoreApplication::instance());
    return fallback;
}

AppleIdAuthorizer &AuthorizeServices::authorizer() const
{
    static UnavailableAppleIdAuthorizer unavailable;
    return appleIdAuthorizer ? *appleIdAuthorizer : unavailable;
}

CloudKeyValueStore &AuthorizeServices::cloud() const
{
    static NoCloudKeyValueStore none;
    return cloudStore ? *cloudStore : none;
}

DbQueue *AuthorizeServices::dbQueue() const
{
    return queue ? queue : DatabaseSetup::dbQueue();
}

DataFolder AuthorizeServices::folder() const
{
    return dataFolder ? *dataFolder : DataFolder::shared();
}

PicturePicker &AuthorizeServices::pictures() const
{
    static FileDialogPicturePicker fileDialog;
    return picturePicker ? *picturePicker : fileDialog;
}

bool AuthorizeServices::openLink(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
            && scheme != QLatin1String("mailto")))
        return false;
    return openUrl ? openUrl(url) : QDesktopServices::openUrl(url);
}

namespace {

// Stops the sync engine for the previous account, then, once the hand-overs asked before have
// ended, its run has ended and every write of the program has landed (one that came after the
// wipe would bring a row of that account back), runs `work` on a worker and `then` on the GUI
// thread (WipeQueue). The channel goes too: a channel of the previous session
// would otherwise go on applying that account's changes after the wipe.
void afterSyncStopped(ServerAPI &api, std::function<bool()> work, std::function<void()> then,
    bool removesData, std::function<void(std::function<void()>)> beforeWork = {})
{
    WriteDrain::shared().flush();
    api.logoutStopSync();
    WipeQueue::shared().add(
        { &api, std::move(work), std::move(then), removesData, std::move(beforeWork) });
}

// Done once no decided wipe is left: the mark on disk tells a refused one.
bool noWipePending(const std::function<bool()> &pending)
{
    return !pending || !pending();
}

} // namespace

void AuthorizeServices::switchAccountThen(
    const QString &email, bool unknownToo, std::function<void()> then) const
{
    afterSyncStopped(serverAPI(),
        [wipe = removeDataOfOtherAccount, pending = wipePending, email, unknownToo] {
            if (wipe)
                wipe(email, unknownToo);
            return noWipePending(pending);
        },
        std::move(then), wipePending && wipePending());
}

void AuthorizeServices::switchAccountThen(SwitchVerdict verdict, std::function<void()> then) const
{
    afterSyncStopped(
        serverAPI(),
        [act = actOnSwitch, pending = wipePending, verdict] {
            if (act)
                act(verdict);
            return noWipePending(pending);
        },
        std::move(then), verdict == SwitchVerdict::Wipe || (wipePending && wipePending()));
}

void AuthorizeServices::removeAllDatasThen(std::function<void()> then) const
{
    std::function<void(std::function<void()>)> beforeWork;
    if (checkBeforeLeaving)
        // The edits the database refused are named before the wipe drops them.
        beforeWork = [check = checkBeforeLeaving](std::function<void()> goOn) {
            check(nullptr, true, std::move(goOn));
        };
    afterSyncStopped(serverAPI(),
        [wipe = removeAllDatas, pending = wipePending] {
            if (wipe)
                wipe();
            return noWipePending(pending);
        },
        std::move(then), true, std::move(beforeWork));
}

void AuthorizeServices::signInThen(std::function<void()> start) const
{
    ServerAPI &api = serverAPI();
    api.logoutStopSync();
    WipeQueue::shared().add({ &api,
        [finish = finishPendingWipe] { return !finish || finish(); }, std::move(start),
        wipePending && wipePending(), {} });
}

AuthorizeServices &AuthorizeServices::shared()
{
    static AuthorizeServices instance;
    return instance;
}

void AuthorizeServices::setShared(AuthorizeServices services)
{
    shared() = std::move(services);
}

} // namespace velmora
