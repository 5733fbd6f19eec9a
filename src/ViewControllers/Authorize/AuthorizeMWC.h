#pragma once

#include "ViewControllers/Base/BaseMWC.h"

#include <optional>

namespace velmora {

// The sign-in window's pages.
enum class AuthorizeMWC_TYPE : quint8 { SignIn = 0, SignUp = 1, StartViews = 2, Loading = 3 };

// The sign-in window: one page at a time, chosen by `type`. Every assignment builds a fresh
// page (what was typed on the old one is gone); assigning none leaves the page in place.
//
// `shared()` is the sign-in window that was made last, while it is open: closing or deleting
// it clears it, so nothing keeps treating a closed window's Loading page as current.
//
// Thread: GUI thread.
class AuthorizeMWC : public BaseMWC
{
    Q_OBJECT

public:
    explicit AuthorizeMWC(QWidget *parent = nullptr);
    ~AuthorizeMWC() override;

    std::optional<AuthorizeMWC_TYPE> type() const { return m_type; }
    void setType(std::optional<AuthorizeMWC_TYPE> type);

    static AuthorizeMWC *shared();
    // True exactly when an open sign-in window shows its Loading page.
    static bool isLoadingState();

    // Sets the page of the sign-in window showing `page`; nothing when `page` is in another
    // kind of window or in none.
    static void switchPage(QWidget *page, AuthorizeMWC_TYPE type);

    static QString pageName(AuthorizeMWC_TYPE type);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::optional<AuthorizeMWC_TYPE> m_type;
};

} // namespace velmora
