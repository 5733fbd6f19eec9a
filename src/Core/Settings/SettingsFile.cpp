#include "Core/Settings/SettingsFile.h"

#include "Core/Utils/SaveFileCommit.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

namespace {

constexpr quint32 kMagic = 0x56534554; // "VSET"
constexpr quint32 kFormatVersion = 1;
// Pinned so a newer Qt keeps reading files written by this one.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

} // namespace

bool SettingsFile::isStorableType(int metaTypeId)
{
    switch (metaTypeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return true;
    default:
        return false;
    }
}

Result<QVariantMap> SettingsFile::read(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QVariantMap{};
    if (!file.open(QIODevice::ReadOnly))
        return Error::file(QStringLiteral("cannot open settings file %1: %2")
                               .arg(path, file.errorString()));

    QDataStream in(&file);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic)
        return Error::parse(QStringLiteral("%1 is not a settings file").arg(path));
    if (version != kFormatVersion)
        return Error::parse(
            QStringLiteral("settings file %1 has unknown version %2").arg(path).arg(version));
    in.setVersion(kStreamVersion);

    QVariantMap values;
    in >> values;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return Error::parse(QStringLiteral("settings file %1 is damaged").arg(path));
    return values;
}

Result<void> SettingsFile::write(const QString &path, const QVariantMap &values)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error::file(
            QStringLiteral("cannot create the settings folder %1").arg(info.absolutePath()));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error::file(QStringLiteral("cannot write settings file %1: %2")
                               .arg(path, file.errorString()));
    // On the temporary file, before any byte is written: the login and account details never
    // sit in a file others can read, not even for a moment.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return Error::file(QStringLiteral("cannot restrict access to settings file %1").arg(path));
    }

    QDataStream out(&file);
    out << kMagic << kFormatVersion;
    out.setVersion(kStreamVersion);
    out << values;
    if (out.status() != QDataStream::Ok) {
        file.cancelWriting();
        return Error::file(QStringLiteral("cannot serialise settings for %1").arg(path));
    }
    // A disk that refuses the bytes leaves the old file whole, not an empty one in its place.
    if (const Result<void> saved = SaveFileCommit::commit(file); !saved)
        return Error::file(QStringLiteral("cannot save settings file %1: %2")
                               .arg(path, saved.error().detail));
    return {};
}

} // namespace velmora
