/*
 * Tests the upload step of file sync against the fake server on top of the shared transfer
 * fixture. Each test seeds `files`, `TaskFiles` or `UserPhotos` rows and files on disk, queues
 * canned server replies, and runs `SDFileSync::uploadFiles` to its end through `upload`. It then
 * checks the exact request that was sent and the `needSendObject` / `error_code` pair left in the
 * database. A table of replies fixes which outcome code each kind of failure gives. Further tests
 * cover the reply size cap, file-before-photo order, cancelling, requeueing failed rows at launch,
 * content types and the refusal of non-HTTPS addresses.
 */
#include "Core/Network/Gzip.h"
#include "Core/Records/File.h"
#include "Core/Sync/SDFileSync.h"

#include "TransferFixture.h"
#include "Core/Database/GuiThreadGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace velmora;
using namespace std::chrono_literals;
using test::FakeReply;

namespace {

class UploadTest : public test::TransferFixture
{
protected:
    // The program uploads from the sync run's worker thread.
    const GuiThreadGuard::WorkerStandIn m_standIn;

    // Inserts a row waiting to be sent with creator `a@x`. When `bytes` is given, the file is
    // written to `<uid>/<name>` under the data folder; `std::nullopt` leaves the row with nothing
    // on disk. `usn` is sent as `file_usn_entity`.
    void addFileToSend(const QString &uid, const QString &name,
        const std::optional<QByteArray> &bytes, int usn = 2)
    {
        exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, usn, needSendObject, "
                            "error_code) VALUES (?, 'a@x', ?, ?, 1, 0)"),
            { uid, name, usn });
        if (bytes)
            writeFile(uid + QLatin1Char('/') + name, *bytes);
    }
    void addTaskLink(const QString &uid, const QString &fileUid, int version)
    {
        // Links task `T1` to `fileUid`. After a successful upload, the server's `FileVersion` for
        // this link's `UID` replaces `version`.
        exec(QStringLiteral("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, "
                            "fileVersion) VALUES (?, 'T1', ?, 'a@x', 'a.txt', ?)"),
            { uid, fileUid, version });
    }
    void addPhotoToSend(const QString &userUid, const QByteArray &bytes)
    {
        // The UPDATE below only marks a `UserPhotos` row that already exists for `userUid`. Tests
        // later read `flag` and `error_code` from that row, so it is present once the user row is
        // in.
        exec(QStringLiteral("INSERT INTO users (uid, login, title) VALUES (?, ?, 'T')"),
            { userUid, userUid + QStringLiteral("@x") });
        exec(QStringLiteral("UPDATE UserPhotos SET flag = 1, photoUsn = 6, error_code = 0, "
                            "pathToOrigFile = ? WHERE userUid = ?"),
            { userUid + QStringLiteral("_orig.png"), userUid });
        // The photo lies at the top of the data folder, not under a uid folder as files do.
        writeFile(userUid + QStringLiteral("_orig.png"), bytes);
    }
    // (needSendObject, error_code) of a file row.
    std::pair<int, int> fileState(const QString &uid)
    {
        // Gives (-1, -1) when no row has that uid, so a missing row never looks like any real
        // state.
        const std::optional<Row> r = row(
            QStringLiteral("SELECT needSendObject, error_code FROM files WHERE uid = ?"), { uid });
        return r ? std::pair { r->value(0).toInt(), r->value(1).toInt() } : std::pair { -1, -1 };
    }

    static QJsonObject okReply(
        const QJsonValue &taskLinks, const QJsonValue &cardLinks = QJsonArray())
    {
        // `error_code` is the text "0" here. The table test shows that only a text code is taken
        // as a server error, and that both link lists must be present.
        return { { "error_code", "0" }, { "list_related_task_objects", taskLinks },
            { "list_related_card_objects", cardLinks } };
    }
    static QJsonObject linkObject(
        const QString &fileUid, const QString &linkUid, const QString &version)
    {
        return { { "FileUID", fileUid }, { "UID", linkUid }, { "FileVersion", version } };
    }

    // Runs the upload step to its end; false when it never ended.
    bool upload(std::chrono::milliseconds idleTimeout = 15s, std::function<bool()> isCancelled = {})
    {
        // Set only by the completion callback. The step must end later, from the event loop, not
        // inside `uploadFiles`.
        bool done = false;
        FileTransferContext c = context(idleTimeout);
        if (maxReplyBytes)
            c.maxReplyBytes = *maxReplyBytes;
        // `network` is the parent, so the object is freed with the manager even if the step never
        // calls back. On completion it deletes itself.
        auto *sync = new SDFileSync(
            c, &network, QStringLiteral("S1"), std::move(isCancelled), &network);
        sync->uploadFiles([&done, sync] {
            done = true;
            sync->deleteLater();
        });
        // A callback run inside `uploadFiles` would show the step finished synchronously.
        EXPECT_FALSE(done) << "the step ended inside its call";
        // Waits up to 30 seconds of event processing. A false result means the step never called
        // back.
        return test::waitUntil([&] { return done; }, 30000);
    }

    // Set by a test before calling `upload` to shrink the reply cap, for example to 8192 bytes.
    std::optional<qint64> maxReplyBytes; // none: the context's own
};

} // namespace

