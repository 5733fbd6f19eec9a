// The navigator's rows, mostly without the database: trees, the row map, selection across
// rebuilds, folding, the banner and the model the view reads.

#include "NavigatorFixture.h"

#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"
#include "ViewControllers/Navigator/NavigatorDelegate.h"
#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {

using NavRow = NavigatorLogic::Row;

// Every row is marked as created by the current user, which the model test relies on when it
// expects own projects to be draggable; the C strings are read as Latin-1.
SDNavCellData cell(NavRowKind kind, const char *uid, const char *name,
    std::optional<const char *> parent = std::nullopt, bool collapsed = false)
{
    SDNavCellData d;
    d.kind = kind;
    d.uid = QString::fromLatin1(uid);
    d.name = QString::fromLatin1(name);
    if (parent)
        d.parentUid = QString::fromLatin1(*parent);
    d.collapsed = collapsed;
    d.creatorIsCurrentUser = true;
    return d;
}

// A User row with its e-mail set; the staff tests find people by e-mail, not by uid.
SDNavCellData person(const char *uid, const char *email, const char *name)
{
    SDNavCellData d = cell(NavRowKind::User, uid, name);
    d.email = QString::fromLatin1(email);
    return d;
}

// Writes each shown row as "uid:level", e.g. a child C2 of root A gives "C2:1", so a whole tree
// compares as one QStringList.
QStringList shown(const std::vector<SDNavCellData> &rows)
{
    QStringList out;
    for (const SDNavCellData &r : rows)
        out << QStringLiteral("%1:%2").arg(r.getCellUid()).arg(r.level);
    return out;
}

// A snapshot of a small account: counts and rows as given, every other section empty.
NavigatorSnapshot snapshot(const SDCommonNavigatorDataNew &counts,
    std::map<NavSectionKind, std::vector<SDNavCellData>> rows, bool showOverdue = false)
{
    // Tags and markers are always off; staff shows only when a Staff list is given; overdue
    // follows the flag.
    NavigatorSnapshot s;
    s.input.showOverdue = showOverdue;
    s.input.showTags = false;
    s.input.showMarkers = false;
    s.input.showEmployees = rows.count(NavSectionKind::Staff) > 0;
    s.counts = counts;
    // Indexing the map creates an empty list for each of these sections, so they read as loaded
    // and empty rather than missing; lists passed in then overwrite them.
    for (NavSectionKind kind : { NavSectionKind::Projects, NavSectionKind::Boards,
             NavSectionKind::AvailableProjects, NavSectionKind::AvailableBoards,
             NavSectionKind::OrdersFromMe, NavSectionKind::AssignedToMe })
        s.rows[kind];
    for (auto &[kind, list] : rows)
        s.rows[kind] = std::move(list);
    return s;
}

class NavigatorRows : public NavigatorFixture
{
protected:
    void SetUp() override
    {
        NavigatorFixture::SetUp();
        // Each test gets a fresh logic whose onOpen records every open in `opens`, so a test can
        // count what one step opened.
        logic = std::make_unique<NavigatorLogic>(services());
        logic->onOpen = [this](const NavigatorLogic::Open &open) { opens.push_back(open); };
    }

    std::vector<SDNavCellData> threeProjects()
    {
        return { cell(NavRowKind::Project, "P1", "Alpha"),
            cell(NavRowKind::Project, "P2", "Beta"), cell(NavRowKind::Project, "P3", "Gamma") };
    }
};

} // namespace

