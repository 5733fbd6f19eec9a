#include "Platform/LocalNotifications/DBusNotificationPresenter.h"

#include "NotificationTestSupport.h"
#include "Platform/LocalNotifications/FreedesktopNotificationCenter.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The notification daemon as the tests script it, exported on a private bus.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One recorded Notify call, field for field as the presenter sent it.
    struct Call
    {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    // The list GetCapabilities answers with. A test may replace it before startService, as the
    // no-markup test does by dropping body-markup.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("actions")};
    QList<Call> calls;
    // Ids start at 41 and rise by one for each Notify, so a test's first two notifications get 41
    // and 42.
    uint nextId = 41;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }

    // Appends the call and returns the next id. Every argument is kept only for the assertions;
    // replaces_id has no effect here.
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expire_timeout)
    {
        calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints,
                      expire_timeout});
        return nextId++;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &action_key);
    void NotificationClosed(uint id, uint reason);
};

// One bus daemon of our own for the whole suite: no desktop's notification daemon answers on
// it, and nothing is ever activated on demand.
class DBusPresenterTest : public ::testing::Test
{
protected:
    // Writes a session-type bus config that listens on a unix socket directory inside the temp dir
    // and allows any send or ownership. It then starts dbus-daemon without forking and reads the
    // address it prints on stdout. A failure at any step returns early and leaves s_address empty,
    // which makes every fixture test skip.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        const QString config = s_dir->filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig><type>session</type>"
                       "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" "
                       "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                       "</policy></busconfig>\n")
                       .arg(s_dir->path())
                       .toUtf8());
        file.close();

        s_daemon = std::make_unique<QProcess>();
        s_daemon->setProcessChannelMode(QProcess::SeparateChannels);
        s_daemon->start(daemon, {QStringLiteral("--config-file=") + config,
                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!s_daemon->waitForStarted(10000))
            return;
        QByteArray line;
        // Allows up to 10 seconds to read one whole line, polling in half-second steps, since the
        // address may arrive in pieces.
        QDeadlineTimer deadline(10000);
        while (!line.contains('\n') && !deadline.hasExpired()) {
            s_daemon->waitForReadyRead(500);
            line += s_daemon->readAllStandardOutput();
        }
        s_address = QString::fromUtf8(line).trimmed();
    }

    // Asks the daemon to stop and kills it if it is still running after 5 seconds. Only then is
    // the directory holding its socket removed.
    static void TearDownTestSuite()
    {
        if (s_daemon) {
            s_daemon->terminate();
            if (!s_daemon->waitForFinished(5000))
                s_daemon->kill();
            s_daemon->waitForFinished(5000);
        }
        s_daemon.reset();
        s_dir.reset();
    }

    void SetUp() override
    {
        if (s_address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // A counter gives each test its own connection names. QDBusConnection names are
        // process-wide, and connectToBus with a name already in use returns that earlier
        // connection.
        static int counter = 0;
        ++counter;
        m_clientName = QStringLiteral("client-%1").arg(counter);
        m_serverName = QStringLiteral("server-%1").arg(counter);
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(s_address, m_clientName));
        m_server = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(s_address, m_serverName));
        ASSERT_TRUE(m_client->isConnected());
        ASSERT_TRUE(m_server->isConnected());
    }

    void TearDown() override
    {
        m_client.reset();
        m_server.reset();
        // The names stay empty when SetUp skipped, so there is nothing to disconnect in that case.
        if (!m_clientName.isEmpty()) {
            QDBusConnection::disconnectFromBus(m_clientName);
            QDBusConnection::disconnectFromBus(m_serverName);
        }
    }

    void startService()
    {
        // Exports the fake's slots and signals at the standard object path and then takes the
        // service name. Until this runs, nothing on the bus answers for the service.
        ASSERT_TRUE(m_server->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                             &m_service,
                                             QDBusConnection::ExportAllSlots
                                                 | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(m_server->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::unique_ptr<QProcess> s_daemon;
    static inline QString s_address;

    QString m_clientName;
    QString m_serverName;
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_server;
    FakeNotificationService m_service;
};

TEST_F(DBusPresenterTest, NotifiesAsTheProgramAndRoutesOnlyItsOwnDefaultAction)
{
    startService();
    DBusNotificationPresenter presenter(*m_client, QStringLiteral("Open"));
    QSignalSpy activated(&presenter, &NotificationPresenter::activated);
    QSignalSpy closed(&presenter, &NotificationPresenter::closed);

    // The first notification is silent and has markup characters in both strings; the second is
    // loud and plain.
    const auto silent = presenter.show(QStringLiteral("Title <i>"),
                                       QStringLiteral("Call <b>Bob</b> & Alice > 3"), false);
    const auto loud = presenter.show(QString(), QStringLiteral("plain"), true);
    // Notify arrives asynchronously over the bus, so the test waits for both calls.
    ASSERT_TRUE(waitUntil([this] { return m_service.calls.size() == 2; }));

    const FakeNotificationService::Call &call = m_service.calls[0];
    EXPECT_EQ(call.appName, QStringLiteral("Velmora"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("Title <i>"));
    // Only the body is escaped, because the default capability list includes body-markup; the
    // summary is sent as given.
    EXPECT_EQ(call.body, QStringLiteral("Call &lt;b&gt;Bob&lt;/b&gt; &amp; Alice &gt; 3"));
    EXPECT_EQ(call.actions, (QStringList{"default", "Open"}));
    // Only the silent notification carries suppress-sound set to true; the loud one has no such
    // hint at all.
    EXPECT_EQ(call.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_FALSE(m_service.calls[1].hints.contains(QStringLiteral("suppress-sound")));

    // The ids the fake returned for the first and second Notify.
    const uint silentId = 41;
    const uint loudId = 42;
    // Other actions, other programs' notifications: ignored. The last signal marks the end.
    Q_EMIT m_service.ActionInvoked(silentId, QStringLiteral("snooze"));
    // Ids 7 and 8 were never issued to this presenter, so neither signal may reach the spies.
    Q_EMIT m_service.ActionInvoked(7, QStringLiteral("default"));
    Q_EMIT m_service.NotificationClosed(8, 2);
    Q_EMIT m_service.ActionInvoked(silentId, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated[0][0].value<NotificationPresenter::Handle>(), silent);
    EXPECT_EQ(closed.size(), 0);

    // Once 41 is closed, closed fires for it and a later default action on 41 yields nothing. The
    // activation of 42 then shows that the round is over: two activations in total and exactly one
    // close.
    Q_EMIT m_service.NotificationClosed(silentId, 2);
    Q_EMIT m_service.ActionInvoked(silentId, QStringLiteral("default"));
    Q_EMIT m_service.ActionInvoked(loudId, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return activated.size() == 2; }));
    EXPECT_EQ(activated[1][0].value<NotificationPresenter::Handle>(), loud);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].value<NotificationPresenter::Handle>(), silent);
}

