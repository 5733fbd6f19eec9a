#pragma once

#include "App/SalvageProcess.h"
#include "App/SyncWiring.h"
#include "Core/Database/DatabaseRepair.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class Clock;
class DataFolder;
class SecretStore;
class SDUserDefaults;

// The launch steps that run before any window: data folder, settings store with the keyring,
// the day's log file, settings defaults. Each step that cannot go on prints why on stderr and
// makes run() return non-zero.
class StartUp
{
public:
    struct Options
    {
        // The data folder; none when the system names no location (start-up then stops).
        std::optional<QString> dataFolderPath;
        // The settings file; none when the system names no config location.
        std::optional<QString> settingsFilePath;
        // Where secrets live; null: the desktop keyring. Not owned.
        SecretStore *secrets = nullptr;
        // Null: the system clock.
        const Clock *clock = nullptr;
        // Also log to the console.
        bool console = true;
        // The application shell's hooks into the sync engine (main window, sign-in window,
        // waiting notification click); the rest of it is filled in here.
        SyncWiring::Options sync;
        // The command line the server addresses are read from; none: the application's.
        std::optional<QStringList> arguments;
        // Secrets the previous instance handed over (its keyring kept none): each fills its
        // key when the secret store holds nothing under it.
        QMap<QString, QString> handedOverSecrets;
        // Where the salvage of a damaged database runs: a process of its own started with this
        // command (defaultOptions(): this program's executable); none: the launch's own thread
        // (tests that play faults in its file layer).
        std::optional<SalvageProcess::Command> salvageProcess;
    };

    // The platform's locations and the desktop keyring.
    static Options defaultOptions();

    // Returns 0 when the program may go on, otherwise the process exit code.
    static int run();
    static int run(const Options &options);
    // run()'s steps, for a launch that puts its own steps between them; each returns 0 or the
    // exit code after printing why on stderr. In this order: the data folder (with its
    // parents); the settings store, the day's log file and the settings defaults; the
    // interface language; the database with the services that need it.
    static int prepareDataFolder(const Options &options);
    static int openSettings(const Options &options);
    static void configureLanguage();
    static int openDatabaseAndServices(const Options &options);
    // Releases what run() set up, after writes still on their way to the keyring are done.
    // Call it once the windows are gone: they use the settings and the services until then.
    // What the windows handed over as they went is stored first, and the screens' retired
    // workers end; every wait stops at `deadline` (what is left of the quit's bound). Safe to
    // call more than once; also runs as the application object goes.
    // False when a write or a job still ran at `deadline`: what it uses was not released (the
    // settings and the keyring's writes were flushed), and the process must end at once
    // (ProgramMain), never going on to tear down what the job still reaches.
    static void shutDown();
    [[nodiscard]] static bool shutDown(QDeadlineTimer deadline);
    // True when the program was started with --exit-after-startup (scripts and tests).
    static bool exitAfterStartUp();
    // The secrets a relaunch must hand to the new instance: those the secret store keeps only in
    // this process's memory (no keyring answered); none when the keyring keeps them.
    static QMap<QString, QString> secretsLostWithThisProcess();
    // The command line this launch was started with (the options' or the application's).
    static QStringList commandLine();

    // Opens and migrates the folder's database, reads it through once and installs the
    // process-wide queue. A damaged file is set aside (never deleted, never written) and a new
    // database built beside it takes its place with what can be read of the changes not yet
    // sent (databaseRepair() then says what was done); a repair an earlier launch left
    // unfinished is finished first, and so is one that damage met after an earlier start asked
    // for (DatabaseRepairRequest). The salvage runs through `salvager` (empty: in the open's own
    // thread); one that fails, crashes or runs out of time leaves a new, empty database and a
    // report that says so, and is never run again; one that could not run for the machine's
    // reasons (DatabaseRepair::salvageNotRun) stops the launch, which says that the next start
    // goes on with the repair (a bounded number of times).
    // On a GUI thread with a widget application, a small window (WaitNotice) says that
    // the database is being repaired while a repair runs.
    // From then on the queue is watched: damage a later read or write meets asks the next start
    // for the repair (databaseDamageFound()), and rows not yet sent keep "unsentChangesMayExist"
    // up (UnsentChangesMark). Either repair marks the account's full download as pending
    // ("accountReloadPending"). Returns 0, or a non-zero exit code after printing why on stderr
    // when the database cannot be opened for another reason: the program never runs without its
    // database.
    static int openDatabase(const DataFolder &folder, const Clock &clock,
        const DatabaseRepair::Salvager &salvager = {});
    // Damage was met in the database after the last openDatabase() had read it through: the
    // next start repairs it (asked for at once), and the person is told (NotificationName's
    // "databaseDamaged" is posted as it is met). Any thread.
    static bool databaseDamageFound();
    // What the last openDatabase() did about a damaged file; none when the file was sound.
    static std::optional<DatabaseRepair::Report> databaseRepair();
    // The text the first window shows about the launch (a repaired or unopened database), in
    // the interface language, once; empty when there is nothing to tell.
    static QString takeLaunchNotice();
    static QString repairText(const DatabaseRepair::Report &report);
    // The text about a database that cannot be opened (the launch stops): SQLite's reason, the
    // cause in words and the advice that fits it.
    static QString notOpenedText(const Error &error);

    // The log file's day: day of the month + 31 × month (5 March is 98).
    static int logDayId(const QDate &date);
    // Deletes the log file when it belongs to another day than `today`, then stores today's id
    // under "lastLogDayId". A first launch keeps the file. The day id repeats every year, so a
    // file last written on an earlier date goes too, even when the stored id is today's.
    static void rotateLogFile(SDUserDefaults &defaults, const QString &logFilePath,
                              const QDate &today);
};

} // namespace velmora
