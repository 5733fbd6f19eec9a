/*
 * Tests a user's photo row: its transfer flag, error code, photo counter and two file paths. It
 * checks how each event moves these columns, which rows the download and upload queries pick, how
 * the picture file is read, and how an upload answer is applied. Adding a user to users also gives
 * that user a UserPhotos row, so addUser is the setup step in most tests. state reads the row's
 * five columns back in a fixed order for comparison.
 */
#include "Core/Records/UserPhoto.h"

#include "Core/Records/RecordsFixture.h"

#include <QJsonObject>

using namespace velmora;

namespace {

class UserPhotoTest : public test::RecordsFixture
{
protected:
    // Inserts a user with login uid@x and title T. The tests rely on this insert also creating the
    // user's UserPhotos row.
    void addUser(const QString &uid)
    {
        exec(QStringLiteral("INSERT INTO users (uid, login, title) VALUES (?, ?, 'T')"),
            { uid, uid + "@x" });
    }
    // flag, error_code, photoUsn, pathToFile, pathToOrigFile of the user's photo row.
    QVariantList state(const QString &uid)
    {
        std::optional<Row> r = row(
            QStringLiteral("SELECT flag, error_code, photoUsn, pathToFile, pathToOrigFile FROM "
                           "UserPhotos WHERE userUid = ?"),
            { uid });
        // Returns an empty list when the user has no photo row, so a missing row never equals an
        // expected state.
        return r ? r->values() : QVariantList();
    }
};

} // namespace

// A new user's photo row starts with flag 2, no error code, counter 0 and no files, and the
// single-download query returns that user.
TEST_F(UserPhotoTest, ANewPersonWaitsForThePhotoDownload)
{
    addUser(QStringLiteral("U1"));
    EXPECT_EQ(state(QStringLiteral("U1")), (QVariantList { 2, 0, 0, QVariant(), QVariant() }));
    EXPECT_EQ(UserPhoto::fileUidForDownload(*queue), std::optional<QString>(QStringLiteral("U1")));
}

// The cases show what the flag numbers mean: 0 after NONE, 1 after needSendObject, 2 after
// NEED_DOWNLOAD or needDownloadObject, and 3 after setNeedProcessFlag.
TEST_F(UserPhotoTest, TransferStatesMoveAsEachEventSays)
{
    struct Case
    {
        const char *name;
        QVariantList before; // flag, error_code, photoUsn, pathToFile, pathToOrigFile
        std::function<void(DbQueue &)> event;
        QVariantList after;
    };
    const QString u = QStringLiteral("U1");
    // A download or send request clears the error code and keeps the counter and paths. setFlag
    // writes only the arguments that are given, so nullopt keeps a column. fileDidUpload sets flag
    // 0 and writes error_code only when a code is passed.
    const std::vector<Case> cases {
        { "the server asks for download", { 0, 5, 3, "U1.png", "U1_orig.png" },
            [&](DbQueue &q) {
                // A failing ASSERT inside this lambda only returns from the lambda, so the state
                // comparison after the event still runs and reports the case.
                ASSERT_TRUE(q.sync([&](Database &db) {
                                 return UserPhoto::meta().needDownloadObject(db, u);
                             }).ok());
            },
            { 2, 0, 3, "U1.png", "U1_orig.png" } },
        { "the server asks for the photo", { 0, 5, 3, QVariant(), QVariant() },
            [&](DbQueue &q) {
                ASSERT_TRUE(q.sync([&](Database &db) {
                                 return UserPhoto::meta().needSendObject(db, u);
                             }).ok());
            },
            { 1, 0, 3, QVariant(), QVariant() } },
        { "the bytes arrived", { 2, 0, 0, QVariant(), QVariant() },
            [&](DbQueue &q) { UserPhoto::setNeedProcessFlag(q, u); },
            { 3, 0, 0, QVariant(), QVariant() } },
        { "processing done", { 3, 0, 0, QVariant(), QVariant() },
            [&](DbQueue &q) {
                UserPhoto::setFlag(q, u, USER_PHOTO_FLAG::NONE, 8, QStringLiteral("U1.png"),
                    QStringLiteral("U1_orig.png"), std::nullopt);
            },
            { 0, 0, 8, "U1.png", "U1_orig.png" } },
        { "only a flag keeps everything else", { 3, 6, 4, "a", "b" },
            [&](DbQueue &q) {
                UserPhoto::setFlag(q, u, USER_PHOTO_FLAG::NEED_DOWNLOAD, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt);
            },
            { 2, 6, 4, "a", "b" } },
        { "an upload without a code keeps the old code", { 1, 7, 4, "a", "b" },
            [&](DbQueue &q) { UserPhoto(u).fileDidUpload(q, std::nullopt); },
            { 0, 7, 4, "a", "b" } },
        { "a failed upload keeps its code", { 1, 0, 4, "a", "b" },
            [&](DbQueue &q) { UserPhoto(u).fileDidUpload(q, 5); }, { 0, 5, 4, "a", "b" } },
    };
    addUser(u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first forces its own before state, so the cases share one row without
        // depending on the state earlier cases left behind.
        exec(QStringLiteral("UPDATE UserPhotos SET flag = ?, error_code = ?, photoUsn = ?, "
                            "pathToFile = ?, pathToOrigFile "
                            "= ? WHERE userUid = ?"),
            c.before + QVariantList { u });
        c.event(*queue);
        EXPECT_EQ(state(u), c.after);
    }
}

