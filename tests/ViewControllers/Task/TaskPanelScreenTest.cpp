#include "TaskPanelFixture.h"

#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MSDPopover.h"
#include "Controls/TaskClipView.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/DateTimeController/SDDateTimeController.h"
#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"
#include "ViewControllers/SelectViewMVC/SDStatusSelectView.h"
#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/CheckListDelegate.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"
#include "ViewControllers/Task/TaskPanelConstants.h"

#include "support/HeldScreenWorker.h"
#include "support/HeldQueue.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace velmora::test {
namespace {

// The panel's widget over a real task, with a recording chat pane.
class TaskPanelScreen : public TaskPanelFixture
{
protected:
    void SetUp() override
    {
        TaskPanelFixture::SetUp();
        TaskMVC::setChatFactory([this](QWidget *parent) {
            auto *pane = new FakeChatPane(parent);
            chat = pane;
            return pane;
        });
    }

    void TearDown() override
    {
        TaskMVC::setChatFactory({});
        TaskPanelFixture::TearDown();
    }

    TaskMVC &shownOn(const QString &uid)
    {
        TaskMVC &s = makeScreen();
        s.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&s));
        EXPECT_TRUE(show(uid));
        return s;
    }

    NSCollectionItemTagInTaskMVC *button(TaskMVC &s, TagsProperty kind, int nth = 0)
    {
        const TagsItemsTaskMVCPtr base = s.logic().baseTags().at(kind);
        for (NSCollectionItemTagInTaskMVC *item : s.tagItems())
            if (item->item() && item->item()->defaultTitle() == base->defaultTitle()
                && item->item()->defaultImage() == base->defaultImage() && nth-- == 0)
                return item;
        return nullptr;
    }

    // Clicks the status button and, in its list, `status`.
    ::testing::AssertionResult pickStatus(TaskMVC &s, TASK_STATUS status)
    {
        NSCollectionItemTagInTaskMVC *opener = button(s, TagsProperty::status);
        if (!opener)
            return ::testing::AssertionFailure() << "no status button";
        QTest::mouseClick(opener, Qt::LeftButton);
        auto *list = qobject_cast<SDStatusSelectView *>(s.popoverContent());
        if (!list)
            return ::testing::AssertionFailure() << "no status list";
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const auto *item
                = dynamic_cast<const TaskStatusSelectViewItem *>(list->model()->itemAt(row).get());
            if (item && item->record.status == status) {
                QTest::mouseClick(list->tableView()->viewport(), Qt::LeftButton, {},
                    list->tableView()->visualRect(list->model()->index(row, 0)).center());
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the status is not in the list";
    }

    // A pick list of a selection that preselects from one selected task: the value that task
    // holds in `column` and how many rows the list then shows chosen.
    struct PickerCase
    {
        const char *name;
        TagsProperty button;
        const char *column;
        QString value;
        int chosen;
    };
    // The tags and the project the cases choose, and the cases.
    std::vector<PickerCase> selectionPickerCases()
    {
        exec(
            QStringLiteral("insert into tags (uid, name, creatorEmail, creatorIsCurrentUser) "
                           "values ('A', 'Alpha', 'me@x.test', 1), ('B', 'Beta', 'me@x.test', 1)"));
        exec(QStringLiteral("insert into projects (uid, name, creatorEmail) "
                            "values ('prj', 'Launch', 'me@x.test')"));
        return {
            { "tags", TagsProperty::tags, "tagUidsStr", QStringLiteral("A..B"), 2 },
            { "access", TagsProperty::sharedAccess, "sharedAccess", QString::fromLatin1(kOther),
                1 },
            { "project", TagsProperty::project, "projectUid", QStringLiteral("prj"), 1 },
        };
    }

    // The pick list of `c`, opened by its button, once it has loaded (null: none opened).
    QPointer<SelectViewMVC> openedPicker(TaskMVC &s, const PickerCase &c)
    {
        NSCollectionItemTagInTaskMVC *opener = button(s, c.button);
        if (!opener)
            return nullptr;
        QTest::mouseClick(opener, Qt::LeftButton);
        QPointer<SelectViewMVC> picker = qobject_cast<SelectViewMVC *>(s.popoverContent());
        EXPECT_TRUE(waitUntil([&] { return !picker || !picker->isLoading(); }));
        return picker;
    }
    // The screen of one case goes, with everything its worker was still doing.
    void closeScreen()
    {
        screen.reset();
        TaskPanelLogic::waitForWorker();
        drainEvents();
    }

    QPointer<FakeChatPane> chat;
};

TEST_F(TaskPanelScreen, ShowsTheTaskAndTellsTheChat)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Write the report") },
                                        { QStringLiteral("comment"), QStringLiteral("With figures") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Write the report"); }));
    EXPECT_EQ(s.commentView()->toPlainText(), QStringLiteral("With figures"));
    EXPECT_TRUE(s.mainViewBox()->isVisible());
    EXPECT_EQ(s.tagItems().size(), qsizetype(s.logic().tagsItems().size()));
    EXPECT_TRUE(s.creationDateLabel()->isVisible());
    EXPECT_TRUE(s.creationDateLabel()->text().startsWith(SDLoc::STR_TASK_CREATION_DATE() + QStringLiteral(" - ")));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->shown, QStringList { QStringLiteral("t") });
    EXPECT_EQ(s.commentView()->placeholderText(), SDLoc::STR_TASKPANEL_COMMENT_PLACEHOLDER());

    // Every button is 30 high and lies in the panel's width.
    for (NSCollectionItemTagInTaskMVC *item : s.tagItems()) {
        EXPECT_EQ(item->height(), 30);
        EXPECT_LE(item->geometry().right(), s.collectionViewTags()->width());
    }

    center.post(QString(NotificationName::openTasks));
    EXPECT_FALSE(s.mainViewBox()->isVisible());
    EXPECT_EQ(chat->shown.last(), QString());
}

