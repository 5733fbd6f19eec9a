// Pictures of the navigator on the fixture account, in English and Russian, with the geometry
// and colours the rows are drawn with sampled on them; and the main window after a sync.

#include "NavigatorFixture.h"

#include "Controls/CustomMenu.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDTableRowView.h"
#include "Controls/SDViewControllerWithPopover.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/ColorUtils.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"
#include "ViewControllers/Navigator/NavigatorDelegate.h"
#include "ViewControllers/Navigator/NavigatorModel.h"
#include "ViewControllers/Navigator/NavigatorMVC.h"
#include "ViewControllers/Navigator/NavigatorTableView.h"

#include "support/ScreenshotHarness.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace velmora;
using namespace velmora::test;

namespace {

// Pane width in points for every pane picture; the editor test lays the navigator out at this same
// width beside a wider window.
constexpr int kWidth = 260;
// Default picture height, used unless a caller of picture() passes a shorter one, as the folded,
// banner and drop pictures do with 1000 and 700.
constexpr int kHeight = 1500;

// The pane as the main window shows it: over the window's colour.
class Backdrop : public QWidget
{
public:
    // Takes the navigator out of its unique_ptr and hands it to the layout, which reparents it to
    // this widget; from then on it is destroyed with the backdrop, and m_navigator only points at
    // it.
    explicit Backdrop(std::unique_ptr<NavigatorMVC> navigator)
        : m_navigator(navigator.release())
    {
        // Without autofill the palette's Window colour would not be painted behind the pane, and
        // probes between the row tiles would not find BaseMWC::windowColor().
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, BaseMWC::windowColor());
        setPalette(p);
        auto *layout = new QVBoxLayout(this);
        // Zero margins keep the navigator at the backdrop's origin, so coordinates from rowRect,
        // which are in the navigator, are also the picture's pixels.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_navigator);
    }
    NavigatorMVC *navigator() const { return m_navigator; }

private:
    // Not owned here: Qt parenting through the layout deletes it.
    NavigatorMVC *m_navigator;
};

class NavigatorPictures : public NavigatorFixture
{
protected:
    void SetUp() override
    {
        NavigatorFixture::SetUp();
        // Seeds the account the picture tests draw; SetUp then changes some seeded tasks with SQL
        // so more sections show.
        seed(120);
        // Focus, unread and overdue sections show too.
        settings->setValue(true, SETTINGS_KEY::showOverdueInNavigator);
        // Focuses the two lowest-uid top-level tasks with status 0 ordered by the current user, so
        // the Focus section has rows; ordering by uid makes the same two tasks focused on every
        // run.
        exec(QStringLiteral("update Tasks set isFocused = 1 where uid in (select uid from Tasks "
                            "where customerIsCurrentUser = 1 and parentUid is null and status = 0 "
                            "order by uid limit 2)"));
        // One unread task, so the Unread section shows.
        exec(QStringLiteral("update Tasks set isReaded = 0 where uid = ?"), { s.assignedToMe });
        // The cache is reloaded after the direct SQL writes; otherwise the navigator would read
        // the tasks as they were before the updates. An ASSERT failing in SetUp stops the test
        // before its body runs.
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
    }

    // Builds, starts and waits for a navigator, then returns it with its first load done and no
    // refresh queued, so the rows no longer move under the caller. makeEditor, when given, becomes
    // the editor factory; the NavigatorAccess argument is dropped.
    std::unique_ptr<NavigatorMVC> screen(
        std::function<SDViewControllerWithPopover *(const NavigatorLogic::EditorRequest &)> makeEditor = {})
    {
        NavigatorMVC::Services sv;
        sv.logic = services();
        // With no factory, the default editor factory in Services is left as it is.
        if (makeEditor)
            sv.makeEditor = [makeEditor](const NavigatorLogic::EditorRequest &request, NavigatorAccess &) {
                return makeEditor(request);
            };
        // The pictures' language, for the calendar's and the Today title's dates.
        sv.localeName = SDLocalization::localizedStringForKey(QStringLiteral("STR_TODAY"))
                == QLatin1String("Today")
            ? QStringLiteral("en")
            : QStringLiteral("ru");
        // The locale name is chosen when the navigator is built, so it follows whichever language
        // is current at that moment.
        auto nav = std::make_unique<NavigatorMVC>(std::move(sv));
        nav->start();
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value; on a timeout the test carries on with a navigator that may still be loading and
        // fails later.
        EXPECT_TRUE(waitUntil([&] { return nav->logic().loaded() && !nav->logic().refreshPending(); }));
        // Lets the view take in the model's changes and lay out before anyone measures rows.
        drainEvents();
        return nav;
    }

