// The pick list's rules over plain items: choice, the button bar, trees, row layout, and the
// model's consistency.

#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCellDelegate.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewElement.h"
#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"
#include "ViewControllers/SelectViewMVC/SelectViewModel.h"

#include "Controls/MSDPopover.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Project.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QFontMetrics>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Tests the pick list over plain SDSelectViewElement items with no database, both SelectViewModel
// directly and SelectViewMVC shown in a popover. The helpers build elements whose uid is the given
// text and whose first field is its upper-case form, and read choices back as uid lists. Shown
// hands a list to an MSDPopover, records every onSelect and onCancel, and clicks rows through the
// real view. A test therefore sees both what was reported and whether the popover closed. Case
// tables drive the choice rules, the buttons, the button bar's height, tree rows and their
// indents, and eliding a second line to a width.
SDSelectViewItemPtr element(const QString &uid)
{
    return std::make_shared<SDSelectViewElement>(uid.toUpper(), uid);
}

// Keeps the order of the given vector.
QStringList uids(const std::vector<SDSelectViewItemPtr> &items)
{
    QStringList out;
    for (const SDSelectViewItemPtr &item : items)
        out << item->selectViewItemUid();
    return out;
}

// A popover around the list, so dismiss() can be seen.
struct Shown
{
    // Parent of the popover, giving it a window to show in.
    QWidget window;
    std::unique_ptr<SelectViewMVC> owned;
    // QPointer becomes null once the popover is destroyed, so open(), the destructor and the tests
    // can check it after the list closes.
    QPointer<MSDPopover> popover;
    int selects = 0;
    int cancels = 0;
    QStringList reported;

    explicit Shown(std::unique_ptr<SelectViewMVC> list)
    {
        // Ownership passes to the popover, which takes the raw list as its content.
        SelectViewMVC *raw = list.release();
        popover = new MSDPopover(raw, &window);
        raw->popover = popover;
        // Both handlers capture this, so a Shown must outlive the list's reports. The choice is
        // copied at report time because the popover and its list may be gone once it closes.
        raw->onSelect = [this](SelectViewMVC &l) {
            ++selects;
            reported = uids(l.selectedItems());
        };
        raw->onCancel = [this](SelectViewMVC &) { ++cancels; };
        popover->setContentSize(QSize(200, 240));
        popover->showAt(QPoint(50, 50));
    }
    ~Shown()
    {
        // Deletes only a popover that still exists.
        if (popover)
            delete popover.data();
    }
    // Reaches the list through the popover, so it is usable only while popover is alive.
    SelectViewMVC &list() { return *static_cast<SelectViewMVC *>(popover->contentViewController()); }
    bool open() const { return popover && popover->isVisible(); }
    void clickRow(int row)
    {
        // A real mouse click at the row's centre, so it passes through the view's own event
        // handling.
        QListView *view = list().tableView();
        const QRect r = view->visualRect(list().model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }
};

std::vector<SDSelectViewItemPtr> abc()
{
    // Three rows with uids a, b and c.
    return { element("a"), element("b"), element("c") };
}

} // namespace

