/*
 * Maps each file the program keeps to a path under one root folder, and keeps that folder private.
 * Fixed names are concatenated onto the cleaned root. Names that come from outside (uids, file
 * names, log names) are first checked for shape, then passed through inside(), which returns
 * nothing for a path that would leave the root through ".." or through a link. preparePrivate()
 * creates the root and strips group and other access from everything in it. The shared instance is
 * created on first use or set at start-up, and is held under a mutex.
 */
#include "Core/Files/DataFolder.h"

#include "Core/Log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

// The longest uid that isUidShaped accepts, counted in UTF-16 units.
constexpr int kMaxUidLength = 128;
// The usual limit of one name on Linux file systems, in bytes.
constexpr int kMaxNameBytes = 255;

std::mutex g_sharedMutex;
std::unique_ptr<DataFolder> g_sharedDataFolder;

// Only ASCII letters, digits, '-' and '_' pass, with no '.', '/' or '\\', so a uid on its own can
// never form ".." or a separator.
bool isUidCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'-' || u == u'_';
}

QString miniName(const QString &fileName)
{
    return QStringLiteral("mini_") + fileName;
}

} // namespace

// The mask is process-wide. It clears the group and other bits from every file and folder created
// afterwards by any thread, so a file opened with mode 0666 is created as 0600.
void DataFolder::ownerOnlyCreationMask()
{
    ::umask(S_IRWXG | S_IRWXO);
}

QString DataFolder::preparePrivate(const QString &rootPath)
{
    constexpr QFile::Permissions kFolder
        = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
        | QFile::WriteUser | QFile::ExeUser;
    constexpr QFile::Permissions kFile
        = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const QFileInfo info(rootPath);
    if (info.exists() && !info.isDir())
        return QStringLiteral("the data folder %1 exists but is not a folder").arg(rootPath);
    if (!info.exists() && !QDir().mkpath(rootPath))
        return QStringLiteral("cannot create the data folder %1").arg(rootPath);
    // The account's tasks, chats and colleagues' addresses are for its owner only: an older
    // folder made under a looser mask is tightened, its own mode first.
    if (!QFile::setPermissions(rootPath, kFolder))
        return QStringLiteral("cannot make the data folder %1 private").arg(rootPath);
    // Without FollowSymlinks, the walk does not descend through a linked folder.
    QDirIterator it(rootPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            continue; // its target is not ours to change
        const QFile::Permissions wanted = entry.isDir() ? kFolder : kFile;
        // Bits are only removed, never added: a folder at 0755 becomes 0700 and a file at 0644
        // becomes 0600, while a file at 0400 has nothing extra and is left alone.
        if ((entry.permissions() & ~wanted) == QFile::Permissions())
            continue;
        // A failure here is only logged. The walk goes on, and only the root's writability decides
        // the result.
        if (!QFile::setPermissions(entry.filePath(), entry.permissions() & wanted))
            VLOG_W(QStringLiteral("cannot make private: ") + entry.filePath());
    }
    if (!QFileInfo(rootPath).isWritable())
        return QStringLiteral("the data folder %1 is not writable").arg(rootPath);
    return {};
}

// cleanPath drops a trailing slash and doubled separators, so each path built as root plus "/name"
// has exactly one separator and inside() can compare prefixes. The assert checks only in debug
// builds.
DataFolder::DataFolder(const QString &rootPath) : m_root(QDir::cleanPath(rootPath))
{
    Q_ASSERT(QDir::isAbsolutePath(m_root));
}

const DataFolder &DataFolder::shared()
{
    std::lock_guard lock(g_sharedMutex);
    // Created on first use under the mutex. With no usable system location there is no path to
    // build a reference on, so the process stops.
    if (!g_sharedDataFolder) {
        const auto root = defaultRootPath();
        if (!root) {
            std::fputs("velmora: the system names no folder for application data\n", stderr);
            std::abort();
        }
        g_sharedDataFolder = std::make_unique<DataFolder>(*root);
    }
    return *g_sharedDataFolder;
}

