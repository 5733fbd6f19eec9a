/*
 * Tests of the account window (AccountViewMWC) against a fake sync server. The fixture gives each
 * test a harness client with a signed-in users row titled 'Ann', and publishes shared
 * AuthorizeServices whose picture picker, data wipe and sign-up page are fakes that only count
 * calls. Tests drive the window with QTest keys and clicks, then check what the database rows,
 * toast notifications, recorded alerts and server requests show. Writes happen off the GUI thread,
 * so most checks poll with waitUntil and then call drainEvents before exact counts. State shared
 * across tests (shared services, notification observers, KeptEdits delays, device token) is set
 * and reset inside each test.
 */
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Platform/PicturePicker/PicturePicker.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Account/AccountDeletion.h"
#include "ViewControllers/Account/AccountViewMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include "support/EventLoop.h"
#include "support/FullDisk.h"
#include "support/HeldQueue.h"
#include "LocalServer/FakeSyncServer.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"
#include "support/SyncClientHarness.h"

#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QFrame>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace velmora::test {
namespace {

using K = SETTINGS_KEY;

// Stands in for the picture picker: each call is counted in asked and returns answer, so an empty
// answer acts as a cancelled pick.
class FakePicturePicker : public PicturePicker
{
public:
    std::optional<QImage> pickPicture(const QImage &, QWidget *) override
    {
        ++asked;
        return answer;
    }
    // Left empty, a click on the avatar chooses nothing; NewAvatarIsWrittenAndMarkedForUpload sets
    // a 300x200 image before its later clicks.
    std::optional<QImage> answer;
    // Counts every request, including cancelled ones, so a test can prove the picker was opened
    // even when no file is written.
    int asked = 0;
};

// A signed-in account with its users row, on the fake server.
class AccountWindow : public ::testing::Test
{
protected:
    // The order matters: the server must listen before its base URL goes into the harness options,
    // and the users row must exist before any window reads it. The session value set here is what
    // the deletion later posts as uid_session.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        SyncClientHarness::Options options;
        options.baseUrl = server.baseUrl().toString();
        client = std::make_unique<SyncClientHarness>(options);
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        // The uid 'current_user' is the key every query in this file selects by, and 'Ann' is the
        // starting name the tests compare against.
        User user(QStringLiteral("current_user"), client->login(), QStringLiteral("Ann"));
        ASSERT_TRUE(user.insertToDB(client->queue()));
        client->defaults().setValue(QStringLiteral("SESSION-1234"), K::uidSession);
        AuthorizeServices services;
        services.defaults = &client->defaults();
        services.api = &client->api();
        services.queue = &client->queue();
        services.dataFolder = client->folder();
        services.soapContext = client->requestContext();
        services.network = &network;
        services.picturePicker = &pictures;
        // wipes is atomic because this callback runs on a worker thread; signUps is only touched
        // from the GUI thread.
        services.removeAllDatas = [this] { ++wipes; }; // on a worker, before the sign-up page
        services.showSignUpWindow = [this] { ++signUps; };
        // Every account window and the program-level deletion read these services; TearDown
        // publishes an empty set again.
        AuthorizeServices::setShared(services);
    }

    // The shared services are cleared before the harness goes, so they no longer hold pointers
    // into a destroyed client.
    void TearDown() override
    {
        AuthorizeServices::setShared({});
        client.reset();
    }

    // Waits for loaded(), so a test starts with the users row already read. A timeout records a
    // failure but still returns the window.
    std::unique_ptr<AccountViewMWC> openWindow()
    {
        auto window = std::make_unique<AccountViewMWC>();
        EXPECT_TRUE(waitUntil([&] { return window->loaded(); }));
        return window;
    }

    // Stateful, so accounts added through store() stay known; the password tests rely on this.
    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    QNetworkAccessManager network;
    std::unique_ptr<SyncClientHarness> client;
    FakePicturePicker pictures;
    // Collects each alert the window asks for. Tests push to answers to pick a button, with 0 used
    // for the confirmation.
    RecordingAlertPresenter alerts;
    // Atomic, since removeAllDatas increments it off the GUI thread.
    std::atomic_int wipes { 0 };
    int signUps = 0;
};

// storageText takes the used and available byte counts. 5242880 bytes is 5242880/1048576 = 5.0 MB,
// which is 50.0 % of 10485760. A missing count, a missing total or a zero total all give "- - -"
// instead of a share.
TEST(AccountStorage, LineShowsMegabytesAndShare)
{
    struct Row
    {
        std::optional<qint64> count;
        std::optional<qint64> available;
        const char *text;
    };
    const Row rows[] = { { 5242880, 10485760, "5.0 MB (50.0 %)" },
        { 0, 10485760, "0.0 MB (0.0 %)" }, { std::nullopt, 10485760, "- - -" },
        { 5242880, std::nullopt, "- - -" }, { 5242880, 0, "- - -" } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(AccountViewMWC::storageText(row.count, row.available), QString::fromUtf8(row.text));
    }
}

