/*
 * Exercises the attachment download registry against a fake HTTP server: each test adds link rows
 * to TaskFiles or CardFiles, queues server replies, starts downloads through SDTaskFileDownloads
 * and waits for the completion callback. The fixture builds the registry from an environment whose
 * session, error display and idle time-out it controls, so tests can drop the session, collect
 * alerts or shorten the wait. Results are read from three places: the callback value, a recording
 * delegate that collects progress and end texts, and the data folder and files table. Further
 * tests cover duplicate starts, a view moving to another file, cancelling everything while work is
 * pending, and fetching missing attachments before a task copy.
 */
#include "Core/Localization/SDLocalization.h"
#include "Core/Network/Gzip.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/TaskFile.h"
#include "Core/Sync/SDTaskFileDownloader.h"
#include "Core/Sync/SDTaskFileDownloaderDelegate.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/TaskAttachmentsFetch.h"
#include "Core/Task/Task.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"

#include "TransferFixture.h"
#include "support/HeldQueue.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velmora;
using namespace std::chrono_literals;
using test::FakeReply;

namespace {

// Collects every progress value and every end text the downloader reports; onProgress lets a test
// act while a download is running.
class RecordingDelegate : public QObject, public SDTaskFileDownloaderDelegate
{
public:
    void taskFileDownloader(SDTaskFileDownloader *downloader, float value) override
    {
        progress << value;
        if (onProgress)
            onProgress(downloader, value);
    }
    void taskFileDownloaderCompleteDownload(SDTaskFileDownloader *, const QString &text) override
    {
        // An empty text marks a successful end; failures pass "Error" or a transport description.
        ends << text;
    }

    QList<float> progress;
    QStringList ends;
    std::function<void(SDTaskFileDownloader *, float)> onProgress;
};

// Each test gets a fresh registry with a 15-second idle time-out; rows that need another time-out
// rebuild it with makeRegistry.
class FileDownloadTest : public test::TransferFixture
{
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        makeRegistry(15s);
    }

    void makeRegistry(std::chrono::milliseconds idleTimeout)
    {
        // The old registry is destroyed before the new one is made, so its downloads cannot report
        // into a later row.
        registry.reset();
        SDTaskFileDownloads::Environment env;
        env.transfer = context(idleTimeout);
        env.network = &network;
        // The session is read at each call, not copied, so a test that clears session affects
        // downloads started afterwards.
        env.sessionUid = [this] { return session; };
        env.showErrorMessage = [this](const QString &text) { alerts << text; };
        registry = std::make_unique<SDTaskFileDownloads>(env);
    }

    // Inserts a TaskFiles row and returns it as read back from the database, so the link carries
    // what the code under test would read. The uid counter is shared with cardLink, keeping every
    // link uid distinct within a test.
    TaskFile taskLink(const QString &fileUid, const QString &fileName, int version = 3,
        const QString &taskUid = QStringLiteral("T1"))
    {
        const QString uid = QStringLiteral("L-") + QString::number(++m_links);
        exec(QStringLiteral("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, "
                            "fileSize, fileVersion) VALUES (?, ?, ?, 'a@x', ?, 5, ?)"),
            { uid, taskUid, fileUid, fileName, version });
        return *TaskFile::fetchOneWithUid(*queue, uid);
    }
    // Same as taskLink but for a CardFiles row on a fixed card.
    CardFile cardLink(const QString &fileUid, const QString &fileName, int version = 3)
    {
        const QString uid = QStringLiteral("C-") + QString::number(++m_links);
        exec(QStringLiteral("INSERT INTO CardFiles (uid, cardUid, fileUid, creatorEmail, fileName, "
                            "fileSize, fileVersion) VALUES (?, 'K1', ?, 'a@x', ?, 5, ?)"),
            { uid, fileUid, fileName, version });
        return *CardFile::fetchOneWithUid(*queue, uid);
    }

