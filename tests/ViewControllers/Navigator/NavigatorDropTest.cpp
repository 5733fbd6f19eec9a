// Drops on the navigator's rows through the model's MIME calls, on the fixture account: what is
// written for each target, what is skipped and why, and the moves of project rows.

#include "NavigatorFixture.h"

#include "Core/DataSources/DragText.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QMimeData>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each drop test starts from the seeded fixture account, a navigator logic after its first
// refresh, a model over that logic, and two of the user's own open top-level tasks.
class NavigatorDrops : public NavigatorFixture
{
protected:
    void SetUp() override
    {
        NavigatorFixture::SetUp();
        seed();
        makeLogic();
        model = std::make_unique<NavigatorModel>(*logic);
        // `own` is the lowest-uid open top-level task whose customer is the current user, and
        // `ownToo` is the next such uid, so the same two tasks are chosen on every run. When no
        // second task exists, `ownToo` is an empty string.
        own = value(QStringLiteral("select uid from Tasks where customerIsCurrentUser = 1 and "
                                   "parentUid is null and status = 0 order by uid limit 1"))
                  .toString();
        ownToo = value(QStringLiteral("select uid from Tasks where customerIsCurrentUser = 1 and "
                                      "parentUid is null and status = 0 and uid <> ? order by uid "
                                      "limit 1"),
            { own })
                     .toString();
        ASSERT_FALSE(own.isEmpty());
        ASSERT_TRUE(cache->getUnsafeTaskData(own));
        // Toasts raised while the logic was built are discarded, so each test starts with an empty
        // list.
        takeToasts();
    }
    void TearDown() override
    {
        // The model was built over `*logic`, so it is destroyed before the base TearDown releases
        // the logic.
        model.reset();
        NavigatorFixture::TearDown();
    }

    // Drops `text` on `row` (above it with `above`) and waits for what it started.
    bool dropOn(std::optional<int> row, const QString &text, bool above = false)
    {
        // A missing row fails the test and returns false without dropping anything.
        EXPECT_TRUE(row);
        if (!row)
            return false;
        QMimeData data;
        data.setText(text);
        QSignalSpy finished(logic.get(), &NavigatorLogic::operationFinished);
        // This follows Qt's dropMimeData convention. A drop between rows passes the row as the
        // position with an invalid parent. A drop onto a row passes -1 with that row's index as
        // parent.
        const bool taken = above
            ? model->dropMimeData(&data, Qt::MoveAction, *row, 0, QModelIndex())
            : model->dropMimeData(&data, Qt::MoveAction, -1, 0, model->index(*row));
        // The finish is awaited only when the text yields uids; otherwise the call returns as soon
        // as the model answers.
        if (taken && !DragText::uids(text).isEmpty())
            waitForOperation(finished);
        return taken;
    }

    QString column(const QString &uid, const char *name, const char *table = "Tasks")
    {
        // `name` and `table` are pasted into the SQL text and only `uid` is bound. A uid with no
        // row gives an empty string.
        return value(QStringLiteral("select %1 from %2 where uid = ?").arg(QLatin1String(name), QLatin1String(table)), { uid })
            .toString();
    }
    // Every task's columns that a drop may write, as one text: what must not change.
    QString allTasks()
    {
        // Tasks are concatenated in uid order, and the card count is appended, so any written
        // field or any new card changes the text.
        return value(QStringLiteral("select group_concat(uid || coalesce(projectUid, '') || "
                                    "coalesce(markerUid, '') || coalesce(tagUidsStr, '') || "
                                    "coalesce(performerEmail, '') || isFocused || "
                                    "coalesce(termBegin, ''), '|') from (select * from Tasks order by uid)"))
            .toString()
            + QString::number(value(QStringLiteral("select count(*) from Cards")).toInt());
    }
    QString foreignColumns()
    {
        // These are the same writable columns, for the task assigned to the user by someone else.
        // A drop that also names this task must leave this text unchanged.
        return value(QStringLiteral("select coalesce(projectUid, '') || coalesce(markerUid, '') || "
                                    "coalesce(tagUidsStr, '') || coalesce(performerEmail, '') || "
                                    "isFocused || coalesce(termBegin, '') from Tasks where uid = ?"),
            { s.assignedToMe })
            .toString();
    }
    std::optional<int> projectRow(const char *name)
    {
        // The project's uid is looked up by name and then its item row in Projects; no row comes
        // back when the project is not listed.
        return logic->itemRow(NavSectionKind::Projects,
            value(QStringLiteral("select uid from projects where name = ?"), { QString::fromLatin1(name) })
                .toString());
    }

