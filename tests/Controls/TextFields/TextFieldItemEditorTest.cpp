/*
 * Tests TextFieldItemEditor as a QTreeView's item editor, in both its single-line and wrapping
 * forms. JournalDelegate creates editors through TextFieldItemEditor::create and writes their
 * commit, cancel and change callbacks into a journal of strings. TreeWindow hosts a three-row tree
 * and a second field that can take the focus, and it records any key that reaches the window. Each
 * session drives user or model actions, then drains events and checks the journal and that the
 * editor closed. It also checks that the view left its editing state, where the focus went, that
 * no key leaked past the editor, and that the model was not written. Further tests cover opening
 * the next editor from a commit, collapsing the edited row, a wrapping row growing, and
 * screenshots.
 */
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDWrappingTextField.h"
#include "Controls/TaskStatusIcon.h"
#include "Controls/TextFieldItemEditor.h"
#include "Core/Localization/SDLocalization.h"
#include "FieldTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScreenshotHarness.h"

#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

using Form = TextFieldItemEditor::Form;
using End = TextFieldItemEditor::End;

// Gives each way an edit can end the name used in journal lines. The empty fallback is reached
// only for a value outside the three cases.
QString endName(End end)
{
    switch (end) {
    case End::Return: return QStringLiteral("Return");
    case End::FocusLost: return QStringLiteral("FocusLost");
    case End::View: return QStringLiteral("View");
    }
    return {};
}

// A screen's delegate as the bridge's header shows it: the editor reports to a journal, the
// commit captures the row's name when the editor opens (as a screen captures a uid), and a row
// grows to the height its text asks for while it is edited.
class JournalDelegate : public QStyledItemDelegate
{
public:
    explicit JournalDelegate(Form form, QObject *parent = nullptr)
        : QStyledItemDelegate(parent)
        , form(form)
    { }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
        const QModelIndex &index) const override
    {
        auto *editor = TextFieldItemEditor::create(this, parent, index, form);
        // The row's name comes from UserRole when the editor opens, so a later rename of the
        // display text does not change it. After such a rename a commit still reads "commit
        // Alpha:Renamed:Return".
        const QString row = index.data(Qt::UserRole).toString();
        // createEditor is const, but the callbacks must append to the journal and heights, so they
        // hold a non-const pointer.
        auto *self = const_cast<JournalDelegate *>(this);
        editor->onCommit = [self, row](const QString &text, End end) {
            self->journal << QStringLiteral("commit %1:%2:%3").arg(row, text, endName(end));
            // Runs after the commit is logged, so a test can react to a finished commit.
            if (self->afterCommit)
                self->afterCommit();
        };
        editor->onCancel = [self, row] { self->journal << QStringLiteral("cancel %1").arg(row); };
        // A persistent index keeps its heights entry tied to the row as rows move. sizeHintChanged
        // makes the view ask sizeHint again, which now returns the recorded height.
        editor->onChange = [self, index = QPersistentModelIndex(index)](qreal height,
                               const QString &text) {
            self->journal << QStringLiteral("change:") + text;
            self->heights[index] = int(height);
            Q_EMIT self->sizeHintChanged(index);
        };
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        TextFieldItemEditor::setEditorData(editor, index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const override
    {
        // The model argument is ignored: the view's own commit path only asks the editor to hand
        // its text to onCommit.
        TextFieldItemEditor::commitFromView(editor);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The row is as tall as the larger of the base hint and the editor's last reported height,
        // and a row with no report keeps the base hint.
        size.setHeight(std::max(size.height(), heights.value(index, 0)));
        return size;
    }

    Form form;
    QStringList journal;
    QHash<QPersistentModelIndex, int> heights;
    std::function<void()> afterCommit;
};

// A tree view that tells whether it is editing.
class TreeView : public QTreeView
{
public:
    using QTreeView::QTreeView;
    // Exposes the protected state so tests can check that editing has ended.
    bool isEditing() const { return state() == EditingState; }
};

// A window with a tree of three rows and a field elsewhere that can take the focus.
class TreeWindow : public QWidget
{
public:
    explicit TreeWindow(Form form)
        : delegate(form)
    {
        for (const char *name : {"Alpha", "Beta", "Gamma"}) {
            auto *item = new QStandardItem(QString::fromLatin1(name));
            // UserRole holds the fixed name that JournalDelegate puts into its journal.
            item->setData(QString::fromLatin1(name), Qt::UserRole);
            model.appendRow(item);
        }
        view->setModel(&model);
        view->setItemDelegate(&delegate);
        view->setHeaderHidden(true);
        // Only a double click opens an editor, so a single click can move the focus without
        // starting an edit.
        view->setEditTriggers(QAbstractItemView::DoubleClicked);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(view);
        layout->addWidget(other);
        resize(300, 220);
        show();
        QApplication::setActiveWindow(this);
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        // The window filters its own events, which lets keysReachingWindow catch any key press the
        // editor let through.
        installEventFilter(this);
    }
    // The view goes before the model and the delegate it points to.
    ~TreeWindow() override { delete view; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == this && event->type() == QEvent::KeyPress)
            keysReachingWindow << static_cast<QKeyEvent *>(event)->key();
        return false;
    }

    // A double click on the row opens its editor, as a user's would.
    TextFieldItemEditor *edit(int row)
    {
        const QRect rect = view->visualRect(model.index(row, 0));
        // The press of the first click picks the row the double click then edits.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        return openEditor();
    }
    TextFieldItemEditor *openEditor() const
    {
        // Returns the first visible editor among the viewport's children, which skips any that
        // were hidden, and nullptr when none is open.
        for (auto *editor : view->viewport()->findChildren<TextFieldItemEditor *>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }
    QWidget *focus() const { return QApplication::focusWidget(); }
    QString title(int row) const { return model.index(row, 0).data().toString(); }

    QStandardItemModel model;
    JournalDelegate delegate;
    TreeView *view = new TreeView(this);
    QLineEdit *other = new QLineEdit(this);
    QList<int> keysReachingWindow;
};

// Where the focus is once the editor has closed.
enum class FocusAfter { View, Other, Anywhere };

struct Session
{
    const char *name;
    std::function<void(TreeWindow &)> run;
    QStringList expected;
    FocusAfter focus = FocusAfter::View;
};

} // namespace

