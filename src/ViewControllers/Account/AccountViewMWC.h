#pragma once

#include "Controls/TypingSession.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/EditWorker.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/User.h"
#include "Core/Files/DataFolder.h"
#include "ViewControllers/Base/BaseMWC.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class MSDCustomButton;

// The account window: avatar, name, login, the director, storage use, password change and
// account deletion. Reads and writes (the name, the avatar) go through the database queue off
// the GUI thread and their answers arrive queued; the server is asked only to change the
// password and to delete the account.
//
// Thread: GUI thread.
class AccountViewMWC : public BaseMWC
{
    Q_OBJECT

public:
    explicit AccountViewMWC(QWidget *parent = nullptr);
    ~AccountViewMWC() override;

    // Reads the user, the photo row and the settings; the window fills in when they arrive.
    void windowDidLoad();
    void updateUI();

    void avatarDidClicked();
    void changeAvatarButtonDidClicked();
    void okChangePassword();
    // Opens the name for typing; nothing until the account's row has loaded.
    void editingTitleActive();
    void returnTitle();
    void removeAccountPerform();
    // Starts the program's deletion (AccountDeletion), which goes on when this window closes.
    void removeAccount();
    // The answer reaches the program: it is told (and the password stored) also when this window
    // was closed meanwhile.
    void changePassword(const QString &oldPassword, const QString &newPassword);
    // Acts on the deletion's reply body (AccountDeletion::handleReply).
    void handleRemoveReply(const QByteArray &body);

    // The storage line: "%.1f MB (%.1f %)", or "- - -" without both numbers or without any
    // space available.
    static QString storageText(std::optional<qint64> countBytes, std::optional<qint64> availableBytes);

    QLineEdit *userTitle() const { return m_userTitle; }

protected:
    // A closed window leaves the set of open windows and goes; it is never kept hidden.
    void closeEvent(QCloseEvent *event) override;

public:
    QPushButton *userAvatar() const { return m_userAvatar; }
    QLabel *userEmail() const { return m_userEmail; }
    QLabel *countBytesLabel() const { return m_countBytes; }
    QLabel *directorName() const { return m_directorName; }
    QLabel *directorEmail() const { return m_directorEmail; }
    QFrame *changeCustomView() const { return m_changeView; }
    QPushButton *changePasswordButton() const { return m_changePasswordButton; }
    QLineEdit *tf_oldPassword() const { return m_oldPassword; }
    QLineEdit *tf_newPassword() const { return m_newPassword; }
    bool loaded() const { return m_loaded; }
    const std::optional<User> &currentUser() const { return m_currentUser; }

private:
    static void alertMessage(const QString &text, bool warning);
    static void announceRenamed();
    // Ends the name's typing (`cause`): what was typed is written; Return on an unchanged name
    // still says it was updated.
    void endTitle(TypingSession::Cause cause);
    // Writes a typed name on the worker, for the account as stored then. A refusal that may
    // clear (another program holding the database, a full disk) keeps it with the program's kept
    // edits, also when the window is gone by then; the pending write is named for the quit.
    void writeName(const TypingSession::End &end);
    static void nameWritten(
        QPointer<AccountViewMWC> window, const QString &title, quint64 serial, EditResult<User> result);
    // The row as stored now is read again (a kept name was stored or dropped).
    void readAgain();
    // The name the field shows for the row: a kept name over the stored one.
    void showName();
    // Whether the name is kept to be written again, and why.
    void showKeptNote();
    // Writes the picture's two files and marks the photo row for upload (worker; the queue
    // through its lease). False when any of it failed (logged).
    static bool storeAvatar(
        const QImage &picked, const DataFolder &folder, const std::optional<DbQueue::Lease> &lease);
    void applyLoaded(std::optional<User> user, QImage avatar);
    // A name whose write failed: never left shown as stored; the person is told why.
    void nameNotStored(const QString &typed, const EditResult<User> &result);

    std::optional<User> m_currentUser;
    bool m_loaded = false;

    QPushButton *m_userAvatar = nullptr;
    QLineEdit *m_userTitle = nullptr;
    // The name as typed: the field shows the person as read until the user types, and what is
    // typed is written only when it changed what the field showed.
    TypingSession m_titleTyping { QStringLiteral("user"), QStringLiteral("title") };
    QPushButton *m_editTitle = nullptr;
    // Says that the name shown is kept to be written again, and why it was refused.
    QLabel *m_nameKept = nullptr;
    QLabel *m_userEmail = nullptr;
    QLabel *m_countBytes = nullptr;
    QLabel *m_directorName = nullptr;
    QLabel *m_directorEmail = nullptr;
    QFrame *m_changeView = nullptr;
    QPushButton *m_changePasswordButton = nullptr;
    QLineEdit *m_oldPassword = nullptr;
    QLineEdit *m_newPassword = nullptr;
    QPushButton *m_removeAccount = nullptr;
    QLabel *m_deleting = nullptr;
    // The name and the avatar are stored here, one after the other, off the GUI thread.
    EditWorker m_edits;
};

} // namespace velmora