// A title that wraps keeps all its lines above the buttons, the first time its task is shown
// and every time it comes back after another task (a short title, a long comment, a check list:
// the panel's scroll bar comes and goes between them).
TEST_F(TaskPanelScreen, AWrappedTitleStaysAboveTheButtonsWhicheverTaskWasShownBefore)
{
    const QString longTitle = QStringLiteral("Plan the spring product launch");
    insertTask(QStringLiteral("long"), { { QStringLiteral("name"), longTitle },
                                           { QStringLiteral("checkList"), QStringLiteral("1\na\n\n0\nb\n\n0\nc") },
                                           { QStringLiteral("comment"), QStringLiteral("Launch date agreed with marketing.") } });
    insertTask(QStringLiteral("short"), { { QStringLiteral("name"), QStringLiteral("Short") } });
    insertTask(QStringLiteral("tall"), { { QStringLiteral("name"), QStringLiteral("Tall") },
                                           { QStringLiteral("comment"), QStringLiteral("line\n").repeated(30) } });
    loadCache();

    // The lines the title's text needs at the width its view gives it.
    auto neededHeight = [](const MSDCustomTextView &view) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(view.font());
        doc.setPlainText(view.toPlainText());
        doc.setTextWidth(view.viewport()->width());
        return int(std::ceil(doc.size().height()));
    };
    struct Case
    {
        const char *name;
        QSize panel;
        QStringList shown; // in order; the long title is checked after each
    };
    const Case cases[] = {
        { "first time", { 352, 640 }, { QStringLiteral("long") } },
        { "after a short title", { 352, 640 }, { QStringLiteral("long"), QStringLiteral("short"), QStringLiteral("long") } },
        // The long task's panel needs a scroll bar where the short one's did not, and the title
        // fits one line only without it (width 0: just so wide): it is narrowed to two lines
        // after it was measured.
        { "after a short title, the scroll bar coming", { 0, 300 }, { QStringLiteral("short"), QStringLiteral("long") } },
        { "again after a short title, the scroll bar coming", { 0, 300 }, { QStringLiteral("long"), QStringLiteral("short"), QStringLiteral("long") } },
        { "after a tall comment", { 352, 640 }, { QStringLiteral("tall"), QStringLiteral("long") } },
        { "back and forth", { 330, 560 }, { QStringLiteral("long"), QStringLiteral("tall"), QStringLiteral("long"), QStringLiteral("short"), QStringLiteral("long") } },
    };
    // The panel width at which the title fits one line with room to spare that a scroll bar
    // takes away: the panel's sheet and margins, the line, half a scroll bar.
    const int tightWidth = [&] {
        TaskMVC &probe = makeScreen();
        QTextDocument line;
        line.setDocumentMargin(0);
        line.setDefaultFont(probe.titleView()->font());
        line.setPlainText(longTitle);
        const int bar = probe.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return int(std::ceil(line.idealWidth())) + 2 * (4 + 10) + bar / 2;
    }();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskMVC &s = makeScreen(c.panel.width() > 0 ? c.panel : QSize(tightWidth, c.panel.height()));
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        for (const QString &uid : c.shown) {
            ASSERT_TRUE(show(uid));
            drainEvents();
        }
        ASSERT_EQ(s.titleView()->toPlainText(), longTitle);
        if (c.panel.width() == 0) {
            EXPECT_TRUE(s.scroolView()->verticalScrollBar()->isVisible()) << "the case needs the scroll bar";
        }
        const int needed = neededHeight(*s.titleView());
        EXPECT_GT(needed, QFontMetrics(s.titleView()->font()).height() * 3 / 2) << "the title should wrap";
        EXPECT_GE(s.titleView()->viewport()->height(), needed);
        EXPECT_LE(s.titleView()->geometry().bottom(), s.collectionViewTags()->geometry().top());
    }
}

// A chat pane shaped like the real one: a message list that would like a page of height and an
// input row of a fixed height under it.
class PagedChatPane : public FakeChatPane
{
public:
    explicit PagedChatPane(QWidget *parent)
        : FakeChatPane(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new QListView(this), 1);
        input = new QWidget(this);
        input->setFixedHeight(49);
        column->addWidget(input);
    }
    QWidget *input = nullptr;
};

// The chat takes what the task's parts leave: at a window where they all fit with the chat at
// its least, its input shows without scrolling; where even that does not fit, the panel scrolls
// and the input keeps its height.
TEST_F(TaskPanelScreen, TheChatInputShowsWithoutScrollingWhereThePartsFit)
{
    QPointer<PagedChatPane> paged;
    TaskMVC::setChatFactory([&](QWidget *parent) {
        paged = new PagedChatPane(parent);
        return paged.data();
    });
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Plan the spring product launch") },
                                        { QStringLiteral("checkList"), QStringLiteral("1\na\n\n0\nb\n\n0\nc") },
                                        { QStringLiteral("comment"), QStringLiteral("Launch date agreed with marketing.") } });
    loadCache();
    const struct
    {
        const char *name;
        int height;
        bool fits;
    } cases[] = { { "the default window", 600, true }, { "a short window", 330, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaskMVC &s = makeScreen(QSize(352, c.height));
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        ASSERT_TRUE(show(QStringLiteral("t")));
        drainEvents();
        ASSERT_TRUE(paged);
        QWidget *viewport = s.scroolView()->viewport();
        EXPECT_EQ(s.scroolView()->verticalScrollBar()->isVisible(), !c.fits);
        EXPECT_EQ(paged->input->height(), 49);
        if (c.fits) {
            const QRect input(paged->input->mapTo(viewport, QPoint()), paged->input->size());
            EXPECT_LE(input.bottom(), viewport->height() - 1);
        }
    }
}

TEST_F(TaskPanelScreen, TypingATitleAndReturnStoresItOnce)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Old") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Old"); }));
    s.titleView()->setFocus();
    QTest::keyClick(s.titleView(), Qt::Key_End);
    QTest::keyClicks(s.titleView(), QStringLiteral(" and new"));
    QTest::keyClick(s.titleView(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Old and new"));
    EXPECT_EQ(syncRequests.load(), 1);
    EXPECT_FALSE(s.titleView()->hasFocus());
}

TEST_F(TaskPanelScreen, ATitleEmptiedAndLeftComesBack)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Keep me") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Keep me"); }));
    s.titleView()->setFocus();
    QTest::keyClick(s.titleView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.titleView(), Qt::Key_Delete);
    s.commentView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Keep me"); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Keep me"));
    EXPECT_EQ(syncRequests.load(), 0);
}