void DataFolder::setShared(const QString &rootPath)
{
    std::lock_guard lock(g_sharedMutex);
    // Start-up sets the folder before any other thread runs; an earlier instance stays alive
    // so a reference taken before the switch never dangles.
    static std::vector<std::unique_ptr<DataFolder>> retired;
    if (g_sharedDataFolder)
        retired.push_back(std::move(g_sharedDataFolder));
    g_sharedDataFolder = std::make_unique<DataFolder>(rootPath);
}

std::optional<QString> DataFolder::defaultRootPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty or relative location is rejected, so the root is always absolute, as the
    // constructor asserts.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return std::nullopt;
    return QDir(base).filePath(QStringLiteral("VIDO"));
}

QString DataFolder::rootPath() const
{
    return m_root;
}

QString DataFolder::databasePath() const
{
    return m_root + QStringLiteral("/db.sqlite");
}

QString DataFolder::logFilePath() const
{
    return m_root + QStringLiteral("/logFile.log");
}

QString DataFolder::logDirPath() const
{
    return m_root + QStringLiteral("/logs");
}

QString DataFolder::backgroundPath() const
{
    return m_root + QStringLiteral("/background.png");
}

QString DataFolder::instanceLockPath() const
{
    return m_root + QStringLiteral("/instance.lock");
}

QString DataFolder::damagedDatabasePath(const QDateTime &when) const
{
    // Stamped to the second in local time. isDamagedDatabaseName matches only the fixed prefix, so
    // whatever follows it is accepted.
    return m_root + QStringLiteral("/db.sqlite.damaged-")
        + when.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool DataFolder::isDamagedDatabaseName(const QString &name)
{
    return name.startsWith(QLatin1String("db.sqlite.damaged-"));
}

QString DataFolder::rebuiltDatabasePath() const
{
    return m_root + QStringLiteral("/db.sqlite.rebuilding");
}

QString DataFolder::databaseRepairMarkerPath() const
{
    return m_root + QStringLiteral("/db.sqlite.repair");
}

QString DataFolder::databaseRepairRequestPath() const
{
    return m_root + QStringLiteral("/db.sqlite.repair-request");
}

QString DataFolder::databaseRepairRequestServedPath() const
{
    return m_root + QStringLiteral("/db.sqlite.repair-request.served");
}

QString DataFolder::pendingWipePath() const
{
    return m_root + QStringLiteral("/wipe.pending");
}

QString DataFolder::unsavedAtQuitPath() const
{
    return m_root + QStringLiteral("/unsaved-at-quit.json");
}

bool DataFolder::isUidShaped(const QString &uid)
{
    // Length is counted in UTF-16 units: an empty uid or one of 129 units is refused.
    if (uid.isEmpty() || uid.size() > kMaxUidLength)
        return false;
    for (QChar c : uid)
        if (!isUidCharacter(c))
            return false;
    return true;
}

bool DataFolder::isSingleComponent(const QString &name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(u'\0')))
        return false;
    // The limit counts UTF-8 bytes: 85 characters of three bytes each make 255 and pass, while 86
    // make 258 and fail.
    return name.toUtf8().size() <= kMaxNameBytes;
}

