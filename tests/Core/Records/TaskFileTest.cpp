/*
 * Tests links between files and tasks or cards. Covers building a link from a stored file, merging
 * a server link through the key map with a version check, removing a link locally with its removal
 * records, deletion ordered by the server, and turning draft links into permanent ones. The
 * RecordsFixture supplies addFile, addLink, bytesExist, folder and root for files on disk, and
 * calls for the notifications each action sends. kServerLink is the base server dictionary, and
 * taskFileWith derives variants from it, as tagWith does in the tag tests.
 */
#include "Core/Records/CardFile.h"
#include "Core/Records/File.h"
#include "Core/Records/TaskFile.h"

#include "Core/Records/RecordsFixture.h"

#include <QJsonArray>

using namespace velmora;
using test::KeyMapCase;

namespace {

class TaskFileTest : public test::RecordsFixture
{
protected:
    // Reads the link with the given uid from the database, or nullopt if there is none.
    std::optional<TaskFile> taskLink(const QString &uid)
    {
        return TaskFile::fetchOneWithUid(*queue, uid);
    }
};

// Carries file version 1 under counter 1, which matches the stored link in the key map test.
const QJsonObject kServerLink { { "usn", "1" }, { "UID", "L1" }, { "Order", "0" },
    { "TaskUID", "T1" }, { "CardUID", "C1" }, { "FileUID", "F1" }, { "EmailCreator", "a@x" },
    { "FileName", "a.txt" }, { "usn_name", "1" }, { "FileSize", "5" }, { "usn_size", "1" },
    { "CreateTime", "05.03.2024 12:00:00" }, { "FileVersion", "1" }, { "usn_version", "1" } };

// Changes are applied before removals, so a key in both ends up removed.
QJsonObject taskFileWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

// Tests that a new link copies its file's details and starts as an unsent draft.
TEST_F(TaskFileTest, ANewLinkCopiesTheFileAndStartsUnsent)
{
    addFile("F1", QStringLiteral("a.txt"), true);
    // Sets a size of 77 that the link must copy.
    exec(QStringLiteral("UPDATE files SET usn = 0, fileSize = 77"));
    const File file = *File::fetchOneWithUid(*queue, QStringLiteral("F1"));
    const TaskFile link(QStringLiteral("T1"), file);
    EXPECT_EQ(link.taskUid(), QStringLiteral("T1"));
    EXPECT_EQ(link.fileUid(), QStringLiteral("F1"));
    EXPECT_EQ(link.fileSize(), 77);
    // The link's version starts at 0, not the file's.
    EXPECT_EQ(link.fileVersion(), 0);
    EXPECT_TRUE(link.isTempEntity());
    EXPECT_TRUE(link.createDate().has_value());
    EXPECT_EQ(link.usn() + link.order() + link.fileNameUsn() + link.fileVersionUsn(), 0);
    // The link gets its own uid, distinct from the file's.
    EXPECT_NE(link.uid(), file.uid());
    // Passing true gives the "mini_" name inside the folder named after the file's uid.
    EXPECT_EQ(link.pathToFile(true, folder()),
        std::optional<QString>(root + QStringLiteral("/F1/mini_a.txt")));
    // A card link is built from the same file in the same way.
    const CardFile cardLink(QStringLiteral("C1"), file);
    EXPECT_EQ(cardLink.cardUid(), QStringLiteral("C1"));
}

// Tests that the file version is checked before it is merged.
TEST_F(TaskFileTest, KeyMapChecksTheVersionBeforeMergingIt)
{
    addFile("F1");
    addLink("TaskFiles", "L1", "T1", "F1", false, 1);
    exec(QStringLiteral("UPDATE TaskFiles SET fileVersionUsn = 1"));
    const QVariantMap stored = row(QStringLiteral("SELECT * FROM TaskFiles"))->toMap();
    // The first cases fill only res: a missing FileUID fails, an equal version changes nothing,
    // and an unreadable "v2" leaves both the version and its counter alone. An upload writes the
    // server keys and leaves out CardUID.
    const std::vector<KeyMapCase> cases {
        { "insert", RESULT_TYPE::INSERT, kServerLink, {},
            { { "taskUid", "T1" }, { "fileUid", "F1" }, { "fileName", "a.txt" },
                { "fileVersion", "1" } } },
        { "no file uid fails", RESULT_TYPE::INSERT, taskFileWith(kServerLink, {}, { "FileUID" }), {}, {},
            {}, true },
        { "an equal version keeps the copy", RESULT_TYPE::UPDATE, kServerLink, stored, {},
            { "fileVersion" } },
        { "an unreadable version is left alone", RESULT_TYPE::UPDATE,
            taskFileWith(kServerLink, { { "FileVersion", "v2" } }), stored, {},
            { "fileVersion", "fileVersionUsn" } },
        { "upload", RESULT_TYPE::UPLOAD, {}, stored,
            { { "TaskUID", "T1" }, { "FileUID", "F1" }, { "FileName", "a.txt" },
                { "FileVersion", "1" }, { "usn_version", "1" } },
            { "CardUID" } },
    };
    queue->sync([&](Database &db) {
        for (const KeyMapCase &c : cases)
            test::checkKeyMap(TaskFile::meta(), c, &db);
    });
    // The file row and its bytes are untouched by those cases.
    EXPECT_EQ(uids("files"), QStringList { "F1" });
    EXPECT_TRUE(bytesExist("F1"));

    QVariantMap res;
    // Version 2 is newer than the stored 1, so the local copy is outdated.
    const ServerRecord newer(taskFileWith(kServerLink, { { "FileVersion", "2" }, { "usn_version", "2" } }));
    const Row storedRow = test::makeRow(stored);
    Result<void> merged = queue->inTransaction([&](Database &db) {
        Result<void> r
            = TaskFile::meta().updateDic(&db, &newer, &storedRow, res, RESULT_TYPE::UPDATE);
        EXPECT_TRUE(bytesExist("F1")); // the bytes wait for the commit
        return r;
    });
    // After the commit, the new version is in res and the outdated file's row and bytes are gone.
    ASSERT_TRUE(merged.ok());
    EXPECT_EQ(res.value(QStringLiteral("fileVersion")).toString(), QStringLiteral("2"));
    EXPECT_EQ(uids("files"), QStringList());
    EXPECT_FALSE(bytesExist("F1"));
}

// Tests what a user's removal of a task link records, and that it keeps files still used by a
// card.
TEST_F(TaskFileTest, TheUsersRemovalRecordsWhatTheServerKnowsAndSparesSharedFiles)
{
    struct Case
    {
        const char *name;
        bool draft;
        bool fileRow;
        bool sharedWithCard;
        QStringList fileRem;
        QStringList linkRem;
        QStringList filesLeft;
    };
    // A draft records nothing. A sent link records both the file and the link removal. A file
    // shared with a card records only the link removal and keeps the file.
    for (const Case &c : { Case { "a draft", true, true, false, {}, {}, {} },
             Case { "a link without its file row", false, false, false, { "F1" }, { "L1" }, {} },
             Case { "a sent link", false, true, false, { "F1" }, { "L1" }, {} },
             Case { "a file still on a card", false, true, true, {}, { "L1" }, { "F1" } } }) {
        SCOPED_TRACE(c.name);
        // Empties every table the removal touches, so each case starts clean.
        for (const char *table : { "files", "TaskFiles", "CardFiles", "FileRem", "TaskFileRem" })
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // Resets the recorded notifications per case.
        calls = {};
        addFile("F1");
        if (!c.fileRow)
            exec(QStringLiteral("DELETE FROM files"));
        addLink("TaskFiles", "L1", "T1", "F1", c.draft);
        if (c.sharedWithCard)
            addLink("CardFiles", "C1", "card", "F1");
        std::optional<TaskFile> link = taskLink(QStringLiteral("L1"));
        ASSERT_TRUE(link.has_value());
        // The removal goes through even when the file row is missing.
        EXPECT_TRUE(link->removeRecordAndFile(*queue, folder()));
        EXPECT_EQ(uids("TaskFiles"), QStringList());
        EXPECT_EQ(uids("FileRem"), c.fileRem);
        EXPECT_EQ(uids("TaskFileRem"), c.linkRem);
        EXPECT_EQ(uids("files"), c.filesLeft);
        // Bytes without a row are no record's: they stay (an orphan, harmless).
        EXPECT_EQ(bytesExist("F1"), c.sharedWithCard || !c.fileRow);
        // Each removal sends one update and one sync request with false, and reports no card link
        // removals.
        EXPECT_EQ(calls.updates, 1);
        EXPECT_EQ(calls.syncs, std::vector<bool> { false });
        EXPECT_TRUE(calls.removedCardFiles.isEmpty());
    }
}

// Tests that removing a card link reports it so the card panel can drop its cover.
TEST_F(TaskFileTest, RemovingACardLinkLetsTheCardPanelDropItsCover)
{
    addFile("F1");
    addLink("CardFiles", "C1", "card", "F1");
    std::optional<CardFile> link = CardFile::fetchOneWithUid(*queue, QStringLiteral("C1"));
    ASSERT_TRUE(link.has_value());
    ASSERT_TRUE(link->removeRecordAndFile(*queue, folder()));
    // The card link uid is reported, its removal is recorded, and the bytes are deleted.
    EXPECT_EQ(calls.removedCardFiles, QStringList { "C1" });
    EXPECT_EQ(uids("CardFileRem"), QStringList { "C1" });
    EXPECT_FALSE(bytesExist("F1"));
}

// Tests that a failed removal changes nothing.
TEST_F(TaskFileTest, AFailedRemovalChangesNothing)
{
    addFile("F1");
    addLink("TaskFiles", "L1", "T1", "F1");
    // The trigger makes deleting the link row abort.
    exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON TaskFiles BEGIN SELECT "
                        "RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(taskLink(QStringLiteral("L1"))->removeRecordAndFile(*queue, folder()));
    EXPECT_EQ(uids("TaskFiles"), QStringList { "L1" });
    EXPECT_EQ(uids("files"), QStringList { "F1" });
    // The failure leaves the link, the file row, the bytes and both removal tables as they were.
    EXPECT_EQ(uids("FileRem") + uids("TaskFileRem"), QStringList());
    EXPECT_TRUE(bytesExist("F1"));
}

// Tests a deletion ordered by the server.
TEST_F(TaskFileTest, TheServersDeletionTakesTheLastLinksFileWithIt)
{
    addFile("F1");
    addFile("F2");
    // F1 has one link. F2 has two, L2 and L2b.
    addLink("TaskFiles", "L1", "T1", "F1");
    addLink("TaskFiles", "L2", "T1", "F2");
    addLink("TaskFiles", "L2b", "T2", "F2");
    auto deleteLink = [&](const QString &uid) {
        return queue->inTransaction(
            [&](Database &db) { return TaskFile::meta().deleteObject(db, uid); });
    };
    // Deleting L1, the last link to F1, removes F1's row and bytes.
    EXPECT_TRUE(deleteLink(QStringLiteral("L1")).valueOr(false));
    // Deleting L2 keeps F2, because L2b still links to it.
    EXPECT_TRUE(deleteLink(QStringLiteral("L2")).valueOr(false));
    // A uid full of quote characters matches no link and reports false.
    EXPECT_FALSE(deleteLink(QStringLiteral("X' OR '1'='1")).valueOr(true));
    EXPECT_EQ(uids("TaskFiles"), QStringList { "L2b" });
    EXPECT_EQ(uids("files"),
        QStringList { "F2" }); // still linked: no link counts as downloaded without bytes
    EXPECT_FALSE(bytesExist("F1"));
    EXPECT_TRUE(bytesExist("F2"));
    // A deletion ordered by the server records nothing for removal.
    EXPECT_EQ(uids("FileRem") + uids("TaskFileRem"), QStringList());
}

// Tests that draft links become permanent together with their files.
TEST_F(TaskFileTest, DraftLinksBecomePermanentWithTheirFiles)
{
    addFile("F1", QStringLiteral("a.txt"), true);
    addFile("F2", QStringLiteral("a.txt"), true);
    addLink("TaskFiles", "L1", "T1", "F1", true);
    addLink("CardFiles", "C2", "card", "F2", true);
    // The call returns how many of the task's draft links it made permanent. Repeating it finds
    // none.
    EXPECT_EQ(TaskFile::setAllTempFilesIs0(*queue, QStringLiteral("X' OR '1'='1")), 0);
    EXPECT_EQ(TaskFile::setAllTempFilesIs0(*queue, QStringLiteral("T1")), 1);
    EXPECT_EQ(TaskFile::setAllTempFilesIs0(*queue, QStringLiteral("T1")), 0);
    EXPECT_EQ(CardFile::setAllTempFilesIs0(*queue, QStringLiteral("card")), 1);
    // The linked files also lose their draft flag.
    EXPECT_EQ(value(QStringLiteral("SELECT sum(isTempEntity) FROM files")).toInt(), 0);
    QJsonObject body;
    ASSERT_TRUE(
        TaskFile::meta().addObjectsToJSON(*queue, body, QStringLiteral("task_files")).has_value());
    // The task link is no longer a draft, so it is included in the upload list.
    EXPECT_EQ(body.value(QStringLiteral("task_files")).toArray().size(),
        1); // no longer a draft: it is sent
}
