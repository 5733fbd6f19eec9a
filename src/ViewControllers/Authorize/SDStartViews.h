#pragma once

#include "ViewControllers/Base/BaseMVC.h"

#include <functional>

class QStackedWidget;

namespace velmora {

class MSDCustomButton;

// The onboarding pages after a registration: three introductions one after another; the last
// continue (or closing) shows the main window while the first sync goes on behind it.
class SDStartViews : public BaseMVC
{
    Q_OBJECT

public:
    explicit SDStartViews(QWidget *parent = nullptr);

    QStackedWidget *tabViewContrainer() const { return m_tabs; }
    MSDCustomButton *v1_b_continue() const { return m_continue[0]; }
    MSDCustomButton *v2_b_continue() const { return m_continue[1]; }
    MSDCustomButton *v3_b_continue() const { return m_continue[2]; }

    void v1_nextDidClicked();
    void v2_nextDidClicked();
    void v3_nextDidClicked();
    void actionClosed();

    // The continue buttons' colour.
    static QColor continueColor();

private:
    QWidget *makePage(int index);
    void selectTab(int index);

    QStackedWidget *m_tabs = nullptr;
    MSDCustomButton *m_continue[3] = { nullptr, nullptr, nullptr };
};

} // namespace velmora
