#pragma once

#include "Core/Utils/Result.h"

#include <QString>
#include <QVariantMap>

namespace velmora {

// The on-disk form of the settings store: a QVariantMap in a versioned QDataStream, so every
// value comes back with the type it was stored with (a text "YES" stays text, a 32-bit counter
// an int, a 64-bit byte count a qint64, a date a QDateTime).
//
// Writes are atomic (QSaveFile: the old file stays whole until the new one is complete) and
// the file is readable by its owner only. Thread: the functions touch only the given path;
// callers serialise writes to one path.
class SettingsFile
{
public:
    // The types the file keeps. Anything else is refused by the store before it gets here.
    static bool isStorableType(int metaTypeId);

    // A missing file reads as an empty map. A file that exists but is not a settings file of a
    // known version, or is cut short, is an error of kind Parse; an unreadable one of kind File.
    static Result<QVariantMap> read(const QString &path);

    // Creates the parent folder when missing.
    static Result<void> write(const QString &path, const QVariantMap &values);
};

} // namespace velmora