    // A successful file reply carries both headers the download checks; the failure table shows
    // that dropping either one fails the download.
    static FakeReply fileReply(const QByteArray &bytes)
    {
        FakeReply reply = FakeReply::raw(bytes, "application/octet-stream");
        reply.withHeader("file_usn_entity", "3").withHeader("email_creator", "a@x");
        return reply;
    }

    // Starts one download and waits for its completion; none when it never came.
    template <typename Link>
    std::optional<bool> download(const Link &link, QObject *delegate = nullptr)
    {
        // Stays empty if no completion arrives within 30 seconds, so a hang is a distinct outcome
        // from false.
        std::optional<bool> result;
        int calls = 0;
        registry->downloadFile(link, delegate, [&](bool stored) {
            result = stored;
            ++calls;
        });
        test::waitUntil([&] { return result.has_value(); }, 30000);
        // Running the remaining events after the first completion gives a second, wrong callback a
        // chance to arrive and be counted.
        test::drainEvents();
        EXPECT_LE(calls, 1);
        return result;
    }

    int fileRows() { return value(QStringLiteral("SELECT count(*) FROM files")).toInt(); }

    std::optional<QString> session = QStringLiteral("S1");
    QStringList alerts;
    std::unique_ptr<SDTaskFileDownloads> registry;

private:
    int m_links = 0;
};

} // namespace

// One complete download: the request format and body, the stored bytes, file permissions, the
// files row and what the delegate saw.
TEST_F(FileDownloadTest, AFileArrivesWholeWithItsRowAndNoExecuteRights)
{
    const TaskFile link = taskLink(QStringLiteral("F1"), QStringLiteral("notes.txt"));
    server.enqueue(QStringLiteral("downloadfile"), fileReply("hello, file"));
    RecordingDelegate delegate;

    EXPECT_EQ(download(link, &delegate), std::optional<bool>(true));

    const test::FakeHttpRequest request = server.lastRequest(QStringLiteral("downloadfile"));
    EXPECT_EQ(request.target, QByteArray("/ver2/api.ashx?action=downloadfile"));
    EXPECT_EQ(request.header("Content-Type"),
        QByteArray("multipart/form-data; charset=utf-8; "
                   "boundary=~66B485B8-C620-400A-8BFE-C34C77190FA8~,charset=utf-8"));
    EXPECT_EQ(request.header("Host"), server.host().toUtf8());
    EXPECT_EQ(request.header("Accept-Encoding"), QByteArray("gzip"));
    EXPECT_FALSE(request.hasHeader("Content-Encoding"));
    // The request body was sent gzip-compressed although no Content-Encoding header was sent.
    EXPECT_TRUE(request.bodyWasGzip);
    EXPECT_EQ(
        request.jsonObject(), (QJsonObject { { "str_uid_session", "S1" }, { "file_uid", "F1" } }));
    EXPECT_TRUE(server.protocolErrors().isEmpty())
        << server.protocolErrors().join("; ").toStdString();

    EXPECT_EQ(listing(), (QStringList { "F1", "F1/notes.txt" }));
    EXPECT_EQ(readFile(QStringLiteral("F1/notes.txt")), QByteArray("hello, file"));
    const QFile::Permissions permissions
        = QFileInfo(root + QStringLiteral("/F1/notes.txt")).permissions();
    // The stored file may never be executable and may not be written by group or others.
    EXPECT_FALSE(
        permissions & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther));
    EXPECT_FALSE(permissions & (QFile::WriteGroup | QFile::WriteOther));
    // The account's files are its owner's alone.
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther));
    EXPECT_TRUE(permissions & QFile::ReadOwner);
    const std::optional<Row> file = row(QStringLiteral(
        "SELECT usn, fileName, creatorEmail, existMini, isTempEntity, needSendObject FROM files"));
    ASSERT_TRUE(file);
    // The usn and creator come from the reply headers; the file is stored as complete, not
    // temporary and with nothing to send.
    EXPECT_EQ(file->values(), (QVariantList { 3, "notes.txt", "a@x", 0, 0, 0 }));

    ASSERT_FALSE(delegate.progress.isEmpty());
    EXPECT_EQ(delegate.progress.first(), 0.0f);
    EXPECT_EQ(delegate.progress.last(), 1.0f);
    // One end with an empty text: one successful completion reported to the delegate.
    EXPECT_EQ(delegate.ends, QStringList { QString() });
    // A finished download leaves nothing registered.
    EXPECT_TRUE(registry->downloadersDic().isEmpty());
}

