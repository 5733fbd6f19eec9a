/*
 * Reads and writes a FakeSyncStore's saved state as one JSON object at a single path. load reports
 * a missing file as false, and unreadable or unrecognised content as an error, before it reports
 * success with true. save creates the folder first, then writes through QSaveFile so the old file
 * is replaced only when the commit succeeds.
 */
#include "LocalServer/LocalServerStateFile.h"

#include "LocalServer/FakeSyncStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora::test {

LocalServerStateFile::LocalServerStateFile(QString path)
    : m_path(std::move(path))
{ }

QString LocalServerStateFile::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty location yields an empty path, not "/state.json" at the filesystem root; main
    // refuses to start on that empty path.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/state.json");
}

Result<bool> LocalServerStateFile::load(FakeSyncStore &store) const
{
    QFile file(m_path);
    // A missing file is not an error: the first run starts from an empty store and gets false.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return Error::file(m_path + QStringLiteral(": ") + file.errorString());
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Both checks are needed, because valid JSON whose top level is an array or a scalar parses
    // without error but is still rejected here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Error::parse(m_path + QStringLiteral(": not JSON: ") + error.errorString());
    // restoreState alone decides whether the object is a saved state; its false becomes a parse
    // error for the caller.
    if (!store.restoreState(document.object()))
        return Error::parse(m_path + QStringLiteral(": not a saved server state"));
    return true;
}

Result<void> LocalServerStateFile::save(const FakeSyncStore &store) const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error::file(info.absolutePath() + QStringLiteral(": folder not created"));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return Error::file(m_path + QStringLiteral(": ") + file.errorString());
    // Owner read and write only, set before any byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(store.saveState()).toJson(QJsonDocument::Compact);
    // A short write and a failed commit end in the same error; an uncommitted QSaveFile is
    // discarded, so the previous file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Error::file(m_path + QStringLiteral(": ") + file.errorString());
    return {};
}

} // namespace velmora::test
