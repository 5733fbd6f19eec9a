/*
 * Tests the File record: building one from a pasted picture, a file on disk, or a downloaded
 * task-file link; turning uid and name into paths that stay inside the data folder; the upload
 * flags; upload answers that update a link; and removing bytes only once the removing transaction
 * commits. The RecordsFixture base supplies the database queue, the data folder and its root, a
 * scratch dir, and helpers that add rows and check for stored bytes. FileTest adds three helpers:
 * PNG bytes built in memory, a TaskFile fetched from a temporary row, and a folder's file listing.
 */
#include "Core/Records/DeferredFileRemoval.h"
#include "Core/Records/File.h"
#include "Core/Records/TaskFile.h"

#include "Core/Records/RecordsFixture.h"
#include "support/FakeClock.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QUrl>

using namespace velmora;

namespace {

class FileTest : public test::RecordsFixture
{
protected:
    // Encodes a solid red w by h image (40 by 30 unless given) as PNG into a byte array, so no
    // file is written.
    QByteArray pngBytes(int w = 40, int h = 30)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Inserts link row LX for fileUid at the given version, sets its name and a fileSize of 12,
    // reads it back as a TaskFile, then deletes the row. Only the returned value carries the link,
    // which is why the download test below expects a size of 12.
    TaskFile link(const QString &fileUid, const QString &fileName, int version)
    {
        addLink("TaskFiles", "LX", "T", fileUid, false, version);
        exec(QStringLiteral("UPDATE TaskFiles SET fileName = ?, fileSize = 12 WHERE uid = 'LX'"),
            { fileName });
        std::optional<TaskFile> l = TaskFile::fetchOneWithUid(*queue, QStringLiteral("LX"));
        exec(QStringLiteral("DELETE FROM TaskFiles WHERE uid = 'LX'"));
        return *l;
    }
    // Lists only plain files, so a thumbnail or original shows up by name and subfolders are left
    // out.
    QStringList entriesOf(const QString &path)
    {
        return QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

} // namespace

// Both pictures are made at the same fake-clock instant, so they share the name built from that
// time. Only the uid tells them apart.
TEST_F(FileTest, APastedPictureIsAJpegNamedByTheTimeWithAThumbnail)
{
    test::FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(12, 0, 7), Qt::UTC));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    Result<File> first = File::fromImage(image, folder(), clock);
    Result<File> second = File::fromImage(image, folder(), clock);
    ASSERT_TRUE(first.ok()) << first.error().detail.toStdString();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first->fileName(), QStringLiteral("05-03-2024 12-00-07.jpg"));
    EXPECT_EQ(second->fileName(), first->fileName());
    EXPECT_NE(second->uid(), first->uid());
    EXPECT_TRUE(first->existMini());
    EXPECT_TRUE(first->isTempEntity());
    EXPECT_EQ(first->usn(), 0);
    EXPECT_FALSE(first->needSendObject());
    EXPECT_EQ(first->creatorEmail(), QStringLiteral("me@x.com"));
    const QString path = *first->pathToFile(false, folder());
    EXPECT_EQ(first->fileSize(), QFileInfo(path).size());
    EXPECT_EQ(QImageReader(path).format(), QByteArray("jpeg"));
    const QImage thumbnail(*first->pathToFile(true, folder()));
    EXPECT_EQ(thumbnail.size(), QSize(File::kThumbnailSize, File::kThumbnailSize));
    // A null image gives an error, not an empty file.
    EXPECT_FALSE(File::fromImage(QImage(), folder(), clock).ok());
}

