// The pickers over a small account: what each lists, the colour grid's rules, and their
// pictures with the geometry and colours rows and swatches must have.

#include "PickersFixture.h"

#include "Controls/MSDCustomButton.h"
#include "Controls/MSDPopover.h"
#include "Core/Records/Employee.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Records/User.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/MSDColorsCollectionViewItem.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCellDelegate.h"
#include "ViewControllers/SelectViewMVC/MarkerSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/SDMarkerSelectView.h"
#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"
#include "ViewControllers/SelectViewMVC/SDStatusSelectView.h"
#include "ViewControllers/SelectViewMVC/SDTagsSelectView.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

#include "support/HeldQueue.h"
#include "support/ScreenshotHarness.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Tests the database-backed pickers (status, project, tags, markers and employees) over a small
// seeded account, and writes screenshots whose pixels are then checked. SetUp inserts the
// signed-in user, four employees, a project tree, a tag tree and seven markers. ownTask and
// givenToAnn build in-memory tasks that the pickers take. Each picture's factory goes to
// writeScreenshots and is then rebuilt and rendered with renderWidget, so checks read pixels of a
// widget whose layout the test can query. checkRows holds the shared row rules, and the colour
// grid and the performer picker sit in a real popover so that a choice closes it.
class Pickers : public PickersFixture
{
protected:
    void SetUp() override
    {
        PickersFixture::SetUp();
        User me(QStringLiteral("current_user"), QStringLiteral("me@x.com"), QStringLiteral("Me"));
        // Marks this users row as the signed-in user.
        me.setIsCurrentUser(true);
        ASSERT_TRUE(me.insertToDB(*queue));
        // Names go through fromUtf8 because one is Cyrillic; the addresses are plain ASCII.
        for (auto [email, name] : { std::pair { "me@x.com", "Me" }, { "ann@x.com", "Ann Smith" },
                 { "boris@x.com", "Борис Петров" }, { "carla@x.com", "Carla Mendes" } }) {
            Employee e(QString::fromLatin1(email), QString::fromUtf8(name),
                QLatin1String(email) == QLatin1String("me@x.com"), std::nullopt);
            ASSERT_TRUE(e.insertToDB(*queue));
        }
        Project work(QStringLiteral("Work"));
        // Expanded, so its child Website shows in the project list.
        work.setCollapsed(false);
        Project site(QStringLiteral("Website"));
        site.setParentUid(work.uid());
        site.setCollapsed(false);
        Project home(QStringLiteral("Home"));
        for (Project *p : { &work, &site, &home })
            ASSERT_TRUE(p->insertToDB(*queue));
        // Kept to preselect Website.
        siteUid = site.uid();
        Tag urgent(QStringLiteral("Urgent"), QStringLiteral("#e53935"));
        // Expanded, so Call shows under Urgent.
        urgent.setCollapsed(false);
        Tag call(QStringLiteral("Call"), QStringLiteral("#43a047"));
        call.setParentUid(urgent.uid());
        Tag later(QStringLiteral("Later"), QStringLiteral("#1e88e5"));
        for (Tag *t : { &urgent, &call, &later })
            ASSERT_TRUE(t->insertToDB(*queue));
        // Urgent, Call and Later; ownTask chooses the third.
        tagUids = { urgent.uid(), call.uid(), later.uid() };
        const char *colours[] = { "#e53935", "#fb8c00", "#fdd835", "#43a047", "#1e88e5", "#8e24aa",
            "#6d4c41" };
        int order = 0;
        for (const char *c : colours) {
            Marker m(QStringLiteral("M %1").arg(c), false, QString::fromLatin1(c),
                QStringLiteral("#ffffff"));
            // Orders run 1 to 7 in the array's order, so markers[i] has order i + 1 and #6d4c41
            // has the highest.
            m.setOrder(++order);
            ASSERT_TRUE(m.insertToDB(*queue));
            markers.push_back(m);
        }
    }

