/*
 * Tests the record layer, partly in memory and partly against a freshly prepared SQLite database.
 * It covers change counters and hooks on setters, building and flattening trees, decoding rows of
 * several tables, the DbAccess helpers' error handling, merging server maps into rows, and mapping
 * server JSON through each meta's updateDic. The database tests use RecordBasicsTest, whose SetUp
 * opens a queue, prepares the schema and installs it as the shared queue that the static fetch and
 * write calls use. The plain TEST cases need no database. ProbeTag reuses the tags table's meta
 * while counting hook calls, and node and uidsOf turn trees into short uid:level lists.
 */
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/DbAccess.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/RecordInt.h"
#include "Core/Records/SDUserData.h"
#include "Core/Records/Tag.h"
#include "Core/Records/User.h"
#include "Core/Task/Task.h"
#include "Core/Utils/Utils.h"

#include "Core/Records/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// A tree record of the tags table that counts its hook calls.
class ProbeTag : public Record<ProbeTag, EntityForGrouping>
{
public:
    // Borrowing Tag's meta makes ProbeTag read and write the tags table, which is why
    // calcNextOrderInt on a ProbeTag looks at tags rows in the order test.
    static const Tag::Meta &meta() { return Tag::meta(); }
    ProbeTag(const QString &uid, const QString &name) : Record(uid, name) {}
    explicit ProbeTag(DecodeTag tag) : Record(tag) {}
    // Each counter rises once per call of its hook; the change-rule test uses them to prove that
    // setting an equal value calls no hook.
    int nameHooks = 0;
    int commentHooks = 0;

protected:
    void nameUpdated() override { ++nameHooks; }
    void commentUpdated() override { ++commentHooks; }
};

using Node = std::shared_ptr<ProbeTag>;

// Records start collapsed, and treeItemsFlatArr hides the children of collapsed nodes. Without
// setCollapsed(false), every flattened tree would show only its roots. A null parent leaves
// parentUid unset.
Node node(const char *uid, const char *parent = nullptr)
{
    auto n = std::make_shared<ProbeTag>(QString::fromLatin1(uid), QStringLiteral("n"));
    if (parent)
        n->setParentUid(QString::fromLatin1(parent));
    n->setCollapsed(false);
    return n;
}

// Renders each node as uid:level, e.g. a child of a root as "B:1", so one list comparison checks
// both order and depth.
QStringList uidsOf(const std::vector<Node> &nodes)
{
    QStringList out;
    for (const Node &n : nodes)
        out << n->uid() + QLatin1Char(':') + QString::number(n->level());
    return out;
}

class RecordBasicsTest : public ::testing::Test
{
protected:
    // Opens the database in the test's temp dir, prepares its schema, then installs the queue for
    // the static record calls. A failed step aborts SetUp so no test body runs on a half-built
    // database.
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
    }

    // Runs one statement synchronously and fails the test with the SQL and the error detail when
    // it does not succeed.
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    // Returns the first value of the query, or an invalid QVariant when the query fails, so a
    // failure shows up as a mismatch in the caller's expectation.
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    // Declared first so it is destroyed last, after the installer and the queue that keep the
    // database file inside it open.
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
};

} // namespace

