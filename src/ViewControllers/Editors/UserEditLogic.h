#pragma once

#include "Core/Records/RecordEdit.h"
#include "Core/Records/User.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class DbQueue;
class JSON;
class SDUserDefaults;
class TasksCache;

// The employee editor's state and rules, without widgets: a rename of a known employee is a
// local edit; a new employee is invited by e-mail through the organisation service. While an
// invitation runs the form is locked (OK off, spinner on); a refusal or a network failure is
// shown (as plain text) and the form restored for another try; an acceptance stores the new
// user row, notes the address in "invitedUsers", refreshes, syncs, closes with a notice and
// adds the new user to the task cache.
//
// The reply is handled whether or not the editor still exists: the service has made the
// employee either way, so its row, the note, the sync and the notice must not depend on the
// popover staying open. Only the editor's own parts (the form, closing) need the editor. A reply
// for an account that is no longer signed in stores nothing.
//
// The session id only travels in the request's form body; it is never logged or shown.
//
// A rename is the shared edit (RecordEdit): the employee's row as stored when OK is pressed, only
// the name written, and only when the user changed it in the editor; while the editor is open, a
// stored change to the name reaches the field unless the user has changed it (storedChanged()).
//
// GUI thread; the reply arrives on the JSON object's thread (the GUI thread in the program).
// Every write (a rename, an invited user's row) runs on a worker, the form locked meanwhile; the
// screen reads the user on a worker too (read()). The dependencies must outlive a running
// invitation or write (the program's services do).
class UserEditLogic : public QObject
{
    Q_OBJECT
public:
    enum class SaveStart { InvalidEmail, NoSession, NoChange, Renamed, Inviting, NoUser, Busy };

    // The functions are also called by a reply that arrives after the editor closed: they must
    // not reach the editor, and must check what they reach (the navigator may be gone too).
    struct Dependencies
    {
        DbQueue *queue = nullptr;
        SDUserDefaults *settings = nullptr;
        JSON *json = nullptr;
        std::function<std::optional<QString>()> sessionUid;
        // How many rows the navigator's Staff section holds; none without the navigator.
        std::function<std::optional<int>()> staffRowCount;
        // Receives an invited user; null: the program's shared cache at the time of the reply.
        TasksCache *tasksCache = nullptr;
        EditorServices services;
    };

    // What the editor shows of a user when it opens.
    struct Stored
    {
        bool isNew = false;
        // None: the stored user was not found.
        std::optional<User> user;
    };
    // The user `userUid`, or a new one without a uid. Enters the queue: call it from a worker.
    static Stored read(DbQueue *queue, const std::optional<QString> &userUid);

    // Reads the user itself, on the calling thread.
    UserEditLogic(Dependencies deps, const std::optional<QString> &userUid, QObject *parent = nullptr);
    // From a read() made before; reads nothing.
    UserEditLogic(Dependencies deps, Stored stored, QObject *parent = nullptr);

    static bool isValidEmailAddress(const QString &text);

    bool hasUser() const { return m_user.has_value(); }
    const User &user() const { return *m_user; }
    bool isNewEntity() const { return m_isNewEntity; }
    bool loginEditable() const { return m_isNewEntity; }
    bool okEnabled() const { return !m_busy; }
    bool spinnerVisible() const { return m_busy; }
    bool emailInvalid() const { return m_emailInvalid; }

    // OK with the fields' texts.
    SaveStart save(const QString &name, const QString &email);

    // The stored employee as a commit left it (none: deleted). Returns what the name field shows
    // now: `shownName` when the user changed it, the stored name otherwise.
    QString storedChanged(const std::optional<User> &stored, const QString &shownName);

    // Set by the screen: close the popover; show an error (plain text) or a notice.
    std::function<void()> close;
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &title, const QString &text)> showInfo;

Q_SIGNALS:
    // The form's enabled state or the e-mail check changed.
    void stateChanged();
    // An invitation ended, accepted or not.
    void invitationFinished(bool accepted);

private:
    struct Invitation;
    static void onReply(const std::shared_ptr<const Invitation> &invitation,
        const QPointer<UserEditLogic> &editor, bool success, const std::optional<QString> &message);
    static void finishInvitation(const Invitation &invitation,
        const QPointer<UserEditLogic> &editor, const User &user, bool stored);
    void finishRename(const EditResult<User> &result);

    Dependencies m_deps;
    std::optional<User> m_user;
    bool m_isNewEntity = false;
    bool m_busy = false;
    bool m_emailInvalid = false;
};

} // namespace velmora