TEST(NavigatorTrees, RowsOfOneQueryBecomeTheShownTree)
{
    struct Case
    {
        const char *name;
        std::vector<SDNavCellData> rows;
        QStringList expected;
    };
    using K = NavRowKind;
    // Children follow their parent in query order, e.g. A with C2 and C1 gives A, C2, C1, then B.
    // Rows whose parents loop, R1 and R2 or S under itself, drop out while OK stays; a uid D given
    // twice shows twice, and X goes under the later D.
    const Case cases[] = {
        { "no rows", {}, {} },
        { "an orphan is a root", { cell(K::Project, "A", "a", "GONE") }, { "A:0" } },
        { "children in query order under their parent",
            { cell(K::Project, "A", "a"), cell(K::Project, "C2", "c2", "A"),
                cell(K::Project, "B", "b"), cell(K::Project, "C1", "c1", "A") },
            { "A:0", "C2:1", "C1:1", "B:0" } },
        { "a collapsed row hides every descendant",
            { cell(K::Project, "A", "a", std::nullopt, true), cell(K::Project, "C", "c", "A"),
                cell(K::Project, "G", "g", "C") },
            { "A:0" } },
        { "an open child of an open row shows its own children",
            { cell(K::Tag, "A", "a"), cell(K::Tag, "C", "c", "A"), cell(K::Tag, "G", "g", "C") },
            { "A:0", "C:1", "G:2" } },
        { "rows in a ring never show",
            { cell(K::Project, "R1", "r1", "R2"), cell(K::Project, "R2", "r2", "R1"),
                cell(K::Project, "S", "s", "S"), cell(K::Project, "OK", "ok") },
            { "OK:0" } },
        { "children of a uid shown twice go to the later row",
            { cell(K::Board, "D", "first"), cell(K::Board, "X", "x", "D"),
                cell(K::Board, "D", "second") },
            { "D:0", "D:0", "X:1" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(SDNavCellData::treeItemsFlatArr(c.rows)), c.expected);
    }
}

TEST(NavigatorCounters, TheHeaderBoxGrowsTenPointsPerDigitAndHidesWithoutACount)
{
    struct Case
    {
        std::optional<int> count;
        bool numbers;
        int boxWidth; // 0: no box
    };
    // With numbers on, a missing, zero or negative count gives no box; 7 gives 18, 42 gives 28,
    // 1234 gives 48, that is 8 plus 10 per digit. With numbers off even 7 shows nothing.
    const Case cases[] = { { std::nullopt, true, 0 }, { 0, true, 0 }, { -1, true, 0 },
        { 7, true, 18 }, { 42, true, 28 }, { 1234, true, 48 }, { 7, false, 0 } };
    for (const Case &c : cases) {
        // -999 labels the case that has no count.
        SCOPED_TRACE(c.count.value_or(-999));
        SDNavigatorSection section;
        section.kind = NavSectionKind::Today;
        section.tasksCount = c.count;
        section.showTaskNumbersInNavigator = c.numbers;
        const QString text = section.counterText();
        // An empty counter text is what hides the box.
        EXPECT_EQ(text.isEmpty(), c.boxWidth == 0);
        if (c.boxWidth) {
            // counterBoxWidth takes the digit count: "1234" has 4 digits, 8 + 4 * 10 = 48.
            EXPECT_EQ(NavigatorConstants::counterBoxWidth(int(text.size())), c.boxWidth);
        }
    }
}

TEST_F(NavigatorRows, RowMapCollapseAndTheRowsAboutTheBanner)
{
    SDCommonNavigatorDataNew counts;
    counts.todayTaskCount = 2;
    counts.overdueTaskCount = 3;
    counts.existOverdueTasks = true;
    // showOverdue is on, so Overdue is listed between Today and Projects.
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, threeProjects() } }, true));

    // Calendar, Today 1..1, Overdue 2..2, Projects 3..6, Boards 7..7.
    EXPECT_EQ(logic->rowCount(), 8);
    EXPECT_EQ(logic->headerRow(NavSectionKind::Today), 1);
    EXPECT_EQ(logic->headerRow(NavSectionKind::Overdue), 2);
    EXPECT_EQ(logic->headerRow(NavSectionKind::Projects), 3);
    EXPECT_EQ(logic->itemRow(NavSectionKind::Projects, QStringLiteral("P3")), 6);
    EXPECT_EQ(logic->headerRow(NavSectionKind::Boards), 7);
    EXPECT_EQ(logic->rows()[1].counter, QStringLiteral("2"));
    EXPECT_TRUE(logic->rows()[3].counter.isEmpty()) << "a row section's header has no counter";

    // Folding Projects removes its three rows, 8 down to 5, and Boards moves from 7 to 4;
    // unfolding brings back all 8.
    logic->toggleCollapse(3);
    EXPECT_EQ(logic->rowCount(), 5);
    EXPECT_EQ(logic->headerRow(NavSectionKind::Boards), 4);
    EXPECT_TRUE(logic->rows()[3].collapsed);
    logic->toggleCollapse(3);
    EXPECT_EQ(logic->rowCount(), 8);

    // Overdue off: not listed however many overdue tasks.
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, threeProjects() } }, false));
    EXPECT_FALSE(logic->headerRow(NavSectionKind::Overdue));

    // A due banner is row 1 and moves every section one down.
    settings->setValue(clock.now().addDays(-1), SETTINGS_KEY::offerDateBegin);
    settings->setValue(clock.now().addDays(1), SETTINGS_KEY::offerDateEnd);
    settings->setValue(QStringLiteral("Spring offer"), SETTINGS_KEY::offerTextRu);
    // showOverdue defaults to false here, so Overdue is gone while the banner pushes Today from 1
    // to 2.
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, threeProjects() } }));
    ASSERT_TRUE(logic->needPresentMessage());
    EXPECT_EQ(logic->rows()[1].type, NavRow::Type::Banner);
    EXPECT_EQ(logic->rows()[1].title, QStringLiteral("Spring offer"));
    EXPECT_EQ(logic->headerRow(NavSectionKind::Today), 2);
}

