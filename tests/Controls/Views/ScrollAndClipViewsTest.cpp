/*
 * Checks four kinds of view. TaskClipView must filter dragged URLs down to local regular files,
 * show an overlay while accepting a drag, and hand each drop to its own owner. Nested scroll views
 * must pass wheel movement to a parent area or keep it. MSDCustomView must forward presses and
 * paint its background, and the quote view and slider must report each press once. DroppedThings
 * builds a temporary folder of files, a named pipe, a folder and links, and drag() sends synthetic
 * enter and drop events. NestedAreas places any inner scroll view inside an outer QScrollArea and
 * sends wheel events to the inner viewport.
 */
#include "Controls/CustomSlider.h"
#include "Controls/FlippedScrollView.h"
#include "Controls/MSDCustomScrollView.h"
#include "Controls/MSDCustomView.h"
#include "Controls/SDDisableScrollView.h"
#include "Controls/SDSpecialQuoteTappedView.h"
#include "Controls/TaskClipView.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

// A folder holding one of each kind of thing a file manager can hand over.
class DroppedThings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path used below lies inside this temporary folder.
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"report.pdf", "noextension", "b.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // mkfifo creates a named pipe with owner-only permissions: a file system entry that is not
        // a regular file.
        ASSERT_EQ(::mkfifo(dir.filePath(QStringLiteral("pipe")).toLocal8Bit().constData(), 0600), 0);
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // Symbolic links, one to the regular b.txt and one to the pipe, check that a link is
        // judged by what it points to.
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("b.txt")), dir.filePath(QStringLiteral("link"))));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("pipe")), dir.filePath(QStringLiteral("pipelink"))));

        view.resize(200, 150);
        // Every accepted drop appends its whole URL list, so one drop makes exactly one entry in
        // received.
        view.filesDropped_handler = [this](const QList<QUrl> &files) { received.append(files); };
        view.show();
    }

    QUrl url(const char *name) const
    {
        return QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(name)));
    }

    // Enters, then drops, as the drag and drop machinery does.
    bool drag(const QMimeData &mime)
    {
        // Enter and drop use the same point, and both allow copy and move.
        const QPoint at(50, 50);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &enter);
        // Overlay presence is recorded between enter and drop, because the drop removes the
        // overlay.
        overlayWhileOver = view.dragView() != nullptr;
        // A refused enter means the drag machinery would never deliver a drop, so none is sent
        // here.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &drop);
        return drop.isAccepted();
    }

    test::TempDir dir;
    TaskClipView view;
    QList<QList<QUrl>> received;
    bool overlayWhileOver = false;
};

TEST_F(DroppedThings, EveryDroppedRegularFileReachesTheOwningPanel)
{
    const struct
    {
        const char *name;
        QList<QUrl> dragged;
        QList<QUrl> attached; // empty: the drag is refused
    } cases[] = {
        {"three files, all attached", {url("report.pdf"), url("noextension"), url("b.txt")},
            {url("report.pdf"), url("noextension"), url("b.txt")}},
        {"pipes, folders, web and missing files are left out",
            {url("pipe"), url("folder"), QUrl(QStringLiteral("https://example.com/a.pdf")),
                url("missing"), url("report.pdf")},
            {url("report.pdf")}},
        {"a link to a file counts, a link to a pipe does not", {url("pipelink"), url("link")},
            {url("link")}},
        {"only a pipe and a folder", {url("pipe"), url("folder")}, {}},
    };
    // Only local regular files, or links to one, survive, and the order of the dragged list is
    // kept. When nothing survives, the enter is refused, no overlay appears and nothing is
    // reported.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        QMimeData mime;
        mime.setUrls(c.dragged);
        const bool dropped = drag(mime);
        EXPECT_EQ(dropped, !c.attached.isEmpty());
        EXPECT_EQ(overlayWhileOver, !c.attached.isEmpty());
        // After the drop the overlay is gone in every case.
        EXPECT_EQ(view.dragView(), nullptr);
        if (c.attached.isEmpty()) {
            EXPECT_TRUE(received.isEmpty());
        } else {
            ASSERT_EQ(received.size(), 1);
            EXPECT_EQ(received.first(), c.attached);
            // droppedFilePath() holds the local path of the first attached file.
            EXPECT_EQ(view.droppedFilePath(), c.attached.first().toLocalFile());
        }
    }
}

