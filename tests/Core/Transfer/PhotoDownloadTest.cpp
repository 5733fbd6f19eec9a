/*
 * Tests the photo download run of SDFileSync against a fake server, with each test queuing users
 * in the database, scripting the server's replies to FotoHandler.ashx and running downloadPhotos
 * to completion. A success keeps the received bytes as the original and writes a 120 by 120 PNG
 * beside it. Each kind of failed reply ends the row with flag 0, its own error code and no files.
 * Requests go one at a time, a cancel stops further requests, and a uid that cannot name a file is
 * never requested.
 */
#include "Core/Sync/SDFileSync.h"

#include "TransferFixture.h"
#include "Core/Database/GuiThreadGuard.h"

#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

using namespace velmora;
using namespace std::chrono_literals;
using test::FakeReply;

namespace {

class PhotoDownloadTest : public test::TransferFixture
{
protected:
    // The program fetches photos on the sync run's worker thread.
    const GuiThreadGuard::WorkerStandIn m_standIn;

    // A new person: the database queues the photo for download.
    void addUser(const QString &uid)
    {
        // The login is derived from the uid, so "U1" gets "U1@x"; the title is always 'T'.
        exec(QStringLiteral("INSERT INTO users (uid, login, title) VALUES (?, ?, 'T')"),
            { uid, uid + QStringLiteral("@x") });
    }
    // flag, error_code, photoUsn, pathToFile, pathToOrigFile
    QVariantList state(const QString &uid)
    {
        const std::optional<Row> r = row(
            QStringLiteral("SELECT flag, error_code, photoUsn, pathToFile, pathToOrigFile FROM "
                           "UserPhotos WHERE userUid = ?"),
            { uid });
        // With no row for the uid this returns an empty list, which then fails any comparison
        // against an expected five-value row.
        return r ? r->values() : QVariantList();
    }
    // The default version "4" is what the first test expects as photoUsn; the table test shows
    // that a reply missing either header ends in error code 6.
    static FakeReply photoReply(const QByteArray &bytes, const QByteArray &version = "4")
    {
        FakeReply reply = FakeReply::raw(bytes, "application/octet-stream");
        reply.withHeader("foto_usn_entity", version).withHeader("email_creator", "u@x");
        return reply;
    }

    // Returns true once the completion callback has run within 30000 ms; the idle timeout goes
    // into the context given to SDFileSync.
    bool downloadPhotos(
        std::chrono::milliseconds idleTimeout = 15s, std::function<bool()> isCancelled = {})
    {
        bool done = false;
        auto *sync = new SDFileSync(
            context(idleTimeout), &network, QStringLiteral("S1"), std::move(isCancelled), &network);
        sync->downloadPhotos2([&done, sync] {
            done = true;
            // deleteLater defers destruction to the event loop, so the object is not destroyed
            // while still inside its own callback.
            sync->deleteLater();
        });
        return test::waitUntil([&] { return done; }, 30000);
    }
};

} // namespace