    // A picture of the pane in `state`, after `prepare` ran on the loaded navigator.
    Screenshots picture(const QString &state, const std::function<void(NavigatorMVC &)> &prepare,
        int height = kHeight)
    {
        // The factory builds a fresh backdrop and navigator on every call; geometry that prepare
        // records into the caller's variables holds whatever the last call produced.
        return writeScreenshots(QStringLiteral("navigator"), QStringLiteral("pane"), state,
            QSize(kWidth, height), [&] {
                auto backdrop = std::make_unique<Backdrop>(screen());
                // Resized before prepare runs, so the view lays its rows out at the picture's size
                // and visualRect returns their final places.
                backdrop->resize(kWidth, height);
                if (prepare)
                    prepare(*backdrop->navigator());
                // Processes what prepare queued, such as a fold or a drop target, before the
                // widget is rendered.
                drainEvents();
                return std::unique_ptr<QWidget>(std::move(backdrop));
            });
    }

    // The rectangle of a row in the picture's coordinates.
    QRect rowRect(NavigatorMVC &nav, int row)
    {
        // visualRect is in the viewport's coordinates; shifting it by the viewport's position
        // inside the navigator gives navigator coordinates, which are the picture's because
        // Backdrop has no margins.
        const QRect r = nav.tableView()->visualRect(nav.model()->index(row, 0));
        return r.translated(nav.tableView()->viewport()->mapTo(&nav, QPoint(0, 0)));
    }
};

} // namespace

