/*
 * Holds the sign-in window made last in a static `QPointer`, cleared when that window closes or is
 * deleted, and shows one page at a time. `setType` builds a fresh page for the chosen type, names
 * it with `pageName` and installs it as the root. `switchPage` reaches the window through the page
 * it shows.
 */
#include "ViewControllers/Authorize/AuthorizeMWC.h"

#include "ViewControllers/Authorize/LoadingMVC.h"
#include "ViewControllers/Authorize/SDStartViews.h"
#include "ViewControllers/Authorize/SignInMVC.h"
#include "ViewControllers/Authorize/SignUpMVC.h"

#include <QCloseEvent>
#include <QPointer>

namespace velmora {

namespace {

constexpr QSize kAuthorizeWindowSize { 480, 600 };

QPointer<AuthorizeMWC> &sharedWindow()
{
    static QPointer<AuthorizeMWC> window;
    return window;
}

} // namespace

AuthorizeMWC::AuthorizeMWC(QWidget *parent)
    : BaseMWC(parent)
{
    resize(kAuthorizeWindowSize);
    // Orange even before a page is shown.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, windowColor());
    setPalette(palette);
    setAutoFillBackground(true);
    sharedWindow() = this;
}

AuthorizeMWC::~AuthorizeMWC()
{
    // Only the window still registered clears the pointer: an older window deleted after a newer
    // one was made leaves the newer one as `shared()`.
    if (sharedWindow() == this)
        sharedWindow() = nullptr;
}

void AuthorizeMWC::setType(std::optional<AuthorizeMWC_TYPE> type)
{
    // No type keeps both the current page and `m_type` as they are.
    if (!type)
        return;
    m_type = type;
    BaseMVC *page = nullptr;
    switch (*type) {
    case AuthorizeMWC_TYPE::SignIn:
        page = new SignInMVC;
        break;
    case AuthorizeMWC_TYPE::SignUp:
        page = new SignUpMVC;
        break;
    case AuthorizeMWC_TYPE::StartViews:
        page = new SDStartViews;
        break;
    case AuthorizeMWC_TYPE::Loading:
        page = new LoadingMVC;
        break;
    }
    // Every enum value sets `page` above, so it is non-null here; SignIn gets the object name
    // "SignIn".
    page->setObjectName(pageName(*type));
    setRootViewController(page);
    setWindowTitle(QString());
}

AuthorizeMWC *AuthorizeMWC::shared()
{
    return sharedWindow().data();
}

bool AuthorizeMWC::isLoadingState()
{
    AuthorizeMWC *window = shared();
    return window && window->type() == AuthorizeMWC_TYPE::Loading;
}

void AuthorizeMWC::switchPage(QWidget *page, AuthorizeMWC_TYPE type)
{
    if (!page)
        return;
    // `qobject_cast` gives null when the page's top-level window is another kind, so nothing
    // changes.
    if (auto *window = qobject_cast<AuthorizeMWC *>(page->window()))
        window->setType(type);
}

void AuthorizeMWC::closeEvent(QCloseEvent *event)
{
    if (sharedWindow() == this)
        sharedWindow() = nullptr;
    BaseMWC::closeEvent(event);
}

QString AuthorizeMWC::pageName(AuthorizeMWC_TYPE type)
{
    switch (type) {
    case AuthorizeMWC_TYPE::SignIn:
        return QStringLiteral("SignIn");
    case AuthorizeMWC_TYPE::SignUp:
        return QStringLiteral("SignUp");
    case AuthorizeMWC_TYPE::StartViews:
        return QStringLiteral("StartViews");
    case AuthorizeMWC_TYPE::Loading:
        return QStringLiteral("Loading");
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return {};
}

} // namespace velmora
