// Deletions from the rows' menus on the fixture account: the whole subtree in one transaction
// with its removal rows, nothing at all when it fails, and the colleague removal through the
// organisation's server.

#include "NavigatorFixture.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/CommonConstants.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Every test starts with the seeded account and a navigator built over it.
class NavigatorDeletes : public NavigatorFixture
{
protected:
    void SetUp() override
    {
        NavigatorFixture::SetUp();
        seed();
        makeLogic();
    }

    // Opens the row's menu and chooses `action`, answering the question with `confirm`.
    void choose(std::optional<int> row, NavigatorLogic::MenuEntry::Action action, bool confirm = true)
    {
        // An ASSERT in a void helper only leaves the helper; the calling test goes on and meets
        // its own checks.
        ASSERT_TRUE(row);
        // `menuForRow` is called before `selectedRowMenu` is read, the same order the AddChild
        // check below uses. `triggerMenu` acts on that selected menu.
        const auto entries = logic->menuForRow(*row);
        ASSERT_TRUE(std::any_of(entries.begin(), entries.end(),
            [&](const NavigatorLogic::MenuEntry &e) { return e.action == action; }));
        // Queued before the trigger, so the question is answered at once: 0 confirms and 1
        // declines.
        alerts.answers.push_back(confirm ? 0 : 1);
        logic->triggerMenu(*logic->selectedRowMenu(), action);
    }

    void deleteAndWait(std::optional<int> row, bool confirm = true)
    {
        // The spy exists before the menu is triggered, so it catches a finish signalled during the
        // trigger. It waits only on confirmation; a declined question is followed by `drainEvents`
        // instead.
        QSignalSpy finished(logic.get(), &NavigatorLogic::operationFinished);
        choose(row, NavigatorLogic::MenuEntry::Action::Delete, confirm);
        if (confirm)
            waitForOperation(finished);
    }

    int count(const QString &sql, const QVariantList &args = {}) { return value(sql, args).toInt(); }
};

} // namespace

TEST_F(NavigatorDeletes, ATagGoesWithItsWholeSubtreeAndItsRemovalRows)
{
    // The third tag ("Calls") has a child with a child of its own.
    const QString calls = value(QStringLiteral("select parentUid from tags where uid = ?"), { s.subTag }).toString();
    ASSERT_FALSE(calls.isEmpty());
    const int syncs = syncRequests;
    deleteAndWait(logic->itemRow(NavSectionKind::Tags, calls));
    // One alert only: the delete question, with the tag wording.
    EXPECT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(alerts.requests.first().messageText,
        SDLocalization::localizedStringForKey(QStringLiteral("STR_REALY_DELETE_TAG")));
    // Each of the three tags is gone and has exactly one removal row.
    for (const QString &uid : { calls, s.subTag, s.subSubTag }) {
        EXPECT_EQ(count(QStringLiteral("select count(*) from tags where uid = ?"), { uid }), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TagRem where uid = ?"), { uid }), 1);
    }
    // The whole subtree asks for one sync, not one per tag.
    EXPECT_EQ(syncRequests, syncs + 1);
    EXPECT_FALSE(logic->itemRow(NavSectionKind::Tags, calls));
}

TEST_F(NavigatorDeletes, AFailedDeletionChangesNothingShowsAnErrorAndDoesNotSync)
{
    struct Case
    {
        const char *name;
        const char *table;
        std::function<std::optional<int>()> row;
        QString uid;
    };
    const Case cases[] = {
        { "tag", "tags", [&] { return logic->itemRow(NavSectionKind::Tags, s.tag); }, s.tag },
        { "marker", "markers", [&] { return logic->itemRow(NavSectionKind::Markers, s.marker); }, s.marker },
        { "project", "projects", [&] { return logic->itemRow(NavSectionKind::Projects, s.project); }, s.project },
        { "board", "boards", [&] { return logic->itemRow(NavSectionKind::Boards, s.board); }, s.board },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The database refuses the delete half-way through the transaction.
        exec(QStringLiteral("create temp trigger refuse before delete on %1 begin "
                            "select raise(abort, 'refused'); end")
                 .arg(QLatin1String(c.table)));
        // The baseline is the sum of all six removal tables, so a removal row written to any table
        // and not rolled back shows up.
        const int rems = count(QStringLiteral("select (select count(*) from TagRem) + (select count(*) "
                                              "from MarkerRem) + (select count(*) from ProjectRem) + "
                                              "(select count(*) from BoardRem) + (select count(*) from "
                                              "TaskRem) + (select count(*) from CardRem)"));
        const int tasks = count(QStringLiteral("select count(*) from Tasks"));
        const int cards = count(QStringLiteral("select count(*) from Cards"));
        const int syncs = syncRequests;
        alerts.requests.clear();
        deleteAndWait(c.row());
        // The record is still there, no removal rows were added, and tasks and cards are
        // unchanged: the whole transaction was undone.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where uid = ?").arg(QLatin1String(c.table)), { c.uid }), 1);
        EXPECT_EQ(count(QStringLiteral("select (select count(*) from TagRem) + (select count(*) "
                                       "from MarkerRem) + (select count(*) from ProjectRem) + "
                                       "(select count(*) from BoardRem) + (select count(*) from "
                                       "TaskRem) + (select count(*) from CardRem)")),
            rems);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks")), tasks);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Cards")), cards);
        // A failed delete asks for no sync.
        EXPECT_EQ(syncRequests, syncs);
        ASSERT_EQ(alerts.requests.size(), 2) << "the question, then the error";
        EXPECT_EQ(alerts.requests.last().messageText,
            SDLocalization::localizedStringForKey(QStringLiteral("STR_NAV_DELETE_FAILED")));
        EXPECT_TRUE(c.row()) << "the row stays";
        exec(QStringLiteral("drop trigger temp.refuse"));
    }
}

