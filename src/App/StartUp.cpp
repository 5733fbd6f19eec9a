#include "App/StartUp.h"

#include "Core/Records/UnsavedAtQuit.h"

#include "Core/Database/GuiThreadGuard.h"
#include "App/CoreWiring.h"
#include "App/QtTranslations.h"
#include "App/SyncWiring.h"
#include "Core/Utils/Constants.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseRepairRequest.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/UnsentChangesMark.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Controls/WaitNotice.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Records/WorkerThread.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDFileSync.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Clock.h"
#include "Core/Sound/SDSoundManager.h"
#include "Platform/Secrets/KeychainSecretStore.h"
#include "Platform/Sound/QtSoundPlayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora {

namespace {

// The bound of a shut-down that no quit started (a test's, or the application object going).
constexpr std::chrono::milliseconds kShutDownBound { 10000 };
// How long the keyring is given to finish its writes as the program ends, at most: a keyring
// that does not answer must not hold the end past the quit's bound either.
constexpr std::chrono::milliseconds kKeyringPatience { 5000 };

// Everything run() creates, released in reverse order by shutDown().
struct Services
{
    std::unique_ptr<KeychainSecretStore> keychain;
    SecretStore *secrets = nullptr; // the keychain, or the store the options gave
    QStringList commandLine;
    std::unique_ptr<SDUserDefaults> defaults;
    std::unique_ptr<SDSyncSettings> syncSettings;
    std::unique_ptr<QtSoundPlayer> soundPlayer;
    std::unique_ptr<SDSoundManager> soundManager;
    std::unique_ptr<TaskCacheApplyObserver> taskCacheObserver;
    std::unique_ptr<SDTaskFileDownloads> downloads;
};

std::unique_ptr<Services> &services()
{
    static std::unique_ptr<Services> s;
    return s;
}

// The service's addresses: --sync-url=/--account-host= or VELMORA_SYNC_URL/VELMORA_ACCOUNT_HOST.
// An address that is neither https nor loopback http is refused and the built-in one kept.
void applyServerAddresses(const std::optional<QStringList> &given)
{
    const QStringList args = given ? *given
        : QCoreApplication::instance()                ? QCoreApplication::arguments()
                                                      : QStringList();
    auto option = [&args](const QString &name, const char *environment) {
        const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
        for (const QString &arg : args)
            if (arg.startsWith(prefix))
                return arg.mid(prefix.size());
        return qEnvironmentVariable(environment);
    };
    if (const QString url = option(QStringLiteral("sync-url"), "VELMORA_SYNC_URL"); !url.isEmpty()) {
        if (!Constants::setSyncUrl(url))
            VLOG_W(QStringLiteral("sync address refused (https, or http to loopback, ending in /): ") + url);
    }
    if (const QString url = option(QStringLiteral("account-host"), "VELMORA_ACCOUNT_HOST"); !url.isEmpty()) {
        if (!Constants::setAccountHostUrl(url))
            VLOG_W(QStringLiteral("account host refused (https, or http to loopback, ending in /): ") + url);
    }
}

int stop(const QString &why)
{
    std::fprintf(stderr, "velmora: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    return 1;
}

std::optional<DatabaseRepair::Report> &repairNotice()
{
    static std::optional<DatabaseRepair::Report> report;
    return report;
}

// What the first window tells the person about the launch (empty: nothing).
QString &launchNotice()
{
    static QString text;
    return text;
}

// The database cannot be opened and is not damaged (rights, a full disk, a lock, memory), or a
// repair could not be done: nothing more is moved, the launch stops and says why.
int cannotOpen(const QString &path, const Error &error)
{
    const QString message
        = QStringLiteral("cannot open the database %1: %2").arg(path, error.detail);
    VLOG_E(message);
    launchNotice() = StartUp::notOpenedText(error);
    return stop(message);
}

// What opening the folder's database came to: the reason it cannot be opened (the launch
// stops), or the report of a damaged file set aside, or neither (a sound file).
struct Opening
{
    std::optional<Error> failure;
    std::optional<DatabaseRepair::Report> repair;
};

// The damage a query met after an earlier start (DatabaseRepairRequest), which this start
// repairs as it does damage the open finds; none when there is nothing to repair: no request, no
// database any more, or the repair `finished` just now (an earlier launch's, killed after it had
// set the file aside) was the one asked for. The request goes only once the repair is done.
std::optional<Error> repairRequested(const DataFolder &folder, bool finished)
{
    std::optional<Error> requested = DatabaseRepairRequest::pending(folder);
    if (requested && (finished || !QFile::exists(folder.databasePath()))) {
        DatabaseRepairRequest::drop(folder);
        return std::nullopt;
    }
    return requested;
}

// Opens the folder's database, reading it through; a damaged file is kept aside under a name
// of its own, never deleted, and a new database takes its place with what can be read of the
// changes not yet sent (the launch's full sync brings the rest of the account). A repair an
// earlier launch left unfinished (it failed, or the program was killed) is finished first, with
// the same report. `repairing` is called as a repair (or the finish of one) begins, once or
// more. Any thread; nothing else uses the database meanwhile (no queue is installed until it is
// sound).
Opening openOrRepair(const DataFolder &folder, const Clock &clock,
    const DatabaseRepair::Salvager &salvager, const std::function<void()> &repairing)
{
    const QString path = folder.databasePath();
    SDUserDefaults &settings = SDUserDefaults::shared();
    std::optional<DatabaseRepair::Report> repaired;
    if (QFile::exists(folder.databaseRepairMarkerPath()))
        repairing();
    if (std::optional<Result<DatabaseRepair::Report>> resumed
        = DatabaseRepair::resume(folder, salvager)) {
        // Marked before the new database can be used: until its full download completes, runs
        // are full and the window says the account is still being loaded.
        settings.setValue(true, SETTINGS_KEY::accountReloadPending);
        if (!resumed->ok())
            return { resumed->error(), std::nullopt };
        repaired = **resumed;
    }
    const std::optional<Error> requested = repairRequested(folder, repaired.has_value());
    Result<void> opened = requested ? Result<void>(*requested) : DatabaseSetup::setupDatabase(path);
    if (!opened.ok() && DatabaseRepair::isDamage(opened.error())) {
        VLOG_E(QStringLiteral("the database is damaged: ") + opened.error().detail);
        settings.setValue(true, SETTINGS_KEY::accountReloadPending);
        // Unset (no run ever ended well on this store) counts as "may exist".
        const QVariant unsent = settings.value(SETTINGS_KEY::unsentChangesMayExist);
        const bool unsentMayHaveExisted = !unsent.isValid() || unsent.toBool();
        repairing();
        const Result<DatabaseRepair::Report> repair
            = DatabaseRepair::repair(folder, clock.now(), unsentMayHaveExisted, salvager);
        if (!repair.ok()) {
            Error failed = repair.error();
            // A salvage that could not run is told in its own words (the damage is logged above).
            if (!DatabaseRepair::isSalvageNotRun(failed))
                failed.detail = opened.error().detail + QStringLiteral("; ") + failed.detail;
            return { failed, std::nullopt };
        }
        repaired = *repair;
        opened = DatabaseSetup::setupDatabase(path);
    }
    if (requested && repaired)
        DatabaseRepairRequest::drop(folder);
    if (!opened.ok())
        return { opened.error(), std::nullopt };
    // Each repair keeps a whole copy of the file it set aside: on a disk that keeps failing,
    // only the newest two stay.
    if (repaired && !repaired->keptAside.isEmpty())
        DatabaseRepair::pruneKeptCopies(folder, repaired->keptAside);
    if (repaired && repaired->salvageFailed)
        VLOG_E(QStringLiteral("the damaged database is kept as %1; its salvage failed, the new "
                              "database starts empty")
                   .arg(repaired->keptAside));
    else if (repaired)
        VLOG_W(QStringLiteral("the damaged database is kept as %1; %2 changes not yet sent "
                              "carried over (%5 of them with bytes of a text that were not UTF-8 "
                              "read as U+FFFD), %3 more refused; %4 tables not read to their end")
                   .arg(repaired->keptAside)
                   .arg(repaired->savedRecords)
                   .arg(repaired->refusedRecords)
                   .arg(repaired->readable ? repaired->unreadTables : -1)
                   .arg(repaired->mendedRecords));
    return { std::nullopt, repaired };
}

// Set once damage was met after the start (see watchTheDatabase).
std::atomic<bool> &damageFound()
{
    static std::atomic<bool> found { false };
    return found;
}

// What the database is watched for from the end of the start's check on, before anything else
// reads or writes it: damage a later read or write meets (the check cannot see every damaged
// record) asks the next start to repair the file, at once, and is told to the person; rows not
// yet sent keep the "may be unsent" mark up.
void watchTheDatabase(
    DbQueue &queue, const DataFolder &folder, const std::optional<DatabaseRepair::Report> &repair)
{
    queue.setDamageHandler([folder](const Error &error) {
        VLOG_E(QStringLiteral("the database is damaged: %1; the next start repairs it")
                   .arg(error.detail));
        if (Result<void> asked = DatabaseRepairRequest::write(folder, error.detail); !asked.ok())
            VLOG_E(QStringLiteral("the repair cannot be asked of the next start: ")
                + asked.error().detail);
        damageFound().store(true);
        NotificationCenter::shared().post(QString(NotificationName::databaseDamaged));
    });

    SDUserDefaults &settings = SDUserDefaults::shared();
    const QVariant stored = settings.value(SETTINGS_KEY::unsentChangesMayExist);
    // Unset (no run ever ended well on this store) counts as up, and so do changes a repair
    // has just carried over.
    const bool storedUp = !stored.isValid() || stored.toBool();
    const bool up = storedUp || (repair && repair->savedRecords > 0);
    if (up && !storedUp)
        settings.setValue(true, SETTINGS_KEY::unsentChangesMayExist);
    auto mark = std::make_unique<UnsentChangesMark>(up, [](bool raised) {
        SDUserDefaults::shared().setValue(raised, SETTINGS_KEY::unsentChangesMayExist);
    });
    if (Result<void> watched = queue.watchUnsentChanges(std::move(mark)); !watched.ok()) {
        // Without the watch no run may lower the mark: it stays up for good.
        VLOG_E(QStringLiteral("rows not yet sent are not watched: ") + watched.error().detail);
        settings.setValue(true, SETTINGS_KEY::unsentChangesMayExist);
    }
}

// Transfers that failed for a passing cause go again with this launch: a file's upload with its
// runs, a user's photo (other than error 4) with the next photo download. Done here, on the
// open's worker, before the task cache's first load takes the queue for as long as it reads a
// large account (the GUI thread would wait that long), and before any run looks at them.
void requeueFailedTransfers(DbQueue &queue)
{
    static_cast<void>(SDFileSync::requeueFailedUploads(queue)); // logs its own failure
    const QString sql = QStringLiteral("update %1 set error_code = 0, flag = 2, photoUsn = 0 "
                                       "where error_code <> 4 and error_code <> 0")
                            .arg(UserPhoto::meta().databaseTableName());
    const Result<void> done = queue.sync([&](Database &db) { return db.execute(sql); });
    if (!done.ok()) // the photos keep their failure until a later launch
        VLOG_E(QStringLiteral("failed photo downloads not queued again: ") + done.error().detail);
}

// Runs `work` on a thread of its own while the GUI thread waits in an event loop, and returns
// its result. Reading a large database through takes up to a second when its pages are not in
// memory; meanwhile a window already up keeps painting. Input waits until the loop ends: the
// screens that would take it are built after. Off the GUI thread (or without an application)
// the work runs in place.
template <typename F>
auto awayFromGuiThread(F &&work) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return work();
    std::optional<R> result;
    std::unique_ptr<QThread> worker(QThread::create([&] { result.emplace(work()); }));
    worker->setObjectName(QStringLiteral("database open"));
    QEventLoop wait;
    // Queued: `finished` comes from the worker, and the loop may not have started yet.
    QObject::connect(worker.get(), &QThread::finished, &wait, &QEventLoop::quit,
        Qt::QueuedConnection);
    worker->start();
    if (!worker->isRunning() && !worker->isFinished())
        return work(); // no thread could be started: the launch still goes on, in place
    // The launch's wait, before any window: the loop turns (the program's socket, timers) while
    // the database opens.
    const GuiThreadGuard::BeforeAnyWindow launching;
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    // Also when the loop ended early (the application quitting): the result is the worker's.
    static_cast<void>(GuiThreadGuard::wait(*worker));
    return std::move(*result);
}

} // namespace