// Setting the stored name again leaves nameUsn at 0, usn at 9 and the hook uncalled. A different
// name raises nameUsn from 0 to 1, resets usn from 9 to 0 and calls nameUpdated once.
TEST(RecordChangeRule, ADifferentValueRaisesItsCounterOnceAndMarksTheRecord)
{
    ProbeTag tag(QStringLiteral("T"), QStringLiteral("Old"));
    tag.setUsn(9);
    tag.setName(QStringLiteral("Old"));
    EXPECT_EQ(tag.nameUsn(), 0);
    EXPECT_EQ(tag.usn(), 9);
    EXPECT_EQ(tag.nameHooks, 0);
    tag.setName(QStringLiteral("New"));
    EXPECT_EQ(tag.nameUsn(), 1);
    EXPECT_EQ(tag.usn(), 0);
    EXPECT_EQ(tag.nameHooks, 1);

    tag.setUsn(9);
    tag.setComment(QString()); // absent → empty text is a change
    EXPECT_EQ(tag.commentUsn(), 1);
    EXPECT_EQ(tag.usn(), 0);
    // A second empty comment equals the stored one, so commentUsn stays 1 and commentHooks stays
    // 1.
    tag.setComment(QString());
    EXPECT_EQ(tag.commentUsn(), 1);
    EXPECT_EQ(tag.commentHooks, 1);

    // The parent starts unset, so setting nullopt is no change and parentUidUsn stays 0.
    tag.setParentUid(std::nullopt);
    EXPECT_EQ(tag.parentUidUsn(), 0);
    tag.setParentUid(QStringLiteral("P"));
    EXPECT_EQ(tag.parentUidUsn(), 1);

    // The order starts at 0, so setOrder(0) changes nothing. The counter is then put at its
    // ceiling to probe the increment at the upper limit.
    tag.setOrder(0);
    EXPECT_EQ(tag.orderUsn(), 0);
    tag.setOrderUsn(std::numeric_limits<qint32>::max());
    tag.setOrder(4);
    EXPECT_EQ(tag.orderUsn(), std::numeric_limits<qint32>::max()); // held, never wrapped

    // The grouping marks and the collapsed state have plain setters.
    tag.setUsn(9);
    // Neither setIsFavorite(false) nor either toggle may raise a field counter or reset usn from
    // 9, and each toggle reports success.
    tag.setIsFavorite(false);
    EXPECT_TRUE(tag.switchCollaplsed());
    EXPECT_TRUE(tag.switchCollaplsed());
    EXPECT_EQ(tag.isFavoriteUsn(), 0);
    EXPECT_EQ(tag.collapsedUsn(), 0);
    EXPECT_EQ(tag.usn(), 9);
    EXPECT_TRUE(tag.collapsed()); // a new record starts collapsed; toggled twice it is again
}

// A is the only root. The flat list is depth-first with children in input order, so D under B
// comes before C. Collapsing B hides D but keeps B listed; collapsing A hides all below it.
TEST(RecordTree, BuildsLevelsAndFlattensTheVisibleRecords)
{
    Node a = node("A"), b = node("B", "A"), c = node("C", "A"), d = node("D", "B");
    std::vector<Node> roots = EntityHasChildren::createTree(std::vector<Node>{a, b, c, d});
    EXPECT_EQ(uidsOf(roots), QStringList{QStringLiteral("A:0")});
    EXPECT_EQ(uidsOf(EntityHasChildren::treeItemsFlatArr(roots)), (QStringList{"A:0", "B:1", "D:2", "C:1"}));
    b->setCollapsed(true);
    EXPECT_EQ(uidsOf(EntityHasChildren::treeItemsFlatArr(roots)), (QStringList{"A:0", "B:1", "C:1"}));
    a->setCollapsed(true);
    EXPECT_EQ(uidsOf(EntityHasChildren::treeItemsFlatArr(roots)), (QStringList{"A:0"}));
}

