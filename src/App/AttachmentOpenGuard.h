#pragma once

#include <QString>

namespace velmora {

// Decides whether an attachment reached through a link may be handed to the desktop to open.
// A link can come from any web page, so the file must really lie inside the data folder (after
// resolving links) and must not be something the desktop would run: programs, scripts,
// launchers (.desktop), installers, or any file with an execute bit.
class AttachmentOpenGuard
{
public:
    // Empty when the file may be opened, otherwise why not (for the log).
    static QString refusal(const QString &path, const QString &dataFolderRoot);
};

} // namespace velmora