TEST(TextFieldItemEditorTest, TheFieldsCallbacksRunBeforeTheViewClosesTheEditor)
{
    const Session sessions[] = {
        {"Return commits the typed text",
            [](TreeWindow &w) {
                w.edit(0);
                // After edit() the focus widget is the editor's field, so keys go straight into
                // it.
                QTest::keyClicks(w.focus(), "Go");
                QTest::keyClick(w.focus(), Qt::Key_Return);
            },
            {"change:G", "change:Go", "commit Alpha:Go:Return"}},
        {"Escape cancels and stays in the view",
            [](TreeWindow &w) {
                // Escape logs a cancel and no commit.
                w.edit(1);
                QTest::keyClicks(w.focus(), "x");
                QTest::keyClick(w.focus(), Qt::Key_Escape);
            },
            {"change:x", "cancel Beta"}},
        {"a click on another widget commits once",
            [](TreeWindow &w) {
                w.edit(0);
                QTest::keyClicks(w.focus(), "y");
                // Moving the focus to the other field commits once as FocusLost and leaves the
                // focus there.
                QTest::mouseClick(w.other, Qt::LeftButton, {}, QPoint(5, 5));
            },
            {"change:y", "commit Alpha:y:FocusLost"}, FocusAfter::Other},
        {"a click on another row commits once",
            [](TreeWindow &w) {
                w.edit(0);
                QTest::keyClicks(w.focus(), "z");
                const QRect gamma = w.view->visualRect(w.model.index(2, 0));
                // A click on another row of the same view commits once as FocusLost, and the focus
                // stays in the view.
                QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, gamma.center());
            },
            {"change:z", "commit Alpha:z:FocusLost"}},
        {"Tab commits once",
            [](TreeWindow &w) {
                w.edit(2);
                QTest::keyClicks(w.focus(), "t");
                // Tab commits as FocusLost, and where the focus lands is not checked.
                QTest::keyClick(w.focus(), Qt::Key_Tab);
            },
            {"change:t", "commit Gamma:t:FocusLost"}, FocusAfter::Anywhere},
        {"the view moving its current item commits once",
            [](TreeWindow &w) {
                w.edit(0);
                QTest::keyClicks(w.focus(), "v");
                // The view closing the editor itself as its current item moves reports the end as
                // View.
                w.view->setCurrentIndex(w.model.index(1, 0));
            },
            {"change:v", "commit Alpha:v:View"}},
        {"a sync renaming the row keeps what the user typed",
            [](TreeWindow &w) {
                w.edit(0);
                QTest::keyClicks(w.focus(), "mine");
                // The model's text changes mid-edit, yet the editor keeps the typed "mine" and
                // commits it.
                w.model.setData(w.model.index(0, 0), QStringLiteral("From the server"));
                QTest::keyClick(w.focus(), Qt::Key_Return);
            },
            {"change:m", "change:mi", "change:min", "change:mine", "commit Alpha:mine:Return"}},
        {"a sync renaming the row before any typing is shown",
            [](TreeWindow &w) {
                w.edit(0);
                // Before any typing, the editor takes up the new model text, and the commit
                // carries it under the name captured when it opened.
                w.model.setData(w.model.index(0, 0), QStringLiteral("Renamed"));
                QTest::keyClick(w.focus(), Qt::Key_Return);
            },
            {"commit Alpha:Renamed:Return"}},
        // The view moves its current item off the row first, and commits as it does.
        {"the row going away still hands over the typed text",
            [](TreeWindow &w) {
                w.edit(1);
                QTest::keyClicks(w.focus(), "kept");
                w.model.removeRow(1);
            },
            {"change:k", "change:ke", "change:kep", "change:kept", "commit Beta:kept:View"},
            FocusAfter::Anywhere},
        {"a model reset still hands over the typed text",
            [](TreeWindow &w) {
                w.edit(2);
                QTest::keyClicks(w.focus(), "r");
                // Clearing the model still commits the typed text as FocusLost, under the name
                // captured at opening.
                w.model.clear();
            },
            {"change:r", "commit Gamma:r:FocusLost"}, FocusAfter::Anywhere},
    };
    // Every session runs in both forms, each in a fresh window.
    for (const Form form : {Form::SingleLine, Form::Wrapping}) {
        for (const Session &session : sessions) {
            SCOPED_TRACE(std::string(form == Form::Wrapping ? "wrapping: " : "single line: ")
                + session.name);
            TreeWindow window(form);
            session.run(window);
            // Processes pending events so that deferred closing and focus changes are done before
            // the checks.
            test::drainEvents();
            EXPECT_EQ(window.delegate.journal, session.expected);
            EXPECT_EQ(window.openEditor(), nullptr) << "the editor closed";
            EXPECT_FALSE(window.view->isEditing());
            // Sessions marked Anywhere skip the focus check.
            if (session.focus != FocusAfter::Anywhere) {
                EXPECT_EQ(window.focus(), session.focus == FocusAfter::View
                        ? static_cast<QWidget *>(window.view)
                        : window.other);
            }
            EXPECT_TRUE(window.keysReachingWindow.isEmpty()) << "no key went past the editor";
            // The editor never writes the model: the commit callback decides.
            if (window.model.rowCount() == 3 && window.title(0) != QLatin1String("Renamed")
                && window.title(0) != QLatin1String("From the server")) {
                EXPECT_EQ(window.title(0), QStringLiteral("Alpha"));
            }
            window.delegate.journal.clear();
        }
    }
}