TEST_F(NavigatorRows, WhatCanBeSelectedAndWhatItOpens)
{
    SDCommonNavigatorDataNew counts;
    std::vector<SDNavCellData> boards { cell(NavRowKind::Board, "B1", "Roadmap") };
    QStringList posted;
    // Records each updateSelectionDate post, to check that opening Today posts exactly one; the
    // observer is removed at the end.
    const auto token = center.addObserver(QString(NotificationName::updateSelectionDate),
        [&](const Notification &) { posted << QStringLiteral("date"); });
    logic->applySnapshot(snapshot(counts,
        { { NavSectionKind::Projects, threeProjects() }, { NavSectionKind::Boards, boards } }));

    EXPECT_FALSE(logic->isSelectable(0)) << "the calendar";
    const int projects = *logic->headerRow(NavSectionKind::Projects);
    EXPECT_FALSE(logic->isSelectable(projects)) << "a header with rows";
    // A header with no rows showing becomes selectable once folded, but selecting it opens nothing
    // and leaves it unmarked.
    logic->toggleCollapse(projects);
    ASSERT_TRUE(logic->isSelectable(projects)) << "a collapsed header";
    logic->selectRow(projects);
    EXPECT_TRUE(opens.empty()) << "its header has no list";
    EXPECT_FALSE(logic->rows()[size_t(projects)].selected) << "and is never drawn selected";
    // Unfolded again so the project rows can be found below.
    logic->toggleCollapse(projects);

    // Today opens a term list, posts the date once, and becomes the selected row.
    logic->selectRow(*logic->headerRow(NavSectionKind::Today));
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens.back().kind, NavigatorLogic::Open::Kind::List);
    EXPECT_NE(dynamic_cast<SDDataSourceFromTerm *>(opens.back().list.get()), nullptr);
    EXPECT_EQ(posted, QStringList { QStringLiteral("date") });
    EXPECT_EQ(logic->selectedRow(), logic->headerRow(NavSectionKind::Today));

    // A project opens its own list, and Today at row 1 loses its selected flag.
    logic->selectRow(*logic->itemRow(NavSectionKind::Projects, QStringLiteral("P2")));
    auto *project = dynamic_cast<SDDataSourceFromProject *>(opens.back().list.get());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->projectUID(), QStringLiteral("P2"));
    EXPECT_FALSE(logic->rows()[1].selected) << "one selection at a time";

    // A board opens as a Board with its uid and name rather than as a list.
    logic->selectRow(*logic->itemRow(NavSectionKind::Boards, QStringLiteral("B1")));
    EXPECT_EQ(opens.back().kind, NavigatorLogic::Open::Kind::Board);
    EXPECT_EQ(opens.back().boardUid, QStringLiteral("B1"));
    EXPECT_EQ(opens.back().boardName, QStringLiteral("Roadmap"));
    center.removeObserver(token);
}