StartUp::Options StartUp::defaultOptions()
{
    Options options;
    options.dataFolderPath = DataFolder::defaultRootPath();
    options.settingsFilePath = SDUserDefaults::defaultFilePath();
    options.salvageProcess = SalvageProcess::ofThisProgram();
    return options;
}

int StartUp::run()
{
    return run(defaultOptions());
}

int StartUp::run(const Options &options)
{
    if (const int code = prepareDataFolder(options); code != 0)
        return code;
    if (const int code = openSettings(options); code != 0)
        return code;
    configureLanguage();
    return openDatabaseAndServices(options);
}

int StartUp::prepareDataFolder(const Options &options)
{
    shutDown();
    if (!options.dataFolderPath)
        return stop(QStringLiteral("the system names no folder for application data; cannot "
                                   "start"));
    const QString dataFolder = QDir::cleanPath(QDir(*options.dataFolderPath).absolutePath());
    // Before anything is written: every file of the account is its owner's alone.
    DataFolder::ownerOnlyCreationMask();
    if (const QString problem = DataFolder::preparePrivate(dataFolder); !problem.isEmpty())
        return stop(problem);
    DataFolder::setShared(dataFolder);
    return 0;
}

int StartUp::openSettings(const Options &options)
{
    const Clock &clock = options.clock ? *options.clock : Clock::system();
    if (!options.settingsFilePath)
        return stop(QStringLiteral("the system names no folder for settings; cannot start"));
    const QString settingsFolder = QFileInfo(*options.settingsFilePath).absolutePath();
    if (!QDir().mkpath(settingsFolder))
        return stop(QStringLiteral("cannot create the settings folder %1").arg(settingsFolder));

    auto created = std::make_unique<Services>();
    SecretStore *secrets = options.secrets;
    if (!secrets) {
        QStringList keys;
        for (SETTINGS_KEY key : secretSettingsKeys())
            keys << rawValue(key);
        created->keychain = std::make_unique<KeychainSecretStore>(
            QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Velmora")
                                                          : QCoreApplication::applicationName(),
            keys);
        secrets = created->keychain.get();
    }
    created->secrets = secrets;
    created->commandLine = options.arguments ? *options.arguments
        : QCoreApplication::instance()       ? QCoreApplication::arguments()
                                             : QStringList();
    created->defaults =
        std::make_unique<SDUserDefaults>(*options.settingsFilePath, secrets, clock);
    SDUserDefaults &defaults = *created->defaults;

    // The log goes to its file before the keyring is asked, so a missing keyring is noted
    // there too, and so are the launch's own entries that follow.
    const DataFolder &folder = DataFolder::shared();
    rotateLogFile(defaults, folder.logFilePath(), clock.now().toTimeZone(clock.timeZone()).date());
    if (!Log::configure(folder.logFilePath(), options.console))
        VLOG_W(QStringLiteral("cannot open the log file ") + folder.logFilePath());

    if (created->keychain) {
        created->keychain->load();
        defaults.maskSecretsInLog();
    }

    for (auto it = options.handedOverSecrets.cbegin(); it != options.handedOverSecrets.cend(); ++it) {
        const std::optional<SETTINGS_KEY> key = settingsKeyFromRawValue(it.key());
        const std::vector<SETTINGS_KEY> &secretKeys = secretSettingsKeys();
        if (!key || std::find(secretKeys.begin(), secretKeys.end(), *key) == secretKeys.end())
            continue; // only secrets travel this way
        if (!defaults.stringValue(*key))
            defaults.setValue(it.value(), *key);
    }

    created->syncSettings = std::make_unique<SDSyncSettings>(defaults);
    SDUserDefaults::setShared(created->defaults.get());
    SDSyncSettings::setShared(created->syncSettings.get());
    defaults.setUpDefaults();
    services() = std::move(created);
    return 0;
}

