// The employee editor: the address rule, local renames, and invitations answered by a loopback
// organisation service.

#include "../Pickers/PickersFixture.h"

#include "Core/Log/Log.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/User.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Constants.h"
#include "Core/WebCalls/JSON.h"
#include "Core/WebCalls/ServerAPIadd.h"
#include "ViewControllers/Editors/UserEditLogic.h"

#include "support/EventLoop.h"
#include "LocalServer/FakeSyncServer.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Fixture that connects a UserEditLogic to a loopback FakeSyncServer. Each outward effect is
// recorded in a member the tests read: closes, shown errors and infos, posted events, log
// messages, and calls to the sync and refresh hooks.
class Invitation : public PickersFixture
{
protected:
    // The base fixture has to run first because it creates the settings and queue that the JSON
    // and TasksCache objects below take.
    void SetUp() override
    {
        PickersFixture::SetUp();
        // Made here, once the fixture's settings exist: it keeps a reference to them.
        json = std::make_unique<JSON>(*settings, forms);
        // The cache gets the fixture's queue and settings plus this fixture's own notification
        // center, so tests can later look invited users up in it by login.
        cache = std::make_unique<TasksCache>(queue.get(), Clock::system(), *settings, center);
        // The server must be listening before its base URL is handed to Constants. A false from
        // either call aborts the test through ASSERT.
        ASSERT_TRUE(server.listen());
        // Points the account host at the loopback server, so the editor's AddEmp2.ashx requests
        // are answered from the FakeSyncServer queue.
        ASSERT_TRUE(Constants::setAccountHostUrl(server.baseUrl().toString()));
        // The scoped hooks replace the record callbacks while the fixture lives. The first slot
        // counts syncs and ignores its bool, the third counts refreshes, and the other two stay
        // empty.
        hooks = std::make_unique<RecordHooks::Scoped>(RecordHooks::Functions {
            [this](bool) { ++syncs; }, {}, [this] { ++refreshes; }, {} });
        // Keeps every log message so a test can check that the session value never shows up in
        // logged text.
        logId = Log::addObserver([this](const Log::Entry &e) { logged << e.message; });
    }
    // Undoes SetUp: the observer and hooks go first, then the host URL goes back to
    // kDefaultAccountHostUrl, then the base fixture tears down.
    void TearDown() override
    {
        Log::removeObserver(logId);
        hooks.reset();
        ASSERT_TRUE(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));
        PickersFixture::TearDown();
    }
    // A uid edits an existing user and nullopt starts a new invitation. The session has a fixed
    // default; passing nullopt makes sessionUid report none, which save answers with NoSession.
    std::unique_ptr<UserEditLogic> editor(const std::optional<QString> &uid,
        std::optional<QString> session = QStringLiteral("SESSION-SECRET-42"))
    {
        UserEditLogic::Dependencies deps;
        deps.queue = queue.get();
        deps.settings = settings.get();
        deps.json = json.get();
        deps.sessionUid = [session] { return session; };
        deps.staffRowCount = [] { return std::optional<int>(3); };
        deps.tasksCache = cache.get();
        deps.services.postEvent = [this](const QString &e, const QString &a, bool m) {
            events << e + u':' + a + (m ? QStringLiteral(":multi") : QString());
        };
        auto logic = std::make_unique<UserEditLogic>(deps, uid);
        // infos join title and text with '|', so a test can search the whole shown message with
        // contains.
        logic->close = [this] { ++closes; };
        logic->showError = [this](const QString &t) { errors << t; };
        logic->showInfo = [this](const QString &title, const QString &t) { infos << title + u'|' + t; };
        return logic;
    }
    // The spinner hides when a save ends, whether it succeeded or not, so its disappearance is the
    // end signal. The result is false if kLongWaitMs passes first.
    bool waitForEnd(UserEditLogic &logic)
    {
        return waitUntil([&] { return !logic.spinnerVisible(); }, velmora::test::kLongWaitMs);
    }

    FakeSyncServer server;
    ServerAPIadd forms;
    std::unique_ptr<JSON> json;
    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<RecordHooks::Scoped> hooks;
    // logId keeps the id from Log::addObserver so TearDown can remove that observer.
    int syncs = 0, refreshes = 0, closes = 0, logId = 0;
    QStringList events, errors, infos, logged;
};

} // namespace

