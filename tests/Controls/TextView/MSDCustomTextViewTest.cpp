/*
 * Exercises MSDCustomTextView through real key, mouse and clipboard input: how pastes are routed,
 * what Return does, how links are found, opened and kept, how detectorLinks() sets its text later,
 * how the caret scrolls an enclosing area, and how the view looks in screenshots. The TextViewTest
 * fixture owns a shown, focused view whose three owner callbacks append to a Recorder. Each
 * table-driven test clears the view and resets that Recorder before every case. anchors() reads
 * the links back out of the document so they can be compared as (href, text) pairs.
 */
#include "Controls/MSDCustomTextView.h"
#include "Core/Localization/SDLoc.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Every anchor of the document with the text it covers.
QList<QPair<QString, QString>> anchors(const QTextDocument &document)
{
    // Walks every block and every fragment in it. A fragment is a run of characters sharing one
    // format, so each uninterrupted link yields one pair of its href and the text it covers, in
    // document order.
    QList<QPair<QString, QString>> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Only fragments whose format is marked as an anchor count; the plain text around
            // links is skipped.
            if (fragment.charFormat().isAnchor())
                result.append({fragment.charFormat().anchorHref(), fragment.text()});
        }
    }
    return result;
}

QByteArray pngBytes()
{
    // A tiny 4 x 4 solid red image, encoded as PNG in memory, so the image paste case carries real
    // image data and no text at all.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One log per owner callback. Tests reset it with seen = {} before each case so counts and lists
// start empty.
struct Recorder
{
    QStringList changes;
    QStringList pastedFiles;
    int returns = 0;
};

class TextViewTest : public ::testing::Test
{
protected:
    // The view is shown and given focus so synthesized key clicks, Ctrl+V included, are delivered
    // to it. Each handler only appends to seen, which the tests then compare.
    void SetUp() override
    {
        view.resize(300, 120);
        view.keyReturn_handler = [this] { ++seen.returns; };
        view.change_handler = [this](const QString &text) { seen.changes << text; };
        // The mime data argument is ignored; only the text handed over is logged, which is an
        // empty string for an image.
        view.pasteFile_handler = [this](const QString &text, const QMimeData &) {
            seen.pastedFiles << text;
        };
        view.show();
        view.setFocus();
    }

    // Goes through the real Ctrl+V shortcut rather than paste(), so the view's own key handling
    // picks the route. The clipboard takes ownership of mime, which is why callers allocate it
    // with new and never delete it.
    void pasteThroughClipboard(QMimeData *mime)
    {
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    }

    MSDCustomTextView view;
    Recorder seen;
};

struct PasteCase
{
    const char *name;
    // Builds a fresh QMimeData for every run, because the clipboard keeps and owns each object it
    // is given.
    std::function<QMimeData *()> make;
    QString expectedText; // the view's text after the paste, from empty
    QStringList expectedFiles; // what pasteFile_handler received
    // Expected (href, text) pairs in the form anchors() returns them.
    QList<QPair<QString, QString>> expectedLinks;
};

TEST_F(TextViewTest, PasteMatrixRoutesFilesAndImagesToTheOwnerAndTextIntoTheView)
{
    const std::vector<PasteCase> cases = {
        {"plain text",
            [] {
                auto *m = new QMimeData;
                m->setText(QStringLiteral("hello there"));
                return m;
            },
            QStringLiteral("hello there"), {}, {}},
        {"text with a link and a sentence stop",
            [] {
                auto *m = new QMimeData;
                m->setText(QStringLiteral("see https://example.com/a?b=1. ok"));
                return m;
            },
            QStringLiteral("see https://example.com/a?b=1. ok"), {},
            {{QStringLiteral("https://example.com/a?b=1"), QStringLiteral("https://example.com/a?b=1")}}},
        {"rich text arrives as plain text",
            [] {
                auto *m = new QMimeData;
                m->setHtml(QStringLiteral("<b>bold</b> <a href=\"javascript:x\">x</a>"));
                m->setText(QStringLiteral("bold x"));
                return m;
            },
            QStringLiteral("bold x"), {}, {}},
        {"copied chat file",
            [] {
                auto *m = new QMimeData;
                m->setText(QStringLiteral("fileUID://x"));
                return m;
            },
            QString(), {QStringLiteral("x")}, {}},
        {"text that merely mentions the marker",
            [] {
                auto *m = new QMimeData;
                m->setText(QStringLiteral("xx fileUID://x"));
                return m;
            },
            QStringLiteral("xx fileUID://x"), {}, {}},
        {"png image without text",
            [] {
                // An image with no text reaches pasteFile_handler as one empty string and leaves
                // the view empty.
                auto *m = new QMimeData;
                m->setData(QStringLiteral("image/png"), pngBytes());
                return m;
            },
            QString(), {QString()}, {}},
        {"local file url",
            [] {
                auto *m = new QMimeData;
                m->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
                return m;
            },
            QString(), {QStringLiteral("file:///tmp/report.pdf")}, {}},
        {"web url copied as a url list",
            [] {
                // A web address in a URL list is inserted as text and linked, unlike a local file
                // URL.
                auto *m = new QMimeData;
                m->setUrls({QUrl(QStringLiteral("https://example.org/x"))});
                return m;
            },
            QStringLiteral("https://example.org/x"), {},
            {{QStringLiteral("https://example.org/x"), QStringLiteral("https://example.org/x")}}},
    };
    for (const PasteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty view and empty logs, so the change checks below count
        // only this paste.
        view.clear();
        seen = {};
        pasteThroughClipboard(c.make());
        EXPECT_EQ(view.toPlainText(), c.expectedText);
        EXPECT_EQ(seen.pastedFiles, c.expectedFiles);
        EXPECT_EQ(anchors(*view.document()), c.expectedLinks);
        if (c.expectedFiles.isEmpty()) {
            // The owner hears the text from before the paste, then the new text.
            ASSERT_GE(seen.changes.size(), 2);
            EXPECT_EQ(seen.changes.first(), QString());
            EXPECT_EQ(seen.changes.last(), c.expectedText);
        } else {
            // A paste handed to pasteFile_handler leaves the text untouched, so change_handler
            // must stay silent.
            EXPECT_TRUE(seen.changes.isEmpty());
        }
    }
}

TEST_F(TextViewTest, PastedLinkKeepsTheCaretWhereThePasteLeftItAndTypingAfterItIsPlain)
{
    // Typing "a " first puts the pasted address at position 2.
    QTest::keyClicks(&view, QStringLiteral("a "));
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("www.example.com"));
    pasteThroughClipboard(mime);
    EXPECT_EQ(view.textCursor().position(), 17);
    QTest::keyClicks(&view, QStringLiteral("z"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("a www.example.comz"));
    // The typed letter is outside the link, whose pattern ends at the space it would need.
    const auto links = anchors(*view.document());
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().second, QStringLiteral("www.example.com"));
}

