// The switch's question and the sign-in page's notes, in both languages: the question names the
// count and both accounts; the page says what its sign-in waits for (the previous account's
// changes being sent, a wipe mark that cannot be removed).

#include "App/AccountSwitchCheck.h"
#include "App/UnsentBeforeSignOut.h"
#include "Controls/MSDCustomSecureTextField.h"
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
    QMessageBox *shown = nullptr;
    const auto makeQuestion = [&]() -> std::unique_ptr<QWidget> {
        return test::questionInAFrame(
            UnsentBeforeSignOut::question(AccountSwitchCheck::texts(QStringLiteral("a@example.com"),
                                              QStringLiteral("b@example.com"), true),
                3),
            shown);
    };
    static_cast<void>(test::writeQuestionPictures(QStringLiteral("app"), QStringLiteral("switch"),
        QStringLiteral("unsent-question"), makeQuestion, shown));
    {
        const std::unique_ptr<QWidget> frame = makeQuestion();
        EXPECT_TRUE(shown->text().contains(QStringLiteral("a@example.com")));
        EXPECT_TRUE(shown->text().contains(QStringLiteral("b@example.com")));
        EXPECT_TRUE(shown->text().contains(QStringLiteral(": 3.")));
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
    const QString mark = QStringLiteral("/home/person/.local/share/Velmora/wipe.pending");
    for (const Row &row :
        { Row { "sending-previous-changes", false }, Row { "wipe-mark-stuck", true } }) {
        SCOPED_TRACE(row.state);
        AuthorizeServices services;
        services.beforeAccountSwitch = [](QWidget *, AuthorizeServices::AccountSwitch change) {
            change.say(
                AccountSwitchCheck::texts(QStringLiteral("a@example.com"), change.email, true)
                    .sending);
        };
        if (row.stuck)
            services.stuckWipeMark = [mark]() -> std::optional<QString> { return mark; };
        AuthorizeServices::setShared(services);
        QString expected;
        const test::Screenshots shots = test::writeScreenshots(QStringLiteral("authorize"),
            QStringLiteral("window"), QString::fromLatin1(row.state), QSize(480, 600), [&] {
                auto window = std::make_unique<AuthorizeMWC>();
                window->setType(AuthorizeMWC_TYPE::SignIn);
                auto *page = qobject_cast<SignInMVC *>(window->rootViewController());
                page->tf_login()->setText(QStringLiteral("b@example.com"));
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
                EXPECT_EQ(page->l_removingOldData()->text().remove(QChar(0x200B)), expected);
                return std::unique_ptr<QWidget>(std::move(window));
            });
        EXPECT_EQ(shots.files.size(), 4);
        AuthorizeServices::setShared({});
    }
}

} // namespace
} // namespace velmora
