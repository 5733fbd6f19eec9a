// The switch's question and the sign-in page's notes, in both languages: the question names the
// count and both accounts; the page says what its sign-in waits for (the previous account's
// changes being sent, a wipe mark that cannot be removed).

#include "App/AccountSwitchCheck.h"
#include "App/UnsentBeforeSignOut.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/UnsavedChangesQuestion.h"
#include "Controls/WaitNotice.h"
#include "Controls/MSDCustomTextField.h"
#include "Core/Localization/SDLoc.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Authorize/SignInMVC.h"

#include "support/QuestionPictures.h"
#include "support/ScreenshotHarness.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(AccountSwitchPictures, TheQuestionAndTheSignInNotes)
{
    // Set through `questionInAFrame` on each call of `makeQuestion`, so it always points at the
    // box of the latest frame; it is read only while that frame is alive.
    QMessageBox *shown = nullptr;
    const auto makeQuestion = [&]() -> std::unique_ptr<QWidget> {
        return test::questionInAFrame(
            UnsentBeforeSignOut::question(AccountSwitchCheck::texts(QStringLiteral("a@example.com"),
                                              QStringLiteral("b@example.com"), true),
                3),
            shown);
    };
    // The result is dropped: the pictures are written as a side effect, and the checks below build
    // a frame of their own.
    static_cast<void>(test::writeQuestionPictures(QStringLiteral("app"), QStringLiteral("switch"),
        QStringLiteral("unsent-question"), makeQuestion, shown));
    {
        // The frame owns the message box, so `shown` is read only inside this block.
        const std::unique_ptr<QWidget> frame = makeQuestion();
        EXPECT_TRUE(shown->text().contains(QStringLiteral("a@example.com")));
        EXPECT_TRUE(shown->text().contains(QStringLiteral("b@example.com")));
        // The count of 3 passed to `question` must appear in the text followed by a full stop.
        EXPECT_TRUE(shown->text().contains(QStringLiteral(": 3.")));
        // Cancel is both the Escape and the default button, so neither Escape nor Return chooses
        // to sign in.
        ASSERT_NE(shown->escapeButton(), nullptr);
        EXPECT_EQ(shown->escapeButton()->text(), SDLoc::STR_CANCEL());
        EXPECT_EQ(shown->defaultButton()->text(), SDLoc::STR_CANCEL());
    }

    // The page's notes: what its sign-in waits for.
    struct Row
    {
        const char *state;
        bool stuck;
    };
    // The test makes no file at this path; it only has to appear, filled in, in the stuck note.
    const QString mark = QStringLiteral("/home/person/.local/share/Velmora/wipe.pending");
    // Only the second row sets `stuckWipeMark`; the first shows the note about the previous
    // account's changes being sent.
    for (const Row &row :
        { Row { "sending-previous-changes", false }, Row { "wipe-mark-stuck", true } }) {
        SCOPED_TRACE(row.state);
        AuthorizeServices services;
        // The switch hook says the sending text for the e-mail the switch carries, so the page's
        // note names the account being signed in.
        services.beforeAccountSwitch = [](QWidget *, AuthorizeServices::AccountSwitch change) {
            change.say(
                AccountSwitchCheck::texts(QStringLiteral("a@example.com"), change.email, true)
                    .sending);
        };
        // For this row the page is never submitted (see the `signIn` call below), yet the note is
        // expected to show: it comes from this service alone.
        if (row.stuck)
            services.stuckWipeMark = [mark]() -> std::optional<QString> { return mark; };
        // Installed for windows built afterwards and reset to empty at the end of each row, so the
        // next row and later tests start without it.
        AuthorizeServices::setShared(services);
        QString expected;
        // The lambda builds the window for each picture and also sets `expected`, captured by
        // reference.
        const test::Screenshots shots = test::writeScreenshots(QStringLiteral("authorize"),
            QStringLiteral("window"), QString::fromLatin1(row.state), QSize(480, 600), [&] {
                auto window = std::make_unique<AuthorizeMWC>();
                window->setType(AuthorizeMWC_TYPE::SignIn);
                auto *page = qobject_cast<SignInMVC *>(window->rootViewController());
                page->tf_login()->setText(QStringLiteral("b@example.com"));
                // Gives the page the e-mail check's reply directly, so the password row can be
                // filled without a sign-in request.
                page->applyCheckReply(R"({"result":"yes"})");
                page->stf_password()->setText(QStringLiteral("password-1"));
                if (!row.stuck)
                    page->signIn();
                expected = row.stuck
                    ? SDLoc::STR_WIPE_MARK_STUCK().replace(QStringLiteral("%@"), mark)
                    : AccountSwitchCheck::texts(
                        QStringLiteral("a@example.com"), QStringLiteral("b@example.com"), true)
                          .sending;
                EXPECT_FALSE(page->l_removingOldData()->isHidden());
                // Zero-width spaces may be inserted into the note so the path can break after each
                // folder; they are removed before comparing.
                EXPECT_EQ(page->l_removingOldData()->text().remove(QChar(0x200B)), expected);
                return std::unique_ptr<QWidget>(std::move(window));
            });
        EXPECT_EQ(shots.files.size(), 4);
        AuthorizeServices::setShared({});
    }
}