TEST_F(DroppedThings, TextDragShowsNoOverlayAndLeavingRemovesIt)
{
    QMimeData text;
    text.setText(dir.filePath(QStringLiteral("report.pdf")));
    // A file path sent as plain text is not a URL list, so the enter is refused.
    EXPECT_FALSE(drag(text));
    EXPECT_FALSE(overlayWhileOver);
    EXPECT_TRUE(received.isEmpty());

    QMimeData files;
    files.setUrls({url("report.pdf")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view, &enter);
    ASSERT_NE(view.dragView(), nullptr);
    // The overlay covers the whole view.
    EXPECT_EQ(view.dragView()->geometry(), view.rect());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&view, &leave);
    // Leaving removes the overlay without any drop being reported.
    EXPECT_EQ(view.dragView(), nullptr);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(DroppedThings, TwoPanelsEachGetOnlyTheirOwnDrops)
{
    // The card panel covers the task panel, which still holds a task: the card panel's chat
    // must receive what is dropped on it.
    TaskClipView cardChat;
    // A second, independent TaskClipView with its own handler.
    QList<QUrl> toCard;
    cardChat.filesDropped_handler = [&](const QList<QUrl> &files) { toCard.append(files); };
    cardChat.show();
    QMimeData mime;
    mime.setUrls({url("b.txt")});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&cardChat, &enter);
    QDropEvent drop(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&cardChat, &drop);
    EXPECT_EQ(toCard, QList<QUrl>{url("b.txt")});
    // The fixture's view, whose handler is also set, hears nothing of the drop on cardChat.
    EXPECT_TRUE(received.isEmpty());
}

// An outer area that scrolls sideways and down around an inner one that scrolls down.
template <typename Inner>
struct NestedAreas
{
    NestedAreas()
    {
        // Outer is 200 x 200 over 2000 x 2000 content and inner is 150 x 150 over 1500 x 1500, so
        // both can scroll in both directions.
        outer.resize(200, 200);
        auto *outerContent = new QWidget;
        outerContent->setFixedSize(2000, 2000);
        // inner is a child of outer's content, so outer deletes it.
        inner = new Inner(outerContent);
        inner->setGeometry(0, 0, 150, 150);
        auto *innerContent = new QWidget;
        innerContent->setFixedSize(1500, 1500);
        inner->setWidget(innerContent);
        outer.setWidget(outerContent);
        outer.show();
    }