// The source is a real PNG, but a file taken from disk gets no thumbnail; only its bytes are
// copied.
TEST_F(FileTest, AFileFromDiskIsCopiedWithoutAThumbnail)
{
    const QString source = dir.filePath(QStringLiteral("photo.png"));
    QFile out(source);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pngBytes());
    out.close();
    Result<File> file = File::fromFileUrl(QUrl::fromLocalFile(source), folder());
    ASSERT_TRUE(file.ok()) << file.error().detail.toStdString();
    EXPECT_EQ(file->fileName(), QStringLiteral("photo.png"));
    EXPECT_FALSE(file->existMini());
    EXPECT_TRUE(file->isTempEntity());
    EXPECT_EQ(file->fileSize(), QFileInfo(source).size());
    // The copy lands in a folder named by the new uid under the root and keeps its source name.
    EXPECT_EQ(entriesOf(root + QLatin1Char('/') + file->uid()), QStringList { "photo.png" });
    // A remote URL and a local file that does not exist are both refused.
    EXPECT_FALSE(
        File::fromFileUrl(QUrl(QStringLiteral("https://example.com/a.png")), folder()).ok());
    EXPECT_FALSE(
        File::fromFileUrl(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))), folder())
            .ok());
}

// Runs twice, once with PNG bytes and once with bytes that are not a picture.
TEST_F(FileTest, ADownloadedFileTakesTheLinksVersionAndAThumbnailOnlyForPictures)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool thumbnail;
    };
    for (const Case &c : { Case { "picture", pngBytes(), true },
             Case { "document", QByteArray("%PDF-1.4 not a picture"), false } }) {
        SCOPED_TRACE(c.name);
        // The uid is the case name in upper case, e.g. PICTURE, so the two runs use separate
        // folders.
        const QString uid = QString::fromLatin1(c.name).toUpper();
        Result<File> file
            = File::fromTaskFile(link(uid, QStringLiteral("f.bin"), 7), c.bytes, folder());
        ASSERT_TRUE(file.ok()) << file.error().detail.toStdString();
        EXPECT_EQ(file->uid(), uid);
        EXPECT_EQ(file->usn(), 7);
        // 12 is the size link() wrote into the row, not the length of the bytes.
        EXPECT_EQ(file->fileSize(), 12);
        EXPECT_FALSE(file->isTempEntity());
        EXPECT_EQ(file->existMini(), c.thumbnail);
        EXPECT_EQ(file->fileData(false, folder())->bytes, c.bytes);
        // The thumbnail is the file name with mini_ in front, inside the uid's folder.
        EXPECT_EQ(QFile::exists(root + QLatin1Char('/') + uid + QStringLiteral("/mini_f.bin")),
            c.thumbnail);
    }
}

// Each uid or name below would point outside the root if joined as it stands. Every path-building
// call must refuse it, and the file written beside the root must survive.
TEST_F(FileTest, PathsFromRecordsNeverLeaveTheDataFolder)
{
    QFile sentinel(dir.filePath(QStringLiteral("outside.txt")));
    ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
    sentinel.write("keep");
    sentinel.close();
    struct Case
    {
        const char *name;
        const char *uid;
        const char *fileName;
    };
    for (const Case &c : { Case { "parent folders in the name", "F1", "../../etc/passwd" },
             Case { "a name leading out", "F1", "../outside.txt" },
             Case { "an absolute name", "F1", "/etc/passwd" },
             Case { "a uid with a slash", "a/b", "x.txt" },
             Case { "a uid of dots", "..", "outside.txt" } }) {
        SCOPED_TRACE(c.name);
        const QString uid = QString::fromLatin1(c.uid);
        const QString name = QString::fromLatin1(c.fileName);
        EXPECT_FALSE(File::pathToFile(uid, 0, name, false, folder()).has_value());
        EXPECT_FALSE(File::pathToFile(uid, 0, name, true, folder()).has_value());
        // The download path refuses the same uid and name pairs before anything is written.
        EXPECT_FALSE(File::fromTaskFile(link(uid, name, 1), "bytes", folder()).ok());
        // Inserts the row directly, skipping File's own checks, so removal and reading are tested
        // against a stored bad record.
        exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName) VALUES (?, 'a@x', ?)"),
            { uid, name });
        std::optional<File> stored = File::fetchOneWithUid(*queue, uid);
        ASSERT_TRUE(stored.has_value());
        EXPECT_FALSE(stored->removeFileIfExist(folder()));
        EXPECT_FALSE(stored->fileData(false, folder()).has_value());
        exec(QStringLiteral("DELETE FROM files"));
    }
    EXPECT_TRUE(sentinel.exists());
    // The root must stay empty: no folder may be made even for a refused uid.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Asking for a path makes the uid's folder but not the file.