TEST_F(DBusPresenterTest, BodyIsSentAsItStandsWhereTheServerShowsNoMarkup)
{
    // Without body-markup, the presenter must send the body unescaped.
    m_service.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    startService();
    DBusNotificationPresenter presenter(*m_client, QStringLiteral("Open"));

    presenter.show(QString(), QStringLiteral("a < b & c"), true);
    ASSERT_TRUE(waitUntil([this] { return m_service.calls.size() == 1; }));
    EXPECT_EQ(m_service.calls[0].body, QStringLiteral("a < b & c"));
}

TEST_F(DBusPresenterTest, ProbeAnswersWhetherTheServiceRuns)
{
    // Runs first without the service, then after startService on the same connections. Each round
    // builds a new presenter and waits for its asynchronous probe callback.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "absent");
        if (running)
            startService();
        DBusNotificationPresenter presenter(*m_client, QStringLiteral("Open"));
        std::optional<bool> available;
        presenter.probe([&available](bool a) { available = a; });
        ASSERT_TRUE(waitUntil([&available] { return available.has_value(); }));
        EXPECT_EQ(*available, running);
    }
}

TEST_F(DBusPresenterTest, AbsentServiceClosesEachNotificationAndWarnsOnce)
{
    // startService is never called, so each notification is closed with its own handle in the
    // order shown, and only one warning is logged for both.
    WarningLog warnings;
    DBusNotificationPresenter presenter(*m_client, QStringLiteral("Open"));
    QSignalSpy closed(&presenter, &NotificationPresenter::closed);

    const auto first = presenter.show(QString(), QStringLiteral("one"), true);
    const auto second = presenter.show(QString(), QStringLiteral("two"), true);
    ASSERT_TRUE(waitUntil([&] { return closed.size() == 2; }));
    EXPECT_EQ(closed[0][0].value<NotificationPresenter::Handle>(), first);
    EXPECT_EQ(closed[1][0].value<NotificationPresenter::Handle>(), second);
    EXPECT_EQ(warnings.messages.size(), 1) << warnings.messages.join('\n').toStdString();
}