// The storage and director values are set before the window opens, because the window reads them
// when it loads.
TEST_F(AccountWindow, ShowsTheAccountAndRenamesTrimmed)
{
    client->defaults().setValue(qint64(5242880), K::countBytes);
    client->defaults().setValue(qint64(10485760), K::availableBytes);
    client->defaults().setValue(QStringLiteral("boss@x.y"), K::emailDirector);
    auto window = openWindow();
    EXPECT_EQ(window->userTitle()->text(), QStringLiteral("Ann"));
    EXPECT_EQ(window->userEmail()->text(), client->login());
    EXPECT_EQ(window->countBytesLabel()->text(), QStringLiteral("5.0 MB (50.0 %)"));
    EXPECT_EQ(window->directorEmail()->text(), QStringLiteral("boss@x.y"));
    // No director name is stored, so the label stays empty.
    EXPECT_EQ(window->directorName()->text(), QString());

    int toasts = 0;
    // Counts toasts so the test can show the rename is announced exactly once. The observer is
    // removed at the end so later tests are not counted.
    auto token = NotificationCenter::shared().addObserver(
        QString(NotificationName::showToastNotification), [&](const Notification &) { ++toasts; });
    // Unlocks the field the same way the pencil does.
    window->editingTitleActive();
    EXPECT_FALSE(window->userTitle()->isReadOnly());
    // Typed: text set by code is not the user's and writes nothing.
    window->userTitle()->selectAll();
    // The spaces around the name prove trimming: "  Ann Lee  " must be stored as "Ann Lee".
    QTest::keyClicks(window->userTitle(), QStringLiteral("  Ann Lee  "));
    // Return in the field: the name is stored off the GUI thread.
    QTest::keyClick(window->userTitle(), Qt::Key_Return);
    // Reads from the database, not from the widget, so the check is of what was actually stored.
    const auto title = [&] {
        return client->value(QStringLiteral("select title from %1 where uid = 'current_user'")
                                 .arg(User::meta().databaseTableName())).toString();
    };
    // Polled because the write runs on a worker.
    ASSERT_TRUE(waitUntil([&] { return title() == QLatin1String("Ann Lee"); }));
    EXPECT_TRUE(window->userTitle()->isReadOnly());
    EXPECT_TRUE(waitUntil([&] { return toasts == 1; })); // told once it is stored
    NotificationCenter::shared().removeObserver(token);
}

// The storage figures stand beside a label that says what they are, in the interface language.
TEST_F(AccountWindow, StorageFiguresAreLabelledInEachLanguage)
{
    client->defaults().setValue(qint64(5242880), K::countBytes);
    client->defaults().setValue(qint64(10485760), K::availableBytes);
    struct Case
    {
        const char *language;
        const char *label;
        const char *figures;
    };
    // Each language has its own label and its own unit in the figures. The number and percentage
    // come from the same 5 MB of 10 MB as above.
    const Case cases[] = { { "en", "Storage used", "5.0 MB (50.0 %)" },
        { "ru", "Занято в хранилище", "5.0 МБ (50.0 %)" } };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.language);
        // The window is built inside the language switch, so its texts are made in that language.
        withLanguage(QString::fromLatin1(row.language), [&] {
            auto window = openWindow();
            const auto *label = window->findChild<QLabel *>(QStringLiteral("countBytesTitle"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromUtf8(row.label));
            EXPECT_EQ(window->countBytesLabel()->text(), QString::fromUtf8(row.figures));
            const auto *form = window->findChild<QFormLayout *>();
            ASSERT_NE(form, nullptr);
            // labelForField shows the label and the figures share one form row, not just that both
            // exist.
            EXPECT_EQ(form->labelForField(window->countBytesLabel()), label); // one row
        });
    }
}

// A name the database refuses is never shown as stored: the field opens again with what was
// typed and the person is told; Return stores it once the database takes it.
TEST_F(AccountWindow, ARefusedNameIsNotShownAsStored)
{
    auto window = openWindow();
    window->show();
    const QString table = User::meta().databaseTableName();
    // The trigger aborts every update of the users table, so the rename fails inside the database
    // while the row keeps 'Ann'.
    ASSERT_TRUE(client->queue().sync([&](Database &db) {
        return db
            .execute(QStringLiteral("create trigger refuse_names before update on %1 "
                                    "begin select raise(abort, 'disk full'); end")
                         .arg(table))
            .ok();
    }));
    const auto stored = [&] {
        return client
            ->value(QStringLiteral("select title from %1 where uid = 'current_user'").arg(table))
            .toString();
    };
    // The pencil is clicked as a person would, not unlocked from code.
    auto *edit = window->findChild<QPushButton *>(QStringLiteral("editTitle"));
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_FALSE(window->userTitle()->isReadOnly());
    window->userTitle()->selectAll();
    QTest::keyClicks(window->userTitle(), QStringLiteral("Ann Lee"));
    QTest::keyClick(window->userTitle(), Qt::Key_Return);
    // The refusal comes back from the worker, so the test waits for the alert.
    ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
    // Only the start is compared, because the message may carry more text after the localized
    // STR_ACCOUNT_NAME_NOT_SAVED string.
    EXPECT_TRUE(alerts.requests.front().messageText.startsWith(
        SDLocalization::localizedStringForKey(QStringLiteral("STR_ACCOUNT_NAME_NOT_SAVED"))))
        << alerts.requests.front().messageText.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("Ann"));
    EXPECT_FALSE(window->userTitle()->isReadOnly()) << "open for another try, not shown as stored";
    EXPECT_EQ(window->userTitle()->text(), QStringLiteral("Ann Lee"));

    // With the trigger gone, the same text still in the field is stored on the next Return,
    // without retyping.
    ASSERT_TRUE(client->queue().sync([&](Database &db) {
        return db.execute(QStringLiteral("drop trigger refuse_names")).ok();
    }));
    QTest::keyClick(window->userTitle(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stored() == QLatin1String("Ann Lee"); }));
    EXPECT_TRUE(window->userTitle()->isReadOnly());
    EXPECT_EQ(window->userTitle()->text(), QStringLiteral("Ann Lee"));
    // The successful retry adds no alert, so only the refusal's alert remains.
    EXPECT_EQ(alerts.requests.size(), 1);
}

