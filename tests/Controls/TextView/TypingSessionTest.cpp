#include "Controls/MSDCustomTextView.h"
#include "Controls/TypingSession.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velmora;
using velmora::test::drainEvents;

namespace {

// A session over a plain field: what it displayed and what it handed on to be written.
struct Recorded
{
    QStringList displayed;
    std::vector<TypingSession::End> written;
};

struct SessionCase
{
    const char *name;
    std::function<void(TypingSession &)> steps;
    // The ends written: "uid=text (loaded)"; and what the field holds at the end.
    QStringList written;
    QString shown;
};

QString describe(const TypingSession::End &end)
{
    return QStringLiteral("%1=%2 (%3)").arg(end.uid, end.text, end.loaded);
}

TEST(TypingSession, TypingBelongsToTheUserAndToItsRecord)
{
    using C = TypingSession::Cause;
    const std::vector<SessionCase> cases = {
        { "a load, then an end: nothing is written",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("stored"));
                s.end(C::FocusLost);
                s.end(C::Quit);
            },
            {}, QStringLiteral("stored") },
        { "a field not typed in follows every change of its record",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("one"));
                s.show(QStringLiteral("A"), QStringLiteral("two"));
                s.end(C::FocusLost);
            },
            {}, QStringLiteral("two") },
        { "typed text stays over a change of its record and is written at the end",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("one"));
                s.typed(QStringLiteral("one!"));
                s.show(QStringLiteral("A"), QStringLiteral("from a sync"));
                s.end(C::Return);
            },
            { QStringLiteral("A=one! (one)") }, QStringLiteral("one!") },
        { "text typed back to what was loaded writes nothing",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("one"));
                s.typed(QStringLiteral("on"));
                s.typed(QStringLiteral("one"));
                s.end(C::FocusLost);
            },
            {}, QStringLiteral("one") },
        { "another record shown ends the typing for the record it was typed for",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("a"));
                s.typed(QStringLiteral("a typed"));
                s.show(QStringLiteral("B"), QStringLiteral("b"));
                s.end(C::FocusLost);
            },
            { QStringLiteral("A=a typed (a)") }, QStringLiteral("b") },
        { "typing after the turn is for the new record",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("a"));
                s.show(QStringLiteral("B"), QStringLiteral("b"));
                s.typed(QStringLiteral("b typed"));
                s.end(C::Return);
            },
            { QStringLiteral("B=b typed (b)") }, QStringLiteral("b typed") },
        { "a second session starts from what the first one left",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("a"));
                s.typed(QStringLiteral("a1"));
                s.end(C::Return);
                s.typed(QStringLiteral("a12"));
                s.end(C::FocusLost);
            },
            { QStringLiteral("A=a1 (a)"), QStringLiteral("A=a12 (a1)") }, QStringLiteral("a12") },
        { "Escape drops the typing and shows the record again",
            [](TypingSession &s) {
                s.show(QStringLiteral("A"), QStringLiteral("a"));
                s.typed(QStringLiteral("dropped"));
                s.cancel();
                s.end(C::FocusLost);
            },
            {}, QStringLiteral("a") },
        { "a field that shows no record starts no typing",
            [](TypingSession &s) {
                s.show(QString(), QStringLiteral("3 tasks"));
                s.typed(QStringLiteral("3 tasks!"));
                s.end(C::FocusLost);
            },
            {}, QStringLiteral("3 tasks!") },
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        TypingSession session(QStringLiteral("task"), QStringLiteral("name"));
        Recorded seen;
        session.display = [&](const QString &text) { seen.displayed << text; };
        session.write = [&](const TypingSession::End &end) { seen.written.push_back(end); };
        c.steps(session);
        QStringList written;
        for (const TypingSession::End &end : seen.written)
            written << describe(end);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(session.text(), c.shown);
        EXPECT_FALSE(session.isTyping());
    }
}

