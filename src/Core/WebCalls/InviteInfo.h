#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class InvitationPresenter;
class JSON;

// A director's invitation into the director's team, as the VerifyUser reply reports it under
// "invite_info": at most one is current per run of the program (shared()). It is put to the
// user once, when the main window exists at the moment it arrives; the answer is sent with
// JSON::invite(), and a successful answer clears it and starts a sync so the organisation's data
// arrives. A failed or unsent answer keeps it (asked, not asked again) until the program ends;
// nothing is stored.
//
// Thread: initWithDic() may be called from any thread; everything else, shared() included,
// belongs to the GUI thread (the application object's thread), where initWithDic() hands its
// work over.
class InviteInfo : public std::enable_shared_from_this<InviteInfo>
{
public:
    // What the invitation needs of the rest of the program. App installs it at start-up.
    struct Services
    {
        InvitationPresenter *presenter = nullptr; // not owned; none: nothing is ever shown
        JSON *webCalls = nullptr; // not owned; none: JSON::shared()
        // The current session id (ServerAPI's); none or empty: the answer is not sent.
        std::function<std::optional<QString>()> sessionUid;
        // Asks for an ordinary (incremental) sync run.
        std::function<void()> startSync;
    };

    // GUI thread. Replaces the services; pass {} to remove them before they die.
    static void setServices(Services services);
    static Services services();

    // Checks the server object: "email_director" a text, "uid_invite" a non-empty text,
    // "name_director" taken when it is a text. None when the object is not a valid invitation.
    // Any thread; touches nothing else.
    static std::optional<InviteInfo> fromDic(const QJsonObject &dic);

    // The VerifyUser reply's entry point, any thread. A valid object becomes shared() on the GUI
    // thread, unless an invitation is already current (then it is dropped, whoever it names);
    // when the presenter can present at that moment, the question follows (showInvite()),
    // always after this call returned. Invalid objects are dropped silently.
    static void initWithDic(const QJsonObject &dic);

    // GUI thread: the current invitation, or none.
    static std::shared_ptr<InviteInfo> shared();
    // Replaces the current invitation. From another thread the change is handed to the GUI
    // thread and happens there later.
    static void setShared(std::shared_ptr<InviteInfo> invitation);

    // GUI thread: puts the question (once; later calls do nothing) and sends the answer.
    void showInvite();

    // The question's informative text: "STR_INVITE_MSG" with every "%@" replaced by the
    // director's name, or the e-mail when there is no name.
    QString questionText() const;

    bool processing() const { return m_processing; }
    void setProcessing(bool processing) { m_processing = processing; }

    QString email_director;
    std::optional<QString> name_director;
    QString uid_invite;

private:
    void answer(bool accept);
    std::function<void(bool success, const std::optional<QString> &message)> response(bool accept);

    bool m_processing = false;
};

} // namespace velmora
