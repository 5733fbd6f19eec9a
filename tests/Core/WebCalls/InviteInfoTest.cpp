/*
 * Tests how an invitation object is parsed, turned into question text, asked once through a fake
 * presenter and answered with a form post to Invite.ashx. The fixture installs services into
 * InviteInfo: the fake presenter, a JSON caller over the test server, a session reader that counts
 * its calls and a sync callback that counts its runs. The shared invitation is cleared before and
 * after each test. Answers are handled asynchronously, so tests wait with waitUntil and
 * drainEvents before checking what was sent, shown and kept.
 */
#include "Core/WebCalls/InviteInfo.h"

#include "Core/Localization/SDLoc.h"
#include "Core/WebCalls/InvitationPresenter.h"
#include "Core/WebCalls/JSON.h"
#include "Core/WebCalls/ServerAPIadd.h"

#include "WebCallsFixture.h"

#include <QThread>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Records each question with its callback so a test can answer it later, and each notice as a
// title and button pair. canPresent reports windowShown, which lets a test act as if the main
// window were absent.
class FakeInvitationPresenter : public InvitationPresenter
{
public:
    struct Asked
    {
        Question question;
        std::function<void(bool)> answered;
    };

    bool canPresent() const override { return windowShown; }
    void askQuestion(const Question &question, std::function<void(bool)> answered) override
    {
        asked.append({ question, std::move(answered) });
    }
    void showNotice(const QString &title, const QString &button) override
    {
        notices.append({ title, button });
    }

    bool windowShown = true;
    QList<Asked> asked;
    QList<QPair<QString, QString>> notices;
};

// A valid object with all three fields. The uid can be varied to tell a later invitation from the
// first.
QJsonObject invitation(const QString &uid = QStringLiteral("INV-1"))
{
    return { { "email_director", "boss@x.org" }, { "name_director", "Big Boss" },
        { "uid_invite", uid } };
}

class InviteInfoTest : public WebCallsTest
{
protected:
    void SetUp() override
    {
        WebCallsTest::SetUp();
        // Clears any invitation left over before the services are installed.
        InviteInfo::setShared(nullptr);
        // The session lambda returns the member's value at call time, so a test can set session to
        // nullopt before answering.
        InviteInfo::setServices({ &presenter, &calls,
            [this] {
                ++sessionReads;
                return session;
            },
            [this] { ++syncs; } });
    }
    void TearDown() override
    {
        InviteInfo::setServices({});
        InviteInfo::setShared(nullptr);
        drainEvents();
        WebCallsTest::TearDown();
    }

    // Receives `dic` and waits for the question it raises.
    void receiveAndAsk(const QJsonObject &dic)
    {
        InviteInfo::initWithDic(dic);
        ASSERT_TRUE(waitUntil([&] { return !presenter.asked.isEmpty(); }, kDeadlineMs));
    }

    FakeInvitationPresenter presenter;
    ServerAPIadd forms;
    // Members are built in declaration order, so forms exists before calls takes a reference to
    // it.
    JSON calls { defaults, forms };
    std::optional<QString> session = QStringLiteral("SESSION-5");
    int sessionReads = 0;
    int syncs = 0;
};

} // namespace

TEST(InviteInfoParse, TakesOnlyValidObjects)
{
    struct Row
    {
        const char *name;
        QJsonObject dic;
        bool valid;
        std::optional<QString> director;
    };
    // An invitation needs a non-empty string uid and a string e-mail. The director's name is
    // optional, and a name that is not a string is dropped rather than rejecting the object.
    const Row rows[] = {
        { "full", invitation(), true, QStringLiteral("Big Boss") },
        { "no name", { { "email_director", "b@x.org" }, { "uid_invite", "I" } }, true,
            std::nullopt },
        { "name not a text",
            { { "email_director", "b@x.org" }, { "name_director", 7 }, { "uid_invite", "I" } },
            true, std::nullopt },
        { "empty uid", { { "email_director", "b@x.org" }, { "uid_invite", "" } }, false,
            std::nullopt },
        { "uid a number", { { "email_director", "b@x.org" }, { "uid_invite", 12 } }, false,
            std::nullopt },
        { "no uid", { { "email_director", "b@x.org" } }, false, std::nullopt },
        { "no e-mail", { { "uid_invite", "I" } }, false, std::nullopt },
        { "e-mail not a text", { { "email_director", true }, { "uid_invite", "I" } }, false,
            std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<InviteInfo> parsed = InviteInfo::fromDic(row.dic);
        ASSERT_EQ(parsed.has_value(), row.valid);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->name_director, row.director);
        EXPECT_FALSE(parsed->processing());
    }
}