// The ends of one field of one record are ordered across sessions (the panel and the list both
// rename a task): an older end learns that a newer one came after it, once the newer one is
// written (its write checks its place); one never written (an emptied title put back) leaves it.
TEST(TypingSession, ANewerEndOfTheSameFieldIsKnownToTheOlderOne)
{
    TypingSession panel(QStringLiteral("task"), QStringLiteral("name"));
    TypingSession list(QStringLiteral("task"), QStringLiteral("name"));
    TypingSession comment(QStringLiteral("task"), QStringLiteral("comment"));
    for (TypingSession *s : { &panel, &list, &comment })
        s->show(QStringLiteral("T"), QStringLiteral("stored"));
    panel.typed(QStringLiteral("first"));
    const std::optional<TypingSession::End> first = panel.end(TypingSession::Cause::Return);
    ASSERT_TRUE(first);
    EXPECT_TRUE(TypingSession::isNewest(*first));
    comment.typed(QStringLiteral("a description"));
    const std::optional<TypingSession::End> other = comment.end(TypingSession::Cause::FocusLost);
    ASSERT_TRUE(other);
    EXPECT_TRUE(TypingSession::isNewest(*first)) << "another field is no newer end of this one";
    list.typed(QStringLiteral("second"));
    const std::optional<TypingSession::End> second = list.end(TypingSession::Cause::Return);
    ASSERT_TRUE(second);
    EXPECT_GT(second->serial, first->serial);
    EXPECT_TRUE(TypingSession::isNewest(*first)) << "the newer end is not written yet";
    EXPECT_TRUE(TypingSession::isNewest(*second));
    EXPECT_FALSE(TypingSession::isNewest(*first));
    EXPECT_TRUE(TypingSession::isNewest(*other));
}

// The text box tells the user's edits from the owner's texts: keys, a paste and a cut are the
// user's; setOwnText() and detectorLinks() never are, nor is marking the links.
TEST(TypingTextView, TellsTheUsersEditsFromTheOwnersTexts)
{
    MSDCustomTextView view;
    view.resize(300, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList edits;
    int changes = 0;
    view.userEdit_handler = [&](const QString &text) { edits << text; };
    view.change_handler = [&](const QString &) { ++changes; };

    view.setOwnText(QStringLiteral("see www.example.com"));
    view.detectorLinks(QStringLiteral("see www.example.com now"));
    drainEvents();
    view.refreshLinks();
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_EQ(changes, 1) << "setOwnText reports its change of the text (detectorLinks none)";
    EXPECT_EQ(view.toPlainText(), QStringLiteral("see www.example.com now"));

    view.setFocus();
    QTextCursor end(view.document());
    end.movePosition(QTextCursor::End);
    view.setTextCursor(end);
    QTest::keyClick(&view, Qt::Key_Exclam);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.last(), QStringLiteral("see www.example.com now!"));

    // Cut the first word, paste it back at the end.
    QTextCursor word(view.document());
    word.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    view.setTextCursor(word);
    view.cut();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits.last(), QStringLiteral(" www.example.com now!"));
    view.moveCursor(QTextCursor::End);
    view.paste();
    ASSERT_EQ(edits.size(), 3);
    EXPECT_EQ(edits.last(), QStringLiteral(" www.example.com now!see"));
}

// A text the owner hands over while the user types never lands over the typing: a text set
// later on the event loop (detectorLinks) yields to keys typed in between, and setOwnText() on
// a box with the keyboard keeps the caret where it was.
TEST(TypingTextView, TheOwnersTextNeverLandsOverTyping)
{
    MSDCustomTextView view;
    view.resize(300, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setOwnText(QStringLiteral("Title"));
    view.setFocus();
    ASSERT_TRUE(velmora::test::waitUntil([&] { return view.hasFocus(); }));
    view.moveCursor(QTextCursor::End);
    view.detectorLinks(QStringLiteral("Older title"));
    QTest::keyClicks(&view, QStringLiteral(" typed"));
    drainEvents();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Title typed"));

    QTextCursor caret(view.document());
    caret.setPosition(3);
    view.setTextCursor(caret);
    view.setOwnText(QStringLiteral("Title from a sync"));
    EXPECT_EQ(view.textCursor().position(), 3);
    view.setOwnText(QStringLiteral("Ti"));
    EXPECT_EQ(view.textCursor().position(), 2);
}

} // namespace