// A nonzero error_code keeps a row out of both queues. A, with error 4, drops out of the download
// list and leaves only B. C waits to upload with flag 1, but it is offered only once its code is
// cleared.
TEST_F(UserPhotoTest, QueuesSkipFailedTransfersAndUnknownUsersChangeNothing)
{
    addUser(QStringLiteral("A"));
    addUser(QStringLiteral("B"));
    addUser(QStringLiteral("C"));
    exec(QStringLiteral("UPDATE UserPhotos SET error_code = 4 WHERE userUid = 'A'"));
    exec(QStringLiteral("UPDATE UserPhotos SET flag = 1, error_code = 3 WHERE userUid = 'C'"));
    EXPECT_EQ(UserPhoto::filesUidForDownload(*queue),
        std::optional<QStringList>(QStringList { QStringLiteral("B") }));
    EXPECT_FALSE(UserPhoto::fileForUpload(*queue).has_value());
    exec(QStringLiteral("UPDATE UserPhotos SET error_code = 0 WHERE userUid = 'C'"));
    ASSERT_TRUE(UserPhoto::fileForUpload(*queue).has_value());
    EXPECT_EQ(UserPhoto::fileForUpload(*queue)->userUid(), QStringLiteral("C"));

    // SQLite's total_changes, read before and after, shows that the call with a quoted uid
    // modified no row at all.
    const int before = value(QStringLiteral("SELECT total_changes()")).toInt();
    UserPhoto::setNeedProcessFlag(*queue, QStringLiteral("X' OR '1'='1"));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM UserPhotos WHERE flag = 3")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT total_changes()")).toInt(), before);
}

// fileData reads the original file for both the full and the mini request. It returns nothing when
// the file does not exist, when the original path leads outside the folder through a parent
// directory or an absolute path, or when no original path is set.
TEST_F(UserPhotoTest, FileDataIsTheFullPictureAndRefusesForeignPaths)
{
    UserPhoto photo(QStringLiteral("U1"));
    // A new UserPhoto builds its file name from the uid.
    EXPECT_EQ(photo.pathToFile(), std::optional<QString>(QStringLiteral("U1.png")));
    EXPECT_FALSE(photo.fileData(false, folder()).has_value()); // no file yet
    // The file is written under root as U1_orig.png, the name the record looks for, and its
    // content ORIGINAL shows that the original file was the one read.
    QFile orig(root + QStringLiteral("/U1_orig.png"));
    ASSERT_TRUE(orig.open(QIODevice::WriteOnly));
    orig.write("ORIGINAL");
    orig.close();
    for (bool isMini : { false, true }) {
        std::optional<LocalFileData> data = photo.fileData(isMini, folder());
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->bytes, QByteArray("ORIGINAL"));
    }
    for (const char *hostile : { "../../etc/passwd", "/etc/passwd" }) {
        SCOPED_TRACE(hostile);
        photo.setPathToOrigFile(QString::fromLatin1(hostile));
        EXPECT_FALSE(photo.fileData(false, folder()).has_value());
    }
    photo.setPathToOrigFile(std::nullopt);
    EXPECT_FALSE(photo.fileData(false, folder()).has_value());
}

// updateUploadedTaskFileFromDic writes the answer's FileVersion to the TaskFiles link named by UID
// and to photoUsn. It does this only when FileUID is this photo's user and the version parses as
// an integer; otherwise both stay 0 and the call still succeeds.
TEST_F(UserPhotoTest, UploadAnswerAppliesOnlyToItsOwnUid)
{
    addUser(QStringLiteral("U1"));
    // L1 is the link the answers point at with UID. The checks expect its fileVersion to be 0
    // until the matching answer arrives.
    addLink(QStringLiteral("TaskFiles"), QStringLiteral("L1"), QStringLiteral("T"),
        QStringLiteral("F"), false, 0);
    std::optional<UserPhoto> photo
        = UserPhoto::fetchOne(*queue, QStringLiteral("select * from UserPhotos"));
    ASSERT_TRUE(photo.has_value());
    struct Case
    {
        const char *name;
        QJsonObject dic;
        int linkVersion;
        int photoUsn;
    };
    // The cases run in order on the same rows, so each of the three refused answers must leave
    // both values at 0 before the matching answer sets both to 4.
    for (const Case &c :
        { Case { "another uid", { { "FileUID", "U2" }, { "UID", "L1" }, { "FileVersion", "4" } }, 0,
              0 },
            Case { "no version", { { "FileUID", "U1" }, { "UID", "L1" } }, 0, 0 },
            Case { "a version that is no integer",
                { { "FileUID", "U1" }, { "UID", "L1" }, { "FileVersion", "x" } }, 0, 0 },
            Case { "its own uid", { { "FileUID", "U1" }, { "UID", "L1" }, { "FileVersion", "4" } },
                4, 4 } }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(queue
                        ->sync([&](Database &db) {
                            return photo->updateUploadedTaskFileFromDic(db, c.dic);
                        })
                        .ok());
        EXPECT_EQ(
            value(QStringLiteral("SELECT fileVersion FROM TaskFiles WHERE uid = 'L1'")).toInt(),
            c.linkVersion);
        EXPECT_EQ(value(QStringLiteral("SELECT photoUsn FROM UserPhotos")).toInt(), c.photoUsn);
    }
}

// A stored flag outside the known values (7 here) is read as USER_PHOTO_FLAG::NONE.
TEST_F(UserPhotoTest, AnUnknownStoredFlagReadsAsNothingToTransfer)
{
    addUser(QStringLiteral("U1"));
    exec(QStringLiteral("UPDATE UserPhotos SET flag = 7"));
    std::optional<UserPhoto> photo
        = UserPhoto::fetchOne(*queue, QStringLiteral("select * from UserPhotos"));
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->flag(), USER_PHOTO_FLAG::NONE);
}