// The folder already holds an older version and its files row has usn 1; the reply is
// gzip-encoded.
TEST_F(FileDownloadTest, APictureGetsItsThumbnailAndANewVersionReplacesTheOld)
{
    writeFile(QStringLiteral("F1/p.png"), "old bytes");
    exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, usn) "
                        "VALUES ('F1', 'a@x', 'p.png', 1)"));
    const QByteArray png = picture("PNG", QSize(300, 200));
    server.enqueue(QStringLiteral("downloadfile"), fileReply(png).gzipped());

    EXPECT_EQ(download(taskLink(QStringLiteral("F1"), QStringLiteral("p.png"))),
        std::optional<bool>(true));

    // A picture gets a thumbnail beside it named with a mini_ prefix.
    EXPECT_EQ(listing(), (QStringList { "F1", "F1/mini_p.png", "F1/p.png" }));
    EXPECT_EQ(readFile(QStringLiteral("F1/p.png")), png);
    const QImage thumbnail(root + QStringLiteral("/F1/mini_p.png"));
    // The 300 x 200 picture yields a 100 x 100 thumbnail.
    EXPECT_EQ(thumbnail.size(), QSize(100, 100));
    EXPECT_EQ(
        row(QStringLiteral("SELECT usn, existMini FROM files"))->values(), (QVariantList { 3, 1 }));
}

// One failing reply; fields after the name have defaults, so table rows set only what differs.
struct DownloadFailureCase
{
    const char *name;
    std::function<FakeReply()> reply; // none: the server refuses connections
    const char *fileName = "a.txt";
    bool alert = false;
    // What the delegate is told at the end; null: a transport description (neither "" nor
    // "Error").
    const char *delegateEnd = "Error";
    // Shortened only for the stall case so the time-out comes quickly.
    std::chrono::milliseconds idleTimeout = 15s;
};