// The task list's Return creates the next task and edits it: the view is out of its editing
// state when onCommit runs, so the callback can open the next editor at once.
TEST(TextFieldItemEditorTest, CommitCanOpenTheNextEditor)
{
    for (const Form form : {Form::SingleLine, Form::Wrapping}) {
        SCOPED_TRACE(form == Form::Wrapping ? "wrapping" : "single line");
        TreeWindow window(form);
        // On commit, the callback moves to row 1 and opens its editor straight away.
        window.delegate.afterCommit = [&window] {
            window.view->setCurrentIndex(window.model.index(1, 0));
            window.view->edit(window.model.index(1, 0));
        };
        TextFieldItemEditor *first = window.edit(0);
        ASSERT_NE(first, nullptr);
        // The editor opens holding the row's current text, as setEditorData gives it.
        EXPECT_EQ(first->text(), QStringLiteral("Alpha"));
        QTest::keyClick(window.focus(), Qt::Key_Return);
        test::drainEvents();
        TextFieldItemEditor *next = window.openEditor();
        ASSERT_NE(next, nullptr);
        // The new editor edits row 1 and already holds the focus.
        EXPECT_EQ(next->index(), QPersistentModelIndex(window.model.index(1, 0)));
        EXPECT_EQ(window.focus(), next->fieldWidget());
        // Cleared so that no later commit would open another editor.
        window.delegate.afterCommit = {};
        QTest::keyClick(window.focus(), Qt::Key_Escape);
        // Return without typing commits the unchanged text, and Escape then cancels the second
        // editor.
        EXPECT_EQ(window.delegate.journal,
            (QStringList{"commit Alpha:Alpha:Return", "cancel Beta"}));
    }
}

