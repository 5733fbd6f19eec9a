#pragma once

#include "Core/Utils/Result.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Base/BaseMVC.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFrame;
class QLabel;
class QProgressBar;

namespace velmora {

class MSDCustomButton;
class MSDCustomSecureTextField;
class MSDCustomTextField;

// The e-mail page: asks the server whether the e-mail is known, then shows the password row
// (sign-in) or the name and password rows (registration), and submits.
//
// A submit runs once at a time: further submits wait until its request has answered. The
// password goes to the keyring (through the settings' secret store) and the server only.
// A failed sign-in lets the account in offline only when it is the account already stored
// here and the password is the one stored for it. The previous account's local data is wiped
// only once another account's session exists (or its registration succeeded), after the
// previous account's sync has stopped and off the GUI thread, as the switch's check decided
// before the submit (AuthorizeServices::beforeAccountSwitch); a failed attempt or Back keeps it,
// and a check still reading when the person goes Back asks nothing. A wipe the database refuses
// holds the sign-in back until it is done, and the page says so.
//
// Thread: GUI thread; callbacks of the sync thread hop here first.
class SignInMVC : public BaseMVC
{
    Q_OBJECT

public:
    enum class Mode { Initial, Checking, SignIn, Registration };

    explicit SignInMVC(QWidget *parent = nullptr);
    ~SignInMVC() override;

    void viewDidLoad() override;

    // Return in the e-mail field: the check.
    void okButton();
    // The main button.
    void signIn();
    // Return in the password field.
    void returnDidClicked();
    void createAccount();
    void backToStart();
    void forgotPassword();
    void showErrorMessage(const QString &text);

    Mode mode() const { return m_mode; }
    bool registrationUser() const { return m_registrationUser; }
    bool isProcessing() const { return m_isProcessing; }
    QString errorMessage() const;
    bool errorVisible() const;

    MSDCustomTextField *tf_login() const { return m_login; }
    MSDCustomTextField *tf_name() const { return m_name; }
    MSDCustomSecureTextField *stf_password() const { return m_password; }
    MSDCustomButton *b_success() const { return m_success; }
    MSDCustomButton *b_forgorPassword() const { return m_forgot; }
    QFrame *v_login() const { return m_loginRow; }
    QFrame *v_name() const { return m_nameRow; }
    QFrame *v_password() const { return m_passwordRow; }
    QProgressBar *cpi_enter() const { return m_enterSpinner; }
    QProgressBar *pi_emailSuccessRequest() const { return m_checkSpinner; }
    // Says that the previous account's data is still being removed, while a sign-in waits for it.
    QLabel *l_removingOldData() const { return m_removingNote; }

    // The e-mail as the check sends it: every space gone, lower case.
    static QString normalisedEmail(const QString &typed);
    // The checklogin body: {"login": email}, gzip at level 9.
    static Result<QByteArray> checkLoginBody(const QString &email);
    // Reads the check's reply: the new mode, or the text of the warning.
    struct CheckOutcome
    {
        std::optional<bool> registration;
        QString warning;
    };
    static CheckOutcome readCheckReply(const QByteArray &body);
    // Acts on a check reply: reveals the sign-in or registration rows, or warns.
    void applyCheckReply(const QByteArray &body);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutRows();
    void setBorders(int login, int password, int name);
    void revealSignIn();
    void revealRegistration();
    void warn(const QString &text);
    void stopProcessing();
    void updateRemovingNote();
    void showNote(const QString &text);
    // Whether signing in as `email` would replace the data of an account whose edits the
    // database still refuses (kept edits).
    // The submit once nothing of another account is lost unasked, with what the switch decided
    // about the data here (none: no switch asked; the new session reads whose data it is).
    using Verdict = std::optional<AuthorizeServices::SwitchVerdict>;
    void submit(
        const QString &email, const QString &name, const QString &password, Verdict verdict);
    void registration(
        const QString &email, const QString &name, const QString &password, Verdict verdict);
    void createSession(const QString &email, const QString &password, Verdict verdict);
    void signIns();

    Mode m_mode = Mode::Initial;
    bool m_registrationUser = true;
    bool m_isProcessing = false;
    // The person left the page (Back): a switch still reading asks nothing more.
    bool m_left = false;

    int m_passwordTop = 20;
    int m_nameTop = 20;
    int m_enterButtonTop = 110;
    int m_errorBottom = 30;

    MSDCustomButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QFrame *m_loginRow = nullptr;
    QFrame *m_nameRow = nullptr;
    QFrame *m_passwordRow = nullptr;
    MSDCustomTextField *m_login = nullptr;
    MSDCustomTextField *m_name = nullptr;
    MSDCustomSecureTextField *m_password = nullptr;
    QLabel *m_successEmail = nullptr;
    QProgressBar *m_checkSpinner = nullptr;
    QProgressBar *m_enterSpinner = nullptr;
    MSDCustomButton *m_success = nullptr;
    MSDCustomButton *m_forgot = nullptr;
    QFrame *m_errorContainer = nullptr;
    QLabel *m_errorMessage = nullptr;
    QLabel *m_removingNote = nullptr;
    // What the sign-in waits for before it starts (the previous account's changes being sent).
    QString m_status;
    int m_errorGeneration = 0;
};

} // namespace velmora