TEST_F(FileDownloadTest, EveryFailedReplyEndsFalseWithNothingOnDisk)
{
    const QByteArray bytes(4096, 'x');
    // Builds a complete reply that keeps only the chosen header, or holds a usn that is not a
    // number or does not fit in 32 bits.
    auto headerless = [&](const char *keep) {
        FakeReply reply = FakeReply::raw(bytes, "application/octet-stream");
        if (qstrcmp(keep, "email") == 0)
            reply.withHeader("email_creator", "a@x");
        else if (qstrcmp(keep, "usn") == 0)
            reply.withHeader("file_usn_entity", "3");
        else if (qstrcmp(keep, "bad usn") == 0)
            reply.withHeader("file_usn_entity", "3a").withHeader("email_creator", "a@x");
        else if (qstrcmp(keep, "huge usn") == 0)
            reply.withHeader("file_usn_entity", "99999999999").withHeader("email_creator", "a@x");
        return reply;
    };
    // Only 404 or 500 on a plain task file raises the file-not-found alert; 404 on the .flac and
    // .m4a names does not. Broken transfers end the delegate with a transport description rather
    // than "Error".
    const std::vector<DownloadFailureCase> cases {
        { "status 404 of a task file", [] { return FakeReply::httpStatus(404); }, "a.txt", true },
        { "status 404 of a voice message", [] { return FakeReply::httpStatus(404); }, "v.flac",
            false },
        { "status 404 of a recorded memo", [] { return FakeReply::httpStatus(404); }, "m.m4a",
            false },
        { "status 500", [&] { return FakeReply::httpStatus(500, bytes); }, "a.txt", true },
        { "no file_usn_entity", [&] { return headerless("email"); } },
        { "no email_creator", [&] { return headerless("usn"); } },
        { "file_usn_entity not a number", [&] { return headerless("bad usn"); } },
        { "file_usn_entity beyond 32 bits", [&] { return headerless("huge usn"); } },
        { "Content-Length 0", [] { return fileReply(QByteArray()); } },
        { "a body cut short", [&] { return FakeReply::closeMidBody(fileReply(bytes)); }, "a.txt",
            false, nullptr },
        { "Content-Length longer than the body",
            [&] { return FakeReply::wrongContentLength(fileReply(bytes), bytes.size() + 100); },
            "a.txt", false, nullptr },
        { "a damaged gzip body",
            [&] {
                FakeReply reply = fileReply("not gzip at all");
                reply.withHeader("Content-Encoding", "gzip");
                return reply;
            } },
        { "no answer within the time-out", [] { return FakeReply::stall(); }, "a.txt", false,
            nullptr, 300ms },
        { "connection refused", nullptr, "a.txt", false, nullptr },
    };
    const QString fileNotFound
        = SDLocalization::localizedStringForKey(QStringLiteral("STR_FILE_NOT_FOUND"));
    for (const DownloadFailureCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Rebuilt per row so each row's idle time-out applies and no earlier row's download
        // remains.
        makeRegistry(row.idleTimeout);
        alerts.clear();
        server.clearRecords();
        if (row.reply)
            server.enqueue(QStringLiteral("downloadfile"), row.reply());
        else
            server.refuseConnections();
        RecordingDelegate delegate;

        EXPECT_EQ(
            download(taskLink(QStringLiteral("F1"), QString::fromUtf8(row.fileName)), &delegate),
            std::optional<bool>(false));

        // A failed download leaves no file, folder or files row behind.
        EXPECT_EQ(listing(), QStringList());
        EXPECT_EQ(fileRows(), 0);
        EXPECT_EQ(alerts, row.alert ? QStringList { fileNotFound } : QStringList());
        ASSERT_EQ(delegate.ends.size(), 1);
        if (row.delegateEnd) {
            EXPECT_EQ(delegate.ends.first(), QString::fromUtf8(row.delegateEnd));
        } else {
            EXPECT_FALSE(delegate.ends.first().isEmpty());
            EXPECT_NE(delegate.ends.first(), QStringLiteral("Error"));
        }
        EXPECT_TRUE(registry->downloadersDic().isEmpty());
        // Connections are accepted again after the refused case so later rows can reach the
        // server.
        if (!row.reply) {
            ASSERT_TRUE(server.acceptConnections());
        }
        // Connections are closed each row so a stalled or cut-off reply does not carry into the
        // next.
        server.dropConnections();
    }
}

// Unlike the task-file row with the same 404, a card file fails silently; a later card download
// still succeeds.
TEST_F(FileDownloadTest, ACardFileFailsWithoutAnAlert)
{
    server.enqueue(QStringLiteral("downloadfile"), FakeReply::httpStatus(404));
    EXPECT_EQ(download(cardLink(QStringLiteral("F1"), QStringLiteral("a.txt"))),
        std::optional<bool>(false));
    EXPECT_TRUE(alerts.isEmpty());
    server.enqueue(QStringLiteral("downloadfile"), fileReply("card bytes"));
    EXPECT_EQ(download(cardLink(QStringLiteral("F2"), QStringLiteral("b.txt"))),
        std::optional<bool>(true));
    EXPECT_EQ(readFile(QStringLiteral("F2/b.txt")), QByteArray("card bytes"));
}

struct PathAttackCase
{
    const char *name;
    const char *fileUid;
    const char *fileName;
};

