#include "Core/Database/DatabaseRepairRequest.h"

#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

namespace velmora {

namespace {

// A request holds one line of SQLite's; anything longer is cut when read.
constexpr qint64 kMaxWhy = 4096;

// What the request at `path` looks like: enough to tell it from one written later in its place.
QByteArray fingerprint(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return QStringLiteral("%1 %2 %3 %4")
        .arg(info.isDir() ? QStringLiteral("folder") : QStringLiteral("file"))
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.birthTime().isValid() ? info.birthTime().toMSecsSinceEpoch() : 0)
        .toUtf8();
}

bool served(const DataFolder &folder)
{
    QFile note(folder.databaseRepairRequestServedPath());
    if (!note.open(QIODevice::ReadOnly))
        return false;
    const QByteArray print = fingerprint(folder.databaseRepairRequestPath());
    return !print.isEmpty() && note.read(kMaxWhy) == print;
}

} // namespace

Result<void> DatabaseRepairRequest::write(const DataFolder &folder, const QString &why)
{
    const QString path = folder.databaseRepairRequestPath();
    if (QFileInfo::exists(path)) {
        // Served, so the next start would pass it by: it asks again once its note is gone.
        const QString note = folder.databaseRepairRequestServedPath();
        if (QFileInfo::exists(note) && !QFile::remove(note))
            return Error::file(QStringLiteral("cannot remove %1").arg(note));
        return {};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error::file(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    file.write(why.left(int(kMaxWhy)).toUtf8());
    if (!file.commit())
        return Error::file(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

std::optional<Error> DatabaseRepairRequest::pending(const DataFolder &folder)
{
    QFile file(folder.databaseRepairRequestPath());
    if (!file.exists() || served(folder))
        return std::nullopt;
    QString why;
    if (file.open(QIODevice::ReadOnly))
        why = QString::fromUtf8(file.read(kMaxWhy)).simplified();
    // SQLite's own code for it, so the start takes it for the damage it is.
    return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), SQLITE_CORRUPT,
        QStringLiteral("damage was found after an earlier start: ")
            + (why.isEmpty() ? QStringLiteral("(no detail)") : why));
}

void DatabaseRepairRequest::drop(const DataFolder &folder)
{
    const QString path = folder.databaseRepairRequestPath();
    const QString note = folder.databaseRepairRequestServedPath();
    if (!QFileInfo::exists(path) || QFile::remove(path)) {
        // Ignoring a failure: a note left behind names a request that is gone, and counts for
        // nothing.
        if (QFileInfo::exists(note))
            static_cast<void>(QFile::remove(note));
        return;
    }
    if (served(folder))
        return; // noted, and told, when it was served
    QSaveFile file(note);
    if (file.open(QIODevice::WriteOnly) && file.write(fingerprint(path)) >= 0 && file.commit()) {
        VLOG_E(QStringLiteral("the repair request %1 cannot be removed; it is not acted on again")
                   .arg(path));
        return;
    }
    VLOG_E(QStringLiteral("the repair request %1 cannot be removed nor noted as done; the next "
                          "start repairs the database again")
               .arg(path));
}

} // namespace velmora
