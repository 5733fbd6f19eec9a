// Pictures of the task list in English and Russian over the fixture account, with the geometry
// and colours of the row layout checked on them.

#include "TaskListFixture.h"

#include "Controls/CustomMenu.h"
#include "Controls/Palette.h"
#include "Controls/TaskMimeType.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Localization/SDLoc.h"
#include "Controls/TaskStatusIcon.h"
#include "Core/Records/Marker.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"
#include "Controls/MSDWrappingTextField.h"

#include "support/MenuFit.h"
#include "support/ScreenshotHarness.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace velmora::test {
namespace {

using namespace TaskListConstants;

// Adds a seeded account of 40 tasks plus two extra tasks, and a helper that shows the list in a
// frame at a fixed size.
class TaskListPicturesTest : public TaskListFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, because the seed needs its queue and clock.
        TaskListFixture::SetUp();
        FixtureAccount::Options options;
        options.login = QString::fromLatin1(kMe);
        options.now = clock.now();
        options.taskCount = 40;
        const Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(*queue, options);
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        account = seeded.value();
        // One task with every chip the fixture's tasks do not already show together.
        insertForeignTask(QStringLiteral("CHIPS"),
            { { "name", "Prepare the board meeting" }, { "orderNew", -100.0 },
                { "termBegin", utcAt(2024, 3, 4, 10) }, { "termEnd", utcAt(2024, 3, 4, 11) },
                { "customerTermBegin", utcAt(2024, 3, 8) }, { "customerTermEnd", utcAt(2024, 3, 8, 23, 59, 59) },
                { "isFocused", 1 }, { "checkList", "1\nAgenda\n\n0\nSlides" },
                { "projectUid", account.project }, { "tagUidsStr", account.tag },
                { "comment", "Bring the numbers" }, { "sharedAccess", "ann@x.test" },
                { "markerUid", account.marker }, { "isReaded", 0 }, { "existPerformer", 1 } });
        // And one with none at all.
        insertTask(QStringLiteral("PLAIN"), { { "name", "Call the bank" }, { "orderNew", -200.0 } });
        // Reloads the cache so it holds the seeded tasks and both extras.
        loadCache();
    }

    // The task list over the window colour, loaded with `list` before it is returned.
    std::unique_ptr<QWidget> loaded(const std::function<std::shared_ptr<SDTaskListDataSource>()> &list,
        const std::function<void(TaskListMVC &)> &after = {})
    {
        // The frame fills with the window colour, so the pictures show the real background behind
        // the list.
        auto frame = std::make_unique<QWidget>();
        frame->setAutoFillBackground(true);
        QPalette p = frame->palette();
        p.setColor(QPalette::Window, BaseMWC::windowColor());
        frame->setPalette(p);
        auto *column = new QVBoxLayout(frame.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The list is a child of the frame and is destroyed with it.
        auto *view = new TaskListMVC(makeServices(), frame.get());
        column->addWidget(view);
        frame->resize(kSize);
        // Shown so it lays out and paints at kSize.
        frame->show();
        const int before = view->logic().builds();
        view->setDataSource(list());
        // Waits for a build past the count taken before, then for idle. Events are then drained
        // and idle is waited for again, since the drained events can start more work.
        EXPECT_TRUE(waitUntil([&] { return view->logic().builds() > before && view->logic().idle(); }));
        drainEvents();
        EXPECT_TRUE(waitUntil([&] { return view->logic().idle(); }));
        // after runs on the loaded list before the frame is returned.
        if (after)
            after(*view);
        return frame;
    }

    static TaskListMVC *screenIn(QWidget &frame) { return frame.findChild<TaskListMVC *>(); }

    const QSize kSize { 820, 760 };
    FixtureAccount::Seeded account;
};