// The name takes input only once the account's row has been read: before that the pencil is
// off, so nothing typed is dropped while "Name was updated" is told. Whether the window then
// stays, is closed before the row comes, or finds no row at all.
TEST_F(AccountWindow, TheNameTakesInputOnlyOnceItsRowHasLoaded)
{
    enum class Then { Stays, ClosedFirst, NoRow };
    struct Row
    {
        const char *name;
        Then then;
    };
    const Row rows[] = {
        { "the row arrives", Then::Stays },
        { "the window is closed before the row arrives", Then::ClosedFirst },
        { "there is no row", Then::NoRow },
    };
    // group_concat gives one value for all matching rows. With no row it gives NULL, which reads
    // as an empty QString, as the NoRow case expects.
    const QString table = User::meta().databaseTableName();
    const auto stored = [&] {
        return client
            ->value(QStringLiteral("select group_concat(title) from %1 where uid = 'current_user'")
                        .arg(table))
            .toString();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // What an earlier window said has been said.
        ASSERT_TRUE(waitUntil([] { return WriteDrain::shared().pending() == 0; }));
        drainEvents();
        if (row.then == Then::NoRow) {
            // The row is removed before the window is made, so the window's read finds nothing.
            ASSERT_TRUE(client->queue().sync([&](Database &db) {
                return db.execute(QStringLiteral("delete from %1 where uid = 'current_user'").arg(table));
            }).ok());
        }
        int toasts = 0;
        auto token = NotificationCenter::shared().addObserver(
            QString(NotificationName::showToastNotification), [&](const Notification &) { ++toasts; });
        // Held in an optional so the hold can be released part way through with reset().
        std::optional<HeldQueue> held;
        // While the hold is in place, the window's read of the row queues behind it and loaded()
        // stays false until held.reset().
        held.emplace(client->queue()); // the window's read waits behind it
        // A QPointer turns null once the window is deleted; the ClosedFirst case relies on this.
        QPointer<AccountViewMWC> window = new AccountViewMWC;
        SDMenuHelper::openController(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
        auto *pencil = window->findChild<QPushButton *>(QStringLiteral("editTitle"));
        ASSERT_NE(pencil, nullptr);
        EXPECT_FALSE(window->loaded());
        EXPECT_FALSE(pencil->isEnabled()) << "the pencil waits for the row";
        // The person clicks the pencil, types a name and confirms it, as if it could be typed.
        QTest::mouseClick(pencil, Qt::LeftButton);
        window->userTitle()->selectAll();
        QTest::keyClicks(window->userTitle(), QStringLiteral("Ann Lee"));
        QTest::keyClick(window->userTitle(), Qt::Key_Return);
        // Before the row loads, the typed name is not taken: the field is read-only and does not
        // show what was typed.
        EXPECT_TRUE(window->userTitle()->isReadOnly());
        EXPECT_NE(window->userTitle()->text(), QStringLiteral("Ann Lee"));
        if (row.then == Then::ClosedFirst) {
            // Closing deletes the window. Posting the deferred delete now makes it gone before the
            // read is released.
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());
        }
        // Releases the queue, so the held read of the row runs now.
        held.reset();
        if (window) {
            ASSERT_TRUE(waitUntil([&] { return window->loaded(); }));
        } else {
            // The read's answer reaches a window that is gone: nothing happens.
            WorkerPools::shared().waitForDone();
        }
        drainEvents();
        EXPECT_EQ(toasts, 0) << "no name was taken, so none was updated";
        // The name is unchanged in every case: 'Ann' where the row exists, and empty where it was
        // deleted.
        EXPECT_EQ(stored(), row.then == Then::NoRow ? QString() : QStringLiteral("Ann"));
        if (row.then == Then::Stays) {
            EXPECT_EQ(window->userTitle()->text(), QStringLiteral("Ann"));
            EXPECT_TRUE(pencil->isEnabled());
            // Now it takes the name.
            QTest::mouseClick(pencil, Qt::LeftButton);
            window->userTitle()->selectAll();
            QTest::keyClicks(window->userTitle(), QStringLiteral("Ann Lee"));
            QTest::keyClick(window->userTitle(), Qt::Key_Return);
            EXPECT_TRUE(waitUntil([&] { return stored() == QLatin1String("Ann Lee"); }));
            EXPECT_TRUE(waitUntil([&] { return toasts == 1; }));
        }
        if (row.then == Then::NoRow) {
            // With no row there is no name to edit, so the pencil stays off even after the read.
            EXPECT_FALSE(pencil->isEnabled()) << "no row: no name to change";
            EXPECT_TRUE(window->userTitle()->isReadOnly());
        }
        if (window)
            window->close();
        // Deletes the closed window now, so the next iteration starts without it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NotificationCenter::shared().removeObserver(token);
        // Puts back a fresh 'Ann' row for the next iteration, replacing whatever this one changed
        // or deleted.
        ASSERT_TRUE(client->queue().sync([&](Database &db) {
            return db.execute(QStringLiteral("delete from %1 where uid = 'current_user'").arg(table))
                       .ok()
                && User(QStringLiteral("current_user"), client->login(), QStringLiteral("Ann"))
                       .insert(db)
                       .ok();
        }));
    }
}

