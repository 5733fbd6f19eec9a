/*
 * Checks that the wrapping field's height for a width is exactly what its text takes there, and
 * that typing reports a growing height. It also checks that Return, pasted line breaks and rich
 * clipboard content leave a single plain paragraph, and that Escape is passed on to the window.
 * Journal records callbacks and heights while the clipboard feeds the paste cases.
 */
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDWrappingTextField.h"
#include "FieldTestSupport.h"

#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FieldWindow;
using velmora::test::Journal;

namespace {

// Long enough to wrap at every width tested below.
const QString kLongTitle = QStringLiteral(
    "Prepare the quarterly report for the board and send it to every department head");

} // namespace

// The height the field gives for a width is the height its text takes there: shown at that
// height, nothing scrolls out of sight and nothing is left blank below.
TEST(MSDWrappingTextFieldTest, ReportedHeightIsTheWrappedTextsHeight)
{
    struct Row
    {
        const char *name;
        QString text;
    };
    const Row rows[] = {
        {"empty", QString()},
        {"one word", QStringLiteral("Milk")},
        {"a sentence", kLongTitle},
        {"one long word breaks anywhere", QString(60, QLatin1Char('W'))},
        {"two scripts", QStringLiteral("Купить молоко и хлеб, then call Anna about the trip")},
    };
    auto field = std::make_unique<MSDWrappingTextField>();
    field->show();
    // Measured before any text is set; it is the floor for every height and the height of a short
    // text.
    const qreal oneLine = field->heightForWidth(200);
    for (const Row &row : rows) {
        for (const int width : {80, 160, 320}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(width));
            field->setText(row.text);
            const int height = field->heightForWidth(width);
            field->resize(width, height);
            // Resizing and processing events lets the layout and the scroll bar catch up before
            // they are read.
            QApplication::processEvents();
            EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "all of the text is shown";
            // For example, a document 33.2 high with a frame of 1 gives ceil(33.2) + 2 = 36, and
            // that must be the reported height.
            EXPECT_EQ(std::ceil(field->document()->size().height()) + 2 * field->frameWidth(),
                height)
                << "no blank space below the text";
            EXPECT_GE(height, oneLine);
            MSDWrappingTextField measurer;
            // A fresh measurer's bestheight gives the same value as heightForWidth, with none of
            // the +5 that change reports add.
            EXPECT_EQ(measurer.bestheight(row.text, width), height);
            EXPECT_EQ(measurer.text(), row.text) << "the measuring field keeps the text";
        }
    }
    field->setText(QStringLiteral("Milk"));
    EXPECT_EQ(field->heightForWidth(200), oneLine) << "a short text takes one line";
    field->setText(kLongTitle);
    EXPECT_GT(field->heightForWidth(80), field->heightForWidth(320));
    // sizeHint follows heightForWidth at the field's current width.
    EXPECT_EQ(field->sizeHint().height(), field->heightForWidth(field->width()));

    MSDWrappingTextField measurer;
    EXPECT_GT(measurer.bestwidth(kLongTitle, 20), measurer.bestwidth(QStringLiteral("Milk"), 20));
}

TEST(MSDWrappingTextFieldTest, TypingPastTheWidthReportsTheGrowingHeight)
{
    auto *field = new MSDWrappingTextField;
    FieldWindow window(field);
    field->setFixedWidth(120);
    Journal journal(*field);
    window.enter();
    QTest::keyClicks(field, QStringLiteral("call the plumber about the kitchen sink"));

    MSDWrappingTextField measurer;
    measurer.setFont(field->font());
    // The typed string has 39 characters, and each keystroke reports one height.
    EXPECT_EQ(journal.heights.size(), 39);
    // The first report, after "c", is the one-line height for width 120 plus 5.
    EXPECT_EQ(journal.heights.front(), measurer.bestheight(QStringLiteral("c"), 120) + 5);
    EXPECT_EQ(journal.heights.back(), measurer.bestheight(field->text(), 120) + 5);
    EXPECT_GT(journal.heights.back(), journal.heights.front()) << "the text wrapped";
    // The text only grows, so the heights never decrease.
    EXPECT_TRUE(std::is_sorted(journal.heights.begin(), journal.heights.end()));
    // Set in code: the owner's own text is not reported back.
    journal.entries.clear();
    field->setText(QStringLiteral("from code"));
    EXPECT_TRUE(journal.entries.isEmpty());
}

// A title is one paragraph: no key breaks the line and pasted breaks become spaces.
TEST(MSDWrappingTextFieldTest, ReturnAndPastedLineBreaksKeepOneParagraph)
{
    auto *field = new MSDWrappingTextField;
    FieldWindow window(field);
    Journal journal(*field);
    window.enter();
    QTest::keyClicks(field, QStringLiteral("ab"));
    // Plain, Shift and Control Return and keypad Enter each end the edit without adding a break:
    // four "end:ab" entries and the text unchanged.
    for (const auto modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
             Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        QTest::keyClick(field, Qt::Key_Return, modifiers);
    }
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_EQ(journal.entries.count(QStringLiteral("end:ab")), 4);

    // The caret is at the end, so the paste appends; \n, \r\n and U+2029 each become one space,
    // and the leading space separates the paste from "ab".
    QApplication::clipboard()->setText(QStringLiteral(" one\ntwo\r\nthree\u2029four"));
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text(), QStringLiteral("ab one two three four"));
    EXPECT_EQ(journal.entries.last(), QStringLiteral("change:ab one two three four"));

    // Rich text from another program arrives as its plain text.
    auto *rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>bold</b><img src=\"x.png\">"));
    rich->setText(QStringLiteral("bold"));
    QApplication::clipboard()->setMimeData(rich);
    // Selecting all makes the paste replace the whole text.
    field->selectAll();
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_FALSE(field->toHtml().contains(QStringLiteral("font-weight:700")));
    EXPECT_FALSE(field->toHtml().contains(QStringLiteral("<img")));
    EXPECT_EQ(field->text(), QStringLiteral("bold"));

    // Text set in code also has its line breaks turned into spaces.
    field->setText(QStringLiteral("line\nbreak"));
    EXPECT_EQ(field->text(), QStringLiteral("line break"));
}

TEST(MSDWrappingTextFieldTest, EscapeGoesOnToTheWindowAfterItsCallback)
{
    auto *field = new MSDWrappingTextField;
    FieldWindow window(field);
    Journal journal(*field);
    window.enter();
    // The wrapping field follows the same Escape and Return rules as the single-line one.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(journal.entries, (QStringList{"accept", "cancel"}));
    EXPECT_EQ(window.keysReachingWindow, QList<int>{Qt::Key_Escape});
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(window.keysReachingWindow, QList<int>{Qt::Key_Escape}) << "Return stops at the field";
}
