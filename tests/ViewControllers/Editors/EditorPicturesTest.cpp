// The editors as the user sees them: pictures in both languages, sizes, row heights, colours,
// and clicks on the member rows.

#include "../Pickers/PickersFixture.h"
#include "support/HeldQueue.h"

#include "Controls/MSDCustomButton.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Records/Board.h"
#include "Core/Records/Employee.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/Tag.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"
#include "Core/WebCalls/JSON.h"
#include "Core/WebCalls/ServerAPIadd.h"
#include "ViewControllers/Editors/EditBoardMVC.h"
#include "ViewControllers/Editors/EditMarkerMVC.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Editors/EditTagMVC.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/EditorMembersModel.h"
#include "ViewControllers/Editors/EditorMembersView.h"
#include "ViewControllers/Editors/NavigatorAccess.h"
#include "ViewControllers/Editors/SDBoardUserCellView.h"
#include "ViewControllers/Editors/UserEditMVC.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

#include "support/EventLoop.h"

#include <QCheckBox>
#include <QFontInfo>
#include "support/ScreenshotHarness.h"

#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// Drives the record editors as a user sees them: screenshots in English and Russian, check-box
// widths, member-row heights, remove clicks, member photos, focus, and the behaviour while a sync
// holds the database queue, plus where a new board is opened after it is saved. RecordingNavigator
// stands in for the navigator: it records the uids passed to openRow and the rows passed to
// expandRow, and returns menuRow as the selected row. The Editors fixture stores four employees, a
// board with an admin, a writer and a reader, a project with three shared users, a tag, a marker
// and a user for Ann, and keeps their uids. Its helpers poll with waitUntil, because editors read
// and save their records on worker threads.
struct RecordingNavigator : QObject, NavigatorAccess
{
    // Every uid passed to openRow, in call order.
    QStringList opened;
    QList<int> expanded;
    // What selectedRowMenu returns; the delayed-opening test sets it to 4 and then expects
    // expandRow(4).
    std::optional<int> menuRow;
    void showPopoverVC(SDViewControllerWithPopover &, QWidget *) override { }
    void openRow(const QString &uid) override { opened << uid; }
    void expandRow(int row) override { expanded << row; }
    void reload() override { }
    std::optional<int> selectedRowMenu() const override { return menuRow; }
    // Hands out the navigator itself as the context object, so that context goes away whenever a
    // test destroys the navigator.
    QObject *callbackContext() override { return this; }
};

class Editors : public PickersFixture
{
protected:
    void SetUp() override
    {
        PickersFixture::SetUp();
        // Made here, once the fixture's settings exist: it keeps a reference to them.
        json = std::make_unique<JSON>(*settings, forms);
        // Hooks with no functions set, installed until TearDown resets them.
        hooks = std::make_unique<RecordHooks::Scoped>(RecordHooks::Functions {});
        for (auto [email, name] : { std::pair { "me@x.com", "Me" }, { "ann@x.com", "Ann Smith" },
                 { "boris@x.com", "Борис Петров" }, { "carla@x.com", "Carla Mendes" } }) {
            Employee e(QString::fromLatin1(email), QString::fromUtf8(name),
                QLatin1String(email) == QLatin1String("me@x.com"), std::nullopt);
            ASSERT_TRUE(e.insertToDB(*queue));
        }
        Board b(QStringLiteral("Launch plan"));
        b.setAdmins(QStringLiteral("ann@x.com"));
        b.setWrites(QStringLiteral("boris@x.com"));
        b.setReads(QStringLiteral("carla@x.com"));
        ASSERT_TRUE(b.insertToDB(*queue));
        // The uid is read back after the insert and then used to open this board in the tests.
        boardUid = b.uid();
        Project p(QStringLiteral("Website"));
        p.setSharedUsers(QStringLiteral("me@x.com..ann@x.com..boris@x.com"));
        ASSERT_TRUE(p.insertToDB(*queue));
        projectUid = p.uid();
        Tag t(QStringLiteral("Urgent"), QStringLiteral("#e53935"));
        ASSERT_TRUE(t.insertToDB(*queue));
        tagUid = t.uid();
        Marker m(QStringLiteral("Focus"), true, QStringLiteral("#fdd835"), QStringLiteral("#000000"));
        ASSERT_TRUE(m.insertToDB(*queue));
        markerUid = m.uid();
        // U-ANN is the uid the employee editor opens and the one the photo tests attach pictures
        // to.
        User ann(QStringLiteral("U-ANN"), QStringLiteral("ann@x.com"), QStringLiteral("Ann Smith"));
        ASSERT_TRUE(ann.insertToDB(*queue));
    }
    void TearDown() override
    {
        // The hooks go before the base fixture, so they never outlive the queue and settings they
        // were installed over.
        hooks.reset();
        PickersFixture::TearDown();
    }
    // Builds the user editor's dependencies from the fixture's queue, settings and json.
    // sessionUid always returns an empty optional.
    UserEditLogic::Dependencies userDeps()
    {
        UserEditLogic::Dependencies deps;
        deps.queue = queue.get();
        deps.settings = settings.get();
        deps.json = json.get();
        // Always gives no session uid.
        deps.sessionUid = [] { return std::optional<QString>(); };
        return deps;
    }

