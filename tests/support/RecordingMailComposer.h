/*
 * Test mail composer that stores each message's recipients, subject and attachments in call order
 * and answers both canSend and compose with `available`.
 */
#pragma once

#include "Platform/MailComposer/MailComposer.h"

#include <QList>

namespace velmora::test {

// Records every prepared message; `available` false answers canSend() with false.
class RecordingMailComposer final : public MailComposer
{
public:
    struct Message
    {
        QStringList recipients;
        QString subject;
        QStringList attachments;
    };

    bool canSend(const QStringList &) const override { return available; }
    bool compose(const QStringList &recipients, const QString &subject,
        const QStringList &attachments) override
    {
        // The message is recorded even when available is false, so a test sees an attempt the
        // program was told failed.
        messages << Message { recipients, subject, attachments };
        return available;
    }

    bool available = true;
    QList<Message> messages;
};

} // namespace velmora::test
