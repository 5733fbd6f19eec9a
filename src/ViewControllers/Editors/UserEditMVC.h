#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "ViewControllers/Editors/UserEditLogic.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace velmora {

class MSDCustomButton;

// The employee editor popover (250 × 300): name and e-mail; a new employee is invited, a
// known one renamed. While an invitation runs, OK is off and a busy bar shows.
class UserEditMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    UserEditMVC(UserEditLogic::Dependencies deps, const std::optional<QString> &userUid,
        QWidget *parent = nullptr);

    UserEditLogic &logic() { return *m_logic; }
    QLineEdit *tf_name() const { return m_name; }
    QLineEdit *tf_login() const { return m_login; }
    MSDCustomButton *b_ok() const { return m_ok; }
    QProgressBar *activityIndicator() const { return m_spinner; }

    void saveDidClick();

private:
    void refresh();
    void showPhoto(DbQueue &queue, const QString &userUid);

    UserEditLogic *m_logic;
    QLabel *m_photo;
    QLineEdit *m_name;
    QLineEdit *m_login;
    MSDCustomButton *m_ok;
    QProgressBar *m_spinner;
};

} // namespace velmora