TEST_F(DBusPresenterTest, ClickOnADueReminderReachesTheDelegateWithItsUserInfo)
{
    startService();
    // The trigger below, read in the clock's zone, falls on the clock's current UTC time, so the
    // reminder is due at once.
    FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC),
                    QTimeZone("Europe/Berlin"));
    FreedesktopNotificationCenter::Settings settings;
    // Reports the program as never in front for the whole test; under that setting the reminder is
    // expected to reach the service.
    settings.isInFront = [] { return false; };
    FreedesktopNotificationCenter centre(
        clock, std::make_unique<DBusNotificationPresenter>(*m_client, QStringLiteral("Open")),
        std::move(settings));
    RecordingDelegate delegate;
    centre.setDelegate(&delegate);

    NotificationRequest request;
    request.identifier = QStringLiteral("TASK-1");
    request.body = QStringLiteral("Ship <release> & celebrate");
    request.userInfo = {{QStringLiteral("uid"), QStringLiteral("TASK-1")}};
    request.trigger = {2024, 5, 1, 12, 0, 0}; // now, in Berlin
    centre.add(request);

    ASSERT_TRUE(waitUntil([this] { return m_service.calls.size() == 1; }));
    // The centre's body reaches the bus escaped, because the fake advertises body-markup.
    EXPECT_EQ(m_service.calls[0].body, QStringLiteral("Ship &lt;release&gt; &amp; celebrate"));

    // 41 is the first id the fake hands out, so this clicks the one reminder.
    Q_EMIT m_service.ActionInvoked(41, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&delegate] { return delegate.clicked.size() == 1; }));
    EXPECT_EQ(delegate.clicked[0].userInfo.value(QStringLiteral("uid")).toString(),
              QStringLiteral("TASK-1"));
    // The delegate is declared after the centre and so is destroyed first; it is unset here before
    // either goes out of scope.
    centre.setDelegate(nullptr);
}

TEST(DBusNotificationPresenter, EscapesTheMarkupCharacters)
{
    struct Row
    {
        const char *name;
        QString text;
        QString escaped;
    };
    // Only <, > and & are replaced. Quotes, non-ASCII letters and existing entities pass through,
    // so &amp; becomes &amp;amp;.
    const Row rows[] = {
        {"Plain", QStringLiteral("Buy milk"), QStringLiteral("Buy milk")},
        {"Empty", QString(), QString()},
        {"Tags", QStringLiteral("<b>x</b>"), QStringLiteral("&lt;b&gt;x&lt;/b&gt;")},
        {"Link", QStringLiteral("<a href=\"http://e.x\">y</a>"),
         QStringLiteral("&lt;a href=\"http://e.x\"&gt;y&lt;/a&gt;")},
        {"Ampersand", QStringLiteral("R&D"), QStringLiteral("R&amp;D")},
        {"AlreadyAnEntity", QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {"NonAscii", QStringLiteral("Ärger < Ölpreis"), QStringLiteral("Ärger &lt; Ölpreis")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DBusNotificationPresenter::escapeMarkup(row.text), row.escaped);
    }
}

} // namespace

#include "DBusNotificationPresenterTest.moc"