    std::unique_ptr<NavigatorModel> model;
    QString own;
    QString ownToo;
};

} // namespace

TEST_F(NavigatorDrops, EachTargetWritesItsFieldOnOwnTasksOnly)
{
    struct Case
    {
        const char *name;
        std::function<std::optional<int>()> row;
        std::function<void()> check;
        QString toast;
    };
    // This is the second seeded employee's login; with fewer than two employees, QList::value
    // gives an empty pair and so an empty login.
    const QString staffLogin = s.employees.value(1).first;
    // Another task in focus, so the Focus section is listed.
    exec(QStringLiteral("update Tasks set isFocused = 1 where uid = ?"), { ownToo });
    // The cache is reloaded so it sees the direct write, and the refresh lets the navigator list
    // the Focus section.
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    refresh();
    const Case cases[] = {
        { "Today", [&] { return logic->headerRow(NavSectionKind::Today); },
            [&] {
                // A drop on Today writes the start and end of the fixture clock's day; prefix
                // checks allow for any fractional or zone suffix in the stored text.
                EXPECT_TRUE(column(own, "termBegin").startsWith(QStringLiteral("2026-03-02 00:00:00")));
                EXPECT_TRUE(column(own, "termEnd").startsWith(QStringLiteral("2026-03-02 23:59:59")));
                EXPECT_EQ(cache->getUnsafeTaskData(own)->getCellDataItem().termBegin,
                    QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC));
            },
            NavigatorLogic::toastTitle(QStringLiteral("Today")) },
        { "Focus", [&] { return logic->headerRow(NavSectionKind::Focus); },
            [&] {
                EXPECT_EQ(column(own, "isFocused"), QStringLiteral("1"));
                EXPECT_TRUE(cache->getUnsafeTaskData(own)->getIsFocused());
            },
            NavigatorLogic::toastTitle(QStringLiteral("Focus")) },
        { "a tag", [&] { return logic->itemRow(NavSectionKind::Tags, s.tag); },
            [&] { EXPECT_TRUE(column(own, "tagUidsStr").split(QStringLiteral("..")).contains(s.tag)); },
            QString() },
        { "a marker", [&] { return logic->itemRow(NavSectionKind::Markers, s.marker); },
            [&] { EXPECT_EQ(column(own, "markerUid"), s.marker); }, QString() },
        { "a project", [&] { return logic->itemRow(NavSectionKind::Projects, s.project); },
            [&] {
                EXPECT_EQ(column(own, "projectUid"), s.project);
                EXPECT_EQ(cache->getUnsafeTaskData(own)->getProjectUid(), s.project);
                // Events are recorded as event/additional/flag by the fixture's postEvent.
                EXPECT_TRUE(events.contains(QStringLiteral("drop_task_to_project/multi/1")));
            },
            QString() },
        { "a colleague", [&] { return logic->itemRow(NavSectionKind::Staff, staffLogin); },
            [&] {
                EXPECT_EQ(column(own, "performerEmail"), staffLogin);
                EXPECT_EQ(column(own, "existPerformer"), QStringLiteral("1"));
                EXPECT_TRUE(events.contains(QStringLiteral("drop_task_to_teammate/multi/1")));
            },
            QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<int> row = c.row();
        ASSERT_TRUE(row);
        const QString title = logic->rows()[size_t(*row)].title;
        // The other user's columns are read before the drop, so the check after it can see that
        // nothing was written to that task.
        const QString foreign = foreignColumns();
        events.clear();
        const int syncs = syncRequests;
        // Each drop carries two lines: the user's own task and someone else's task. Only the first
        // may be written.
        ASSERT_TRUE(dropOn(row, own + QStringLiteral("\n") + s.assignedToMe));
        c.check();
        // A drop that writes something asks for exactly one sync.
        EXPECT_EQ(syncRequests, syncs + 1);
        const QStringList toasts = takeToasts();
        ASSERT_EQ(toasts.size(), 1);
        // Cases with no fixed toast expect the toast built from the target row's title; Today and
        // Focus name their section instead.
        EXPECT_EQ(toasts.first(), c.toast.isEmpty() ? NavigatorLogic::toastTitle(title) : c.toast);
        // Someone else's task in the same drop is left alone.
        EXPECT_EQ(foreignColumns(), foreign);
    }
}

