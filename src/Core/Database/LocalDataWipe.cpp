/*
 * Wipes the local account data and decides whether a sign-in of another account calls for that
 * wipe. accountOfData() reads the login of the current user's row through the queue and falls back
 * to the stored login; holdsOtherAccount() compares that account with the new e-mail, and
 * removeDataOfOtherAccount() wipes when they differ. wipe() calls the settings hook, empties the
 * tables in emptyTables(), removes folder entries in removeFolderEntries() (which hands the "logs"
 * folder to removeLogFolderEntries()), then calls the cache and after-wipe hooks. The queue is
 * held by reference, so it must outlive this object.
 */
#include "Core/Database/LocalDataWipe.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Utils/CommonConstants.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

LocalDataWipe::LocalDataWipe(DbQueue &queue, QString dataFolder, Hooks hooks)
    : m_queue(queue), m_dataFolder(std::move(dataFolder)), m_hooks(std::move(hooks))
{
}

bool LocalDataWipe::isKeptEntryName(const QString &name)
{
    // Exact names: a server file or photo of the previous account whose name merely contains
    // "sqlite" or "log" ("logan.png", "catalog-7") must go with the rest.
    static const QStringList kept {
        QStringLiteral("db.sqlite"),
        QStringLiteral("db.sqlite-wal"),
        QStringLiteral("db.sqlite-shm"),
        QStringLiteral("db.sqlite-journal"),
        // The damage it names stays in the file a wipe only empties.
        QStringLiteral("db.sqlite.repair-request"),
        QStringLiteral("logFile.log"),
        QStringLiteral("logs"),
        // Held by the running program: a new file would let a second program in.
        QStringLiteral("instance.lock"),
        // The wipe's own mark: it goes only once the wipe is done (PendingWipe).
        QStringLiteral("wipe.pending"),
    };
    // A damaged database kept aside holds what could not be sent; the user was told where.
    return kept.contains(name) || DataFolder::isDamagedDatabaseName(name);
}

bool LocalDataWipe::isKeptLogEntryName(const QString &name)
{
    // The log files stay with the log file beside them; the debug copies of the sync messages
    // ("request_PutAll.json", "response_ProcessAll.json") are the account's records.
    return name.endsWith(QLatin1String(".log"));
}

Result<std::optional<QString>> LocalDataWipe::accountOfData(
    const std::optional<QString> &storedLogin)
{
    const Result<QVariant> login = m_queue.sync([](Database &db) {
        return db.fetchValue(QStringLiteral("select login from users where uid = ?"),
            { QString(kUserCurrentUserUid) });
    });
    if (login.ok()) {
        if (const QString text = login.value().toString(); !text.isEmpty())
            return std::optional<QString>(text);
    }
    if (storedLogin && !storedLogin->isEmpty()) {
        if (!login.ok())
            VLOG_W(QStringLiteral("the account's own row cannot be read; the stored login names "
                                  "the account of the local data: ")
                + login.error().detail);
        return storedLogin;
    }
    if (!login.ok())
        return Error::database(
            QStringLiteral("the account of the local data is not known: ") + login.error().detail);
    // The row was read but names nobody, and no stored login names anybody: this is not an error,
    // just an empty answer.
    return std::optional<QString>();
}

bool LocalDataWipe::holdsOtherAccount(
    const QString &email, const std::optional<QString> &storedLogin, bool unknownToo)
{
    // An unreadable account is only logged; valueOr() turns it into no account, so `unknownToo`
    // decides.
    const Result<std::optional<QString>> account = accountOfData(storedLogin);
    if (!account.ok())
        VLOG_E(account.error().detail);
    const std::optional<QString> named = account.valueOr(std::nullopt);
    return named ? named->compare(email, Qt::CaseInsensitive) != 0 : unknownToo;
}

bool LocalDataWipe::removeDataOfOtherAccount(
    const QString &email, const std::optional<QString> &storedLogin, bool unknownToo)
{
    if (!holdsOtherAccount(email, storedLogin, unknownToo))
        return false;
    VLOG_I(QStringLiteral("another account signed in: the local data of the previous one goes"));
    // The answer stays true once the accounts differ, even when the wipe was refused or left files
    // behind.
    if (!removeAllDatas())
        VLOG_W(QStringLiteral("the local data of the previous account was not wiped completely"));
    return true;
}

