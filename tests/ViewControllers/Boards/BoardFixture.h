/*
 * Shared setup for the board logic tests: a migrated database queue, a data folder and settings
 * made shared and signed in as kMe, and helpers that write rows as a sync would have left them.
 * services() builds a BoardServices whose callbacks only record into the fixture's counters and
 * lists, so tests check what the board asked for without widgets or network. FakeBoardMeasurer
 * gives text heights from a fixed formula, and QueueHold blocks the queue from another thread so a
 * read can be made to wait behind it. Tests seed rows with addBoard, addStage and addCard, build a
 * board with makeLogic, then show and settle it before reading state.
 */
#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Settings/SDUserDefaults.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardServices.h"
#include "ViewControllers/Boards/BoardTextMeasurer.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace velmora::test {

// Heights without fonts: 16 per line, a line holding width / 7 characters.
class FakeBoardMeasurer final : public BoardTextMeasurer
{
public:
    // At width 70 a line holds 10 characters, so a 25-character text needs (25 + 9) / 10 = 3
    // lines, 48 high; an empty text still counts as one line, 16.
    qreal height(Kind, const QString &text, qreal width) const override
    {
        // Widths under 7 still allow one character per line, so the division below never divides
        // by zero.
        const int perLine = std::max(1, int(width / 7));
        return 16.0 * std::max<qsizetype>(1, (text.size() + perLine - 1) / perLine);
    }
};

// Holds the database queue from another thread, as a sync applying a long change document does:
// every read and write asked for meanwhile waits. On release the hold runs `meanwhile` (what
// the sync changes) in its own block first, so the waiting read sees the server's change but
// not the edits made while it waited.
class QueueHold
{
public:
    // Returns only once the worker thread is inside queue.sync, so whatever the caller starts next
    // queues behind the hold. The thread keeps a reference to the queue, which must outlive the
    // hold.
    explicit QueueHold(DbQueue &queue, std::function<void(Database &)> meanwhile = {})
    {
        // The future is taken before the thread starts, so the constructor can wait on it while
        // the thread sets the value.
        std::future<void> in = m_entered.get_future();
        m_thread = std::thread([this, &queue, meanwhile = std::move(meanwhile),
                                   out = m_release.get_future()]() mutable {
            // The release wait and meanwhile run in one sync block, so the queue stays held across
            // both.
            queue.sync([&](Database &db) {
                m_entered.set_value();
                out.wait();
                // meanwhile runs after the release but before the block ends, so work that queued
                // during the hold runs after its change and sees it.
                if (meanwhile)
                    meanwhile(db);
            });
        });
        in.wait();
    }
    // Leaving the scope releases, so a test's block ends with the queue free again.
    ~QueueHold() { release(); }
    void release()
    {
        // A second release, or the destructor after an explicit one, finds the thread joined and
        // returns, so the promise is set at most once.
        if (!m_thread.joinable())
            return;
        m_release.set_value();
        m_thread.join();
    }

private:
    std::promise<void> m_entered;
    // Set on release; the thread waits on its future inside the held block.
    std::promise<void> m_release;
    std::thread m_thread;
};

// A migrated database and data folder, signed in as "me@x.com", and board services that record
// every call.
class BoardFixture : public ::testing::Test
{
protected:
    static constexpr const char *kMe = "me@x.com";