TEST_F(FileDownloadTest, NamesThatLeaveTheDataFolderAreNeverRequested)
{
    // Each name or uid would point outside the file's own folder if joined into a path, or carries
    // a query part; all must fail before any request is made.
    const PathAttackCase cases[] = {
        { "parent folders in the name", "F1", "../../etc/passwd" },
        { "a folder in the name", "F1", "sub/a.txt" },
        { "an absolute name", "F1", "/etc/passwd" },
        { "the parent as name", "F1", ".." },
        { "a uid with a slash", "F1/../..", "a.txt" },
        { "a uid that climbs", "..", "a.txt" },
        { "a link uid from vl://file? with a query", "F1?x=1", "a.txt" },
    };
    // A default reply answers any request, so only the request count shows whether one was sent.
    server.setDefaultReply(QStringLiteral("downloadfile"), fileReply("should never be asked"));
    // The contents beside the data folder are recorded so the test can show nothing was written
    // there.
    const QStringList outside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const PathAttackCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            download(taskLink(QString::fromUtf8(row.fileUid), QString::fromUtf8(row.fileName))),
            std::optional<bool>(false));
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 0);
    EXPECT_EQ(listing(), QStringList());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outside);
    EXPECT_EQ(fileRows(), 0);
}

// Without a session uid the download fails with "Error" and no request.
TEST_F(FileDownloadTest, WithoutASessionNothingIsAsked)
{
    session.reset();
    RecordingDelegate delegate;
    EXPECT_EQ(download(taskLink(QStringLiteral("F1"), QStringLiteral("a.txt")), &delegate),
        std::optional<bool>(false));
    EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 0);
    EXPECT_EQ(delegate.ends, QStringList { QStringLiteral("Error") });
    EXPECT_TRUE(registry->downloadersDic().isEmpty());
}

TEST_F(FileDownloadTest, AFailedStoreIsAFailureAndLeavesNoFileUnderItsName)
{
    // The trigger makes every insert into files fail, so the bytes arrive but the row cannot be
    // stored.
    exec(QStringLiteral("CREATE TRIGGER refuse_files BEFORE INSERT ON files "
                        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    server.enqueue(QStringLiteral("downloadfile"), fileReply(picture("PNG")));
    RecordingDelegate delegate;

    EXPECT_EQ(download(taskLink(QStringLiteral("F1"), QStringLiteral("p.png")), &delegate),
        std::optional<bool>(false));

    EXPECT_EQ(delegate.ends, QStringList { QStringLiteral("Error") });
    // The received file is not left on disk when its row could not be saved.
    EXPECT_EQ(listing(), QStringList());
    EXPECT_EQ(fileRows(), 0);
}

// Both starts register separate downloaders for F1; the second reply is held so the first ends
// while the second is still in flight.
TEST_F(FileDownloadTest, TwoStartsBeforeAnyBytesMakeTwoRequestsAndBothAreCalledBack)
{
    const TaskFile link = taskLink(QStringLiteral("F1"), QStringLiteral("a.txt"));
    server.enqueue(QStringLiteral("downloadfile"), fileReply("first"));
    server.enqueue(QStringLiteral("downloadfile"), fileReply("second").heldBack());
    RecordingDelegate first;
    RecordingDelegate second;
    std::optional<bool> firstResult;
    std::optional<bool> secondResult;

    registry->downloadFile(link, &first, [&](bool ok) { firstResult = ok; });
    registry->downloadFile(link, &second, [&](bool ok) { secondResult = ok; });
    EXPECT_EQ(registry->downloaders(QStringLiteral("F1")).size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return firstResult && server.heldCount() == 1; }));

    // The older download ended and took only itself out: the newer one is still found.
    const QList<SDTaskFileDownloader *> running = registry->downloaders(QStringLiteral("F1"));
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running.first()->delegate(), &second);
    // The uid lookup gives the newer downloader, the one still running.
    EXPECT_EQ(registry->downloadersDic().value(QStringLiteral("F1")), running.first());
    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return secondResult.has_value(); }));
    test::drainEvents();

    EXPECT_EQ(firstResult, std::optional<bool>(true));
    EXPECT_EQ(secondResult, std::optional<bool>(true));
    EXPECT_EQ(first.ends, QStringList { QString() });
    EXPECT_EQ(second.ends, QStringList { QString() });
    EXPECT_TRUE(registry->downloadersDic().isEmpty());
    EXPECT_EQ(listing(), (QStringList { "F1", "F1/a.txt" }));
    // The second download's bytes overwrite the first, and there is still one row.
    EXPECT_EQ(readFile(QStringLiteral("F1/a.txt")), QByteArray("second"));
    EXPECT_EQ(fileRows(), 1);
}

