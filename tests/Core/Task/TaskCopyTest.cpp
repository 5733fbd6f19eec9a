/*
 * Tests how a task is copied. Task::convertCardToTask stores a card as a new task, copyTask and
 * copyNotMyTask build a copy of my own task or of someone else's, and partlyCopyTask prepares a
 * copy and its attachment plans without writing anything. The TaskTest fixture supplies the queue,
 * the data folder, settings, a cache sink that records its calls, and helpers that store tasks,
 * attach files and count rows. The copy helper builds and inserts a copy in one queue call, and
 * the tests check which fields carry over, which are reset, and which attachments are copied or
 * left out.
 */
#include "Core/Database/Database.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskPartlyCopy.h"

#include "Core/Records/LogCapture.h"
#include "TaskTestSupport.h"

#include <QRegularExpression>

using namespace velmora;
using namespace velmora::test;

namespace {

class TaskCopyTest : public TaskTest
{
protected:
    // Builds the copy with copyTask when mine is true and with copyNotMyTask otherwise, then
    // inserts it, both in one sync call on the queue's database. It returns the first error from
    // either step, or else the inserted copy.
    Result<Task> copy(const Task &source, bool mine)
    {
        return queue->sync([&](Database &db) -> Result<Task> {
            Result<Task> c
                = mine ? source.copyTask(db, *folder) : source.copyNotMyTask(db, *folder);
            if (!c.ok())
                return c;
            // A failed insert hands back its error, which turns the Result<void> into a failed
            // Result<Task>.
            if (Result<void> r = c->insert(db); !r.ok())
                return r.error();
            return c;
        });
    }
};

// Returns true only for an 8-4-4-4-12 hex uid in upper case, so a lower-case uid fails.
bool isUpperUuid(const QString &uid)
{
    // The pattern is static, so it is compiled once and reused by every call.
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return re.match(uid).hasMatch();
}

} // namespace

TEST_F(TaskCopyTest, ACardBecomesAStoredTaskAtTheConfiguredEnd)
{
    struct Case
    {
        const char *name;
        std::vector<double> topLevel;
        bool toBottom;
        double want;
    };
    // The top-level orders are 1 and 7. Adding to the bottom gives 8, adding to the top gives 0,
    // and with no top-level task the card gets 1.
    const std::vector<Case> cases = {
        { "to the bottom", { 1, 7 }, true, 8 },
        { "to the top", { 1, 7 }, false, 0 },
        { "first task", {}, true, 1 },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from Tasks"));
        for (double v : c.topLevel)
            store(task(QStringLiteral("TOP") + QString::number(v), std::nullopt, v));
        // SUB sits under TOP1 with order 100. If subtasks were counted, the bottom case would give
        // 101 instead of 8.
        store(task(QStringLiteral("SUB"), QStringLiteral("TOP1"), 100));
        // The addingTasksToBottom setting picks which end of the list the card goes to.
        settings->setValue(c.toBottom, SETTINGS_KEY::addingTasksToBottom);
        // The sink is cleared so that only the conversion's own calls are checked.
        sink.calls.clear();

        const QString uid = QStringLiteral("CARD-TASK-%1").arg(++n);
        Task fromCard(uid, QStringLiteral("From card"), kMe);
        ASSERT_TRUE(Task::convertCardToTask(*queue, fromCard, QStringLiteral("CARD-1")));
        const Task stored = load(uid);
        EXPECT_EQ(stored.orderNew(), c.want);
        EXPECT_EQ(stored.comment(), QStringLiteral("vl://card?{CARD-1}"));
        EXPECT_TRUE(stored.isReaded());
        EXPECT_EQ(stored.performerEmail(), kMe);
        EXPECT_TRUE(stored.performerIsCurrentUser());
        // The performer e-mail is set to me, yet existPerformer is false, and the stored row has
        // usn 0.
        EXPECT_FALSE(stored.existPerformer());
        EXPECT_EQ(stored.usn(), 0);
        EXPECT_EQ(sink.ops(), QStringList { QStringLiteral("addNewTask") });
        // The single addNewTask call must carry true as its value.
        EXPECT_TRUE(sink.calls.front().value.toBool()) << "inside the block";
    }
}

