/*
 * Checks how ParentRings finds and cuts rings of parent links in the records tables. load stores
 * tasks with settled counters (parentUidUsn 4, usn 7), so stored() flags exactly the rows a cut
 * touched, and run performs each cut inside one transaction on the database queue. Every ring case
 * goes both through breakAll, over the whole table, and through breakReachedFrom, from the given
 * uids, and both must end alike. The later tests cover a walk that reaches only some rings, a
 * counter already at its 32-bit ceiling, and rings closed by storing a move through Project, Board
 * and Task.
 */
#include "RecordsFixture.h"

#include "Core/Records/Board.h"
#include "Core/Records/ParentRings.h"
#include "Core/Records/Project.h"
#include "Core/Task/Task.h"

#include <algorithm>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Lists compared as one readable text.
std::string joined(const QStringList &lines)
{
    return lines.join(QStringLiteral(", ")).toStdString();
}

// One stored parent link; a null parent is a top-level record.
struct Link
{
    const char *uid;
    const char *parent;
};

// Tasks with their links; every parent counter at 4, every usn at 7 (settled).
class ParentRingsTest : public RecordsFixture
{
protected:
    // Clears Tasks first so each case starts from its own links only; the closing update gives
    // every row the same settled counters, so any later change to a row shows in stored() as moved
    // counters.
    void load(const std::vector<Link> &links)
    {
        exec(QStringLiteral("delete from Tasks"));
        for (const Link &l : links)
            addTask(s(l.uid), QVariant(), l.parent ? QVariant(s(l.parent)) : QVariant(), true);
        exec(QStringLiteral("update Tasks set parentUidUsn = 4, usn = 7"));
    }

    using Cut = Result<std::vector<ParentRings::Broken>>;
    // The work runs inside db.transaction on the queue and its Result comes back synchronously; a
    // failed Result carries error().detail, which the tests print.
    Cut run(const std::function<Cut(Database &)> &work)
    {
        return queue->sync([&](Database &db) { return db.transaction(work); });
    }

    // Every link as stored, "uid>parent" ("uid>" at the top), with the counters when they moved.
    QStringList stored()
    {
        QStringList out;
        const Rows rows = queue->sync([](Database &db) {
            return db.fetchAll(QStringLiteral(
                                   "select uid, parentUid, parentUidUsn, usn from Tasks order by uid"))
                .valueOr({});
        });
        for (const Row &r : rows) {
            QString line = r.text(QStringLiteral("uid")) + QLatin1Char('>')
                + r.text(QStringLiteral("parentUid"));
            // A missing value reads as -1, which never equals the settled 4 or 7, so such a row is
            // always printed with its counters.
            const qint64 counter = r.int64(QStringLiteral("parentUidUsn"), -1);
            const qint64 usn = r.int64(QStringLiteral("usn"), -1);
            // A cut row reads "A> (5, usn 0)": its parent is gone, its counter rose from 4 to 5
            // and its usn dropped to 0; settled rows print bare.
            if (counter != 4 || usn != 7)
                line += QStringLiteral(" (%1, usn %2)").arg(counter).arg(usn);
            out << line;
        }
        return out;
    }
};

