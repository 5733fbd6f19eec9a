#include "TaskPanelFixture.h"

#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/Palette.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"
#include "ViewControllers/Task/TaskPanelConstants.h"

#include "support/HeldQueue.h"
#include "support/ScreenshotHarness.h"
#include "support/TypedWhileRead.h"

#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QTest>

namespace velmora::test {
namespace {

// The fixture account (its author is the signed-in user) on the fixture's Monday morning.
class TaskPanelPictures : public TaskPanelFixture
{
protected:
    bool seedPeople() const override { return false; }

    void SetUp() override
    {
        TaskPanelFixture::SetUp();
        FixtureAccount::Options options;
        options.login = QString::fromLatin1(kMe);
        options.displayName = QStringLiteral("Alex Morgan");
        clock.setNow(options.now);
        Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(*queue, options);
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        account = *seeded;
        exec(QStringLiteral("update Tasks set checkList = ?, comment = ? where uid = ?"),
            { QStringLiteral("1\nCollect the numbers\n\n0\nWrite the summary\n\n0\nSend it to the team"),
                QStringLiteral("Every Friday before five: the numbers, a short summary, the plan for next week."),
                account.recurringTask });
        loadCache();
    }

    // A fresh panel showing `uids` (one task, or a selection), loaded and drawn.
    std::unique_ptr<QWidget> panel(const QStringList &uids)
    {
        auto screen = std::make_unique<TaskMVC>(makeServices());
        TaskMVC *s = screen.get();
        s->resize(kSize);
        s->show();
        const int loads = s->logic().loads();
        open(uids);
        if (uids.size() == 1) {
            EXPECT_TRUE(waitUntil([&] { return s->logic().loads() > loads; }));
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(waitUntil([&] { return s->logic().idle(); }));
            TaskPanelLogic::waitForWorker();
            drainEvents();
        }
        return screen;
    }

    static TaskMVC &asPanel(QWidget &w) { return static_cast<TaskMVC &>(w); }

    void TearDown() override
    {
        letGo();
        TaskPanelFixture::TearDown();
    }

    // The database held as a sync holds it, until letGo().
    void hold() { held = std::make_unique<HeldQueue>(*queue); }
    void letGo() { held.reset(); }

    // Pictures, in both languages, of the panel `make` leaves waiting for a read behind the held
    // database (let go before each next one); then one more such panel, drawn and still
    // waiting, for checks.
    std::unique_ptr<QWidget> picturedWhileHeld(
        const QString &state, const std::function<std::unique_ptr<QWidget>()> &make)
    {
        const Screenshots shots
            = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"), state, kSize, [&] {
                  letGo();
                  return make();
              });
        letGo();
        EXPECT_EQ(shots.files.size(), 4);
        std::unique_ptr<QWidget> shown = make();
        renderWidget(*shown, kSize);
        return shown;
    }

    const QSize kSize { 360, 760 };
    FixtureAccount::Seeded account;
    std::unique_ptr<HeldQueue> held;
};

TEST_F(TaskPanelPictures, OwnTask)
{
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("own"), kSize, [&] { return panel({ account.taskWithChat }); });
    EXPECT_EQ(shots.files.size(), 4);

    // Geometry and colours of the Parts: 30-point buttons packed left three points apart,
    // bordered plain ones, a bold 19-point title.
    std::unique_ptr<QWidget> widget = panel({ account.taskWithChat });
    TaskMVC &s = asPanel(*widget);
    const QImage image = renderWidget(s, kSize);
    const QList<NSCollectionItemTagInTaskMVC *> items = s.tagItems();
    ASSERT_GE(items.size(), 4);
    for (NSCollectionItemTagInTaskMVC *item : items)
        EXPECT_EQ(item->height(), 30);
    EXPECT_EQ(items[0]->x(), 0);
    if (items[1]->y() == items[0]->y()) {
        EXPECT_EQ(items[1]->x(), items[0]->geometry().right() + 1 + 3);
    }
    EXPECT_EQ(s.titleView()->font().pixelSize(), 19);
    EXPECT_TRUE(s.titleView()->font().bold());
    EXPECT_EQ(s.commentView()->font().pixelSize(), 15);
    // A plain button's border is the palette's colour.
    NSCollectionItemTagInTaskMVC *plain = nullptr;
    for (NSCollectionItemTagInTaskMVC *item : items)
        if (item->item()->isPlain() && !item->item()->boldFont)
            plain = item;
    ASSERT_TRUE(plain);
    const QPoint edge = plain->mapTo(&s, QPoint(plain->width() / 2, 0));
    const QColor border = pixelAt(image, edge);
    EXPECT_NEAR(border.red(), Palette::borderTagTaskMVC().red(), 40);
    EXPECT_NEAR(border.blue(), Palette::borderTagTaskMVC().blue(), 40);
    // The panel is a sheet in the tiles' colour wherever it shows nothing, on any window colour.
    EXPECT_EQ(pixelAt(image, QPoint(kSize.width() / 2, kSize.height() - 20)),
        Palette::backgroundTaskListCell());
}

