// The GUI thread while the database is busy, on a 100,000-task fixture account:
//
//   open/<screen>   each picker and editor opened from the event loop while a sync applies a
//                   100,000-task change document on its own thread (holding the database queue
//                   for the whole document), until its rows have arrived: the longest gap
//                   between two turns of the GUI's event loop (a 1 ms timer), against the same
//                   gap with nothing opened in the same round (the floor: the timer's own
//                   jitter under the apply). Goal: under 16 ms. Beside the employee picker, the
//                   way it opened before (wait until the queue is free, then read on the GUI
//                   thread), replayed;
//   paste/stall     a paste of 1,000 copies through the task list (the attachments read, the
//                   copies written, the list refreshed): the longest gap, against the floor.
//                   Goal: under 50 ms. Beside it, the old attachment reads (one read per copied
//                   task, all in one turn of the GUI thread), replayed;
//   navigator       a refresh's pass over every task, through the shared queue (as before) and
//                   through its own read connection: how long a one-row read on the shared
//                   queue waits when it starts during the pass;
//   level           a paste and a drop of 1,000 tasks under a task, the level read from the
//                   task cache and from the table (as before), against the bare writes of the
//                   same rows (parent and order, one transaction).
//
// Rounds alternate the measured paths and their floors, so a busy spell of the shared machine
// falls on all of them; each figure is the median of its rounds with the spread. The machine's
// load is printed. VELMORA_BENCH_ROUNDS overrides the rounds.

#include "CachedAccount.h"
#include "Rounds.h"

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/DbSnapshotReader.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/SDUserSelectCellData.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ChangeDocumentEntities.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/TaskAttachmentsFetch.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Controls/TaskMimeType.h"
#include "ViewControllers/Editors/EditBoardMVC.h"
#include "ViewControllers/Editors/EditMarkerMVC.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Editors/EditTagMVC.h"
#include "ViewControllers/Editors/UserEditMVC.h"
#include "ViewControllers/Navigator/NavigatorSnapshot.h"
#include "ViewControllers/SelectViewMVC/SDMarkerSelectView.h"
#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"
#include "ViewControllers/SelectViewMVC/SDTagsSelectView.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/TaskList/TaskListEdits.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"

#include "support/FakeClock.h"
#include "support/ServerRecordSamples.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kBatch = 1000;
const QString kMe = QStringLiteral("demo@velmora.example");

struct Account : bench::CachedAccount
{
    using CachedAccount::CachedAccount;
    std::unique_ptr<SDTaskFileDownloads> downloads;
    QString document;
};