TEST(PickList, ModelPassesTheTesterThroughLoadsClicksCollapsesAndFilters)
{
    SelectViewModel model(true, true);
    // Fatal mode stops at the first inconsistency, across loads, clicks, filtering, tree loading
    // and collapsing.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems(abc());
    model.clickRow(1);
    // Of a, b and c, only one row matches "c".
    model.setFilterText(QStringLiteral("c"));
    EXPECT_EQ(model.rowCount(), 1);
    // An empty filter shows every row again before the tree replaces the items.
    model.setFilterText(QString());
    auto root = std::make_shared<Project>(QStringLiteral("root"));
    auto child = std::make_shared<Project>(QStringLiteral("child"));
    child->setParentUid(root->uid());
    // Root is expanded, so both rows show (2). Collapsing row 0 hides the child (1).
    root->setCollapsed(false);
    // The child is linked under root by its parent uid, so only root is a top-level node.
    const auto roots = EntityHasChildren::createTree(std::vector<std::shared_ptr<Project>> { root, child });
    model.setTreeItems({ roots.begin(), roots.end() },
        [](const EntityHasChildren::Node &n) { return element(n->uid()); });
    EXPECT_EQ(model.rowCount(), 2);
    model.toggleCollapsed(0);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(PickList, ClicksFollowTheChoiceRules)
{
    // The reports field counts onSelect calls. While the popover lives, chosen is read from the
    // list; otherwise it is read from the last report.
    struct Case
    {
        const char *name;
        bool multiple;
        bool done;
        QStringList preselected;
        std::vector<int> clicks;
        QStringList chosen;
        int reports;
        bool stillOpen;
    };
    // With Done, clicks toggle: row 0 removes a, then c and b are added in click order, giving c,
    // b with no report. A chosen uid not among the rows, such as zz, survives a click that adds a.
    const Case cases[] = {
        { "single replaces and closes", false, false, { "x" }, { 1 }, { "b" }, 1, false },
        { "multiple with Done toggles, stays open", true, true, { "a" }, { 0, 2, 1 }, { "c", "b" },
            0, true },
        { "multiple without Done reports at once", true, false, {}, { 2 }, { "c" }, 1, false },
        { "a chosen item not listed stays chosen", true, true, { "zz" }, { 0 }, { "zz", "a" }, 0,
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SDSelectViewItemPtr> pre;
        for (const QString &uid : c.preselected)
            pre.push_back(element(uid));
        // Multiple choice uses the constructor taking a vector and the Done flag; single choice
        // takes one item or nullptr.
        std::unique_ptr<SelectViewMVC> list = c.multiple
            ? std::make_unique<SelectViewMVC>(pre, QStringLiteral("T"), c.done,
                  MSDTableViewCellStyle::def, true, false)
            : std::make_unique<SelectViewMVC>(pre.empty() ? nullptr : pre.front(),
                  QStringLiteral("T"));
        list->setItems(abc());
        Shown shown(std::move(list));
        for (int row : c.clicks)
            shown.clickRow(row);
        EXPECT_EQ(shown.selects, c.reports);
        EXPECT_EQ(shown.open(), c.stillOpen);
        // After a closing report the popover is gone, so the choice comes from what onSelect
        // recorded.
        if (shown.popover) {
            EXPECT_EQ(uids(shown.list().selectedItems()), c.chosen);
        } else {
            EXPECT_EQ(shown.reported, c.chosen);
        }
    }
}

TEST(PickList, ItemsWithOneUidAreTickedTogetherAndAClickOnEitherRemovesTheChoice)
{
    SelectViewModel model(true, true);
    // Two distinct items share uid "a".
    model.setItems({ element("a"), std::make_shared<SDSelectViewElement>(QStringLiteral("other"), "a") });
    // Selection matches by uid, so one chosen item ticks both rows.
    model.setSelectedItems({ element("a") });
    EXPECT_TRUE(model.data(model.index(0), SelectViewModel::SelectedRole).toBool());
    EXPECT_TRUE(model.data(model.index(1), SelectViewModel::SelectedRole).toBool());
    // Clicking either row removes the shared choice and unticks both.
    model.clickRow(1);
    EXPECT_TRUE(model.selectedItems().empty());
    EXPECT_FALSE(model.data(model.index(0), SelectViewModel::SelectedRole).toBool());
}

TEST(PickList, ButtonsClearOkCancelAndAdd)
{
    struct Case
    {
        const char *name;
        std::function<void(SelectViewMVC &)> press;
        bool withEmptyData;
        int selects;
        int cancels;
        int handlerRuns;
        QStringList reported;
        bool stillOpen;
    };
    // Cancel closes the popover without onSelect and without onCancel. Add does nothing unless
    // empty data with a handler is set. When it is set, Add calls onCancel, closes, and only then
    // runs the handler.
    const Case cases[] = {
        { "Clear reports nothing chosen", [](SelectViewMVC &l) { l.clear(); }, false, 1, 0, 0, {},
            false },
        { "OK reports the choice", [](SelectViewMVC &l) { l.ok(); }, false, 1, 0, 0, { "b" }, false },
        { "Cancel reports nothing", [](SelectViewMVC &l) { l.cancel(); }, false, 0, 0, 0, {}, false },
        { "Add without empty data does nothing", [](SelectViewMVC &l) { l.addNewRecord(); }, false,
            0, 0, 0, {}, true },
        { "Add with empty data: onCancel, close, handler", [](SelectViewMVC &l) { l.addNewRecord(); },
            true, 0, 1, 1, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Multiple choice with Done and b preselected, so OK reports b and Clear reports an empty
        // choice.
        auto list = std::make_unique<SelectViewMVC>(std::vector<SDSelectViewItemPtr> { element("b") },
            QStringLiteral("T"), true, MSDTableViewCellStyle::def, true, false);
        list->setItems(abc());
        int handlerRuns = 0;
        bool closedBeforeHandler = false;
        Shown shown(std::move(list));
        // Set after Shown exists, so the handler can ask whether the popover is still open.
        if (c.withEmptyData)
            shown.list().setSelectViewEmptyData(SDSelectViewEmptyData { QStringLiteral("none"),
                QStringLiteral("Add"), [&] {
                    ++handlerRuns;
                    // Records whether the popover had already closed when the handler ran.
                    closedBeforeHandler = !shown.open();
                } });
        c.press(shown.list());
        EXPECT_EQ(shown.selects, c.selects);
        EXPECT_EQ(shown.cancels, c.cancels);
        EXPECT_EQ(handlerRuns, c.handlerRuns);
        if (c.handlerRuns) {
            EXPECT_TRUE(closedBeforeHandler);
        }
        if (c.selects) {
            EXPECT_EQ(shown.reported, c.reported);
        }
        EXPECT_EQ(shown.open(), c.stillOpen);
    }
}

TEST(PickList, ButtonBarShowsByChoiceAndTitle)
{
    // A list titled with this localized status string has no bar unless one is asked for.
    const QString status = SDLocalization::localizedStringForKey(QStringLiteral("STR_STATUS"));
    struct Case
    {
        const char *name;
        bool multiple;
        bool preselected;
        QString title;
        int bottom;
    };
    // 35 is the bar's height and 0 means no bar. A single choice shows the bar only when a value
    // is preselected, so that value can be cleared.
    const Case cases[] = {
        { "single without value", false, false, "T", 0 },
        { "single with value", false, true, "T", 35 },
        { "multiple", true, false, "T", 35 },
        { "status title never", true, true, status, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SelectViewMVC> list = c.multiple
            ? std::make_unique<SelectViewMVC>(
                  c.preselected ? std::optional(abc()) : std::nullopt, c.title, true,
                  MSDTableViewCellStyle::def, true, false)
            : std::make_unique<SelectViewMVC>(c.preselected ? element("a") : nullptr, c.title);
        EXPECT_EQ(list->constraintTableViewBottom(), c.bottom);
        // An explicit setting overrides the rules both ways. True gives 35 even for the status
        // title; false gives 0 even for multiple choice.
        list->setShowDoneButton(true);
        EXPECT_EQ(list->constraintTableViewBottom(), 35);
        list->setShowDoneButton(false);
        EXPECT_EQ(list->constraintTableViewBottom(), 0);
    }
}

TEST(PickList, RowLayoutIndentsByDepth)
{
    struct Case
    {
        const char *name;
        // TreePosition holds the depth, whether the row has children and whether it is collapsed,
        // as the cases' images show.
        std::optional<MSDSelectViewCell::TreePosition> position;
        bool buttonHidden;
        int collapse, icon, labels;
        QString image;
    };
    // Each level indents by 15: the chevron sits at 5 + 15·depth, the icon at 20 + 15·depth and
    // the labels at 45 + 15·depth. Depth 2 thus gives 35, 50, 75. A flat row has no chevron, with
    // the icon at 5 and the labels at 40.
    const Case cases[] = {
        { "root with children", MSDSelectViewCell::TreePosition { 0, true, false }, false, 5, 20,
            45, "selectItem-expanded" },
        { "one level down, collapsed", MSDSelectViewCell::TreePosition { 1, true, true }, false, 20,
            35, 60, "selectItem-collapsed" },
        { "leaf keeps its indent", MSDSelectViewCell::TreePosition { 2, false, false }, true, 35,
            50, 75, "" },
        { "flat", std::nullopt, true, 0, 5, 40, "" },
    };
    MSDSelectViewCell cell; // reused, as rows are: a flat row after a tree row loses the indent
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cell.setTreeItem(c.position);
        EXPECT_EQ(cell.collapseButtonHidden(), c.buttonHidden);
        if (!c.buttonHidden) {
            EXPECT_EQ(cell.collapseButtonLeft(), c.collapse);
        }
        EXPECT_EQ(cell.iconLeft(), c.icon);
        EXPECT_EQ(cell.labelsLeft(), c.labels);
        EXPECT_EQ(cell.collapseImageName(), c.image);
    }
}

TEST(PickList, ACollapsedBranchHidesItsDescendantsWhoStayChosen)
{
    // Root is expanded and child collapsed, so only root and child show, while the hidden
    // grandchild is preselected.
    auto root = std::make_shared<Project>(QStringLiteral("root"));
    auto child = std::make_shared<Project>(QStringLiteral("child"));
    auto grandchild = std::make_shared<Project>(QStringLiteral("grandchild"));
    child->setParentUid(root->uid());
    grandchild->setParentUid(child->uid());
    root->setCollapsed(false);
    child->setCollapsed(true);
    const auto roots = EntityHasChildren::createTree(
        std::vector<std::shared_ptr<Project>> { root, child, grandchild });
    auto list = std::make_unique<SelectViewMVC>(
        std::vector<SDSelectViewItemPtr> { element(grandchild->uid()) }, QStringLiteral("T"), true,
        MSDTableViewCellStyle::def, true, false);
    list->setTreeItems({ roots.begin(), roots.end() },
        [](const EntityHasChildren::Node &n) { return element(n->uid()); });
    Shown shown(std::move(list));
    SelectViewModel *model = shown.list().model();
    ASSERT_EQ(model->rowCount(), 2);

    // A click on the chevron of the collapsed child expands it (in memory only), and chooses
    // nothing.
    QListView *view = shown.list().tableView();
    const QRect r = view->visualRect(model->index(1, 0));
    // Seven pixels right of the chevron's left edge and 16 down, the middle of a 32-high row,
    // lands on the chevron rather than on the row's choice area.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
        r.topLeft() + QPoint(model->cellAt(1)->collapseButtonLeft() + 7, 16));
    // The grandchild now shows, is still ticked, and no report was sent.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_FALSE(child->collapsed());
    EXPECT_TRUE(model->data(model->index(2), SelectViewModel::SelectedRole).toBool());
    EXPECT_EQ(uids(shown.list().selectedItems()), QStringList { grandchild->uid() });
    EXPECT_EQ(shown.selects, 0);
}

// A second line too long for its row: an e-mail keeps its domain whole and shortens its name, or
// loses its middle when the domain alone takes the row; other texts lose their end; nothing is
// ever wider than the row.
TEST(PickList, ALongAddressKeepsItsDomain)
{
    QFont font;
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    // U+2026, the single-character ellipsis an elided text is expected to contain.
    const QString ellipsis = QStringLiteral("\u2026");
    struct Case
    {
        const char *name;
        QString text;
        int width;
        QString startsWith;
        QString endsWith;
        bool elided;
    };
    // The width for this case is its full width less 40 px, which forces eliding within the name
    // part.
    const QString longName = QStringLiteral("alexandra.konstantinopolskaya@example.com");
    // Its width is that of "@departments.of.a.very", shorter than the domain alone, so the middle
    // of the address is cut.
    const QString longDomain
        = QStringLiteral("ann@departments.of.a.very.long.organisation.name.example.com");
    const Case cases[] = {
        { "fits: whole", QStringLiteral("ann@x.com"), 200, QStringLiteral("ann@x.com"), QString(), false },
        { "a long name: the domain stays", longName, fm.horizontalAdvance(longName) - 40,
            QStringLiteral("alexandra"), ellipsis + QStringLiteral("@example.com"), true },
        { "a long domain: the middle goes", longDomain, fm.horizontalAdvance(QStringLiteral("@departments.of.a.very")),
            QStringLiteral("ann@"), QStringLiteral(".com"), true },
        { "no address: the end goes", QStringLiteral("A plain text that is far too long for the row"), 80,
            QStringLiteral("A plain"), ellipsis, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = MSDSelectViewCellDelegate::elidedDetail(fm, c.text, c.width);
        // In every case the result fits the width.
        EXPECT_LE(fm.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.startsWith)) << shown.toStdString();
        // An empty endsWith means the end is not checked.
        if (!c.endsWith.isEmpty()) {
            EXPECT_TRUE(shown.endsWith(c.endsWith)) << shown.toStdString();
        }
        EXPECT_EQ(shown.contains(ellipsis), c.elided) << shown.toStdString();
    }
}
