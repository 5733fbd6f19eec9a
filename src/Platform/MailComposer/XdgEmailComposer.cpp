/*
 * Prepares a message by starting the xdg-email program, found on the search path, as a detached
 * process with the subject, attachments and recipients as arguments. canSend checks for the same
 * program and that every attachment is an existing regular file.
 */
#include "Platform/MailComposer/XdgEmailComposer.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace velmora {

namespace {

const QString kProgram = QStringLiteral("xdg-email");

} // namespace

bool XdgEmailComposer::canSend(const QStringList &attachments) const
{
    if (QStandardPaths::findExecutable(kProgram).isEmpty())
        return false;
    for (const QString &path : attachments)
        if (!QFileInfo(path).isFile())
            return false;
    return true;
}

QStringList XdgEmailComposer::arguments(const QStringList &recipients, const QString &subject,
    const QStringList &attachments)
{
    // Each value is its own argument, so QProcess passes it without a shell; an empty subject
    // still gives "--subject" followed by an empty value.
    QStringList arguments { QStringLiteral("--subject"), subject };
    for (const QString &path : attachments)
        arguments << QStringLiteral("--attach") << path;
    // Recipients last; an address starting with "-" would read as an option, so none goes.
    for (const QString &recipient : recipients)
        if (!recipient.startsWith(QLatin1Char('-')))
            arguments << recipient;
    return arguments;
}

bool XdgEmailComposer::compose(const QStringList &recipients, const QString &subject,
    const QStringList &attachments)
{
    const QString program = QStandardPaths::findExecutable(kProgram);
    if (program.isEmpty())
        return false;
    // The result reports only whether the process started, not whether the mail program opened or
    // the message was sent.
    return QProcess::startDetached(program, arguments(recipients, subject, attachments));
}

} // namespace velmora
