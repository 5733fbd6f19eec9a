/*
 * Keeps a small JSON file holding a list of change names and a count of further unnamed changes.
 * Note merges what an earlier run left in the file with what the current quit reports, and
 * rewrites the file through QSaveFile. take reads the file once at launch, deletes it and turns it
 * into a sentence, and list decides how many names are spelled out. Reading and adding both clamp
 * to the same bounds.
 */
#include "Core/Records/UnsavedAtQuit.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Utils/SaveFileCommit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace velmora {

namespace {

// A file larger than this is not parsed at all, so read answers an empty note for it.
constexpr qint64 kMaxFileSize = 64 * 1024;
constexpr qsizetype kMaxNames = 50;
constexpr qsizetype kMaxNameLength = 200;
// Ceiling on the unnamed count, applied when the file is read and after each add.
constexpr int kMaxCount = 1000000;
// How many the sentence names; the rest are counted.
constexpr qsizetype kNamedInText = 5;

// The file's content in memory: at most kMaxNames names, each cut to kMaxNameLength, and a count
// between 0 and kMaxCount.
struct Noted
{
    QStringList names;
    int unnamed = 0;
};

Noted read(const QString &path)
{
    Noted noted;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return noted;
    // Reads at most kMaxFileSize bytes even if the file grew after the size check; unparsable JSON
    // yields an empty note.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileSize));
    if (!document.isObject())
        return noted;
    const QJsonObject object = document.object();
    const QJsonArray names = object.value(QStringLiteral("names")).toArray();
    // Empty or non-string entries are skipped and do not count toward the limit. Entries past the
    // limit are dropped, not added to the unnamed count.
    for (qsizetype i = 0; i < names.size() && noted.names.size() < kMaxNames; ++i) {
        const QString name = names.at(i).toString().left(kMaxNameLength);
        if (!name.isEmpty())
            noted.names << name;
    }
    // A missing or non-numeric value reads as 0, and a negative one becomes 0.
    noted.unnamed = std::clamp(object.value(QStringLiteral("unnamed")).toInt(), 0, kMaxCount);
    return noted;
}

// Writes what `noted` holds; an empty note removes the file.
bool write(const QString &path, const Noted &noted)
{
    // Empty means no names and a count of 0 or less; a file that is already absent counts as a
    // successful removal.
    if (noted.names.isEmpty() && noted.unnamed <= 0) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            VLOG_E(QStringLiteral("the note of changes not stored cannot be removed"));
            return false;
        }
        return true;
    }
    QJsonObject object { { QStringLiteral("names"), QJsonArray::fromStringList(noted.names) },
        { QStringLiteral("unnamed"), noted.unnamed } };
    // QSaveFile writes to a temporary file and replaces the target only when committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0) {
        VLOG_E(QStringLiteral("the changes not stored cannot be noted for the next launch: ")
            + file.errorString());
        return false;
    }
    // On a full disk the note noted before stays as it was, not an empty file in its place.
    if (const Result<void> saved = SaveFileCommit::commit(file); !saved) {
        VLOG_E(QStringLiteral("the changes not stored cannot be noted for the next launch: ")
            + saved.error().detail);
        return false;
    }
    return true;
}

// `names` and `unnamed` more added to `noted`, within the file's bounds.
void add(Noted &noted, const QStringList &names, int unnamed)
{
    // Names beyond the limit are not lost: each becomes one more unnamed change. Example: with 49
    // names stored and 3 new ones, 50 names are kept and the count grows by 2.
    for (const QString &name : names)
        if (noted.names.size() < kMaxNames)
            noted.names << name.left(kMaxNameLength);
        else
            ++noted.unnamed;
    // A negative count adds nothing, and the sum stops at kMaxCount.
    noted.unnamed = std::clamp(noted.unnamed + std::max(0, unnamed), 0, kMaxCount);
}

} // namespace

UnsavedAtQuit::Note::Note(QString path)
    : m_path(std::move(path))
{
    // The earlier part is read only here and stays fixed, so every set() builds on it rather than
    // on what this note wrote last.
    const Noted earlier = read(m_path);
    m_earlierNames = earlier.names;
    m_earlierUnnamed = earlier.unnamed;
}

bool UnsavedAtQuit::Note::set(const QStringList &names, int unnamed)
{
    // A negative count is treated as 0.
    unnamed = std::max(0, unnamed);
    // Nothing to change: the disk is not touched (this runs at every step of a quit).
    if (m_written && names == m_names && unnamed == m_unnamed)
        return true;
    // Before the first write, an empty report leaves any file from an earlier run exactly as it
    // is.
    if (!m_written && names.isEmpty() && unnamed == 0)
        return true;
    // Starting again from the earlier part each time is what makes a set() replace the previous
    // report instead of adding to it.
    Noted noted { m_earlierNames, m_earlierUnnamed };
    add(noted, names, unnamed);
    // On failure the remembered values stay as they were, so a later set() with the same values
    // tries the write again.
    if (!write(m_path, noted))
        return false;
    m_names = names;
    m_unnamed = unnamed;
    m_written = true;
    return true;
}

QString UnsavedAtQuit::take(const QString &path)
{
    // No file means there is nothing to tell and nothing to remove.
    if (!QFile::exists(path))
        return {};
    const Noted noted = read(path);
    // The file is removed even when it was unreadable, so a bad note is not told at every launch;
    // a failed removal only logs a warning.
    if (!QFile::remove(path))
        VLOG_W(QStringLiteral("the note of changes not stored cannot be removed"));
    const Listed listed = list(noted.names, noted.unnamed);
    // Empty only when the note had no names and a count of 0.
    if (listed.named.isEmpty())
        return {};
    QString text = SDLoc::STR_NOT_STORED_AT_QUIT();
    // The localized sentence holds %@ for the list. The "more" sentence is appended only when list
    // left some changes uncounted in it.
    text.replace(QStringLiteral("%@"), listed.named);
    if (listed.more > 0)
        text += QLatin1Char(' ')
            + SDLoc::STR_KEPT_MORE().replace(QStringLiteral("%@"), QString::number(listed.more));
    return text;
}

UnsavedAtQuit::Listed UnsavedAtQuit::list(const QStringList &names, int unnamed)
{
    // Example: 7 names and 2 unnamed show 5 names with more = 4. No names and 3 unnamed show the
    // count sentence with 3 and more = 0.
    QStringList shown = names.mid(0, kNamedInText);
    Listed listed;
    listed.more = int(names.size() - shown.size()) + unnamed;
    if (shown.isEmpty() && listed.more > 0) {
        shown << SDLoc::STR_QUIT_CHANGES_COUNT().replace(
            QStringLiteral("%@"), QString::number(listed.more));
        listed.more = 0;
    }
    listed.named = shown.join(QStringLiteral("; "));
    return listed;
}

} // namespace velmora