TEST_F(FileTest, AskingForAPathMakesTheFolderAndRemovalKeepsIt)
{
    const std::optional<QString> path
        = File::pathToFile(QStringLiteral("NEW"), 0, QStringLiteral("a.txt"), false, folder());
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/NEW")).isDir());
    EXPECT_FALSE(QFile::exists(*path));
    addFile("F1");
    // The thumbnail is deleted first, so removal must still report success when only the original
    // exists.
    QFile::remove(root + QStringLiteral("/F1/mini_a.txt"));
    std::optional<File> file = File::fetchOneWithUid(*queue, QStringLiteral("F1"));
    EXPECT_TRUE(file->removeFileIfExist(folder()));
    EXPECT_FALSE(bytesExist("F1"));
    // The folder outlives its bytes.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/F1")).isDir());
}

// A file that exists is not offered for upload until needSendObject marks it.
TEST_F(FileTest, UploadQueueTakesAskedFilesAndFailuresLeaveItUntilAskedAgain)
{
    addFile("F1");
    EXPECT_FALSE(File::fileForUpload(*queue).has_value());
    ASSERT_TRUE(queue
                    ->sync([](Database &db) {
                        return File::meta().needSendObject(db, QStringLiteral("F1"));
                    })
                    .ok());
    std::optional<File> next = File::fileForUpload(*queue);
    ASSERT_TRUE(next.has_value());
    // An upload ending with error 6 clears the flag and stores the code, so the file is not
    // offered again on its own.
    next->fileDidUpload(*queue, 6);
    EXPECT_EQ(row(QStringLiteral("SELECT needSendObject, error_code FROM files"))->values(),
        (QVariantList { 0, 6 }));
    EXPECT_FALSE(File::fileForUpload(*queue).has_value());
    // The server asks again: a failed attempt must not keep the bytes from ever arriving.
    ASSERT_TRUE(queue
                    ->sync([](Database &db) {
                        return File::meta().needSendObject(db, QStringLiteral("F1"));
                    })
                    .ok());
    // A second request from the server puts the same file back in the queue.
    ASSERT_TRUE(File::fileForUpload(*queue).has_value());
    // A success (no error code) also clears the flag and resets error_code to 0.
    next->fileDidUpload(*queue, std::nullopt);
    EXPECT_EQ(row(QStringLiteral("SELECT needSendObject, error_code FROM files"))->values(),
        (QVariantList { 0, 0 }));
}

