#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "Controls/TypingSession.h"
#include "ViewControllers/Editors/UserEditLogic.h"

#include <QImage>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace velmora {

class EditorRecordWatch;
class MSDCustomButton;

// The employee editor popover (250 × 300): name and e-mail; a new employee is invited, a
// known one renamed. While an invitation or a write runs, OK is off and a busy bar shows.
//
// The employee and their photo (decoded at the size shown) are read on a worker: the editor
// opens at once with its fields off and fills when they arrive (loaded()). While it is open, a
// change stored to the employee's name (a sync) shows unless the user has changed the name.
class UserEditMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    UserEditMVC(UserEditLogic::Dependencies deps, const std::optional<QString> &userUid,
        QWidget *parent = nullptr);
    ~UserEditMVC() override;

    bool isLoaded() const { return m_logic != nullptr; }
    // The rules, once the employee is read (isLoaded()).
    UserEditLogic &logic() { return *m_logic; }
    QLineEdit *tf_name() const { return m_name; }
    QLineEdit *tf_login() const { return m_login; }
    MSDCustomButton *b_ok() const { return m_ok; }
    QProgressBar *activityIndicator() const { return m_spinner; }

    void saveDidClick();

Q_SIGNALS:
    void loaded();
    // A stored change to the employee reached the fields.
    void followed();

private:
    struct Read;
    void showLoaded(UserEditLogic::Dependencies deps, Read read);
    void refresh();
    void showPhoto(const QImage &photo);
    void follow(const Rows &rows);

    UserEditLogic *m_logic = nullptr;
    QLabel *m_photo;
    QLineEdit *m_name;
    // The name as typed: the field follows the stored name until the user types in it.
    TypingSession m_nameTyping { QStringLiteral("user"), QStringLiteral("name") };
    QLineEdit *m_login;
    // The address of an employee being added, typed the same way.
    TypingSession m_loginTyping { QStringLiteral("user"), QStringLiteral("login") };
    MSDCustomButton *m_ok;
    QProgressBar *m_spinner;
    std::unique_ptr<EditorRecordWatch> m_watch;
};

} // namespace velmora
