#include "App/ScreenHooks.h"

#include "App/AppDelegate.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMWC.h"

namespace velmora {

namespace {

void showSignUpUnlessShown()
{
    AppDelegate *delegate = AppDelegate::instance();
    if (!delegate || qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()))
        return;
    // A sign-out under way asks its own questions over the main window, and shows the sign-in
    // window whichever way they are answered.
    if (auto *main = qobject_cast<MainMWC *>(delegate->rootWindowController());
        main && main->takeSignInRequest())
        return;
    auto *signIn = new AuthorizeMWC;
    signIn->setType(AuthorizeMWC_TYPE::SignUp);
    delegate->setRootWindowController(signIn, true);
}

} // namespace

void ScreenHooks::addTo(SyncWiring::Options &options)
{
    options.showMainWindow = [] { MainMWC::show(); };
    options.requestSignIn = showSignUpUnlessShown;
    // While it is open: once the main window has replaced it, follow-up runs start again.
    options.signInWindowLoaded = [] { return AuthorizeMWC::shared() != nullptr; };
    options.waitingForPushData = [] {
        AppDelegate *delegate = AppDelegate::instance();
        return delegate && delegate->waitForDownloadUserInfoFromPush().has_value();
    };
}

} // namespace velmora
