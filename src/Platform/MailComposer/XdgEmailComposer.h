#pragma once

#include "Platform/MailComposer/MailComposer.h"

namespace velmora {

// The desktop's mail program through xdg-email, started with an argument list (no shell):
// "--subject", the subject, "--attach" and a path for each file, then the recipients.
class XdgEmailComposer final : public MailComposer
{
public:
    bool canSend(const QStringList &attachments) const override;
    bool compose(const QStringList &recipients, const QString &subject,
        const QStringList &attachments) override;

    // The arguments passed to xdg-email.
    static QStringList arguments(const QStringList &recipients, const QString &subject,
        const QStringList &attachments);
};

} // namespace velmora