TEST_F(PhotoDownloadTest, APhotoIsKeptAsReceivedAndRedrawnAsA120PixelPng)
{
    addUser(QStringLiteral("U1"));
    const QByteArray jpeg = picture("JPG", QSize(400, 300));
    server.enqueue(QStringLiteral("FotoHandler.ashx"), photoReply(jpeg));

    ASSERT_TRUE(downloadPhotos());

    const test::FakeHttpRequest request = server.lastRequest(QStringLiteral("FotoHandler.ashx"));
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.target, QByteArray("/FotoHandler.ashx"));
    // The boundary must be "Boundary-" followed by 36 upper-case hex digits and dashes, and it is
    // captured to rebuild the expected body.
    const QRegularExpressionMatch match = QRegularExpression(
        QStringLiteral("^multipart/form-data; charset=utf-8; boundary=(Boundary-[0-9A-F-]{36})$"))
                                              .match(QString::fromLatin1(
                                                  request.header("Content-Type")));
    ASSERT_TRUE(match.hasMatch());
    // Every part starts with "--" plus the boundary, and the body ends with the same delimiter
    // followed by "--".
    const QByteArray d = "--" + match.captured(1).toLatin1();
    EXPECT_EQ(request.rawBody,
        d + "\r\nContent-Disposition: form-data; name=\"str_uid_session\"\r\n\r\nS1\r\n" + d
            + "\r\nContent-Disposition: form-data; name=\"method\"\r\n\r\ndownload\r\n" + d
            + "\r\nContent-Disposition: form-data; name=\"foto_uid\"\r\n\r\nU1\r\n" + d + "--\r\n");

    // photoUsn 4 comes from the reply's foto_usn_entity header; both paths are file names relative
    // to root.
    EXPECT_EQ(state(QStringLiteral("U1")), (QVariantList { 0, 0, 4, "U1.png", "U1_orig.png" }));
    EXPECT_EQ(listing(), (QStringList { "U1.png", "U1_orig.png" }));
    EXPECT_EQ(readFile(QStringLiteral("U1_orig.png")), jpeg);
    QImageReader small(root + QStringLiteral("/U1.png"));
    EXPECT_EQ(small.format(), QByteArray("png"));
    // The 400 by 300 JPEG comes out square at 120 by 120.
    EXPECT_EQ(small.size(), QSize(120, 120));
    for (const char *name : { "U1.png", "U1_orig.png" }) {
        const QFile::Permissions p = QFileInfo(root + QLatin1Char('/') + name).permissions();
        EXPECT_FALSE(p & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) << name;
    }
}

struct PhotoCase
{
    const char *name;
    // A null reply makes the loop call refuseConnections instead of enqueuing a reply.
    std::function<FakeReply()> reply; // none: the server refuses connections
    QVariantList expected; // flag, error_code, photoUsn, pathToFile, pathToOrigFile
    // Only the stall case overrides this, to 300ms, so that the time-out fires quickly.
    std::chrono::milliseconds idleTimeout = 15s;
};

// Error codes are shared between causes: 404 and 500 both give 4, every header problem gives 6, a
// short body gives 7, undecodable bytes give 1, and a stall or refusal gives 2.
TEST_F(PhotoDownloadTest, EachReplyEndsInItsCodeWithNothingHalfWritten)
{
    const QByteArray png = picture("PNG");
    const QVariant none;
    auto withHeaders = [&](std::initializer_list<std::pair<QByteArray, QByteArray>> headers) {
        FakeReply reply = FakeReply::raw(png, "application/octet-stream");
        for (const auto &[name, value] : headers)
            reply.withHeader(name, value);
        return reply;
    };
    const std::vector<PhotoCase> cases {
        { "no photo on the server", [] { return photoReply(QByteArray()); },
            { 0, 0, 4, none, none } },
        { "status 404", [] { return FakeReply::httpStatus(404); }, { 0, 4, 0, none, none } },
        { "status 500", [&] { return FakeReply::httpStatus(500, png); }, { 0, 4, 0, none, none } },
        { "no foto_usn_entity",
            [&] {
                return withHeaders({ { "email_creator", "u@x" } });
            },
            { 0, 6, 0, none, none } },
        { "foto_usn_entity not a number",
            [&] {
                return withHeaders({ { "foto_usn_entity", "4x" }, { "email_creator", "u@x" } });
            },
            { 0, 6, 0, none, none } },
        { "foto_usn_entity beyond 32 bits",
            [&] {
                return withHeaders(
                    { { "foto_usn_entity", "99999999999" }, { "email_creator", "u@x" } });
            },
            { 0, 6, 0, none, none } },
        { "no email_creator",
            [&] {
                return withHeaders({ { "foto_usn_entity", "4" } });
            },
            { 0, 6, 0, none, none } },
        { "a body cut short", [&] { return FakeReply::closeMidBody(photoReply(png)); },
            { 0, 7, 0, none, none } },
        { "Content-Length longer than the body",
            [&] { return FakeReply::wrongContentLength(photoReply(png), png.size() + 2); },
            { 0, 7, 0, none, none } },
        { "bytes that are no picture", [] { return photoReply("<html>oops</html>"); },
            { 0, 1, 0, none, none } },
        { "a picture too large to decode", [&] { return photoReply(hugePictureHeader()); },
            { 0, 1, 0, none, none } },
        { "no answer within the time-out", [] { return FakeReply::stall(); },
            { 0, 2, 0, none, none }, 300ms },
        { "connection refused", nullptr, { 0, 2, 0, none, none } },
    };
    addUser(QStringLiteral("U1"));
    for (const PhotoCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Every case restarts from flag 2, the state the cancel test counts as not yet downloaded,
        // so the row is requested again.
        exec(QStringLiteral("UPDATE UserPhotos SET flag = 2, error_code = 0, photoUsn = 0, "
                            "pathToFile = NULL, pathToOrigFile = NULL"));
        // Clears the previous case's records so that requestCount below sees only this case's
        // request.
        server.clearRecords();
        if (row.reply)
            server.enqueue(QStringLiteral("FotoHandler.ashx"), row.reply());
        else
            server.refuseConnections();

        ASSERT_TRUE(downloadPhotos(row.idleTimeout));

        EXPECT_EQ(state(QStringLiteral("U1")), row.expected);
        // No file may remain after any failure, including the body cut off midway.
        EXPECT_EQ(listing(), QStringList());
        if (row.reply) {
            EXPECT_EQ(server.requestCount(QStringLiteral("FotoHandler.ashx")), 1);
        } else {
            // Switches accepting back on so that the next case can connect.
            ASSERT_TRUE(server.acceptConnections());
        }
        // Drops open connections so that, for example, the stalled one does not carry over into
        // the next case.
        server.dropConnections();
    }
}