TEST_F(NavigatorRows, TheSelectionIsFoundAgainByItsSectionAndRowAfterARebuild)
{
    // The underscore in the second e-mail checks that the row's key is not split at it.
    std::vector<SDNavCellData> staff { person("U1", "ann@x.com", "Ann"),
        person("U2", "b_b@x.com", "Bee"), person("U3", "cy@x.com", "Cy") };
    SDCommonNavigatorDataNew counts;
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Staff, staff } }));
    logic->selectRow(*logic->itemRow(NavSectionKind::Staff, QStringLiteral("b_b@x.com")));
    ASSERT_EQ(opens.size(), 1u);
    auto *list = dynamic_cast<SDDataSourceFromUser *>(opens.back().list.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->userLogin(), QStringLiteral("b_b@x.com")) << "an e-mail with \"_\" stays whole";

    struct Change
    {
        const char *name;
        std::function<void(SDCommonNavigatorDataNew &)> apply;
    };
    // Each change adds or removes sections above Staff and so moves its rows; the selection must
    // follow the person, not the old index. The changes add up, since counts carries over.
    const Change changes[] = {
        { "a section inserted before", [](auto &c) { c.existUnsortedTasks = true; c.unsortedTaskCount = 1; } },
        { "two more before", [](auto &c) { c.existFocusTasks = true; c.focusTaskCount = 4; } },
        { "one fewer before", [](auto &c) { c.existUnsortedTasks = false; } },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(counts);
        logic->applySnapshot(snapshot(counts, { { NavSectionKind::Staff, staff } }));
        const std::optional<int> selected = logic->selectedRow();
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected, logic->itemRow(NavSectionKind::Staff, QStringLiteral("b_b@x.com")));
        // The selected row keeps its settings button after the rebuild.
        EXPECT_TRUE(logic->rows()[size_t(*selected)].showSettings);
    }
    EXPECT_EQ(opens.size(), 1u) << "a rebuild opens nothing";

    // The selected person leaves the organisation: nothing stays selected.
    staff.erase(staff.begin() + 1);
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Staff, staff } }));
    EXPECT_FALSE(logic->selectedRow());
}

// A section whose rows could not be read this time has lost nothing: its rows and the list
// open from one of them stay; only rows read without the record mean it is gone, and then Today
// opens in its place.
TEST_F(NavigatorRows, AFailedReadOfASectionsRowsIsNoDeletion)
{
    SDCommonNavigatorDataNew counts;
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, threeProjects() } }));
    logic->selectRow(*logic->itemRow(NavSectionKind::Projects, QStringLiteral("P2")));
    ASSERT_EQ(opens.size(), 1u);

    // No Projects rows and Projects marked failed: the logic keeps the rows it already had.
    NavigatorSnapshot failed = snapshot(counts, {});
    failed.rows.erase(NavSectionKind::Projects);
    failed.failedSections.push_back(NavSectionKind::Projects);
    // Applied twice, so a failure after a failure still keeps the old rows.
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        logic->applySnapshot(failed);
        const std::optional<int> selected = logic->selectedRow();
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected, logic->itemRow(NavSectionKind::Projects, QStringLiteral("P2")));
        EXPECT_TRUE(logic->itemRow(NavSectionKind::Projects, QStringLiteral("P3")));
        EXPECT_EQ(opens.size(), 1u) << "the project's list stays open";
    }

    // Read again, without the project: it was deleted, and Today takes its list's place.
    std::vector<SDNavCellData> without = threeProjects();
    without.erase(without.begin() + 1);
    // A successful read without P2 removes it; the selection is gone, so Today opens as a second
    // open, a term list.
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, without } }));
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_NE(dynamic_cast<SDDataSourceFromTerm *>(opens.back().list.get()), nullptr);
}