// The boundary is `Boundary-` plus an upper-case UUID: 9 + 36 = 45 bytes. The text parts come in a
// fixed order, session first, and the file part carries its name with each quote written as `%22`.
TEST_F(UploadTest, AFileGoesAsMultipartFromDiskAndItsLinksTakeTheNewVersion)
{
    addFileToSend(QStringLiteral("F1"), QStringLiteral("report \"q1\".txt"), QByteArray("hello"));
    addTaskLink(QStringLiteral("L1"), QStringLiteral("F1"), 1);
    server.enqueue(QStringLiteral("uploadFile"),
        FakeReply::json(okReply(QJsonArray { linkObject("F1", "L1", "5") })));

    ASSERT_TRUE(upload());

    ASSERT_EQ(server.requestCount(QStringLiteral("uploadFile")), 1);
    const test::FakeHttpRequest request = server.lastRequest(QStringLiteral("uploadFile"));
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.target, QByteArray("/ver2/api.ashx?action=uploadFile"));
    const QByteArray contentType = request.header("Content-Type");
    const QRegularExpression shape(
        QStringLiteral("^multipart/form-data; charset=utf-8; "
                       "boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                       "[0-9A-F]{4}-[0-9A-F]{12})$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(contentType));
    ASSERT_TRUE(match.hasMatch()) << contentType.toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();
    EXPECT_EQ(boundary.size(), 45);

    // The body byte for byte: five text parts, the file part (its quote escaped), the closing line.
    const QByteArray d = "--" + boundary;
    auto text = [&](const char *name, const char *value) {
        return d + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value
            + "\r\n";
    };
    // The file's usn of 2 goes out as `file_usn_entity`. The `.txt` name gives `text/plain`, and
    // the content is the bytes read from disk.
    const QByteArray expected = text("str_uid_session", "S1") + text("method", "upload")
        + text("file_uid", "F1") + text("email_creator", "a@x") + text("file_usn_entity", "2") + d
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"report %22q1%22.txt\"\r\n"
          "Content-Type: text/plain\r\n\r\nhello\r\n"
        + d + "--\r\n";
    EXPECT_EQ(request.rawBody, expected);

    // On success the row leaves the queue with code 0. The link and the file's own usn both take
    // the "5" that the reply gave as `FileVersion`.
    EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(0, 0));
    EXPECT_EQ(
        value(QStringLiteral("SELECT fileVersion FROM TaskFiles WHERE uid = 'L1'")).toInt(), 5);
    EXPECT_EQ(value(QStringLiteral("SELECT usn FROM files WHERE uid = 'F1'")).toInt(), 5);
    EXPECT_TRUE(server.protocolErrors().isEmpty())
        << server.protocolErrors().join("; ").toStdString();
}

// One row of a reply table. `expectedVersion` stays 1 whenever the upload fails, since only a good
// reply rewrites links.
struct UploadCase
{
    const char *name;
    std::function<FakeReply()> reply; // none: the server refuses connections
    int expectedCode; // 0: success
    int expectedVersion = 1; // of the link afterwards
    std::chrono::milliseconds idleTimeout = 15s;
};