TEST_F(FileDownloadTest, AStartWhileBytesArriveJoinsTheDownloadAndKeepsBothCallbacks)
{
    // An 8 MiB body arrives in several chunks, so progress above zero is reported while bytes are
    // still coming.
    const TaskFile link = taskLink(QStringLiteral("F1"), QStringLiteral("big.bin"));
    const QByteArray bytes(8 * 1024 * 1024, 'b');
    server.enqueue(QStringLiteral("downloadfile"), fileReply(bytes));
    RecordingDelegate first;
    RecordingDelegate second;
    std::optional<bool> firstResult;
    std::optional<bool> secondResult;
    first.onProgress = [&](SDTaskFileDownloader *downloader, float value) {
        // The guards start the second download at most once, and only while the first is still
        // receiving.
        if (value > 0 && !secondResult && second.progress.isEmpty() && first.ends.isEmpty()) {
            EXPECT_TRUE(downloader->currentProgress().has_value());
            registry->downloadFile(link, &second, [&](bool ok) { secondResult = ok; });
        }
    };

    registry->downloadFile(link, &first, [&](bool ok) { firstResult = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return firstResult && secondResult; }, 30000));
    test::drainEvents();

    // The second start joined the running transfer rather than sending its own request.
    EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 1);
    EXPECT_EQ(firstResult, std::optional<bool>(true));
    EXPECT_EQ(secondResult, std::optional<bool>(true));
    // The first view was told its part ended when the second took over; the second saw the end.
    EXPECT_EQ(first.ends, QStringList { QString() });
    EXPECT_EQ(second.ends, QStringList { QString() });
    EXPECT_EQ(readFile(QStringLiteral("F1/big.bin")).size(), bytes.size());
}