TEST_F(NavigatorRows, TheBannerOpensOnlyWebLinksAndGoesForGood)
{
    struct Case
    {
        const char *link;
        bool opens;
    };
    // Only http and https links open; the file and custom-scheme links open nothing, though the
    // banner still goes away.
    const Case cases[] = { { "https://example.org/offer", true }, { "http://example.org/x", true },
        { "file:///etc/passwd", false }, { "vl://planning?{X}", false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        // Every case starts from cleared records, a banner due again and a new logic, since hiding
        // writes offerHide to the settings.
        opened.clear();
        opens.clear();
        settings->setValue(false, SETTINGS_KEY::offerHide);
        settings->setValue(clock.now().addDays(-1), SETTINGS_KEY::offerDateBegin);
        settings->setValue(clock.now().addDays(1), SETTINGS_KEY::offerDateEnd);
        settings->setValue(QStringLiteral("News"), SETTINGS_KEY::offerTextRu);
        settings->setValue(QString::fromLatin1(c.link), SETTINGS_KEY::offerLink);
        logic = std::make_unique<NavigatorLogic>(services());
        logic->onOpen = [this](const NavigatorLogic::Open &open) { opens.push_back(open); };
        logic->applySnapshot(snapshot({}, {}));
        ASSERT_TRUE(logic->needPresentMessage());
        // Row 1 is the banner, so this selects it.
        logic->selectRow(1);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        EXPECT_FALSE(logic->needPresentMessage());
        EXPECT_TRUE(settings->boolValue(SETTINGS_KEY::offerHide));
        // The row that took the banner's place (Today) opens.
        EXPECT_EQ(logic->selectedRow(), logic->headerRow(NavSectionKind::Today));
        ASSERT_EQ(opens.size(), 1u);
        // Not shown again while hidden.
        logic->applySnapshot(snapshot({}, {}));
        EXPECT_FALSE(logic->needPresentMessage());
    }
}

TEST_F(NavigatorRows, TheModelFollowsEveryChangeAndPassesTheModelTester)
{
    NavigatorModel model(*logic);
    // Fatal mode stops the test on the first inconsistency the tester sees in the changes below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    // Must stay 0: every change has to arrive as row inserts and removals.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    SDCommonNavigatorDataNew counts;
    counts.todayTaskCount = 1;
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, threeProjects() } }));
    // An ASSERT inside the lambda returns from the lambda only, not from the test.
    auto sameAsLogic = [&] {
        ASSERT_EQ(model.rowCount(), logic->rowCount());
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(model.index(i).data(NavigatorModel::KeyRole).toString(), logic->rows()[size_t(i)].key);
    };
    sameAsLogic();
    // Persistent indexes follow inserted and removed rows: the calendar must stay at row 0, and
    // the Boards index must still point at its header after rows move.
    const QPersistentModelIndex calendar = model.index(0);
    const QPersistentModelIndex boards = model.index(*logic->headerRow(NavSectionKind::Boards));

    // Folding, a section appearing before, a row going, the banner: rows are inserted and
    // removed, never reset, and rows that stay keep their indexes.
    logic->toggleCollapse(*logic->headerRow(NavSectionKind::Projects));
    sameAsLogic();
    // Unread now shows above Projects, and P3 goes.
    counts.existUnreadTasks = true;
    counts.unreadTaskCount = 2;
    std::vector<SDNavCellData> two = threeProjects();
    two.pop_back();
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, two } }));
    sameAsLogic();
    // A due banner is inserted at row 1; hideBanner takes it out again.
    settings->setValue(clock.now().addDays(-1), SETTINGS_KEY::offerDateBegin);
    settings->setValue(clock.now().addDays(1), SETTINGS_KEY::offerDateEnd);
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, two } }));
    sameAsLogic();
    logic->hideBanner();
    sameAsLogic();
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(calendar.isValid());
    EXPECT_EQ(calendar.row(), 0);
    EXPECT_TRUE(boards.isValid());
    EXPECT_EQ(boards.data(NavigatorModel::KeyRole).toString(),
        logic->rows()[size_t(*logic->headerRow(NavSectionKind::Boards))].key);

    // Flags: only what may be selected is selectable; only own projects are dragged.
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    // Unfolded so P1 has a row; cell() made it the current user's own, so it can be dragged, while
    // a header cannot.
    logic->toggleCollapse(*logic->headerRow(NavSectionKind::Projects));
    const int p1 = *logic->itemRow(NavSectionKind::Projects, QStringLiteral("P1"));
    EXPECT_TRUE(model.flags(model.index(p1)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.index(*logic->headerRow(NavSectionKind::Boards)))
        & Qt::ItemIsDragEnabled);
}