TEST_F(TaskCopyTest, AConversionWhoseInsertFailsNeverReachesTheCache)
{
    // A task with uid DUP is already stored, so the card's insert under the same uid fails.
    store(task(QStringLiteral("DUP")));
    Task fromCard(QStringLiteral("DUP"), QStringLiteral("Same uid"), kMe);
    LogCapture log;
    // The failure yields false, logs exactly one error, sends nothing to the cache and leaves only
    // the one existing row.
    EXPECT_FALSE(Task::convertCardToTask(*queue, fromCard, QStringLiteral("CARD")));
    EXPECT_TRUE(sink.addedTasks.empty());
    EXPECT_EQ(log.count(Log::Level::Error), 1);
    EXPECT_EQ(count(QStringLiteral("Tasks")), 1);
}

TEST_F(TaskCopyTest, ACopyOfMyTaskHasItsOwnAttachmentsAndUntickedList)
{
    // The source carries every field a copy may keep or reset, plus two attachments, so a single
    // copy shows both kinds of field.
    Task source = task(QStringLiteral("SRC"), QStringLiteral("PARENT"), 4.5);
    source.setStatus(TASK_STATUS::IN_WORK);
    source.setPerformerEmail(kOther);
    source.setTagUidsStr(QStringLiteral("T1..T2"));
    source.setMarkerUid(QStringLiteral("M"));
    source.setProjectUid(QStringLiteral("P"));
    source.setComment(QStringLiteral("Comment"));
    source.setCheckList(QStringLiteral("1\nfirst\n\n0\nsecond\n\n1\nthird"));
    source.setTermBegin(utc(2024, 3, 1, 9));
    source.setTermEnd(utc(2024, 3, 1, 10));
    source.setCreateTime(utc(2023, 12, 31, 8));
    source.setSeriesType(1);
    source.setSeriesAfterCount(3);
    source.setSeriesUsn(9);
    source = store(source);
    attach(QStringLiteral("SRC"), QStringLiteral("F1"), QStringLiteral("a.pdf"));
    attach(QStringLiteral("SRC"), QStringLiteral("F2"), QStringLiteral("b.png"));

    Result<Task> first = copy(source, true);
    ASSERT_TRUE(first.ok()) << first.error().detail.toStdString();
    const Task &c = *first;
    EXPECT_TRUE(isUpperUuid(c.uid()));
    EXPECT_EQ(c.name(), source.name());
    EXPECT_EQ(c.customerEmail(), kMe);
    EXPECT_EQ(c.status(), TASK_STATUS::IN_WORK);
    EXPECT_FALSE(c.performerEmail().has_value());
    EXPECT_EQ(c.tagUidsStr(), QStringLiteral("T1..T2"));
    EXPECT_EQ(c.markerUid(), QStringLiteral("M"));
    EXPECT_EQ(c.parentUid(), QStringLiteral("PARENT"));
    EXPECT_EQ(c.orderNew(), 4.5);
    EXPECT_EQ(c.createTime(), utc(2023, 12, 31, 8));
    // Each box is reset to 0, as Task::untickedCheckList does, while the names stay.
    EXPECT_EQ(c.checkList(), QStringLiteral("0\nfirst\n\n0\nsecond\n\n0\nthird"));
    EXPECT_TRUE(c.isReaded());
    EXPECT_FALSE(c.existPerformer());
    EXPECT_EQ(c.seriesType(), 1);
    EXPECT_EQ(c.seriesAfterCount(), 3);
    // seriesUsn and usn go to 0, while the series type and count are kept.
    EXPECT_EQ(c.seriesUsn(), 0);
    EXPECT_EQ(c.usn(), 0);
    // The copy is the next row inserted after the source, so its id is one higher.
    EXPECT_EQ(c.id(), source.id().value() + 1);

    const QStringList copied = fileUidsOf(c.uid());
    ASSERT_EQ(copied.size(), 2);
    // The copies are expected in the order a.pdf, then b.png, matching F1 and F2.
    for (int i = 0; i < 2; ++i) {
        const QString name = i == 0 ? QStringLiteral("a.pdf") : QStringLiteral("b.png");
        const QString original = i == 0 ? QStringLiteral("F1") : QStringLiteral("F2");
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(isUpperUuid(copied[i]));
        // Each copy gets its own uid, the same bytes as the source's file, a file on disk and a
        // files row with usn 0.
        EXPECT_EQ(fileBytes(copied[i], name), fileBytes(original, name));
        EXPECT_TRUE(fileOnDisk(copied[i], name, true));
        EXPECT_EQ(count(QStringLiteral("files"),
                      QStringLiteral("uid = ? and usn = 0 and fileName = ?"), { copied[i], name }),
            1);
    }
    EXPECT_EQ(fileUidsOf(QStringLiteral("SRC")), (QStringList { "F1", "F2" }))
        << "the source keeps its own";

    // A task without a check list gives its copy an empty one; copies stored one after the
    // other get consecutive ids.
    Task plain = store(task(QStringLiteral("PLAIN")));
    Result<Task> second = copy(plain, true);
    ASSERT_TRUE(second.ok());
    // A source with no check list gives the copy an empty string, not nullopt.
    EXPECT_EQ(second->checkList(), QString());
    Result<Task> third = copy(plain, true);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->id(), second->id().value() + 1);
    // A source without attachments gives a copy without any.
    EXPECT_TRUE(fileUidsOf(second->uid()).isEmpty());
}

