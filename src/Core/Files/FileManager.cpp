/*
 * Resolves data-folder paths through the shared DataFolder and copies attachment files with their
 * thumbnails. copyFiles walks the orders and calls copyIfPresent for the file and then the
 * thumbnail, stopping at the first error; logDirPath creates the log folder on demand.
 */
#include "Core/Files/FileManager.h"

#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

namespace {

Result<void> copyIfPresent(const QString &source, const QString &destination)
{
    // An empty or missing source counts as success, so an order without a thumbnail still copies
    // its file.
    if (source.isEmpty() || !QFileInfo::exists(source))
        return {};
    QFile file(source);
    // QFile::copy refuses an existing destination, so a repeated copy fails here instead of
    // overwriting.
    if (!file.copy(destination))
        return Error::file(QStringLiteral("cannot copy %1 to %2: %3")
                               .arg(source, destination, file.errorString()));
    return {};
}

} // namespace

QString FileManager::docUrl()
{
    return DataFolder::shared().rootPath();
}

QString FileManager::logDirPath()
{
    const QString path = DataFolder::shared().logDirPath();
    // mkpath is tried only when the folder is missing, and its failure is logged rather than
    // returned.
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        VLOG_W(QStringLiteral("cannot create the log folder ") + path);
    return path;
}

Result<void> FileManager::copyFiles(const QList<FileCopyOrder> &pathsForCopy)
{
    for (const FileCopyOrder &order : pathsForCopy) {
        if (auto copied = copyIfPresent(order.fileSource, order.fileDestination); !copied)
            return copied;
        if (auto copied = copyIfPresent(order.thumbnailSource, order.thumbnailDestination);
            !copied)
            return copied;
    }
    return {};
}

} // namespace velmora