    void SetUp() override
    {
        // The database file lives in the per-test temporary directory, so each test starts empty.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        // prepare runs before the queue is made shared, so board code never meets an unprepared
        // database.
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        root = dir.filePath(QStringLiteral("VIDO"));
        ASSERT_TRUE(QDir().mkpath(root));
        // The shared data folder sits under the same temporary directory.
        DataFolder::setShared(root);
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr);
        // Storing kMe as the login gives the board code a signed-in user to read from settings.
        settings->setValue(QString::fromLatin1(kMe), SETTINGS_KEY::Login);
        SDUserDefaults::setShared(settings.get());
    }
    // The shared settings pointer is cleared before the fixture destroys settings.
    void TearDown() override { SDUserDefaults::setShared(nullptr); }

    // Each call builds a fresh set from the fixture's current state; the keptEdits pointer is
    // copied here, so it must be set before makeLogic for that board to get it.
    BoardServices services()
    {
        BoardServices s;
        s.queue = queue.get();
        s.folder = &DataFolder::shared();
        s.clock = &clock;
        // Reads the login field when called, so a test can switch user after the board is made.
        s.login = [this] { return login; };
        s.startSync = [this](bool) { ++syncs; };
        s.setPause = [this] { ++pauses; };
        s.clearPause = [this] { ++clears; };
        s.postEvent = [this](const QString &e, const QString &a, bool multi) {
            // Records the name, then ':' and the argument when one is given, then ':single' when
            // multi is false; ("add_card_board", "", true) records just "add_card_board".
            events << e + (a.isEmpty() ? QString() : u':' + a) + (multi ? "" : ":single");
        };
        s.updateAll = [this] { ++refreshes; };
        s.random01 = [this] {
            // Values queued in randoms are handed out front first; once the queue is empty every
            // draw is 0.5.
            if (randoms.empty())
                return 0.5;
            const double v = randoms.front();
            randoms.pop_front();
            return v;
        };
        s.siteUrl = QStringLiteral("https://www.velmora.example/");
        s.openUrl = [this](const QUrl &url) { opened << url.toString(); };
        s.copyText = [this](const QString &text) { copied << text; };
        s.showToast = [this](const QString &text) { toasts << text; };
        s.showError = [this](const QString &text) { errors << text; };
        s.hideRightView = [this] { ++rightViewHidden; };
        s.showTaskPanel = [this] { ++taskPanelShown; };
        s.openBoardEditor = [this](const QString &uid) { editors << uid; };
        s.closeCardPanel = [this] { ++cardPanelCloses; };
        s.keptEdits = keptEdits;
        return s;
    }

    std::unique_ptr<BoardLogic> makeLogic() { return std::make_unique<BoardLogic>(services()); }

    // Shows `board` and waits until it is loaded and every write is done.
    void show(BoardLogic &logic, const QString &board)
    {
        logic.setBoardUid(board);
        ASSERT_TRUE(settle(logic));
    }
    // True once the board reports idle, that is, its loading and writes are done.
    static bool settle(BoardLogic &logic)
    {
        return waitUntil([&] { return logic.idle(); });
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        // A failed statement fails the test with the SQL and the error detail; as a helper, the
        // ASSERT returns only from here, not from the test.
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed query yields an empty QVariant instead of an error.
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    QStringList strings(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchStrings(sql, args).valueOr(QStringList()); });
    }

    // Stored rows as a sync would have left them (usn 1, counters 0).
    void addBoard(const QString &uid, bool mine = true, const QVariant &admins = {},
        const QVariant &writes = {}, const QVariant &reads = {})
    {
        // A board of mine gets kMe as creator and creator flag 1, any other a different creator
        // and 0; admins, writes and reads go in as given, and usn is 1.
        exec(QStringLiteral("insert into Boards (uid, name, EmailCreator, creatorIsCurrentUser, "
                            "admins, writes, reads, usn) values (?, ?, ?, ?, ?, ?, ?, 1)"),
            { uid, QStringLiteral("Board ") + uid, mine ? QString::fromLatin1(kMe)
                                                         : QStringLiteral("boss@x.com"),
                mine ? 1 : 0, admins, writes, reads });
    }
    void addStage(const QString &uid, const QString &board, double order,
        const QVariant &color = QString())
    {
        // orderNew decides the order of the stage's column among the board's stages.
        exec(QStringLiteral("insert into Stages (uid, name, boardUid, color, orderNew) values "
                            "(?, ?, ?, ?, ?)"),
            { uid, QStringLiteral("Stage ") + uid, board, color, order });
    }
    void addCard(const QString &uid, const QString &board, const QVariant &stage, double order)
    {
        // usn 1 marks the card as already synced; the fixed dateMove lies before the fake clock's
        // time, so a test can tell whether a move rewrote it.
        exec(QStringLiteral("insert into Cards (uid, name, board, stage, orderNew, usn, dateMove) "
                            "values (?, ?, ?, ?, ?, 1, '2026-02-01 10:00:00.000')"),
            { uid, QStringLiteral("Card ") + uid, board, stage, order });
    }

    TempDir dir;
    QString root;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    std::unique_ptr<SDUserDefaults> settings;
    // A fixed time makes rewritten move dates predictable.
    FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC) };
    QString login = QString::fromLatin1(kMe);

    // Each counter counts calls of the matching services callback.
    int syncs = 0;
    int pauses = 0;
    int clears = 0;
    int refreshes = 0;
    int rightViewHidden = 0;
    int taskPanelShown = 0;
    int cardPanelCloses = 0;
    // Each list keeps the arguments of the matching callback in call order.
    QStringList events;
    QStringList opened;
    QStringList copied;
    QStringList toasts;
    QStringList errors;
    QStringList editors;
    // Draws for random01, taken front first.
    std::deque<double> randoms;
    // Given to the boards made from now on (null: refused writes are not kept).
    KeptEdits *keptEdits = nullptr;
};

} // namespace velmora::test