// The panel closed (the window, a sign-out) while the title or the comment is still being typed:
// what was typed is saved, and the fields' last focus loss reaches no destroyed panel.
TEST_F(TaskPanelScreen, TextsBeingTypedWhenThePanelGoesAreSaved)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Draft") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Draft"); }));
    s.commentView()->setFocus();
    QTest::keyClicks(s.commentView(), QStringLiteral("Notes"));
    s.titleView()->setFocus();
    QTest::keyClick(s.titleView(), Qt::Key_End);
    QTest::keyClicks(s.titleView(), QStringLiteral(" two"));
    screen.reset();
    TaskPanelLogic::waitForWorker();
    drainEvents();
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Draft two"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("comment")).toString(), QStringLiteral("Notes"));
}

TEST_F(TaskPanelScreen, TheProjectButtonOpensThePickerAndTheChoiceIsStored)
{
    exec(QStringLiteral("insert into projects (uid, name, creatorEmail) values ('prj', 'Launch', 'me@x.test')"));
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    NSCollectionItemTagInTaskMVC *project = button(s, TagsProperty::project);
    ASSERT_TRUE(project);
    QTest::mouseClick(project, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.popover() != nullptr; }));
    auto *picker = qobject_cast<SDProjectSelectView *>(s.popoverContent());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->width(), 255);
    EXPECT_EQ(seen.events, QStringList { QStringLiteral("push_project multi multi") });
    // The picker opens at once; its rows come from a worker and the popover grows to them.
    ASSERT_TRUE(waitUntil([&] { return !picker->isLoading(); }));
    EXPECT_EQ(picker->height(), TaskMVC::listPopoverHeight(1, picker->showDoneButton()));
    picker->rowClicked(0, QPoint(100, 10));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("projectUid")).toString(), QStringLiteral("prj"));
    NSCollectionItemTagInTaskMVC *chip = button(s, TagsProperty::project);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->item()->caption(), QStringLiteral("Launch"));
    EXPECT_TRUE(chip->merkButtonTargeting());
}

TEST_F(TaskPanelScreen, TheCrossOfATagShowsOnHoverAndTakesThatTagOut)
{
    exec(QStringLiteral("insert into tags (uid, name, creatorEmail) values ('A', 'Alpha', 'me@x.test')"));
    exec(QStringLiteral("insert into tags (uid, name, creatorEmail) values ('B', 'Beta', 'me@x.test')"));
    insertTask(QStringLiteral("t"), { { QStringLiteral("tagUidsStr"), QStringLiteral("A..B") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return button(s, TagsProperty::tags, 1) && button(s, TagsProperty::tags, 1)->item()->boldFont; }));
    NSCollectionItemTagInTaskMVC *beta = button(s, TagsProperty::tags, 1);
    EXPECT_EQ(beta->item()->uid, QStringLiteral("B"));
    EXPECT_FALSE(beta->crossShown());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), beta->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(beta, &enter);
    EXPECT_TRUE(beta->crossShown());
    QTest::mouseClick(beta->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("tagUidsStr")).toString(), QStringLiteral("A"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button(s, TagsProperty::tags), &leave);
}

// A value's cross slides in over the end of its button: the caption then stops short of the
// cross instead of running on under it.
TEST_F(TaskPanelScreen, TheCaptionStopsShortOfTheCross)
{
    // A white tag: a plain button, whose dark caption is told apart from its face.
    exec(QStringLiteral("insert into tags (uid, name, creatorEmail, backColor) "
                        "values ('A', 'Reading list', 'me@x.test', '#ffffff')"));
    insertTask(QStringLiteral("t"), { { QStringLiteral("tagUidsStr"), QStringLiteral("A") },
                                        { QStringLiteral("termBegin"), utcAt(2024, 3, 12, 15) },
                                        { QStringLiteral("termEnd"), utcAt(2024, 3, 12, 17) } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    for (const TagsProperty kind : { TagsProperty::date, TagsProperty::tags }) {
        SCOPED_TRACE(int(kind));
        NSCollectionItemTagInTaskMVC *chip = button(s, kind);
        ASSERT_TRUE(chip && chip->merkButtonTargeting());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), chip->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(chip, &enter);
        const int shownX = chip->width() - 6 - chip->closeButton()->width();
        ASSERT_TRUE(waitUntil([&] { return chip->closeButton()->x() == shownX; }));
        // The button alone, without the cross drawn over it.
        QImage face(chip->size(), QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::white);
        chip->render(&face, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        int inkUnderCross = 0;
        for (int x = shownX - 1; x < shownX + chip->closeButton()->width(); ++x)
            for (int y = 4; y < face.height() - 4; ++y)
                inkUnderCross += QColor(face.pixel(x, y)).lightness() < 150 ? 1 : 0;
        EXPECT_EQ(inkUnderCross, 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chip, &leave);
    }
}

TEST_F(TaskPanelScreen, TheCheckListIsTypedWithReturnAndEscape)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    NSCollectionItemTagInTaskMVC *create = button(s, TagsProperty::addCheckList);
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);
    // The open editor: the one with the keyboard (a closed one may wait for its deletion).
    auto editor = [&]() -> MSDCustomTextField * {
        for (MSDCustomTextField *field : s.checkListTable()->findChildren<MSDCustomTextField *>())
            if (field->isVisible() && field->hasFocus())
                return field;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
    QTest::keyClicks(editor(), QStringLiteral("one"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.logic().checkList().entryCount() == 2 && editor() && editor()->text().isEmpty(); }));
    QTest::keyClicks(editor(), QStringLiteral("two"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.logic().checkList().entryCount() == 3 && editor(); }));
    QTest::keyClicks(editor(), QStringLiteral("dropped"));
    QTest::keyClick(editor(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return s.logic().checkList().entryCount() == 2; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkList")).toString(), QStringLiteral("0\none\n\n0\ntwo"));
    EXPECT_FALSE(button(s, TagsProperty::addCheckList));

    // A click on an entry's picture ticks it.
    const QRect row = s.checkListTable()->visualRect(s.logic().checkList().index(1));
    QTest::mouseClick(s.checkListTable()->viewport(), Qt::LeftButton, {},
        CheckListDelegate::statusRect(row).center());
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkList")).toString(), QStringLiteral("0\none\n\n1\ntwo"));
    // The table is as high as its rows: two entries and the add row.
    int rows = 0;
    for (int i = 0; i < s.logic().checkList().rowCount(); ++i)
        rows += s.checkListTable()->visualRect(s.logic().checkList().index(i)).height();
    EXPECT_EQ(s.checkListTable()->height(), rows);

    // A click on a name opens its editor; leaving it stores the new name.
    QTest::mouseClick(s.checkListTable()->viewport(), Qt::LeftButton, {},
        CheckListDelegate::textRect(s.checkListTable()->visualRect(s.logic().checkList().index(0))).center());
    ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), QStringLiteral(" more"));
    s.titleView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return column(QStringLiteral("t"), QStringLiteral("checkList")).toString().startsWith(QStringLiteral("0\none more")); }));
}