struct ReturnCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Written to keyReturnHandlerIsEnable before the key. When it is false, Return only edits the
    // text.
    bool sendingOn;
    QString expectedText;
    int expectedReturns;
};

TEST_F(TextViewTest, ReturnSendsAndShiftReturnBreaksTheLine)
{
    const std::vector<ReturnCase> cases = {
        {"return sends", Qt::Key_Return, Qt::NoModifier, true, QStringLiteral("ab"), 1},
        {"keypad enter sends", Qt::Key_Enter, Qt::KeypadModifier, true, QStringLiteral("ab"), 1},
        {"shift+return breaks the line", Qt::Key_Return, Qt::ShiftModifier, true,
            QStringLiteral("a\nb"), 0},
        {"ctrl+shift+return is not shift+return", Qt::Key_Return,
            Qt::ShiftModifier | Qt::ControlModifier, true, QStringLiteral("ab"), 1},
        {"return with sending off breaks the line", Qt::Key_Return, Qt::NoModifier, false,
            QStringLiteral("a\nb"), 0},
    };
    for (const ReturnCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from "ab" with the caret between the letters, so a line break shows as
        // "a\nb" and a send leaves "ab" unchanged.
        view.setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(1);
        view.setTextCursor(cursor);
        view.keyReturnHandlerIsEnable = c.sendingOn;
        seen = {};
        // Ctrl+Shift+Return counts as a send: only Shift alone breaks the line while sending is
        // on.
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(view.toPlainText(), c.expectedText);
        EXPECT_EQ(seen.returns, c.expectedReturns);
    }
}

