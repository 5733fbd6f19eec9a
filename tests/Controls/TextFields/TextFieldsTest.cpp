/*
 * Drives the single-line, wrapping, secure and search fields and the label, each hosted in a
 * FieldWindow whose enter() starts an edit and whose clickElsewhere() takes the focus away.
 * Journal turns each callback into a string such as "accept", "change:ab", "end:ab", "resign:ab"
 * or "cancel" and keeps each reported height. Table tests build a fresh field and window per row,
 * with SCOPED_TRACE naming the row in failures. The checks cover callback order, which keys the
 * field consumes or passes on, height and width measuring, setting and clearing a task-list
 * colour, text keys resolved to plain text, and a background pixel in screenshots.
 */
#include "Controls/CustomSearchField.h"
#include "Controls/MSDCustomLabel.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDCustomTextFieldCell.h"
#include "Controls/MSDWrappingTextField.h"
#include "FieldTestSupport.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FieldWindow;
using velmora::test::Journal;

TEST(MSDCustomTextFieldTest, CallbacksFireInOrderForEachWayOfEndingAnEdit)
{
    // One scripted session: session plays keys and clicks on the window, and expected is the
    // journal's complete list afterwards.
    struct Row
    {
        const char *name;
        std::function<void(FieldWindow &)> session;
        QStringList expected;
    };
    const Row rows[] = {
        {"typing, then a click elsewhere",
            [](FieldWindow &w) {
                w.enter();
                QTest::keyClicks(w.field, "ab");
                // Losing the focus ends the session and reports resign with the final text.
                w.clickElsewhere();
            },
            {"accept", "change:a", "change:ab", "resign:ab"}},
        {"Return, then the owner moves on: the loss is not reported",
            [](FieldWindow &w) {
                w.enter();
                QTest::keyClicks(w.field, "x");
                // Return reports end:x, so the click on the next line adds no resign: a session
                // ended by Return is not reported again.
                QTest::keyClick(w.field, Qt::Key_Return);
                w.clickElsewhere();
            },
            {"accept", "change:x", "end:x"}},
        {"Return, then Tab",
            [](FieldWindow &w) {
                w.enter();
                // Return on an empty field still reports end, with empty text, and the following
                // Tab reports nothing.
                QTest::keyClick(w.field, Qt::Key_Return);
                QTest::keyClick(w.field, Qt::Key_Tab);
            },
            {"accept", "end:"}},
        {"Tab without Return",
            [](FieldWindow &w) {
                w.enter();
                QTest::keyClicks(w.field, "t");
                QTest::keyClick(w.field, Qt::Key_Tab);
            },
            {"accept", "change:t", "resign:t"}},
        {"Escape, then a click elsewhere",
            [](FieldWindow &w) {
                w.enter();
                // Escape reports cancel but does not end the session, so the later focus loss
                // still reports resign with the unchanged empty text.
                QTest::keyClick(w.field, Qt::Key_Escape);
                w.clickElsewhere();
            },
            {"accept", "cancel", "resign:"}},
        // Each session ended by a click elsewhere is reported, not every second one.
        {"three editing sessions ended by clicks",
            [](FieldWindow &w) {
                // The field is never cleared between sessions, so typing appends: the second
                // session's first report is "change:12", and each click reports the whole text so
                // far.
                for (const char *text : {"1", "2", "3"}) {
                    w.enter();
                    QTest::keyClicks(w.field, text);
                    w.clickElsewhere();
                }
            },
            {"accept", "change:1", "resign:1", "accept", "change:12", "resign:12", "accept",
                "change:123", "resign:123"}},
        {"a Return session between two plain ones",
            [](FieldWindow &w) {
                w.enter();
                w.clickElsewhere();
                w.enter();
                // Only the middle session ends by Return; the third session's click reports resign
                // again, so the suppression lasts one session only.
                QTest::keyClick(w.field, Qt::Key_Return);
                w.clickElsewhere();
                w.enter();
                w.clickElsewhere();
            },
            {"accept", "resign:", "accept", "end:", "accept", "resign:"}},
    };
    // Both forms report the same sessions the same way.
    for (const bool wrapping : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(wrapping ? "wrapping: " : "single line: ") + row.name);
            // returnPressed belongs to QLineEdit, so only the single-line field has a signal to
            // spy on; for the wrapping field the pointer stays null and the check below is
            // skipped.
            std::unique_ptr<QSignalSpy> returned;
            MSDTextFieldCallbacks *callbacks = nullptr;
            QWidget *widget = nullptr;
            if (wrapping) {
                auto *field = new MSDWrappingTextField;
                callbacks = field;
                widget = field;
            } else {
                auto *field = new MSDCustomTextField;
                returned = std::make_unique<QSignalSpy>(field, &QLineEdit::returnPressed);
                callbacks = field;
                widget = field;
            }
            FieldWindow window(widget);
            Journal journal(*callbacks);
            row.session(window);
            EXPECT_EQ(journal.entries, row.expected);
            if (returned) {
                // The field handles Return itself, so QLineEdit never emits returnPressed.
                EXPECT_EQ(returned->size(), 0) << "Return is handled by the field";
            }
            // No key in any row leaves a line break in the text, for either form of field.
            EXPECT_FALSE(callbacks->fieldText().contains(QLatin1Char('\n')));
        }
    }
}