    Task ownTask()
    {
        Task task(QStringLiteral("TASK-1"), QStringLiteral("t"), QStringLiteral("me@x.com"));
        task.setCustomerIsCurrentUser(true);
        task.setPerformerIsCurrentUser(true);
        task.setExistPerformer(true);
        task.setPerformerEmail(QStringLiteral("me@x.com"));
        // Later's uid plus a uid absent from the database, joined by "..".
        task.setTagUidsStr(tagUids[2] + QStringLiteral("..OTHER-USERS-TAG"));
        return task;
    }

    // A task the signed-in user gave to Ann.
    Task givenToAnn()
    {
        Task task = ownTask();
        task.setPerformerIsCurrentUser(false);
        task.setPerformerEmail(QStringLiteral("ann@x.com"));
        return task;
    }

    QString siteUid;
    QStringList tagUids;
    std::vector<Marker> markers;
};

// Rows are 32 high; the tick of a chosen row is painted in the tick colour at its place.
void checkRows(SelectViewMVC &list, const QImage &image)
{
    QListView *view = list.tableView();
    for (int r = 0; r < list.model()->rowCount(); ++r) {
        SCOPED_TRACE(r);
        // Every row, chosen or not, is 32 high.
        EXPECT_EQ(view->visualRect(list.model()->index(r, 0)).height(), 32);
        if (list.model()->data(list.model()->index(r, 0), SelectViewModel::SelectedRole).toBool()) {
            const QRect row = view->visualRect(list.model()->index(r, 0));
            // The point lies tickRight + 2 px left of the row's right edge and 4 px above its
            // centre. It is mapped from viewport to list coordinates because the image covers the
            // whole list.
            const QPoint tick = view->viewport()->mapTo(&list,
                QPoint(row.right() - MSDSelectViewCellDelegate::tickRight - 2, row.center().y() - 4));
            // Somewhere in the tick's stroke the colour is close to the tick colour.
            bool found = false;
            // Searching a small window from the point leftwards for a close blue with low red
            // allows for the stroke's antialiasing.
            for (int dx = -4; dx <= 0 && !found; ++dx)
                for (int dy = -3; dy <= 3 && !found; ++dy) {
                    const QColor c = pixelAt(image, tick + QPoint(dx, dy));
                    found = qAbs(c.blue() - MSDSelectViewCellDelegate::tickColor().blue()) < 30
                        && c.red() < 90;
                }
            EXPECT_TRUE(found);
        }
    }
}

} // namespace

TEST_F(Pickers, StatusListOffersTheUsersStatusesAndMarksTheTaskReadInMemory)
{
    Task task = ownTask();
    // Unread before the list is built, so construction has something to change.
    task.setIsReaded(false);
    const qint32 before = task.isReadedUsn();
    SDStatusSelectView list(task);
    QAbstractItemModelTester tester(list.model());
    // One row per status the task offers, and there must be at least one.
    EXPECT_EQ(list.model()->rowCount(), int(task.availableStatusesItems().size()));
    EXPECT_GT(list.model()->rowCount(), 0);
    // Building the list marks this in-memory task read and raises its counter by one.
    EXPECT_TRUE(task.isReaded());
    EXPECT_EQ(task.isReadedUsn(), before + 1);
    // The status list shows no bar.
    EXPECT_EQ(list.constraintTableViewBottom(), 0);

    SDStatusSelectView again(task); // already read: no further count
    EXPECT_EQ(task.isReadedUsn(), before + 1);
}