// Table test of the static address check, with SCOPED_TRACE naming each failing text. These are
// refused: a host without a dot, a space, an empty local part, an all-digit last label and empty
// text.
TEST(UserEditAddress, TheAddressRule)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        { "ann.lee+work@mail.example.org", true },
        { "a_b%c@x.io", true },
        { "ann@localhost", false },
        { "ann lee@x.org", false },
        { "@x.org", false },
        { "ann@x.123", false },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UserEditLogic::isValidEmailAddress(QString::fromLatin1(c.text)), c.valid);
    }
}

TEST_F(Invitation, RepliesOfTheOrganisationService)
{
    const QString elsewhere = SDLocalization::localizedStringForKey(
        QStringLiteral("STR_The_employee_is_already_present_in_other_organization"));
    const QString failed = SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER"));
    struct Case
    {
        const char *name;
        FakeReply reply;
        bool accepted;
        QString error;
    };
    // An empty JSON object is acceptance. One specific error text maps to the localized "already
    // in another organisation" message. Any other error text is shown exactly as sent, markup
    // included. Invalid JSON gets the generic add-user error.
    const Case cases[] = {
        { "accepted", FakeReply::json(QJsonObject()), true, {} },
        { "another organisation",
            FakeReply::json(QJsonObject { { "error", "in user's org present employees" } }), false,
            elsewhere },
        { "server text shown as it is",
            FakeReply::json(QJsonObject { { "error", "<b>Quota</b> reached" } }), false,
            "<b>Quota</b> reached" },
        { "unreadable reply", FakeReply::invalidJson(), false, failed },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        infos.clear();
        closes = 0;
        const QString address = QStringLiteral("new%1@x.org").arg(++n);
        // The reply is queued before save, so it answers the request that save sends.
        server.enqueue(QStringLiteral("AddEmp2.ashx"), c.reply);
        auto logic = editor(std::nullopt);
        // An empty name with a valid address on a new user starts the network invitation. The form
        // locks and the spinner shows until the reply arrives.
        ASSERT_EQ(logic->save(QString(), address), UserEditLogic::SaveStart::Inviting);
        EXPECT_FALSE(logic->okEnabled());
        EXPECT_TRUE(logic->spinnerVisible());
        ASSERT_TRUE(waitForEnd(*logic));
        EXPECT_TRUE(logic->okEnabled()); // the form is restored either way

        // The form carries the address, with empty password and name fields.
        const FakeHttpRequest request = server.lastRequest(QStringLiteral("AddEmp2.ashx"));
        EXPECT_EQ(request.form.value("email"), address);
        EXPECT_EQ(request.form.value("userpassword"), QString());
        EXPECT_EQ(request.form.value("name"), QString());
        const auto rows = User::fetchAll(*queue, QStringLiteral("select * from users where login = ?"), { address });
        if (c.accepted) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].title(), address); // no name: the address
            EXPECT_EQ(closes, 1);
            ASSERT_EQ(infos.size(), 1);
            // The info text must hold the address followed by a blank line.
            EXPECT_TRUE(infos[0].contains(address + QStringLiteral("\n\n")));
            EXPECT_TRUE(errors.isEmpty());
        } else {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(closes, 0);
            EXPECT_EQ(errors, QStringList { c.error });
        }
    }
    // Only the first case was accepted, so invitedUsers holds just that address wrapped in commas,
    // and exactly one add_teammate event naming the current login was posted.
    EXPECT_EQ(settings->value(SETTINGS_KEY::invitedUsers).toString(), ",new1@x.org,");
    EXPECT_EQ(events, QStringList { "add_teammate:me@x.com -> new1@x.org:multi" });
    // The session id travelled in the form only.
    EXPECT_TRUE(logged.filter(QStringLiteral("SESSION-SECRET-42")).isEmpty());
}