// The check list keeps taking entries: an entry left unnamed when another task is shown does not
// hold the next task's list back, and a click on the add row of a task the user only reads adds
// nothing that would block it.
TEST_F(TaskPanelScreen, TheCheckListKeepsTakingEntriesAfterAnotherTaskWasShown)
{
    insertTask(QStringLiteral("first"));
    insertTask(QStringLiteral("second"));
    insertForeignTask(QStringLiteral("read"), { { QStringLiteral("checkList"), QStringLiteral("0\na") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("first"));
    auto editor = [&]() -> MSDCustomTextField * {
        for (MSDCustomTextField *field : s.checkListTable()->findChildren<MSDCustomTextField *>())
            if (field->isVisible() && field->hasFocus())
                return field;
        return nullptr;
    };
    auto startList = [&] {
        NSCollectionItemTagInTaskMVC *create = button(s, TagsProperty::addCheckList);
        EXPECT_TRUE(create);
        if (create)
            QTest::mouseClick(create, Qt::LeftButton);
        return waitUntil([&] { return editor() != nullptr; });
    };
    ASSERT_TRUE(startList());

    // Another task is shown while the new entry is still empty.
    ASSERT_TRUE(show(QStringLiteral("second")));
    ASSERT_TRUE(startList());
    QTest::keyClicks(editor(), QStringLiteral("one"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return column(QStringLiteral("second"), QStringLiteral("checkList")).toString() == QStringLiteral("0\none");
    }));
    QTest::keyClick(editor(), Qt::Key_Escape);
    ASSERT_TRUE(idle());

    // The add row of a task the user only reads.
    ASSERT_TRUE(show(QStringLiteral("read")));
    ASSERT_EQ(s.logic().checkList().rowCount(), 2);
    const QRect add = s.checkListTable()->visualRect(s.logic().checkList().index(1));
    QTest::mouseClick(s.checkListTable()->viewport(), Qt::LeftButton, {}, add.center());
    drainEvents();
    EXPECT_EQ(s.logic().checkList().entryCount(), 1);
    EXPECT_EQ(editor(), nullptr);

    ASSERT_TRUE(show(QStringLiteral("first")));
    ASSERT_TRUE(startList());
}

// Typing ends for the task it was typed for, when the click that ends it shows another task: a
// check-list entry left for a task in the list, a description whose link leads to another task.
// The other task keeps its own texts, and the panel shows them.
TEST_F(TaskPanelScreen, TypingEndsForItsTaskWhenAnotherTaskIsShown)
{
    insertTask(QStringLiteral("a"), { { QStringLiteral("comment"), QStringLiteral("See vl://planning?{B} here") } });
    insertTask(QStringLiteral("b"), { { QStringLiteral("comment"), QStringLiteral("For b") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("a"));
    QStringList rowsUpdated;
    const auto token = center.addObserver(QString(NotificationName::updateTaskListRequest),
        [&rowsUpdated](const Notification &n) {
            if (const SDTaskListCellDataPtr row = n.object.value<SDTaskListCellDataPtr>())
                rowsUpdated << row->getUid();
        });

    // A check-list entry typed, then the list's click: the focus leaves, the next task shows.
    NSCollectionItemTagInTaskMVC *create = button(s, TagsProperty::addCheckList);
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);
    MSDCustomTextField *entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (MSDCustomTextField *field : s.checkListTable()->findChildren<MSDCustomTextField *>())
            if (field->isVisible() && field->hasFocus())
                entry = field;
        return entry != nullptr;
    }));
    QTest::keyClicks(entry, QStringLiteral("typed"));
    entry->clearFocus();
    open({ QStringLiteral("b") });
    ASSERT_TRUE(waitUntil([&] { return column(QStringLiteral("a"), QStringLiteral("checkList")).toString() == QStringLiteral("0\ntyped"); }))
        << column(QStringLiteral("a"), QStringLiteral("checkList")).toString().toStdString();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(column(QStringLiteral("b"), QStringLiteral("checkList")).isNull());
    EXPECT_EQ(s.logic().checkList().entryCount(), 0);
    EXPECT_TRUE(rowsUpdated.contains(QStringLiteral("a"))) << "the list's row of the task follows";
    center.removeObserver(token);

    // A description being typed, then its link to another task.
    ASSERT_TRUE(show(QStringLiteral("a")));
    MSDCustomTextView *comment = s.commentView();
    comment->setFocus();
    QTextCursor end(comment->document());
    end.movePosition(QTextCursor::End);
    comment->setTextCursor(end);
    ASSERT_TRUE(waitUntil([&] { return comment->hasFocus(); }));
    QTest::keyClicks(comment, QStringLiteral(" and more"));
    followProgramLink = [&](const QUrl &) { open({ QStringLiteral("b") }); };
    const int loads = s.logic().loads();
    QTextCursor inLink(comment->document());
    inLink.setPosition(8);
    const QPoint point = comment->cursorRect(inLink).center() + QPoint(1, 0);
    ASSERT_TRUE(waitUntil([&] { return !comment->anchorAt(point).isEmpty(); }));
    QTest::mouseClick(comment->viewport(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return s.logic().loads() > loads; }));
    ASSERT_TRUE(idle());
    followProgramLink = nullptr;
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("For b"));
    EXPECT_EQ(column(QStringLiteral("a"), QStringLiteral("comment")).toString(), QStringLiteral("See vl://planning?{B} here and more"));
    EXPECT_EQ(column(QStringLiteral("b"), QStringLiteral("comment")).toString(), QStringLiteral("For b"));
}