// A name the database refuses for a cause that clears (a full disk) is kept with the program's
// kept edits: the field shows it, marked as not saved yet with the reason, never as stored; it
// is written once there is room, and the field then shows the stored row. Another name typed
// meanwhile replaces the kept one.
TEST_F(AccountWindow, ANameRefusedForACauseThatClearsIsKeptAndWrittenLater)
{
    // With retries an hour apart, KeptEdits never writes on its own during the test; only retryNow
    // or a newer name writes. The last line of the test sets shorter delays again.
    KeptEdits::shared().setDelays(std::chrono::hours(1), std::chrono::hours(1));
    struct Row
    {
        const char *name;
        const char *typedAgain; // typed and confirmed while the first is kept; none: not
    };
    const Row rows[] = {
        { "kept, then stored", nullptr },
        { "kept, then replaced by a newer name", "Ann Park" },
    };
    const QString table = User::meta().databaseTableName();
    const auto stored = [&] {
        return client
            ->value(QStringLiteral("select title from %1 where uid = 'current_user'").arg(table))
            .toString();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Sets the title back to 'Ann', since the first row leaves the long name stored.
        ASSERT_TRUE(client->queue().sync([&](Database &db) {
            return db.execute(QStringLiteral("update %1 set title = 'Ann' where uid = 'current_user'")
                                  .arg(table));
        }).ok());
        auto window = openWindow();
        window->show();
        auto *pencil = window->findChild<QPushButton *>(QStringLiteral("editTitle"));
        // The note beside the name that marks it as not saved yet.
        auto *note = window->findChild<QLabel *>(QStringLiteral("userTitleKept"));
        ASSERT_TRUE(pencil && note);
        EXPECT_FALSE(note->isVisible());
        // From here the database has no room, so the next write fails for a cause that can clear.
        ASSERT_TRUE(fillTheDisk(client->queue()));
        // Long enough that the page it is on has no room for it.
        const QString typed = QStringLiteral("Ann Lee ") + QString(5000, QLatin1Char('k'));
        QTest::mouseClick(pencil, Qt::LeftButton);
        window->userTitle()->selectAll();
        QTest::keyClicks(window->userTitle(), typed);
        QTest::keyClick(window->userTitle(), Qt::Key_Return);
        // The refused name was kept rather than dropped or reported as an error.
        ASSERT_TRUE(waitUntil([] { return !KeptEdits::shared().isEmpty(); }));
        drainEvents();
        EXPECT_EQ(stored(), QStringLiteral("Ann"));
        // The field shows the kept name, read-only, while the database still holds 'Ann'.
        EXPECT_EQ(window->userTitle()->text(), typed);
        EXPECT_TRUE(window->userTitle()->isReadOnly());
        EXPECT_TRUE(note->isVisible()) << "marked as not saved yet";
        EXPECT_TRUE(note->text().contains(
            DatabaseFailure::reason(DatabaseFailure::Cause::DiskFull)))
            << note->text().toStdString();
        EXPECT_TRUE(alerts.requests.isEmpty()) << "kept and told beside the name, not in an alert";
        // Room is made, but nothing is written yet because the retry delay is an hour.
        ASSERT_TRUE(makeRoom(client->queue()));
        QString expected = typed;
        if (row.typedAgain) {
            expected = QString::fromUtf8(row.typedAgain);
            QTest::mouseClick(pencil, Qt::LeftButton);
            window->userTitle()->selectAll();
            QTest::keyClicks(window->userTitle(), expected);
            QTest::keyClick(window->userTitle(), Qt::Key_Return);
            // Checked right after Return: the newer name has already taken the kept one's place.
            EXPECT_TRUE(KeptEdits::shared().isEmpty()) << "the newer name replaces the kept one";
        } else {
            KeptEdits::shared().retryNow();
        }
        // The write and the field refresh are both asynchronous, so all three conditions are
        // awaited together.
        ASSERT_TRUE(waitUntil([&] {
            return KeptEdits::shared().isEmpty() && stored() == expected
                && window->userTitle()->text() == expected;
        }));
        drainEvents();
        EXPECT_EQ(stored(), expected);
        EXPECT_FALSE(note->isVisible());
        EXPECT_TRUE(alerts.requests.isEmpty());
        window->close();
    }
    KeptEdits::shared().setDelays(std::chrono::seconds(2), std::chrono::seconds(60));
}

