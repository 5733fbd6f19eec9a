#pragma once

#include "Core/Utils/Result.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class DbQueue;

// Wipes the local account data (sign-out, account deletion, registration over a stored login,
// a sync rejected for a wrong password), in this order:
//   1. the settings (`resetSettings`, wired by the App to the settings store's removeAllValues);
//   2. every table emptied in ONE transaction: all rows go or, on any failure, none does;
//   3. only after that commit, the data folder's entries, hidden ones too (unfinished ".part-"
//      downloads), except the database with its companion files and the log file and folder,
//      kept by their exact names ("db.sqlite", "db.sqlite-wal", "db.sqlite-shm",
//      "db.sqlite-journal", "db.sqlite.repair-request", "logFile.log", "logs", and the wipe's own
//      mark "wipe.pending"); inside the log folder only the log files ("*.log") stay: the sync
//      messages' debug copies there hold the account's records;
//   4. the task cache (`resetTaskCache`, wired to a fresh empty cache);
//   5. `afterWipe` (the App's: the reminders and the notification feed).
// The schema, the applied migrations and the triggers stay. Runs on the caller's thread; it
// enters the queue itself and waits for it, so never call it inside a block nor on the GUI
// thread (a sync may hold the queue for a whole change document).
class LocalDataWipe
{
public:
    struct Hooks
    {
        std::function<void()> resetSettings;
        std::function<void()> resetTaskCache;
        std::function<void()> afterWipe;
    };

    LocalDataWipe(DbQueue &queue, QString dataFolder, Hooks hooks);

    // How far a wipe got.
    enum class Outcome
    {
        // Every row and every unkept entry of the data folder went.
        Done,
        // Every row went; some files could not be removed (logged, left to the next wipe).
        FilesLeft,
        // The database refused: every row and every file stays (logged).
        Refused,
    };
    [[nodiscard]] Outcome wipe();
    // wipe() == Outcome::Done.
    [[nodiscard]] bool removeAllDatas() { return wipe() == Outcome::Done; }

    // The e-mail of the account whose data the database holds: the login of its own users row
    // ("current_user", written by the first user check of a sign-in), else `storedLogin` (the
    // settings' "Login"); none when neither names one. The row wins: a failed sign-in of
    // another account clears the stored login but leaves the data. An error when the row cannot
    // be read and no stored login names the account: nobody can say whose data is here.
    [[nodiscard]] Result<std::optional<QString>> accountOfData(
        const std::optional<QString> &storedLogin);

    // removeAllDatas() when the local data belongs to an account other than `email` (compared
    // without regard to case); data of no known account goes only when `unknownToo`. Answers
    // whether it wiped. Call it once the other account is known to the server (its session was
    // created or its registration succeeded) and no sync of the previous one runs: a typo or
    // a wrong password must not cost the previous account its unsent work, and a sync of the
    // new one must not upload the previous one's records.
    bool removeDataOfOtherAccount(
        const QString &email, const std::optional<QString> &storedLogin, bool unknownToo);
    // Whether the local data belongs to an account other than `email` (the test
    // removeDataOfOtherAccount() wipes by), without wiping anything. Data nobody can name (its
    // account cannot be read) counts as data of no known account.
    [[nodiscard]] bool holdsOtherAccount(
        const QString &email, const std::optional<QString> &storedLogin, bool unknownToo);

    // Whether the data folder's entry with this name survives the wipe.
    static bool isKeptEntryName(const QString &name);
    // Whether an entry of the log folder with this name survives the wipe.
    static bool isKeptLogEntryName(const QString &name);

private:
    [[nodiscard]] bool emptyTables();
    [[nodiscard]] bool removeFolderEntries();
    [[nodiscard]] bool removeLogFolderEntries();

    DbQueue &m_queue;
    QString m_dataFolder;
    Hooks m_hooks;
};

} // namespace velmora
