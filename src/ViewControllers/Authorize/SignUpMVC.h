#pragma once

#include "Platform/AppleId/AppleIdAuthorizer.h"
#include "ViewControllers/Base/BaseMVC.h"

#include <QPointer>
#include <QString>

namespace velmora {

class MSDCustomButton;
class MSDCustomLabel;

// The first page of the sign-in window: continue with e-mail, or Sign in with Apple where the
// platform has it (its button is hidden otherwise), and the registration note with its links.
// The first load with no client identifier stored reports the first opening once.
class SignUpMVC : public BaseMVC
{
    Q_OBJECT

public:
    explicit SignUpMVC(QWidget *parent = nullptr);

    MSDCustomButton *continueEmail() const { return m_continueEmail; }
    MSDCustomButton *appleButton() const { return m_appleButton; }
    MSDCustomLabel *regInfoText() const { return m_regInfoText; }

    void continueWithEmail();
    void handleLogInWithAppleID();
    // The authorisation's answer (public for the tests' fake authorizer).
    void didCompleteWithAuthorization(const AppleIdCredential &credential);

    // The note with links on the first occurrence of the terms and privacy texts; every text
    // escaped.
    static QString registrationNoteHtml(const QString &siteUrl);
    // "[Login]" and "[Password]" replaced; the password never shows, only its mask.
    static QString welcomeText(const QString &templateText, const QString &login);
    // The Apple-ID name: given and family name, "Error" for each missing part.
    static QString appleName(const AppleIdCredential &credential);
    // "system=mac&res=WxH".
    static QByteArray clientInfoBody(const QSize &pixels);

private:
    void firstOpenBookkeeping();
    void registerWithApple(const AppleIdCredential &credential);
    void lookUpAppleId(const QString &user);
    // After the previous account's data was dealt with: store the Apple account and sign in.
    static void signInAfterAppleRegistration(const QPointer<SignUpMVC> &page, const QString &user,
        const QString &login, const QString &secret);
    static void signInWithAppleSession(
        const QPointer<SignUpMVC> &page, const QString &user, const QString &login);

    MSDCustomButton *m_continueEmail = nullptr;
    MSDCustomButton *m_appleButton = nullptr;
    MSDCustomLabel *m_regInfoText = nullptr;
};

} // namespace velmora