// Links in the title and the comment open when clicked, a vl:// one inside the program as the
// chat's do, a web link in the desktop's browser.
TEST_F(TaskPanelScreen, LinksInTheTitleAndTheCommentOpenWhenClicked)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("After vl://planning?{ABC} done") },
                                        { QStringLiteral("comment"), QStringLiteral("See https://example.com/plan here") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    struct Case
    {
        const char *name;
        MSDCustomTextView *view;
        int position; // a character inside the link
        QStringList *seenLinks;
        QString link;
    };
    const Case cases[] = {
        { "title", s.titleView(), 10, &seen.programLinks, QStringLiteral("vl://planning?{ABC}") },
        { "comment", s.commentView(), 8, &seen.externalLinks, QStringLiteral("https://example.com/plan") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextCursor inLink(c.view->document());
        inLink.setPosition(c.position);
        const QPoint point = c.view->cursorRect(inLink).center() + QPoint(1, 0);
        ASSERT_TRUE(waitUntil([&] { return !c.view->anchorAt(point).isEmpty(); }));
        QTest::mouseClick(c.view->viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(*c.seenLinks, QStringList { c.link });
    }
}

TEST_F(TaskPanelScreen, DroppedFilesGoToTheChatOfTheShownTask)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes");
    file.close();
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(path), QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.messageAndFilesView(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.messageAndFilesView(), &drop);
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->attached.size(), 1);
    EXPECT_EQ(chat->attached.front(), QStringList { path });
}

TEST_F(TaskPanelScreen, TheMoreMenuOffersTheAuthorsRows)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    NSCollectionItemTagInTaskMVC *more = button(s, TagsProperty::other);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->size(), QSize(30, 30));
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_EQ(s.lastMenuItems().size(), 4);
    EXPECT_FALSE(s.lastMenuItems()[0].isEnable);
    s.lastMenuItems()[2].selector(MenuSender {});
    EXPECT_EQ(seen.clipboard, QStringList { QStringLiteral("vl://planning?{t}") });
}

TEST_F(TaskPanelScreen, TheTermPickerIsFilledFromTheTask)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("termBegin"), utcAt(2024, 3, 7) },
                                        { QStringLiteral("termEnd"), utcAt(2024, 3, 7, 23, 59, 59) } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    NSCollectionItemTagInTaskMVC *date = button(s, TagsProperty::date);
    ASSERT_TRUE(date);
    QTest::mouseClick(date, Qt::LeftButton);
    auto *picker = qobject_cast<SDDateTimeController *>(s.popoverContent());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->size(), QSize(320, 360));
    EXPECT_TRUE(picker->dateEnabled);
    EXPECT_FALSE(picker->timeEnabled);
    EXPECT_EQ(picker->date, utcAt(2024, 3, 7));
    picker->withoutTerm();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(column(QStringLiteral("t"), QStringLiteral("termBegin")).isNull());
    EXPECT_TRUE(seen.events.contains(QStringLiteral("push_date multi multi")));
    EXPECT_FALSE(seen.events.contains(QStringLiteral("set_date_in_properties multi multi")));
}

// A value with a remove cross keeps its whole caption while the pointer is over it: the cross
// slides into the button's padding, and the picture and caption move aside for it.
TEST_F(TaskPanelScreen, ARemovableValueKeepsItsWholeCaptionUnderThePointer)
{
    struct Row
    {
        const char *name;
        QDateTime begin;
        QDateTime end;
    };
    const Row rows[] = {
        { "today, whole day", utcAt(2024, 3, 5), utcAt(2024, 3, 5, 23, 59, 59) },
        { "today with times", utcAt(2024, 3, 5, 9), utcAt(2024, 3, 5, 10, 30) },
        { "a range of days", utcAt(2024, 3, 7), utcAt(2024, 3, 12, 23, 59, 59) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screen.reset();
        exec(QStringLiteral("delete from Tasks"));
        insertTask(QStringLiteral("t"), { { QStringLiteral("termBegin"), row.begin },
                                            { QStringLiteral("termEnd"), row.end } });
        loadCache();
        TaskMVC &s = shownOn(QStringLiteral("t"));
        NSCollectionItemTagInTaskMVC *date = button(s, TagsProperty::date);
        ASSERT_TRUE(date);
        ASSERT_TRUE(date->merkButtonTargeting());
        const QString caption = date->item()->caption();
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_EQ(date->shownCaption(), caption);
        pointAt(*date, Pointer::Over);
        ASSERT_TRUE(waitUntil([&] {
            return date->crossShown() && date->crossRight() == TaskPanelConstants::kCrossShownRight;
        }));
        EXPECT_EQ(date->shownCaption(), caption) << "cut while the pointer is over it";
        EXPECT_TRUE(date->closeButton()->isVisible());
        pointAt(*date, Pointer::Away);
        EXPECT_EQ(date->shownCaption(), caption);
    }
}

TEST_F(TaskPanelScreen, TheSelectionsButtonsRunTheBatches)
{
    insertTask(QStringLiteral("a"));
    insertTask(QStringLiteral("b"), { { QStringLiteral("isFocused"), 1 } });
    loadCache();
    TaskMVC &s = makeScreen();
    s.show();
    open({ QStringLiteral("a"), QStringLiteral("b") });
    ASSERT_TRUE(idle());
    EXPECT_EQ(s.tagItems().size(), 9);
    EXPECT_FALSE(s.messageAndFilesView()->isVisible());
    EXPECT_TRUE(s.titleView()->isReadOnly());
    NSCollectionItemTagInTaskMVC *focus = button(s, TagsProperty::focus);
    ASSERT_TRUE(focus);
    QTest::mouseClick(focus, Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("a"), QStringLiteral("isFocused")).toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("b"), QStringLiteral("isFocused")).toInt(), 0);
    EXPECT_EQ(s.logic().mode(), TaskPanelLogic::Mode::none);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// Quitting while a title is being typed stores it before the program goes: the quit path's drain
