#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

namespace velmora::test {

// The folder of a test source file, for data files kept beside it. The build names sources
// relative to the build folder, the parent of the folder holding the test programs, while ctest
// runs each program from its own folder; so a relative __FILE__ is resolved from the program.
inline QString sourceDir(const char *file)
{
    const QString path = QString::fromUtf8(file);
    if (QFileInfo(path).isAbsolute())
        return QFileInfo(path).absolutePath();
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + path)
        .absolutePath();
}

} // namespace velmora::test
