// The edits not saved yet are listed in a strip over the main window's panes: shown while any is
// kept, the first few listed with their cause and the rest counted, each dropped by its own
// button, all tried again by "Try again"; a kept edit given up is told once.

#include "Controls/KeptEditsBar.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The keeper the strip of the next main window lists.
KeptEdits *&stripKeeper()
{
    static KeptEdits *keeper = nullptr;
    return keeper;
}

class KeptEditsStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DataFolder::setShared(dir.path());
        SDUserDefaults::setShared(&settings);
        MainPanes panes;
        panes.keptEdits = [](MainMVC &content) -> QWidget * {
            return stripKeeper() ? new KeptEditsBar(*stripKeeper(), &content) : nullptr;
        };
        MainMVC::setPanes(panes);
    }

    void TearDown() override
    {
        MainMVC::setPanes({});
        stripKeeper() = nullptr;
        MainMWC::setHooks({});
        SDUserDefaults::setShared(nullptr);
    }

    // Four titles kept after a full disk; each write answers `answer` (one hour before the first
    // try of its own).
    static void keepFour(KeptEdits &keeper, EditOutcome::Kind answer, std::atomic<int> *writes)
    {
        keeper.setDelays(1h, 1h);
        EditOutcome full;
        full.kind = EditOutcome::Kind::Failed;
        full.mayClear = true;
        full.reason = SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");
        for (const char *title : { "Buy milk", "Call the bank", "Book the flights", "Pay rent" }) {
            KeptEdits::Edit edit;
            edit.kind = QStringLiteral("task");
            edit.uid = QString::fromLatin1(title);
            edit.field = QStringLiteral("name");
            edit.text = QString::fromLatin1(title);
            edit.what = KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), edit.text);
            edit.write = [answer, writes](const KeptEdits::Wanted &) {
                if (writes)
                    ++*writes;
                EditOutcome outcome;
                outcome.kind = answer;
                return outcome;
            };
            keeper.keep(std::move(edit), full);
        }
    }

    static KeptEditsBar *stripOf(MainMWC &window)
    {
        return window.mainMVC()->findChild<KeptEditsBar *>(QStringLiteral("keptEditsBar"));
    }

    QTemporaryDir dir;
    SDUserDefaults settings { QString(), nullptr, Clock::system() };
    WriteDrain drain;
    RecordingAlertPresenter alerts;
};

TEST_F(KeptEditsStripTest, ListsKeptEditsOverThePanesUntilStoredOrDropped)
{
    KeptEdits keeper(&drain);
    stripKeeper() = &keeper;
    std::atomic<int> writes { 0 };
    MainMWC window;
    // Shown and laid out (MainMWC::show() makes a new root window instead).
    renderWidget(window, QSize(1180, 720));
    KeptEditsBar *strip = stripOf(window);
    ASSERT_NE(strip, nullptr);
    MainMVC *content = window.mainMVC();
    EXPECT_TRUE(strip->isHidden());
    const QRect left = content->leftView()->geometry();
    const QRect middle = content->middleView()->geometry();
    const QRect right = content->rightView()->geometry();

    keepFour(keeper, EditOutcome::Kind::Written, &writes);
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
    drainEvents();
    const QString full = SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");
    const QStringList texts = strip->texts();
    ASSERT_EQ(texts.size(), KeptEditsBar::kListedEdits + 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("“Buy milk”")));
    EXPECT_TRUE(texts[0].contains(full));
    EXPECT_TRUE(texts[3].contains(QStringLiteral("1")));
    // No pane moves: the strip lies over the foot of the middle pane, as wide as it, tall
    // enough for its rows.
    EXPECT_EQ(content->leftView()->geometry(), left);
    EXPECT_EQ(content->middleView()->geometry(), middle);
    EXPECT_EQ(content->rightView()->geometry(), right);
    EXPECT_EQ(strip->geometry().left(), middle.left());
    EXPECT_EQ(strip->geometry().width(), middle.width());
    EXPECT_EQ(strip->geometry().bottom(), middle.bottom());
    EXPECT_GE(strip->height(), strip->heightForWidth(middle.width()));
    for (QLabel *text : strip->findChildren<QLabel *>(QStringLiteral("keptEditText")))
        EXPECT_TRUE(strip->rect().contains(text->geometry())) << text->text().toStdString();

    // "Discard" drops its own edit, which is never written.
    QList<QPushButton *> discards
        = strip->findChildren<QPushButton *>(QStringLiteral("keptEditDiscard"));
    ASSERT_FALSE(discards.isEmpty());
    QTest::mouseClick(discards.front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return keeper.edits().size() == 3; }));
    EXPECT_FALSE(keeper.text(QStringLiteral("task"), QStringLiteral("Buy milk"), QStringLiteral("name")));
    ASSERT_TRUE(waitUntil([&] { return strip->texts().size() == 3; }));

    // "Try again" writes the others now; stored, they leave the strip, which goes.
    QPushButton *retry = nullptr;
    for (QPushButton *button : strip->findChildren<QPushButton *>(QStringLiteral("keptEditRetry")))
        if (!button->isHidden())
            retry = button;
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return keeper.isEmpty() && strip->isHidden(); }));
    EXPECT_EQ(writes.load(), 3);
    EXPECT_EQ(content->middleView()->geometry(), middle);
    EXPECT_TRUE(alerts.requests.isEmpty());
}

TEST_F(KeptEditsStripTest, AKeptEditGivenUpIsToldOnce)
{
    KeptEdits keeper(&drain);
    stripKeeper() = &keeper;
    MainMWC window;
    keepFour(keeper, EditOutcome::Kind::Gone, nullptr);
    keeper.retryNow();
    ASSERT_TRUE(waitUntil([&] { return keeper.isEmpty() && alerts.requests.size() == 4; }));
    const QString first = alerts.requests.front().messageText;
    EXPECT_TRUE(first.contains(QStringLiteral("“Buy milk”"))) << first.toStdString();
    EXPECT_TRUE(first.contains(EditOutcome::failedMessage())) << first.toStdString();
    drainEvents();
    EXPECT_EQ(alerts.requests.size(), 4);
}

TEST_F(KeptEditsStripTest, Pictures)
{
    const Screenshots shots = writeScreenshots(QStringLiteral("main"),
        QStringLiteral("window"), QStringLiteral("kept-edits"), QSize(1180, 720), [this] {
            auto *keeper = new KeptEdits(&drain);
            stripKeeper() = keeper;
            auto window = std::make_unique<MainMWC>();
            keeper->setParent(window.get());
            window->setSyncInProgress(false);
            keepFour(*keeper, EditOutcome::Kind::Written, nullptr);
            return window;
        });
    ASSERT_FALSE(shots.en.isNull());
    ASSERT_FALSE(shots.ru.isNull());
}

} // namespace
} // namespace velmora::test