// ends the typing and waits for the write, nothing else waits for the panel's worker.
TEST_F(TaskPanelScreen, QuittingWhileATitleIsTypedStoresIt)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Draft") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return s.titleView()->toPlainText() == QStringLiteral("Draft"); }));
    s.titleView()->setFocus();
    QTest::keyClick(s.titleView(), Qt::Key_End);
    QTest::keyClicks(s.titleView(), QStringLiteral(" final"));
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Draft final"));
}

} // namespace

namespace {

// The performer picker opens while a sync holds the queue (the click returns at once, the guard
// sees no wait), fills when the queue is free, and answers for the task it was opened for: when
// the panel turns to another task it closes with nothing chosen.
TEST_F(TaskPanelScreen, ThePerformerPickerOpensDuringASyncAndAnswersForItsTask)
{
    insertTask(QStringLiteral("t"));
    insertTask(QStringLiteral("u"));
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    {
        HeldQueue sync(*queue);
        QTest::mouseClick(button(s, TagsProperty::performer), Qt::LeftButton);
        auto *picker = qobject_cast<SDUserSelectView *>(s.popoverContent());
        ASSERT_TRUE(picker);
        EXPECT_TRUE(picker->isLoading());
        EXPECT_EQ(picker->model()->rowCount(), 0);
        sync.release();
        ASSERT_TRUE(waitUntil([&] { return !picker->isLoading(); }));
        ASSERT_EQ(picker->model()->rowCount(), 3);
        EXPECT_EQ(picker->height(), TaskMVC::listPopoverHeight(3, picker->showDoneButton()));
        // Olga performs the task from here on.
        int olga = -1;
        for (int row = 0; row < 3; ++row)
            if (picker->model()->itemAt(row)->selectViewItemUid() == QStringLiteral("other@x.test"))
                olga = row;
        ASSERT_GE(olga, 0);
        picker->tableView()->scrollTo(picker->model()->index(olga, 0));
        QTest::mouseClick(picker->tableView()->viewport(), Qt::LeftButton, {},
            picker->tableView()->visualRect(picker->model()->index(olga, 0)).center());
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("performerEmail")).toString(),
        QStringLiteral("other@x.test"));