// The reply is held so the view can switch to another file while the download is still waiting.
TEST_F(FileDownloadTest, AReusedViewStopsFollowingTheFileItNoLongerShows)
{
    const TaskFile link = taskLink(QStringLiteral("F1"), QStringLiteral("a.txt"));
    server.enqueue(QStringLiteral("downloadfile"), fileReply("bytes").heldBack());
    RecordingDelegate view;
    std::optional<bool> result;

    registry->downloadFile(link, &view, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(registry->downloadersDic().value(QStringLiteral("F1"))->delegate(), &view);
    // Told the view now shows F2, the registry detaches it from the F1 downloader.
    registry->check(&view, QStringLiteral("F2"));
    EXPECT_EQ(registry->downloadersDic().value(QStringLiteral("F1"))->delegate(), nullptr);
    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    test::drainEvents();

    EXPECT_EQ(result, std::optional<bool>(true));
    // The detached view hears neither later progress nor the end; only the starting 0 reached it,
    // yet the callback still reports success.
    EXPECT_EQ(view.ends, QStringList());
    EXPECT_EQ(view.progress, QList<float> { 0.0f });
}

// An account being signed out: every download in progress ends at once, told false, and nothing
// of it reaches the data folder or the database afterwards, whether its bytes were still coming
// or it was received whole and waited for the database. A download that a completion starts
// meanwhile (a copy fetching its next attachment) ends the same way, without a request.
struct CancelCase
{
    const char *name;
    bool receivedWhole; // the reply came and the file waits for the database queue
    bool earlierVersion; // the file's folder holds an earlier version, so it stays
};

// The database row runs last because it leaves a folder that is removed at the end of the row.
TEST_F(FileDownloadTest, CancelAllEndsEveryDownloadFalseAndNothingOfItLandsLater)
{
    const std::vector<CancelCase> cases {
        { "bytes still to come", false, false },
        { "received whole, waiting for the database", true, false },
        { "received whole, beside an earlier version", true, true },
    };
    for (const CancelCase &row : cases) {
        SCOPED_TRACE(row.name);
        server.clearRecords();
        makeRegistry(15s);
        if (row.earlierVersion)
            writeFile(QStringLiteral("F1/earlier.txt"), "an earlier version");
        const TaskFile first = taskLink(QStringLiteral("F1"), QStringLiteral("a.txt"));
        const TaskFile next = taskLink(QStringLiteral("F2"), QStringLiteral("b.txt"));
        FakeReply reply = fileReply("the old account's bytes");
        if (!row.receivedWhole)
            reply.heldBack();
        server.enqueue(QStringLiteral("downloadfile"), reply);
        std::optional<test::HeldQueue> held;
        if (row.receivedWhole)
            held.emplace(*queue);
        RecordingDelegate view;
        std::vector<bool> firstResults;
        std::vector<bool> nextResults;
        registry->downloadFile(first, &view, [&](bool stored) {
            firstResults.push_back(stored);
            // Started from inside the first completion, so it starts during cancelAll and must
            // also end false without a request.
            registry->downloadFile(next, nullptr, [&](bool ok) { nextResults.push_back(ok); });
        });
        if (row.receivedWhole)
            ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() > 0; }, 30000))
                << "the received file waits for the database";
        else
            ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, 30000));

        registry->cancelAll();

        // Both callbacks ran during cancelAll itself, before anything was released.
        EXPECT_EQ(firstResults, std::vector<bool> { false });
        EXPECT_EQ(nextResults, std::vector<bool> { false });
        EXPECT_EQ(view.ends, QStringList { QStringLiteral("Error") });
        EXPECT_TRUE(registry->downloadersDic().isEmpty());
        // What would have come later: the reply, the database let go.
        server.releaseHeld();
        held.reset();
        ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
        WorkerPools::shared().waitForDone();
        test::drainEvents();
        // Releasing the reply and the queue brought no second callback.
        EXPECT_EQ(firstResults.size(), 1u);
        EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 1)
            << "the download started after the cancel asked nothing";
        EXPECT_EQ(fileRows(), 0);
        const QStringList left
            = row.earlierVersion ? QStringList { "F1", "F1/earlier.txt" } : QStringList();
        EXPECT_EQ(listing(), left) << "no file, no partial file, no folder made for it";
        if (row.earlierVersion) {
            // Removes the earlier version so the next row starts from an empty data folder.
            ASSERT_TRUE(QDir(root + QStringLiteral("/F1")).removeRecursively());
        }
        server.dropConnections();
    }
}

