#pragma once

#include <QString>

#include <functional>

namespace velmora {

class DbQueue;

// Wipes the local account data (sign-out, account deletion, registration over a stored login,
// a sync rejected for a wrong password), in this order:
//   1. the settings (`resetSettings`, wired by the App to the settings store's removeAllValues);
//   2. every table emptied in ONE transaction: all rows go or, on any failure, none does;
//   3. only after that commit, the data folder's entries, hidden ones too (unfinished ".part-"
//      downloads), except the database with its companion files and the log file and folder,
//      kept by their exact names ("db.sqlite", "db.sqlite-wal", "db.sqlite-shm",
//      "db.sqlite-journal", "logFile.log", "logs");
//   4. the task cache (`resetTaskCache`, wired to a fresh empty cache).
// The schema, the applied migrations and the triggers stay. Runs on the caller's thread; it
// enters the queue itself, so never call it inside a block.
class LocalDataWipe
{
public:
    struct Hooks
    {
        std::function<void()> resetSettings;
        std::function<void()> resetTaskCache;
    };

    LocalDataWipe(DbQueue &queue, QString dataFolder, Hooks hooks);

    // True when the tables were emptied and every unkept entry of the data folder removed.
    // A failure is logged at error level; a table failure leaves every row and every file.
    [[nodiscard]] bool removeAllDatas();

    // Whether the data folder's entry with this name survives the wipe.
    static bool isKeptEntryName(const QString &name);

private:
    [[nodiscard]] bool emptyTables();
    [[nodiscard]] bool removeFolderEntries();

    DbQueue &m_queue;
    QString m_dataFolder;
    Hooks m_hooks;
};

} // namespace velmora