    QTest::mouseClick(button(s, TagsProperty::performer), Qt::LeftButton);
    QPointer<QWidget> picker = s.popoverContent();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(show(QStringLiteral("u")));
    EXPECT_EQ(s.popover(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));
    EXPECT_EQ(column(QStringLiteral("u"), QStringLiteral("performerEmail")).toString(),
        QString::fromLatin1(kMe));
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// OK on the tags or the access picker, pressed while a sync holds the queue and the picker's
// rows and choice have not arrived, reports nothing: the task keeps its tags and its sharing.
// Once they are there, OK reports the choice the picker shows.
TEST_F(TaskPanelScreen, OkOnAPickerStillLoadingChangesNothing)
{
    exec(QStringLiteral("insert into tags (uid, name, creatorEmail, creatorIsCurrentUser) "
                        "values ('A', 'Alpha', 'me@x.test', 1)"));
    exec(QStringLiteral("insert into tags (uid, name, creatorEmail, creatorIsCurrentUser) "
                        "values ('B', 'Beta', 'me@x.test', 1)"));
    insertTask(QStringLiteral("t"),
        { { QStringLiteral("tagUidsStr"), QStringLiteral("A..B") },
            { QStringLiteral("sharedAccess"), QString::fromLatin1(kOther) } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return button(s, TagsProperty::tags, 1) != nullptr; }));
    struct Case
    {
        const char *name;
        TagsProperty button;
        const char *column;
        QString stored;
        int chosen; // what the picker shows chosen once loaded
    };
    const Case cases[] = {
        { "tags", TagsProperty::tags, "tagUidsStr", QStringLiteral("A..B"), 2 },
        { "access", TagsProperty::sharedAccess, "sharedAccess", QString::fromLatin1(kOther), 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NSCollectionItemTagInTaskMVC *opener = button(s, c.button);
        ASSERT_TRUE(opener);
        QPointer<SelectViewMVC> picker;
        {
            HeldQueue sync(*queue);
            QTest::mouseClick(opener, Qt::LeftButton);
            picker = qobject_cast<SelectViewMVC *>(s.popoverContent());
            ASSERT_TRUE(picker);
            ASSERT_TRUE(picker->isLoading());
            ASSERT_TRUE(picker->b_ok()->isVisible());
            EXPECT_FALSE(picker->b_ok()->isEnabled());
            EXPECT_FALSE(picker->b_clear()->isEnabled());
            QTest::mouseClick(picker->b_ok(), Qt::LeftButton);
            QTest::keyClick(picker->b_ok(), Qt::Key_Space);
            // Even when reached some other way, neither reports a choice before it has loaded.
            picker->ok();
            picker->clear();
            drainEvents();
            ASSERT_TRUE(picker) << "the picker stays open";
            EXPECT_EQ(s.popoverContent(), picker.data());
        }
        ASSERT_TRUE(waitUntil([&] { return picker && !picker->isLoading(); }));
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(QStringLiteral("t"), QString::fromLatin1(c.column)).toString(), c.stored);
        EXPECT_TRUE(picker->b_ok()->isEnabled());
        EXPECT_TRUE(picker->b_clear()->isEnabled());
        EXPECT_EQ(int(picker->selectedItems().size()), c.chosen);
        QTest::mouseClick(picker->b_ok(), Qt::LeftButton);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(picker && picker->isVisible()) << "OK closes the loaded picker";
        EXPECT_EQ(column(QStringLiteral("t"), QString::fromLatin1(c.column)).toString(), c.stored);
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// A pick list whose read fails (here its table cannot be read) opens with no rows and says
// so; OK and Clear take no press, so the task keeps its value. (An empty list taken as read
// once let OK store "no tags", "shared with nobody" or "no project".)
TEST_F(TaskPanelScreen, APickListWhoseReadFailsTakesNoChoice)
{
    exec(QStringLiteral("insert into tags (uid, name, creatorEmail, creatorIsCurrentUser) "
                        "values ('A', 'Alpha', 'me@x.test', 1)"));
    exec(QStringLiteral("insert into projects (uid, name, creatorEmail) "
                        "values ('prj', 'Launch', 'me@x.test')"));
    insertTask(QStringLiteral("t"),
        { { QStringLiteral("tagUidsStr"), QStringLiteral("A") },
            { QStringLiteral("sharedAccess"), QString::fromLatin1(kOther) },
            { QStringLiteral("projectUid"), QStringLiteral("prj") } });
    loadCache();
    TaskMVC &s = shownOn(QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return button(s, TagsProperty::tags) != nullptr; }));
    struct Case
    {
        const char *name;
        TagsProperty button;
        const char *table; // the table its read cannot read
        const char *column;
        QString stored;
    };
    const Case cases[] = {
        { "tags", TagsProperty::tags, "tags", "tagUidsStr", QStringLiteral("A") },
        { "access", TagsProperty::sharedAccess, "Employees", "sharedAccess",
            QString::fromLatin1(kOther) },
        { "project", TagsProperty::project, "projects", "projectUid", QStringLiteral("prj") },
    };
    const QString told = SDLocalization::localizedStringForKey(QStringLiteral("STR_PICKLIST_NOT_READ"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QString::fromLatin1(c.table);
        exec(QStringLiteral("alter table %1 rename to unreadable").arg(table));
        const auto restore = qScopeGuard(
            [&] { exec(QStringLiteral("alter table unreadable rename to %1").arg(table)); });
        NSCollectionItemTagInTaskMVC *opener = button(s, c.button);
        ASSERT_TRUE(opener);
        QTest::mouseClick(opener, Qt::LeftButton);
        QPointer<SelectViewMVC> picker = qobject_cast<SelectViewMVC *>(s.popoverContent());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(waitUntil([&] { return picker && !picker->isLoading(); }));
        EXPECT_EQ(picker->model()->rowCount(), 0);
        bool toldWhy = false;
        for (const QLabel *label : picker->findChildren<QLabel *>())
            toldWhy = toldWhy || (label->isVisible() && label->text().startsWith(told));
        EXPECT_TRUE(toldWhy) << "the list says it could not be read";
        EXPECT_FALSE(picker->b_ok()->isEnabled());
        EXPECT_FALSE(picker->b_clear()->isEnabled());
        QTest::mouseClick(picker->b_ok(), Qt::LeftButton);
        QTest::mouseClick(picker->b_clear(), Qt::LeftButton);
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(QStringLiteral("t"), QString::fromLatin1(c.column)).toString(), c.stored);
        if (picker)
            QTest::mouseClick(picker->b_cancel(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.popover() == nullptr; }));
    }
}

// Pickers of a selection opened before the panel's own read of its first task has arrived (the
// read is held): each reads the first task itself and opens with its value chosen, so OK gives
// every selected task that value, never an empty choice.
TEST_F(TaskPanelScreen, ASelectionsPickerOpenedBeforeItsFirstTaskWasReadShowsItsChoice)
{
    int n = 0;
    for (const PickerCase &c : selectionPickerCases()) {
        SCOPED_TRACE(c.name);
        const QString a = QStringLiteral("a%1").arg(++n), b = QStringLiteral("b%1").arg(n);
        insertTask(a, { { QString::fromLatin1(c.column), c.value } });
        insertTask(b);
        loadCache();
        TaskMVC &s = makeScreen();
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        // The panel's read of the first selected task waits (its worker, not the pickers').
        HeldScreenWorker anchorRead(*queue, HeldScreenWorker::Hold::TheWorker);
        open({ a, b });
        ASSERT_TRUE(waitUntil([&] { return anchorRead.reached(); }));
        ASSERT_EQ(s.logic().mode(), TaskPanelLogic::Mode::multi);
        ASSERT_FALSE(s.logic().anchor());
        QPointer<SelectViewMVC> picker = openedPicker(s, c);
        ASSERT_TRUE(picker);
        EXPECT_FALSE(s.logic().anchor()) << "the panel's read is still held";
        EXPECT_EQ(int(picker->selectedItems().size()), c.chosen);
        ASSERT_TRUE(picker->b_ok()->isEnabled());
        QTest::mouseClick(picker->b_ok(), Qt::LeftButton);
        anchorRead.open();
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(a, QString::fromLatin1(c.column)).toString(), c.value);
        EXPECT_EQ(column(b, QString::fromLatin1(c.column)).toString(), c.value);
        closeScreen();
    }
}