// The editor is destroyed while the reply is held at the server, and the reply's effects are
// checked afterwards.
TEST_F(Invitation, AReplyAfterTheEditorClosedIsStillCarriedOut)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        bool accepted;
        QString error;
    };
    const Case cases[] = {
        { "accepted", FakeReply::json(QJsonObject()), true, {} },
        { "refused", FakeReply::json(QJsonObject { { "error", "Quota reached" } }), false,
            QStringLiteral("Quota reached") },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        infos.clear();
        syncs = refreshes = closes = 0;
        const QString address = QStringLiteral("late%1@x.org").arg(++n);
        // heldBack keeps the reply at the server until releaseHeld, so the editor can be destroyed
        // while its request is still open.
        server.enqueue(QStringLiteral("AddEmp2.ashx"), FakeReply(c.reply).heldBack());
        auto logic = editor(std::nullopt);
        ASSERT_EQ(logic->save(QStringLiteral("Late Comer"), address), UserEditLogic::SaveStart::Inviting);
        // Waiting for one held request proves the request arrived before the editor goes away.
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, velmora::test::kLongWaitMs));
        logic.reset(); // the popover was closed while the service was still answering
        server.releaseHeld();
        // With the editor gone its spinner can't be watched, so the end is taken as the first info
        // or error recorded.
        ASSERT_TRUE(waitUntil([&] { return !infos.isEmpty() || !errors.isEmpty(); }, velmora::test::kLongWaitMs));

        const auto rows = User::fetchAll(*queue, QStringLiteral("select * from users where login = ?"), { address });
        // getUnsafeUser looks the cache up by login and yields null when the login is absent.
        const SDTaskDataUserPtr cached = cache->getUnsafeUser(address);
        EXPECT_EQ(closes, 0); // nothing left to close
        if (c.accepted) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].title(), "Late Comer");
            EXPECT_EQ(settings->value(SETTINGS_KEY::invitedUsers).toString(), u',' + address + u',');
            // An accepted late reply still does the full work: it stores the row with the given
            // name, records the invitation, fires one sync and one refresh, and caches the user
            // with order 0.
            EXPECT_EQ(syncs, 1);
            EXPECT_EQ(refreshes, 1);
            ASSERT_EQ(infos.size(), 1);
            EXPECT_TRUE(infos[0].contains(address));
            ASSERT_TRUE(cached);
            EXPECT_EQ(cached->getUid(), rows[0].uid());
            EXPECT_EQ(cached->getTitle(), "Late Comer");
            EXPECT_EQ(cached->getOrder(), 0);
        } else {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(errors, QStringList { c.error });
            EXPECT_EQ(syncs, 0);
            EXPECT_FALSE(cached);
        }
    }
}

// Two phases. A normal acceptance puts the user in the cache under the editor's uid. A reply that
// arrives after the account changed stores nothing.
TEST_F(Invitation, AnAcceptedInvitationReachesTheTaskCacheAndNotAnotherAccount)
{
    {
        SCOPED_TRACE("editor open: the cache has the new user by login");
        server.enqueue(QStringLiteral("AddEmp2.ashx"), FakeReply::json(QJsonObject()));
        auto logic = editor(std::nullopt);
        ASSERT_EQ(logic->save(QString(), QStringLiteral("open@x.org")), UserEditLogic::SaveStart::Inviting);
        ASSERT_TRUE(waitForEnd(*logic));
        const SDTaskDataUserPtr cached = cache->getUnsafeUser(QStringLiteral("open@x.org"));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->getUid(), logic->user().uid());
        EXPECT_EQ(closes, 1);
    }
    {
        SCOPED_TRACE("signed into another account before the reply: nothing stored");
        infos.clear();
        syncs = 0;
        server.enqueue(QStringLiteral("AddEmp2.ashx"), FakeReply::json(QJsonObject()).heldBack());
        auto logic = editor(std::nullopt);
        ASSERT_EQ(logic->save(QString(), QStringLiteral("other@x.org")), UserEditLogic::SaveStart::Inviting);
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, velmora::test::kLongWaitMs));
        // Changing the stored login and clearing the settings login while the request is held
        // makes the reply arrive for another account. The checks below expect no row, no cache
        // entry, no sync and no info.
        settings->setValue(QStringLiteral("someone@else.org"), SETTINGS_KEY::Login);
        settings->setLogin(std::nullopt);
        server.releaseHeld();
        ASSERT_TRUE(waitForEnd(*logic));
        EXPECT_TRUE(User::fetchAll(*queue, QStringLiteral("select * from users where login = 'other@x.org'")).empty());
        EXPECT_FALSE(cache->getUnsafeUser(QStringLiteral("other@x.org")));
        EXPECT_EQ(syncs, 0);
        EXPECT_TRUE(infos.isEmpty());
    }
}

