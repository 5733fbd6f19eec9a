// Opening a task chat of 10,000 rows (9,000 messages from three authors, a twentieth of them
// quoting an earlier one, some with links and several lines; 1,000 attachments, none downloaded)
// in a 100,000-task fixture account, with the chat pane as the program shows it (offscreen).
//
// Measured in the same run, round by round in turn, printed as medians with their spread:
// - sql_ms: the chat's own SQL, the message and file SELECTs stepped to the end through the
//   database queue with every column read out (the same read into boxed rows is printed beside
//   it for comparison);
// - first_paint_ms: from showTask on a fresh pane to the end of the table's first paint with
//   the task's rows (the worker's read, the rows' snapshot, the model, the rows' heights, the
//   scroll to the end and the paint); x_sql is the median of its per-round ratio to sql_ms
//   (target: at most 3);
// - open_stall_ms: the longest the GUI thread did not come back to its event loop while the
//   chat opened (a 1 ms timer's longest gap, less its interval);
// - scroll_stall_ms: the longest single scroll step, a page at a time from the end to the top
//   and back, each step painted at once (target: at most 16 ms); scroll_stall_cpu_ms is the
//   same step's GUI-thread CPU time, which other programs on a shared machine do not inflate.
//
// LongWordMessage: a message of one word of 60,000 letters (a pasted key) measured as a chat row
// is measured, against the same letters in words of ten (its floor), by turns: x_words is the
// median of the per-round ratio (target: at most 3; a layout that looks for the word's end from
// every line took about sixty times the floor).

#include "BenchAccount.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/SDTaskFileData.h"
#include "Core/Records/SDTaskMessageData.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/ChatController.h"
#include "ViewControllers/Task/Chat/ChatModel.h"
#include "ViewControllers/Task/Chat/ChatText.h"
#include "ViewControllers/Task/Chat/ChatView.h"

#include "Rounds.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kRows = 10000;
constexpr int kFileEvery = 10; // a tenth of the rows are attachments
constexpr int kRounds = 7;

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The calling thread's CPU time: on a shared machine a step's wall time also counts the time
// other programs held the core.
qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Account
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<SDUserDefaults> settings;
    test::FakeClock clock;
    QString login;
    QString chatTask;
};

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Account>();
    Account &a = *instance;
    a.queue = bench::openPreparedDatabase(a.dir);
    a.shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(a.queue.get());
    a.folder = std::make_unique<DataFolder>(a.dir.filePath(QStringLiteral("VIDO")));
    DataFolder::setShared(a.dir.filePath(QStringLiteral("VIDO")));
    FixtureAccount::Options options;
    options.taskCount = kTasks;
    a.login = options.login;
    a.settings = bench::sharedSettings(a.login);
    a.clock.setNow(options.now);
    const FixtureAccount::Seeded seeded = bench::seedAccount(*a.queue, options);
    a.chatTask = seeded.trackedTask;
    const QStringList authors { a.login, seeded.colleagueLogin,
        seeded.employees.size() > 2 ? seeded.employees[2].first : seeded.colleagueLogin };

    const bool filled = a.queue->inTransaction([&](Database &db) {
        QStringList messageUids;
        QDateTime when = options.now.addDays(-400);
        for (int i = 0; i < kRows; ++i) {
            when = when.addSecs(i % 7 == 0 ? 3 * 3600 : 97);
            const QString author = authors[i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 2)];
            if (i % kFileEvery == kFileEvery - 1) {
                TaskFile link { SDRecord::DecodeTag {} };
                link.setUid(uuid());
                link.setTaskUid(a.chatTask);
                link.setFileUid(uuid());
                link.setCreatorEmail(author);
                link.setFileName(i % 20 == 9 ? QStringLiteral("Site photo %1.png").arg(i)
                                             : QStringLiteral("Estimate %1.pdf").arg(i));
                link.setFileSize(20000 + i);
                link.setFileVersion(1);
                link.setCreateDate(when);
                link.setOrder(i);
                link.setUsn(1);
                if (!link.insert(db).ok())
                    return false;
                continue;
            }
            TaskMessage message { SDRecord::DecodeTag {} };
            message.setUid(uuid());
            message.setUsn(1);
            message.setTaskUid(a.chatTask);
            QString text = QStringLiteral("Message %1 about the delivery of the kitchen units").arg(i);
            if (i % 4 == 0)
                text += QStringLiteral(", the second floor first, then the offices along the "
                                       "north side once the lift is free");
            if (i % 9 == 0)
                text += QStringLiteral("\nDetails: https://example.com/orders/%1").arg(i);
            message.setMsg(text);
            message.setCreatorEmail(author);
            message.setCreateDate(when);
            if (i % 20 == 4 && !messageUids.isEmpty())
                message.setQuoteUID(messageUids[int(i * 7919 % messageUids.size())]);
            message.setIsDeleted(i % 97 == 0);
            if (!message.insert(db).ok())
                return false;
            messageUids << message.uid();
        }
        return true;
    });
    if (!filled)
        qFatal("chat rows not stored");
    return a;
}

