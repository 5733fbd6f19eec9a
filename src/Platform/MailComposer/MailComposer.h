#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Opens a new message in the user's own mail program with recipients, a subject and files
// attached; the user reviews and sends it there.
//
// Thread: GUI thread.
class MailComposer
{
public:
    virtual ~MailComposer() = default;

    // Whether a message with these attachments can be prepared at all.
    [[nodiscard]] virtual bool canSend(const QStringList &attachments) const = 0;
    // Prepares the message; false when the mail program could not be reached.
    [[nodiscard]] virtual bool compose(const QStringList &recipients, const QString &subject,
        const QStringList &attachments) = 0;
};

} // namespace velmora