// The first task of a selection deleted meanwhile (a sync removed it): each picker reads the
// next selected task still stored, opens with its value chosen, and opens again the same way;
// OK gives the tasks left that value.
TEST_F(TaskPanelScreen, ASelectionsPickerOpensFromATaskLeftWhenItsFirstWasDeleted)
{
    int n = 0;
    for (const PickerCase &c : selectionPickerCases()) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString gone = QStringLiteral("gone%1").arg(n);
        const QString second = QStringLiteral("second%1").arg(n);
        const QString third = QStringLiteral("third%1").arg(n);
        for (const QString &uid : { gone, second, third })
            insertTask(
                uid, { { QString::fromLatin1(c.column), uid == second ? c.value : QString() } });
        loadCache();
        TaskMVC &s = makeScreen();
        s.show();
        open({ gone, second, third });
        ASSERT_TRUE(idle());
        ASSERT_EQ(s.logic().mode(), TaskPanelLogic::Mode::multi);
        exec(QStringLiteral("delete from tasks where uid = ?"), { gone });
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening == 1 ? "opened" : "opened again");
            QPointer<SelectViewMVC> picker = openedPicker(s, c);
            ASSERT_TRUE(picker);
            EXPECT_EQ(picker->readFailure(), QString());
            EXPECT_EQ(int(picker->selectedItems().size()), c.chosen);
            ASSERT_TRUE(picker->b_ok()->isEnabled());
            if (opening == 1) {
                QTest::mouseClick(picker->b_cancel(), Qt::LeftButton);
                ASSERT_TRUE(waitUntil([&] { return s.popover() == nullptr; }));
                continue;
            }
            QTest::mouseClick(picker->b_ok(), Qt::LeftButton);
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(third, QString::fromLatin1(c.column)).toString(), c.value);
        EXPECT_EQ(column(second, QString::fromLatin1(c.column)).toString(), c.value);
        closeScreen();
    }

    // Deleted before the selection opened: the status list, which offers what the first
    // selected task may become, opens from the next one.
    insertTask(QStringLiteral("goneFirst"));
    insertTask(QStringLiteral("leftSecond"));
    loadCache();
    exec(QStringLiteral("delete from tasks where uid = 'goneFirst'"));
    TaskMVC &s = makeScreen();
    s.show();
    open({ QStringLiteral("goneFirst"), QStringLiteral("leftSecond") });
    ASSERT_TRUE(idle());
    ASSERT_TRUE(pickStatus(s, TASK_STATUS::IN_WORK));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("leftSecond"), QStringLiteral("status")).toInt(), 4);
}

// A selection's term, then its status, both chosen before the term was stored (a sync holds
// the queue): the selection's own term change is no change made meanwhile, so the status is
// stored too; a task whose term somebody else changed since it was shown still keeps its status,
// and the person is told.
TEST_F(TaskPanelScreen, TheSelectionsStatusAfterItsOwnTermIsStored)
{
    const QDateTime term = utcAt(2024, 3, 5, 9);
    for (const char *uid : { "a", "b", "elsewhere" })
        insertTask(QString::fromLatin1(uid),
            { { QStringLiteral("termBegin"), term },
                { QStringLiteral("termEnd"), term.addSecs(3600) } });
    loadCache();
    TaskMVC &s = makeScreen();
    s.show();
    open({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("elsewhere") });
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitUntil([&] { return s.logic().anchor().has_value(); }));
    // Another computer's change, stored without the rows having shown it yet.
    exec(QStringLiteral("update Tasks set termBegin = ? where uid = 'elsewhere'"),
        { term.addDays(1) });
    {
        HeldQueue sync(*queue);
        NSCollectionItemTagInTaskMVC *date = button(s, TagsProperty::date);
        ASSERT_TRUE(date);
        QTest::mouseClick(date, Qt::LeftButton);
        auto *picker = qobject_cast<SDDateTimeController *>(s.popoverContent());
        ASSERT_TRUE(picker);
        QTest::mouseClick(picker->withoutTermButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.popover() == nullptr; }));
        ASSERT_TRUE(pickStatus(s, TASK_STATUS::IN_WORK));
    }
    ASSERT_TRUE(idle());
    for (const char *uid : { "a", "b", "elsewhere" }) {
        SCOPED_TRACE(uid);
        EXPECT_TRUE(column(QString::fromLatin1(uid), QStringLiteral("termBegin")).isNull());
    }
    EXPECT_EQ(column(QStringLiteral("a"), QStringLiteral("status")).toInt(), 4);
    EXPECT_EQ(column(QStringLiteral("b"), QStringLiteral("status")).toInt(), 4);
    EXPECT_EQ(column(QStringLiteral("elsewhere"), QStringLiteral("status")).toInt(), 0);
    EXPECT_EQ(seen.toasts, QStringList { SDLoc::STR_TASKLIST_STATUS_CHANGED_MEANWHILE() });
}

// Completed chosen twice in the status list of a selection, the second time before the first
// was stored (a sync holds the queue): the repeating task of the selection ends one occurrence,
// and the second choice, made on the tasks as they were shown, is refused with a message.
TEST_F(TaskPanelScreen, TheSelectionsStatusChosenTwiceEndsOneOccurrence)
{
    insertTask(QStringLiteral("daily"),
        { { QStringLiteral("seriesType"), 1 }, { QStringLiteral("seriesAfterCount"), 1 },
            { QStringLiteral("termBegin"), utcAt(2024, 3, 5, 9) },
            { QStringLiteral("termEnd"), utcAt(2024, 3, 5, 10) } });
    insertTask(QStringLiteral("a"));
    loadCache();
    TaskMVC &s = makeScreen();
    s.show();
    open({ QStringLiteral("daily"), QStringLiteral("a") });
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitUntil([&] { return s.logic().anchor().has_value(); }));
    {
        HeldQueue sync(*queue);
        ASSERT_TRUE(pickStatus(s, TASK_STATUS::COMPLETED));
        ASSERT_TRUE(waitUntil([&] { return s.popover() == nullptr; }));
        ASSERT_TRUE(pickStatus(s, TASK_STATUS::COMPLETED));
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(
        value(QStringLiteral("select count(*) from Tasks where uid not in ('daily', 'a')")).toInt(),
        1)
        << "one finished occurrence";
    EXPECT_EQ(column(QStringLiteral("daily"), QStringLiteral("status")).toInt(), 0)
        << "starts again";
    EXPECT_EQ(column(QStringLiteral("daily"), QStringLiteral("termBegin")).toDateTime().date(),
        QDate(2024, 3, 6));
    EXPECT_EQ(column(QStringLiteral("a"), QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(seen.toasts, QStringList { SDLoc::STR_TASKLIST_STATUS_CHANGED_MEANWHILE() });
}

} // namespace
} // namespace velmora::test