TEST_F(NavigatorDrops, RefusedDropsWriteNothingAndSayWhy)
{
    struct Case
    {
        const char *name;
        QString text;
        QString toastKey;
    };
    // Each text either names a task the user does not own or contains no known uid. Quotes and
    // semicolons must be taken as plain unknown text, with nothing run from them.
    const Case cases[] = {
        { "someone else's task", s.assignedToMe, QStringLiteral("STR_NAV_DROP_NOT_YOURS") },
        { "an unknown uid", QStringLiteral("NO-SUCH-UID"), QStringLiteral("STR_NAV_DROP_UNKNOWN") },
        { "a quote in the text", QStringLiteral("x') or 1=1 --"), QStringLiteral("STR_NAV_DROP_UNKNOWN") },
        { "two unknown lines", QStringLiteral("a'\n;drop table Tasks;"), QStringLiteral("STR_NAV_DROP_UNKNOWN") },
    };
    // The snapshot is taken once, so after each refused drop on any target, every task and the
    // card count must match it.
    const QString before = allTasks();
    for (const auto &target : { logic->itemRow(NavSectionKind::Markers, s.marker),
             logic->itemRow(NavSectionKind::Projects, s.project), logic->headerRow(NavSectionKind::Today) }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const int syncs = syncRequests;
            ASSERT_TRUE(dropOn(target, c.text));
            EXPECT_EQ(allTasks(), before);
            EXPECT_EQ(syncRequests, syncs);
            // Each refusal asks for no sync and raises exactly one localized toast naming the
            // reason.
            EXPECT_EQ(takeToasts(), QStringList { SDLocalization::localizedStringForKey(c.toastKey) });
        }
    }
    // A tag the task already has is not written a second time.
    const std::optional<int> tag = logic->itemRow(NavSectionKind::Tags, s.tag);
    // The first drop adds the tag; its toast is discarded before the repeat.
    ASSERT_TRUE(dropOn(tag, own));
    const QString once = column(own, "tagUidsStr");
    takeToasts();
    ASSERT_TRUE(dropOn(tag, own));
    EXPECT_EQ(column(own, "tagUidsStr"), once);
    EXPECT_EQ(takeToasts(), QStringList { SDLocalization::localizedStringForKey(QStringLiteral("STR_NAV_DROP_ALREADY")) });
}

TEST_F(NavigatorDrops, CardsBecomeTasksOnListsAndTasksBecomeCardsOnBoards)
{
    // The card that has a chat serves both as the card dropped on a marker and as the card moved
    // between boards.
    const QString card = s.cardWithChat;
    const QString cardName = column(card, "name", "Cards");
    const QString cardBoard = column(card, "board", "Cards");

    // A card on a marker: a new task named like it, linked to it, the user its author and
    // performer; the card stays where it was.
    ASSERT_TRUE(dropOn(logic->itemRow(NavSectionKind::Markers, s.marker), card));
    // The new task is found through its comment, which links back to the card's uid in braces.
    const QString made = value(QStringLiteral("select uid from Tasks where comment = ?"),
        { QStringLiteral("vl://card?{") + card + QLatin1Char('}') })
                             .toString();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(column(made, "name"), cardName);
    EXPECT_EQ(column(made, "markerUid"), s.marker);
    EXPECT_EQ(column(made, "customerEmail"), QString::fromLatin1(kLogin));
    EXPECT_EQ(column(made, "performerEmail"), QString::fromLatin1(kLogin));
    EXPECT_TRUE(cache->getUnsafeTaskData(made)) << "cached after the commit";
    EXPECT_EQ(column(card, "board", "Cards"), cardBoard);

    // A task on the sub-board: a card there linking to it; the task is unchanged.
    const QString before = column(own, "usn");
    ASSERT_TRUE(dropOn(logic->itemRow(NavSectionKind::Boards, s.board), own));
    // The new card is found through its comment, which links to the dropped task's uid in braces.
    const QString newCard = value(QStringLiteral("select uid from Cards where comment = ?"),
        { QStringLiteral("vl://planning?{") + own + QLatin1Char('}') })
                                .toString();
    ASSERT_FALSE(newCard.isEmpty());
    EXPECT_EQ(column(newCard, "board", "Cards"), s.board);
    EXPECT_EQ(column(own, "usn"), before);

    // A card moved to another board of the user's.
    int recreated = 0;
    // The callback counts board rebuilds; moving a card to another board must ask for exactly one.
    logic->recreateBoard = [&] { ++recreated; };
    std::optional<int> sub = logic->itemRow(NavSectionKind::Boards, s.subBoard);
    // The sub-board can be hidden under a collapsed parent, in which case the parent is unfolded
    // and the row is looked up again.
    if (!sub) {
        logic->toggleCollapse(*logic->itemRow(NavSectionKind::Boards, s.board));
        sub = logic->itemRow(NavSectionKind::Boards, s.subBoard);
    }
    ASSERT_TRUE(dropOn(sub, card));
    EXPECT_EQ(column(card, "board", "Cards"), s.subBoard);
    EXPECT_EQ(recreated, 1);
}