TEST_F(TaskListPicturesTest, Pictures)
{
    const auto all = [this] { return allTasks(); };
    struct Shot
    {
        const char *state;
        std::function<std::shared_ptr<SDTaskListDataSource>()> list;
        std::function<void(TaskListMVC &)> after;
    };
    const Shot shots[] = {
        { "outline", all, {} },
        { "hover", all,
            [](TaskListMVC &v) {
                const QModelIndex first = v.logic().model().index(0, 0);
                // Marks the first row as hovered and selects the second, so both states appear in
                // one picture.
                v.outlineView()->cellView()->setHoveredUid(first.data(TaskListModel::UidRole).toString());
                v.logic().findTaskForSelect(v.logic().model().index(1, 0).data(TaskListModel::UidRole).toString(), false);
            } },
        { "rename", all,
            [this](TaskListMVC &v) {
                v.logic().startRename(account.taskWithSubtasks);
                // The picture keeps the field open though its window is not the active one.
                if (MSDWrappingTextField *field = v.titleEditor()->field())
                    field->resign_handler = nullptr;
            } },
        { "project",
            [this] {
                return std::make_shared<SDDataSourceFromProject>(account.project, QStringLiteral("Website relaunch"),
                    makeServices().context);
            },
            {} },
        { "search",
            [this] { return std::make_shared<SDDataSourceAllTasks>(QStringLiteral("the"), makeServices().context); },
            {} },
        { "placeholder",
            [this] {
                // Set inside the factory, so the background is none before the list is built. The
                // setting stays for later shots, and the next shot sets it again.
                settings->setValue(QStringLiteral("none"), SETTINGS_KEY::background);
                // A past day without tasks: the list of a day with its overdue tasks.
                return std::make_shared<SDDataSourceFromTerm>(utcAt(2000, 1, 1), makeServices().context);
            },
            {} },
        { "placeholder-project",
            [this] {
                settings->setValue(QStringLiteral("none"), SETTINGS_KEY::background);
                return std::make_shared<SDDataSourceFromProject>(QStringLiteral("EMPTY"), QStringLiteral("Empty"),
                    makeServices().context);
            },
            {} },
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.state);
        // writeScreenshots builds each picture through this factory and returns the English and
        // Russian ones.
        const Screenshots s = writeScreenshots(QStringLiteral("tasklist"), QStringLiteral("outline"),
            QString::fromLatin1(shot.state), kSize, [&] { return loaded(shot.list, shot.after); });
        ASSERT_FALSE(s.en.isNull());
        ASSERT_FALSE(s.ru.isNull());
        EXPECT_NE(s.en, s.ru) << "the texts differ by language";
    }

    // The menus, in both languages, each at the size its texts give it.
    const auto makeListMenu = [this, all]() -> std::unique_ptr<QWidget> {
        std::unique_ptr<QWidget> frame = loaded(all);
        auto menu = std::make_unique<QMenu>();
        screenIn(*frame)->fillListMenu(*menu);
        return menu;
    };
    for (const QString &language : screenshotLanguages()) {
        SCOPED_TRACE(language.toStdString());
        // menuTextsCutOff gives the texts that do not fit; none are allowed in either language.
        withLanguage(language, [&] { EXPECT_EQ(menuTextsCutOff(makeListMenu), QStringList()); });
    }
    const Screenshots menu = writeScreenshots(QStringLiteral("tasklist"), QStringLiteral("menu"),
        QStringLiteral("list"), QSize(), makeListMenu);
    EXPECT_FALSE(menu.en.isNull());
    // The row menu at the size its texts give it in each language: no text is cut off.
    const auto makeRowMenu = [this, all]() -> std::unique_ptr<QWidget> {
            std::unique_ptr<QWidget> frame = loaded(all);
            TaskListMVC *view = screenIn(*frame);
            // An own task with tasks on the clipboard: every row but "to tomorrow".
            const QString uid = QStringLiteral("PLAIN");
            auto *tasks = new QMimeData;
            tasks->setData(QString::fromLatin1(taskMimeType), "PLAIN");
            QGuiApplication::clipboard()->setMimeData(tasks);
            CustomMenu *rows = view->buildRowMenu(uid);
            // The menu outlives the screen it was made for.
            rows->setParent(nullptr, Qt::Popup);
            return std::unique_ptr<QWidget>(rows);
        };
    for (const QString &language : screenshotLanguages()) {
        SCOPED_TRACE(language.toStdString());
        withLanguage(language, [&] { EXPECT_EQ(menuTextsCutOff(makeRowMenu), QStringList()); });
    }
    const Screenshots rowMenu = writeScreenshots(QStringLiteral("tasklist"), QStringLiteral("menu"),
        QStringLiteral("row"), QSize(), makeRowMenu);
    EXPECT_FALSE(rowMenu.en.isNull());
    EXPECT_FALSE(rowMenu.ru.isNull());
}

