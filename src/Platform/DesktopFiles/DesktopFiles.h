#pragma once

#include <QString>

namespace velmora {

// Hands local files to the desktop: open one with its default application, or show it selected
// in the file manager. Callers check a file first (AttachmentOpenGuard); this layer only asks.
//
// Thread: the GUI thread.
class DesktopFiles
{
public:
    virtual ~DesktopFiles() = default;

    // False when the desktop refused.
    virtual bool open(const QString &path) = 0;
    // Shows the file in the file manager, selected when the file manager can; false when
    // nothing could be asked.
    virtual bool reveal(const QString &path) = 0;
};

} // namespace velmora