TEST_F(NavigatorPictures, EverySectionCollapsedSectionsAndTheSelectedRow)
{
    // Every section, Today selected (the first refresh selects it).
    QRect today;
    // Both rectangles are written inside prepare and read after picture() returns, from the last
    // navigator built.
    QRect project;
    const Screenshots all = picture(QStringLiteral("all-sections"), [&](NavigatorMVC &nav) {
        NavigatorLogic &l = nav.logic();
        // Every listed kind must have a header; the trace prints the section's class name for one
        // that is missing.
        for (NavSectionKind kind : { NavSectionKind::Today, NavSectionKind::Overdue,
                 NavSectionKind::Focus, NavSectionKind::Unread, NavSectionKind::InWork,
                 NavSectionKind::Projects, NavSectionKind::AvailableProjects, NavSectionKind::Boards,
                 NavSectionKind::AvailableBoards, NavSectionKind::Tags, NavSectionKind::Markers,
                 NavSectionKind::Staff }) {
            EXPECT_TRUE(l.headerRow(kind)) << SDNavigatorSection::className(kind).toStdString();
        }
        // headerRow and itemRow return optionals; they are dereferenced here on the strength of
        // the checks above.
        today = rowRect(nav, *l.headerRow(NavSectionKind::Today));
        project = rowRect(nav, *l.itemRow(NavSectionKind::Projects, s.project));
    });
    ASSERT_FALSE(all.en.isNull());
    // The same rectangles are probed in both languages, so this relies on rows lying at the same
    // places in English and Russian.
    for (const QImage &image : { all.en, all.ru }) {
        // The calendar's 300 points, then 38 per row.
        EXPECT_EQ(today.top(), NavigatorConstants::calendarRowHeight);
        EXPECT_EQ(today.height(), NavigatorConstants::rowHeight);
        // The pane's colour between the tiles, the white tile of a row, the orange of the selection.
        EXPECT_EQ(pixelAt(image, QPoint(1, today.center().y())).rgb(), BaseMWC::windowColor().rgb());
        // 12 in from the right and 4 down from the top falls inside an unselected project row's
        // tile, away from its title at the left.
        EXPECT_EQ(pixelAt(image, QPoint(project.right() - 12, project.top() + 4)).rgb(), QColor(Qt::white).rgb());
        // Today is selected, so its tile is drawn in the selection colour; red above 240 with blue
        // below 200 tells orange from white, whose blue is 255.
        const QColor selected = pixelAt(image, QPoint(today.left() + 8, today.top() + 4));
        EXPECT_GT(selected.red(), 240);
        EXPECT_LT(selected.blue(), 200) << "orange over white";
    }

    // Every row section folded: only their headers, all of them within the pane's height.
    QRect lastHeader;
    const Screenshots folded = picture(QStringLiteral("collapsed-sections"), [&](NavigatorMVC &nav) {
        NavigatorLogic &l = nav.logic();
        // Folding a section shifts the rows after it, so each header is looked up again by kind
        // instead of by a stored index.
        for (NavSectionKind kind : { NavSectionKind::OrdersFromMe, NavSectionKind::AssignedToMe,
                 NavSectionKind::Projects, NavSectionKind::AvailableProjects, NavSectionKind::Boards,
                 NavSectionKind::AvailableBoards, NavSectionKind::Tags, NavSectionKind::Markers,
                 NavSectionKind::Staff }) {
            ASSERT_TRUE(l.headerRow(kind)) << SDNavigatorSection::className(kind).toStdString();
            l.toggleCollapse(*l.headerRow(kind));
            EXPECT_TRUE(l.rows()[size_t(*l.headerRow(kind))].collapsed);
        }
        // Folding Projects takes its item rows out of the row map, so itemRow finds nothing.
        EXPECT_FALSE(l.itemRow(NavSectionKind::Projects, s.project));
        // Staff's header is taken as the last row: with every row section folded, nothing follows
        // it.
        EXPECT_EQ(l.rowCount(), *l.headerRow(NavSectionKind::Staff) + 1) << "headers only";
        lastHeader = rowRect(nav, *l.headerRow(NavSectionKind::Staff));
    }, 1000);
    ASSERT_FALSE(folded.en.isNull());
    // The last rowHeight points of the 1000-point pane are kept clear, so the last header must end
    // above them.
    EXPECT_LE(lastHeader.bottom(), 1000 - NavigatorConstants::rowHeight) << "above the add button";
    for (const QImage &image : { folded.en, folded.ru }) {
        // The last header's white tile, and the pane's colour below it.
        EXPECT_EQ(pixelAt(image, QPoint(lastHeader.right() - 12, lastHeader.top() + 4)).rgb(),
            QColor(Qt::white).rgb());
        // 12 below the last header falls outside any tile, on the pane's own colour.
        EXPECT_EQ(pixelAt(image, QPoint(lastHeader.center().x(), lastHeader.bottom() + 12)).rgb(),
            BaseMWC::windowColor().rgb());
    }
}