void StartUp::configureLanguage()
{
    // The interface language: the stored "Locale" when it names a shipped language, else the
    // system's. The store is read through the shared instance so a later wipe is seen.
    SDLocalization::shared().setLocaleAccess(
        [] { return SDUserDefaults::shared().value(SETTINGS_KEY::Locale); },
        [](const std::optional<QString> &locale) {
            SDUserDefaults::shared().setValue(locale ? QVariant(*locale) : QVariant(), SETTINGS_KEY::Locale);
        });
    SDLocalization::config();
    // Qt's own texts follow: the language the tables loaded, not merely the one asked for.
    QtTranslations::install(SDLocalization::currentLanguage());
}

int StartUp::openDatabaseAndServices(const Options &options)
{
    const Clock &clock = options.clock ? *options.clock : Clock::system();
    const DatabaseRepair::Salvager salvager = options.salvageProcess
        ? SalvageProcess::salvager(*options.salvageProcess)
        : DatabaseRepair::Salvager();
    if (const int code = openDatabase(DataFolder::shared(), clock, salvager); code != 0)
        return code;
    applyServerAddresses(options.arguments);
    SyncWiring::Options sync = options.sync;
    sync.clock = &clock;
    // The task cache follows every applied document; each run collects what views must redo.
    services()->taskCacheObserver = std::make_unique<TaskCacheApplyObserver>();
    sync.taskCacheObserver = services()->taskCacheObserver.get();
    sync.makeChangeList = [] { return std::make_shared<SDChangingList>(); };
    sync.resetTaskCache = [] { TasksCache::resetShared(); };
    SyncWiring::install(sync);
    CoreWiring::install(clock);
    // A sign-out or a deleted account whose wipe the previous run did not finish (it ended
    // first): done before anything reads the data or a window shows it.
    SyncWiring::finishPendingWipe();
    // Changes a quit could not store while nobody was there to be asked are told now.
    if (const QString unsaved = UnsavedAtQuit::take(DataFolder::shared().unsavedAtQuitPath());
        !unsaved.isEmpty())
        launchNotice() = launchNotice().isEmpty() ? unsaved : launchNotice() + QLatin1Char(' ') + unsaved;
    // The attachments' downloads belong to the program's run: shutDown() ends those still going.
    services()->downloads = std::make_unique<SDTaskFileDownloads>(SDTaskFileDownloads::Environment {});
    SDTaskFileDownloads::setShared(services()->downloads.get());

    // Sounds touch the audio system only when first played, so a machine without one starts
    // just the same.
    services()->soundPlayer = std::make_unique<QtSoundPlayer>(
        LocalizationRuntime::defaultResourcesRoot() + QStringLiteral("/Sounds"));
    services()->soundManager = std::make_unique<SDSoundManager>(services()->soundPlayer.get());
    SDSoundManager::setShared(services()->soundManager.get());

    if (QCoreApplication::instance()) {
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            // Not at aboutToQuit: the windows are deleted after the event loop ends and still
            // use the settings and the services as they go, so the program releases these after
            // its windows (ProgramMain). This is the last resort for a host that does not, and
            // the keyring's writes need the application still alive: release before it goes.
            qAddPostRoutine([] { shutDown(); });
        }
    }

    VLOG_I(QStringLiteral("Velmora %1 starting").arg(QCoreApplication::applicationVersion()));
    return 0;
}