LocalDataWipe::Outcome LocalDataWipe::wipe()
{
    // Hooks are optional: an empty std::function is skipped. The settings go before the tables, so
    // they are cleared even when the transaction is later refused.
    if (m_hooks.resetSettings)
        m_hooks.resetSettings();
    if (!emptyTables())
        return Outcome::Refused;
    // Files go only after the commit: a failed wipe never leaves rows that point at nothing.
    const bool filesRemoved = removeFolderEntries();
    // These hooks run whether or not every file went. They are skipped only when the tables were
    // refused.
    if (m_hooks.resetTaskCache)
        m_hooks.resetTaskCache();
    if (m_hooks.afterWipe)
        m_hooks.afterWipe();
    return filesRemoved ? Outcome::Done : Outcome::FilesLeft;
}

bool LocalDataWipe::emptyTables()
{
    QStringList emptied;
    // Table names are collected inside the transaction but logged only after it succeeds, so
    // "delete success" lines appear only for a committed wipe. A failure on any table returns an
    // error naming that table.
    const Result<void> wiped = m_queue.inTransaction([&emptied](Database &db) -> Result<void> {
        for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
            if (Result<void> r = meta->deleteAll(db); !r.ok())
                return Error::database(meta->databaseTableName() + QStringLiteral(": ") + r.error().detail);
            emptied << meta->databaseTableName();
        }
        return {};
    });
    if (!wiped.ok()) {
        VLOG_E(QStringLiteral("local data not wiped, every row kept: ") + wiped.error().detail);
        return false;
    }
    for (const QString &table : std::as_const(emptied))
        VLOG_V(QStringLiteral("delete success ") + table);
    return true;
}

bool LocalDataWipe::removeFolderEntries()
{
    const QDir folder(m_dataFolder);
    // A missing data folder counts as files left behind, not as a refusal, because the rows are
    // already gone.
    if (!folder.exists()) {
        VLOG_E(QStringLiteral("data folder not listed: ") + m_dataFolder);
        return false;
    }
    bool allRemoved = true;
    const QFileInfoList entries =
        folder.entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Only a real directory named "logs" is descended into. A symlink or plain file with that
        // name falls through to isKeptEntryName(), which keeps it untouched.
        if (entry.fileName() == QLatin1String("logs") && entry.isDir() && !entry.isSymLink()) {
            // The call comes first in the `&&`, so the log folder is still cleaned after an
            // earlier failure.
            allRemoved = removeLogFolderEntries() && allRemoved;
            continue;
        }
        if (isKeptEntryName(entry.fileName()))
            continue;
        bool removed = false;
        // A symlink to a directory is removed as a link with QFile::remove and is not followed, so
        // the directory it points to is not removed.
        if (entry.isDir() && !entry.isSymLink())
            removed = QDir(entry.absoluteFilePath()).removeRecursively();
        else
            removed = QFile::remove(entry.absoluteFilePath());
        // One failure is logged and the loop goes on with the rest.
        if (!removed) {
            VLOG_E(QStringLiteral("not removed from the data folder: ") + entry.fileName());
            allRemoved = false;
        }
    }
    return allRemoved;
}

bool LocalDataWipe::removeLogFolderEntries()
{
    // No existence check is needed: a missing log folder lists no entries, so the method returns
    // true.
    const QDir folder(m_dataFolder + QStringLiteral("/logs"));
    bool allRemoved = true;
    const QFileInfoList entries =
        folder.entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Only regular files ending in ".log" stay. A directory named "x.log" and a file named
        // "request_PutAll.json" are both removed.
        if (entry.isFile() && isKeptLogEntryName(entry.fileName()))
            continue;
        bool removed = false;
        if (entry.isDir() && !entry.isSymLink())
            removed = QDir(entry.absoluteFilePath()).removeRecursively();
        else
            removed = QFile::remove(entry.absoluteFilePath());
        if (!removed) {
            VLOG_E(QStringLiteral("not removed from the log folder: ") + entry.fileName());
            allRemoved = false;
        }
    }
    return allRemoved;
}

} // namespace velmora