// The rule, whichever way a ring is found: one pass over the table (a first sync), or walking up
// from the records a write gave a parent (a move, a small document).
TEST_F(ParentRingsTest, EachRingLosesTheLinkOfItsSmallestUidWhicheverWayItIsFound)
{
    struct Case
    {
        const char *name;
        std::vector<Link> links;
        QStringList after; // as stored()
    };
    // Expected lists are sorted by uid, like stored(). In the ring of three (C>A, B>C, A>B) the
    // smallest uid is A, so only A's link goes; in the tail case R1, R2 and R3 form the ring and
    // R1 is cut, while T1 and T2, which only lead into it, keep theirs. Byte order decides the
    // smallest: "B" (0x42) sorts before "b" (0x62), and the first byte of the two-byte text is
    // above every ASCII byte, so "z" is cut there.
    const Case cases[] = {
        { "a chain has no ring", { { "A", nullptr }, { "B", "A" }, { "C", "B" } },
            { "A>", "B>A", "C>B" } },
        { "a self-parent", { { "A", "A" }, { "B", "A" } }, { "A> (5, usn 0)", "B>A" } },
        { "two tasks naming each other", { { "Y", "X" }, { "X", "Y" } },
            { "X> (5, usn 0)", "Y>X" } },
        { "a ring of three, not entered at its smallest",
            { { "C", "A" }, { "B", "C" }, { "A", "B" } }, { "A> (5, usn 0)", "B>C", "C>A" } },
        { "a tail leading into a ring keeps its links",
            { { "T2", "T1" }, { "T1", "R2" }, { "R2", "R3" }, { "R3", "R1" }, { "R1", "R2" } },
            { "R1> (5, usn 0)", "R2>R3", "R3>R1", "T1>R2", "T2>T1" } },
        { "two rings are cut once each",
            { { "X2", "X1" }, { "X1", "X2" }, { "Y1", "Y3" }, { "Y3", "Y2" }, { "Y2", "Y1" },
                { "Z", nullptr } },
            { "X1> (5, usn 0)", "X2>X1", "Y1> (5, usn 0)", "Y2>Y1", "Y3>Y2", "Z>" } },
        { "links to a missing record or the empty text end a chain",
            { { "A", "GONE" }, { "B", "" }, { "C", "A" } }, { "A>GONE", "B>", "C>A" } },
        { "the smallest by bytes: capitals before small letters",
            { { "b", "B" }, { "B", "b" } }, { "B> (5, usn 0)", "b>B" } },
        { "the smallest by bytes: a letter before any accented one",
            { { "\xc3\xa9", "z" }, { "z", "\xc3\xa9" } }, { "z> (5, usn 0)", "\xc3\xa9>z" } },
    };
    // Both ways get every loaded uid, so a walk starting from all records must reach every ring
    // that a full pass finds.
    struct Way
    {
        const char *name;
        std::function<Cut(Database &, const QStringList &)> cut;
    };
    const Way ways[] = {
        { "one pass", [](Database &db, const QStringList &) {
             return ParentRings::breakAll(db, Task::meta());
         } },
        { "walking up from every record", [](Database &db, const QStringList &uids) {
             return ParentRings::breakReachedFrom(db, Task::meta(), uids);
         } },
    };
    for (const Case &c : cases) {
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            // Reloading for each way matters: the first way's cut would otherwise leave no ring
            // for the second.
            load(c.links);
            QStringList uids;
            for (const Link &l : c.links)
                uids << s(l.uid);
            const Cut cut = run([&](Database &db) { return way.cut(db, uids); });
            ASSERT_TRUE(cut.ok()) << cut.error().detail.toStdString();
            EXPECT_EQ(joined(stored()), joined(c.after));

            // What the observers are told is what was stored.
            for (const ParentRings::Broken &b : *cut) {
                EXPECT_TRUE(c.after.contains(b.uid + QStringLiteral("> (5, usn 0)")))
                    << b.uid.toStdString();
                EXPECT_EQ(b.parentUidUsn, 5);
                EXPECT_EQ(b.rowId,
                    value(QStringLiteral("select id from Tasks where uid = ?"), { b.uid })
                        .toLongLong());
            }
            // The number of reported cuts equals the expected lines ending in "usn 0)", so no ring
            // is reported twice or left out.
            const auto cutCount = std::count_if(c.after.begin(), c.after.end(),
                [](const QString &line) { return line.endsWith(QLatin1String("usn 0)")); });
            EXPECT_EQ(qsizetype(cut->size()), cutCount);

            // Nothing is left to cut.
            const Cut again = run([](Database &db) { return ParentRings::breakAll(db, Task::meta()); });
            ASSERT_TRUE(again.ok());
            EXPECT_TRUE(again->empty());
        }
    }
}