// Collapsing the parent of the edited row hides its editor and takes its focus: the text is
// handed over and the view is free to edit again.
TEST(TextFieldItemEditorTest, HidingTheRowCommitsAndFreesTheView)
{
    for (const Form form : {Form::SingleLine, Form::Wrapping}) {
        SCOPED_TRACE(form == Form::Wrapping ? "wrapping" : "single line");
        TreeWindow window(form);
        auto *child = new QStandardItem(QStringLiteral("Child"));
        child->setData(QStringLiteral("Child"), Qt::UserRole);
        window.model.item(0)->appendRow(child);
        // Expanded so the child has a visible rectangle to click.
        window.view->expandAll();
        const QRect rect = window.view->visualRect(child->index());
        QTest::mouseClick(window.view->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(window.view->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_NE(window.openEditor(), nullptr);
        QTest::keyClicks(window.focus(), "s");
        // Collapsing hides the child's editor, which commits the typed text as FocusLost.
        window.view->collapseAll();
        test::drainEvents();
        EXPECT_EQ(window.delegate.journal, (QStringList{"change:s", "commit Child:s:FocusLost"}));
        EXPECT_FALSE(window.view->isEditing());
        // No editor widget stays attached to the hidden child.
        EXPECT_EQ(window.view->indexWidget(child->index()), nullptr);
        ASSERT_NE(window.edit(1), nullptr) << "another row can be edited";
        QTest::keyClick(window.focus(), Qt::Key_Escape);
    }
}

// A wrapping title grows its row as the user types past the width.
TEST(TextFieldItemEditorTest, WrappingEditorGrowsItsRow)
{
    TreeWindow window(Form::Wrapping);
    TextFieldItemEditor *editor = window.edit(0);
    ASSERT_NE(editor, nullptr);
    // The row's height before typing, for comparison once the text wraps.
    const int before = window.view->visualRect(window.model.index(0, 0)).height();
    QTest::keyClicks(window.focus(),
        QStringLiteral("a title long enough to wrap over at least two lines of this row"));
    test::drainEvents();
    const QRect row = window.view->visualRect(window.model.index(0, 0));
    EXPECT_GT(row.height(), before);
    auto *field = qobject_cast<MSDWrappingTextField *>(editor->fieldWidget());
    ASSERT_NE(field, nullptr);
    // The editor is at least as tall as its field needs at the editor's width, within 5 pixels.
    EXPECT_GE(editor->height() + 5, field->heightForWidth(editor->width()));
    QTest::keyClick(window.focus(), Qt::Key_Escape);
}

namespace {

// The task list's look in miniature: status pictures, titles, and the edited row's wrapping
// title in its editor.
class TaskRowsDelegate : public JournalDelegate
{
public:
    TaskRowsDelegate()
        : JournalDelegate(Form::Wrapping)
    { }

    // The text is shifted 28 pixels right to leave room for a 16 by 16 status picture, which sits
    // 6 pixels from the left and is centred in the row's height. The status comes from UserRole +
    // 1, and the second value passed is true only for row 2.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem text = option;
        text.rect.adjust(28, 0, 0, 0);
        QStyledItemDelegate::paint(painter, text, index);
        const QRect icon(option.rect.left() + 6, option.rect.top() + (option.rect.height() - 16) / 2,
            16, 16);
        TaskStatusIcon::paint(*painter, icon,
            {TASK_STATUS(index.data(Qt::UserRole + 1).toInt()), index.row() == 2});
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &) const override
    {
        // The editor is inset 26 pixels on the left, 4 on the right and 2 at the top and bottom.
        editor->setGeometry(option.rect.adjusted(26, 2, -4, -2));
    }
};

// Builds a window with four localised rows, each with a status, and an editor open on row 1 at a
// precomputed height.
std::unique_ptr<QWidget> taskRowsWithEditor()
{
    auto window = std::make_unique<QWidget>();
    auto *model = new QStandardItemModel(window.get());
    const struct
    {
        const char *key;
        TASK_STATUS status;
    } rows[] = {{"STR_NEW_TASK", TASK_STATUS::IN_WORK},
        {"STR_CLICK_STATUS_ALERT_MESSAGE", TASK_STATUS::NOT_BEGIN},
        {"STR_MENU_NEW_TASK_TEXT", TASK_STATUS::COMPLETED},
        {"STR_COPY_TASKNAME", TASK_STATUS::PAUSED}};
    for (const auto &row : rows) {
        auto *item = new QStandardItem(SDLocalization::localizedStringForKey(QLatin1String(row.key)));
        // The status is stored as its raw integer and turned back into a TASK_STATUS in paint.
        item->setData(int(taskStatusRaw(row.status)), Qt::UserRole + 1);
        model->appendRow(item);
    }
    auto *view = new QTreeView(window.get());
    auto *delegate = new TaskRowsDelegate;
    // Parented to the view, so the delegate is deleted with it.
    delegate->setParent(view);
    view->setItemDelegate(delegate);
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setGeometry(0, 0, 300, 170);
    // The edited row is as tall as its wrapped title.
    const QModelIndex edited = model->index(1, 0);
    MSDWrappingTextField measurer;
    delegate->heights[edited]
        = int(measurer.bestheight(edited.data().toString(), 300 - 2 - 26 - 4)) + 4;
    // Opens the editor from code, without a user's click.
    view->edit(edited);
    return window;
}

std::unique_ptr<QWidget> chatBubble()
{
    // A message bubble at the chat's width: the wrapping field without a frame on the bubble.
    class Bubble : public QWidget
    {
    public:
        Bubble()
        {
            // Without a frame and with a viewport that does not fill its background, the bubble's
            // colour shows through the field.
            field->setFrame(false);
            field->viewport()->setAutoFillBackground(false);
            field->setText(SDLocalization::localizedStringForKey(
                QStringLiteral("STR_ACCOUNT_DELETE_MESSAGE")));
        }
        void resizeEvent(QResizeEvent *) override
        {
            const int width = 220;
            // The field is placed at x 20 to 240, and the bubble spans x 10 to 250 with 6 pixels
            // of margin above and below the field.
            const int height = field->heightForWidth(width);
            field->setGeometry(20, 14, width, height);
            bubble = QRect(10, 8, width + 20, height + 12);
        }
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), Qt::white);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xE4, 0xEC, 0xF7));
            painter.drawRoundedRect(QRectF(bubble), 10, 10);
        }
        MSDWrappingTextField *field = new MSDWrappingTextField(QString(), this);
        QRect bubble;
    };
    return std::make_unique<Bubble>();
}

} // namespace