    // A board editor once its board is read (the read runs on a worker).
    std::unique_ptr<EditBoardMVC> boardEditor(const QString &login, const std::optional<QString> &uid,
        const std::optional<QString> &parent = std::nullopt, NavigatorAccess *navigator = nullptr)
    {
        // A failed wait is only an EXPECT, because the helper has to return the editor either way.
        auto editor = std::make_unique<EditBoardMVC>(*queue, login, uid, parent, navigator);
        EXPECT_TRUE(waitUntil([&] { return editor->isLoaded(); }));
        return editor;
    }

    // An editor once what it shows is read (on a worker).
    template <typename Editor>
    static std::unique_ptr<Editor> loaded(std::unique_ptr<Editor> editor)
    {
        // As in boardEditor, the test goes on with an unloaded editor when the wait fails.
        EXPECT_TRUE(waitUntil([&] { return editor->isLoaded(); }));
        return editor;
    }
    // Presses OK and waits until the save, written on a worker, has ended.
    template <typename Editor>
    static void save(Editor &editor)
    {
        // Calls the save command directly instead of clicking the button, so it also works on an
        // editor that is not shown.
        editor.saveDidClick();
        EXPECT_TRUE(waitUntil([&] { return !editor.isSaving(); }));
    }

    std::unique_ptr<RecordHooks::Scoped> hooks;
    // Declared before json, which is given it in SetUp, so json is destroyed first.
    ServerAPIadd forms;
    std::unique_ptr<JSON> json;
    QString boardUid, projectUid, tagUid, markerUid;
};

} // namespace

