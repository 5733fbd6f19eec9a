#pragma once

#include "ViewControllers/Base/BaseMWC.h"

namespace velmora {

// The sign-in window's pages.
enum class AuthorizeMWC_TYPE { SignIn, SignUp, StartViews, Loading };

// The sign-in window: one page at a time, chosen by `type`. Every assignment shows a new page.
class AuthorizeMWC : public BaseMWC
{
    Q_OBJECT

public:
    explicit AuthorizeMWC(QWidget *parent = nullptr);
    ~AuthorizeMWC() override;

    AuthorizeMWC_TYPE type() const { return m_type; }
    void setType(AuthorizeMWC_TYPE type);

    static QString pageName(AuthorizeMWC_TYPE type);

private:
    AuthorizeMWC_TYPE m_type = AuthorizeMWC_TYPE::SignUp;
};

} // namespace velmora