// Return on the name as it shows tells "Name was updated" only when that name is the stored
// one: not while the name shown is kept after a refusal, not saved yet.
TEST_F(AccountWindow, AnUnchangedReturnIsToldUpdatedOnlyForTheStoredName)
{
    // Long delays again, so a kept name stays kept for the whole row.
    KeptEdits::shared().setDelays(std::chrono::hours(1), std::chrono::hours(1));
    struct Row
    {
        const char *name;
        bool kept; // a name was kept after a refusal first
        // How many "Name was updated" toasts one unchanged Return must raise.
        int toasts;
    };
    const Row rows[] = {
        { "the stored name", false, 1 },
        { "a name kept, not saved yet", true, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto window = openWindow();
        window->show();
        auto *pencil = window->findChild<QPushButton *>(QStringLiteral("editTitle"));
        ASSERT_TRUE(pencil);
        // Produces a kept name the same way as the previous test: a full disk and a name too long
        // for the page.
        if (row.kept) {
            ASSERT_TRUE(fillTheDisk(client->queue()));
            QTest::mouseClick(pencil, Qt::LeftButton);
            window->userTitle()->selectAll();
            // Long enough that the page it is on has no room for it.
            QTest::keyClicks(window->userTitle(), QString(5000, QLatin1Char('k')));
            QTest::keyClick(window->userTitle(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([] { return !KeptEdits::shared().isEmpty(); }));
            drainEvents();
        }
        int toasts = 0;
        auto token = NotificationCenter::shared().addObserver(
            QString(NotificationName::showToastNotification),
            [&](const Notification &) { ++toasts; });
        // Pencil then Return with nothing typed confirms the name exactly as it is shown.
        QTest::mouseClick(pencil, Qt::LeftButton);
        QTest::keyClick(window->userTitle(), Qt::Key_Return);
        drainEvents();
        EXPECT_EQ(toasts, row.toasts);
        NotificationCenter::shared().removeObserver(token);
        // Drops the kept edit and makes room, so no retry or full disk is left for later tests.
        if (row.kept) {
            for (const KeptEdits::Shown &edit : KeptEdits::shared().edits())
                KeptEdits::shared().drop(edit.key);
            ASSERT_TRUE(makeRoom(client->queue()));
        }
        window->close();
    }
    KeptEdits::shared().setDelays(std::chrono::seconds(2), std::chrono::seconds(60));
}

// A sync that stores another of the person's fields after the window read the row: the new
// name is written over the row as stored now, so the sync's field and its counter stay, and the
// name's own counter rises for the next upload. Two names typed one after the other are stored
// in that order.
TEST_F(AccountWindow, ARenameKeepsWhatASyncStoredSinceTheWindowOpened)
{
    // The window reads the row here, before the simulated sync below changes it.
    auto window = openWindow();
    const QString table = User::meta().databaseTableName();
    // Acts as a sync that stored another field: the phone, its counter and the row counter change
    // after the window read the row.
    ASSERT_TRUE(client->queue().sync([&](Database &db) {
        return db.execute(QStringLiteral("update %1 set phone = '+100', phoneUsn = 3, usn = 7 "
                                         "where uid = 'current_user'").arg(table)).ok();
    }));
    // Both names are confirmed back to back without waiting, so the second is queued while the
    // first may still be writing.
    for (const QString &name : { QStringLiteral("Ann Lee"), QStringLiteral("Ann Lee-Park") }) {
        window->editingTitleActive();
        window->userTitle()->selectAll();
        QTest::keyClicks(window->userTitle(), name);
        QTest::keyClick(window->userTitle(), Qt::Key_Return);
    }
    // Gives an empty Row unless exactly one row matches, so a lost or doubled row fails the
    // checks.
    const auto row = [&] {
        const Rows rows = client->rows(QStringLiteral(
            "select title, titleUsn, phone, phoneUsn from %1 where uid = 'current_user'").arg(table));
        return rows.size() == 1 ? rows[0] : Row();
    };
    ASSERT_TRUE(waitUntil([&] {
        // titleUsn reaching 2 shows both renames raised the name's counter, and the field ends on
        // the later name.
        return row().value(QStringLiteral("titleUsn")).toInt() == 2
            && window->userTitle()->text() == QLatin1String("Ann Lee-Park");
    }));
    EXPECT_EQ(row().value(QStringLiteral("title")).toString(), QStringLiteral("Ann Lee-Park"));
    // The phone and its counter from the sync survive, so the rename wrote over the row as it is
    // stored now, not as the window read it.
    EXPECT_EQ(row().value(QStringLiteral("phone")).toString(), QStringLiteral("+100"));
    EXPECT_EQ(row().value(QStringLiteral("phoneUsn")).toInt(), 3);
}

TEST_F(AccountWindow, NewAvatarIsWrittenAndMarkedForUpload)
{
    auto window = openWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The picker answers nothing, so the click asks once and writes no file.
    QTest::mouseClick(window->userAvatar(), Qt::LeftButton); // cancelled: nothing
    EXPECT_EQ(pictures.asked, 1);
    EXPECT_FALSE(QFile::exists(client->folder().filePath(QStringLiteral("current_user.png")).value()));

    // A 300x200 source, so the 100x100 copy written later proves it was resized.
    QImage picture(300, 200, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    pictures.answer = picture;
    // Two clicks; each is written off the GUI thread, and the second raises the counter again.
    const auto photoUsn = [&] {
        return client->value(QStringLiteral("select photoUsn from %1 where userUid = 'current_user'")
                                 .arg(UserPhoto::meta().databaseTableName())).toInt();
    };
    QTest::mouseClick(window->userAvatar(), Qt::LeftButton);
    // Each pick raises photoUsn by one: 1 after the first write, 2 after the second.
    ASSERT_TRUE(waitUntil([&] { return photoUsn() == 1; }));
    QTest::mouseClick(window->userAvatar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return photoUsn() == 2; }));
    // The small copy shown and uploaded is 100x100; the full picture is kept beside it under the
    // _orig name.
    const QImage small(client->folder().filePath(QStringLiteral("current_user.png")).value());
    EXPECT_EQ(small.size(), QSize(100, 100));
    EXPECT_TRUE(QFile::exists(client->folder().filePath(QStringLiteral("current_user_orig.png")).value()));
    const Rows rows = client->rows(
        QStringLiteral("select flag, photoUsn, pathToFile from %1 where userUid = 'current_user'")
            .arg(UserPhoto::meta().databaseTableName()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("flag")).toInt(), 1); // sent by the next sync
    EXPECT_EQ(rows[0].value(QStringLiteral("photoUsn")).toInt(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("pathToFile")).toString(), QStringLiteral("current_user.png"));
}

TEST_F(AccountWindow, PasswordChangeChecksBothLengths)
{
    // The stored password and the server's account agree, so the old password given below is
    // right.
    client->defaults().setValue(QStringLiteral("pw-123456"), K::Password);
    server.store().addAccount(client->login(), QStringLiteral("pw-123456"));
    auto window = openWindow();
    // The seven-character new password is refused locally with an alert, before any ChangePassword
    // request is sent.
    window->changePassword(QStringLiteral("pw-123456"), QStringLiteral("1234567"));
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 1; }));
    EXPECT_EQ(server.requestCount(QStringLiteral("ChangePassword")), 0);

    window->changePassword(QStringLiteral("pw-123456"), QStringLiteral("new-pass-8"));
    // The second alert reports the accepted change, and the new password is stored in the
    // defaults.
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 2; }));
    EXPECT_EQ(server.requestCount(QStringLiteral("ChangePassword")), 1);
    EXPECT_EQ(client->defaults().stringValue(K::Password), QStringLiteral("new-pass-8"));
}