TEST_F(UploadTest, EachReplyEndsInItsOutcomeCodeAndTheRowLeavesTheQueue)
{
    // The reply tables group outcomes as follows: 2 for a connection that ends early, stalls past
    // the idle time-out or is refused; 4 for an HTTP error status, even with a good body; 5 for a
    // body that is not readable JSON; 11 for JSON lacking either link list or not an object. A
    // text `error_code` of "7" becomes 1007. In every case the row leaves the queue with
    // `needSendObject` 0.
    const QJsonObject ok = okReply(QJsonArray { linkObject("F1", "L1", "5") });
    const QByteArray okBytes = QJsonDocument(ok).toJson(QJsonDocument::Compact);
    auto with = [](QJsonObject o, const char *key, const QJsonValue &v) {
        o.insert(QLatin1String(key), v);
        return o;
    };
    auto without = [](QJsonObject o, const char *key) {
        o.remove(QLatin1String(key));
        return o;
    };
    const std::vector<UploadCase> cases {
        { "success", [&] { return FakeReply::json(ok); }, 0, 5 },
        { "a gzip reply", [&] { return FakeReply::json(ok).gzipped(); }, 0, 5 },
        { "a single object instead of a list",
            [&] { return FakeReply::json(okReply(linkObject("F1", "L1", "6"))); }, 0, 6 },
        { "error_code 0 as text goes on",
            [&] { return FakeReply::json(with(ok, "error_code", "0")); }, 0, 5 },
        { "error_code as a number is no server error",
            [&] { return FakeReply::json(with(ok, "error_code", 7)); }, 0, 5 },
        { "error_code 7 as text", [&] { return FakeReply::json(with(ok, "error_code", "7")); },
            1007 },
        { "no card list", [&] { return FakeReply::json(without(ok, "list_related_card_objects")); },
            11 },
        { "no task list", [&] { return FakeReply::json(without(ok, "list_related_task_objects")); },
            11 },
        { "an array", [] { return FakeReply::topLevelArray(); }, 11 },
        { "a bare number", [] { return FakeReply::raw("42"); }, 11 },
        { "not JSON", [] { return FakeReply::invalidJson(); }, 5 },
        { "an empty body", [] { return FakeReply::raw(QByteArray()); }, 5 },
        { "status 404", [] { return FakeReply::httpStatus(404); }, 4 },
        { "status 500", [&] { return FakeReply::httpStatus(500, okBytes); }, 4 },
        { "a body cut short", [&] { return FakeReply::closeMidBody(FakeReply::json(ok)); }, 2 },
        { "Content-Length longer than the body",
            [&] { return FakeReply::wrongContentLength(FakeReply::json(ok), okBytes.size() + 10); },
            2 },
        { "Content-Length shorter than the body",
            [&] { return FakeReply::wrongContentLength(FakeReply::json(ok), okBytes.size() - 5); },
            5 },
        { "no answer within the time-out", [] { return FakeReply::stall(); }, 2, 1, 300ms },
        { "connection refused", nullptr, 2 },
    };
    addFileToSend(QStringLiteral("F1"), QStringLiteral("a.txt"), QByteArray("hello"));
    addTaskLink(QStringLiteral("L1"), QStringLiteral("F1"), 1);
    for (const UploadCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Each case starts from the same queued row and link, because the previous case cleared
        // `needSendObject` and may have set the version to 5 or 6.
        exec(QStringLiteral("UPDATE files SET needSendObject = 1, error_code = 0, usn = 2"));
        exec(QStringLiteral("UPDATE TaskFiles SET fileVersion = 1"));
        server.clearRecords();
        // A case without a reply makes the server refuse connections instead.
        if (row.reply)
            server.enqueue(QStringLiteral("uploadFile"), row.reply());
        else
            server.refuseConnections();

        // The stall case passes a 300 ms idle time-out, so the step gives up quickly with code 2
        // rather than waiting 15 seconds.
        ASSERT_TRUE(upload(row.idleTimeout));

        if (row.reply) {
            EXPECT_EQ(server.requestCount(QStringLiteral("uploadFile")), 1);
        } else {
            // Lets the server take connections again after the refusal case.
            ASSERT_TRUE(server.acceptConnections());
        }
        EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(0, row.expectedCode));
        EXPECT_EQ(
            value(QStringLiteral("SELECT fileVersion FROM TaskFiles WHERE uid = 'L1'")).toInt(),
            row.expectedVersion);
        // Closes connections still open from this case, so no case reads its reply on a connection
        // left by another.
        server.dropConnections();
    }
}