TEST(MSDCustomTextFieldTest, EscapeGoesOnToTheWindowAfterItsCallback)
{
    auto *field = new MSDCustomTextField;
    FieldWindow window(field);
    Journal journal(*field);
    window.enter();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(journal.entries, (QStringList{"accept", "cancel"}));
    // Escape first reports cancel in the field and then still reaches the window.
    EXPECT_EQ(window.keysReachingWindow, QList<int>{Qt::Key_Escape});
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(window.keysReachingWindow, QList<int>{Qt::Key_Escape}) << "Return stops at the field";
}

TEST(MSDCustomTextFieldTest, APopupOverTheFieldIsNoLossOfFocus)
{
    auto *field = new MSDCustomTextField;
    FieldWindow window(field);
    Journal journal(*field);
    window.enter();
    // Focus leaves and comes back with PopupFocusReason; the journal then shows one accept and one
    // resign, so the popup neither ended nor restarted the session.
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(field, &out);
    QFocusEvent back(QEvent::FocusIn, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(field, &back);
    window.clickElsewhere();
    EXPECT_EQ(journal.entries, (QStringList{"accept", "resign:"}));
}

TEST(MSDCustomTextFieldTest, ChangeReportsTheTextHeightPlusFiveAndMeasuresWithoutMovingTheCaret)
{
    auto *field = new MSDCustomTextField;
    FieldWindow window(field);
    Journal journal(*field);
    window.enter();
    QTest::keyClicks(field, "hello");
    // Left puts the caret before 'o', so X goes in at index 4; a change report that moved the
    // caret to the end would give "helloX".
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClicks(field, "X");
    EXPECT_EQ(field->text(), QStringLiteral("hellXo")) << "reporting leaves the caret alone";

    // A separate field with the same font computes the expected value; the first height is
    // reported after typing "h", and it is that one-line height plus 5.
    MSDCustomTextField measurer;
    measurer.setFont(field->font());
    const qreal oneLine = measurer.bestheight(QStringLiteral("h"), field->width());
    EXPECT_EQ(journal.heights.front(), oneLine + 5);
    // The measured one-line height exceeds the font's bare line height.
    EXPECT_GT(oneLine, QFontMetricsF(field->font()).height());
    EXPECT_EQ(measurer.text(), QStringLiteral("h")) << "the measuring field keeps the text";
    EXPECT_GT(measurer.bestheight(QStringLiteral("many words that must wrap at this width"), 60),
        oneLine);
    // Measuring an empty string leaves the measurer empty, and wider text measures wider.
    const qreal empty = measurer.bestwidth(QString(), 20);
    EXPECT_TRUE(measurer.text().isEmpty());
    EXPECT_GT(measurer.bestwidth(QStringLiteral("wide text"), 20), empty);

    // Typing in code is the owner's own text: not reported back.
    journal.entries.clear();
    // Text set in code does not call the change callback.
    field->setText(QStringLiteral("from code"));
    EXPECT_TRUE(journal.entries.isEmpty());
}

// The task list colours a row's title and clears the colour again; the colours its owner gave
// the field (a row's background, its selection) must survive the clearing, and the text colour
// must go back to what it was: the owner's own, or inherited (and so following its parent).
TEST(TextFieldsTest, ClearingTheTaskListColourResetsOnlyTheTextColour)
{
    const QColor rowBase(0xF4, 0xF4, 0xF6);
    const QColor rowHighlight(0x2F, 0x6F, 0xDE);
    const QColor ownerText(0x12, 0x34, 0x56);
    const QColor orange(0xE9, 0x65, 0x3B);
    struct Row
    {
        const char *name;
        bool wrapping;
        bool ownerSetsText;
    };
    const Row rows[] = {
        {"single line, inherited text colour", false, false},
        {"single line, owner's text colour", false, true},
        {"wrapping, inherited text colour", true, false},
        {"wrapping, owner's text colour", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh parent per row; each field is created as its child, so Qt deletes it with the
        // parent at the end of the iteration.
        QWidget parent;
        MSDTextFieldCallbacks *field = row.wrapping
            ? static_cast<MSDTextFieldCallbacks *>(new MSDWrappingTextField(QString(), &parent))
            : static_cast<MSDTextFieldCallbacks *>(new MSDCustomTextField(QString(), &parent));
        QWidget *widget = field->fieldWidget();
        QPalette own = widget->palette();
        own.setColor(QPalette::Base, rowBase);
        own.setColor(QPalette::Highlight, rowHighlight);
        if (row.ownerSetsText)
            own.setColor(QPalette::Text, ownerText);
        widget->setPalette(own);
        // Read before any colouring, as the value an inherited text colour must return to.
        const QColor inherited = parent.palette().color(QPalette::Text);

        field->setTextColorForTaskListCell(orange);
        // Both the Active and Inactive groups are set, so the colour also holds in a window
        // without focus.
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Text), orange);
        EXPECT_EQ(widget->palette().color(QPalette::Inactive, QPalette::Text), orange);
        field->setTextColorForTaskListCell(std::nullopt);

        EXPECT_EQ(widget->palette().color(QPalette::Base), rowBase);
        EXPECT_EQ(widget->palette().color(QPalette::Highlight), rowHighlight);
        // Base and Highlight stay the owner's; only Text returns, to the owner's colour or to the
        // parent's.
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Text),
            row.ownerSetsText ? ownerText : inherited);
        // An inherited colour is inherited again, not pinned at its old value.
        QPalette parentPalette = parent.palette();
        // In Qt a role the widget never set follows its parent's palette, so after the reset only
        // the inherited case turns dark green.
        parentPalette.setColor(QPalette::Text, Qt::darkGreen);
        parent.setPalette(parentPalette);
        EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Text),
            row.ownerSetsText ? ownerText : QColor(Qt::darkGreen));
    }
}