TEST_F(ParentRingsTest, AWalkCutsOnlyTheRingsAboveWhereItStarts)
{
    // K climbs to L, a top-level record, and stops; T climbs to R2 and enters the ring R1/R2,
    // whose smallest uid R1 is cut; S1/S2 is reached from no start and stays; NOT-STORED names no
    // row and the walk still succeeds.
    const std::vector<Link> links { { "T", "R2" }, { "R2", "R1" }, { "R1", "R2" }, { "S1", "S2" },
        { "S2", "S1" }, { "L", nullptr }, { "K", "L" } };
    load(links);
    Cut cut = run([](Database &db) {
        return ParentRings::breakReachedFrom(db, Task::meta(), { s("K"), s("T"), s("NOT-STORED") });
    });
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(joined(stored()),
        joined({ "K>L", "L>", "R1> (5, usn 0)", "R2>R1", "S1>S2", "S2>S1", "T>R2" }));
}

TEST_F(ParentRingsTest, TheRaisedCounterIsHeldAtTheLargest32BitValue)
{
    // A ring of two whose smallest uid, A, already holds the largest 32-bit value as its counter.
    load({ { "A", "B" }, { "B", "A" } });
    exec(QStringLiteral("update Tasks set parentUidUsn = 2147483647 where uid = 'A'"));
    const Cut cut = run([](Database &db) { return ParentRings::breakAll(db, Task::meta()); });
    ASSERT_TRUE(cut.ok());
    ASSERT_EQ(cut->size(), 1u);
    // The cut is still reported and stored, but the counter stays at the ceiling instead of going
    // past it.
    EXPECT_EQ(cut->front().parentUidUsn, 2147483647);
    EXPECT_EQ(value(QStringLiteral("select parentUidUsn from Tasks where uid = 'A'")).toLongLong(),
        2147483647);
}