// The reply is kept in memory up to the cap, counted on the wire and again after inflating; a
// byte more makes it unreadable, and the file is queued again like after any unreadable reply.
TEST_F(UploadTest, AReplyIsReadUpToTheCap)
{
    constexpr qint64 kCap = 8192;
    // A success reply of exactly `size` bytes.
    auto sized = [](qint64 size) {
        QJsonObject reply = okReply(QJsonArray { linkObject("F1", "L1", "5") });
        reply.insert(QStringLiteral("pad"), QString());
        QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        const qsizetype at = bytes.indexOf(R"("pad":")") + 7;
        bytes.insert(at, QByteArray(size - bytes.size(), 'x'));
        return bytes;
    };
    // Gzip replies test the cap after inflating: a compressed body well under 8192 bytes still
    // fails when it inflates to 8193.
    auto gzipped = [](const QByteArray &bytes) {
        return FakeReply::raw(Gzip::compress(bytes).value()).withHeader("Content-Encoding", "gzip");
    };
    const std::vector<UploadCase> cases {
        { "at the cap", [&] { return FakeReply::raw(sized(kCap)); }, 0, 5 },
        { "a byte over", [&] { return FakeReply::raw(sized(kCap + 1)); }, 5 },
        { "far over", [&] { return FakeReply::raw(sized(20 * kCap)); }, 5 },
        { "gzip inflating to the cap", [&] { return gzipped(sized(kCap)); }, 0, 5 },
        { "gzip inflating a byte over", [&] { return gzipped(sized(kCap + 1)); }, 5 },
    };
    addFileToSend(QStringLiteral("F1"), QStringLiteral("a.txt"), QByteArray("hello"));
    addTaskLink(QStringLiteral("L1"), QStringLiteral("F1"), 1);
    // The same cap serves every case; at exactly 8192 bytes the reply still succeeds with version
    // 5.
    maxReplyBytes = kCap;
    for (const UploadCase &row : cases) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("UPDATE files SET needSendObject = 1, error_code = 0, usn = 2"));
        exec(QStringLiteral("UPDATE TaskFiles SET fileVersion = 1"));
        server.enqueue(QStringLiteral("uploadFile"), row.reply());

        ASSERT_TRUE(upload());

        EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(0, row.expectedCode));
        EXPECT_EQ(
            value(QStringLiteral("SELECT fileVersion FROM TaskFiles WHERE uid = 'L1'")).toInt(),
            row.expectedVersion);
        server.dropConnections();
    }
}

TEST_F(UploadTest, AMissingFileIsPostedWithItsTextPartsOnly)
{
    // No file on disk: the request carries no file part. The server answers with text code "2",
    // which is stored as 1002.
    addFileToSend(QStringLiteral("F1"), QStringLiteral("gone.txt"), std::nullopt);
    server.enqueue(
        QStringLiteral("uploadFile"), FakeReply::json(QJsonObject { { "error_code", "2" } }));

    ASSERT_TRUE(upload());

    const test::FakeHttpRequest request = server.lastRequest(QStringLiteral("uploadFile"));
    // The five text field names, listed in sorted order, with no `file` part.
    EXPECT_EQ(request.form.keys(),
        (QStringList {
            "email_creator", "file_uid", "file_usn_entity", "method", "str_uid_session" }));
    EXPECT_TRUE(request.files.isEmpty());
    EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(0, 1002));
}

// The file fails first with status 500 and keeps code 4, without a second attempt. The photo is
// then sent with `foto_uid`, the signed-in login from settings as `email_creator`, its `photoUsn`
// 6, and its file from disk typed as `image/png`.
TEST_F(UploadTest, FilesGoFirstThenPhotosEachOnceEvenAfterAFailure)
{
    addFileToSend(QStringLiteral("F1"), QStringLiteral("a.txt"), QByteArray("a"));
    addPhotoToSend(QStringLiteral("U1"), picture("PNG"));
    server.enqueue(QStringLiteral("uploadFile"), FakeReply::httpStatus(500));
    server.enqueue(QStringLiteral("uploadFile"), FakeReply::json(okReply(QJsonArray())));

    ASSERT_TRUE(upload());

    const QList<test::FakeHttpRequest> requests = server.requests(QStringLiteral("uploadFile"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].form.value("file_uid"), QStringLiteral("F1"));
    EXPECT_EQ(requests[1].form.value("foto_uid"), QStringLiteral("U1"));
    EXPECT_EQ(requests[1].form.value("email_creator"), QStringLiteral("me@x.com"));
    EXPECT_EQ(requests[1].form.value("foto_usn_entity"), QStringLiteral("6"));
    EXPECT_FALSE(requests[1].form.contains("file_uid"));
    ASSERT_EQ(requests[1].files.size(), 1);
    EXPECT_EQ(requests[1].files[0].fileName, QStringLiteral("U1_orig.png"));
    EXPECT_EQ(requests[1].files[0].contentType, QByteArray("image/png"));
    EXPECT_EQ(requests[1].files[0].data, picture("PNG"));
    EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(0, 4));
    EXPECT_EQ(row(QStringLiteral("SELECT flag, error_code FROM UserPhotos WHERE userUid = 'U1'"))
                  ->values(),
        (QVariantList { 0, 0 }));
}