TEST_F(NavigatorPictures, TheBannerADropHighlightAndTheMenus)
{
    // The offer runs from yesterday to three days ahead on the fixture's clock, so
    // needPresentMessage holds while the picture is taken.
    settings->setValue(clock.now().addDays(-1), SETTINGS_KEY::offerDateBegin);
    settings->setValue(clock.now().addDays(3), SETTINGS_KEY::offerDateEnd);
    settings->setValue(QStringLiteral("Team plans are 20% off this week: invite your colleagues "
                                      "before Friday."),
        SETTINGS_KEY::offerTextRu);
    settings->setValue(QStringLiteral("https://velmora.example/offer"), SETTINGS_KEY::offerLink);
    QRect banner;
    const Screenshots withBanner = picture(QStringLiteral("banner"), [&](NavigatorMVC &nav) {
        ASSERT_TRUE(nav.logic().needPresentMessage());
        // With the banner due, it takes row 1, right after the calendar at row 0.
        banner = rowRect(nav, 1);
    }, 700);
    ASSERT_FALSE(withBanner.en.isNull());
    // The banner row must be more than 10 points taller than bannerExtraHeight.
    EXPECT_GT(banner.height(), NavigatorConstants::bannerExtraHeight + 10);
    // 20 in from the left and 4 up from the bottom falls on the banner's background; only the
    // English picture is probed.
    EXPECT_EQ(pixelAt(withBanner.en, QPoint(banner.left() + 20, banner.bottom() - 4)).rgb(),
        NavigatorConstants::bannerBackground().rgb());

    // Settings persist for the rest of the test, so every later picture is drawn without the
    // banner and rows take their unbannered indexes.
    settings->setValue(true, SETTINGS_KEY::offerHide);
    QRect target;
    const Screenshots drop = picture(QStringLiteral("drop-highlight"), [&](NavigatorMVC &nav) {
        // The Focus header exists because SetUp focused two tasks.
        const int row = *nav.logic().headerRow(NavSectionKind::Focus);
        // The model is told the drop target directly, so the highlight is drawn without a real
        // drag.
        nav.model()->setDropTarget(row);
        target = rowRect(nav, row);
    }, 1000);
    ASSERT_FALSE(drop.en.isNull());
    // Outlined darker than the pane's orange, filled with the selection's.
    const QColor edge = pixelAt(drop.en, QPoint(target.center().x(), target.top() + 1));
    EXPECT_NEAR(edge.red(), NavigatorConstants::dropOutline().red(), 30);
    EXPECT_NEAR(edge.green(), NavigatorConstants::dropOutline().green(), 30);
    // 12 above the centre lies inside the tile, and it is not plain white there, which shows the
    // fill.
    EXPECT_NE(pixelAt(drop.en, QPoint(target.center().x(), target.center().y() - 12)).rgb(), QColor(Qt::white).rgb());

    // The add menu and a project row's menu.
    // The add menu as the popup shows it.
    auto addMenu = [&] {
        // The navigator built here is destroyed when the lambda returns; only the popover leaves
        // it.
        auto nav = screen();
        auto *container = new MSDMenuContainer;
        container->setItems(nav->addMenuItems());
        container->setMenuWidth(190);
        container->loadView();
        // The rows hold the navigator weakly: the menu may outlive it.
        auto popover = std::make_unique<MSDPopover>(container, nullptr);
        // The popover is 2 points wider and 2 taller than its container.
        popover->resize(container->size() + QSize(2, 2));
        return popover;
    };
    QSize menuSize;
    // The picture's size is the largest menu over all languages, so neither language's menu is
    // cut; each measuring call builds a menu and drops it.
    for (const QString &language : screenshotLanguages())
        withLanguage(language, [&] { menuSize = menuSize.expandedTo(addMenu()->size()); });
    const Screenshots add = writeScreenshots(QStringLiteral("navigator"), QStringLiteral("add-menu"),
        QStringLiteral("open"), menuSize, [&] { return std::unique_ptr<QWidget>(addMenu()); });
    EXPECT_FALSE(add.en.isNull());
    const Screenshots rowMenu = writeScreenshots(QStringLiteral("navigator"), QStringLiteral("row-menu"),
        QStringLiteral("project"), QSize(200, 70), [&]() -> std::unique_ptr<QWidget> {
            auto nav = screen();
            const int row = *nav->logic().itemRow(NavSectionKind::Projects, s.project);
            // menuForRow returns an owning pointer; on null an empty widget is returned so
            // writeScreenshots still has something to render.
            std::unique_ptr<CustomMenu> menu = nav->tableView()->menuForRow(row);
            EXPECT_TRUE(menu);
            if (!menu)
                return std::make_unique<QWidget>();
            // With no parent and Qt::Popup the menu becomes its own top-level window, apart from
            // the navigator destroyed when the lambda returns.
            menu->setParent(nullptr, Qt::Popup);
            return menu;
        });
    EXPECT_FALSE(rowMenu.en.isNull());
}