TEST_F(NavigatorDrops, ProjectRowsMoveAmongTheUsersOwnSiblingsOnly)
{
    // The direct writes set fixed orders, 5 for Personal and 9 for the shared project, so the
    // expected orders below follow from them.
    exec(QStringLiteral("update projects set orderInt = 5, usn = 1, orderIntUsn = 0 where name = 'Personal'"));
    exec(QStringLiteral("update projects set orderInt = 9, usn = 1, orderIntUsn = 0 where uid = ?"), { s.sharedProject });
    refresh();
    auto order = [&](const char *name) {
        return value(QStringLiteral("select orderInt from projects where name = ?"), { QString::fromLatin1(name) }).toInt();
    };
    // startDrag gives the drag text of a project row; a missing row or refused drag fails the
    // expectations and yields an empty string.
    auto drag = [&](const char *name) {
        const std::optional<int> row = projectRow(name);
        EXPECT_TRUE(row);
        const std::optional<QString> text = logic->startDrag(*row);
        EXPECT_TRUE(text);
        return text.value_or(QString());
    };

    // Above "Personal" (order 5): "Hiring" takes 5 and "Personal" moves down; the shared
    // project (order 9, someone else's) and the sub-project are not touched.
    const QString hiring = drag("Hiring");
    // The drag text ends with an underscore and the project's uid.
    EXPECT_TRUE(hiring.endsWith(QStringLiteral("_") + value(QStringLiteral("select uid from projects where name = 'Hiring'")).toString()));
    ASSERT_TRUE(dropOn(projectRow("Personal"), hiring, true));
    // Each drag started by startDrag is closed with endDrag after its drop.
    logic->endDrag();
    EXPECT_EQ(order("Hiring"), 5);
    EXPECT_EQ(order("Personal"), 6);
    EXPECT_EQ(order("Website relaunch"), 1);
    EXPECT_EQ(order("Partner programme"), 9);
    EXPECT_EQ(value(QStringLiteral("select orderIntUsn from projects where uid = ?"), { s.sharedProject }).toInt(), 0);

    // Onto "Personal": nested, and "Personal" shows open.
    const QString again = drag("Hiring");
    ASSERT_TRUE(dropOn(projectRow("Personal"), again));
    logic->endDrag();
    const QString personal = value(QStringLiteral("select uid from projects where name = 'Personal'")).toString();
    EXPECT_EQ(value(QStringLiteral("select parentUid from projects where name = 'Hiring'")).toString(), personal);
    EXPECT_EQ(value(QStringLiteral("select collapsed from projects where uid = ?"), { personal }).toInt(), 0);

    // Refused: a project with children nested, a project under its own child.
    struct Refusal
    {
        const char *dragged;
        std::function<std::optional<int>()> target;
        bool above;
    };
    const Refusal refusals[] = {
        { "Website relaunch", [&] { return projectRow("Customer support"); }, false },
        { "Personal", [&] { return projectRow("Hiring"); }, false },
        { "Personal", [&] { return projectRow("Hiring"); }, true },
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.dragged);
        // The uid, parent and order of every project are snapshotted; a refused move must leave
        // them equal and raise only the not-moved toast.
        const QString before = value(QStringLiteral("select group_concat(uid || coalesce(parentUid,'') "
                                                    "|| coalesce(orderInt,''), '|') from projects")).toString();
        // Leftover toasts are cleared so that the refusal's own toast is the only one compared.
        takeToasts();
        const QString text = drag(r.dragged);
        ASSERT_TRUE(dropOn(r.target(), text, r.above));
        logic->endDrag();
        EXPECT_EQ(value(QStringLiteral("select group_concat(uid || coalesce(parentUid,'') || "
                                       "coalesce(orderInt,''), '|') from projects")).toString(),
            before);
        EXPECT_EQ(takeToasts(), QStringList { SDLocalization::localizedStringForKey(QStringLiteral("STR_NAV_PROJECT_NOT_MOVED")) });
    }
    // A colleague's project is never dragged.
    EXPECT_FALSE(logic->startDrag(*logic->itemRow(NavSectionKind::AvailableProjects, s.sharedProject)));
}