TEST(RecordTree, OddParentsMakeRootsOrStayOutWithoutLeaking)
{
    // Each case lists records as uid and parent pairs, with a null parent meaning none, plus the
    // uid:level list treeItemsFlatArr must produce.
    struct Case
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> records; // uid, parent
        QStringList flat;
    };
    // A parent naming no record, or the empty string, makes a root. A self parent or the ring A
    // and B keeps those records out, and D below the ring is out too. With P listed twice, K joins
    // the second P, giving P:0, P:0, K:1.
    const Case cases[] = {
        {"unknown parent and empty parent are roots", {{"A", "ZZ"}, {"B", ""}, {"C", nullptr}}, {"A:0", "B:0", "C:0"}},
        {"own parent: in no tree", {{"A", "A"}, {"B", nullptr}}, {"B:0"}},
        {"parent ring: in no tree", {{"A", "B"}, {"B", "A"}, {"C", nullptr}, {"D", "A"}}, {"C:0"}},
        {"same uid twice: children join the later one", {{"P", nullptr}, {"K", "P"}, {"P", nullptr}}, {"P:0", "P:0", "K:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Node> list;
        for (const auto &[uid, parent] : c.records)
            list.push_back(node(uid, parent));
        // Weak pointers watch each node without keeping it alive. Once roots and list are gone, a
        // node still alive can only be held by references among the nodes themselves.
        std::vector<std::weak_ptr<ProbeTag>> watch(list.begin(), list.end());
        {
            // roots lives in its own block so it is released before the expiry check.
            std::vector<Node> roots = EntityHasChildren::createTree(list);
            EXPECT_EQ(uidsOf(EntityHasChildren::treeItemsFlatArr(roots)), c.flat);
        }
        list.clear();
        for (const auto &w : watch)
            EXPECT_TRUE(w.expired()); // no ring of shared records survives
    }
}

// Every column, counters and idsPath included, must survive fetchOneWithUid and updateInDB. The
// whole row is read before and after and compared.
TEST_F(RecordBasicsTest, ARowReadAndWrittenBackIsUnchanged)
{
    exec(QStringLiteral("INSERT INTO tags (uid, usn, name, nameUsn, orderInt, parentUid, comment, idsPath, isFavorite, "
                        "isShowUsn, creatorEmail) VALUES ('T1', 4, 'Name', 2, 7, 'P', 'c', 'x/y', 1, 3, 'a@x')"));
    const QString all = QStringLiteral("SELECT * FROM tags WHERE uid = 'T1'");
    // The double dereference unwraps the Result and then the optional row; both must hold values
    // since T1 was just inserted.
    const Row before = queue->sync([&](Database &db) { return **db.fetchOne(all); });
    std::optional<Tag> tag = Tag::fetchOneWithUid(QStringLiteral("T1"));
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->parentUid(), std::optional<QString>(QStringLiteral("P")));
    EXPECT_EQ(tag->idsPath(), QStringLiteral("x/y"));
    EXPECT_TRUE(tag->updateInDB());
    const Row after = queue->sync([&](Database &db) { return **db.fetchOne(all); });
    EXPECT_EQ(before, after);
}

TEST_F(RecordBasicsTest, GroupingMarksKeepTheirThreeStates)
{
    // isShow is NULL, isGroup is 0 and isFavorite is left to its default, covering absent, false
    // and absent by default.
    exec(QStringLiteral("INSERT INTO projects (uid, name, creatorEmail, isShow, isGroup) VALUES ('P1', 'p', 'a@x', NULL, 0)"));
    std::optional<Project> project = Project::fetchOneWithUid(QStringLiteral("P1"));
    ASSERT_TRUE(project.has_value());
    EXPECT_FALSE(project->isShow().has_value());
    EXPECT_EQ(project->isGroup(), std::optional<bool>(false));
    EXPECT_FALSE(project->isFavorite().has_value());
    EXPECT_TRUE(project->collapsed());
    // Encoding turns an absent mark into an invalid QVariant, which stays distinct from false.
    SDRecord::ColumnValues values;
    project->encode(values);
    EXPECT_FALSE(values.value(QStringLiteral("isShow")).isValid());
    EXPECT_EQ(values.value(QStringLiteral("isGroup")), QVariant(false));
}

// The text 'many' sits in the nameUsn column of BAD. Decoding that row fails, so fetchAll returns
// only GOOD and logs one error, and a lookup of BAD finds nothing.
TEST_F(RecordBasicsTest, ARowOfTheWrongKindIsSkippedAndLogged)
{
    test::LogCapture log;
    exec(QStringLiteral("INSERT INTO tags (uid, name, creatorEmail) VALUES ('GOOD', 'n', 'a@x')"));
    exec(QStringLiteral("INSERT INTO tags (uid, name, creatorEmail, nameUsn) VALUES ('BAD', 'n', 'a@x', 'many')"));
    const std::vector<Tag> tags = Tag::fetchAll(QStringLiteral("select * from tags order by uid"));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].uid(), QStringLiteral("GOOD"));
    EXPECT_EQ(log.count(Log::Level::Error), 1);
    EXPECT_FALSE(Tag::fetchOneWithUid(QStringLiteral("BAD")).has_value());
}

