#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// The whole contents of a local file with the path it was read from (what an upload sends).
struct LocalFileData
{
    QByteArray bytes;
    QString path;
};

} // namespace velmora
