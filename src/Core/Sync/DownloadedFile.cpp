/*
 * Moves a finished download onto its final path. moveIntoPlace flushes the temporary file, sets
 * owner read and write permissions on it, and renames it over the destination in one step. Only
 * after all of that succeeds does it tell the temporary object to stop removing its file.
 * temporaryTemplate gives the name pattern for such a file.
 */
#include "Core/Sync/DownloadedFile.h"

#include <QFile>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace velmora {

QString DownloadedFile::temporaryTemplate(const QString &folder)
{
    // QTemporaryFile replaces the trailing XXXXXX with unique characters, and the leading dot
    // hides the name from plain listings; "/data" gives "/data/.part-XXXXXX".
    return folder + QStringLiteral("/.part-XXXXXX");
}

Result<void> DownloadedFile::moveIntoPlace(QTemporaryFile &temporary, const QString &destination)
{
    if (!temporary.flush())
        return Error::file(QStringLiteral("can't write %1: %2")
                               .arg(temporary.fileName(), temporary.errorString()));
    // Like everything in the data folder, for the account's owner alone.
    const QFile::Permissions permissions
        = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    if (!temporary.setPermissions(permissions))
        return Error::file(QStringLiteral("can't set the permissions of %1: %2")
                               .arg(temporary.fileName(), temporary.errorString()));
    // std::filesystem::rename replaces an existing destination in one step (rename(2));
    // QFile::rename refuses an existing one.
    std::error_code error;
    std::filesystem::rename(
        std::filesystem::path(QFile::encodeName(temporary.fileName()).toStdString()),
        std::filesystem::path(QFile::encodeName(destination).toStdString()), error);
    if (error)
        return Error::file(
            QStringLiteral("can't move %1 to %2: %3")
                .arg(temporary.fileName(), destination, QString::fromStdString(error.message())));
    // This is reached only after the rename succeeds, so on any earlier failure the object keeps
    // its auto-remove setting and can still delete the partial file.
    temporary.setAutoRemove(false);
    return {};
}

} // namespace velmora
