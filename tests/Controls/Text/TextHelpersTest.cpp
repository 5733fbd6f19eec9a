/*
 * Tests the Loc2Binder and AttributedText helpers. Under the Russian language, Loc2Binder::bind
 * walks a window's widgets and actions and fills each one's text from the key in its "loc2"
 * property. The test checks the count it returns and which text each kind of object receives. The
 * AttributedText tests check that setAsLink marks only the first exact match as an anchor, and
 * that sizeConstrained measures wrapped, height-capped sizes without changing the document's own
 * text width.
 */
#include "Controls/AttributedText.h"
#include "Controls/Loc2Binder.h"
#include "support/ScreenshotHarness.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace velmora;

TEST(Loc2BinderTest, SetsEachKindOfTextOnceFromItsProperty)
{
    test::withLanguage(QStringLiteral("ru"), [] {
        QWidget window;
        // The window's key fills its window title, the label's fills its text, the button's its
        // text, the line edit's its placeholder, the group box's its title and the action's its
        // text.
        window.setProperty("loc2", "STR_MASTERHELLO");
        auto *label = new QLabel(QStringLiteral("before"), &window);
        label->setProperty("loc2", "STR_SAVE");
        auto *button = new QPushButton(&window);
        button->setProperty("loc2", "CANCEL");
        auto *edit = new QLineEdit(&window);
        edit->setProperty("loc2", "STR_CANCEL");
        auto *group = new QGroupBox(&window);
        group->setProperty("loc2", "STR_SAVE");
        auto *action = new QAction(&window);
        action->setProperty("loc2", "STR_CANCEL");
        button->addAction(action);
        // A value that names no known string leaves the label's text alone, and the label is not
        // counted.
        auto *unknown = new QLabel(QStringLiteral("kept"), &window);
        unknown->setProperty("loc2", "Cancel"); // a key, not a property name
        // A widget without the property is neither touched nor counted.
        auto *unbound = new QLabel(QStringLiteral("mine"), &window);

        // Six bound objects: the window, label, button, line edit, group box and action.
        EXPECT_EQ(Loc2Binder::bind(&window), 6);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Добро пожаловать в Velmora!"));
        EXPECT_EQ(label->text(), QStringLiteral("Сохранить"));
        EXPECT_EQ(button->text(), QStringLiteral("Отмена"));
        EXPECT_EQ(edit->placeholderText(), QStringLiteral("Отменить"));
        EXPECT_EQ(group->title(), QStringLiteral("Сохранить"));
        EXPECT_EQ(action->text(), QStringLiteral("Отменить"));
        EXPECT_EQ(unknown->text(), QStringLiteral("kept"));
        EXPECT_EQ(unbound->text(), QStringLiteral("mine"));
    });
}

TEST(AttributedTextTest, SetAsLinkMarksTheFirstOccurrenceOnly)
{
    struct Row
    {
        const char *name;
        const char *find;
        bool found;
        int linkStart; // character position of the link, -1 for none
    };
    // "Read my terms and terms again" has its first "terms" at position 8 (5 characters of "Read "
    // plus 3 of "my "). Matching is case-sensitive, and an empty search string marks nothing and
    // returns false.
    const Row rows[] = {
        {"first of two", "terms", true, 8},
        {"case matters", "Terms", false, -1},
        {"absent", "privacy", false, -1},
        {"empty", "", false, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTextDocument document(QStringLiteral("Read my terms and terms again"));
        EXPECT_EQ(AttributedText::setAsLink(document, QString::fromLatin1(row.find),
                      QStringLiteral("https://www.example.org/terms")),
            row.found);
        QList<int> anchors;
        // Walks the fragments of the first block, the only block this one-line document has, and
        // collects where anchor formatting starts.
        for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                anchors << it.fragment().position();
        }
        // Exactly one anchor fragment at the expected position, or none at all.
        EXPECT_EQ(anchors, row.linkStart < 0 ? QList<int>{} : QList<int>{row.linkStart});
    }
}

TEST(AttributedTextTest, SizeConstrainedWrapsAtTheWidthAndCapsTheHeight)
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("one two three four five six seven eight nine ten"));
    // With room to spare the text stays on one line and is narrower than the bound.
    const QSizeF wide = AttributedText::sizeConstrained(document, {2000, 2000});
    const QSizeF narrow = AttributedText::sizeConstrained(document, {80, 2000});
    const QSizeF capped = AttributedText::sizeConstrained(document, {80, 20});
    EXPECT_LT(wide.width(), 2000);
    EXPECT_LE(narrow.width(), 80);
    // Wrapping at 80 pixels takes more than twice the one-line height.
    EXPECT_GT(narrow.height(), wide.height() * 2) << "wrapped on several lines";
    // The height is capped at the given bound exactly.
    EXPECT_EQ(capped.height(), 20);
    // The document's text width stays at its default of -1 after all three measurements.
    EXPECT_EQ(document.textWidth(), -1) << "the document itself is not laid out anew";
}