// On an empty markers table the next order is 1 and orderUsn rises to 1. After rows with orders 3
// and 7 it is 7 + 1 = 8, with orderUsn 2. A third call lands on 8 again and changes nothing.
TEST_F(RecordBasicsTest, NextOrderIsOneMoreThanTheLastRootPosition)
{
    Marker marker{SDRecord::DecodeTag{}};
    EXPECT_TRUE(marker.calcNextOrderInt(true));
    EXPECT_EQ(marker.order(), 1);
    EXPECT_EQ(marker.orderUsn(), 1);
    exec(QStringLiteral("INSERT INTO markers (uid, name, creatorEmail, orderInt) VALUES ('M1', 'a', 'a@x', 3), ('M2', 'b', "
                        "'a@x', 7)"));
    EXPECT_TRUE(marker.calcNextOrderInt(false));
    EXPECT_EQ(marker.order(), 8);
    EXPECT_EQ(marker.orderUsn(), 2);
    marker.setUsn(4);
    EXPECT_TRUE(marker.calcNextOrderInt(true)); // same position: counter and usn stay
    EXPECT_EQ(marker.orderUsn(), 2);
    EXPECT_EQ(marker.usn(), 4);

    // For tags only NULL-parent rows count as roots. R at 2 counts, while C, a child of R, and E,
    // with an empty-string parent, do not. So the next order is 2 + 1 = 3 even though 50 and 60
    // are larger.
    exec(QStringLiteral("INSERT INTO tags (uid, name, creatorEmail, orderInt, parentUid) VALUES ('R', 'r', 'a@x', 2, NULL), "
                        "('C', 'c', 'a@x', 50, 'R'), ('E', 'e', 'a@x', 60, '')"));
    ProbeTag tag(QStringLiteral("NEW"), QStringLiteral("n"));
    EXPECT_TRUE(tag.calcNextOrderInt(true));
    EXPECT_EQ(tag.order(), 3);
}

