#pragma once

#include <QString>

#include <functional>

namespace velmora {

// Puts the team-invitation question to the user and shows the notice after an acceptance. The
// application implements it with window-modal message boxes on the main window; Core stays free
// of widgets.
//
// Every text handed over is shown as plain text (QMessageBox with Qt::PlainText): the question
// carries the inviting director's name and e-mail exactly as the server sent them, and markup in
// them must appear as typed, never be interpreted.
//
// Thread: the GUI thread only.
class InvitationPresenter
{
public:
    struct Question
    {
        QString title; // the message text
        QString informativeText; // holds the director's name or e-mail
        QString acceptButton; // the first button
        QString declineButton; // the second button
    };

    virtual ~InvitationPresenter() = default;

    // Whether the main window exists now, so the question has a window to sit on.
    [[nodiscard]] virtual bool canPresent() const = 0;

    // Shows the question window-modally on the main window and returns at once. `answered` is
    // called once, later, on the GUI thread: true when the accept button was chosen, false when
    // the decline button (or Escape) was. When the question goes away without a choice (its
    // window closed), `answered` is never called and nothing is sent.
    virtual void askQuestion(const Question &question, std::function<void(bool accept)> answered)
        = 0;

    // Shows a notice with the one button `button` on the window that carried the question (the
    // main window); closing it does nothing more. Returns at once.
    virtual void showNotice(const QString &title, const QString &button) = 0;
};

} // namespace velmora