// A change document of `kTasks` tasks as a server sends them, written once.
QString writeDocument(const test::TempDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("changes.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("no change document");
    file.write("{\"str_order\":123456,\"tasks\":{\"list_add_objects\":[");
    for (int i = 0; i < kTasks; ++i) {
        const QString uid = QStringLiteral("5E7C0000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        QJsonObject task = test::serverTask(uid, i, QString::number(1000 + i));
        task.insert(QStringLiteral("Name"), QStringLiteral("Synced task %1").arg(i));
        if (i)
            file.write(",");
        file.write(QJsonDocument(task).toJson(QJsonDocument::Compact));
    }
    file.write("]}}");
    return path;
}

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    bench::CachedAccount::Options options;
    options.login = kMe;
    options.tasks = kTasks;
    options.sharedQueue = true;
    instance = std::make_unique<Account>(options);
    Account &a = *instance;
    DataFolder::setShared(a.dir.path());
    SDTaskFileDownloads::Environment downloads;
    downloads.sessionUid = [] { return std::optional<QString>(); };
    a.downloads = std::make_unique<SDTaskFileDownloads>(downloads);
    a.document = writeDocument(a.dir);
    return a;
}

// Applies the change document on a thread of its own, holding the queue for the whole of it, as
// a sync does; `applied` turns true when the queue is free again.
std::thread applyDocument(std::atomic<bool> &applied)
{
    applied = false;
    Account &a = account();
    std::atomic<bool> started { false };
    std::thread apply([&a, &applied, &started] {
        SDJSONParser2::Environment env;
        env.queue = a.queue.get();
        env.entities = &ChangeDocumentEntities::standard();
        // Told when this thread is about to take the queue for the document.
        a.queue->runBeforeBlockForTesting(
            0, [&started] { started = true; },
            [thread = std::this_thread::get_id()] { return std::this_thread::get_id() == thread; });
        const Result<ResultJSONData> r
            = SDJSONParser2(env).applyBatchFile(a.document, { QStringLiteral("ProcessAll"), nullptr });
        if (!r.ok())
            qFatal("the change document was not applied: %s", qPrintable(r.error().detail));
        applied = true;
    });
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The step runs just before the apply takes the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return apply;
}

// The longest gap, in ms, between two turns of the GUI thread's event loop from `open` (run
// from the loop) until `done()` holds.
double longestGapMs(const std::function<void()> &open, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    tick.start();
    poll.start(1);
    QTimer::singleShot(2, open);
    loop.exec();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

// A screen opened from the event loop; done once what it shows has arrived.
struct Screen
{
    std::string name;
    std::function<QWidget *()> make;
    std::function<bool(QWidget *)> loaded;
};

template <typename T>
bool isLoaded(QWidget *w)
{
    return !static_cast<T *>(w)->isLoading();
}
template <typename T>
bool editorLoaded(QWidget *w)
{
    return static_cast<T *>(w)->isLoaded();
}

std::vector<Screen> screens()
{
    Account &a = account();
    DbQueue &q = *a.queue;
    const FixtureAccount::Seeded &s = a.seeded;
    const auto task = [&] { return *Task::fetchOneWithUid(q, s.assignedToMe); };
    const auto project = [&] { return *Project::fetchOneWithUid(q, s.project); };
    const auto card = [&] { return *Card::fetchOneWithUid(q, s.coverCard); };
    return {
        { "employee picker (assign)", [&q, task] { return new SDUserSelectView(q, task()); },
            isLoaded<SDUserSelectView> },
        { "employee picker (access)",
            [&q, task] { return new SDUserSelectView(q, task(), task().sharedAccess()); },
            isLoaded<SDUserSelectView> },
        { "employee picker (card responsible)", [&q, card] { return new SDUserSelectView(q, card()); },
            isLoaded<SDUserSelectView> },
        { "employee picker (project members)",
            [&q, project] { return new SDUserSelectView(q, project(), project().sharedUsers()); },
            isLoaded<SDUserSelectView> },
        { "project picker", [&q, &s] { return new SDProjectSelectView(q, s.project); },
            isLoaded<SDProjectSelectView> },
        { "tag picker", [&q, task] { return new SDTagsSelectView(q, task()); },
            isLoaded<SDTagsSelectView> },
        { "marker picker", [&q] { return new SDMarkerSelectView(q, std::nullopt); },
            isLoaded<SDMarkerSelectView> },
        { "board editor", [&q, &s] { return new EditBoardMVC(q, kMe, s.board, std::nullopt); },
            editorLoaded<EditBoardMVC> },
        { "project editor", [&q, &s] { return new EditProjectMVC(q, kMe, s.project, std::nullopt); },
            editorLoaded<EditProjectMVC> },
        { "tag editor", [&q, &s] { return new EditTagMVC(q, s.tag, std::nullopt); },
            editorLoaded<EditTagMVC> },
        { "marker editor", [&q, &s] { return new EditMarkerMVC(q, s.marker); },
            editorLoaded<EditMarkerMVC> },
        { "employee editor",
            [&q, &s] {
                UserEditLogic::Dependencies deps;
                deps.queue = &q;
                return new UserEditMVC(deps, s.colleague);
            },
            editorLoaded<UserEditMVC> },
    };
}

void loadLine()
{
    double load[3] = { 0, 0, 0 };
    if (getloadavg(load, 3) == 3)
        std::printf("  machine load (1, 5, 15 min): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

void openScreens(int rounds)
{
    std::printf("\nopen: the longest GUI-thread gap while a sync applies %d tasks (goal < 16 ms)\n", kTasks);
    loadLine();
    // The first apply inserts the document's tasks; every later one applies it again over them
    // (every record compared, nothing to write), holding the queue as long in every round.
    {
        std::atomic<bool> applied { false };
        applyDocument(applied).join();
    }
    const std::vector<Screen> list = screens();
    std::map<std::string, bench::Series> gaps;
    bench::Series floor;
    bench::Series oldWay;
    bench::Series held;
    for (int round = 0; round < rounds; ++round) {
        {
            std::atomic<bool> applied { false };
            QElapsedTimer holding;
            holding.start();
            std::thread apply = applyDocument(applied);
            floor.add(longestGapMs([] {}, [&] { return applied.load(); }));
            apply.join();
            held.add(double(holding.elapsed()));
        }
        for (const Screen &screen : list) {
            std::atomic<bool> applied { false };
            std::thread apply = applyDocument(applied);
            QWidget *shown = nullptr;
            gaps[screen.name].add(longestGapMs(
                [&] {
                    shown = screen.make();
                    shown->resize(300, 360);
                    shown->show();
                },
                [&] { return applied.load() && shown && screen.loaded(shown); }));
            apply.join();
            delete shown;
        }
        {
            // The employee picker as it opened before: once the queue was free for a moment,
            // its rows read on the GUI thread.
            std::atomic<bool> applied { false };
            std::thread apply = applyDocument(applied);
            bool opened = false;
            oldWay.add(longestGapMs(
                [&] {
                    WorkerPools::shared().start(WorkerPools::Kind::Database, [&] {
                        account().queue->sync([](Database &) {});
                        QMetaObject::invokeMethod(qApp, [&] {
                            const auto rows = SDUserSelectCellData::allUsersAsignToCellData(
                                *account().queue, std::nullopt);
                            benchmark::DoNotOptimize(rows);
                            opened = true;
                        }, Qt::QueuedConnection);
                    });
                },
                [&] { return applied.load() && opened; }));
            apply.join();
        }
    }
    held.print("the sync held the queue for");
    floor.print("floor: nothing opened");
    for (const Screen &screen : list)
        gaps[screen.name].print(screen.name.c_str());
    oldWay.print("before: employee picker read on the GUI thread");
}

// ---- paste of 1,000 copies ----

QStringList topLevelBatch(int round)
{
    Account &a = account();
    const Result<Rows> rows = a.queue->sync([&](Database &db) {
        return db.fetchAll(QStringLiteral("select uid from Tasks where customerIsCurrentUser = 1 and "
                                          "parentUid is null order by id limit ? offset ?"),
            { kBatch, kBatch * round + 10 });
    });
    QStringList out;
    for (const Row &row : rows.value())
        out << row.value(0).toString();
    return out;
}

void pasteCopies(int rounds)
{
    std::printf("\npaste: %d copies through the task list, the longest GUI-thread gap (goal < 50 ms)\n", kBatch);
    loadLine();
    Account &a = account();
    TaskListServices s;
    s.context = *a.context;
    s.fetchAttachments = [&a](const QStringList &uids, std::function<void(const QStringList &)> done) {
        TaskAttachmentsFetch(*a.queue, *a.folder, *a.downloads).fetchMissing(uids, std::move(done));
    };
    auto screen = std::make_unique<TaskListMVC>(s);
    screen->resize(820, 900);
    screen->show();
    TaskListLogic &logic = screen->logic();
    logic.setDataSource(std::make_shared<SDDataSourceFromTerm>(*a.context));
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    bench::Series paste;
    bench::Series floor;
    bench::Series oldReads;
    for (int round = 0; round < rounds; ++round) {
        floor.add(longestGapMs([] {}, [started = std::chrono::steady_clock::now()] {
            return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300);
        }));
        const QStringList uids = topLevelBatch(round);
        logic.copy(); // nothing selected: the clipboard's mode only
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(taskMimeType), uids.join(QLatin1Char(',')).toUtf8());
        QGuiApplication::clipboard()->setMimeData(data);
        bool pasted = false;
        paste.add(longestGapMs([&] { logic.paste(); },
            [&] {
                if (!pasted)
                    pasted = logic.copyStatus() == TaskListLogic::CopyPasteStatus::NONE;
                return pasted && logic.idle();
            }));
        // The reads of the old fetch: one query per copied task, all in one turn of the GUI
        // thread (each found nothing missing and went on to the next at once).
        bool read = false;
        oldReads.add(longestGapMs(
            [&] {
                for (const QString &uid : uids)
                    benchmark::DoNotOptimize(a.queue->sync([&](Database &db) {
                        return db.fetchAll(QStringLiteral(
                                               "select tf.uid, tf.fileUid, tf.fileName, f.fileName as storedName "
                                               "from TaskFiles tf left join files f on f.uid = tf.fileUid "
                                               "where tf.taskUid = ? order by tf.id"),
                            { uid });
                    }));
                read = true;
            },
            [&] { return read; }));
    }
    floor.print("floor: nothing pasted");
    paste.print("paste of 1,000 copies");
    oldReads.print("before: the per-task attachment reads on the GUI thread");
    screen.reset();
    TaskListLogic::waitForWorker();
}

// ---- the navigator's pass ----

void navigatorPass(int rounds)
{
    std::printf("\nnavigator: a one-row read on the shared queue started during the refresh's pass\n");
    loadLine();
    Account &a = account();
    NavigatorSnapshot::Input input;
    input.login = kMe;
    DbSnapshotReader reader;
    bench::Series sharedPass, ownPass, sharedWait, ownWait;
    for (int round = 0; round < rounds; ++round) {
        for (const bool own : { false, true }) {
            std::atomic<bool> passDone { false };
            QElapsedTimer pass;
            pass.start();
            double passMs = 0;
            std::thread counting([&] {
                DbQueue &q = own ? reader.queueFor(*a.queue) : *a.queue;
                benchmark::DoNotOptimize(NavigatorSnapshot::build(q, *a.cache, *a.folder, input));
                passMs = double(pass.nsecsElapsed()) / 1e6;
                passDone = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            QElapsedTimer wait;
            wait.start();
            a.queue->sync([](Database &db) { benchmark::DoNotOptimize(db.fetchValue(QStringLiteral("select 1"))); });
            const double waited = double(wait.nsecsElapsed()) / 1e6;
            counting.join();
            (own ? ownPass : sharedPass).add(passMs);
            (own ? ownWait : sharedWait).add(waited);
        }
    }
    sharedPass.print("before: the pass through the shared queue");
    sharedWait.print("before: the read waited");
    ownPass.print("the pass through its own connection");
    ownWait.print("the read waited");
}

// ---- a level's read for a paste or drop of 1,000 tasks ----

// Forwards every step to the cache's sink but never answers for a level: the level is read from
// the table, as before.
class TableLevels final : public TaskNodeSink
{
public:
    explicit TableLevels(TaskNodeSink &inner) : m_inner(inner) {}
    void setName(const QString &u, const QString &v) override { m_inner.setName(u, v); }
    void setExistComment(const QString &u, bool v) override { m_inner.setExistComment(u, v); }
    void setStatus(const QString &u, TASK_STATUS v) override { m_inner.setStatus(u, v); }
    void setPerformer(const Task &t) override { m_inner.setPerformer(t); }
    void setSharedAccess(const QString &u, const std::optional<QString> &v) override { m_inner.setSharedAccess(u, v); }
    void setTagUidsStr(const QString &u, const std::optional<QString> &v) override { m_inner.setTagUidsStr(u, v); }
    void setProjectUid(const QString &u, const std::optional<QString> &v) override { m_inner.setProjectUid(u, v); }
    void setMarkerUid(const QString &u, const std::optional<QString> &v) override { m_inner.setMarkerUid(u, v); }
    void setCheckList(const QString &u, const QString &v) override { m_inner.setCheckList(u, v); }
    void setOrderNew(const QString &u, double v) override { m_inner.setOrderNew(u, v); }
    void setIsReaded(const QString &u, bool v) override { m_inner.setIsReaded(u, v); }
    void setIsFocused(const QString &u, bool v) override { m_inner.setIsFocused(u, v); }
    void setIsPerformerReaded(const QString &u, bool v) override { m_inner.setIsPerformerReaded(u, v); }
    void setTerm(const Task &t) override { m_inner.setTerm(t); }
    bool hasNode(const QString &u) override { return m_inner.hasNode(u); }
    bool moveNode(const QString &u, const std::optional<QString> &p) override { return m_inner.moveNode(u, p); }
    QStringList descendantUids(const QString &u) override { return m_inner.descendantUids(u); }
    void removeTask(const QString &u) override { m_inner.removeTask(u); }
    void addNewTask(const Task &t, Database *db) override { m_inner.addNewTask(t, db); }

private:
    TaskNodeSink &m_inner;
};

double msOf(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// The bare writes of a move: parent and order of each row, in one transaction.
double bareWrites(const QStringList &uids, const QString &parent)
{
    return msOf([&] {
        const Result<void> r = account().queue->inTransaction([&](Database &db) -> Result<void> {
            double order = 1e6;
            for (const QString &uid : uids)
                if (Result<void> w = db.execute(QStringLiteral("update Tasks set parentUid = ?, parentUidUsn = "
                                                               "parentUidUsn + 1, orderNew = ?, orderNewUsn = "
                                                               "orderNewUsn + 1, usn = 0 where uid = ?"),
                        { parent, order++, uid });
                    !w.ok())
                    return w;
            return {};
        });
        if (!r.ok())
            qFatal("%s", qPrintable(r.error().detail));
    });
}

// The bare writes of a reorder within a level: the order of each row, in one transaction.
double bareOrderWrites(const QStringList &uids)
{
    return msOf([&] {
        const Result<void> r = account().queue->inTransaction([&](Database &db) -> Result<void> {
            double order = -1e6;
            for (const QString &uid : uids)
                if (Result<void> w = db.execute(QStringLiteral("update Tasks set orderNew = ?, orderNewUsn = "
                                                               "orderNewUsn + 1, usn = 0 where uid = ?"),
                        { order++, uid });
                    !w.ok())
                    return w;
            return {};
        });
        if (!r.ok())
            qFatal("%s", qPrintable(r.error().detail));
    });
}

void levelReads(int rounds)
{
    std::printf("\nlevel: a paste and a drop of %d tasks under a task, beside the bare writes\n", kBatch);
    loadLine();
    Account &a = account();
    TableLevels tableLevels(*a.sink);
    const TaskServices fromTable(a.clock, &tableLevels, TaskHooks());
    TaskListEdits edits(*a.context);
    const QString parent = a.seeded.taskWithSubtasks;
    std::map<std::string, bench::Series> series;
    std::map<std::string, bench::Series> perRound;
    // Each placement moves its tasks under the parent: the next batch of top-level tasks is
    // always a fresh one.
    const auto fresh = [] {
        const QStringList uids = topLevelBatch(0);
        if (uids.size() < kBatch)
            qFatal("only %d top-level tasks left", int(uids.size()));
        return uids;
    };
    for (int round = 0; round < rounds; ++round) {
        for (const char *kind : { "paste", "drop" }) {
            const double floor = bareWrites(fresh(), parent);
            const auto place = [&](const QStringList &uids) {
                return msOf([&] {
                    TaskListEditOutcome outcome;
                    if (std::string(kind) == "paste") {
                        outcome = edits.paste(uids, false, parent, nullptr);
                    } else {
                        TaskListDropTarget target;
                        target.state = DragNDropDropedState::inTask;
                        target.parentUid = parent;
                        outcome = edits.drop(uids, target, nullptr);
                    }
                    if (!outcome.ok)
                        qFatal("%s failed", kind);
                });
            };
            const double cached = place(fresh());
            double table = 0;
            {
                const TaskServices::Scoped scoped(fromTable);
                table = place(fresh());
            }
            series[std::string(kind) + ": bare writes"].add(floor);
            series[std::string(kind) + ": the level from the cache"].add(cached);
            series[std::string(kind) + ": before: the level from the table"].add(table);
            perRound[std::string(kind) + ": cache / bare writes"].add(cached / floor);
            perRound[std::string(kind) + ": before: table / bare writes"].add(table / floor);
        }
        // The top level is read from the table in any case (the cache keeps no list of its
        // top-level nodes, and rows stored with an empty parent count for the ends only): 1,000
        // top-level tasks pasted at the top of their level, beside the bare writes of their
        // orders.
        const QStringList top = topLevelBatch(0);
        const double floor = bareOrderWrites(top);
        const double pasted = msOf([&] {
            if (!edits.paste(top, false, std::nullopt, nullptr).ok)
                qFatal("paste at the top level failed");
        });
        series["top-level paste: bare writes"].add(floor);
        series["top-level paste: the level from the table"].add(pasted);
        perRound["top-level paste: table / bare writes"].add(pasted / floor);
    }
    for (const auto &[name, s] : series)
        s.print(name.c_str());
    for (const auto &[name, s] : perRound)
        s.print(name.c_str(), "x");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setLevel(Log::Level::Warning);
    const int rounds = bench::rounds(5);
    std::printf("account: %d tasks, %d at the top level\n", account().seeded.tasks, account().seeded.rootTasks);
    // VELMORA_BENCH_ONLY=level|navigator|paste|open runs one part.
    const QString only = qEnvironmentVariable("VELMORA_BENCH_ONLY");
    const auto runs = [&only](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    if (runs("level"))
        levelReads(rounds);
    if (runs("navigator"))
        navigatorPass(rounds);
    if (runs("paste"))
        pasteCopies(rounds);
    if (runs("open"))
        openScreens(rounds);
    WorkerPools::shared().waitForDone();
    SDChangingList::waitForNavigatorPosts();
    SDUserDefaults::setShared(nullptr);
    return 0;
}