TEST_F(TextViewTest, ClickedLinksOpenOnlyForSafeSchemesAndProgramLinksStayInside)
{
    QList<QUrl> external;
    QList<QUrl> internal;
    // Both openers are replaced by recorders, so nothing leaves the test process and each open can
    // be counted.
    view.openExternalLink = [&](const QUrl &url) { external << url; };
    view.programLink_handler = [&](const QUrl &url) { internal << url; };

    view.detectorLinks(QStringLiteral("go https://example.com/x now"));
    // detectorLinks() sets its text on a later turn of the event loop, so the test waits until the
    // one anchor exists.
    QTRY_COMPARE(anchors(*view.document()).size(), 1);

    QTextCursor inLink(view.document());
    inLink.setPosition(8);
    const QPoint point = view.cursorRect(inLink).center() + QPoint(1, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(external.first(), QUrl(QStringLiteral("https://example.com/x")));

    // Direct checks of the scheme rule on link texts that could come from any message.
    EXPECT_TRUE(view.openLink(QStringLiteral("mailto:a@example.com")));
    EXPECT_TRUE(view.openLink(QStringLiteral("vl://planning?{ABC}")));
    EXPECT_FALSE(view.openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(view.openLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(view.openLink(QStringLiteral("smb://host/share")));
    // The two external opens are the click and the mailto link. The vl link went to
    // programLink_handler, and the three refused links reached neither recorder.
    EXPECT_EQ(external.size(), 2);
    ASSERT_EQ(internal.size(), 1);
    EXPECT_EQ(internal.first().scheme(), QStringLiteral("vl"));
}

TEST_F(TextViewTest, LinkPatternFindsWholeAddressesOnly)
{
    const struct
    {
        const char *text;
        QStringList links;
    } cases[] = {
        {"(see http://a.example/b)", {"http://a.example/b"}},
        {"mail mailto:me@example.com, please", {"mailto:me@example.com"}},
        {"www.example.org! and vl://card?{X}", {"www.example.org", "vl://card?{X}"}},
        {"ftp://example.com javascript:alert(1) file:///x", {}},
    };
    // Brackets, a trailing comma and an exclamation mark stay outside the match; ftp, javascript
    // and file addresses yield no match at all.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QStringList found;
        // linkPattern() is called on the class, so the rule is checked without any document.
        auto it = MSDCustomTextView::linkPattern().globalMatch(QString::fromUtf8(c.text));
        while (it.hasNext())
            found << it.next().captured();
        EXPECT_EQ(found, c.links);
    }
}

TEST_F(TextViewTest, DetectorLinksRunsLaterWithoutCallbacksAndSurvivesTheViewGoing)
{
    seen = {};
    QFont big = view.font();
    big.setPointSize(20);
    // The font passed along with the text is applied to the text it inserts.
    view.detectorLinks(QStringLiteral("https://example.com"), big);
    // Right after the call the view is still empty, because the text arrives on a later turn of
    // the event loop.
    EXPECT_TRUE(view.toPlainText().isEmpty());
    QTRY_COMPARE(view.toPlainText(), QStringLiteral("https://example.com"));
    // Text set this way does not reach change_handler.
    EXPECT_TRUE(seen.changes.isEmpty());
    QTextCursor cursor(view.document());
    cursor.setPosition(3);
    // Position 3 is inside the text, and its character format carries the 20-point font passed in.
    EXPECT_EQ(cursor.charFormat().font().pointSize(), 20);

    // A view deleted while its detectorLinks() work is still queued.
    auto *gone = new MSDCustomTextView;
    gone->detectorLinks(QStringLiteral("x"));
    delete gone;
    QCoreApplication::processEvents(); // the queued work must not touch the deleted view
}

TEST(TextViewScroll, ArrowKeysScrollTheEnclosingPanelToTheCaret)
{
    // The view is far taller than the area (1200 against 100) and its own bar is off, so only the
    // outer QScrollArea can bring the caret into sight.
    QScrollArea area;
    area.resize(200, 100);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *view = new MSDCustomTextView;
    view->setFixedHeight(1200);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("line %1").arg(i);
    view->setPlainText(lines.join(QLatin1Char('\n')));
    layout->addWidget(view);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.show();
    view->setFocus();
    QTextCursor start = view->textCursor();
    start.movePosition(QTextCursor::Start);
    view->setTextCursor(start);
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);

    // Thirty lines down puts the caret well below the first 100 pixels, so the area must have
    // scrolled.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    const int afterDown = area.verticalScrollBar()->value();
    EXPECT_GT(afterDown, 0);
    // The caret centre is mapped from the view's viewport into area coordinates and must fall
    // inside the area's visible viewport.
    const QPoint caret = view->viewport()->mapTo(&area, view->cursorRect().center());
    EXPECT_TRUE(area.viewport()->geometry().contains(caret));

    for (int i = 0; i < 30; ++i)
        QTest::keyClick(view, Qt::Key_Up);
    EXPECT_LT(area.verticalScrollBar()->value(), afterDown);
}

TEST(TextViewPictures, EmptyWithPlaceholderAndWithALink)
{
    // writeScreenshots builds a view from the factory at 320 x 80 and returns its pictures; only
    // the en picture is checked here.
    const auto empty = test::writeScreenshots(QStringLiteral("Controls"),
        QStringLiteral("TextView"), QStringLiteral("placeholder"), QSize(320, 80), [] {
            auto view = std::make_unique<MSDCustomTextView>();
            view->setPlaceholderAttributedString(SDLoc::STR_ENTER_TASK_COMMENT());
            return view;
        });
    EXPECT_FALSE(empty.en.isNull());

    const auto linked = test::writeScreenshots(QStringLiteral("Controls"),
        QStringLiteral("TextView"), QStringLiteral("link"), QSize(320, 80), [] {
            auto view = std::make_unique<MSDCustomTextView>();
            // The text reaches the view through the clipboard and paste(), so it gets linked the
            // way a user paste would be.
            QGuiApplication::clipboard()->setText(
                QStringLiteral("Report at https://example.com/q3 by Friday"));
            view->paste();
            return view;
        });
    // Somewhere on the first line the link's colour shows.
    const QColor link = QApplication::palette().color(QPalette::Link);
    // Scans the top band (rows 2 to 29) column by column and stops at the first pixel in the
    // palette's link colour.
    bool sawLink = false;
    for (int x = 0; x < 320 && !sawLink; ++x) {
        for (int y = 2; y < 30 && !sawLink; ++y)
            sawLink = test::pixelAt(linked.en, {x, y}) == link;
    }
    EXPECT_TRUE(sawLink);
}

} // namespace
