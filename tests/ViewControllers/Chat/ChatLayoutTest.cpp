// Where a bubble's parts stand and how tall its row is, for each kind of row: the other
// person's and the user's messages, quoted, deleted, files, pictures and voice messages.

#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"
#include "ViewControllers/Task/Chat/ChatText.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCell.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"

#include "Core/Localization/SDLocalization.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

using namespace velmora;
using Kind = ChatBubbleRow::Kind;
using FileKind = ChatBubbleRow::FileKind;

namespace {

// A fixed UTC instant on a Monday, so day headers and same-day checks never depend on the running
// machine's clock or zone.
const QDateTime kMonday(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// Builds a text row whose uid joins author and time, so rows of different authors or instants
// never share one; the shown name is the address's part before '@', e.g. "ann" for "ann@x".
ChatBubbleRow message(const QString &author, const QDateTime &when, bool own = false)
{
    ChatBubbleRow r;
    r.kind = Kind::Message;
    r.uid = author + when.toString();
    r.creatorEmail = author;
    r.creatorName = author.section(QLatin1Char('@'), 0, 0);
    r.own = own;
    r.createDate = when;
    r.text = QStringLiteral("hello");
    return r;
}

// Without a time the row is an older-style file (OldFile), otherwise a dated File; every file of
// one author gets the same uid "L-" plus the author, and only the Audio kind gets a .flac name.
ChatBubbleRow file(const QString &author, std::optional<QDateTime> when, FileKind kind = FileKind::Other)
{
    ChatBubbleRow r;
    r.kind = when ? Kind::File : Kind::OldFile;
    r.uid = QStringLiteral("L-") + author;
    r.creatorEmail = author;
    r.creatorName = author;
    r.createDate = when;
    r.fileKind = kind;
    r.fileName = kind == FileKind::Audio ? QStringLiteral("A.flac") : QStringLiteral("a.txt");
    return r;
}

} // namespace

// Each case checks the offsets, the row height and the drawn geometry together, so the measured
// row and the bubble painted into it must agree.
TEST(ChatLayout, MessageBubblesByKind)
{
    const QTimeZone zone = QTimeZone::utc();
    ChatCellContext context;
    context.zone = zone;
    const QRect rowRect(0, 0, 420, 200);
    const ChatBubbleRow theirs = message(QStringLiteral("ann@x"), kMonday);
    ChatBubbleRow mine = message(QStringLiteral("me@x"), kMonday.addSecs(60), true);
    ChatBubbleRow quoting = message(QStringLiteral("ann@x"), kMonday.addSecs(120));
    // Marking the quote found means the quoted row is present; quoteGone below keeps the uid but
    // loses the row.
    quoting.quoteUid = theirs.uid;
    quoting.quoteFound = true;
    ChatBubbleRow quoteGone = quoting;
    quoteGone.quoteFound = false;
    ChatBubbleRow deleted = message(QStringLiteral("me@x"), kMonday.addSecs(180), true);
    deleted.deleted = true;
    // Same author as theirs but one day later, so it opens a day without a new author line.
    const ChatBubbleRow nextDay = message(QStringLiteral("ann@x"), kMonday.addDays(1));
    const ChatBubbleRow undated = file(QStringLiteral("ann@x"), std::nullopt);
    const ChatBubbleRow fileOfMine = file(QStringLiteral("me@x"), kMonday.addSecs(30));

    struct Case
    {
        const char *name;
        ChatBubbleRow row;
        const ChatBubbleRow *previous;
        bool header;
        bool author;
        int nameTop;
        int avatarTop;
        int extra; // the row height above the text's own height and 38
    };
    // The table's numbers add up by parts: a day header or an author line each adds 25 to the
    // height and 24 to avatarTop (0 and 15 with neither, 50 and 63 with both), and a quote block
    // adds 40 to both, e.g. the quoting first row has 90 and 103.
    const Case cases[] = {
        { "the first row", theirs, nullptr, true, true, 32, 63, 50 },
        { "the first row, quoting", quoting, nullptr, true, true, 32, 103, 90 },
        { "same author, same day", theirs, &theirs, false, false, 8, 15, 0 },
        { "same author, same day, quoting", quoting, &theirs, false, false, 8, 55, 40 },
        { "another author", mine, &theirs, false, true, 8, 39, 25 },
        { "another author, quoting", quoting, &mine, false, true, 8, 79, 65 },
        { "same author after midnight", nextDay, &theirs, true, false, 32, 39, 25 },
        { "after a file of the same author", mine, &fileOfMine, false, false, 8, 15, 0 },
        { "after an undated file", theirs, &undated, false, false, 8, 15, 0 },
        { "a quote whose row is gone keeps its room", quoteGone, &theirs, false, false, 8, 55, 40 },
        { "deleted", deleted, &mine, false, false, 8, 15, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The offsets depend only on this row, the one above and the zone; a null previous means
        // the row opens the chat and so always gets a header and an author line.
        const ChatLayout::MessageOffsets o = ChatLayout::messageOffsets(c.row, c.previous, zone);
        EXPECT_EQ(o.dayHeader, c.header);
        EXPECT_EQ(o.author, c.author);
        EXPECT_EQ(o.nameTop, c.nameTop);
        EXPECT_EQ(o.avatarTop, c.avatarTop);
        // With a text 20 high the row is 20 + 38 + extra, e.g. 108 for the first row and 58 for a
        // follow-up by the same author.
        EXPECT_EQ(ChatLayout::messageHeight(20, c.row, c.previous, zone), 20 + 38 + c.extra);

        ChatRowState state;
        // A default state is used, so nothing is hovered or revealed while the geometry is taken.
        const MSDTaskMessageCell::Geometry g = MSDTaskMessageCell::geometry(c.row, c.previous, state, rowRect, context);
        // Own bubbles on the right, everybody else's on the left beside the avatar.
        if (c.row.own) {
            // Own bubbles end at the row's right edge less the side margin and have no avatar
            // rectangle at all.
            EXPECT_EQ(g.bubble.right(), rowRect.right() - MSDTaskMessageCell::kSideMargin);
            EXPECT_TRUE(g.avatar.isNull());
        } else {
            EXPECT_EQ(g.bubble.left(), MSDTaskMessageCell::kBubbleLeftForOthers);
            EXPECT_EQ(g.avatar.top(), c.avatarTop);
        }
        // The quote block follows the quote uid alone: it keeps its room even when the quoted row
        // is gone.
        EXPECT_EQ(g.quoteBlock.isNull(), c.row.quoteUid.isEmpty());
        // Measured unrevealed (false), the same way the table would size the row for a viewer who
        // is not director.
        EXPECT_LE(g.bubble.bottom(),
            rowRect.top() + MSDTaskMessageCell::height(c.row, c.previous, false, rowRect.width(), context))
            << "the bubble fits its row";
        // Text never gets wider than the text width allowed by the 420-wide row.
        EXPECT_LE(g.text.width(), ChatLayout::messageTextWidth(rowRect.width()));
    }

    // A deleted text is measured and shown as the marker, unless the director revealed it.
    ChatBubbleRow longDeleted = deleted;
    // 400 letters wrap to several lines, so the revealed text is taller than the one-line marker.
    longDeleted.text = QString(400, QLatin1Char('w'));
    EXPECT_EQ(MSDTaskMessageCell::shownText(longDeleted, false),
        SDLocalization::localizedStringForKey(QStringLiteral("STR_WAS_DELETED")));
    EXPECT_EQ(MSDTaskMessageCell::shownText(longDeleted, true), longDeleted.text);
    // Revealing (true) measures the real text, hence the taller row; hidden, the row is measured
    // as the marker.
    EXPECT_GT(MSDTaskMessageCell::height(longDeleted, &mine, true, 420, context),
        MSDTaskMessageCell::height(longDeleted, &mine, false, 420, context));
    // Trailing line breaks are trimmed; wrapped text is taller; a line is one line high.
    EXPECT_EQ(ChatLayout::trimmedMessageText(QStringLiteral("hello\n\n")), QStringLiteral("hello"));
    // A text of line breaks only trims to nothing.
    EXPECT_EQ(ChatLayout::trimmedMessageText(QStringLiteral("\n\n")), QString());
    const QFont font = ChatStyle::messageFont();
    // One line's height at width 249, the unit the next two checks count in.
    const int line = ChatText::measureHeight(QStringLiteral("hello"), font, 249);
    EXPECT_EQ(ChatText::measureHeight(QStringLiteral("a\nb"), font, 249), 2 * line);
    // Eighty 'w's cannot fit in 249 and must wrap to more than one line.
    EXPECT_GT(ChatText::measureHeight(QString(80, QLatin1Char('w')), font, 249), line);
    // Both addresses of a text are links, each to its own text.
    const ChatText linked(QStringLiteral("see https://a.example/x and www.b.example."), font, 249, true);
    ASSERT_EQ(linked.links().size(), 2);
    EXPECT_EQ(linked.links()[0].text, QStringLiteral("https://a.example/x"));
    EXPECT_EQ(linked.links()[1].text, QStringLiteral("www.b.example"));
}

// Compares the drawn layout's own height with the static measure across texts, widths and link
// detection.
TEST(ChatLayout, ABubbleDrawsItsTextAsTallAsItsRowWasMeasured)
{
    // The bubble reads its text's height from the laid-out text it draws; the table measures
    // the row without drawing. Any difference clips the bubble or leaves a gap under it.
    struct Case
    {
        const char *name;
        QString text;
    };
    // The cases cover empty text, trailing spaces past the width, a final line break, one
    // unbreakable word, links that wrap and non-Latin scripts.
    const std::vector<Case> cases {
        { "empty", QString() },
        { "one short line", QStringLiteral("hello") },
        { "trailing spaces past the width", QStringLiteral("hello") + QString(60, QLatin1Char(' ')) },
        { "several lines", QStringLiteral("one\ntwo\nthree") },
        { "a line break at the end of a line", QStringLiteral("one\n") },
        { "one long word", QString(90, QLatin1Char('w')) },
        { "a paragraph", QStringLiteral("the second floor first, then the offices along the north side ").repeated(5) },
        { "a link that wraps", QStringLiteral("see https://example.com/orders/1234567890/items?page=2 now") },
        { "links on lines of their own", QStringLiteral("https://a.example/x\nwww.b.example and more") },
        { "Cyrillic", QStringLiteral("Привет! Кухня приедет во вторник после обеда") },
        { "another script and a symbol", QStringLiteral("日本語のテキスト ✓ done") },
    };
    const QFont font = ChatStyle::messageFont();
    for (const Case &c : cases) {
        // Width 20 is narrower than most single words, so every case must also agree when words
        // break mid-word.
        for (const int width : { 20, 90, 249, 600 }) {
            for (const bool links : { false, true }) {
                SCOPED_TRACE(QStringLiteral("%1 at %2%3").arg(QLatin1String(c.name)).arg(width)
                                 .arg(links ? QStringLiteral(" with links") : QString())
                                 .toStdString());
                // The height of the layout built for drawing must equal the static measure the
                // table uses, with and without link detection.
                EXPECT_EQ(ChatText(c.text, font, width, links).measuredHeight(),
                    ChatText::measureHeight(c.text, font, width));
            }
        }
    }

    // A message row as the table measures it and the bubble drawn in it end together.
    const QTimeZone zone = QTimeZone::utc();
    ChatCellContext context;
    context.zone = zone;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubbleRow row = message(QStringLiteral("ann@x"), kMonday);
        row.text = c.text;
        // Same author a minute earlier on the same day, so the row under test has neither header
        // nor author line.
        const ChatBubbleRow above = message(QStringLiteral("ann@x"), kMonday.addSecs(-60));
        const int height = MSDTaskMessageCell::height(row, &above, false, 420, context);
        // The row starts at y 100, so the geometry must be offset by the row's top rather than
        // drawn from zero.
        const QRect rowRect(0, 100, 420, height);
        const MSDTaskMessageCell::Geometry g
            = MSDTaskMessageCell::geometry(row, &above, ChatRowState {}, rowRect, context);
        // The text height is measured at the text width the 420 row allows, the same width the
        // table uses.
        EXPECT_EQ(g.text.height(), ChatText::measureHeight(c.text, font, ChatLayout::messageTextWidth(420)));
        EXPECT_LE(g.bubble.bottom(), rowRect.bottom());
    }
}

TEST(ChatLayout, FileBubblesPicturesAndVoiceMessages)
{
    const QTimeZone zone = QTimeZone::utc();
    const ChatBubbleRow theirs = message(QStringLiteral("ann@x"), kMonday);
    const ChatBubbleRow document = file(QStringLiteral("ann@x"), kMonday.addSecs(60));
    // An own audio row after another person's message, giving the voice bubble on the right.
    ChatBubbleRow voice = file(QStringLiteral("me@x"), kMonday.addSecs(60), FileKind::Audio);
    voice.own = true;
    const ChatBubbleRow undated = file(QStringLiteral("ann@x"), std::nullopt);
    struct Case
    {
        const char *name;
        ChatBubbleRow row;
        const ChatBubbleRow *previous;
        int height;
        int top;
    };
    // File rows are 60 high with the bubble 12 from the top; a day header or a new author raises
    // them to 79 and 34, and both together (the first row) to 98 and 56.
    const Case cases[] = {
        { "first row", document, nullptr, 98, 56 },
        { "after a message of the same author, same day", document, &theirs, 60, 12 },
        { "same author, next day", file(QStringLiteral("ann@x"), kMonday.addDays(1)), &theirs, 79, 34 },
        { "another author, same day", voice, &theirs, 79, 34 },
        { "after an undated row", document, &undated, 60, 12 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Heights are taken at a pane width of 400, the width the picture cases below also use.
        EXPECT_EQ(ChatLayout::fileHeight(c.row, c.previous, zone, 400), c.height);
        EXPECT_EQ(ChatLayout::fileTopDistance(c.row, c.previous, zone), c.top);
    }
    // Pictures at a pane width of 400.
    struct Picture
    {
        QSizeF picture;
        QSizeF shown;
        bool unscaled;
    };
    // Expected sizes: 1000×500 shows at 300×150 and 500×1000 at 130×260, both keeping their ratio;
    // 100×40 shows at 100×50, and only 1000×100 (at 300×30) is expected to report previewUnscaled.
    for (const Picture &p : { Picture { { 100, 40 }, { 100, 50 }, false }, Picture { { 1000, 500 }, { 300, 150 }, false },
             Picture { { 500, 1000 }, { 130, 260 }, false }, Picture { { 1000, 100 }, { 300, 30 }, true } }) {
        SCOPED_TRACE(p.picture.width());
        EXPECT_EQ(ChatLayout::previewSize(p.picture, 400), p.shown);
        EXPECT_EQ(ChatLayout::previewUnscaled(p.picture), p.unscaled);
    }
    ChatBubbleRow picture = document;
    picture.fileKind = FileKind::Image;
    picture.pictureSize = QSize(100, 40);
    // After a same-author message on the same day there is no header or author line, so the row is
    // just the 50-high picture.
    EXPECT_EQ(ChatLayout::fileHeight(picture, &theirs, zone, 400), 50);
    // A picture that opens a day: its header, and its author line when shown, stand above the
    // picture, never under it.
    {
        ChatCellContext context;
        context.zone = zone;
        context.paneWidth = 400;
        const ChatBubbleRow yesterday = message(QStringLiteral("ann@x"), kMonday.addDays(-1));
        // Both a first row and a row after yesterday's message open a day, so both must draw a
        // header.
        for (const ChatBubbleRow *previous : { static_cast<const ChatBubbleRow *>(nullptr), &yesterday }) {
            SCOPED_TRACE(previous ? "after yesterday's message" : "first row");
            const QRect rowRect(0, 0, 400, ChatLayout::fileHeight(picture, previous, zone, 400));
            const MSDTaskFileCellNew::Geometry g = MSDTaskFileCellNew::geometry(picture, previous, rowRect, context);
            ASSERT_FALSE(g.dayHeader.isNull());
            EXPECT_LT(g.dayHeader.bottom(), g.bubble.top());
            if (!g.author.isNull()) {
                EXPECT_LT(g.dayHeader.bottom(), g.author.top());
                EXPECT_LT(g.author.bottom(), g.bubble.top());
            }
            // The picture bubble is pushed to the row's bottom, leaving the header and author
            // above it.
            EXPECT_EQ(g.bubble.bottom(), rowRect.bottom());
        }
    }
    // Icons by the type of the name.
    const QMimeDatabase mimes;
    struct Icon
    {
        const char *name;
        const char *icon;
    };
    // The icon follows the name's type: a video shares the image icon, an unknown extension and a
    // bare name fall back to docFile.
    for (const Icon &i : { Icon { "a.7z", "archiveFile" }, Icon { "a.zip", "archiveFile" }, Icon { "a.pdf", "pdfFile" },
             Icon { "a.png", "imageFile" }, Icon { "a.mp4", "imageFile" }, Icon { "a.mp3", "icon_navigator_inwork" },
             Icon { "a.nothingknown", "docFile" }, Icon { "README", "docFile" } }) {
        SCOPED_TRACE(i.name);
        EXPECT_EQ(ChatLayout::fileIconName(QString::fromLatin1(i.name), mimes), QLatin1String(i.icon));
    }
    // The older row's subtitle, with the downloaded mark once the file is here.
    ChatBubbleRow old = undated;
    // 1536 bytes divided by 1024 give 1.5, shown with two decimals as "1.50" plus the kilo letter.
    old.fileSize = 1536;
    EXPECT_EQ(MSDTaskFileCell::subtitle(old), QStringLiteral("ann@x, 1.50 ") + SDLocalization::localizedStringForKey(QStringLiteral("STR_KILO_LETTER")));
    old.downloaded = true;
    // The downloaded mark is appended in parentheses at the end of the subtitle.
    EXPECT_TRUE(MSDTaskFileCell::subtitle(old).endsWith(
        QStringLiteral(" (") + SDLocalization::localizedStringForKey(QStringLiteral("STR_DOWNLOADED")) + QStringLiteral(")")));
    // Own rows show the remove button; other people's the uploader's photo.
    EXPECT_TRUE(MSDTaskFileCell::geometry(old, QRect(0, 0, 400, 44)).removeButton.isNull());
    old.own = true;
    // Own rows get a 40-wide remove button in place of the photo.
    EXPECT_EQ(MSDTaskFileCell::geometry(old, QRect(0, 0, 400, 44)).removeButton.width(), 40);
    // The voice bubble: a play button and a slider; the slider maps points to seconds.
    ChatCellContext context;
    context.zone = zone;
    const MSDTaskFileCellNew::Geometry g = MSDTaskFileCellNew::geometry(voice, &theirs, QRect(0, 0, 400, 79), context);
    EXPECT_FALSE(g.playButton.isNull());
    EXPECT_FALSE(g.slider.isNull());
    // QRect's right is left plus width minus one, hence 400 - 1 less the margin for an own bubble.
    EXPECT_EQ(g.bubble.right(), 400 - 1 - MSDTaskFileCellNew::kSideMargin);
    // With a 10-second duration, the slider's left end gives 0 and a point past its right end is
    // clamped to 10.
    EXPECT_DOUBLE_EQ(MSDTaskFileCellNew::sliderValueAt(g.slider, QPoint(g.slider.left(), 0), 10), 0.0);
    EXPECT_DOUBLE_EQ(MSDTaskFileCellNew::sliderValueAt(g.slider, QPoint(g.slider.right() + 50, 0), 10), 10.0);
}

TEST(ChatLayout, DayHeadersTimesAndTheInput)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    const QLocale english(QStringLiteral("en"));
    // A date in the current year shows weekday, day and month without a year.
    EXPECT_EQ(ChatLayout::dayHeaderText(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC), english, QTimeZone::utc(), now),
        QStringLiteral("Monday, 2 Mar"));
    // A date in an earlier year adds the year, in a different order: "Mar 5, 2018".
    EXPECT_EQ(ChatLayout::dayHeaderText(QDateTime(QDate(2018, 3, 5), QTime(9, 0), Qt::UTC), english, QTimeZone::utc(), now),
        QStringLiteral("Monday, Mar 5, 2018"));
    const QString russian = ChatLayout::dayHeaderText(
        QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC), QLocale(QStringLiteral("ru")), QTimeZone::utc(), now);
    // Only the first letter is checked here, since the Russian weekday comes lower-case from the
    // locale.
    EXPECT_TRUE(russian.at(0).isUpper()) << russian.toStdString();
    // Only the header's first letter is made a capital: Russian writes its months small.
    const QString december = ChatLayout::dayHeaderText(QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC),
        QLocale(QStringLiteral("ru")), QTimeZone::utc(), now);
    EXPECT_EQ(december, QStringLiteral("Понедельник, 14 дек.")) << december.toStdString();
    // The day and the time are the user's: 23:30 UTC is the next day in Moscow.
    const QTimeZone moscow("Europe/Moscow");
    const QDateTime late(QDate(2026, 3, 2), QTime(23, 30), Qt::UTC);
    // Moscow is three hours ahead, so 23:30 UTC shows as 02:30.
    EXPECT_EQ(ChatLayout::timeText(late, english, moscow), QStringLiteral("02:30"));
    // The same two instants fall on different days in Moscow but on one day in UTC.
    EXPECT_FALSE(ChatLayout::sameDay(late, QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC), moscow));
    EXPECT_TRUE(ChatLayout::sameDay(late, QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC), QTimeZone::utc()));
    // The input grows with its text up to 120.
    EXPECT_EQ(ChatLayout::inputHeight(17, 0, 0), 37);
    EXPECT_EQ(ChatLayout::inputHeight(100, 0, 0), 120);
    EXPECT_EQ(ChatLayout::inputHeight(400, 0, 0), 120);
}