// The file starts at usn 0 and the link's name at usn 1, so only an answer that really applies
// moves them.
TEST_F(FileTest, UploadAnswerMakesTheLinkCountAsDownloaded)
{
    addFile("F1");
    exec(QStringLiteral("UPDATE files SET usn = 0"));
    addLink("TaskFiles", "L1", "T", "F1", false, 0);
    exec(QStringLiteral("UPDATE TaskFiles SET fileNameUsn = 1"));
    std::optional<File> file = File::fetchOneWithUid(*queue, QStringLiteral("F1"));
    struct Case
    {
        const char *name;
        QJsonObject dic;
        int version;
    };
    // Each case runs on the same rows: an answer for another file and one without FileVersion both
    // leave version and usn at 0; the answer for its own link raises both to 3 and carries the new
    // name.
    for (const Case &c :
        { Case {
              "another file", { { "FileUID", "F2" }, { "UID", "L1" }, { "FileVersion", "3" } }, 0 },
            Case { "no version", { { "FileUID", "F1" }, { "UID", "L1" } }, 0 },
            Case { "its own link",
                { { "FileUID", "F1" }, { "UID", "L1" }, { "FileVersion", "3" },
                    { "usn_version", "1" }, { "FileName", "b.txt" }, { "usn_name", "2" } },
                3 } }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            queue->sync(
                     [&](Database &db) { return file->updateUploadedTaskFileFromDic(db, c.dic); })
                .ok());
        EXPECT_EQ(value(QStringLiteral("SELECT fileVersion FROM TaskFiles")).toInt(), c.version);
        EXPECT_EQ(value(QStringLiteral("SELECT usn FROM files")).toInt(), c.version);
    }
    EXPECT_EQ(value(QStringLiteral("SELECT fileName FROM TaskFiles")).toString(),
        QStringLiteral("b.txt"));
    // The join counts links whose version matches the file's usn. One match means the link counts
    // as already downloaded, and the bytes stay in place.
    EXPECT_EQ(
        value(QStringLiteral(
                  "SELECT count(*) FROM TaskFiles t JOIN files f ON f.uid = t.fileUid AND f.usn = "
                  "t.fileVersion"))
            .toInt(),
        1);
    EXPECT_TRUE(bytesExist("F1"));
}

// D1 is added as a temporary entity, which removeAllTempEntities later clears.
TEST_F(FileTest, BytesOfRowsRemovedForTheServerGoOnlyWithTheCommit)
{
    addFile("F1");
    addFile("F2");
    addFile("D1", QStringLiteral("a.txt"), true);
    // Inside a transaction that rolls back: row and bytes stay.
    Result<void> rolledBack = queue->inTransaction([](Database &db) -> Result<void> {
        Result<bool> deleted = File::meta().deleteObject(db, QStringLiteral("F1"));
        if (!deleted.ok() || !*deleted)
            return Error::invalid(QStringLiteral("not deleted"));
        // Returning an error after a successful delete forces a rollback. The row must come back
        // and the bytes must never be touched.
        return Error::invalid(QStringLiteral("roll back"));
    });
    EXPECT_FALSE(rolledBack.ok());
    EXPECT_EQ(uids("files"), (QStringList { "D1", "F1", "F2" }));
    EXPECT_TRUE(bytesExist("F1"));
    // Inside one that commits: both go, the bytes after the commit.
    Result<void> committed = queue->inTransaction([this](Database &db) -> Result<void> {
        Result<bool> deleted = File::meta().deleteObject(db, QStringLiteral("F2"));
        // Inside the transaction the row is gone but its bytes still exist; they are removed only
        // on commit.
        EXPECT_TRUE(bytesExist("F2")); // not before the commit
        if (!deleted.ok())
            return deleted.error();
        return File::meta().removeAllTempEntities(db);
    });
    ASSERT_TRUE(committed.ok());
    EXPECT_EQ(uids("files"), QStringList { "F1" });
    EXPECT_FALSE(bytesExist("F2"));
    EXPECT_FALSE(bytesExist("D1"));
    EXPECT_TRUE(bytesExist("F1")); // forgotten after its rollback, never removed
    // After the commit no removal is left pending, including F1's, which the rollback dropped.
    EXPECT_EQ(DeferredFileRemoval::pendingCount(), 0);
    // Outside a transaction the removal is already committed.
    EXPECT_TRUE(
        queue->sync(
                 [](Database &db) { return File::meta().deleteObject(db, QStringLiteral("F1")); })
            .valueOr(false));
    EXPECT_FALSE(bytesExist("F1"));
    // A uid containing quotes must be matched literally. The call must succeed (valueOr(true)
    // would hide a failure) and report that nothing was deleted.
    EXPECT_FALSE(queue
                     ->sync([](Database &db) {
                         return File::meta().deleteObject(db, QStringLiteral("X' OR '1'='1"));
                     })
                     .valueOr(true));
}
