#include "ViewControllers/Authorize/AuthorizeMWC.h"

#include "ViewControllers/Base/BaseMVC.h"

namespace velmora {

namespace {

constexpr QSize kWindowSize { 480, 600 };

} // namespace

AuthorizeMWC::AuthorizeMWC(QWidget *parent)
    : BaseMWC(parent)
{
    resize(kWindowSize);
    setType(m_type);
}

AuthorizeMWC::~AuthorizeMWC() = default;

void AuthorizeMWC::setType(AuthorizeMWC_TYPE type)
{
    m_type = type;
    // The pages themselves come with the sign-in screens; each assignment shows a fresh one.
    auto *page = new BaseMVC;
    page->setObjectName(pageName(type));
    setRootViewController(page);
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
    return {};
}

} // namespace velmora
