/*
 * Gives each listed text view a program-link handler that runs endTyping first and then
 * openProgramLink, skipping either one when it is empty. A view's external-link handler is
 * replaced only when one is given.
 */
#include "Controls/RecordFieldLinks.h"

#include "Controls/MSDCustomTextView.h"

namespace velmora {

void RecordFieldLinks::route(std::initializer_list<MSDCustomTextView *> fields,
    std::function<void()> endTyping, std::function<void(const QUrl &)> openProgramLink,
    std::function<void(const QUrl &)> openExternalLink)
{
    for (MSDCustomTextView *field : fields) {
        // The lambda holds its own copies of both callbacks, so each field keeps them after
        // route() returns.
        field->programLink_handler = [endTyping, openProgramLink](const QUrl &url) {
            if (endTyping)
                endTyping();
            if (openProgramLink)
                openProgramLink(url);
        };
        // Unset, the field opens web links in the desktop's handler itself.
        if (openExternalLink)
            field->openExternalLink = openExternalLink;
    }
}

} // namespace velmora