TEST_F(RecordBasicsTest, SavedCollapsedStateIsWrittenAlone)
{
    // The stored collapsed is 1. switchCollaplsed(true) writes 0 to the row, and the zero sum of
    // collapsedUsn and usn shows neither counter moved.
    exec(QStringLiteral("INSERT INTO tags (uid, name, creatorEmail, collapsed) VALUES ('T', 'n', 'a@x', 1)"));
    std::optional<Tag> tag = Tag::fetchOneWithUid(QStringLiteral("T"));
    ASSERT_TRUE(tag.has_value());
    EXPECT_TRUE(tag->switchCollaplsed(true));
    EXPECT_EQ(value(QStringLiteral("SELECT collapsed FROM tags WHERE uid = 'T'")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT collapsedUsn + usn FROM tags WHERE uid = 'T'")).toInt(), 0);
}

// An empty table gives a present, empty list and no log. A malformed query gives nullopt or empty
// and one error. max() over empty Tasks yields NULL, which fetchOne<double> turns into nullopt
// without logging, so the next three broken queries take the count from 1 to 4.
TEST_F(RecordBasicsTest, AccessHelpersTurnDatabaseErrorsIntoEmptyResults)
{
    test::LogCapture log;
    std::optional<QList<QString>> none = DbAccess::fetchAll<QString>(QStringLiteral("select uid from tags"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_FALSE(DbAccess::fetchAll<QString>(QStringLiteral("selec uid frm tags")).has_value());
    EXPECT_EQ(log.count(Log::Level::Error), 1);
    EXPECT_FALSE(DbAccess::fetchOne<double>(QStringLiteral("select max(orderNew) from Tasks")).has_value());
    EXPECT_TRUE(Tag::fetchAll(QStringLiteral("selec * frm tags")).empty());
    EXPECT_FALSE(Tag::fetchOne(QStringLiteral("selec * frm tags")).has_value());
    EXPECT_FALSE(DbAccess::fetchOneRow(QStringLiteral("selec 1")).has_value());
    EXPECT_EQ(log.count(Log::Level::Error), 4);
    // Empty inputs get empty results and add no log entry.
    EXPECT_TRUE(Tag::fetchAllWithUids({}).empty());
    EXPECT_FALSE(Tag::fetchOneWithUid(std::nullopt).has_value());

    // A successful insert assigns an id. The twin fails the uid constraint, keeps no id and logs
    // the fifth error. Updating after the row was deleted fails, logs the sixth, and re-creates
    // nothing.
    User first(QStringLiteral("U1"), QStringLiteral("u@x"), QStringLiteral("Ann"));
    EXPECT_TRUE(first.insertToDB());
    EXPECT_TRUE(first.id().has_value());
    User twin(QStringLiteral("U1"), QStringLiteral("v@x"), QStringLiteral("Bob"));
    EXPECT_FALSE(twin.insertToDB()); // uid is unique
    EXPECT_FALSE(twin.id().has_value());
    exec(QStringLiteral("DELETE FROM users"));
    first.setTitle(QStringLiteral("Changed"));
    EXPECT_FALSE(first.updateInDB()); // its row is gone
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM users")).toInt(), 0);
    EXPECT_EQ(log.count(Log::Level::Error), 6);
}

TEST_F(RecordBasicsTest, DayNumbersComeBackInAscendingOrder)
{
    // Five tasks get day numbers 739000, 738990, 739000, 739010 and 0. The between filter drops 0
    // and group by merges the two 739000 rows, leaving three values ascending.
    for (int i = 0; i < 5; ++i)
        exec(QStringLiteral("INSERT INTO Tasks (uid, name, customerEmail, createTime, name_lc, ordinalDayInEra) VALUES (?, "
                            "'n', 'a@x', '2024-01-01 00:00:00.000', 'n', ?)"),
             {QStringLiteral("T%1").arg(i), QList<int>{739000, 738990, 739000, 739010, 0}[i]});
    const std::vector<RecordInt> days = RecordInt::fetchAll(
        QStringLiteral("select ordinalDayInEra from tasks where ordinalDayInEra between ? and ? group by ordinalDayInEra "
                       "order by ordinalDayInEra"),
        {738000, 740000});
    QList<int> numbers;
    for (const RecordInt &d : days)
        numbers << d.ordinalDayInEra();
    EXPECT_EQ(numbers, (QList<int>{738990, 739000, 739010}));
}

TEST_F(RecordBasicsTest, UserDataCarriesThePhotoPathOrNone)
{
    // The UPDATE relies on a UserPhotos row existing for current_user once the users are inserted;
    // without one it changes nothing and the path check fails. U2's photo row is removed so the
    // second lookup has none.
    exec(QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('current_user', 'me@x', 'Me'), ('U2', 'u@x', 'Bob')"));
    exec(QStringLiteral("UPDATE UserPhotos SET pathToFile = 'current_user.png' WHERE userUid = 'current_user'"));
    exec(QStringLiteral("DELETE FROM UserPhotos WHERE userUid = 'U2'"));

    const SDUserData::Query me = SDUserData::getSql(QStringLiteral("current_user"));
    EXPECT_TRUE(me.sql.endsWith(QStringLiteral("where u.uid = ?")));
    EXPECT_EQ(me.args, QVariantList{QStringLiteral("current_user")});
    // getSql yields the SQL and its argument list separately, and fetchOne runs them together.
    std::optional<SDUserData> user = SDUserData::fetchOne(me.sql, me.args);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->pathToFile(), std::optional<QString>(QStringLiteral("current_user.png")));
    EXPECT_EQ(user->title(), QStringLiteral("Me"));

    const SDUserData::Query other = SDUserData::getSql(QStringLiteral("U2"));
    std::optional<SDUserData> withoutPhoto = SDUserData::fetchOne(other.sql, other.args);
    ASSERT_TRUE(withoutPhoto.has_value());
    // A user without a photo row still comes back, only with pathToFile absent.
    EXPECT_FALSE(withoutPhoto->pathToFile().has_value());
    EXPECT_EQ(withoutPhoto->login(), QStringLiteral("u@x"));

    // The uid text contains quotes and an always-true condition. It travels in args and is
    // compared as one value, so no user matches.
    const SDUserData::Query hostile = SDUserData::getSql(QStringLiteral("x' or '1'='1"));
    EXPECT_FALSE(SDUserData::fetchOne(hostile.sql, hostile.args).has_value());
}

TEST_F(RecordBasicsTest, MergedRowsNeverStoreWhatTheReadersCannotRead)
{
    test::LogCapture log;
    // A new tag from the server: its record counter and a field counter are no integers, a key
    // names no column, and the required name came empty.
    QVariantMap res{{QStringLiteral("uid"), QStringLiteral("T1")},
                    {QStringLiteral("usn"), QStringLiteral("12")},
                    {QStringLiteral("name"), SDRecord::nullValue()},
                    {QStringLiteral("nameUsn"), QStringLiteral("NaN")},
                    {QStringLiteral("collapsed"), SDRecord::nullValue()},
                    {QStringLiteral("creatorEmail"), QStringLiteral("a@x")},
                    {QStringLiteral("nosuchcolumn"), QStringLiteral("x")},
                    {QStringLiteral("comment"), SDRecord::nullValue()}};
    // The expectations below show the effect of each input. The usn text 12 becomes 12 and a null
    // name is stored as empty text. The NaN nameUsn is left out, keeping 0. A null collapsed keeps
    // the collapsed default, a null comment stays absent, and the unknown key is dropped. Two
    // warnings and one error are logged.
    Result<void> inserted = queue->sync([&](Database &db) { return Tag::meta().insertMerged(db, res); });
    ASSERT_TRUE(inserted.ok()) << inserted.error().detail.toStdString();
    std::optional<Tag> tag = Tag::fetchOneWithUid(QStringLiteral("T1"));
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->usn(), 12);
    EXPECT_EQ(tag->name(), QString());
    EXPECT_EQ(tag->nameUsn(), 0);
    EXPECT_TRUE(tag->collapsed());
    EXPECT_FALSE(tag->comment().has_value());
    EXPECT_EQ(log.count(Log::Level::Warning), 2);
    EXPECT_EQ(log.count(Log::Level::Error), 1);

    // An update whose nameUsn is integer text stores it as 3.
    QVariantMap update{{QStringLiteral("name"), QStringLiteral("Renamed")}, {QStringLiteral("nameUsn"), QStringLiteral("3")}};
    ASSERT_TRUE(queue->sync([&](Database &db) { return Tag::meta().updateMerged(db, QStringLiteral("T1"), update); }).ok());
    EXPECT_EQ(Tag::fetchOneWithUid(QStringLiteral("T1"))->nameUsn(), 3);
}

// A hostile server value of a megabyte reaches the log only as an excerpt, in every message
// that names a value it could not read.
TEST_F(RecordBasicsTest, HugeServerValuesAreLoggedAsExcerpts)
{
    // "9x" followed by 1,048,576 sevens; the x keeps it from reading as a number, and the length
    // makes any full copy in a message obvious.
    const QString huge = QStringLiteral("9x") + QString(1 << 20, u'7');
    test::LogCapture log;
    QVariantMap tag{{QStringLiteral("uid"), QStringLiteral("T1")},
                    {QStringLiteral("usn"), QStringLiteral("1")},
                    {QStringLiteral("name"), QStringLiteral("n")},
                    {QStringLiteral("creatorEmail"), QStringLiteral("a@x")},
                    {QStringLiteral("nameUsn"), huge}};
    // The tag insert exercises the integer column warning.
    ASSERT_TRUE(queue->sync([&](Database &db) { return Tag::meta().insertMerged(db, tag); }).ok());
    // A number column; the row need not exist for the value to be judged.
    QVariantMap task{{QStringLiteral("orderNew"), huge}};
    // Task's orderNew exercises the number column warning; the update succeeds although the uid
    // matches no row.
    ASSERT_TRUE(queue->sync([&](Database &db) {
        return Task::meta().updateMerged(db, QStringLiteral("NO-SUCH-TASK"), task);
    }).ok());
    // A huge usn_name exercises the server counter warning; the result is discarded since only the
    // log is checked.
    const QJsonObject marker{{"usn", "1"}, {"Name", "n"}, {"usn_name", huge}, {"Order", "2"},
                             {"usn_order", "1"}, {"EmailCreator", "a@x"}, {"Uppercase", "0"}};
    QVariantMap res;
    const ServerRecord markerRecord(marker);
    static_cast<void>(Marker::meta().updateDic(nullptr, &markerRecord, nullptr, res, RESULT_TYPE::INSERT));
    // The record's own counter.
    QJsonObject hugeUsn = marker;
    // The second marker moves the huge value into its own usn and restores usn_name, so it adds
    // only the server usn warning.
    hugeUsn.insert(QStringLiteral("usn"), huge);
    hugeUsn.insert(QStringLiteral("usn_name"), QStringLiteral("1"));
    QVariantMap usnRes;
    const ServerRecord hugeUsnRecord(hugeUsn);
    static_cast<void>(
        Marker::meta().updateDic(nullptr, &hugeUsnRecord, nullptr, usnRes, RESULT_TYPE::INSERT));
    EXPECT_FALSE(usnRes.contains(QStringLiteral("usn")));

    // Each of the four paths logs exactly one warning, each under 400 characters and containing
    // the value's first kExcerptLength characters.
    const QStringList warnings = log.messages(Log::Level::Warning);
    EXPECT_EQ(warnings.filter(QStringLiteral("integer column")).size(), 1);
    EXPECT_EQ(warnings.filter(QStringLiteral("number column")).size(), 1);
    EXPECT_EQ(warnings.filter(QStringLiteral("server counter")).size(), 1);
    EXPECT_EQ(warnings.filter(QStringLiteral("server usn")).size(), 1);
    for (const QString &warning : warnings) {
        EXPECT_LT(warning.size(), 400) << warning.left(200).toStdString();
        EXPECT_TRUE(warning.contains(huge.left(Utils::kExcerptLength)));
    }
}

TEST_F(RecordBasicsTest, MergedIntegerTextsAreBoundAsQtReadsThem)
{
    test::LogCapture log;
    // Texts for an integer column, bound as QString::toLongLong reads them, or left out (the
    // column keeps its default, 0) when it reads none. A key in another case still finds its column
    // and the keys after it theirs.
    const char *const texts[] = {"0", "7", "007", "-0", "-12", "+5", " 7", "7 ", "123456789012345678",
                                 "1234567890123456789", "-9223372036854775808", "9223372036854775808", "-", "",
                                 "1e3", "0x10", "12a", "١٢"};
    // Each text gets its own uid, so rows never collide.
    for (size_t i = 0; i < std::size(texts); ++i) {
        const QString text = QString::fromUtf8(texts[i]);
        SCOPED_TRACE(texts[i]);
        const QString uid = QStringLiteral("T%1").arg(i);
        QVariantMap res{{QStringLiteral("uid"), uid},
                        {QStringLiteral("usn"), QStringLiteral("1")},
                        {QStringLiteral("name"), QStringLiteral("n")},
                        {QStringLiteral("BACKCOLORUSN"), QStringLiteral("4")},
                        {QStringLiteral("creatorEmail"), QStringLiteral("a@x")},
                        {QStringLiteral("nameUsn"), text}};
        ASSERT_TRUE(queue->sync([&](Database &db) { return Tag::meta().insertMerged(db, res); }).ok());
        bool ok = false;
        // The expectation comes from toLongLong itself in base 10. For example, "007" reads 7,
        // "-9223372036854775808" reads as the lowest qlonglong, and "9223372036854775808"
        // overflows, reads none and leaves 0.
        const qlonglong expected = text.toLongLong(&ok, 10);
        EXPECT_EQ(value(QStringLiteral("select nameUsn from Tags where uid = ?"), {uid}).toLongLong(), ok ? expected : 0);
        // typeof must be integer for every text, so no text is ever stored as text in the column.
        EXPECT_EQ(value(QStringLiteral("select typeof(nameUsn) from Tags where uid = ?"), {uid}).toString(),
                  QStringLiteral("integer"));
        // BACKCOLORUSN, in upper case, still reaches backColorUsn.
        EXPECT_EQ(value(QStringLiteral("select backColorUsn from Tags where uid = ?"), {uid}).toLongLong(), 4);
        EXPECT_EQ(value(QStringLiteral("select creatorEmail from Tags where uid = ?"), {uid}).toString(),
                  QStringLiteral("a@x"));
    }
    // One column under two keys: the later key in the map's order counts, in an insert and in
    // an update alike.
    QVariantMap twice{{QStringLiteral("uid"), QStringLiteral("TWICE")},
                      {QStringLiteral("usn"), QStringLiteral("1")},
                      {QStringLiteral("NAME"), QStringLiteral("upper")},
                      {QStringLiteral("name"), QStringLiteral("lower")},
                      {QStringLiteral("creatorEmail"), QStringLiteral("a@x")}};
    // QVariantMap sorts keys case-sensitively, with upper case first, so NAME precedes name and
    // "lower" is stored.
    ASSERT_TRUE(queue->sync([&](Database &db) { return Tag::meta().insertMerged(db, twice); }).ok());
    EXPECT_EQ(value(QStringLiteral("select name from Tags where uid = 'TWICE'")).toString(), QStringLiteral("lower"));
    // Sorted, the update's keys run NAME, comment, name. So "again" wins, while comment between
    // them is still written.
    QVariantMap update{{QStringLiteral("NAME"), QStringLiteral("upper")},
                       {QStringLiteral("comment"), QStringLiteral("c")},
                       {QStringLiteral("name"), QStringLiteral("again")}};
    ASSERT_TRUE(queue->sync([&](Database &db) { return Tag::meta().updateMerged(db, QStringLiteral("TWICE"), update); }).ok());
    EXPECT_EQ(value(QStringLiteral("select name from Tags where uid = 'TWICE'")).toString(), QStringLiteral("again"));
    EXPECT_EQ(value(QStringLiteral("select comment from Tags where uid = 'TWICE'")).toString(), QStringLiteral("c"));
}

// "+05" reads 5 and comes back as "5". "1.5" is no integer and 99999999999 is larger than the
// largest qint32, 2147483647, so both leave usn out. Order "2" maps to orderInt in every case.
TEST(RecordKeyMap, NewRecordsOnlyTakeARecordCounterThatReadsAsAnInteger)
{
    struct Case
    {
        const char *usn;
        QVariant expected;
    };
    for (const Case &c : {Case{"17", QStringLiteral("17")}, Case{"+05", QStringLiteral("5")}, Case{"1.5", QVariant()},
                          Case{"99999999999", QVariant()}}) {
        SCOPED_TRACE(c.usn);
        const QJsonObject dic{{"usn", QString::fromLatin1(c.usn)},
                              {"Name", "n"},
                              {"usn_name", "1"},
                              {"Order", "2"},
                              {"usn_order", "1"},
                              {"EmailCreator", "a@x"},
                              {"Uppercase", "0"}};
        QVariantMap res;
        const ServerRecord record(dic);
        // INSERT passes no database and no stored row, only the server object.
        ASSERT_TRUE(Marker::meta().updateDic(nullptr, &record, nullptr, res, RESULT_TYPE::INSERT).ok());
        EXPECT_EQ(res.value(QStringLiteral("usn")), c.expected);
        EXPECT_EQ(res.value(QStringLiteral("orderInt")), QStringLiteral("2"));
    }
}

TEST(RecordKeyMap, TreeFieldsMergeEachOnTheirOwn)
{
    // A new tag without "Collapsed" and "Comment": their merges fail and are dropped, the
    // parent is still taken; a missing name ends the mapping.
    const QJsonObject dic{{"usn", "1"},       {"Name", "n"},         {"Order", "1"}, {"UIDParent", "P"},
                          {"usn_uid_parent", "2"}, {"EmailCreator", "a@x"}};
    QVariantMap res;
    const ServerRecord record(dic);
    ASSERT_TRUE(Tag::meta().updateDic(nullptr, &record, nullptr, res, RESULT_TYPE::INSERT).ok());
    // The parent is kept even though the Collapsed merge failed.
    EXPECT_EQ(res.value(QStringLiteral("parentUid")), QStringLiteral("P"));
    EXPECT_FALSE(res.contains(QStringLiteral("collapsed")));
    QJsonObject noName = dic;
    noName.remove(QStringLiteral("Name"));
    QVariantMap failed;
    const ServerRecord noNameRecord(noName);
    EXPECT_FALSE(Tag::meta().updateDic(nullptr, &noNameRecord, nullptr, failed, RESULT_TYPE::INSERT).ok());
}