TEST_F(TaskCopyTest, ACopyOfSomeoneElsesTaskBecomesMine)
{
    Task source = task(QStringLiteral("THEIRS"), std::nullopt, 1, kOther);
    source.setTagUidsStr(QStringLiteral("T1"));
    source.setMarkerUid(QStringLiteral("RED"));
    source.setProjectUid(QStringLiteral("P"));
    source.setCheckList(QStringLiteral("1\ndone"));
    source = store(source);
    Result<Task> c = copy(source, false);
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c->tagUidsStr().has_value());
    EXPECT_EQ(c->markerUid(), QStringLiteral("default"));
    EXPECT_EQ(c->projectUid(), QStringLiteral("P"));
    EXPECT_EQ(c->customerEmail(), kMe);
    EXPECT_TRUE(c->customerIsCurrentUser());
    EXPECT_TRUE(c->performerIsCurrentUser());
    // Unlike a copy of my own task, the check list is dropped rather than unticked.
    EXPECT_FALSE(c->checkList().has_value());
}

TEST_F(TaskCopyTest, AttachmentsThatCannotBeCopiedSafelyAreLeftOut)
{
    Task source = store(task(QStringLiteral("SRC")));
    attach(QStringLiteral("SRC"), QStringLiteral("GOOD"), QStringLiteral("good.txt"));
    attach(QStringLiteral("SRC"), QStringLiteral("ESCAPE"), QStringLiteral("../x"), false);
    attach(
        QStringLiteral("SRC"), QStringLiteral("ELSEWHERE"), QStringLiteral("/etc/passwd"), false);
    // There are four attachments: good.txt, a relative name climbing out of its folder, an
    // absolute path, and never.txt.
    attach(QStringLiteral("SRC"), QStringLiteral("NEVER"), QStringLiteral("never.txt"), false);
    // A link whose file row never arrived.
    exec(QStringLiteral("insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, "
                        "fileSize) values ('L-ROWLESS', 'SRC', 'ROWLESS', ?, 'rowless.txt', 5)"),
        { kMe });
    // A file beside the data folder that "../x" would reach.
    QFile outside(folder->rootPath() + QStringLiteral("/x"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("outside");
    outside.close();
    LogCapture log;

    QStringList leftOut;
    Result<Task> c = queue->sync([&](Database &db) -> Result<Task> {
        // leftOut collects the names of the attachments the copy goes without.
        Result<Task> made = source.copyTask(db, *folder, &leftOut);
        if (made.ok())
            if (Result<void> r = made->insert(db); !r.ok())
                return r.error();
        return made;
    });
    ASSERT_TRUE(c.ok());
    // Every attachment the copy goes without is named, for the user to be told.
    leftOut.sort();
    // The two path names, never.txt and the link without a files row are all left out, and the
    // copy still succeeds.
    EXPECT_EQ(leftOut,
        (QStringList { "../x", "/etc/passwd", "never.txt", "rowless.txt" }));
    const QStringList copied = fileUidsOf(c->uid());
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(
        fileBytes(copied.front(), QStringLiteral("good.txt")), QByteArray("bytes of good.txt"));
    // Of the five rows, only one is new: the row for the copy of good.txt.
    EXPECT_EQ(count(QStringLiteral("files")), 5) << "only the good attachment was copied";
    // At least two warnings are logged while copying.
    EXPECT_GE(log.count(Log::Level::Warning), 2);

    queue->sync([&](Database &db) {
        // partlyCopyTask plans the same single attachment and names the same left-out files as
        // copyTask.
        Result<TaskPartlyCopy> partly = source.partlyCopyTask(db, *folder);
        ASSERT_TRUE(partly.ok());
        ASSERT_EQ(partly->attachments.size(), 1u);
        EXPECT_EQ(partly->attachments.front().sourceFileUid, QStringLiteral("GOOD"));
        QStringList partlyLeftOut = partly->leftOutFiles;
        partlyLeftOut.sort();
        EXPECT_EQ(partlyLeftOut, leftOut);
    });
}

TEST_F(TaskCopyTest, APartialCopyWritesNothing)
{
    Task source = task(QStringLiteral("SRC"));
    source.setComment(QStringLiteral("c"));
    source.setMarkerUid(QStringLiteral("M"));
    source.setTagUidsStr(QStringLiteral("T"));
    source.setProjectUid(QStringLiteral("P"));
    source.setSeriesType(2);
    source.setStatus(TASK_STATUS::COMPLETED);
    source = store(source);
    Task bare = store(task(QStringLiteral("BARE")));
    attach(QStringLiteral("SRC"), QStringLiteral("F1"), QStringLiteral("a.txt"));

    queue->sync([&](Database &db) {
        Result<TaskPartlyCopy> partly = source.partlyCopyTask(db, *folder);
        ASSERT_TRUE(partly.ok());
        // The partial copy keeps the customer, comment, marker, tags, project and series type. It
        // starts the status at NOT_BEGIN and has no id yet.
        const Task &c = partly->newTask;
        EXPECT_EQ(c.customerEmail(), source.customerEmail());
        EXPECT_EQ(c.comment(), QStringLiteral("c"));
        EXPECT_EQ(c.markerUid(), QStringLiteral("M"));
        EXPECT_EQ(c.tagUidsStr(), QStringLiteral("T"));
        EXPECT_EQ(c.projectUid(), QStringLiteral("P"));
        EXPECT_EQ(c.seriesType(), 2);
        EXPECT_EQ(c.status(), TASK_STATUS::NOT_BEGIN);
        EXPECT_FALSE(c.id().has_value());
        ASSERT_EQ(partly->attachments.size(), 1u);
        // Each planned attachment targets root/newFileUid/fileName in the data folder.
        EXPECT_EQ(partly->attachments.front().paths.fileDestination,
            folder->rootPath() + QLatin1Char('/') + partly->attachments.front().newFileUid
                + QStringLiteral("/a.txt"));

        // A task without attachments plans none.
        Result<TaskPartlyCopy> none = bare.partlyCopyTask(db, *folder);
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none->attachments.empty());
    });
    // Afterwards only the source's rows and its one file folder exist, so the partial copies wrote
    // nothing.
    EXPECT_EQ(count(QStringLiteral("files")), 1);
    EXPECT_EQ(count(QStringLiteral("TaskFiles")), 1);
    EXPECT_EQ(QDir(folder->rootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}