TEST_F(NavigatorRows, TheDelegateLaysOutRowsByTheirLevelSelectionAndCounter)
{
    NavigatorModel model(*logic);
    std::vector<SDNavCellData> rows { cell(NavRowKind::Project, "A", "a"),
        cell(NavRowKind::Project, "B", "b", "A"), cell(NavRowKind::Project, "C", "c", "B") };
    rows[2].tasksCount = 5;
    logic->applySnapshot(snapshot({}, { { NavSectionKind::Projects, rows } }));
    // A 254-point row: its tile is 248 wide from x 3, and the Part's insets count from there.
    const int w = 254;
    const int in = NavigatorDelegate::kTileInset;
    const int tile = w - 2 * in;
    const QRect rowRect(0, 0, w, NavigatorConstants::rowHeight);

    // A project at level 2: icon at 26, label at 26 + icon + 11.
    const int c = *logic->itemRow(NavSectionKind::Projects, QStringLiteral("C"));
    NavigatorDelegate::Layout l = NavigatorDelegate::layout(model.index(c), rowRect);
    EXPECT_EQ(l.icon.left(), in + 26);
    EXPECT_EQ(l.title.left(), in + 26 + NavigatorConstants::iconSide + 11);
    // right() is inclusive, hence the -1: 3 + 248 - 3 - 1 = 247.
    EXPECT_EQ(l.counter.right(), in + tile - 3 - 1);
    EXPECT_FALSE(l.settings);
    EXPECT_FALSE(l.arrow) << "no children";

    // Selected: the settings button shows and the counter moves 33 from the edge; the counter
    // is as wide as its digits and the title ends 5 before it.
    logic->selectRow(c);
    l = NavigatorDelegate::layout(model.index(c), rowRect);
    ASSERT_TRUE(l.settings);
    // 33 clears room for the settings button: 3 + 248 - 33 - 1 = 217.
    EXPECT_EQ(l.counter.right(), in + tile - 33 - 1);
    // The counter is its text's width plus 2.
    EXPECT_EQ(l.counter.width(), NavigatorDelegate::counterTextWidth(QStringLiteral("5")) + 2);
    EXPECT_EQ(l.title.right(), l.counter.left() - 5 - 1);

    // A row with children keeps room for its arrow, 3 from the edge and 3 from the title.
    const int a = *logic->itemRow(NavSectionKind::Projects, QStringLiteral("A"));
    l = NavigatorDelegate::layout(model.index(a), rowRect);
    ASSERT_TRUE(l.arrow);
    // The arrow ends 3 in from the tile's right: 3 + 248 - 3 - 3 - 1 = 244.
    EXPECT_EQ(l.arrow->right(), in + tile - 3 - 3 - 1);
    EXPECT_EQ(l.title.right(), l.arrow->left() - 3 - 1);

    // A one-row section's header: icon at 14, title at 48; the counter box keeps its right.
    SDCommonNavigatorDataNew counts;
    counts.todayTaskCount = 42;
    logic->applySnapshot(snapshot(counts, {}));
    l = NavigatorDelegate::layout(model.index(*logic->headerRow(NavSectionKind::Today)), rowRect);
    EXPECT_EQ(l.icon.left(), in + 14);
    EXPECT_EQ(l.title.left(), in + 48);
    EXPECT_EQ(l.counter.width(), 28);
    // 3 + 167 + 248 - 200 = 218, and with a width of 28 the box ends at 245.
    EXPECT_EQ(l.counter.left(), in + 167 + tile - 200);
}

