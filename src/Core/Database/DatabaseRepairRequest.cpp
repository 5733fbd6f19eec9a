#include "Core/Database/DatabaseRepairRequest.h"

#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

#include <QFile>
#include <QSaveFile>

#include <sqlite3.h>

namespace velmora {

namespace {

// A request holds one line of SQLite's; anything longer is cut when read.
constexpr qint64 kMaxWhy = 4096;

} // namespace

Result<void> DatabaseRepairRequest::write(const DataFolder &folder, const QString &why)
{
    const QString path = folder.databaseRepairRequestPath();
    if (QFile::exists(path))
        return {};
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
    if (!file.exists())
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
    if (QFile::exists(path) && !QFile::remove(path))
        VLOG_E(QStringLiteral("the repair request %1 cannot be removed; the next start repairs "
                              "the database again")
                   .arg(path));
}

} // namespace velmora