// refuseConnections makes the request fail before any reply. The result is the generic error, an
// unlocked form, and nothing stored or synced.
TEST_F(Invitation, ARefusedConnectionIsShownAndTheFormRestored)
{
    server.refuseConnections();
    auto logic = editor(std::nullopt);
    ASSERT_EQ(logic->save(QStringLiteral("N"), QStringLiteral("n@x.org")), UserEditLogic::SaveStart::Inviting);
    ASSERT_TRUE(waitForEnd(*logic));
    EXPECT_TRUE(logic->okEnabled());
    EXPECT_EQ(errors, QStringList { SDLocalization::localizedStringForKey(
                          QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")) });
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(User::fetchAll(*queue, QStringLiteral("select * from users where login = 'n@x.org'")).empty());
    EXPECT_EQ(syncs, 0);
}

TEST_F(Invitation, TwoInvitationsCollectTheirAddresses)
{
    for (const char *address : { "a@x.org", "b@x.org" }) {
        server.enqueue(QStringLiteral("AddEmp2.ashx"), FakeReply::json(QJsonObject()));
        auto logic = editor(std::nullopt);
        ASSERT_EQ(logic->save(QStringLiteral("Name"), QString::fromLatin1(address)),
            UserEditLogic::SaveStart::Inviting);
        ASSERT_TRUE(waitForEnd(*logic));
    }
    EXPECT_EQ(settings->value(SETTINGS_KEY::invitedUsers).toString(), ",a@x.org,,b@x.org,");
}

// Covers the save results that send no request: bad address, no session, unchanged user and local
// rename. requestCount proves the first two reached no server.
TEST_F(Invitation, RefusedBeforeSendingAndLocalRenames)
{
    {
        SCOPED_TRACE("bad address: marked, nothing sent");
        auto logic = editor(std::nullopt);
        // "nope" fails the address rule, so save returns InvalidEmail, marks the field and leaves
        // OK enabled.
        EXPECT_EQ(logic->save(QStringLiteral("N"), QStringLiteral("nope")), UserEditLogic::SaveStart::InvalidEmail);
        EXPECT_TRUE(logic->emailInvalid());
        EXPECT_TRUE(logic->okEnabled());
    }
    {
        SCOPED_TRACE("no session: nothing sent, the form stays usable");
        auto logic = editor(std::nullopt, std::nullopt);
        EXPECT_EQ(logic->save(QStringLiteral("N"), QStringLiteral("n@x.org")), UserEditLogic::SaveStart::NoSession);
        EXPECT_TRUE(logic->okEnabled());
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("AddEmp2.ashx")), 0);

    User ann(QStringLiteral("U-ANN"), QStringLiteral("ann@x.com"), QStringLiteral("Ann"));
    ASSERT_TRUE(ann.insertToDB(*queue));
    // Setting usn 4 directly makes Ann an already-synced user before the rename below.
    exec(QStringLiteral("update users set usn = 4 where uid = 'U-ANN'"));
    {
        SCOPED_TRACE("unchanged: closes without writing");
        auto logic = editor(QStringLiteral("U-ANN"), std::nullopt);
        // An existing user's login can't be edited, so the address passed to save is ignored in
        // both phases.
        EXPECT_FALSE(logic->loginEditable());
        EXPECT_EQ(logic->save(QStringLiteral("Ann"), QStringLiteral("ignored@x.com")),
            UserEditLogic::SaveStart::NoChange);
        EXPECT_EQ(syncs, 0);
    }
    {
        SCOPED_TRACE("renamed without a session: written, one sync, address kept");
        auto logic = editor(QStringLiteral("U-ANN"), std::nullopt);
        // A rename needs no session. It is written locally, keeps the login and gives titleUsn 1.
        EXPECT_EQ(logic->save(QStringLiteral("Ann Lee"), QStringLiteral("ignored@x.com")),
            UserEditLogic::SaveStart::Renamed);
        // Written on a worker, the form locked until then.
        EXPECT_FALSE(logic->okEnabled());
        ASSERT_TRUE(waitForEnd(*logic));
        EXPECT_EQ(syncs, 1);
        const auto row = User::fetchOneWithUid(*queue, QStringLiteral("U-ANN"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->title(), "Ann Lee");
        EXPECT_EQ(row->login(), "ann@x.com");
        EXPECT_EQ(row->titleUsn(), 1);
    }
}