TEST_F(TaskPanelPictures, ForeignTask)
{
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("foreign"), kSize, [&] { return panel({ account.assignedToMe }); });
    EXPECT_EQ(shots.files.size(), 4);

    // The user performs a colleague's task: the reassign button, filled #6AACF7.
    std::unique_ptr<QWidget> widget = panel({ account.assignedToMe });
    TaskMVC &s = asPanel(*widget);
    const QImage image = renderWidget(s, kSize);
    NSCollectionItemTagInTaskMVC *reassign = s.tagItems().value(0);
    ASSERT_TRUE(reassign);
    EXPECT_FALSE(reassign->item()->isPlain());
    const QColor fill = pixelAt(image, reassign->mapTo(&s, QPoint(3, reassign->height() / 2)));
    EXPECT_EQ(fill, TaskPanelConstants::takeToPerformFill());
    EXPECT_TRUE(s.titleView()->isReadOnly());
}

TEST_F(TaskPanelPictures, RecurringTaskWithCheckList)
{
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("recurring-checklist"), kSize, [&] { return panel({ account.recurringTask }); });
    EXPECT_EQ(shots.files.size(), 4);
    std::unique_ptr<QWidget> widget = panel({ account.recurringTask });
    TaskMVC &s = asPanel(*widget);
    EXPECT_TRUE(s.checkListTable()->isVisible());
    EXPECT_EQ(s.logic().checkList().rowCount(), 4);
    // The add row is 32 high.
    EXPECT_EQ(s.checkListTable()->visualRect(s.logic().checkList().index(3)).height(), 32);

    // A pane narrower than the recurrence's caption: the long button is cut to the pane and the
    // others wrap inside it, so no button and no text reaches past the visible width.
    for (const int width : { 360, 240 }) {
        SCOPED_TRACE(width);
        s.resize(width, kSize.height());
        drainEvents();
        const QWidget *viewport = s.scroolView()->viewport();
        for (NSCollectionItemTagInTaskMVC *item : s.tagItems()) {
            const QRect shown(item->mapTo(viewport, QPoint(0, 0)), item->size());
            EXPECT_GE(shown.left(), 0) << item->item()->caption().toStdString();
            EXPECT_LE(shown.right(), viewport->width() - 1) << item->item()->caption().toStdString();
        }
        EXPECT_LE(s.commentView()->mapTo(viewport, QPoint(s.commentView()->width(), 0)).x(),
            viewport->width());
    }
}

// A two-line title shown after another task: both lines above the buttons, in both languages.
TEST_F(TaskPanelPictures, WrappedTitleAfterAnotherTask)
{
    exec(QStringLiteral("update Tasks set name = ? where uid = ?"),
        { QStringLiteral("Plan the spring product launch with the whole team"), account.recurringTask });
    loadCache();
    const auto shown = [&] {
        std::unique_ptr<QWidget> widget = panel({ account.taskWithChat });
        TaskMVC &s = asPanel(*widget);
        const int loads = s.logic().loads();
        open({ account.recurringTask });
        EXPECT_TRUE(waitUntil([&] { return s.logic().loads() > loads; }));
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(waitUntil([&] { return s.logic().idle(); }));
            TaskPanelLogic::waitForWorker();
            drainEvents();
        }
        return widget;
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("wrapped-title"), kSize, shown);
    EXPECT_EQ(shots.files.size(), 4);
    std::unique_ptr<QWidget> widget = shown();
    TaskMVC &s = asPanel(*widget);
    renderWidget(s, kSize);
    EXPECT_GT(s.titleView()->height(), 2 * QFontMetrics(s.titleView()->font()).height() * 9 / 10);
    EXPECT_LE(s.titleView()->geometry().bottom(), s.collectionViewTags()->geometry().top());
}

// The term's cross under the pointer, in both languages: the caption stops short of it.
TEST_F(TaskPanelPictures, TermCrossUnderThePointer)
{
    const auto hover = [](QWidget &w) {
        for (NSCollectionItemTagInTaskMVC *item : asPanel(w).tagItems()) {
            if (!item->item() || !item->item()->boldFont || item->item()->caption().isEmpty()
                || !item->merkButtonTargeting() || item->item()->shownImage().name != QStringLiteral("clock_32"))
                continue;
            pointAt(*item, Pointer::Over);
            const int shownX = item->width() - TaskPanelConstants::kCrossShownRight
                - item->closeButton()->width();
            EXPECT_TRUE(waitUntil([&] { return item->closeButton()->x() == shownX; }));
            return;
        }
        ADD_FAILURE() << "no removable term button";
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("term-cross"), kSize, [&] { return panel({ account.taskWithChat }); }, hover);
    EXPECT_EQ(shots.files.size(), 4);
}