TEST(TextFieldItemEditorTest, Pictures)
{
    // One picture is made per language, English and Russian, at 300 by 170, from the factory.
    const test::Screenshots rows = test::writeScreenshots(QStringLiteral("controls"),
        QStringLiteral("wrappingField"), QStringLiteral("taskRowEditor"), {300, 170},
        taskRowsWithEditor);
    for (const QImage *image : {&rows.en, &rows.ru}) {
        ASSERT_FALSE(image->isNull());
        // The first row's status picture, in its colour.
        EXPECT_EQ(test::pixelAt(*image, {6 + 1 + 8, 1 + 10}).rgb(),
            TaskStatusIcon::color(TASK_STATUS::IN_WORK).rgb());
    }
    const test::Screenshots bubble = test::writeScreenshots(QStringLiteral("controls"),
        QStringLiteral("wrappingField"), QStringLiteral("chatBubble"), {280, 170}, chatBubble);
    for (const QImage *image : {&bubble.en, &bubble.ru}) {
        ASSERT_FALSE(image->isNull());
        // The bubble's colour shows through the field, inside the bubble's edge.
        EXPECT_EQ(test::pixelAt(*image, {14, 60}).rgb(), QColor(0xE4, 0xEC, 0xF7).rgb());
        EXPECT_EQ(test::pixelAt(*image, {270, 60}).rgb(), QColor(Qt::white).rgb());
    }
}