TEST_F(NavigatorDeletes, ACancelledQuestionDeletesNothingAndABoardInViewIsLetGo)
{
    // Declined. `drainEvents` lets any queued work run before the marker is checked.
    choose(logic->itemRow(NavSectionKind::Markers, s.marker), NavigatorLogic::MenuEntry::Action::Delete, false);
    drainEvents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from markers where uid = ?"), { s.marker }), 1);

    std::optional<QString> shown = s.board;
    // These hooks report `s.board` as the board in view and let the deletion clear it. `shown`
    // records whether it did.
    logic->shownBoardUid = [&] { return shown; };
    logic->clearShownBoard = [&] { shown.reset(); };
    deleteAndWait(logic->itemRow(NavSectionKind::Boards, s.board));
    // The board and its sub-board go, with their cards, and each leaves one removal row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from boards where uid in (?, ?)"), { s.board, s.subBoard }), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Cards where board in (?, ?)"), { s.board, s.subBoard }), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from BoardRem where uid in (?, ?)"), { s.board, s.subBoard }), 2);
    EXPECT_FALSE(shown) << "the board view shows no deleted board";
}

TEST_F(NavigatorDeletes, OnlyTheDirectorRemovesColleaguesAndARefusalKeepsThem)
{
    // The second employee's email. If there is none, the lookup gives an empty string, and the
    // ASSERT on the row catches it.
    const QString colleague = s.employees.value(1).first;
    std::optional<int> row = logic->itemRow(NavSectionKind::Staff, colleague);
    ASSERT_TRUE(row);
    EXPECT_TRUE(logic->menuForRow(*row).empty()) << "not the director";
    EXPECT_TRUE(logic->menuForRow(*logic->itemRow(NavSectionKind::Staff, QString::fromLatin1(kLogin))).empty());

    // The login becomes the director. From here the colleague's row offers removal, but the
    // login's own row still does not.
    settings->setValue(QString::fromLatin1(kLogin), SETTINGS_KEY::emailDirector);
    EXPECT_TRUE(logic->menuForRow(*logic->itemRow(NavSectionKind::Staff, QString::fromLatin1(kLogin))).empty())
        << "never the director's own row";

    // The server refuses: its text is shown, nothing is removed.
    removeAnswer = false;
    removeMessage = QStringLiteral("<b>Not allowed</b>");
    deleteAndWait(row);
    // The removal was still asked of the server, for this one email.
    EXPECT_EQ(removedEmails, QStringList { colleague });
    EXPECT_EQ(alerts.requests.last().messageText, QStringLiteral("<b>Not allowed</b>"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Employees where email = ?"), { colleague }), 1);

    // It agrees: the member leaves the list.
    removeAnswer = true;
    removeMessage.reset();
    // The row is looked up again rather than reusing `row`.
    deleteAndWait(logic->itemRow(NavSectionKind::Staff, colleague));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Employees where email = ?"), { colleague }), 0);
    EXPECT_FALSE(logic->itemRow(NavSectionKind::Staff, colleague));
}

TEST_F(NavigatorDeletes, MenusOfferWhatTheUsersOwnRowsAllow)
{
    struct Case
    {
        const char *name;
        std::function<std::optional<int>()> row;
        QStringList titles;
    };
    auto loc = [](const char *key) { return SDLocalization::localizedStringForKey(QString::fromLatin1(key)); };
    const Case cases[] = {
        { "project", [&] { return logic->itemRow(NavSectionKind::Projects, s.project); },
            { loc("STR_ADD_SUBPROJECT"), loc("STR_DELETE") } },
        { "board", [&] { return logic->itemRow(NavSectionKind::Boards, s.board); },
            { loc("STR_ADD_SUBBOARD"), loc("STR_DELETE") } },
        { "tag", [&] { return logic->itemRow(NavSectionKind::Tags, s.tag); },
            { loc("STR_ADD_SUBTAGS"), loc("STR_DELETE") } },
        { "marker", [&] { return logic->itemRow(NavSectionKind::Markers, s.marker); }, { loc("STR_DELETE") } },
        { "shared project", [&] { return logic->itemRow(NavSectionKind::AvailableProjects, s.sharedProject); }, {} },
        { "shared board", [&] { return logic->itemRow(NavSectionKind::AvailableBoards, s.sharedBoard); }, {} },
        { "header", [&] { return logic->headerRow(NavSectionKind::Projects); }, {} },
        { "calendar", [] { return std::optional<int>(0); }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<int> row = c.row();
        ASSERT_TRUE(row);
        QStringList titles;
        for (const NavigatorLogic::MenuEntry &e : logic->menuForRow(*row))
            titles << e.title;
        EXPECT_EQ(titles, c.titles);
    }
    // Adding a child opens the editor for a child of the row.
    logic->menuForRow(*logic->itemRow(NavSectionKind::Projects, s.project));
    logic->triggerMenu(*logic->selectedRowMenu(), NavigatorLogic::MenuEntry::Action::AddChild);
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors.back().kind, NavigatorLogic::EditorRequest::Kind::Project);
    EXPECT_EQ(editors.back().parentUid, s.project);
    // No uid: the editor is for a new child of the project, not for an existing record.
    EXPECT_FALSE(editors.back().uid);
}

// A project, tag or marker deleted while its list is open takes the list with it: Today opens,
// so a task typed next never takes the deleted record's uid. A deleted record whose list is
// not open changes nothing of what is open.
TEST_F(NavigatorDeletes, DeletingTheRecordWhoseListIsOpenOpensToday)
{
    logic->selectRow(*logic->itemRow(NavSectionKind::Markers, s.marker));
    size_t opened = opens.size();
    // `calls` is not `s.tag`, so its deletion leaves the tag used by the cases below.
    const QString calls = value(QStringLiteral("select parentUid from tags where uid = ?"), { s.subTag }).toString();
    ASSERT_NE(calls, s.tag);
    deleteAndWait(logic->itemRow(NavSectionKind::Tags, calls));
    // Deleting a record whose list is not open opens nothing, and the marker row stays selected.
    EXPECT_EQ(opens.size(), opened);
    EXPECT_EQ(logic->selectedRow(), logic->itemRow(NavSectionKind::Markers, s.marker));

    struct Case
    {
        const char *name;
        NavSectionKind kind;
        QString deleted;
        QString open; // the row whose list is open
    };
    // In the first case the open list is the sub-project, and its parent is the one deleted.
    const Case cases[] = {
        { "the sub-project of a deleted project", NavSectionKind::Projects, s.project, s.subProject },
        { "tag", NavSectionKind::Tags, s.tag, s.tag },
        { "marker", NavSectionKind::Markers, s.marker, s.marker },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Unfolded in memory at once (a refresh now could read the folded state back before
        // the unfolding is stored).
        if (!logic->itemRow(c.kind, c.open))
            logic->expandRow(*logic->itemRow(c.kind, c.deleted));
        ASSERT_TRUE(logic->itemRow(c.kind, c.open));
        logic->selectRow(*logic->itemRow(c.kind, c.open));
        opened = opens.size();
        deleteAndWait(logic->itemRow(c.kind, c.deleted));
        // Exactly one list opens, and it is Today's. The Today header becomes the selected row.
        ASSERT_EQ(opens.size(), opened + 1);
        EXPECT_EQ(opens.back().list, today->dataSource());
        EXPECT_EQ(logic->selectedRow(), logic->headerRow(NavSectionKind::Today));
    }
}