// A new check-list entry being typed, in both languages: its editor sits in the new row, above
// the add row, and the entries stored before it keep their places.
TEST_F(TaskPanelPictures, CheckListEntryBeingTyped)
{
    const auto typing = [](QWidget &w) {
        TaskMVC &s = asPanel(w);
        CheckListModel &model = s.logic().checkList();
        const QRect add = s.checkListTable()->visualRect(model.index(model.entryCount()));
        QTest::mouseClick(s.checkListTable()->viewport(), Qt::LeftButton, {}, add.center());
        QLineEdit *editor = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QLineEdit *field : s.checkListTable()->findChildren<QLineEdit *>())
                if (field->isVisible())
                    editor = field;
            return editor != nullptr;
        })) << "the add row opened no editor";
        QTest::keyClicks(editor, QStringLiteral("Book the room"));
        drainEvents();
        EXPECT_EQ(model.entryCount(), 4);
        EXPECT_EQ(editor->text(), QStringLiteral("Book the room"));
    };
    // Each language's panel stores its typed entry when it goes: the next one starts from the
    // list as it was.
    const QVariant stored = column(account.recurringTask, QStringLiteral("checkList"));
    const auto fresh = [&] {
        TaskPanelLogic::waitForWorker();
        drainEvents();
        exec(QStringLiteral("update Tasks set checkList = ? where uid = ?"), { stored, account.recurringTask });
        return panel({ account.recurringTask });
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("checklist-entry-typed"), kSize, fresh, typing);
    EXPECT_EQ(shots.files.size(), 4);
}

// A task opened while the database is held, its description typed into before the task is
// read: what is typed shows greyed where the description will be, and the box grows with it.
TEST_F(TaskPanelPictures, DescriptionTypedWhileTheTaskIsRead)
{
    const QString typed
        = QStringLiteral("Ask the printer shop about the toner and the paper before Friday");
    const auto make = [&]() -> std::unique_ptr<QWidget> {
        auto screen = std::make_unique<TaskMVC>(makeServices());
        screen->resize(kSize);
        screen->show();
        // The panel shows another task; the task wanted is read behind the held database.
        open({ account.recurringTask });
        EXPECT_TRUE(waitUntil([&] { return screen->logic().task().has_value(); }));
        hold();
        open({ account.taskWithChat });
        drainEvents();
        QTest::keyClicks(screen->commentView(), typed);
        drainEvents();
        return screen;
    };
    std::unique_ptr<QWidget> shown = picturedWhileHeld(QStringLiteral("typed-while-read"), make);
    TaskMVC &s = asPanel(*shown);
    EXPECT_FALSE(s.logic().task());
    MSDCustomTextView *comment = s.commentView();
    expectHeldTextInSight(*comment, typed);
    letGo();
}

// A subtask's parent opened by its link while the database is held, its description typed into
// before it is read: the parent's title shows at once, and what is typed shows greyed where the
// description will be.
TEST_F(TaskPanelPictures, ParentOpenedByItsLinkWhileItIsRead)
{
    const QString typed = QStringLiteral("Ask the team which subtask comes first");
    const QString subtask = value(QStringLiteral("select uid from Tasks where parentUid = ? "
                                                 "order by orderNew limit 1"),
        { account.taskWithSubtasks })
                                .toString();
    ASSERT_FALSE(subtask.isEmpty());
    const auto make = [&]() -> std::unique_ptr<QWidget> {
        std::unique_ptr<QWidget> widget = panel({ subtask });
        TaskMVC &s = asPanel(*widget);
        EXPECT_TRUE(waitUntil([&] { return s.parentTaskButton()->isVisible(); }));
        hold();
        QTest::mouseClick(s.parentTaskButton(), Qt::LeftButton);
        drainEvents();
        QTest::keyClicks(s.commentView(), typed);
        drainEvents();
        return widget;
    };
    std::unique_ptr<QWidget> shown
        = picturedWhileHeld(QStringLiteral("parent-opened-while-read"), make);
    TaskMVC &s = asPanel(*shown);
    EXPECT_FALSE(s.logic().task());
    EXPECT_EQ(s.titleView()->toPlainText(), node(account.taskWithSubtasks)->getName());
    EXPECT_FALSE(s.titleView()->isReadOnly());
    EXPECT_EQ(s.commentView()->placeholderText(), typed);
    letGo();
}

TEST_F(TaskPanelPictures, Selection)
{
    const QStringList selection { account.taskWithChat, account.trackedTask, account.recurringTask };
    const Screenshots shots = writeScreenshots(QStringLiteral("task"), QStringLiteral("panel"),
        QStringLiteral("selection"), kSize, [&] { return panel(selection); });
    EXPECT_EQ(shots.files.size(), 4);
    std::unique_ptr<QWidget> widget = panel(selection);
    EXPECT_EQ(asPanel(*widget).tagItems().size(), 9);
}

} // namespace
} // namespace velmora::test