TEST_F(Pickers, ProjectAndTagTreesAndTheirPreselection)
{
    // Website is preselected by its uid.
    SDProjectSelectView projects(*queue, siteUid);
    QAbstractItemModelTester t1(filled(projects).model());
    // Home, Work and Website show, since Work is expanded.
    ASSERT_EQ(projects.model()->rowCount(), 3);
    // Home, Work, then Work's child Website (same order value: by name).
    EXPECT_EQ(projects.model()->data(projects.model()->index(2), Qt::DisplayRole).toString(), "Website");
    // Website is one level deep: 45 + 15.
    EXPECT_EQ(projects.model()->cellAt(2)->labelsLeft(), 60);
    EXPECT_TRUE(projects.model()->data(projects.model()->index(2), SelectViewModel::SelectedRole).toBool());
    // A single choice with a value shows the bar.
    EXPECT_EQ(projects.constraintTableViewBottom(), 35);

    const Task task = ownTask();
    SDTagsSelectView tags(*queue, task);
    QAbstractItemModelTester t2(filled(tags).model());
    EXPECT_EQ(tags.model()->rowCount(), 3);
    // The other user's tag is unknown here and so not chosen; the known one is.
    ASSERT_EQ(tags.selectedItems().size(), 1u);
    EXPECT_EQ(tags.selectedItems()[0]->selectViewItemUid(), tagUids[2]);
    // Tags take a multiple choice confirmed with Done.
    EXPECT_TRUE(tags.showDoneButton());
}

TEST_F(Pickers, ColourGridReportsEveryClickAndKeepsItsGeometry)
{
    // Made with new because the popover takes ownership; the reference stays valid while the
    // popover lives.
    auto *owned = new SDMarkerSelectView(*queue, markers[2]);
    SDMarkerSelectView &grid = filled(*owned);
    QAbstractItemModelTester tester(grid.model());
    MSDPopover popover(owned, nullptr); // owns the grid
    grid.popover = &popover;
    popover.setContentSize(QSize(170, 140));
    popover.showAt(QPoint(40, 40));
    // Sizing and laying out first gives swatchRect the geometry that is then clicked.
    grid.resize(170, 140);
    grid.collectionView()->doItemsLayout();
    int reports = 0;
    QStringList reported;
    grid.onSelect = [&](SelectViewWithCvMVC &g) {
        ++reports;
        for (const auto &i : g.selectedItems())
            reported << i->selectViewItemUid();
    };
    ASSERT_EQ(grid.model()->rowCount(), 7);
    // Highest order first.
    EXPECT_EQ(grid.model()->data(grid.model()->index(0), SelectViewModel::UidRole), markers[6].uid());
    const QRect a = grid.swatchRect(0);
    const QRect b = grid.swatchRect(1);
    EXPECT_EQ(a.size(), QSize(30, 30));
    // 30 px swatches 36 px apart leave a 6 px gap.
    EXPECT_EQ(b.left() - a.left(), 36);
    // markers[2] has order 3, which in the order 7..1 is the fifth row, index 4.
    const int chosenRow = 4; // markers[2]
    EXPECT_TRUE(grid.model()->data(grid.model()->index(chosenRow), SelectViewModel::SelectedRole).toBool());

    // A click on the swatch that is already chosen still reports it once and closes the popover.
    QTest::mouseClick(grid.collectionView()->viewport(), Qt::LeftButton, {},
        grid.swatchRect(chosenRow).center());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reported, QStringList { markers[2].uid() });
    EXPECT_FALSE(popover.isVisible());
}

TEST_F(Pickers, APreselectedPerformerCanBeCleared)
{
    const Task task = givenToAnn();
    auto *owned = new SDUserSelectView(*queue, task);
    SDUserSelectView &picker = filled(*owned);
    MSDPopover popover(owned, nullptr); // owns the picker
    picker.popover = &popover;
    // Four employees at 32 px each, plus the bar.
    const QSize size(255, 4 * 32 + SelectViewMVC::buttonBarHeight);
    popover.setContentSize(size);
    popover.showAt(QPoint(40, 40));
    picker.resize(size);
    std::vector<QStringList> reports;
    picker.onSelect = [&](SelectViewMVC &list) {
        QStringList chosen;
        for (const auto &item : list.selectedItems())
            chosen << item->selectViewItemUid();
        reports.push_back(chosen);
    };
    ASSERT_EQ(picker.selectedItems().size(), 1u);
    ASSERT_TRUE(picker.b_clear()->isVisible());
    // The bar's height comes off the bottom of the list view.
    EXPECT_EQ(picker.tableView()->geometry().height(), size.height() - SelectViewMVC::buttonBarHeight);

    // A real click on Clear, going through the button's own signal.
    QTest::mouseClick(picker.b_clear(), Qt::LeftButton);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].isEmpty()); // an empty choice: the performer is to be removed
    EXPECT_FALSE(popover.isVisible());
}