TEST(TextFieldsTest, KeysResolveOnceAndStayPlainText)
{
    struct Row
    {
        const char *language;
        const char *key;
        const char *shown;
    };
    // An unknown key is shown as it stands, and its markup stays literal because the label uses
    // PlainText.
    const Row rows[] = {
        {"en", "STR_SAVE", "Save"},
        {"ru", "STR_OK", "ОК"},
        {"en", "<b>NO_SUCH_KEY</b>", "<b>NO_SUCH_KEY</b>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        test::withLanguage(row.language, [&] {
            const QString shown = QString::fromUtf8(row.shown);
            EXPECT_EQ(MSDCustomTextField(row.key).placeholderText(), shown);
            EXPECT_EQ(MSDWrappingTextField(row.key).placeholderText(), shown);
            EXPECT_EQ(MSDCustomSecureTextField(row.key).placeholderText(), shown);
            MSDCustomLabel label(row.key);
            EXPECT_EQ(label.text(), shown);
            EXPECT_EQ(label.textFormat(), Qt::PlainText);
        });
    }
}

TEST(MSDCustomSecureTextFieldTest, MasksAndReportsFocus)
{
    auto *field = new MSDCustomSecureTextField;
    int accepted = 0;
    // Counts calls and checks that the field already has the focus when the callback runs.
    field->acceptResponder = [&] {
        EXPECT_TRUE(field->hasFocus()) << "runs once the field has the focus";
        ++accepted;
    };
    FieldWindow window(field);
    window.enter();
    EXPECT_EQ(accepted, 1);
    // Password echo mode masks the typed characters.
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

TEST(CustomSearchFieldTest, CallbacksAreTheOnlyReports)
{
    auto *field = new CustomSearchField;
    FieldWindow window(field);
    QStringList entries;
    field->changeHandler = [&] { entries << "change:" + field->text(); };
    field->keyReturnResponder = [&] { entries << QStringLiteral("return"); };
    field->resignResponder = [&] { entries << QStringLiteral("resign"); };
    // The spy confirms that Return reaches the owner only through keyReturnResponder, never
    // through returnPressed.
    QSignalSpy returned(field, &QLineEdit::returnPressed);

    window.enter();
    QTest::keyClicks(field, "ab");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returned.size(), 0);
    EXPECT_TRUE(window.keysReachingWindow.isEmpty()) << "Return is not passed on";
    QToolButton *clearButton = nullptr;
    // The clear button is found by the object name Qt gives its clear action.
    for (QToolButton *button : field->findChildren<QToolButton *>()) {
        if (button->defaultAction()
            && button->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction"))
            clearButton = button;
    }
    ASSERT_NE(clearButton, nullptr);
    QTest::mouseClick(clearButton, Qt::LeftButton);
    window.clickElsewhere();
    // Clearing reports a change with empty text, and the click elsewhere reports resign.
    EXPECT_EQ(entries, (QStringList{"change:a", "change:ab", "return", "change:", "resign"}));
    field->resignResponder = {}; // the window closes after `entries` is gone
}

TEST(MSDCustomTextFieldCellTest, CentresTheTextInTheTitleRectangle)
{
    // The text height 17 is centred in the 30-high rectangle: (30 − 17) / 2 = 6.5 below its top at
    // 0, while x and width stay 2 and 100.
    const QRectF centred = MSDCustomTextFieldCell::titleRect(QRectF(2, 0, 100, 30), 17);
    EXPECT_EQ(centred, QRectF(2, 6.5, 100, 17));
}

TEST(TextFieldsTest, PicturesWithSampledColours)
{
    struct Row
    {
        const char *screen;
        const char *state;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Row rows[] = {
        {"textField", "placeholder",
            [] { return std::make_unique<MSDCustomTextField>(QStringLiteral("STR_SAVE")); }},
        {"textField", "filled",
            [] {
                auto field = std::make_unique<MSDCustomTextField>();
                field->setText(QStringLiteral("Buy milk · Купить молоко"));
                return field;
            }},
        {"textField", "taskListColour",
            [] {
                auto field = std::make_unique<MSDCustomTextField>();
                field->setText(QStringLiteral("Buy milk"));
                field->setTextColorForTaskListCell(QColor(0xE9, 0x65, 0x3B));
                return field;
            }},
        {"secureField", "filled",
            [] {
                auto field = std::make_unique<MSDCustomSecureTextField>(QStringLiteral("STR_OK"));
                field->setText(QStringLiteral("secret"));
                return field;
            }},
        {"searchField", "filled",
            [] {
                auto field = std::make_unique<CustomSearchField>();
                field->setText(QStringLiteral("milk"));
                return field;
            }},
        {"label", "plain",
            [] { return std::make_unique<MSDCustomLabel>(QStringLiteral("STR_SAVE")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.screen) + "-" + row.state);
        // Each row is photographed at 240×28, once in English and once in Russian.
        const auto shots = test::writeScreenshots(QStringLiteral("controls"),
            QString::fromLatin1(row.screen), QString::fromLatin1(row.state), {240, 28}, row.make);
        const bool isField = std::string(row.screen) != "label";
        for (const QImage *image : {&shots.en, &shots.ru}) {
            EXPECT_EQ(image->size(), QSize(240, 28));
            // The sample point, at half the height toward the right, is expected to be background:
            // white inside a field and the window colour for the label.
            const QColor background = test::pixelAt(*image, {190, 14});
            EXPECT_EQ(background, isField ? QColor(Qt::white)
                                          : QApplication::palette().color(QPalette::Window));
        }
    }
}
