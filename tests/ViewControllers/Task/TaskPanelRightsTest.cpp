/*
 * Checks the panel's permission rules. For each case a task row is inserted with columns that make
 * the current user author, author with a colleague, performer, outsider or unassigned onlooker.
 * One action is run on that row. The test then checks whether anything changed, and for refusals
 * it checks that no sync was requested and which toast appeared. A change is detected by comparing
 * a fingerprint of the row, the table's size and the clipboard taken before and after the action.
 */
#include "TaskPanelFixture.h"

#include "Core/Localization/SDLoc.h"

#include <functional>

namespace velmora::test {
namespace {

class TaskPanelRights : public TaskPanelFixture
{
protected:
    // Joins the columns the actions can write with '|', using coalesce so that NULL compares as
    // empty. It then appends the number of Tasks rows and the clipboard. Any column write,
    // inserted or deleted task, or copied link changes the string.
    QString fingerprint(const QString &uid)
    {
        const QVariant row = value(QStringLiteral(
            "select coalesce(projectUid,'') || '|' || coalesce(markerUid,'') || '|' || "
            "coalesce(tagUidsStr,'') || '|' || coalesce(sharedAccess,'') || '|' || "
            "coalesce(performerEmail,'') || '|' || coalesce(termBegin,'') || '|' || "
            "coalesce(termEnd,'') || '|' || isFocused || '|' || coalesce(checkList,'') "
            "from Tasks where uid = ?"),
            { uid });
        // The row count catches actions that add or delete a task, not just ones that edit this
        // row.
        const int tasks = value(QStringLiteral("select count(*) from Tasks")).toInt();
        return row.toString() + QStringLiteral("#") + QString::number(tasks)
            + QStringLiteral("#") + seen.clipboard.join(QLatin1Char(','));
    }
};

// The current user's relation to the task. unassigned means nobody performs it yet.
enum class Role { author, authorWithColleague, performer, outsider, unassigned };

// Builds the inserted columns for a role. Every role starts from a one-entry unticked check list,
// a term covering 2024-03-07, and project "prj".
QVariantMap columnsOf(Role role)
{
    const QVariantMap common { { QStringLiteral("checkList"), QStringLiteral("0\nfirst") },
        { QStringLiteral("termBegin"), utcAt(2024, 3, 7) },
        { QStringLiteral("termEnd"), utcAt(2024, 3, 7, 23, 59, 59) },
        { QStringLiteral("projectUid"), QStringLiteral("prj") } };
    QVariantMap row = common;
    // insert overwrites existing keys, so role values replace the common ones.
    auto set = [&row](std::initializer_list<std::pair<const char *, QVariant>> values) {
        for (const auto &[key, value] : values)
            row.insert(QString::fromLatin1(key), value);
    };
    switch (role) {
    // The author case adds nothing to the common columns.
    case Role::author:
        break;
    case Role::authorWithColleague:
        set({ { "performerEmail", "other@x.test" }, { "existPerformer", 1 },
            { "performerIsCurrentUser", 0 } });
        break;
    case Role::performer:
        set({ { "customerEmail", "other@x.test" }, { "customerIsCurrentUser", 0 },
            { "existPerformer", 1 } });
        break;
    case Role::outsider:
        set({ { "customerEmail", "other@x.test" }, { "customerIsCurrentUser", 0 },
            { "performerEmail", "third@x.test" }, { "existPerformer", 1 },
            { "performerIsCurrentUser", 0 }, { "sharedAccess", "me@x.test..third@x.test" } });
        break;
    // performerEmail is set but existPerformer is 0, so the task counts as having no performer,
    // and the user appears only in sharedAccess.
    case Role::unassigned:
        set({ { "customerEmail", "other@x.test" }, { "customerIsCurrentUser", 0 },
            { "performerEmail", "other@x.test" }, { "existPerformer", 0 },
            { "performerIsCurrentUser", 0 }, { "sharedAccess", "me@x.test" } });
        break;
    }
    return row;
}

// One case: a label, the role, the action applied to the shown logic, whether the fingerprint
// should change, and the toast expected on refusal.
struct RightsCase
{
    const char *name;
    Role role;
    std::function<void(TaskPanelLogic &)> act;
    bool allowed;
    // The refusal told when not allowed; empty: nothing said (the picker's choice is ignored).
    std::function<QString()> refusal;
};

TEST_F(TaskPanelRights, EachActionChecksTheUserItself)
{
    // The "prj" that every row refers to exists and belongs to the user, so project cases turn on
    // the role alone.
    exec(QStringLiteral("insert into projects (uid, name, creatorEmail) values ('prj', 'Launch', 'me@x.test')"));
    const auto author = [] { return SDLoc::STR_TASKPANEL_ONLY_AUTHOR(); };
    const auto authorOrPerformer = [] { return SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER(); };
    const auto taken = [] { return SDLoc::STR_TASKPANEL_ALREADY_PERFORMED(); };
    const auto nothing = [] { return QString(); };
    const auto project = [](TaskPanelLogic &l) { l.setProject(std::nullopt, std::nullopt); };
    const auto marker = [](TaskPanelLogic &l) { l.setMarker(QStringLiteral("red")); };
    const auto tags = [](TaskPanelLogic &l) { l.setTags({ QStringLiteral("T") }); };
    const auto members = [](TaskPanelLogic &l) { l.setSharedAccess({ QStringLiteral("third@x.test") }); };
    const auto performer = [](TaskPanelLogic &l) {
        l.setPerformer(TaskPanelWrites::Employee { QStringLiteral("third@x.test"), QStringLiteral("Theo"), {} });
    };
    const auto take = [](TaskPanelLogic &l) { l.takeToPerform(); };
    const auto reassign = [](TaskPanelLogic &l) { l.assignCopy(QStringLiteral("third@x.test")); };
    const auto term = [](TaskPanelLogic &l) { l.setTerm({ utcAt(2024, 4, 1), std::nullopt, true, false }); };
    const auto clearTerm = [](TaskPanelLogic &l) { l.termRemove(); };
    const auto focus = [](TaskPanelLogic &l) { l.focusDidClicked(); };
    const auto leave = [](TaskPanelLogic &l) { l.sharedRemove(QStringLiteral("me@x.test")); };
    const auto removeOther = [](TaskPanelLogic &l) { l.sharedRemove(QStringLiteral("third@x.test")); };
    const auto mark = [](TaskPanelLogic &l) { l.setCheckListMark(0); };
    const auto remove = [](TaskPanelLogic &l) { l.removeTaskMenuFunc(); };
    const auto link = [](TaskPanelLogic &l) { l.copyTaskLinkMenuFunc(); };
    const auto projectReset = [](TaskPanelLogic &l) { l.projectRemove(); };

    // Some refusals say nothing. For example, a performer choosing a new performer leaves the task
    // unchanged with no toast. The author's own "take to perform" is refused with the
    // already-performed message, while the unassigned task can be taken.
    const std::vector<RightsCase> cases = {
        { "project: author", Role::author, project, true, nothing },
        { "project: performer", Role::performer, project, false, author },
        { "project reset: performer", Role::performer, projectReset, false, author },
        { "marker: outsider", Role::outsider, marker, false, author },
        { "tags: performer", Role::performer, tags, false, author },
        { "members: author", Role::author, members, true, nothing },
        { "members: performer", Role::performer, members, false, author },
        { "performer: author", Role::author, performer, true, nothing },
        { "performer: a performer keeps the task", Role::performer, performer, false, nothing },
        { "performer: outsider", Role::outsider, performer, false, authorOrPerformer },
        { "take to perform: nobody performs it", Role::unassigned, take, true, nothing },
        { "take to perform: the author", Role::author, take, false, taken },
        { "take to perform: already performed", Role::outsider, take, false, taken },
        { "reassign: performer", Role::performer, reassign, true, nothing },
        { "reassign: outsider", Role::outsider, reassign, false, authorOrPerformer },
        { "term: performer", Role::performer, term, true, nothing },
        { "term: outsider", Role::outsider, term, false, authorOrPerformer },
        { "clear term: performer", Role::performer, clearTerm, true, nothing },
        { "clear term: outsider", Role::outsider, clearTerm, false, authorOrPerformer },
        { "focus: outsider", Role::outsider, focus, true, nothing },
        { "leave the access list: outsider", Role::outsider, leave, true, nothing },
        { "take another member out: outsider", Role::outsider, removeOther, false, author },
        { "tick an entry: performer", Role::performer, mark, true, nothing },
        { "tick an entry: outsider", Role::outsider, mark, false, authorOrPerformer },
        { "delete: performer", Role::performer, remove, false, author },
        { "copy the link: performer", Role::performer, link, false, author },
        { "copy the link: author with a colleague", Role::authorWithColleague, link, true, nothing },
    };
    // Each case gets a fresh uid (r1, r2, …), so no case sees a row an earlier case changed.
    int n = 0;
    for (const RightsCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QString uid = QStringLiteral("r%1").arg(++n);
        insertTask(uid, columnsOf(row.role));
        loadCache();
        ASSERT_TRUE(show(uid));
        TaskPanelLogic &l = *active();
        // Toasts and the clipboard are cleared after show(), so only what the action itself
        // produces is compared.
        seen.toasts.clear();
        seen.clipboard.clear();
        const QString before = fingerprint(uid);
        const int syncs = syncRequests.load();
        row.act(l);
        ASSERT_TRUE(idle());
        // idle() lets any asynchronous write finish before the second fingerprint.
        const bool changed = fingerprint(uid) != before;
        EXPECT_EQ(changed, row.allowed);
        if (!row.allowed) {
            // A refused action must not request a sync, and must show exactly the expected toast,
            // or none at all.
            EXPECT_EQ(syncRequests.load(), syncs);
            const QString said = row.refusal();
            if (said.isEmpty())
                EXPECT_TRUE(seen.toasts.isEmpty());
            else
                EXPECT_EQ(seen.toasts, QStringList { said });
        }
    }
}

} // namespace
} // namespace velmora::test
