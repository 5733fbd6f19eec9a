#pragma once

#include <QString>

class QDateTime;

#include <optional>

namespace velmora {

// The one place that turns names into paths under the data folder ("VIDO"): the database, the
// day's log, the log folder, attachments with their thumbnails, user photos and the custom
// background.
//
// Names that come from records or the server are checked before they touch the disk: a uid
// must look like a uid (letters, digits, "-" and "_", at most 128 characters), a name must be
// exactly one path component, and the resulting path must stay inside the folder, also through
// symbolic links already on disk. Anything else yields none and one warning; the caller skips
// the file.
//
// Thread: immutable after construction; every member may be called from any thread.
class DataFolder
{
public:
    // `rootPath` must be absolute; it is cleaned but not created.
    explicit DataFolder(const QString &rootPath);

    // The folder App set up. Before that (tools, tests of other areas) the default location;
    // with no location at all the program stops with a message, it never writes to the
    // working directory.
    static const DataFolder &shared();
    static void setShared(const QString &rootPath);
    // Makes the folder (with its parents) readable by its owner alone, or tightens one that exists:
    // the folder and every folder in it 0700, every file in it 0600 (symbolic links are left
    // alone). Empty on success, otherwise why not. Files made later are private only under the
    // owner-only creation mask that start-up sets (ownerOnlyCreationMask()).
    static QString preparePrivate(const QString &rootPath);
    // From now on this process creates files 0600 and folders 0700 (umask 077), SQLite's -wal and
    // -shm files included. Process-wide: a file the user exports elsewhere must set its own mode.
    static void ownerOnlyCreationMask();

    // The platform's shared data location + "/VIDO"; none when the system names no location.
    static std::optional<QString> defaultRootPath();

    QString rootPath() const;
    QString databasePath() const;   // "db.sqlite"
    QString logFilePath() const;    // "logFile.log"
    QString logDirPath() const;     // "logs"
    QString backgroundPath() const; // "background.png"
    // "instance.lock": held by the one program that works on this folder.
    QString instanceLockPath() const;
    // "db.sqlite.damaged-<yyyyMMdd-HHmmss>" (local time of `when`): a database file that could
    // not be read, kept aside; its "-wal" and "-shm" companions take the same name plus theirs.
    QString damagedDatabasePath(const QDateTime &when) const;
    static bool isDamagedDatabaseName(const QString &name);
    // "db.sqlite.rebuilding": the new database a repair builds before it takes the name.
    QString rebuiltDatabasePath() const;
    // "db.sqlite.repair": names the damaged file set aside while a repair is not finished.
    QString databaseRepairMarkerPath() const;
    // "db.sqlite.repair-request": damage found after a start; the next start repairs the file.
    QString databaseRepairRequestPath() const;
    // "db.sqlite.repair-request.served": a request the repair was done for but that could not
    // be removed, named by what its file looked like then, so no later start repairs for it.
    QString databaseRepairRequestServedPath() const;
    // "wipe.pending": the account's local data is to be wiped (a sign-out, a deleted account);
    // it stays until the wipe is done, at a later launch if the program ended first.
    QString pendingWipePath() const;
    // "unsaved-at-quit.json": the changes a quit without anyone to ask could not store, told at
    // the next launch.
    QString unsavedAtQuitPath() const;

    // <root>/<fileUid>
    std::optional<QString> attachmentFolder(const QString &fileUid) const;
    // <root>/<fileUid>/<fileName>
    std::optional<QString> attachmentPath(const QString &fileUid, const QString &fileName) const;
    // <root>/<fileUid>/mini_<fileName>
    std::optional<QString> thumbnailPath(const QString &fileUid, const QString &fileName) const;
    // <root>/<userUid>.png
    std::optional<QString> userPhotoPath(const QString &userUid) const;
    // <root>/<userUid>_orig.png
    std::optional<QString> userPhotoOriginalPath(const QString &userUid) const;
    // <root>/<name>: a file stored by bare name (photo paths kept in the database).
    std::optional<QString> filePath(const QString &name) const;
    // <root>/logs/<name>
    std::optional<QString> logFileInLogDir(const QString &name) const;

    static bool isUidShaped(const QString &uid);
    static bool isSingleComponent(const QString &name);

private:
    std::optional<QString> inside(const QString &relative, const QString &what) const;
    std::optional<QString> userFile(const QString &userUid, const QString &suffix) const;

    QString m_root;
};

} // namespace velmora