TEST_F(AccountWindow, DeletionWipesOnlyOnAnEmptyError)
{
    auto window = openWindow();
    struct Row
    {
        const char *name;
        QByteArray body;
        int wipes;
        int alerts;
    };
    // Only an empty error string counts as deleted. A non-empty string is shown in an alert. A
    // body that is not JSON, or an error that is not a string, does nothing at all.
    const Row rows[] = { { "server refuses", R"({"error":"<b>Not now</b>"})", 0, 1 },
        { "not json", "oops", 0, 0 }, { "no error text", R"({"error":1})", 0, 0 },
        { "deleted", R"({"error":""})", 1, 0 } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        wipes = 0;
        signUps = 0;
        alerts.requests.clear();
        // Feeds the reply body straight in, without the network.
        window->handleRemoveReply(row.body);
        // The wipe runs off the GUI thread; the sign-up page follows it.
        if (row.wipes) {
            // Waits on signUps, because the sign-up page follows the wipe, which runs on a worker.
            ASSERT_TRUE(waitUntil([&] { return signUps == row.wipes; }));
        }
        // Drains events before the exact counts, so late effects of a case are caught in that
        // case.
        drainEvents();
        EXPECT_EQ(wipes.load(), row.wipes);
        EXPECT_EQ(signUps, row.wipes);
        ASSERT_EQ(alerts.requests.size(), row.alerts);
        if (row.alerts) {
            // The error text may land in either alert field, so both are joined before comparing.
            EXPECT_EQ(alerts.requests.first().informativeText + alerts.requests.first().messageText,
                QStringLiteral("<b>Not now</b>"));
        }
    }

    // The whole way: confirmed, posted with the session, wiped, the sign-up page shown.
    wipes = 0;
    signUps = 0;
    // The server answers the deletion with an empty error, which counts as deleted.
    server.setDefaultReply(QStringLiteral("deleteaccount.ashx"),
        FakeReply::json(QJsonObject { { QStringLiteral("error"), QString() } }));
    // Answer 0 accepts the confirmation that removeAccountPerform asks for.
    alerts.answers.push_back(0);
    // The device token goes to the lock address only: a redirect is not followed.
    ServerAPI::setDeviceToken(QStringLiteral("0a1b2c"));
    // The lock address answers with a 307 pointing at elsewhere.ashx on the same server.
    server.setDefaultReply(QStringLiteral("locktokenios.ashx"),
        FakeReply::httpStatus(307).withHeader(
            "Location", server.baseUrl().resolved(QUrl(QStringLiteral("elsewhere.ashx"))).toEncoded()));
    window->removeAccountPerform();
    ASSERT_TRUE(waitUntil([&] { return signUps == 1; }));
    EXPECT_EQ(wipes.load(), 1);
    // The body carries the session set in SetUp.
    EXPECT_EQ(server.lastRequest(QStringLiteral("deleteaccount.ashx")).body,
        QByteArray("uid_session=SESSION-1234"));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("locktokenios.ashx")) == 1; }));
    EXPECT_EQ(server.lastRequest(QStringLiteral("locktokenios.ashx")).body, QByteArray("token=0a1b2c"));
    // Expected to time out: after a second, no request has reached the redirect's address.
    EXPECT_FALSE(waitUntil([&] { return server.requestCount(QStringLiteral("elsewhere.ashx")) > 0; }, 1000))
        << "the token was posted again to the redirect's address";
    // Clears the device token so later tests post none.
    ServerAPI::setDeviceToken(std::nullopt);
}