// The row layout of the Parts, measured on a rendered outline.
// The header of a shared project renamed while its list shows: the new name, and the members'
// photos at the size of the strip, drawn at the picture's own pixel ratio.
TEST_F(TaskListPicturesTest, ARenamedSharedProjectsHeader)
{
    QStringList members { QString::fromLatin1(kMe) };
    // One colour per member photo.
    const QColor colours[] = { QColor(52, 120, 200), QColor(220, 120, 40), QColor(60, 160, 90) };
    for (int i = 0; i < 3; ++i) {
        // Logins of employees 1 to 3. An index out of range gives an empty login, whose uid lookup
        // then comes back empty and stops the test.
        const QString login = account.employees.value(i + 1).first;
        const QString uid = value(QStringLiteral("select uid from users where login = ?"), { login }).toString();
        ASSERT_FALSE(uid.isEmpty()) << login.toStdString();
        // A large photo, lighter at its sides: only its middle is kept.
        QImage photo(900, 600, QImage::Format_RGB32);
        // The photo is 900 × 600: lighter in columns below 150 and from 750 on, with a
        // checkerboard of 60-pixel squares in between. A centred square of 600 starts at (900 −
        // 600) / 2 = 150, so only the checkerboard is kept.
        photo.fill(colours[i].lighter(170));
        for (int x = 150; x < 750; ++x)
            for (int y = 0; y < 600; ++y)
                photo.setPixelColor(x, y, (x / 60 + y / 60) % 2 ? colours[i] : colours[i].darker(130));
        const QString file = QStringLiteral("member-%1.png").arg(i);
        ASSERT_TRUE(photo.save(folder->rootPath() + QLatin1Char('/') + file));
        // The file name is relative to the data folder's root.
        exec(QStringLiteral("update UserPhotos set pathToFile = ? where userUid = ?"), { file, uid });
        members << login;
    }
    // Members are joined by "..", the signed-in user first, and the project's name is set before
    // the cache loads.
    exec(QStringLiteral("update Projects set sharedUsers = ?, name = 'Website relaunch' where uid = ?"),
        { members.join(QStringLiteral("..")), account.project });
    loadCache();
    const auto project = [this] {
        return std::make_shared<SDDataSourceFromProject>(account.project, QStringLiteral("Website relaunch"),
            makeServices().context);
    };
    const auto renamed = [this](TaskListMVC &v) {
        exec(QStringLiteral("update Projects set name = 'Website relaunch 2027' where uid = ?"), { account.project });
        SDChangingList::updateTaskList(center, *settings);
        // The header's title changes once the list is told to update.
        EXPECT_TRUE(waitUntil([&] { return v.titleLabel()->text() == QLatin1String("Website relaunch 2027"); }));
        EXPECT_TRUE(waitUntil([&] { return v.logic().avatars().size() == 3 && v.logic().idle(); }));
        drainEvents();
        // The old name is put back so the next call of loaded, for the other language or for the
        // checks below, starts from it again.
        exec(QStringLiteral("update Projects set name = 'Website relaunch' where uid = ?"), { account.project });
    };
    const Screenshots s = writeScreenshots(QStringLiteral("tasklist"), QStringLiteral("header"),
        QStringLiteral("renamed-shared-project"), QSize(kSize.width(), 260), [&] { return loaded(project, renamed); });
    ASSERT_FALSE(s.en.isNull());
    ASSERT_FALSE(s.ru.isNull());
    // A separate frame, built the same way, for the pixel checks.
    std::unique_ptr<QWidget> frame = loaded(project, renamed);
    TaskListMVC *view = screenIn(*frame);
    const QList<QLabel *> photos = view->avatarsView()->findChildren<QLabel *>();
    ASSERT_EQ(photos.size(), 3);
    for (QLabel *photo : photos) {
        // Each photo is drawn at its label's own pixel ratio, and its size in points is
        // kAvatarSize.
        EXPECT_EQ(photo->pixmap().devicePixelRatio(), photo->devicePixelRatioF());
        EXPECT_EQ(photo->pixmap().deviceIndependentSize().toSize(), QSize(kAvatarSize, kAvatarSize));
    }
}

