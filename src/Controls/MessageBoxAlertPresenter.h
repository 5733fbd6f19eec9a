#pragma once

#include "Controls/AlertPresenter.h"

#include <memory>

class QMessageBox;
class QWidget;

namespace velmora {

// Alerts as message boxes over the active window, modal to the whole application, with a title
// and a close button only. Every text is plain text: messages often carry the server's words.
class MessageBoxAlertPresenter final : public AlertPresenter
{
public:
    int runModal(const Request &request) override;

    // The box for a request, not shown: buttons in order, the first the default, the second
    // (when there is one) the escape button, so closing the box counts as the second.
    static std::unique_ptr<QMessageBox> makeBox(const Request &request, QWidget *parent = nullptr);
    // The index of the button that ended the box; -1 when none did.
    static int chosenIndex(const QMessageBox &box);
};

} // namespace velmora