TEST_F(PhotoDownloadTest, PhotosComeOneAfterAnotherEachAfterThePreviousWasRecorded)
{
    for (const char *uid : { "U1", "U2", "U3" })
        addUser(QString::fromLatin1(uid));
    server.setDefaultReply(QStringLiteral("FotoHandler.ashx"), photoReply(picture("PNG")));
    QList<int> doneWhenAsked;
    // The count of finished rows is taken at each request, so { 0, 1, 2 } shows that each request
    // came only after the previous row was stored.
    QObject::connect(&server, &test::FakeSyncServer::requestReceived, &server, [&] {
        doneWhenAsked
            << value(QStringLiteral("SELECT count(*) FROM UserPhotos WHERE flag = 0")).toInt();
    });

    ASSERT_TRUE(downloadPhotos());

    EXPECT_EQ(doneWhenAsked, (QList<int> { 0, 1, 2 }));
    // Two files per user: three users give six.
    EXPECT_EQ(listing().size(), 6);
}

TEST_F(PhotoDownloadTest, ACancelLetsTheRunningDownloadFinishAndAsksForNoMore)
{
    for (const char *uid : { "U1", "U2", "U3" })
        addUser(QString::fromLatin1(uid));
    server.setDefaultReply(QStringLiteral("FotoHandler.ashx"), photoReply(picture("PNG")));
    bool cancelled = false;
    QObject::connect(
        &server, &test::FakeSyncServer::requestReceived, &server, [&] { cancelled = true; });

    ASSERT_TRUE(downloadPhotos(15s, [&] { return cancelled; }));

    EXPECT_EQ(server.requestCount(QStringLiteral("FotoHandler.ashx")), 1);
    // The request already sent still completes: one row reaches flag 0 and the other two stay at
    // flag 2.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM UserPhotos WHERE flag = 0")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM UserPhotos WHERE flag = 2")).toInt(), 2);
}

TEST_F(PhotoDownloadTest, AUidThatCannotNameAFileIsNeverAskedFor)
{
    // A uid with path segments like "../../U1" would point outside root if used as a file name.
    addUser(QStringLiteral("../../U1"));
    server.setDefaultReply(QStringLiteral("FotoHandler.ashx"), photoReply(picture("PNG")));

    ASSERT_TRUE(downloadPhotos());

    EXPECT_EQ(server.requestCount(QStringLiteral("FotoHandler.ashx")), 0);
    // Only flag and error code are checked; the uid is refused with code 1 and no request is made.
    EXPECT_EQ(state(QStringLiteral("../../U1")).mid(0, 2), (QVariantList { 0, 1 }));
    EXPECT_EQ(listing(), QStringList());
}