void StartUp::shutDown()
{
    static_cast<void>(shutDown(QDeadlineTimer(kShutDownBound)));
}

namespace {

// The keyring's writes still under way get what is left of the quit's bound (a secret it has
// not taken by then is asked for again at the next sign-in; nothing of the account's data hangs
// on it). False when some are still under way.
bool flushKeyring(KeychainSecretStore &keychain, QDeadlineTimer deadline)
{
    const qint64 patience = deadline.isForever()
        ? kKeyringPatience.count()
        : std::clamp<qint64>(deadline.remainingTime(), 0, kKeyringPatience.count());
    if (keychain.flush(int(patience)))
        return true;
    VLOG_W(QStringLiteral("the keyring did not finish its writes within the program's end"));
    return false;
}

// A write or a job still runs at the end of the bound: nothing it may use is released. The
// keyring's writes (within what is left of the bound) and the log reach their files; the caller
// ends the process.
bool leaveToTheProcessEnd(Services &s, const char *what, QDeadlineTimer deadline)
{
    VLOG_E(QStringLiteral("%1 still running as the program ends: the program ends without "
                          "releasing what it uses")
               .arg(QLatin1String(what)));
    if (s.keychain)
        static_cast<void>(flushKeyring(*s.keychain, deadline)); // told by the flush itself
    Log::flush();
    return false;
}

} // namespace