// The deletion and the password change belong to the program, not to the window: closed
// before the server answers, the answer still takes effect and is shown; while the deletion
// runs, every account window shows it.
TEST_F(AccountWindow, AnAnswerAfterTheWindowClosedStillTakesEffect)
{
    struct Row
    {
        const char *name;
        FakeReply reply;
        int wipes;
        QString told; // the alert's text; empty: none
    };
    const Row rows[] = {
        { "deleted", FakeReply::json(QJsonObject { { QStringLiteral("error"), QString() } }), 1,
            QString() },
        { "refused", FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Not now") } }),
            0, QStringLiteral("Not now") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        wipes = 0;
        signUps = 0;
        alerts.requests.clear();
        // heldBack keeps the reply at the server until releaseHeld, so the window can close while
        // the deletion is still running.
        server.enqueue(QStringLiteral("deleteaccount.ashx"), FakeReply(row.reply).heldBack());
        auto window = openWindow();
        window->show();
        alerts.answers.push_back(0); // the confirmation
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("removeAccount")), Qt::LeftButton);
        // One held request means the deletion was posted and is waiting for its answer.
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
        auto *running = window->findChild<QLabel *>(QStringLiteral("accountDeleting"));
        ASSERT_NE(running, nullptr);
        EXPECT_TRUE(running->isVisible()) << "the window shows the deletion running";
        // The delete button is off while the deletion runs, so it cannot be started twice.
        EXPECT_FALSE(window->findChild<QPushButton *>(QStringLiteral("removeAccount"))->isEnabled());
        {
            // Another account window opened meanwhile shows it too.
            auto other = openWindow();
            other->show();
            EXPECT_TRUE(other->findChild<QLabel *>(QStringLiteral("accountDeleting"))->isVisible());
        }
        // Screenshots of the deleting state are taken only in the first row, which is the one that
        // deletes.
        if (row.wipes)
            static_cast<void>(writeScreenshots(QStringLiteral("account"), QStringLiteral("window"),
                QStringLiteral("deleting"), QSize(520, 460),
                [&] { return std::unique_ptr<QWidget>(openWindow()); }));
        // The window is closed and destroyed before the answer comes, so any effect must come from
        // outside the window.
        window->close();
        window.reset();
        // Cleared so that only the alert caused by the answer is counted.
        alerts.requests.clear();
        server.releaseHeld();
        if (row.wipes) {
            ASSERT_TRUE(waitUntil([&] { return signUps == 1; }));
            EXPECT_EQ(wipes.load(), 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 1; }));
            EXPECT_EQ(alerts.requests.first().messageText, row.told);
        }
        drainEvents();
        EXPECT_EQ(wipes.load(), row.wipes);
        // The program-level deletion reports it is no longer running once the answer has been
        // handled.
        EXPECT_FALSE(AccountDeletion::shared().running());
    }

    // A deletion that gets no answer at all is told, not dropped.
    alerts.requests.clear();
    // A 500 reply gives no usable answer; it must still be reported to the person.
    server.enqueue(QStringLiteral("deleteaccount.ashx"), FakeReply::httpStatus(500));
    {
        auto window = openWindow();
        window->removeAccount();
    }
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 1; }));
    // section takes the text before the first %@, so the check does not depend on what fills the
    // placeholder.
    EXPECT_TRUE(alerts.requests.first().messageText.startsWith(
        SDLoc::STR_ACCOUNT_NOT_DELETED().section(QStringLiteral("%@"), 0, 0)))
        << alerts.requests.first().messageText.toStdString();

    // The password change: the new password is stored and the person told.
    client->defaults().setValue(QStringLiteral("pw-123456"), K::Password);
    server.store().addAccount(client->login(), QStringLiteral("pw-123456"));
    alerts.requests.clear();
    // The password reply is held back too, so the window can be gone before it is answered.
    server.enqueue(QStringLiteral("ChangePassword"), FakeReply::json(QJsonObject { { QStringLiteral("error_code"), 0 } }).heldBack());
    {
        auto window = openWindow();
        window->changePassword(QStringLiteral("pw-123456"), QStringLiteral("new-pass-8"));
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    }
    // The window has already left scope and been destroyed when the answer is released.
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return alerts.requests.size() == 1; }));
    EXPECT_EQ(alerts.requests.first().messageText,
        SDLocalization::localizedStringForKey(QStringLiteral("STR_PASSWORD_HAS_BEEN_CHANGED_SUCCESSFULLY")));
    EXPECT_EQ(client->defaults().stringValue(K::Password), QStringLiteral("new-pass-8"));
}

// Takes screenshots in two states; the "password" state is made by calling
// changeAvatarButtonDidClicked before the shot.
TEST_F(AccountWindow, Pictures)
{
    client->defaults().setValue(qint64(5242880), K::countBytes);
    client->defaults().setValue(qint64(10485760), K::availableBytes);
    for (const bool open : { false, true }) {
        const Screenshots shots = writeScreenshots(QStringLiteral("account"), QStringLiteral("window"),
            open ? QStringLiteral("password") : QStringLiteral("default"), QSize(520, 460), [&] {
                auto window = openWindow();
                if (open)
                    window->changeAvatarButtonDidClicked();
                return std::unique_ptr<QWidget>(std::move(window));
            });
        // Samples fixed pixels in the English shot and compares them with the colours the layout
        // must show there.
        EXPECT_EQ(pixelAt(shots.en, QPoint(5, 455)).rgb(), QColor(QStringLiteral("#F3F3F3")).rgb());
        EXPECT_EQ(pixelAt(shots.en, QPoint(80, 74)).rgb(), QColor(QStringLiteral("#d8d8d8")).rgb());
    }
}


