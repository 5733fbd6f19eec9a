// The chat's read-only rows: which messages and files a task's chat lists, with whose names,
// own flags, download state and thumbnail flags.

#include "Core/Records/SDTaskFileData.h"
#include "Core/Records/SDTaskMessageData.h"

#include "Core/Records/RecordsFixture.h"

using namespace velmora;

namespace {

class ChatRecordsTest : public test::RecordsFixture
{
protected:
    // msg is a QVariant so a null text can be stored apart from an empty string.
    void message(const QString &uid, const QString &task, const QString &author, const QVariant &msg,
        const QString &date, const QVariant &quote = QVariant(), bool deleted = false)
    {
        exec(QStringLiteral("INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, createDate, "
                            "quoteUID, isDeleted) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            { uid, task, author, msg, date, quote, deleted });
    }
    void user(const QString &uid, const QString &login, const QVariant &title)
    {
        exec(QStringLiteral("INSERT INTO Users (uid, login, title) VALUES (?, ?, ?)"), { uid, login, title });
    }
    void photo(const QString &userUid, const QString &path)
    {
        exec(QStringLiteral("INSERT INTO UserPhotos (userUid, pathToFile, photoUsn) VALUES (?, ?, 1)"), { userUid, path });
    }
    // Inserts a TaskFiles link with a fixed file name and creation time. draft fills isTempEntity
    // and order fills orderInt.
    void link(const QString &uid, const QString &task, const QString &fileUid, const QString &author,
        int version, bool draft = false, int order = 0)
    {
        exec(QStringLiteral("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, "
                            "isTempEntity, fileVersion, orderInt, createDate) VALUES "
                            "(?, ?, ?, ?, 'a.txt', ?, ?, ?, '2024-01-01 10:00:00.000')"),
            { uid, task, fileUid, author, draft, version, order });
    }
    // Inserts the files row a link points to. Its usn is what the link's version is compared with,
    // and mini fills existMini.
    void fileRow(const QString &uid, int usn, bool mini)
    {
        exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, usn, existMini) VALUES "
                            "(?, 'a@x', 'a.txt', ?, ?)"),
            { uid, usn, mini });
    }

    // Runs the per-task message query with its bound arguments on the fixture's queue.
    std::vector<SDTaskMessageData> messages(const QString &task)
    {
        const SDTaskMessageData::Query q = SDTaskMessageData::getSqlByTaskUid(task);
        return SDTaskMessageData::fetchAll(*queue, q.sql, q.args);
    }
    std::vector<SDTaskFileData> files(const QString &task)
    {
        const SDTaskFileData::Query q = SDTaskFileData::getSqlByTaskUid(task);
        return SDTaskFileData::fetchAll(*queue, q.sql, q.args);
    }
};

} // namespace

TEST_F(ChatRecordsTest, MessagesOfATaskWithTheirAuthorsAndOwnFlag)
{
    user(QStringLiteral("U1"), QStringLiteral("ann@x.com"), QStringLiteral("Ann"));
    // Photo rows of one author (the user row made one more) still give one row per message.
    photo(QStringLiteral("U1"), QStringLiteral("U1.png"));
    photo(QStringLiteral("U1"), QStringLiteral("U1b.png"));
    message(QStringLiteral("M3"), QStringLiteral("T1"), QStringLiteral("me@x.com"), QStringLiteral("third"),
        QStringLiteral("2024-01-01 12:00:00.000"), QStringLiteral("M1"));
    message(QStringLiteral("M1"), QStringLiteral("T1"), QStringLiteral("ann@x.com"), QStringLiteral("first"),
        QStringLiteral("2024-01-01 10:00:00.000"));
    message(QStringLiteral("M2"), QStringLiteral("T1"), QStringLiteral("ME@x.com"), QString(""),
        QStringLiteral("2024-01-01 11:00:00.000"), QVariant(), true);
    // No text: never listed. Another task: not listed.
    message(QStringLiteral("M4"), QStringLiteral("T1"), QStringLiteral("me@x.com"), QVariant(),
        QStringLiteral("2024-01-01 13:00:00.000"));
    message(QStringLiteral("M5"), QStringLiteral("T2"), QStringLiteral("me@x.com"), QStringLiteral("other"),
        QStringLiteral("2024-01-01 13:00:00.000"));
    // Expected in creation-time order M1, M2, M3, whatever the insertion order. M4, with a null
    // text, and M5, of another task, are left out.
    const std::vector<SDTaskMessageData> rows = messages(QStringLiteral("T1"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].uid(), QStringLiteral("M1"));
    EXPECT_EQ(rows[0].creatorName(), QStringLiteral("Ann"));
    EXPECT_FALSE(rows[0].creatorIsCurrentUser());
    EXPECT_EQ(rows[1].uid(), QStringLiteral("M2"));
    EXPECT_EQ(rows[1].msg(), QString()) << "an empty text is listed";
    EXPECT_TRUE(rows[1].isDeleted()) << "deleted messages are read like any other";
    EXPECT_FALSE(rows[1].creatorIsCurrentUser()) << "the own flag compares the login exactly";
    EXPECT_FALSE(rows[1].creatorName().has_value()) << "an author without a user row has no name";
    EXPECT_EQ(rows[2].uid(), QStringLiteral("M3"));
    EXPECT_TRUE(rows[2].creatorIsCurrentUser());
    EXPECT_EQ(rows[2].quoteUID(), QStringLiteral("M1"));
    // These rows are expected to carry no id.
    EXPECT_FALSE(rows[2].id().has_value());

    EXPECT_TRUE(messages(QStringLiteral("T3")).empty());
    // One message by uid; a file's uid is no message.
    const SDTaskMessageData::Query one = SDTaskMessageData::getSqlForUid(QStringLiteral("M1"));
    EXPECT_TRUE(SDTaskMessageData::fetchOne(*queue, one.sql, one.args).has_value());
    const SDTaskMessageData::Query none = SDTaskMessageData::getSqlForUid(QStringLiteral("L1"));
    EXPECT_FALSE(SDTaskMessageData::fetchOne(*queue, none.sql, none.args).has_value());

    // A login that holds a quote mark, and no login at all: nothing breaks, nothing is own.
    settings->setLogin(QStringLiteral("o'brien@x.com"));
    // The quote mark in the login must not break the query, so the same three rows come back.
    EXPECT_EQ(messages(QStringLiteral("T1")).size(), 3u);
    // A settings object with a null login is made shared so no author counts as own. The fixture's
    // settings are shared again at the end.
    SDUserDefaults signedOut(QString(), nullptr);
    SDUserDefaults::setShared(&signedOut);
    for (const SDTaskMessageData &m : messages(QStringLiteral("T1")))
        EXPECT_FALSE(m.creatorIsCurrentUser());
    SDUserDefaults::setShared(settings.get());
}