TEST_F(TaskListPicturesTest, RowGeometryAndColours)
{
    std::unique_ptr<QWidget> frame = loaded([this] { return allTasks(); });
    TaskListMVC *view = screenIn(*frame);
    const QImage image = renderWidget(*frame, kSize);
    SDTaskListView *outline = view->outlineView();
    TaskListModel &model = view->logic().model();
    // Maps a row's rect from the outline's viewport to the frame, so the rect indexes the rendered
    // picture.
    const auto rectOf = [&](const QString &uid) {
        const QRect r = outline->visualRect(model.indexOf(uid));
        return QRect(outline->viewport()->mapTo(frame.get(), r.topLeft()), r.size());
    };

    // The task with every chip: its marker fills the tile; chips are 22 high on 25-point lines.
    const TaskListRow *chips = model.rowAt(model.indexOf(QStringLiteral("CHIPS")));
    ASSERT_TRUE(chips);
    QStringList kinds;
    // Each chip is named by its picture or, if it has none, by its title.
    for (const TaskListTag &c : chips->chips())
        kinds << c.image().value_or(c.title().value_or(QString()));
    EXPECT_FALSE(chips->chips().front().image()) << "the author chip comes first, without a picture";
    EXPECT_EQ(chips->chips().front().title(), QString::fromLatin1(kOther));
    EXPECT_TRUE(kinds.contains(QStringLiteral("focus-active")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("checkList")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("project-24")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("comment_12")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("access")));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), QStringLiteral("clock_32")), 2)
        << "the task's term and the author's";
    const QRect row = rectOf(QStringLiteral("CHIPS"));
    // The layout is computed again for the row's rect in frame coordinates, so its rectangles
    // index the picture.
    const TaskRowLayout layout = TaskRowLayout::compute(*chips, QRectF(row));
    ASSERT_FALSE(layout.chips.empty());
    for (const QRectF &chip : layout.chips)
        EXPECT_EQ(chip.height(), kChipHeight);
    // For example, with one chip line the row is the title height plus kRowExtraHeight plus one
    // kChipLineStep.
    EXPECT_EQ(row.height(), int(layout.title.height()) + kRowExtraHeight + layout.chipLines * kChipLineStep);
    const std::optional<Marker> marker = Marker::fetchOneWithUid(*queue, account.marker);
    ASSERT_TRUE(marker);
    // The pixel 12 left of the tile's top-right corner and 3 below it shows the tile's fill, here
    // the marker's colour.
    EXPECT_EQ(pixelAt(image, layout.tile.topRight().toPoint() + QPoint(-12, 3)), marker->backgroundColor());
    // The overdue chip: red text and border on the cell colour.
    for (size_t i = 0; i < chips->chips().size(); ++i) {
        const TaskListTag &chip = chips->chips()[i];
        // Only the overdue chip gets the colour checks; every chip gets the width check.
        if (chip.title() == SDLoc::STR_OVERDUE_TASK()) {
            EXPECT_EQ(pixelAt(image, layout.chips[i].topLeft().toPoint() + QPoint(6, 11)),
                Palette::backgroundTaskListCell());
            EXPECT_EQ(chip.borderColor, overdueRed());
        }
        // Widths: 22 for a picture alone, the text + 34 with a picture, + 16 without.
        const QFontMetricsF metrics(TaskListTag::chipFont());
        const qreal expected = !chip.title() ? 22
            : metrics.horizontalAdvance(*chip.title()) + (chip.image() ? 34 : 16);
        EXPECT_DOUBLE_EQ(layout.chips[i].width(), expected);
    }

    // A row without chips is its title's height plus 22, on the cell colour.
    const QString plainUid = [&] {
        for (const QString &uid : model.uidsInDisplayOrder()) {
            const TaskListRow *r = model.rowAt(model.indexOf(uid));
            const QRect shown = rectOf(uid);
            if (uid == QLatin1String("PLAIN") && r->chips().empty() && !r->markerBackground && shown.height() > 0
                && frame->rect().contains(shown))
                return uid;
        }
        return QString();
    }();
    ASSERT_FALSE(plainUid.isEmpty());
    const QRect plain = rectOf(plainUid);
    const TaskRowLayout plainLayout = TaskRowLayout::compute(*model.rowAt(model.indexOf(plainUid)), QRectF(plain));
    EXPECT_EQ(plain.height(), int(plainLayout.title.height()) + kRowExtraHeight);
    // Without a marker, the tile shows the cell colour at the same point.
    EXPECT_EQ(pixelAt(image, plainLayout.tile.topRight().toPoint() + QPoint(-12, 3)),
        Palette::backgroundTaskListCell());
    // Subtasks are indented 20 per level.
    const QModelIndex parent = model.indexOf(account.taskWithSubtasks);
    // Expanded so the child row has a rect.
    outline->expand(parent);
    const QModelIndex child = model.index(0, 0, parent);
    EXPECT_EQ(outline->visualRect(child).left() - outline->visualRect(parent).left(), kIndentation);
}

