#pragma once

#include "Core/WebCalls/InvitationPresenter.h"

namespace velmora {

// The team invitation's question as a window-modal message box on the active window. Every
// text is shown as plain text: the director's name comes from the server.
class MessageBoxInvitationPresenter final : public InvitationPresenter
{
public:
    bool canPresent() const override;
    void askQuestion(const Question &question, std::function<void(bool accept)> answered) override;
    void showNotice(const QString &title, const QString &button) override;
};

} // namespace velmora