TEST_F(ChatRecordsTest, FilesListedWithDownloadStateNamesAndOrder)
{
    user(QStringLiteral("U1"), QStringLiteral("ann@x.com"), QStringLiteral("Ann"));
    // Two Employees rows for one email; the file must still be listed once, under either name.
    exec(QStringLiteral("INSERT INTO Employees (email, name) VALUES ('emp@x.com', 'Emma Employee')"));
    exec(QStringLiteral("INSERT INTO Employees (email, name) VALUES ('emp@x.com', 'Emma Twice')"));
    // Own, just attached: version 0 and its file row usn 0: listed and downloaded.
    link(QStringLiteral("L1"), QStringLiteral("T1"), QStringLiteral("F1"), QStringLiteral("me@x.com"), 0);
    fileRow(QStringLiteral("F1"), 0, true);
    // Someone else's, not confirmed by the server: not listed.
    link(QStringLiteral("L2"), QStringLiteral("T1"), QStringLiteral("F2"), QStringLiteral("ann@x.com"), 0);
    // Someone else's draft: listed.
    link(QStringLiteral("L3"), QStringLiteral("T1"), QStringLiteral("F3"), QStringLiteral("ann@x.com"), 0, true);
    // The server holds a newer version than the copy on disk: not downloaded, no thumbnail flag.
    link(QStringLiteral("L4"), QStringLiteral("T1"), QStringLiteral("F4"), QStringLiteral("emp@x.com"), 3);
    fileRow(QStringLiteral("F4"), 2, true);
    // Known nowhere: the e-mail is the name.
    link(QStringLiteral("L5"), QStringLiteral("T1"), QStringLiteral("F5"), QStringLiteral("zed@x.com"), 1);

    const std::vector<SDTaskFileData> rows = files(QStringLiteral("T1"));
    QStringList uids;
    for (const SDTaskFileData &f : rows)
        uids << f.uid();
    // Other people's first, then by name, then by order; own last.
    EXPECT_EQ(uids, (QStringList { "L3", "L4", "L5", "L1" }));
    // Returns the row with the given uid. It dereferences the find_if result, so it is used only
    // for uids known to be listed.
    const auto find = [&](const char *uid) {
        return *std::find_if(rows.begin(), rows.end(), [uid](const SDTaskFileData &f) {
            return f.uid() == QLatin1String(uid);
        });
    };
    // L1's version 0 matches its file row's usn 0, so it counts as downloaded and its thumbnail
    // flag is read.
    EXPECT_TRUE(find("L1").isDownloaded());
    EXPECT_TRUE(find("L1").creatorIsCurrentUser());
    EXPECT_EQ(find("L1").existMini(), true);
    // L4's version 3 is newer than the stored usn 2, so it is not downloaded and existMini is left
    // unset.
    EXPECT_FALSE(find("L4").isDownloaded());
    EXPECT_FALSE(find("L4").existMini().has_value());
    EXPECT_TRUE(find("L4").creatorName().startsWith(QStringLiteral("Emma")));
    // Names come from a Users row or an Employees row, and an email found in neither is shown as
    // itself.
    EXPECT_EQ(find("L3").creatorName(), QStringLiteral("Ann"));
    EXPECT_EQ(find("L5").creatorName(), QStringLiteral("zed@x.com"));
    EXPECT_EQ(find("L5").fileVersion(), 1);

    EXPECT_TRUE(files(QStringLiteral("T9")).empty());
    // By uid L5 is found, while L2 stays hidden by the same rule as in the task's list.
    const SDTaskFileData::Query one = SDTaskFileData::getSqlForUid(QStringLiteral("L5"));
    EXPECT_TRUE(SDTaskFileData::fetchOne(*queue, one.sql, one.args).has_value());
    const SDTaskFileData::Query hidden = SDTaskFileData::getSqlForUid(QStringLiteral("L2"));
    EXPECT_FALSE(SDTaskFileData::fetchOne(*queue, hidden.sql, hidden.args).has_value());
}