std::optional<QString> DataFolder::inside(const QString &relative, const QString &what) const
{
    // cleanPath resolves ".." as text. A relative "../x" becomes the root's parent plus "/x", and
    // an empty relative becomes the root itself; neither starts with the prefix.
    const QString candidate = QDir::cleanPath(m_root + QLatin1Char('/') + relative);
    const QString prefix = m_root + QLatin1Char('/');
    if (!candidate.startsWith(prefix)) {
        VLOG_W(QStringLiteral("refused a path outside the data folder for ") + what);
        return std::nullopt;
    }
    // A link placed inside the folder must not lead out of it: compare the real location of
    // the deepest part that exists with the real location of the folder.
    const QString realRoot = QFileInfo(m_root).canonicalFilePath();
    // With no real root, as before the folder exists, the link check is skipped.
    if (!realRoot.isEmpty()) {
        QString existing = candidate;
        // Walks up to the deepest part that exists, or that is a link even when its target is
        // missing, and stops at the root. For "uid/f.png" under a root with no "uid" folder, it
        // stops at the root and nothing is resolved.
        while (existing.size() > m_root.size() && !QFileInfo::exists(existing)
               && !QFileInfo(existing).isSymLink())
            existing = QFileInfo(existing).path();
        if (existing.size() > m_root.size()) {
            const QString real = QFileInfo(existing).canonicalFilePath();
            // A dangling link resolves to empty and is refused. A part whose real location is the
            // real root itself is accepted.
            if (real.isEmpty() || (real != realRoot && !real.startsWith(realRoot + QLatin1Char('/')))) {
                VLOG_W(QStringLiteral("refused a path that leaves the data folder through a link "
                                      "for ")
                       + what);
                return std::nullopt;
            }
        }
    }
    return candidate;
}

std::optional<QString> DataFolder::attachmentFolder(const QString &fileUid) const
{
    if (!isUidShaped(fileUid)) {
        VLOG_W(QStringLiteral("refused an attachment folder for a malformed file uid"));
        return std::nullopt;
    }
    // This is the same folder that attachmentPath() and thumbnailPath() put their files in.
    return inside(fileUid, QStringLiteral("file ") + fileUid);
}

std::optional<QString> DataFolder::attachmentPath(const QString &fileUid,
                                                  const QString &fileName) const
{
    if (!isUidShaped(fileUid) || !isSingleComponent(fileName)) {
        VLOG_W(QStringLiteral("refused an attachment path with a malformed uid or name"));
        return std::nullopt;
    }
    return inside(fileUid + QLatin1Char('/') + fileName, QStringLiteral("file ") + fileUid);
}

std::optional<QString> DataFolder::thumbnailPath(const QString &fileUid,
                                                 const QString &fileName) const
{
    // The prefixed name is checked too: a 252-byte name passes alone but becomes 257 bytes with
    // "mini_" and is refused.
    if (!isUidShaped(fileUid) || !isSingleComponent(fileName)
        || !isSingleComponent(miniName(fileName))) {
        VLOG_W(QStringLiteral("refused a thumbnail path with a malformed uid or name"));
        return std::nullopt;
    }
    return inside(fileUid + QLatin1Char('/') + miniName(fileName),
                  QStringLiteral("file ") + fileUid);
}

std::optional<QString> DataFolder::userPhotoPath(const QString &userUid) const
{
    return userFile(userUid, QStringLiteral(".png"));
}

std::optional<QString> DataFolder::userPhotoOriginalPath(const QString &userUid) const
{
    return userFile(userUid, QStringLiteral("_orig.png"));
}

std::optional<QString> DataFolder::userFile(const QString &userUid, const QString &suffix) const
{
    if (!isUidShaped(userUid)) {
        VLOG_W(QStringLiteral("refused a photo path for a malformed user uid"));
        return std::nullopt;
    }
    // The suffix is appended straight to the uid, so photos lie directly in the root: uid "u1"
    // gives "u1.png" and "u1_orig.png".
    return inside(userUid + suffix, QStringLiteral("user ") + userUid);
}

std::optional<QString> DataFolder::filePath(const QString &name) const
{
    if (!isSingleComponent(name)) {
        VLOG_W(QStringLiteral("refused a data-folder file with a malformed name"));
        return std::nullopt;
    }
    // A name that passes lands directly in the root, not in a subfolder.
    return inside(name, QStringLiteral("a stored file name"));
}

std::optional<QString> DataFolder::logFileInLogDir(const QString &name) const
{
    if (!isSingleComponent(name)) {
        VLOG_W(QStringLiteral("refused a log file with a malformed name"));
        return std::nullopt;
    }
    // Only the name comes from the caller. The whole path still goes through inside(), so a "logs"
    // folder that is a link leading out of the root is refused.
    return inside(QStringLiteral("logs/") + name, QStringLiteral("a log file"));
}

} // namespace velmora