// The chat's SELECTs stepped to their end through the database queue, every column read out
// of the statement as its value (a text decoded, a number taken), as any reader of them must:
// what the statements themselves cost, with nothing kept or boxed.
double chatSql(Account &a)
{
    QElapsedTimer timer;
    timer.start();
    qint64 sink = 0;
    const int rows = a.queue->sync([&](Database &db) {
        const SDTaskMessageData::Query messages = SDTaskMessageData::getSql(a.chatTask, a.login);
        const SDTaskFileData::Query files = SDTaskFileData::getSql(a.chatTask, a.login);
        int count = 0;
        const auto readOut = [&](const RowView &view) {
            for (int i = 0; i < view.size(); ++i) {
                if (view.isText(i))
                    sink += view.text(i)->size();
                else if (!view.isNull(i))
                    sink += view.int64(i).value_or(0);
            }
            ++count;
            return true;
        };
        const bool ok = db.forEachView(messages.sql, messages.args, readOut).ok()
            && db.forEachView(files.sql, files.args, readOut).ok();
        return ok ? count : -1;
    });
    const double ms = timer.nsecsElapsed() / 1e6;
    if (rows < kRows * 9 / 10 || sink == 0)
        qFatal("chat SQL read %d rows", rows);
    return ms;
}

// The same SELECTs read into rows of boxed values (Database::fetchAll), for comparison only.
double chatSqlBoxed(Account &a)
{
    QElapsedTimer timer;
    timer.start();
    const int rows = a.queue->sync([&](Database &db) {
        const SDTaskMessageData::Query messages = SDTaskMessageData::getSql(a.chatTask, a.login);
        const SDTaskFileData::Query files = SDTaskFileData::getSql(a.chatTask, a.login);
        Result<Rows> m = db.fetchAll(messages.sql, messages.args);
        Result<Rows> f = db.fetchAll(files.sql, files.args);
        return (m.ok() ? int(m->size()) : -1) + (f.ok() ? int(f->size()) : -1);
    });
    const double ms = timer.nsecsElapsed() / 1e6;
    if (rows < kRows * 9 / 10)
        qFatal("chat SQL read %d rows", rows);
    return ms;
}

ChatServices services(Account &a)
{
    ChatServices s;
    s.queue = a.queue.get();
    s.folder = a.folder.get();
    s.clock = &a.clock;
    s.login = [login = a.login] { return login; };
    s.isDirector = [] { return false; };
    s.startSync = [](bool) {};
    s.downloadFile = [](const ChatFileLink &, QObject *, std::function<void(bool)>) {};
    return s;
}

struct Open
{
    double firstPaintMs = 0;
    double openStallMs = 0;
    double scrollStallMs = 0;
    double scrollStallCpuMs = 0;
};