// A status picture of the row's own colour (a rejected task, red, on a red marker; a task in
// work, blue, on a blue one) keeps a white ring between it and the tile.
TEST_F(TaskListPicturesTest, AStatusOfTheRowsOwnColourStillShows)
{
    const struct
    {
        const char *name;
        TASK_STATUS status;
    } cases[] = { { "rejected on red", TASK_STATUS::REJECTED }, { "in work on blue", TASK_STATUS::IN_WORK } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The status picture's own colour, which also becomes the marker's colour.
        const QColor colour = TaskStatusIcon::color(c.status);
        exec(QStringLiteral("update Markers set backColor = ? where uid = ?"),
            { colour.name(), account.marker });
        exec(QStringLiteral("update Tasks set status = ? where uid = 'CHIPS'"), { taskStatusRaw(c.status) });
        // Reloaded so the cache sees the new marker colour and status.
        loadCache();
        std::unique_ptr<QWidget> frame = loaded([this] { return allTasks(); });
        TaskListMVC *view = screenIn(*frame);
        const QImage image = renderWidget(*frame, kSize);
        SDTaskListView *outline = view->outlineView();
        TaskListModel &model = view->logic().model();
        const QModelIndex index = model.indexOf(QStringLiteral("CHIPS"));
        const TaskListRow *chips = model.rowAt(index);
        ASSERT_TRUE(chips);
        const QRect r = outline->visualRect(index);
        const QRect row(outline->viewport()->mapTo(frame.get(), r.topLeft()), r.size());
        const TaskRowLayout layout = TaskRowLayout::compute(*chips, QRectF(row));
        // The tile must have the status colour, or the ring check below would prove nothing.
        ASSERT_EQ(pixelAt(image, layout.tile.topRight().toPoint() + QPoint(-12, 3)), colour);
        // The disc of a 20-point picture has a radius of 8.75; just outside it lies the ring.
        const QPointF centre = layout.statusButton.center();
        // The centre of the status picture has the same colour as the tile.
        EXPECT_EQ(pixelAt(image, QPoint(int(centre.x()), int(centre.y()))), colour);
        // The points 9.7 to the right of the centre and 10.2 above it lie outside the 8.75 radius;
        // a lightness above 235 there is the near-white ring.
        for (const QPoint &ring : { QPoint(int(centre.x() + 9.7), int(centre.y())),
                 QPoint(int(centre.x()), int(centre.y() - 10.2)) })
            EXPECT_GT(pixelAt(image, ring).lightness(), 235) << ring.x() << "," << ring.y();
    }
}

} // namespace
} // namespace velmora::test