bool StartUp::shutDown(QDeadlineTimer deadline)
{
    // The screens' queued edits (and what a window handed over as it went) reach the database
    // before anything they use goes; the quit's bound bounds the wait.
    if (services()) {
        // A run still going (no quit stopped it) gives the database back first: the writes
        // below would otherwise wait behind the document it applies.
        if (ServerAPI *api = SyncWiring::serverAPI(); api && !api->isStoppedForQuit())
            api->stopForQuit();
        const std::chrono::milliseconds left = deadline.isForever()
            ? std::chrono::milliseconds(kShutDownBound)
            : std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
        if (!WriteDrain::shared().wait(left))
            return leaveToTheProcessEnd(*services(), "a database write", deadline);
        if (!WorkerThread::joinRetired(deadline))
            return leaveToTheProcessEnd(*services(), "a screen's worker", deadline);
        // Downloads still going end here, stored nowhere, before the database and the data
        // folder they would write to go. Their network manager goes with them and joins its own
        // thread; left to the application object's end, a download's half-made connection was
        // never released.
        SDTaskFileDownloads::setShared(nullptr);
        services()->downloads.reset();
    }
    // The scheduler reads the settings: it goes first, before anything it uses.
    if (!CoreWiring::uninstall(deadline) && services())
        return leaveToTheProcessEnd(*services(), "a background job", deadline);
    if (!SyncWiring::uninstall(deadline) && services())
        return leaveToTheProcessEnd(*services(), "the sync run", deadline);
    std::unique_ptr<Services> s = std::move(services());
    if (!s)
        return true;
    SDSoundManager::setShared(nullptr);
    SDSyncSettings::setShared(nullptr);
    SDUserDefaults::setShared(nullptr);
    s->syncSettings.reset();
    s->defaults.reset();
    // A keyring still writing when the bound passes is left to the process's end: its own
    // destructor would wait for it once more.
    if (s->keychain && !flushKeyring(*s->keychain, deadline))
        static_cast<void>(s->keychain.release());
    s.reset();
    Log::flush();
    return true;
}