// A project's editor opened from a row near the window's bottom: beside its row, slid up inside
// the window. The editor here stands in for the project editor: a name field and its buttons.
TEST_F(NavigatorPictures, AnEditorBesideARowNearTheWindowsBottom)
{
    // The factory ignores the request and builds a fixed form: a name field over a stretch and two
    // localized buttons, with a 250 by 300 minimum size the popover must find room for.
    const auto makeEditor = [](const NavigatorLogic::EditorRequest &) {
        auto *editor = new SDViewControllerWithPopover;
        auto *column = new QVBoxLayout(editor);
        auto *name = new QLineEdit(editor);
        name->setText(QStringLiteral("Website relaunch"));
        column->addWidget(name);
        column->addStretch(1);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(new QPushButton(SDLocalization::localizedStringForKey(QStringLiteral("STR_CANCEL")), editor));
        buttons->addWidget(new QPushButton(SDLocalization::localizedStringForKey(QStringLiteral("STR_SAVE")), editor));
        column->addLayout(buttons);
        editor->setMinimumSize(250, 300);
        return editor;
    };
    // Each language gets its own window and navigator inside withLanguage, so localized strings
    // and the locale name are read in that language.
    for (const QString &language : screenshotLanguages()) {
        SCOPED_TRACE(language.toStdString());
        withLanguage(language, [&] {
            // Lives on the lambda's stack; the navigator is reparented to it and destroyed with it
            // when the lambda ends.
            QWidget window;
            window.setAutoFillBackground(true);
            QPalette p = window.palette();
            p.setColor(QPalette::Window, BaseMWC::windowColor());
            window.setPalette(p);
            std::unique_ptr<NavigatorMVC> nav = screen(makeEditor);
            NavigatorMVC *shown = nav.get();
            const int project = *shown->logic().itemRow(NavSectionKind::Projects, s.project);
            NavigatorTableView *table = shown->tableView();
            // A window lower than the screen, the project's row scrolled to the pane's bottom.
            const int height = 560;
            // Once the window owns the navigator, release() drops the unique_ptr's ownership, so
            // the navigator is not deleted twice.
            shown->setParent(&window);
            nav.release();
            shown->setGeometry(0, 0, kWidth, height);
            // 720 wide leaves room to the right of the 260-wide pane for the popover beside the
            // row.
            window.resize(720, height);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            drainEvents();
            // PositionAtBottom puts the project row at the pane's bottom, where the popover must
            // move up to stay inside the window.
            table->scrollTo(shown->model()->index(project, 0), QAbstractItemView::PositionAtBottom);
            drainEvents();
            QRect row = table->visualRect(shown->model()->index(project, 0));
            ASSERT_TRUE(table->viewport()->rect().contains(row));
            // The first click selects the row; the settings button shows only once the row is
            // selected, hence the wait on showSettings.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
            ASSERT_TRUE(waitUntil([&] { return shown->logic().rows()[size_t(project)].showSettings; }));
            // Read again after the selection, in case the view moved the row.
            row = table->visualRect(shown->model()->index(project, 0));
            // The layout is computed with the row at (0, 0); adding row.topLeft() turns the
            // settings button's centre into viewport coordinates for the click.
            const NavigatorDelegate::Layout layout
                = NavigatorDelegate::layout(shown->model()->index(project, 0), QRect(QPoint(0, 0), row.size()));
            ASSERT_TRUE(layout.settings);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, layout.settings->center() + row.topLeft());
            MSDPopover *popover = shown->popover();
            ASSERT_TRUE(popover);
            drainEvents();
            // The window's rectangle in global coordinates; the popover is a top-level window with
            // global geometry, so containment shows it was kept inside the window.
            const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
            EXPECT_TRUE(inside.contains(popover->geometry()));
            // The popover's offset inside the window, where its picture is painted over the
            // window's.
            const QPoint at = popover->geometry().topLeft() - inside.topLeft();
            // The popover is a window of its own: painted over the window's picture where it shows.
            // Taken first: the window's rendering takes the focus, which closes an editor.
            // Painted as it stands: laying it out again would run the events that close it.
            const auto paintNow = [&](qreal ratio) {
                // The image is sized in device pixels and given the ratio, so the painter works in
                // points and a ratio of 2 yields a 2x picture of the same layout.
                QImage image(popover->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                // Transparent where the popover paints nothing, so the window shows through when
                // the two are combined.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                popover->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
                return image;
            };
            const QImage overs[] = { paintNow(1.0), paintNow(2.0) };
            for (const QImage &over : overs) {
                const qreal ratio = over.devicePixelRatio();
                // The window is rendered at the same ratio as the popover's image, so `at`, in
                // points, lines up in both.
                QImage picture = renderWidget(window, window.size(), ratio);
                QPainter painter(&picture);
                painter.drawImage(at, over);
                painter.end();
                const QString file = QStringLiteral("%1/navigator-editor-beside-row-near-bottom%2%3.png")
                                         .arg(screenshotDir(), language == QLatin1String("ru") ? "-ru" : "",
                                             ratio > 1 ? "@2x" : "");
                EXPECT_TRUE(picture.save(file));
            }
            // Closed, if still open, before the window and its navigator are destroyed at the end
            // of the lambda.
            if (QPointer<MSDPopover> open = shown->popover())
                open->close();
            drainEvents();
        });
    }
}