// What a switch asks and says about the first account's work, in its own words: the kept edits
// (signing in as the other account without them), the small window while their writes are
// waited for, and the data nobody can name; and the user menu's sign-out's question about
// changes it cannot count.
TEST(AccountSwitchPictures, TheQuestionsSpeakOfSigningInAsTheOther)
{
    const QString next = QStringLiteral("b@example.com");
    // Builds a one-entry list of refused edits whose text fills `%@` with the task's name; it is
    // called afresh so the text follows the language active at the call.
    const auto keptTask = [] {
        std::vector<KeptEdits::Shown> refused(1);
        refused.front().what = SDLoc::STR_KEPT_NEW_TASK().replace(
            QStringLiteral("%@"), QStringLiteral("Call the supplier"));
        return refused;
    };
    struct Row
    {
        const char *screen;
        const char *state;
        // Built on call, not stored, so each language pass below gets its own translated texts.
        std::function<AlertPresenter::Request()> request;
        // Each button's text, in the language of the check.
        std::function<QStringList()> buttons;
    };
    // Three questions: kept edits with three buttons, data nobody can name (no first e-mail, no
    // count), and the main menu's sign-out with no count.
    const Row rows[] = {
        { "switch", "kept-edits",
            [&] {
                return UnsavedChangesQuestion::request(
                    AccountSwitchCheck::keptTexts(next), keptTask(), {});
            },
            [] {
                return QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLoc::STR_SWITCH_WITHOUT_THEM(),
                    SDLoc::STR_CANCEL() };
            } },
        { "switch", "unnamed-data",
            [&] {
                // `std::nullopt` for the first account and for the count: the question must speak
                // of a previous account and give no number.
                return UnsentBeforeSignOut::question(
                    AccountSwitchCheck::texts(std::nullopt, next, false), std::nullopt);
            },
            [] {
                return QStringList { SDLoc::STR_CANCEL(), SDLoc::STR_SWITCH_SIGN_IN_ANYWAY() };
            } },
        { "sign-out", "unsent-uncounted",
            [] {
                return UnsentBeforeSignOut::question(
                    UnsentBeforeSignOut::signOutTexts(), std::nullopt);
            },
            [] {
                return QStringList { SDLoc::STR_STAY_SIGNED_IN(),
                    SDLoc::STR_SIGN_OUT_WITHOUT_THEM() };
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        QMessageBox *shown = nullptr;
        const auto make = [&]() -> std::unique_ptr<QWidget> {
            return test::questionInAFrame(row.request(), shown);
        };
        // Pictures are written once per row; the text and button checks then run in both
        // languages.
        static_cast<void>(test::writeQuestionPictures(QStringLiteral("app"),
            QString::fromLatin1(row.screen), QString::fromLatin1(row.state), make, shown));
        for (const char *language : { "en", "ru" })
            test::withLanguage(QString::fromLatin1(language), [&] {
                SCOPED_TRACE(language);
                const std::unique_ptr<QWidget> frame = make();
                EXPECT_FALSE(shown->text().contains(QLatin1Char('%'))) << "a place left unfilled";
                EXPECT_FALSE(shown->text().contains(QStringLiteral("0"))) << "counted as none";
                if (QString::fromLatin1(row.screen) == QLatin1String("switch")) {
                    EXPECT_TRUE(shown->text().contains(next));
                }
                QStringList buttons;
                for (QAbstractButton *button : shown->buttons())
                    buttons << button->text();
                QStringList expected = row.buttons();
                // Both lists are sorted, so only which buttons exist is checked, not their order.
                buttons.sort();
                expected.sort();
                EXPECT_EQ(buttons, expected);
                // A switch's question must never offer the sign-out button.
                EXPECT_FALSE(buttons.contains(SDLoc::STR_SIGN_OUT_WITHOUT_THEM())
                    && QString::fromLatin1(row.screen) == QLatin1String("switch"))
                    << "a sign-in offers to sign out";
            });
    }

    // The small window while the kept edits' writes are waited for.
    const auto notice = [&]() -> std::unique_ptr<QWidget> {
        // The notice shows the switch's saving text for `next` together with the kept task's text.
        auto made = std::make_unique<WaitNotice>();
        made->say(AccountSwitchCheck::savingText(next), keptTask().front().what, nullptr, true);
        return made;
    };
    // Starts invalid; `expandedTo` grows it to the larger size hint of the two languages, so one
    // picture size fits both.
    QSize size;
    for (const char *language : { "en", "ru" })
        test::withLanguage(QString::fromLatin1(language), [&] {
            size = size.expandedTo(notice()->sizeHint());
            const QString said = AccountSwitchCheck::savingText(next);
            EXPECT_TRUE(said.contains(next)) << language;
            // The switch names the account being signed in, so its saving text must differ from
            // the sign-out's.
            EXPECT_NE(said, SDLoc::STR_SIGN_OUT_SAVING()) << language;
        });
    static_cast<void>(test::writeScreenshots(
        QStringLiteral("app"), QStringLiteral("switch"), QStringLiteral("waiting"), size, notice));
}

// An e-mail may hold "%@" (its local part may have a "%"): the kept-edits question still names
// the changes where they go and the e-mail as typed.
TEST(AccountSwitchPictures, AnEmailWithAPlaceholderStaysAsTyped)
{
    // The local part holds `%@`, which a placeholder fill could also replace.
    const QString next = QStringLiteral("odd%@example.com");
    std::vector<KeptEdits::Shown> refused(1);
    refused.front().what = QStringLiteral("the new task");
    QString text = UnsavedChangesQuestion::request(AccountSwitchCheck::keptTexts(next), refused, {})
                       .messageText;
    EXPECT_TRUE(text.contains(QStringLiteral("the new task")));
    // Exactly once: the task's text fills the question's placeholder and is not inserted again
    // into the e-mail's own `%@`.
    EXPECT_EQ(text.count(QStringLiteral("the new task")), 1);
    // Word joiners (U+2060) are removed before looking for the e-mail exactly as typed.
    EXPECT_TRUE(text.remove(QChar(0x2060)).contains(next));
}

} // namespace
} // namespace velmora