QMap<QString, QString> StartUp::secretsLostWithThisProcess()
{
    QMap<QString, QString> secrets;
    const std::unique_ptr<Services> &s = services();
    if (!s || !s->secrets || s->secrets->keepsSecretsAcrossRuns() || !s->defaults)
        return secrets;
    for (SETTINGS_KEY key : secretSettingsKeys())
        if (const std::optional<QString> value = s->defaults->stringValue(key))
            secrets.insert(rawValue(key), *value);
    return secrets;
}

QStringList StartUp::commandLine()
{
    const std::unique_ptr<Services> &s = services();
    if (s)
        return s->commandLine;
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

bool StartUp::exitAfterStartUp()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--exit-after-startup"));
}

int StartUp::logDayId(const QDate &date)
{
    return date.day() + 31 * date.month();
}

void StartUp::rotateLogFile(SDUserDefaults &defaults, const QString &logFilePath,
                            const QDate &today)
{
    const int todayId = logDayId(today);
    const auto stored = defaults.int32Value(SETTINGS_KEY::lastLogDayId);
    const QFileInfo file(logFilePath);
    const bool olderFile = file.exists() && file.lastModified().date() < today;
    if (stored && (*stored != todayId || olderFile) && file.exists()) {
        // A file that cannot be removed is appended to instead; nothing is lost.
        static_cast<void>(QFile::remove(logFilePath));
    }
    defaults.setValue(todayId, SETTINGS_KEY::lastLogDayId);
}