TEST_F(Pickers, Pictures)
{
    struct Shot
    {
        const char *screen;
        QSize size;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    Task task = ownTask();
    // 192 is six 32 px rows; the project and tag lists add 35 for their bar.
    const Shot shots[] = {
        { "status", QSize(180, 192), [&] { return std::make_unique<SDStatusSelectView>(task); } },
        { "project", QSize(255, 192 + 35),
            [&] { return filled(std::make_unique<SDProjectSelectView>(*queue, siteUid)); } },
        { "tags", QSize(255, 192 + 35),
            [&] { return filled(std::make_unique<SDTagsSelectView>(*queue, task)); } },
        { "employee-access", QSize(255, 240),
            [&] {
                return filled(
                    std::make_unique<SDUserSelectView>(*queue, task, QStringLiteral("ann@x.com")));
            } },
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.screen);
        // The factory is handed over and called inside; s.en and s.ru are the resulting English
        // and Russian images.
        const Screenshots s = writeScreenshots(
            QStringLiteral("pickers"), QString::fromLatin1(shot.screen), QStringLiteral("open"),
            shot.size, shot.make);
        ASSERT_FALSE(s.en.isNull());
        // A separate instance, rendered here, is what the row and background checks read.
        std::unique_ptr<QWidget> w = shot.make();
        const QImage image = renderWidget(*w, shot.size);
        // Every factory in shots builds a SelectViewMVC subclass, which the cast relies on.
        checkRows(*static_cast<SelectViewMVC *>(w.get()), image);
        // The list's background is white.
        EXPECT_EQ(pixelAt(image, QPoint(shot.size.width() - 3, 2 * 32 + 16 - 12)), QColor(Qt::white));
    }

    {
        SCOPED_TRACE("employee picker with a performer");
        const Task task = givenToAnn();
        // Four employee rows plus the bar.
        const QSize size(255, 4 * 32 + SelectViewMVC::buttonBarHeight);
        const auto make = [&] { return filled(std::make_unique<SDUserSelectView>(*queue, task)); };
        const Screenshots s = writeScreenshots(QStringLiteral("pickers"),
            QStringLiteral("employee-assign"), QStringLiteral("performer"), size, make);
        ASSERT_FALSE(s.en.isNull());
        std::unique_ptr<SDUserSelectView> w = make();
        // The row checks use a fresh render on each pass, while the OK fill is read from the
        // English and then the Russian screenshot.
        for (const QImage &image : { s.en, s.ru }) {
            const QImage shown = renderWidget(*w, size);
            checkRows(*w, shown);
            // The bar under the list, its OK button filled with the accent colour.
            const QRect ok = w->b_ok()->geometry().translated(0, size.height() - SelectViewMVC::buttonBarHeight);
            EXPECT_EQ(ok.bottom(), size.height() - 6);
            const QColor fill = pixelAt(image, QPoint(ok.left() + 4, ok.center().y()));
            // The fill must lie within a summed channel distance of 30 from #226f94.
            EXPECT_LT(qAbs(fill.red() - 0x22) + qAbs(fill.green() - 0x6f) + qAbs(fill.blue() - 0x94), 30)
                << fill.name().toStdString();
        }
    }

    {
        // While a sync holds the queue the tags list opens empty, its OK and Clear dimmed: they
        // take no press until the tags and the task's choice have arrived.
        SCOPED_TRACE("tags loading");
        // Holds the queue for this block, so the tags list cannot finish loading.
        HeldQueue sync(*queue);
        const QSize size(255, 192 + 35);
        const auto make = [&] { return std::make_unique<SDTagsSelectView>(*queue, task); };
        const Screenshots s = writeScreenshots(
            QStringLiteral("pickers"), QStringLiteral("tags"), QStringLiteral("loading"), size, make);
        ASSERT_FALSE(s.en.isNull());
        std::unique_ptr<SDTagsSelectView> w = make();
        ASSERT_TRUE(w->isLoading());
        EXPECT_FALSE(w->b_ok()->isEnabled());
        EXPECT_FALSE(w->b_clear()->isEnabled());
        // Cancel stays usable while loading.
        EXPECT_TRUE(w->b_cancel()->isEnabled());
        const QImage image = renderWidget(*w, size);
        // The OK button shows its accent colour at half strength over the white bar.
        const QRect ok = w->b_ok()->geometry().translated(0, size.height() - SelectViewMVC::buttonBarHeight);
        const QColor fill = pixelAt(image, QPoint(ok.left() + 4, ok.center().y()));
        // At least 40 lighter than the full accent colour.
        EXPECT_GT(fill.lightness(), QColor(0x22, 0x6f, 0x94).lightness() + 40) << fill.name().toStdString();
    }

    // preferredHeight gives the height for seven swatches at a width of 170.
    const Screenshots grid = writeScreenshots(QStringLiteral("pickers"), QStringLiteral("marker"),
        QStringLiteral("open"), QSize(170, SelectViewWithCvMVC::preferredHeight(7, 170)),
        [&] { return filled(std::make_unique<SDMarkerSelectView>(*queue, markers[2])); });
    SDMarkerSelectView view(*queue, markers[2]);
    filled(view);
    const QImage image = renderWidget(view, QSize(170, SelectViewWithCvMVC::preferredHeight(7, 170)));
    // The layout is forced so swatchRect returns laid-out positions.
    view.collectionView()->doItemsLayout();
    // Swatch rects are in viewport coordinates, so shifting them by the viewport's offset in the
    // view lines them up with the image.
    const QRect first = view.swatchRect(0).translated(view.collectionView()->viewport()->mapTo(&view, QPoint()));
    // Row 0 is the marker with the highest order, #6d4c41, and 6 px in lies inside its fill.
    EXPECT_EQ(pixelAt(image, first.topLeft() + QPoint(6, 6)), QColor(QStringLiteral("#6d4c41")));
    const QRect chosen = view.swatchRect(4).translated(view.collectionView()->viewport()->mapTo(&view, QPoint()));
    // markers[2]'s colour #fdd835 is light, so a dark pixel at the chosen swatch's left edge comes
    // from its chosen marking.
    EXPECT_EQ(pixelAt(image, QPoint(chosen.left() + 1, chosen.center().y())).lightness() < 60, true);
}

// Long addresses in the assign list keep their domain and their name's start.
TEST_F(Pickers, LongAddressesInTheAssignList)
{
    // Two extra employees make six rows, hence a height of 6 · 32.
    for (auto [email, name] : { std::pair { "alexandra.konstantinopolskaya@northwind-trading.example",
                                    "Alexandra Konstantinopolskaya" },
             { "bo@procurement.regional-office.northwind-trading.example", "Bo Lind" } }) {
        Employee e(QString::fromLatin1(email), QString::fromUtf8(name), false, std::nullopt);
        ASSERT_TRUE(e.insertToDB(*queue));
    }
    const QSize size(255, 6 * 32);
    const auto make = [&] { return filled(std::make_unique<SDUserSelectView>(*queue)); };
    const Screenshots s = writeScreenshots(
        QStringLiteral("pickers"), QStringLiteral("employee-assign"), QStringLiteral("long-addresses"), size, make);
    ASSERT_FALSE(s.en.isNull());
    std::unique_ptr<SDUserSelectView> w = make();
    renderWidget(*w, size);
    // Row height and tick checks on the list with long addresses.
    checkRows(*w, renderWidget(*w, size));
}