// Copying a task whose attachments were never opened: the missing files are fetched first, so
// the copy is whole; one that cannot be fetched is named, and the copy goes without it.
TEST_F(FileDownloadTest, ACopyFetchesMissingAttachmentsFirstAndNamesWhatItLeftOut)
{
    // F1 is downloaded first so its file is already on disk when the fetch runs.
    server.enqueue(QStringLiteral("downloadfile"), fileReply("opened before"));
    ASSERT_EQ(download(taskLink(QStringLiteral("F1"), QStringLiteral("here.txt"))),
        std::optional<bool>(true));
    taskLink(QStringLiteral("F2"), QStringLiteral("fetched.txt"));
    taskLink(QStringLiteral("F3"), QStringLiteral("unreachable.txt"));
    server.clearRecords();
    server.enqueue(QStringLiteral("downloadfile"), fileReply("fetched now"));
    // Replies are used in request order, so F2 gets the bytes and F3 the 404.
    server.enqueue(QStringLiteral("downloadfile"), FakeReply::httpStatus(404));

    const DataFolder folder(root);
    std::optional<QStringList> notFetched;
    TaskAttachmentsFetch(*queue, folder, *registry)
        .fetchMissing({ QStringLiteral("T1") },
            [&](const QStringList &names) { notFetched = names; });
    ASSERT_TRUE(test::waitUntil([&] { return notFetched.has_value(); }, 30000));
    EXPECT_EQ(*notFetched, QStringList { "unreachable.txt" });
    // The file already on disk is not asked for again.
    ASSERT_EQ(server.requestCount(QStringLiteral("downloadfile")), 2);
    EXPECT_EQ(server.requests(QStringLiteral("downloadfile"))
                  .first()
                  .jsonObject()
                  .value(QStringLiteral("file_uid"))
                  .toString(),
        QStringLiteral("F2"));
    EXPECT_EQ(readFile(QStringLiteral("F2/fetched.txt")), QByteArray("fetched now"));

    // The shared defaults are set only around copyTask and cleared right after.
    SDUserDefaults::setShared(defaults.get());
    const Task source(QStringLiteral("T1"), QStringLiteral("with files"), QStringLiteral("me@x.com"));
    QStringList leftOut;
    const Result<Task> copy
        = queue->sync([&](Database &db) { return source.copyTask(db, folder, &leftOut); });
    SDUserDefaults::setShared(nullptr);
    ASSERT_TRUE(copy.ok()) << copy.error().detail.toStdString();
    EXPECT_EQ(leftOut, QStringList { "unreachable.txt" });
    const QStringList copiedNames = queue->sync([&](Database &db) {
        // Lists the file names attached to the new copy.
        return db.fetchStrings(QStringLiteral("SELECT fileName FROM TaskFiles WHERE taskUid = ? "
                                              "ORDER BY fileName"),
                     { copy->uid() })
            .valueOr({});
    });
    // The copy links the file already on disk and the one just fetched but not the unreachable
    // one.
    EXPECT_EQ(copiedNames, (QStringList { "fetched.txt", "here.txt" }));

    // Nothing missing: done after the read, no request.
    server.clearRecords();
    std::optional<QStringList> second;
    TaskAttachmentsFetch(*queue, folder, *registry)
        .fetchMissing({ QStringLiteral("NO-FILES") },
            [&](const QStringList &names) { second = names; });
    ASSERT_TRUE(test::waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second, std::optional<QStringList>(QStringList()));
    EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 0);
}

// A paste of many copies: every task's links are read in one go on a worker, even while a sync
// holds the queue (the call returns at once), and the missing files come in the order of the
// tasks given, each task's in its own order.
TEST_F(FileDownloadTest, TheAttachmentsOfManyTasksAreReadOnceOffTheGuiThread)
{
    taskLink(QStringLiteral("F1"), QStringLiteral("first.txt"), 3, QStringLiteral("T1"));
    taskLink(QStringLiteral("F2"), QStringLiteral("second.txt"), 3, QStringLiteral("T1"));
    taskLink(QStringLiteral("F3"), QStringLiteral("other.txt"), 3, QStringLiteral("T2"));
    // One reply for each of the three links.
    for (int i = 0; i < 3; ++i)
        server.enqueue(QStringLiteral("downloadfile"), fileReply("bytes"));

    const DataFolder folder(root);
    std::optional<QStringList> notFetched;
    {
        // Holds the database queue the way a running sync would.
        test::HeldQueue sync(*queue);
        // Queued so fetchMissing runs from the event loop, as a GUI action would.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                TaskAttachmentsFetch(*queue, folder, *registry)
                    .fetchMissing({ QStringLiteral("T2"), QStringLiteral("T1"), QStringLiteral("T2") },
                        [&](const QStringList &names) { notFetched = names; });
            },
            Qt::QueuedConnection);
        test::drainEvents();
        // The call returned with the queue still held: no result and no request yet.
        EXPECT_FALSE(notFetched.has_value());
        EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 0);
    }
    ASSERT_TRUE(test::waitUntil([&] { return notFetched.has_value(); }, 30000));
    EXPECT_EQ(*notFetched, QStringList());
    QStringList asked;
    for (const auto &request : server.requests(QStringLiteral("downloadfile")))
        asked << request.jsonObject().value(QStringLiteral("file_uid")).toString();
    // The links are requested in task order as given, T2 then T1, and T2's second mention adds no
    // request.
    EXPECT_EQ(asked, (QStringList { "F3", "F1", "F2" }));
}