int StartUp::openDatabase(
    const DataFolder &folder, const Clock &clock, const DatabaseRepair::Salvager &salvager)
{
    repairNotice().reset();
    launchNotice().clear();
    damageFound().store(false);
    const QString path = folder.databasePath();
    // The database lives for the process: a second start-up in one process (tests) reuses it.
    if (const DbQueue *open = DatabaseSetup::dbQueue(); open && open->path() == path)
        return 0;
    QThread *caller = QThread::currentThread();
    // While a repair runs (its salvage reads the damaged file for up to tens of seconds), a small
    // window says so, shown by the launch's thread, which waits for the open in an event loop.
    // Calls queued to `waiting` die with it, when the wait is over.
    QObject waiting;
    std::unique_ptr<WaitNotice> window;
    const auto repairing = [&waiting, &window] {
        QMetaObject::invokeMethod(
            &waiting,
            [&window] {
                if (window || !qobject_cast<QApplication *>(QCoreApplication::instance()))
                    return; // shown already, or no widgets in this process
                window = std::make_unique<WaitNotice>();
                window->say(SDLoc::STR_DATABASE_REPAIRING(), SDLoc::STR_DATABASE_REPAIRING_DETAIL(),
                    nullptr, true);
            },
            Qt::QueuedConnection);
    };
    const Opening opening = awayFromGuiThread([&] {
        Opening done = openOrRepair(folder, clock, salvager, repairing);
        if (!done.failure) {
            watchTheDatabase(*DatabaseSetup::dbQueue(), folder, done.repair);
            requeueFailedTransfers(*DatabaseSetup::dbQueue());
        }
        // The queue was made on the worker, which ends now; its home is the launch's thread.
        if (DbQueue *queue = DatabaseSetup::dbQueue(); queue && queue->thread() != caller)
            queue->moveToThread(caller);
        return done;
    });
    window.reset();
    if (opening.failure)
        return cannotOpen(path, *opening.failure);
    if (opening.repair) {
        repairNotice() = opening.repair;
        launchNotice() = repairText(*opening.repair);
    }
    return 0;
}

bool StartUp::databaseDamageFound()
{
    return damageFound().load();
}

std::optional<DatabaseRepair::Report> StartUp::databaseRepair()
{
    return repairNotice();
}

QString StartUp::takeLaunchNotice()
{
    return std::exchange(launchNotice(), QString());
}

