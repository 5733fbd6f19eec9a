#pragma once

#include "Platform/DesktopFiles/DesktopFiles.h"

namespace velmora {

// Opens files through the desktop's URL handler (xdg-open underneath) and reveals them through
// the file manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems, which selects the
// file); without a file manager on the bus, the file's folder is opened instead.
class FreedesktopDesktopFiles : public DesktopFiles
{
public:
    bool open(const QString &path) override;
    bool reveal(const QString &path) override;
};

} // namespace velmora
