#include "Controls/HeldKeyboard.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Localization/SDLocalization.h"

#include "support/EventLoop.h"
#include "support/QuestionPictures.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;
using velmora::test::drainEvents;

namespace {

const QString kWhat = QStringLiteral("the comment on the card “Order toner”");

// A box of a panel that reads its record on a worker: what it shows once read, the typing it
// reports and the ends it hands on.
struct Box
{
    Box()
    {
        view.keyReturnHandlerIsEnable = false;
        view.setPlaceholderText(QStringLiteral("Comment..."));
        view.userEdit_handler = [this](const QString &text) { typed << text; };
        view.endEditing_handler = [this](const QString &text) { ended << text; };
    }

    MSDCustomTextView view;
    HeldKeyboard *keyboard = new HeldKeyboard(&view);
    QStringList typed;
    QStringList ended;
};

// What is typed into a box still being read is held for its record, shown greyed in place of
// the placeholder, and put in once the box shows that record: after the stored text, on a line of
// its own, as the person's typing (ended at once, the keyboard being elsewhere). Keys that do not
// type go on to the box; what cannot go in is refused with an alert that gives it back.
TEST(HeldKeyboard, WhatIsTypedWhileTheRecordIsReadIsHeldForIt)
{
    struct Row
    {
        const char *name;
        std::function<void(MSDCustomTextView &)> keys;
        // What the panel does once the keys are typed.
        std::function<void(Box &)> then;
        QString held;
        QString shown; // the box's text in the end
        const char *refusal = nullptr; // the alert's text key; none: no alert
    };
    const auto read = [](Box &box) {
        box.view.setOwnText(QStringLiteral("Stored"));
        box.view.setReadOnly(false);
        box.keyboard->live(QStringLiteral("card-1"));
    };
    const auto type = [](const QString &text) {
        return [text](MSDCustomTextView &v) { QTest::keyClicks(&v, text); };
    };
    const Row rows[] = {
        { "typed and corrected",
            [](MSDCustomTextView &v) {
                QTest::keyClicks(&v, QStringLiteral("Call Bobx"));
                QTest::keyClick(&v, Qt::Key_Backspace);
            },
            read, QStringLiteral("Call Bob"), QStringLiteral("Stored\nCall Bob") },
        { "a Backspace with nothing held leaves the stored text",
            [](MSDCustomTextView &v) {
                QTest::keyClick(&v, Qt::Key_Backspace);
                QTest::keyClicks(&v, QStringLiteral("ok"));
            },
            read, QStringLiteral("ok"), QStringLiteral("Stored\nok") },
        { "Return breaks the line",
            [](MSDCustomTextView &v) {
                QTest::keyClicks(&v, QStringLiteral("one"));
                QTest::keyClick(&v, Qt::Key_Return);
                QTest::keyClicks(&v, QStringLiteral("two"));
            },
            read, QStringLiteral("one\ntwo"), QStringLiteral("Stored\none\ntwo") },
        { "a paste",
            [](MSDCustomTextView &v) {
                QApplication::clipboard()->setText(QStringLiteral("pasted"));
                QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier);
            },
            read, QStringLiteral("pasted"), QStringLiteral("Stored\npasted") },
        { "the box turns to another record first", type(QStringLiteral("lost?")),
            [](Box &box) {
                box.view.setOwnText(QStringLiteral("Other"));
                box.view.setReadOnly(false);
                box.keyboard->live(QStringLiteral("card-2"));
            },
            QStringLiteral("lost?"), QStringLiteral("Other"), "STR_HELD_TYPING_NOT_READ" },
        { "the box waits for another record first", type(QStringLiteral("lost?")),
            [](Box &box) { box.keyboard->wait(QStringLiteral("card-2"), kWhat, true); },
            QStringLiteral("lost?"), QString(), "STR_HELD_TYPING_NOT_READ" },
        { "the record read is not the person's to change", type(QStringLiteral("lost?")),
            [](Box &box) {
                box.view.setOwnText(QStringLiteral("Stored"));
                box.keyboard->live(QStringLiteral("card-1"));
            },
            QStringLiteral("lost?"), QStringLiteral("Stored"), "STR_HELD_TYPING_NOT_ALLOWED" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingAlertPresenter alerts;
        Box box;
        box.keyboard->wait(QStringLiteral("card-1"), kWhat, true);
        ASSERT_TRUE(box.view.isReadOnly());
        row.keys(box.view);
        EXPECT_EQ(box.keyboard->held(), row.held);
        EXPECT_EQ(box.view.placeholderText(), row.held);
        EXPECT_TRUE(box.view.toPlainText().isEmpty());
        EXPECT_TRUE(box.typed.isEmpty());
        row.then(box);
        drainEvents();
        EXPECT_EQ(box.view.toPlainText(), row.shown);
        EXPECT_TRUE(box.keyboard->held().isEmpty());
        EXPECT_EQ(box.view.placeholderText(), QStringLiteral("Comment..."));
        if (row.refusal) {
            ASSERT_EQ(alerts.requests.size(), 1);
            EXPECT_EQ(alerts.requests.front().messageText,
                SDLocalization::text(row.refusal).replace(QStringLiteral("%@"), kWhat));
            EXPECT_EQ(alerts.requests.front().informativeText, row.held);
            EXPECT_TRUE(box.typed.isEmpty());
            EXPECT_TRUE(box.ended.isEmpty());
        } else {
            EXPECT_TRUE(alerts.requests.isEmpty());
            EXPECT_EQ(box.typed, QStringList { row.shown }) << "put in as the person's typing";
            EXPECT_EQ(box.ended, QStringList { row.shown }) << "the keyboard is elsewhere: ended";
        }
    }
}

// A box whose record the person may not change once read takes no keys meanwhile, as any
// read-only box; keys that type nothing (Tab) go on to the box.
TEST(HeldKeyboard, KeysNotHeldGoToTheBox)
{
    test::RecordingAlertPresenter alerts;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new MSDCustomTextView(&window);
    auto *next = new MSDCustomTextView(&window);
    view->setTabChangesFocus(true);
    layout->addWidget(view);
    layout->addWidget(next);
    auto *keyboard = new HeldKeyboard(view);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return view->hasFocus(); }));

    keyboard->wait(QStringLiteral("card-1"), kWhat, false);
    QTest::keyClicks(view, QStringLiteral("dropped"));
    EXPECT_TRUE(keyboard->held().isEmpty());
    EXPECT_TRUE(view->toPlainText().isEmpty());

    keyboard->wait(QStringLiteral("card-1"), kWhat, true);
    QTest::keyClicks(view, QStringLiteral("held"));
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(keyboard->held(), QStringLiteral("held"));
    EXPECT_TRUE(next->toPlainText().isEmpty());
    drainEvents();
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// The alerts that give held keys back, in both languages.
TEST(HeldKeyboard, PicturesOfTheRefusals)
{
    struct Row
    {
        const char *state;
        std::function<void(HeldKeyboard &, MSDCustomTextView &)> refuse;
    };
    const Row rows[] = {
        { "not-read",
            [](HeldKeyboard &k, MSDCustomTextView &) { k.live(QStringLiteral("card-2")); } },
        { "not-allowed",
            [](HeldKeyboard &k, MSDCustomTextView &) { k.live(QStringLiteral("card-1")); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        QMessageBox *shown = nullptr;
        // The real refusal, in the language of the picture.
        const auto makeAlert = [&]() -> std::unique_ptr<QWidget> {
            test::RecordingAlertPresenter alerts;
            MSDCustomTextView view;
            auto *keyboard = new HeldKeyboard(&view);
            keyboard->wait(QStringLiteral("card-1"),
                SDLocalization::text("STR_KEPT_CARD_COMMENT")
                    .replace(QStringLiteral("%@"), QStringLiteral("Order toner")),
                true);
            QTest::keyClicks(&view, QStringLiteral("Call the shop about the toner"));
            row.refuse(*keyboard, view);
            drainEvents();
            if (alerts.requests.size() != 1)
                return std::make_unique<QWidget>();
            return test::questionInAFrame(alerts.requests.front(), shown);
        };
        const test::Screenshots shots = test::writeQuestionPictures(QStringLiteral("controls"),
            QStringLiteral("held-keyboard"), QString::fromLatin1(row.state), makeAlert, shown);
        EXPECT_FALSE(shots.en.isNull());
        EXPECT_FALSE(shots.ru.isNull());
        const std::unique_ptr<QWidget> frame = makeAlert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->informativeText(), QStringLiteral("Call the shop about the toner"));
    }
}

} // namespace