// A name keeps the room its counter and arrow do not need, and is drawn a little smaller before
// it is ever cut: a selected board with sub-boards and a two-digit counter, and the Russian Today
// header with its counter, show whole in a 254-point row.
TEST_F(NavigatorRows, NamesBesideCountersShowWhole)
{
    NavigatorModel model(*logic);
    std::vector<SDNavCellData> rows { cell(NavRowKind::Project, "p", "Product roadmap"),
        cell(NavRowKind::Project, "m", "Mobile app", "p") };
    rows[0].tasksCount = 33;
    SDCommonNavigatorDataNew counts;
    counts.todayTaskCount = 34;
    logic->applySnapshot(snapshot(counts, { { NavSectionKind::Projects, rows } }));
    const QRect rowRect(0, 0, 254, NavigatorConstants::rowHeight);
    const int project = *logic->itemRow(NavSectionKind::Projects, QStringLiteral("p"));
    // Selecting the project adds its settings button, which takes room from the title.
    logic->selectRow(project);
    struct Case
    {
        const char *name;
        int row;
        QString title;
        int pixelSize;
        bool bold;
    };
    const Case cases[] = {
        { "selected board with sub-boards", project, QStringLiteral("Product roadmap"),
            NavigatorConstants::labelPixelSize, false },
        { "Russian Today, unread", *logic->headerRow(NavSectionKind::Today),
            QStringLiteral("Сегодня: 14 дек., пн"), NavigatorConstants::headerTitlePixelSize, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NavigatorDelegate::Layout l = NavigatorDelegate::layout(model.index(c.row), rowRect);
        QFont font = QApplication::font();
        font.setPixelSize(c.pixelSize);
        font.setBold(c.bold);
        // fittedTitle returns the font to draw with and the text to show; the title must come out
        // whole, at no less than minTitlePixelSize, and no wider than its rectangle.
        const auto [fitted, shown] = NavigatorDelegate::fittedTitle(font, c.title, l.title.width());
        EXPECT_EQ(shown, c.title);
        EXPECT_GE(fitted.pixelSize(), NavigatorConstants::minTitlePixelSize);
        EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(shown), l.title.width());
    }
    // A name too long even at the smallest size is cut, not squeezed further.
    QFont font = QApplication::font();
    font.setPixelSize(15);
    const auto [fitted, shown] = NavigatorDelegate::fittedTitle(
        font, QStringLiteral("A very long project name that no row could ever hold"), 120);
    EXPECT_EQ(fitted.pixelSize(), NavigatorConstants::minTitlePixelSize);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

// Left open over midnight, the Today section tells the calendar and the day planner the new
// day (the task list moves its own list); another open section keeps them where they are.
// Runs over the stored account, with the first load (which opens Today by itself) done before
// counting, and each count read once the refreshes the day change asked for have landed: on a
// busy machine a refresh lands at any moment.
TEST_F(NavigatorRows, AnOpenTodayTellsTheCalendarAndThePlannerTheNewDay)
{
    // Runs over the stored account; draining lets the first load finish, including the Today open
    // it makes by itself.
    seed();
    makeLogic();
    drainEvents();
    QList<QDate> planner;
    const auto token = center.addObserver(QString(NotificationName::updateSelectionDate),
        [&](const Notification &n) {
            planner << n.userInfo.value(QStringLiteral("date")).toDateTime().date();
        });
    QSignalSpy calendar(logic.get(), &NavigatorLogic::calendarToday);
    logic->selectRow(*logic->headerRow(NavSectionKind::Today));
    // Selecting Today posts the current day once.
    ASSERT_EQ(planner, QList<QDate> { QDate(2026, 3, 2) });

    // Moves the clock one day, 24 * 3600 seconds, posts updateCurrentDay, and waits until no
    // refresh is pending, so the counts are read after the refreshes the day change asked for.
    const auto nextDay = [&] {
        clock.advance(24 * 3600);
        center.post(QString(NotificationName::updateCurrentDay));
        drainEvents();
        ASSERT_TRUE(waitUntil([&] { return !logic->refreshPending(); }));
        drainEvents();
    };
    nextDay();
    EXPECT_EQ(planner, (QList<QDate> { QDate(2026, 3, 2), QDate(2026, 3, 3) }));
    // Counted from the spy's creation: two calendarToday emissions, the last carrying the new day.
    ASSERT_EQ(calendar.size(), 2);
    EXPECT_EQ(calendar.last().front().toDate(), QDate(2026, 3, 3));

    const std::optional<int> project = logic->itemRow(NavSectionKind::Projects, s.project);
    ASSERT_TRUE(project);
    // With a project open, the next day change posts nothing more and the calendar hears nothing
    // more.
    logic->selectRow(*project);
    nextDay();
    EXPECT_EQ(planner.size(), 2);
    EXPECT_EQ(calendar.size(), 2);
    center.removeObserver(token);
    drainEvents();
}