QString StartUp::notOpenedText(const Error &error)
{
    if (DatabaseRepair::isSalvageNotRun(error)) {
        // Not a failure to open: the repair goes on at the next start, and nothing is lost.
        QString text = SDLocalization::text("STR_DATABASE_REPAIR_DEFERRED");
        text.replace(QStringLiteral("%@"), error.detail);
        return text;
    }
    QString text = SDLocalization::text("STR_DATABASE_NOT_OPENED");
    text.replace(QStringLiteral("%@"), error.detail);
    // The advice that fits the cause: room on the disk only when the disk is full.
    const char *advice = "STR_DATABASE_NOT_OPENED_TRY_AGAIN";
    if (DatabaseRepair::isOutOfMemory(error)) {
        advice = "STR_DATABASE_NOT_OPENED_FREE_MEMORY";
    } else {
        switch (DatabaseFailure::causeOf(error)) {
        case DatabaseFailure::Cause::DiskFull:
            advice = "STR_DATABASE_NOT_OPENED_FREE_SPACE";
            break;
        case DatabaseFailure::Cause::NoAccess:
            advice = "STR_DATABASE_NOT_OPENED_CHECK_RIGHTS";
            break;
        case DatabaseFailure::Cause::Busy:
            advice = "STR_DATABASE_NOT_OPENED_CLOSE_OTHER";
            break;
        case DatabaseFailure::Cause::DiskError:
            advice = "STR_DATABASE_NOT_OPENED_CHECK_DISK";
            break;
        case DatabaseFailure::Cause::Damaged:
        case DatabaseFailure::Cause::Other:
            break;
        }
    }
    return DatabaseFailure::withReason(text, error) + QLatin1Char(' ')
        + SDLocalization::text(advice);
}

QString StartUp::repairText(const DatabaseRepair::Report &report)
{
    // Paths and numbers go in as plain text, never read as a format.
    auto with = [](const char *key, const QString &value) {
        QString text = SDLocalization::text(key);
        text.replace(QStringLiteral("%@"), value);
        return text;
    };
    // A repair whose kept file was gone before it could be read has no file to name.
    QStringList text { report.keptAside.isEmpty()
            ? SDLocalization::text("STR_DATABASE_DAMAGED_NOT_KEPT")
            : with("STR_DATABASE_DAMAGED", QDir::toNativeSeparators(report.keptAside)) };
    // Nothing of it was read: no count to give, only whether anything was waiting to be sent.
    if (report.salvageFailed
        || (!report.readable && report.savedRecords == 0 && report.refusedRecords == 0)) {
        text << SDLocalization::text(report.unsentMayHaveExisted
                ? "STR_DATABASE_CHANGES_NOT_READ"
                : "STR_DATABASE_CHANGES_NOT_READ_NONE_UNSENT");
        return text.join(QLatin1Char(' '));
    }
    // Carried and refused changes are counted apart, each once.
    if (report.savedRecords > 0)
        text << with("STR_DATABASE_CHANGES_SAVED", QString::number(report.savedRecords));
    // Of those carried, the ones a damaged text was mended in: the person may want to look.
    if (report.mendedRecords > 0)
        text << with("STR_DATABASE_CHANGES_MENDED", QString::number(report.mendedRecords));
    if (report.refusedRecords > 0)
        text << with("STR_DATABASE_CHANGES_REFUSED", QString::number(report.refusedRecords));
    // Loss is told only when it may have happened: part of the file could not be read, and
    // something was not yet sent when it was damaged.
    if (report.someMayBeLost())
        text << SDLocalization::text("STR_DATABASE_CHANGES_LOST");
    else if (report.savedRecords == 0 && report.refusedRecords == 0)
        text << SDLocalization::text("STR_DATABASE_NOTHING_UNSENT");
    return text.join(QLatin1Char(' '));
}

} // namespace velmora