    void wheel(QPoint pixelDelta, QPoint angleDelta = {})
    {
        const QPointF at(20, 20);
        // The event is placed at (20, 20) in the inner viewport. Pixel and angle deltas are
        // separate, so a test can send angle only or both; negative values move the bars toward
        // larger values.
        QWheelEvent event(at, inner->viewport()->mapToGlobal(at), pixelDelta, angleDelta,
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(inner->viewport(), &event);
        // Records whether the event ended up accepted by whatever handled it.
        accepted = event.isAccepted();
    }

    QPoint innerScroll() const
    {
        return {inner->horizontalScrollBar()->value(), inner->verticalScrollBar()->value()};
    }
    QPoint outerScroll() const
    {
        return {outer.horizontalScrollBar()->value(), outer.verticalScrollBar()->value()};
    }

    QScrollArea outer;
    Inner *inner = nullptr;
    bool accepted = false;
};

TEST(ScrollForwarding, PurelyHorizontalMovementOverAStageColumnMovesTheBoard)
{
    NestedAreas<FlippedScrollView> areas;
    areas.inner->parentScrollView = &areas.outer;

    // One purely sideways wheel notch.
    areas.wheel({}, {-120, 0});
    EXPECT_EQ(areas.innerScroll(), QPoint(0, 0));
    EXPECT_GT(areas.outerScroll().x(), 0);

    const QPoint outerBefore = areas.outerScroll();
    areas.wheel({-10, -30}, {-40, -120}); // a diagonal swipe scrolls the column
    EXPECT_GT(areas.innerScroll().y(), 0);
    EXPECT_EQ(areas.outerScroll(), outerBefore);

    areas.inner->parentScrollView = nullptr; // without a board the column scrolls sideways itself
    areas.wheel({}, {-120, 0});
    EXPECT_GT(areas.innerScroll().x(), 0);
}

TEST(ScrollForwarding, TagChipsAlwaysScrollTheTaskList)
{
    NestedAreas<MSDCustomScrollView> areas;
    areas.inner->parentScrollView = &areas.outer;
    // A vertical notch over the inner view moves only the outer area.
    areas.wheel({}, {0, -120});
    EXPECT_EQ(areas.innerScroll(), QPoint(0, 0));
    EXPECT_GT(areas.outerScroll().y(), 0);
}

TEST(ScrollForwarding, DisabledScrollViewTakesWheelEventsAndMovesNothing)
{
    NestedAreas<SDDisableScrollView> areas;
    // No parent area is set, and the event is still accepted, so it does not travel on to the
    // outer area.
    areas.wheel({}, {0, -120});
    EXPECT_TRUE(areas.accepted);
    EXPECT_EQ(areas.innerScroll(), QPoint(0, 0));
    EXPECT_EQ(areas.outerScroll(), QPoint(0, 0));

    // A wheel event sent straight to the inner bar must not move it either.
    QWheelEvent overBar(QPointF(2, 2), QPointF(2, 2), {}, {0, -120}, Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(areas.inner->verticalScrollBar(), &overBar);
    EXPECT_EQ(areas.innerScroll(), QPoint(0, 0));
}

class PressRecorder : public QWidget
{
public:
    QList<QPoint> presses;

protected:
    // Logs each press in this widget's own coordinates.
    void mousePressEvent(QMouseEvent *event) override { presses << event->position().toPoint(); }
};

TEST(PlainViews, HitTestTargetGetsPressesOverTheViewAndItsChildrenAddedLater)
{
    QWidget window;
    window.resize(300, 100);
    PressRecorder target;
    target.setParent(&window);
    // The target sits at x 200, right of the view's 0 to 150, so the two do not overlap.
    target.setGeometry(200, 0, 100, 100);
    MSDCustomView view(&window);
    view.setGeometry(0, 0, 150, 100);
    auto *label = new QLabel(QStringLiteral("row"), &view);
    label->setGeometry(10, 10, 80, 20);
    window.show();

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 50));
    EXPECT_TRUE(target.presses.isEmpty()); // no target yet: the view keeps its own presses

    view.setTargetHitTestView(&target);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 50));
    // Clicking the label at (5, 5) is (15, 15) in view coordinates, because the label sits at (10,
    // 10).
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    // A child created after setTargetHitTestView(); its presses must still reach the target.
    auto *later = new QLabel(QStringLiteral("later"), &view);
    later->setGeometry(10, 40, 80, 20);
    later->show();
    QTest::mouseClick(later, Qt::LeftButton, {}, QPoint(5, 5));
    // One press each from the view, the first label and the later label.
    ASSERT_EQ(target.presses.size(), 3);
    // Positions arrive in the target's own coordinates.
    EXPECT_EQ(target.presses[0], QPoint(120 - 200, 50));
    EXPECT_EQ(target.presses[1], QPoint(15 - 200, 15));
}

TEST(PlainViews, BackgroundColourFillsTheView)
{
    MSDCustomView view;
    view.backgroundColor = QColor(0x12, 0x34, 0x56);
    view.resize(40, 20);
    // grab() paints the widget without it being shown; the centre pixel is checked.
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 10), QColor(0x12, 0x34, 0x56));
}

TEST(PlainViews, QuoteAndSliderReportEachPressOnce)
{
    int quotes = 0;
    SDSpecialQuoteTappedView quote;
    quote.resize(50, 20);
    // Counted on each press, so one click must give exactly one.
    quote.userMouseDown = [&] { ++quotes; };
    quote.show();
    QTest::mouseClick(&quote, Qt::LeftButton);
    EXPECT_EQ(quotes, 1);

    int presses = 0;
    int valueAtPress = -1;
    CustomSlider slider;
    slider.setRange(0, 100);
    slider.resize(200, 20);
    slider.sliderTrackMouseDown = [&] {
        ++presses;
        valueAtPress = slider.value();
    };
    slider.show();
    // The click lands at x 190 of 200, far from the knob, which sits at value 0.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(190, 10));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(valueAtPress, 0); // reported before the knob moves
}

} // namespace