// The account window opens over the main window, not in a corner of the screen, and once
// closed it leaves the set of open windows and goes, instead of staying alive hidden.
TEST_F(AccountWindow, OpensOverTheMainWindowAndGoesWhenClosed)
{
    QWidget main;
    // Inside the screen, bigger than the account window.
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(20, 20, -20, -20));
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // Made with no parent and handed to openController; the QPointer lets the test see the window
    // being deleted.
    QPointer<AccountViewMWC> window = new AccountViewMWC;
    SDMenuHelper::openController(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    EXPECT_TRUE(SDMenuHelper::controllers().contains(window.data()));
    const QPoint centre = window->frameGeometry().center();
    // A Manhattan distance of at most 4 allows for rounding when centring, while still ruling out
    // a corner placement.
    EXPECT_LE((centre - main.frameGeometry().center()).manhattanLength(), 4);
    ASSERT_TRUE(waitUntil([&] { return window->loaded(); }));

    window->close();
    // The window leaves the set of open controllers as soon as it closes, before it is deleted.
    EXPECT_FALSE(SDMenuHelper::controllers().contains(window.data()));
    // Posting the deferred delete must destroy the window, proving it does not stay alive hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// Escape closes the account window as it closes the other secondary windows. A name being typed
// is stored as the end of its editing stores it, whether Escape or the close button ends it; a
// window whose name is not being edited writes nothing.
TEST_F(AccountWindow, EscapeClosesTheWindowAndATypedNameIsStored)
{
    struct Row
    {
        const char *name;
        bool typing;
        bool escape; // else the close button
        const char *stored;
    };
    const Row rows[] = {
        { "Escape while the name is typed", true, true, "Ann Lee" },
        { "the close button while the name is typed", true, false, "Ann Lee" },
        { "Escape from the password button", false, true, "Ann" },
    };
    const auto title = [&] {
        return client->value(QStringLiteral("select title from %1 where uid = 'current_user'")
                                 .arg(User::meta().databaseTableName())).toString();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Resets the title each iteration, because the typing rows store "Ann Lee".
        ASSERT_TRUE(client->queue().sync([](Database &db) {
            return db.execute(QStringLiteral("update users set title = 'Ann' where uid = 'current_user'"));
        }).ok());
        QPointer<AccountViewMWC> window = new AccountViewMWC;
        SDMenuHelper::openController(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
        // The window must be active so the Escape key clicked below reaches it.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
        ASSERT_TRUE(waitUntil([&] { return window->loaded(); }));
        // By default focus is on the password button, which is the case where no name is being
        // typed.
        QWidget *focus = window->changePasswordButton();
        if (row.typing) {
            window->editingTitleActive();
            window->userTitle()->selectAll();
            QTest::keyClicks(window->userTitle(), QStringLiteral("Ann Lee"));
            focus = window->userTitle();
        } else {
            focus->setFocus();
        }
        // Waits for focus, because the key click goes to whichever widget is given here.
        ASSERT_TRUE(waitUntil([&] { return focus->hasFocus(); }));
        if (row.escape)
            QTest::keyClick(focus, Qt::Key_Escape);
        else
            window->close();
        drainEvents();
        // Either deleted already or at least hidden, depending on when the deferred delete runs.
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        EXPECT_FALSE(SDMenuHelper::controllers().contains(window.data()));
        // Ending the edit, by Escape or by closing, stores the typed name; without typing, 'Ann'
        // stays.
        EXPECT_TRUE(waitUntil([&] { return title() == QLatin1String(row.stored); })) << title().toStdString();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
}

// A secondary window is centred over the window it opens from and kept on its screen.
TEST(SecondaryWindowPlacement, CentredOverTheMainWindowAndKeptOnScreen)
{
    // A 1600x1000 screen at the origin.
    const QRect screen(0, 0, 1600, 1000);
    struct Row
    {
        const char *name;
        QRect over;
        QSize size;
        QPoint at;
    };
    // Worked examples. Centred: the centre of the window over is (800,550); a 400x300 window goes
    // to (600,400). Right: a centred left edge of 1100 would end at 1700, so x is clamped to
    // 1600-600 = 1000, while y = 250-100 = 150. Top: y = 50-200 = -150 is clamped to 0. A window
    // larger than the screen goes to its origin.
    const Row rows[] = {
        { "centred", QRect(300, 200, 1000, 700), QSize(400, 300), QPoint(600, 400) },
        { "would leave at the right", QRect(1200, 100, 400, 300), QSize(600, 200), QPoint(1000, 150) },
        { "would leave at the top", QRect(0, 0, 400, 100), QSize(200, 400), QPoint(100, 0) },
        { "bigger than the screen", QRect(0, 0, 400, 100), QSize(2000, 1200), QPoint(0, 0) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SDMenuHelper::centredOver(row.over, row.size, screen), row.at);
    }
}

} // namespace
} // namespace velmora::test
