#pragma once

#include "Platform/DesktopFiles/DesktopFiles.h"

#include <QStringList>

namespace velmora::test {

// Records what would have been opened or revealed.
class RecordingDesktopFiles : public DesktopFiles
{
public:
    bool open(const QString &path) override
    {
        opened << path;
        return true;
    }
    bool reveal(const QString &path) override
    {
        revealed << path;
        return true;
    }

    QStringList opened;
    QStringList revealed;
};

} // namespace velmora::test