TEST_F(Editors, Pictures)
{
    // The size shared by every editor except the board editor, which has its own width and height.
    const QSize popover(EditorForm::popoverWidth, EditorForm::popoverHeight);
    struct Shot
    {
        const char *screen;
        const char *state;
        QSize size;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Shot shots[] = {
        { "board", "creator", QSize(EditBoardMVC::width, EditBoardMVC::height),
            [&] { return boardEditor(QStringLiteral("me@x.com"), boardUid); } },
        { "board", "reader", QSize(EditBoardMVC::width, EditBoardMVC::height),
            [&] { return boardEditor(QStringLiteral("carla@x.com"), boardUid); } },
        { "project", "creator", popover,
            [&] { return loaded(std::make_unique<EditProjectMVC>(*queue, QStringLiteral("me@x.com"), projectUid, std::nullopt)); } },
        { "tag", "existing", popover,
            [&] { return loaded(std::make_unique<EditTagMVC>(*queue, tagUid, std::nullopt)); } },
        { "marker", "existing", popover,
            [&] { return loaded(std::make_unique<EditMarkerMVC>(*queue, markerUid)); } },
        { "employee", "invite", popover,
            [&] { return loaded(std::make_unique<UserEditMVC>(userDeps(), std::nullopt)); } },
        { "employee", "existing", popover,
            [&] { return loaded(std::make_unique<UserEditMVC>(userDeps(), QStringLiteral("U-ANN"))); } },
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(std::string(shot.screen) + "-" + shot.state);
        // Builds the widget through make and writes its pictures; only the English image is
        // checked here.
        const Screenshots s = writeScreenshots(QStringLiteral("editors"), QString::fromLatin1(shot.screen),
            QString::fromLatin1(shot.state), shot.size, shot.make);
        // A null image means the shot could not be made, so the size and pixel checks would be
        // meaningless.
        ASSERT_FALSE(s.en.isNull());
        EXPECT_EQ(s.en.size(), shot.size);
        // The corner is the popover's white, never a control.
        EXPECT_EQ(pixelAt(s.en, QPoint(shot.size.width() - 2, shot.size.height() / 2 + 4)).lightness(), 255);
    }
}

// The editors' check boxes show their whole titles inside the popover in both languages (the
// Russian "Не уведомлять об изменениях" was cut at the edge).
TEST_F(Editors, CheckBoxTitlesFitThePopoverInBothLanguages)
{
    for (const char *language : { "en", "ru" }) {
        SCOPED_TRACE(language);
        // Runs the whole block, including building both editors, with the given language set, so
        // each check-box title is in that language.
        test::withLanguage(QString::fromLatin1(language), [&] {
            const auto project = loaded(std::make_unique<EditProjectMVC>(*queue, QStringLiteral("me@x.com"), projectUid, std::nullopt));
            const auto marker = loaded(std::make_unique<EditMarkerMVC>(*queue, markerUid));
            for (QCheckBox *box : { project->sw_doNotTrackChanges(), marker->b_isUppercased() }) {
                SCOPED_TRACE(box->text().toStdString());
                // A width smaller than the size hint would clip the title.
                EXPECT_LE(box->sizeHint().width(), box->width());
                // The right edge must stay inside the popover's inner margin.
                EXPECT_LE(box->geometry().right(), EditorForm::popoverWidth - EditorForm::margin);
                EXPECT_FALSE(box->text().endsWith(QChar(0x2026))) << "the title fits without eliding";
                // Shrinking the font to make the text fit would not count: it has to stay at 10
                // pixels or more.
                EXPECT_GE(QFontInfo(box->font()).pixelSize(), 10);
            }
        });
    }
}

TEST_F(Editors, MemberRowsHaveTheirHeightsLabelsAndRemoveButtons)
{
    std::unique_ptr<EditBoardMVC> editor = boardEditor(QStringLiteral("me@x.com"), boardUid);
    EditBoardMVC &board = *editor;
    // The tester watches the members model for the rest of the test, including the row removal,
    // and reports inconsistent model signals.
    QAbstractItemModelTester tester(board.members());
    // Rendering lays the editor out at its fixed size, which the row rectangles below depend on.
    const QImage image = renderWidget(board, QSize(EditBoardMVC::width, EditBoardMVC::height));
    ASSERT_EQ(board.members()->rowCount(), 4);
    // Row 0 is the editor's own login, for which the remove button is not shown.
    EXPECT_EQ(board.members()->data(board.members()->index(0), EditorMembersModel::LoginRole), "me@x.com");
    EXPECT_FALSE(board.members()->data(board.members()->index(0), EditorMembersModel::RemoveShownRole).toBool());
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(board.tableView()->visualRect(board.members()->index(r)).height(), 40);
    // The remove button is painted red where the rules show it.
    const QRect row1 = board.tableView()->visualRect(board.members()->index(1));
    // The button's centre, 3 pixels lower, is mapped from viewport coordinates to the board's,
    // which are the coordinates of the rendered image.
    const QPoint button = board.tableView()->viewport()->mapTo(&board,
        SDBoardUserCellView::removeButtonRect(row1).center() + QPoint(0, 3));
    // Red above 200 with green below 100 tells the red button apart from the white background and
    // the grey text.
    EXPECT_GT(pixelAt(image, button).red(), 200);
    EXPECT_LT(pixelAt(image, button).green(), 100);

    // Read before the click, since the row's index refers to another member afterwards.
    const QString removed = board.members()->data(board.members()->index(1), EditorMembersModel::LoginRole).toString();
    // Clicks use viewport coordinates, so the rectangle is used without mapping.
    QTest::mouseClick(board.tableView()->viewport(), Qt::LeftButton, {},
        SDBoardUserCellView::removeButtonRect(row1).center());
    // Nothing is saved here; the row is gone only from the model.
    ASSERT_EQ(board.members()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_NE(board.members()->data(board.members()->index(r), EditorMembersModel::LoginRole), removed);

    const std::unique_ptr<EditProjectMVC> project
        = loaded(std::make_unique<EditProjectMVC>(*queue, QStringLiteral("me@x.com"), projectUid, std::nullopt));
    renderWidget(*project, QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    ASSERT_EQ(project->members()->rowCount(), 3);
    // The project's three shared users give three rows, each 46 pixels high, unlike the board's
    // 40.
    EXPECT_EQ(project->tableView()->visualRect(project->members()->index(0)).height(), 46);
}

// A sync may hold the database for seconds: the board editor opens at once and shows its board
// when the read arrives; an editor closed before that drops its read.
TEST_F(Editors, TheBoardEditorOpensWhileTheDatabaseIsBusy)
{
    std::promise<void> release;
    // Shared, so the worker thread can wait on it while the main thread holds the promise.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding { false };
    std::atomic<bool> left { false };
    // The thread keeps a sync on the queue until the promise is set, giving a queue that is busy
    // for as long as the test needs.
    std::thread sync([&] {
        queue->sync([&](Database &) {
            // Set inside the sync, so the main thread knows the queue is held before it creates
            // any editor.
            holding = true;
            // The deadline only ends a test whose editor waits on the database.
            released.wait_for(std::chrono::seconds(30));
            // Set only after the hold ends, so left being false shows the constructors returned
            // while the queue was still busy.
            left = true;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    auto editor = std::make_unique<EditBoardMVC>(*queue, QStringLiteral("me@x.com"), boardUid, std::nullopt);
    auto closedFirst = std::make_unique<EditBoardMVC>(*queue, QStringLiteral("me@x.com"), boardUid, std::nullopt);
    EXPECT_FALSE(left.load()) << "the editors opened without waiting for the sync";
    // Before the read arrives the name is empty, the fields and buttons are disabled, and the
    // member list has no rows.
    EXPECT_FALSE(editor->isLoaded());
    EXPECT_TRUE(editor->tf_name()->text().isEmpty());
    EXPECT_FALSE(editor->tf_name()->isEnabled());
    EXPECT_FALSE(editor->b_save()->isEnabled());
    EXPECT_FALSE(editor->b_footer()->isEnabled());
    EXPECT_EQ(editor->members()->rowCount(), 0);
    // Nothing to press yet: the commands do nothing instead of failing.
    editor->saveDidClick();
    editor->footerTap();
    // Attached after construction, so it counts only the loaded emission that follows the release.
    QSignalSpy loaded(editor.get(), &EditBoardMVC::loaded);
    // Destroyed while its read is still waiting on the held queue.
    closedFirst.reset();
    // The sync ends, the held thread is joined, and the two queued reads can run.
    release.set_value();
    sync.join();

    ASSERT_TRUE(waitUntil([&] { return editor->isLoaded(); }));
    // Exactly one loaded emission, for the editor that is still open.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(editor->tf_name()->text(), "Launch plan");
    EXPECT_TRUE(editor->tf_name()->isEnabled());
    EXPECT_FALSE(editor->tf_name()->isReadOnly());
    EXPECT_TRUE(editor->b_save()->isEnabled());
    EXPECT_EQ(editor->b_footer()->text(), SDLocalization::localizedStringForKey(QStringLiteral("STR_BOARD_ADD_MEMBER")));
    EXPECT_EQ(editor->members()->rowCount(), 4);
    // Three actions in the add menu, with the board's four members in the list.
    EXPECT_EQ(editor->addMenu()->actions().size(), 3);
    // The closed editor's read ran and was dropped.
    WorkerPools::shared().waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(Board::fetchOneWithUid(*queue, boardUid)->name(), "Launch plan");
}

TEST_F(Editors, AKnownEmployeeShowsTheirPhotoOnlyFromTheDataFolder)
{
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(QColor(200, 20, 20));
    // A flat red picture, so a single pixel shows whether the photo was drawn.
    ASSERT_TRUE(red.save(root + QStringLiteral("/U-ANN_orig.png")));
    UserPhoto photo(QStringLiteral("U-ANN"));
    ASSERT_TRUE(photo.insertToDB(*queue));
    const auto editor = loaded(std::make_unique<UserEditMVC>(userDeps(), QStringLiteral("U-ANN")));
    const QImage shown = renderWidget(*editor, QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    // The point half way across and 40 pixels below the top margin lies inside the drawn photo.
    EXPECT_EQ(pixelAt(shown, QPoint(EditorForm::popoverWidth / 2, EditorForm::margin + 40)), QColor(200, 20, 20));

    // A path that leaves the data folder is never read.
    exec(QStringLiteral("update UserPhotos set pathToOrigFile = '../outside.png'"));
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("outside.png"))));
    const auto escaped = loaded(std::make_unique<UserEditMVC>(userDeps(), QStringLiteral("U-ANN")));
    const QImage plain = renderWidget(*escaped, QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    EXPECT_NE(pixelAt(plain, QPoint(EditorForm::popoverWidth / 2, EditorForm::margin + 40)), QColor(200, 20, 20));
}

TEST_F(Editors, ASavedBoardOpensInTheNavigatorAfterItsDelay)
{
    RecordingNavigator navigator;
    // The selected row the saved board will be expanded under.
    navigator.menuRow = 4;
    // A new board, with no uid, under the fixture's board as its parent, reporting to the
    // recording navigator.
    std::unique_ptr<EditBoardMVC> made = boardEditor(QStringLiteral("me@x.com"), std::nullopt, boardUid, &navigator);
    EditBoardMVC &editor = *made;
    // A zero delay makes the opening follow the save on the next turn of the event loop.
    editor.setOpenDelay(std::chrono::milliseconds(0));
    editor.tf_name()->setText(QStringLiteral("Child board"));
    save(editor);
    // The expansion has already happened when save returns; only the opening waits for the delay.
    EXPECT_EQ(navigator.expanded, QList<int> { 4 });
    ASSERT_TRUE(waitUntil([&] { return !navigator.opened.isEmpty(); }));
    // The uid opened is the one the editor's logic gave the new board, and the check after this
    // one finds that board stored.
    EXPECT_EQ(navigator.opened, QStringList { *editor.logic().boardUid() });
    EXPECT_TRUE(Board::fetchOneWithUid(*queue, *editor.logic().boardUid()));
}

TEST_F(Editors, ASavedBoardsLateOpeningEndsWithItsNavigator)
{
    // Two saves with the same delay; the first navigator is replaced before its turn. The
    // second navigator's opening, which comes after the first's, marks the end of the wait.
    auto replaced = std::make_unique<RecordingNavigator>();
    RecordingNavigator current;
    std::unique_ptr<EditBoardMVC> madeFirst = boardEditor(QStringLiteral("me@x.com"), std::nullopt, std::nullopt, replaced.get());
    std::unique_ptr<EditBoardMVC> madeSecond = boardEditor(QStringLiteral("me@x.com"), std::nullopt, std::nullopt, &current);
    EditBoardMVC &first = *madeFirst;
    EditBoardMVC &second = *madeSecond;
    for (EditBoardMVC *editor : { &first, &second }) {
        // Both editors get the same 20 ms delay, so the first opening is due before the second.
        editor->setOpenDelay(std::chrono::milliseconds(20));
        editor->tf_name()->setText(QStringLiteral("Board"));
    }
    first.saveDidClick();
    replaced.reset(); // the main window was replaced within the delay
    second.saveDidClick();
    // The wait ends with the second opening, by which time the first opening's turn has passed.
    ASSERT_TRUE(waitUntil([&] { return !current.opened.isEmpty(); }));
    // current holds only the second board, so the first save's opening did not reach the navigator
    // that replaced its own.
    EXPECT_EQ(current.opened, QStringList { *second.logic().boardUid() });

    // An editor whose navigator went while it was open saves without reaching for it.
    auto gone = std::make_unique<RecordingNavigator>();
    std::unique_ptr<EditBoardMVC> madeThird = boardEditor(QStringLiteral("me@x.com"), std::nullopt, std::nullopt, gone.get());
    EditBoardMVC &third = *madeThird;
    // The navigator is destroyed while the editor still holds it, before the save.
    gone.reset();
    third.tf_name()->setText(QStringLiteral("Board"));
    save(third);
    // The save still stores the board.
    EXPECT_TRUE(Board::fetchOneWithUid(*queue, *third.logic().boardUid()));
}

TEST_F(Editors, NewEntityEditorsTakeTheKeyboardInTheirNameField)
{
    using Made = std::pair<std::unique_ptr<QWidget>, QWidget *>; // the editor, its name field
    // The name field's pointer is taken before the editor is moved into the pair; moving the
    // unique_ptr leaves the widget where it is.
    const auto with = [](auto editor) {
        QWidget *name = editor->tf_name();
        return Made(std::move(editor), name);
    };
    const QString me = QStringLiteral("me@x.com");
    struct Case
    {
        const char *name;
        std::function<Made()> make;
        bool isNew;
    };
    const Case cases[] = {
        { "new board", [&] { return with(boardEditor(me, std::nullopt)); }, true },
        { "existing board", [&] { return with(boardEditor(me, boardUid)); }, false },
        { "new project", [&] { return with(loaded(std::make_unique<EditProjectMVC>(*queue, me, std::nullopt, std::nullopt))); }, true },
        { "existing project", [&] { return with(loaded(std::make_unique<EditProjectMVC>(*queue, me, projectUid, std::nullopt))); }, false },
        { "new tag", [&] { return with(loaded(std::make_unique<EditTagMVC>(*queue, std::nullopt, std::nullopt))); }, true },
        { "existing tag", [&] { return with(loaded(std::make_unique<EditTagMVC>(*queue, tagUid, std::nullopt))); }, false },
        { "new marker", [&] { return with(loaded(std::make_unique<EditMarkerMVC>(*queue, std::nullopt))); }, true },
        { "existing marker", [&] { return with(loaded(std::make_unique<EditMarkerMVC>(*queue, markerUid))); }, false },
        { "new employee", [&] { return with(loaded(std::make_unique<UserEditMVC>(userDeps(), std::nullopt))); }, true },
        { "existing employee", [&] { return with(loaded(std::make_unique<UserEditMVC>(userDeps(), QStringLiteral("U-ANN")))); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [editor, nameField] = c.make();
        // Not activated by the window system: the editor itself picks the field.
        editor->setAttribute(Qt::WA_ShowWithoutActivating);
        editor->show();
        // A new record's editor gives the keyboard to its name field; an existing record's editor
        // gives it to no widget.
        EXPECT_EQ(editor->focusWidget(), c.isNew ? nameField : nullptr);
    }
}

TEST_F(Editors, AReaderMayLeaveAndSaveOnlyThat)
{
    std::unique_ptr<EditBoardMVC> made = boardEditor(QStringLiteral("carla@x.com"), boardUid);
    EditBoardMVC &editor = *made;
    // The reader sees the name read-only, but the footer button stays enabled.
    EXPECT_TRUE(editor.tf_name()->isReadOnly());
    EXPECT_TRUE(editor.b_footer()->isEnabled());
    // setText still works on a read-only field, so the save below is offered a changed name.
    editor.tf_name()->setText(QStringLiteral("Renamed by a reader"));
    editor.footerTap();
    // The save stores only that the reader left: the name and the admin are unchanged, and the
    // reader list, which held only carla, is gone.
    save(editor);
    const auto board = Board::fetchOneWithUid(*queue, boardUid);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->name(), "Launch plan");
    EXPECT_FALSE(board->reads());
    EXPECT_EQ(board->admins(), "ann@x.com");
}

// Every editor opens while a sync holds the queue and fills once it is free; OK pressed under a
// held queue returns at once with OK off, and the change is stored once the queue is free. (An
// editor that waited on the queue would hang here, the guard naming its place.)
TEST_F(Editors, EveryEditorOpensAndSavesWhileASyncHoldsTheQueue)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<SDViewControllerWithPopover>()> make;
        std::function<bool(SDViewControllerWithPopover &)> loaded;
        std::function<QLineEdit *(SDViewControllerWithPopover &)> nameField;
        std::function<QAbstractButton *(SDViewControllerWithPopover &)> ok;
        QString storedName; // the statement reading the stored name
        QString uid;
    };
    const QString me = QStringLiteral("me@x.com");
    const Case cases[] = {
        { "board", [&] { return std::make_unique<EditBoardMVC>(*queue, me, boardUid, std::nullopt); },
            [](auto &e) { return static_cast<EditBoardMVC &>(e).isLoaded(); },
            [](auto &e) { return static_cast<EditBoardMVC &>(e).tf_name(); },
            [](auto &e) -> QAbstractButton * { return static_cast<EditBoardMVC &>(e).b_save(); },
            QStringLiteral("select name from Boards where uid = ?"), boardUid },
        { "project", [&] { return std::make_unique<EditProjectMVC>(*queue, me, projectUid, std::nullopt); },
            [](auto &e) { return static_cast<EditProjectMVC &>(e).isLoaded(); },
            [](auto &e) { return static_cast<EditProjectMVC &>(e).tf_name(); },
            [](auto &e) -> QAbstractButton * { return static_cast<EditProjectMVC &>(e).b_save(); },
            QStringLiteral("select name from projects where uid = ?"), projectUid },
        { "tag", [&] { return std::make_unique<EditTagMVC>(*queue, tagUid, std::nullopt); },
            [](auto &e) { return static_cast<EditTagMVC &>(e).isLoaded(); },
            [](auto &e) { return static_cast<EditTagMVC &>(e).tf_name(); },
            [](auto &e) -> QAbstractButton * { return static_cast<EditTagMVC &>(e).b_ok(); },
            QStringLiteral("select name from tags where uid = ?"), tagUid },
        { "marker", [&] { return std::make_unique<EditMarkerMVC>(*queue, markerUid); },
            [](auto &e) { return static_cast<EditMarkerMVC &>(e).isLoaded(); },
            [](auto &e) { return static_cast<EditMarkerMVC &>(e).tf_name(); },
            [](auto &e) -> QAbstractButton * { return static_cast<EditMarkerMVC &>(e).b_ok(); },
            QStringLiteral("select name from markers where uid = ?"), markerUid },
        { "employee", [&] { return std::make_unique<UserEditMVC>(userDeps(), QStringLiteral("U-ANN")); },
            [](auto &e) { return static_cast<UserEditMVC &>(e).isLoaded(); },
            [](auto &e) { return static_cast<UserEditMVC &>(e).tf_name(); },
            [](auto &e) -> QAbstractButton * { return static_cast<UserEditMVC &>(e).b_ok(); },
            QStringLiteral("select title from users where uid = ?"), QStringLiteral("U-ANN") },
    };
    // Reads the stored name synchronously, binding the case's uid to the statement's placeholder.
    const auto stored = [&](const Case &c) {
        return queue->sync([&](Database &db) {
            return db.fetchValue(c.storedName, { c.uid }).valueOr(QVariant()).toString();
        });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the queue the way a sync does until release is called.
        HeldQueue sync(*queue);
        std::unique_ptr<SDViewControllerWithPopover> editor = c.make();
        editor->show();
        // While the queue is held, neither the read nor the enabling of the name field has
        // happened.
        EXPECT_FALSE(c.loaded(*editor));
        EXPECT_FALSE(c.nameField(*editor)->isEnabled());
        sync.release();
        ASSERT_TRUE(waitUntil([&] { return c.loaded(*editor); }));
        // OK is enabled only once the read has filled the editor.
        ASSERT_TRUE(c.ok(*editor)->isEnabled());

        c.nameField(*editor)->setText(QStringLiteral("Renamed"));
        // A second hold, so OK is pressed while the queue is busy.
        HeldQueue again(*queue);
        QTest::mouseClick(c.ok(*editor), Qt::LeftButton);
        EXPECT_FALSE(c.ok(*editor)->isEnabled()) << "OK waits for the save";
        again.release();
        // The rename is stored only once the queue is free.
        ASSERT_TRUE(waitUntil([&] { return stored(c) == QLatin1String("Renamed"); }));
        EXPECT_TRUE(waitUntil([&] { return c.ok(*editor)->isEnabled(); })) << "the lock ends";
    }
}

// A member's photo is decoded once, off the GUI thread, at the size its row draws it: painting
// reads no file (the file may even be gone by then).
TEST_F(Editors, MemberPhotosAreDecodedOnceAtTheSizeShown)
{
    // A 300 by 200 red picture, larger and wider than the square the row draws.
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(QColor(200, 20, 20));
    ASSERT_TRUE(red.save(root + QStringLiteral("/ann.png")));
    exec(QStringLiteral("update UserPhotos set pathToFile = 'ann.png' where userUid = 'U-ANN'"));
    std::unique_ptr<EditBoardMVC> editor = boardEditor(QStringLiteral("me@x.com"), boardUid);
    EditorMembersModel &members = *editor->members();
    int ann = -1;
    for (int r = 0; r < members.rowCount(); ++r)
        if (members.data(members.index(r), EditorMembersModel::LoginRole) == QStringLiteral("ann@x.com"))
            ann = r;
    ASSERT_GE(ann, 0);
    // The photo is decoded asynchronously; the test waits until the row's PhotoRole gives a
    // non-null image.
    ASSERT_TRUE(waitUntil([&] {
        return !members.data(members.index(ann), EditorMembersModel::PhotoRole).value<QImage>().isNull();
    }));
    // With the file deleted, the row still has to return the decoded image, so painting cannot
    // depend on reading the file.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/ann.png")));
    const QImage photo = members.data(members.index(ann), EditorMembersModel::PhotoRole).value<QImage>();
    ASSERT_FALSE(photo.isNull()) << "painting reads no file";
    // The side in device pixels: photoSize scaled by the screen's pixel ratio, so with ratio 1 it
    // is photoSize itself.
    const int side = int(EditorMembersModel::photoSize * qApp->devicePixelRatio());
    EXPECT_EQ(photo.size(), QSize(side, side));
    // The centre of the square is red whichever way the 300 by 200 picture was fitted into it.
    EXPECT_EQ(photo.pixelColor(side / 2, side / 2), QColor(200, 20, 20));
}

// The member picker keeps the popover's size when its rows arrive from the worker, however many
// there are: the popover never grows to the list's default size.
TEST_F(Editors, TheMemberPickerKeepsItsSizeWhenItsRowsArrive)
{
    // Thirty employees more than the fixture stores, enough rows to make a list grow if the
    // popover followed its content.
    for (int i = 0; i < 30; ++i) {
        Employee e(QStringLiteral("e%1@x.com").arg(i), QStringLiteral("Person %1").arg(i), false, std::nullopt);
        ASSERT_TRUE(e.insertToDB(*queue));
    }
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The editor is made with the window as its last argument and is taken out of its unique_ptr
    // here.
    auto *editor = loaded(std::make_unique<EditProjectMVC>(
        *queue, QStringLiteral("me@x.com"), projectUid, std::nullopt, nullptr, EditorServices {}, &window)).release();
    editor->show();
    // The footer button opens the member picker in a popover.
    QTest::mouseClick(editor->b_footer(), Qt::LeftButton);
    ASSERT_TRUE(editor->SVpopover());
    // qobject_cast gives null when the popover's content is not a member picker, which the next
    // line checks.
    auto *picker = qobject_cast<SDUserSelectView *>(editor->SVpopover()->contentViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitUntil([&] { return !picker->isLoading(); }));
    drainEvents();
    // The rows have arrived, and the picker still has the popover's fixed size.
    EXPECT_EQ(picker->size(), QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    // At least the thirty employees added here.
    EXPECT_GE(picker->model()->rowCount(), 30);
    editor->SVpopover()->closePopover();
}