TEST(InviteInfoParse, QuestionNamesTheDirectorAsPlainText)
{
    struct Row
    {
        const char *name;
        std::optional<QString> director;
        QString shown;
    };
    const Row rows[] = {
        { "name", QStringLiteral("Big Boss"), QStringLiteral("Big Boss") },
        { "no name: the e-mail", std::nullopt, QStringLiteral("boss@x.org") },
        { "empty name: the e-mail", QStringLiteral(" "), QStringLiteral("boss@x.org") },
        // Markup and the placeholder itself come through untouched, for the presenter to show
        // as typed.
        { "markup and placeholder", QStringLiteral("<b>Eve</b> & %@"),
            QStringLiteral("<b>Eve</b> & %@") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        InviteInfo info;
        info.email_director = QStringLiteral("boss@x.org");
        info.name_director = row.director;
        info.uid_invite = QStringLiteral("I");
        // The expected text replaces %@ in the localized message, so the test holds whatever
        // wording that message has.
        QString expected = SDLoc::STR_INVITE_MSG();
        expected.replace(QStringLiteral("%@"), row.shown);
        EXPECT_EQ(info.questionText(), expected);
    }
}

TEST_F(InviteInfoTest, AskedOnceAndAnswered)
{
    struct Row
    {
        const char *name;
        bool accept;
        QJsonObject reply;
        bool success;
        std::optional<QString> notice; // none: no notice
    };
    const Row rows[] = {
        { "accepted", true, {}, true, SDLoc::STR_INVITE_OK_MSG() },
        { "acceptance refused", true, { { "error", "Invite expired" } }, false,
            SDLoc::STR_INVITE_FAILED_MSG() },
        { "declined", false, {}, true, std::nullopt },
        { "decline refused", false, { { "error", "Invite expired" } }, false, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture's services stay installed across all four rows, so the invitation, records
        // and counters are reset by hand for each row.
        InviteInfo::setShared(nullptr);
        presenter.asked.clear();
        presenter.notices.clear();
        server.clearRecords();
        syncs = 0;

        receiveAndAsk(invitation());
        const std::shared_ptr<InviteInfo> current = InviteInfo::shared();
        ASSERT_TRUE(current);
        EXPECT_TRUE(current->processing());
        ASSERT_EQ(presenter.asked.size(), 1);
        const InvitationPresenter::Question &question = presenter.asked.first().question;
        EXPECT_EQ(question.title, SDLoc::STR_INVITE_TITLE());
        EXPECT_EQ(question.informativeText, current->questionText());
        EXPECT_TRUE(question.informativeText.contains(QStringLiteral("Big Boss"))
            || !SDLoc::STR_INVITE_MSG().contains(QStringLiteral("%@")));
        EXPECT_EQ(question.acceptButton, SDLoc::STR_INVITE_ACCEPT());
        EXPECT_EQ(question.declineButton, SDLoc::STR_INVITE_CANCEL());

        // Showing it again asks nothing.
        current->showInvite();
        // Showing an invitation that is already being processed raises no second question.
        EXPECT_EQ(presenter.asked.size(), 1);

        // The capture starts before the answer, so the failure line logged while the reply is
        // handled is caught.
        LogCapture log;
        // The reply is queued before answering, because answering is what starts the post.
        server.enqueue(QStringLiteral("Invite.ashx"), FakeReply::json(row.reply));
        presenter.asked.first().answered(row.accept);
        ASSERT_TRUE(waitForRequests(QStringLiteral("Invite.ashx")));
        const FakeHttpRequest request = server.lastRequest(QStringLiteral("Invite.ashx"));
        // The form carries the session from the reader, the uid and the answer as "true" or
        // "false".
        const QMap<QString, QString> expected { { "session", "SESSION-5" }, { "invite", "INV-1" },
            { "accept", row.accept ? "true" : "false" } };
        EXPECT_EQ(request.form, expected);

        // The outcome: cleared and synced on success; a notice only after an acceptance.
        ASSERT_TRUE(waitUntil(
            [&] {
                // Success is observed as the shared invitation being cleared. A refusal leaves it
                // in place, so its log line is what is awaited instead.
                return row.success
                    ? InviteInfo::shared() == nullptr
                    : !log.containing(QStringLiteral("team invitation answer failed")).isEmpty();
            },
            kDeadlineMs));
        drainEvents();
        // After drainEvents, a success shows exactly one sync, and a refusal shows none and keeps
        // the invitation.
        EXPECT_EQ(syncs, row.success ? 1 : 0);
        EXPECT_EQ(InviteInfo::shared() == nullptr, row.success);
        if (row.notice) {
            ASSERT_EQ(presenter.notices.size(), 1);
            EXPECT_EQ(presenter.notices.first().first, *row.notice);
            EXPECT_EQ(presenter.notices.first().second, SDLoc::STR_OK());
        } else {
            EXPECT_TRUE(presenter.notices.isEmpty());
        }
        EXPECT_EQ(server.requestCount(QStringLiteral("Invite.ashx")), 1);
    }
}

TEST_F(InviteInfoTest, FailedAnswerKeepsTheInvitationAndIgnoresNewOnes)
{
    receiveAndAsk(invitation());
    server.enqueue(QStringLiteral("Invite.ashx"), FakeReply::json(QJsonObject { { "error", "x" } }));
    presenter.asked.first().answered(true);
    // A failed acceptance shows a notice, which marks the point where handling of the answer has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return !presenter.notices.isEmpty(); }, kDeadlineMs));

    // Another director's invitation, after the failure: still ignored in this run.
    InviteInfo::initWithDic({ { "email_director", "other@x.org" }, { "uid_invite", "INV-2" } });
    // The second invitation has another uid and director, yet it is neither stored nor asked while
    // the first stays current.
    drainEvents();
    ASSERT_TRUE(InviteInfo::shared());
    EXPECT_EQ(InviteInfo::shared()->uid_invite, QStringLiteral("INV-1"));
    EXPECT_EQ(presenter.asked.size(), 1);
}

TEST_F(InviteInfoTest, NoSessionSendsNothingAndShowsNothing)
{
    // Without a session the answer stops after the session read: no request, notice or sync
    // follows, and the invitation stays marked as processing.
    session = std::nullopt;
    receiveAndAsk(invitation());
    presenter.asked.first().answered(true);
    ASSERT_TRUE(waitUntil([&] { return sessionReads > 0; }, kDeadlineMs));
    drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(presenter.notices.isEmpty());
    EXPECT_EQ(syncs, 0);
    ASSERT_TRUE(InviteInfo::shared());
    EXPECT_TRUE(InviteInfo::shared()->processing());
}

TEST_F(InviteInfoTest, WithoutMainWindowItWaits)
{
    // With no window, nothing is asked and the invitation is kept without being marked as
    // processing.
    presenter.windowShown = false;
    InviteInfo::initWithDic(invitation());
    drainEvents();
    ASSERT_TRUE(InviteInfo::shared());
    EXPECT_FALSE(InviteInfo::shared()->processing());
    EXPECT_TRUE(presenter.asked.isEmpty());

    // The window appearing later does not bring it back during this run, and a second one is
    // ignored while it is current.
    presenter.windowShown = true;
    InviteInfo::initWithDic(invitation(QStringLiteral("INV-2")));
    drainEvents();
    EXPECT_TRUE(presenter.asked.isEmpty());
    EXPECT_EQ(InviteInfo::shared()->uid_invite, QStringLiteral("INV-1"));
}

TEST_F(InviteInfoTest, InvalidObjectsAreIgnored)
{
    // An empty uid fails parsing, so nothing is stored or asked.
    InviteInfo::initWithDic({ { "email_director", "b@x.org" }, { "uid_invite", "" } });
    drainEvents();
    EXPECT_FALSE(InviteInfo::shared());
    EXPECT_TRUE(presenter.asked.isEmpty());
}

TEST_F(InviteInfoTest, ArrivesFromTheSyncThread)
{
    // initWithDic runs on a separate thread, and the question still reaches the presenter after
    // that thread has ended.
    std::unique_ptr<QThread> syncThread(
        QThread::create([] { InviteInfo::initWithDic(invitation(QStringLiteral("INV-T"))); }));
    syncThread->start();
    ASSERT_TRUE(syncThread->wait(kDeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return !presenter.asked.isEmpty(); }, kDeadlineMs));
    ASSERT_TRUE(InviteInfo::shared());
    EXPECT_EQ(InviteInfo::shared()->uid_invite, QStringLiteral("INV-T"));
}