Open openAndScroll(Account &a)
{
    Open out;
    ChatView view(ChatOwner::Task, services(a));
    view.setAnimated(false);
    view.resize(420, 700);
    view.show();
    QCoreApplication::processEvents();

    // The event loop's longest absence while the chat opens.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    view.showTask(a.chatTask);
    while (!view.controller().isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(); // what the rows' arrival queued (the scroll to the end)
    view.table()->viewport()->repaint();
    out.firstPaintMs = timer.nsecsElapsed() / 1e6;
    ticker.stop();
    out.openStallMs = std::max(0.0, longestGapNs / 1e6 - 1.0);
    if (view.controller().model()->rowCount() < kRows * 9 / 10)
        qFatal("the chat shows %d rows", view.controller().model()->rowCount());

    // A page at a time from the end to the top and back, each step painted; the rows still
    // waiting for their measure are measured between the steps, as between a user's scrolls.
    QScrollBar *bar = view.table()->verticalScrollBar();
    const int page = std::max(1, view.table()->viewport()->height());
    qint64 longestStepNs = 0;
    qint64 longestStepCpuNs = 0;
    const auto step = [&](int value) {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = threadCpuNs();
        bar->setValue(value);
        view.table()->viewport()->repaint();
        QCoreApplication::processEvents();
        longestStepNs = std::max(longestStepNs, t.nsecsElapsed());
        longestStepCpuNs = std::max(longestStepCpuNs, threadCpuNs() - cpu);
    };
    for (int v = bar->value(); v > bar->minimum(); v = bar->value())
        step(std::max(bar->minimum(), v - page));
    for (int v = bar->minimum(); v < bar->maximum(); v = bar->value())
        step(std::min(bar->maximum(), v + page));
    out.scrollStallCpuMs = longestStepCpuNs / 1e6;
    out.scrollStallMs = longestStepNs / 1e6;
    return out;
}

void OpenChat10k(benchmark::State &state)
{
    Account &a = account();
    openAndScroll(a); // warms the caches and the fonts, as a second opening would find them
    bench::Series sql, boxed, paint, ratio, openStall, scrollStall, scrollStallCpu;
    const int rounds = bench::rounds(kRounds);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // The floor and the opening in turn, the floor first and last by turns.
            const bool floorFirst = round % 2 == 0;
            const double floorBefore = floorFirst ? chatSql(a) : 0;
            const Open open = openAndScroll(a);
            const double floorMs = floorFirst ? floorBefore : chatSql(a);
            sql.add(floorMs);
            boxed.add(chatSqlBoxed(a));
            paint.add(open.firstPaintMs);
            ratio.add(floorMs > 0 ? open.firstPaintMs / floorMs : 0);
            openStall.add(open.openStallMs);
            scrollStall.add(open.scrollStallMs);
            scrollStallCpu.add(open.scrollStallCpuMs);
        }
        state.SetIterationTime(paint.median() / 1000);
    }
    const double sqlMs = sql.median();
    const double paintMs = paint.median();
    state.counters["sql_ms"] = sqlMs;
    state.counters["first_paint_ms"] = paintMs;
    state.counters["x_sql"] = ratio.median();
    state.counters["open_stall_ms"] = openStall.median();
    state.counters["scroll_stall_ms"] = scrollStall.median();
    state.counters["scroll_stall_cpu_ms"] = scrollStallCpu.median();
    std::printf("chat of %d rows: first paint %.1f ms, its SQL %.1f ms (x%.2f, target <= 3); "
                "longest stall opening %.1f ms, scrolling %.1f ms wall, %.1f ms GUI-thread CPU "
                "(target <= 16)\n",
        kRows, paintMs, sqlMs, ratio.median(), openStall.median(), scrollStall.median(),
        scrollStallCpu.median());
    paint.print("first paint");
    sql.print("the chat's SQL, stepped, columns read out (floor)");
    boxed.print("the same SQL read into boxed rows (comparison)");
    bench::printRatio("first paint / floor", paint, sql, ratio, 3);
    openStall.print("longest stall while opening");
    scrollStall.print("longest scroll step, wall");
    scrollStallCpu.print("longest scroll step, GUI-thread CPU");
}

// The GUI-thread time of measuring `text` as a chat row of a 300-pixel bubble, in ms.
double measureMs(const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(ChatText::measureHeight(text, QFont(), 300));
    return double(timer.nsecsElapsed()) / 1e6;
}

void LongWordMessage(benchmark::State &state)
{
    const QString word(60000, QLatin1Char('c'));
    const QString words = QStringLiteral("ccccccccc ").repeated(6000);
    measureMs(words); // warms the font
    bench::Series wordMs, wordsMs, ratio;
    const int rounds = bench::rounds(kRounds);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const bool floorFirst = round % 2 == 0;
            const double floorBefore = floorFirst ? measureMs(words) : 0;
            const double measured = measureMs(word);
            const double floor = floorFirst ? floorBefore : measureMs(words);
            wordMs.add(measured);
            wordsMs.add(floor);
            ratio.add(floor > 0 ? measured / floor : 0);
        }
        state.SetIterationTime(wordMs.median() / 1000);
    }
    state.counters["word_ms"] = wordMs.median();
    state.counters["words_ms"] = wordsMs.median();
    state.counters["x_words"] = ratio.median();
    wordMs.print("one word of 60,000 letters, measured as a row");
    wordsMs.print("the same letters in words of ten (floor)");
    bench::printRatio("one word / words", wordMs, wordsMs, ratio, 3);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("OpenChat10k", OpenChat10k)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LongWordMessage", LongWordMessage)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