// A record stored with a new parent under its own descendant (the lists refuse that move, but
// they decide on what they hold, which a sync may have changed meanwhile): the update and the
// ring's cut are one write, and the record takes what was stored when the cut falls on it.
TEST_F(ParentRingsTest, StoringAMoveCutsTheRingItClosed)
{
    struct Moved
    {
        bool written = false;
        std::optional<QString> parentUid;
        qint32 parentUidUsn = 0;
        qint32 usn = -1;
    };
    // Fetches the record of type R by uid, gives it the new parent, stores it with updateInDB and
    // reads back what the record object holds afterwards; an unknown uid yields a Moved with
    // written false.
    const auto move = [this]<typename R>(const QString &uid, const QString &parent) {
        Moved m;
        std::optional<R> record = R::fetchOneWithUid(*queue, uid);
        if (!record)
            return m;
        record->setParentUid(parent);
        m.written = record->updateInDB(*queue);
        m.parentUid = record->parentUid();
        m.parentUidUsn = record->parentUidUsn();
        m.usn = record->usn();
        return m;
    };
    // Moving Z under A closes Z>A>M>Z, and moving M under A closes M>A>M; in both A has the
    // smallest uid, so A goes to the top while the moved record keeps the parent it asked for, its
    // counter raised from 4 to 5. Moving A under Z closes no ring, so nothing else changes.
    struct Case
    {
        const char *name;
        const char *table;
        std::function<Moved(const QString &, const QString &)> move;
        const char *moved;
        const char *under;
        std::optional<QString> recordParentAfter;
        qint32 recordCounterAfter;
        const char *cut; // the record that went to the top level, or none
    };
    // In each table: Z at the top, M under Z, A under M.
    const Case cases[] = {
        { "a project under its grandchild: the grandchild's link is cut", "projects",
            [&](const QString &u, const QString &p) { return move.operator()<Project>(u, p); },
            "Z", "A", s("A"), 5, "A" },
        { "a project under its child", "projects",
            [&](const QString &u, const QString &p) { return move.operator()<Project>(u, p); },
            "M", "A", s("A"), 5, "A" },
        { "a project under one outside any ring", "projects",
            [&](const QString &u, const QString &p) { return move.operator()<Project>(u, p); },
            "A", "Z", s("Z"), 5, nullptr },
        { "a board under its grandchild", "Boards",
            [&](const QString &u, const QString &p) { return move.operator()<Board>(u, p); }, "Z",
            "A", s("A"), 5, "A" },
        { "a task under its grandchild", "Tasks",
            [&](const QString &u, const QString &p) { return move.operator()<Task>(u, p); }, "Z",
            "A", s("A"), 5, "A" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = s(c.table);
        exec(QStringLiteral("delete from %1").arg(table));
        // Every table gets the same three-record chain; Boards rows are inserted directly with the
        // columns they need.
        for (const Link &l : { Link { "Z", nullptr }, Link { "M", "Z" }, Link { "A", "M" } }) {
            const QVariant parent = l.parent ? QVariant(s(l.parent)) : QVariant();
            if (table == QLatin1String("projects"))
                addProject(s(l.uid), parent, true);
            else if (table == QLatin1String("Tasks"))
                addTask(s(l.uid), QVariant(), parent, true);
            else
                exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, parentUid) "
                                    "VALUES (?, 'b', 'a@x', ?)"),
                    { s(l.uid), parent });
        }
        // Settles the counters as load() does, so the move's own raise (4 to 5) and usn 0 can be
        // told apart from the cut's.
        exec(QStringLiteral("update %1 set parentUidUsn = 4, usn = 7").arg(table));

        const Moved m = c.move(s(c.moved), s(c.under));
        ASSERT_TRUE(m.written);
        EXPECT_EQ(m.parentUid, c.recordParentAfter);
        EXPECT_EQ(m.parentUidUsn, c.recordCounterAfter);
        EXPECT_EQ(m.usn, 0);
        EXPECT_EQ(value(QStringLiteral("select parentUid from %1 where uid = ?").arg(table),
                      { s(c.moved) })
                      .toString(),
            s(c.under));
        if (c.cut) {
            EXPECT_TRUE(value(QStringLiteral("select parentUid from %1 where uid = ?").arg(table),
                { s(c.cut) })
                            .isNull());
            EXPECT_EQ(value(QStringLiteral("select parentUidUsn from %1 where uid = ?").arg(table),
                          { s(c.cut) })
                          .toInt(),
                5);
        }
        // The usn-0 rows are the moved record plus the cut one: 2 when a ring was cut, 1
        // otherwise.
        EXPECT_EQ(value(QStringLiteral("select count(*) from %1 where usn = 0").arg(table)).toInt(),
            c.cut ? 2 : 1);
    }

    // The cut falls on the moved record itself: it takes the stored result, the counter raised
    // by the move and by the cut.
    exec(QStringLiteral("delete from projects"));
    // Here A is at the top, M under A and Z under M; moving A under Z closes A>Z>M>A, and A, the
    // smallest uid, is cut itself, so its counter goes 4 to 5 for the move and 5 to 6 for the cut,
    // and the object reports no parent.
    addProject(s("A"), QVariant(), true);
    addProject(s("M"), s("A"), true);
    addProject(s("Z"), s("M"), true);
    exec(QStringLiteral("update projects set parentUidUsn = 4, usn = 7"));
    const Moved self = move.operator()<Project>(s("A"), s("Z"));
    ASSERT_TRUE(self.written);
    EXPECT_EQ(self.parentUid, std::nullopt);
    EXPECT_EQ(self.parentUidUsn, 6);
    EXPECT_TRUE(value(QStringLiteral("select parentUid from projects where uid = 'A'")).isNull());
    EXPECT_EQ(value(QStringLiteral("select parentUidUsn from projects where uid = 'A'")).toInt(), 6);
}

} // namespace