TEST_F(NavigatorPictures, TheMainWindowAfterASync)
{
    // The toolbar's new project, marker and tag commands are on with a navigator.
    MainMWC::Hooks hooks;
    // The hook does nothing, so toolbar commands that would open a new editor have no effect
    // during the picture.
    hooks.openNewEditor = [](const char *) {};
    // Hooks and panes are static settings that outlive this test; both are cleared right after the
    // picture, before any ASSERT could leave them set.
    MainMWC::setHooks(hooks);
    MainPanes panes;
    // Builds and starts the navigator like screen() but does not wait; the wait happens once the
    // window shows, through NavigatorMVC::shared().
    panes.navigator = [this](MainMVC &) -> QWidget * {
        NavigatorMVC::Services sv;
        sv.logic = services();
        // Same choice as in screen(): English when STR_TODAY reads "Today", Russian otherwise.
        sv.localeName = SDLocalization::localizedStringForKey(QStringLiteral("STR_TODAY"))
                == QLatin1String("Today")
            ? QStringLiteral("en")
            : QStringLiteral("ru");
        auto *nav = new NavigatorMVC(std::move(sv));
        nav->start();
        return nav;
    };
    MainMVC::setPanes(panes);
    // A fixed last sync time keeps the window's sync display the same on every run.
    settings->setValue(QDateTime(QDate(2026, 3, 2), QTime(8, 55)), SETTINGS_KEY::lastSyncDate);
    const Screenshots window = writeScreenshots(QStringLiteral("main"), QStringLiteral("window"),
        QStringLiteral("after-sync"), QSize(1180, 900), [&] {
            auto w = std::make_unique<MainMWC>();
            w->setSyncInProgress(false);
            w->updateUserUI(MainMWC::UserInfo { QStringLiteral("Alex Morgan"), QString() });
            w->resize(1180, 900);
            w->show();
            // The navigator the main window built through the pane; its load must finish before
            // the picture is taken.
            NavigatorMVC *nav = NavigatorMVC::shared();
            EXPECT_TRUE(nav);
            if (nav) {
                EXPECT_TRUE(waitUntil([&] { return nav->logic().loaded() && !nav->logic().refreshPending(); }));
            }
            drainEvents();
            return w;
        });
    MainMVC::setPanes({});
    MainMWC::setHooks({});
    ASSERT_FALSE(window.en.isNull());
    // The navigator's pane holds white row tiles now.
    bool white = false;
    // Scans down x 100 every 4 points, from below the toolbar and calendar to 700, and passes on
    // the first pure white pixel found.
    for (int y = MainMWC::kToolbarHeight + NavigatorConstants::calendarRowHeight; y < 700; y += 4)
        white = white || pixelAt(window.en, QPoint(100, y)).rgb() == QColor(Qt::white).rgb();
    EXPECT_TRUE(white);
}