// The cancel flag turns true as soon as the server sees the first request. That upload still
// completes, but `F2` and the photo stay queued, with one `needSendObject` row and photo flag 1.
TEST_F(UploadTest, ACancelLetsTheRunningUploadFinishAndSendsNothingMore)
{
    addFileToSend(QStringLiteral("F1"), QStringLiteral("a.txt"), QByteArray("a"));
    addFileToSend(QStringLiteral("F2"), QStringLiteral("b.txt"), QByteArray("b"));
    addPhotoToSend(QStringLiteral("U1"), picture("PNG"));
    server.setDefaultReply(QStringLiteral("uploadFile"), FakeReply::json(okReply(QJsonArray())));
    bool cancelled = false;
    QObject::connect(
        &server, &test::FakeSyncServer::requestReceived, &server, [&] { cancelled = true; });

    ASSERT_TRUE(upload(15s, [&] { return cancelled; }));

    EXPECT_EQ(server.requestCount(QStringLiteral("uploadFile")), 1);
    EXPECT_EQ(
        value(QStringLiteral("SELECT count(*) FROM files WHERE needSendObject = 1")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT flag FROM UserPhotos WHERE userUid = 'U1'")).toInt(), 1);
}

// Rows with codes 2, 4 and 11 go back into the queue with code 0, which gives the count of 3.
// Success (0) and the server-given 1007 stay as they are.
TEST_F(UploadTest, FailuresOnThisSideAreQueuedAgainAtLaunchServerRefusalsAreNot)
{
    const std::vector<std::pair<const char *, int>> codes { { "A", 0 }, { "B", 2 }, { "C", 4 },
        { "D", 11 }, { "E", 1007 } };
    for (const auto &[uid, code] : codes)
        exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, needSendObject, "
                            "error_code) VALUES (?, 'a@x', 'a', 0, ?)"),
            { QString::fromLatin1(uid), code });

    EXPECT_EQ(SDFileSync::requeueFailedUploads(*queue), 3);

    // Each item reads as uid, `needSendObject`, '/', `error_code`. For example, `B1/0` is `B`
    // queued again with its code cleared.
    EXPECT_EQ(
        value(QStringLiteral("SELECT group_concat(uid || needSendObject || '/' || error_code, "
                             "' ') FROM (SELECT * FROM files ORDER BY uid)"))
            .toString(),
        QStringLiteral("A0/0 B1/0 C1/0 D1/0 E0/1007"));
}

TEST_F(UploadTest, ContentTypesFollowTheExtension)
{
    // The type follows the extension only. An unknown extension or none at all gives
    // `application/octet-stream`.
    EXPECT_EQ(SDFileSync::mimeType(QStringLiteral("/x/a.png")), QStringLiteral("image/png"));
    EXPECT_EQ(SDFileSync::mimeType(QStringLiteral("/x/a.pdf")), QStringLiteral("application/pdf"));
    EXPECT_EQ(SDFileSync::mimeType(QStringLiteral("/x/a.zzqq")),
        QStringLiteral("application/octet-stream"));
    EXPECT_EQ(SDFileSync::mimeType(QStringLiteral("/x/README")),
        QStringLiteral("application/octet-stream"));
}

// The step made by `uploadFilesStep` takes its session id and network manager from the run's
// `TransferContext` at call time, not from the `FileTransferContext`.
TEST_F(UploadTest, TheRunsStepUploadsThroughTheRunsManager)
{
    addFileToSend(QStringLiteral("F1"), QStringLiteral("a.txt"), QByteArray("a"));
    server.enqueue(QStringLiteral("uploadFile"), FakeReply::json(okReply(QJsonArray())));
    const SDSync::TransferStep step = SDFileSync::uploadFilesStep(context());
    bool done = false;

    step(SDSync::TransferContext { QStringLiteral("S1"), &network, [] { return false; } },
        [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));

    EXPECT_EQ(server.lastRequest(QStringLiteral("uploadFile")).form.value("str_uid_session"),
        QStringLiteral("S1"));
    EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(0, 0));
}

// A plain `http` address to a host that is not local sends nothing. The step still calls back, and
// the row stays queued with code 0.
TEST_F(UploadTest, AnAddressThatIsNeitherHttpsNorLocalGetsNothing)
{
    addFileToSend(QStringLiteral("F1"), QStringLiteral("a.txt"), QByteArray("a"));
    FileTransferContext insecure = context();
    insecure.baseUrl = QStringLiteral("http://sync.velmora.example/");
    bool done = false;
    auto *sync = new SDFileSync(insecure, &network, QStringLiteral("S1"), {}, &network);
    sync->uploadFiles([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));

    EXPECT_EQ(fileState(QStringLiteral("F1")), std::pair(1, 0));
}
