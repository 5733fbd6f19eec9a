/*
 * Tests the help window: sending a message to support, opening help pages, mailing the logs with
 * their diagnostics, its language, layout and Escape key, and the diagnostics text about pending
 * reminders. The fixture runs a QHttpServer on loopback whose /api2.0 route answers with the
 * fixture's `status` and records each body and query, plus a bare TCP server that reads a request
 * and hangs up. makeWindow connects the window to these servers and to recording mail, alert and
 * browser fakes, with `secret` read each time it is asked for. Table tests clear the recording
 * lists and set `status` and `secret` per row before building a fresh window.
 */
#include "Controls/MSDCustomTextView.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Help/SDHelpViewMWC.h"
#include "ViewControllers/Help/SupportDiagnostics.h"
#include "ViewControllers/Help/SupportMessageSender.h"
#include "support/EventLoop.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingMailComposer.h"
#include "support/ScreenshotHarness.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Form fields as a form decoder reads them: "+" is a space, the rest percent-decoded.
QMap<QString, QString> decodeForm(const QByteArray &body)
{
    // Only values are decoded; keys are taken as they stand, enough for the plain field names the
    // window sends.
    QMap<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QByteArray value = pair.mid(equals + 1);
        // "+" becomes a space before percent-decoding, so an encoded plus survives: "a%2Bb+c"
        // turns into "a%2Bb c", then "a+b c".
        value.replace('+', ' ');
        fields.insert(QString::fromUtf8(pair.left(equals)),
                      QUrl::fromPercentEncoding(value));
    }
    return fields;
}

// The help window against a loopback web site, with recording alerts, mail and browser.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The login stored here is what the form's email field must carry (see
        // FormFieldsArriveWhole).
        settings.setValue(QStringLiteral("x+y@example.com"), SETTINGS_KEY::Login);
        // listen returns 0 on failure, which the next assertion catches.
        port = http.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        http.route(QStringLiteral("/api2.0"), [this](const QHttpServerRequest &request) {
            requests << request.body();
            queries << request.url().query();
            QHttpServerResponse response(status);
            // On a 307 the answer points to /elsewhere on the same server, so a client that
            // followed it would show up in `redirected`.
            if (status == QHttpServerResponse::StatusCode::TemporaryRedirect)
                response.addHeader("Location", site().toUtf8() + "elsewhere");
            return response;
        });
        // Records anything posted after a redirect; the tests expect this list to stay empty.
        http.route(QStringLiteral("/elsewhere"), [this](const QHttpServerRequest &request) {
            redirected << request.body();
            return QHttpServerResponse(QHttpServerResponse::StatusCode::Ok);
        });
        // Accepts, reads the request and hangs up without an answer.
        ASSERT_TRUE(dropping.listen(QHostAddress::LocalHost));
        // The dropping server gives the client a connection error rather than any HTTP status.
        QObject::connect(&dropping, &QTcpServer::newConnection, &dropping, [this] {
            QTcpSocket *socket = dropping.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                requests << socket->readAll();
                // abort resets the connection at once, with no response written.
                socket->abort();
                socket->deleteLater();
            });
        });
    }

    // The site is a parameter so a test can point the window at the dropping server, a
    // non-loopback http address or a non-web scheme.
    std::unique_ptr<SDHelpViewMWC> makeWindow(const QString &site)
    {
        SDHelpViewMWC::Services services;
        services.settings = &settings;
        services.network = &network;
        services.mail = &mail;
        services.siteUrl = site;
        services.supportMailbox = QStringLiteral("support@velmora.example");
        // The lambda reads `secret` when the window asks, so a row that resets it to nullopt
        // produces a build without a key.
        services.supportSecret = [this] { return secret; };
        services.openUrl = [this](const QUrl &url) { opened << url; };
        // Answers at once with two table names, which the log test expects as the last line of the
        // user info file.
        services.gatherState = [](std::function<void(SupportDiagnostics::State)> done) {
            SupportDiagnostics::State state;
            state.tablesInDatabase = { QStringLiteral("tasks"), QStringLiteral("users") };
            done(state);
        };
        // Both paths lie in the temporary directory; the user info file is in a "logs"
        // subdirectory of it.
        services.logFilePath = dir.filePath(QStringLiteral("logFile.log"));
        services.userInfoPath = dir.filePath(QStringLiteral("logs/userInfo.log"));
        return std::make_unique<SDHelpViewMWC>(std::move(services));
    }

    // Loopback with the port the server got, ending in "/" so paths can be appended.
    QString site() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QTemporaryDir dir;
    SDUserDefaults settings { QString(), nullptr, Clock::system() };
    QHttpServer http;
    QTcpServer dropping;
    quint16 port = 0;
    // What /api2.0 answers; each row of the first test sets it.
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;
    QList<QByteArray> requests;
    QList<QByteArray> redirected;
    QStringList queries;
    QNetworkAccessManager network;
    test::RecordingMailComposer mail;
    test::RecordingAlertPresenter alerts;
    // nullopt stands for a build that has no support key.
    std::optional<QString> secret = QStringLiteral("0123456789abcdef0123456789abcdef");
    QList<QUrl> opened;
};

TEST_F(HelpTest, MessageToSupportSucceedsOnlyOnHttp200AndKeepsTheTextOtherwise)
{
    enum class Server { Ok, Error500, Redirect, Drop, NoKey };
    static constexpr const char *kRefused = "The support service did not take your message. "
                                            "Your text is kept: try again later or use “Send "
                                            "logs by e-mail”.";
    struct Row
    {
        const char *name;
        Server server;
        bool ok;
        const char *alert;
        bool textKept;
    };
    const Row rows[] = {
        { "200: success, then the form empties", Server::Ok, true, "All done!", false },
        // The site answered: the connection is fine, the site did not take the message.
        { "500: refused, text kept", Server::Error500, false, kRefused, true },
        { "307 elsewhere: refused, the form is not posted there", Server::Redirect, false,
          kRefused, true },
        { "dropped connection: error, text kept", Server::Drop, false,
          "Your message could not be sent. Check your internet connection and try again.", true },
        // Nothing went near the network: the build has no key, and the e-mail is the way.
        { "no support key: nothing sent, the e-mail offered", Server::NoKey, false,
          "This version of Velmora cannot send messages to support. Use “Send logs by e-mail” "
          "to write to support@velmora.example from your mail program.", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        alerts.requests.clear();
        redirected.clear();
        // The answer of /api2.0 for this row: 500, 307 or 200; the drop and no-key rows leave it
        // at 200.
        status = row.server == Server::Error500
                   ? QHttpServerResponse::StatusCode::InternalServerError
                 : row.server == Server::Redirect ? QHttpServerResponse::StatusCode::TemporaryRedirect
                                                  : QHttpServerResponse::StatusCode::Ok;
        secret = row.server == Server::NoKey ? std::nullopt
                                             : std::optional(QStringLiteral("0123456789abcdef0123456789abcdef"));
        // Only the drop row talks to the server that hangs up; every other row uses the HTTP
        // server.
        const QString target = row.server == Server::Drop
                                   ? QStringLiteral("http://127.0.0.1:%1/").arg(dropping.serverPort())
                                   : site();
        auto window = makeWindow(target);
        // troubleSent carries whether the message went through.
        QSignalSpy answered(window.get(), &SDHelpViewMWC::troubleSent);
        window->helpTextField()->setPlainText(QStringLiteral("a+b & c=d"));
        QTest::mouseClick(window->sendButton(), Qt::LeftButton);
        // The signal may already have fired during the click, as when no key means nothing is
        // sent, so a count above zero counts as answered without waiting.
        ASSERT_TRUE(answered.count() > 0 || answered.wait(15000));
        EXPECT_EQ(answered.first().first().toBool(), row.ok);
        // Each outcome, success included, shows exactly one alert.
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(alerts.requests.first().messageText, QString::fromUtf8(row.alert));
        EXPECT_EQ(window->helpTextField()->toPlainText(),
                  row.textKept ? QStringLiteral("a+b & c=d") : QString());
        // The send button is usable again after every outcome, so the user can retry.
        EXPECT_TRUE(window->sendButton()->isEnabled());
        if (row.server == Server::NoKey)
            EXPECT_TRUE(requests.isEmpty());
        else
            EXPECT_FALSE(requests.isEmpty());
        // Nothing reaches /elsewhere, so the redirect row shows that the form is never posted to
        // the Location it is given.
        EXPECT_TRUE(redirected.isEmpty());
    }
}

TEST_F(HelpTest, FormFieldsArriveWhole)
{
    auto window = makeWindow(site());
    QSignalSpy answered(window.get(), &SDHelpViewMWC::troubleSent);
    // The text mixes "+", "&", "=", an escape-like "%20" and a non-ASCII letter, each of which
    // must arrive unchanged after form encoding.
    window->helpTextField()->setPlainText(QStringLiteral("a+b & c=d%20é"));
    window->sendTrouble();
    ASSERT_TRUE(answered.wait(15000));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(queries.first(), QStringLiteral("module=mail&action=sendtosupport"));
    const QMap<QString, QString> fields = decodeForm(requests.first());
    // QMap returns its keys sorted, so this checks the set of fields, not the order they were sent
    // in.
    EXPECT_EQ(fields.keys(), (QStringList { "email", "message", "secret" }));
    EXPECT_EQ(fields.value("secret"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(fields.value("email"), QStringLiteral("x+y@example.com"));
    const QString message = fields.value("message");
    // The typed text comes first, unchanged, followed by the device and platform lines.
    EXPECT_TRUE(message.startsWith(QStringLiteral("a+b & c=d%20é\nDevice – MacOS Devise\nPlatform – ")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QLatin1Char('\n')));
    // Six newlines in all, the last ending the message.
    EXPECT_EQ(message.count(QLatin1Char('\n')), 6);
}

TEST_F(HelpTest, OnlySecureOrLoopbackAddressesAreUsed)
{
    // A plain http address that is not loopback gives an invalid endpoint; an https one gets the
    // api2.0 path and the mail query.
    EXPECT_FALSE(SupportMessageSender::endpoint(QStringLiteral("http://support.velmora.example/")).isValid());
    EXPECT_EQ(SupportMessageSender::endpoint(QStringLiteral("https://velmora.example")).toString(),
              QStringLiteral("https://velmora.example/api2.0?module=mail&action=sendtosupport"));
    auto window = makeWindow(QStringLiteral("http://support.velmora.example/"));
    QSignalSpy answered(window.get(), &SDHelpViewMWC::troubleSent);
    // With no usable endpoint the window still answers, with false, and points the user to e-mail.
    window->sendTrouble();
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_FALSE(answered.first().first().toBool());
    // Nothing reached the network: the build's address is the cause, and the e-mail the way.
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_TRUE(alerts.requests.first().messageText.startsWith(
        QStringLiteral("This version of Velmora cannot send messages to support.")));
}

TEST_F(HelpTest, HelpPagesOpenInTheBrowser)
{
    // The help page URL is the site's apptolink with the page and language in the query.
    EXPECT_EQ(SDHelpViewMWC::pageUrl(QStringLiteral("https://velmora.example/"), "help", "en").toString(),
              QStringLiteral("https://velmora.example/apptolink?action=help&language=en&amp;product=ios"));
    // Schemes other than the web ones give an invalid URL.
    EXPECT_FALSE(SDHelpViewMWC::pageUrl(QStringLiteral("ftp://velmora.example/"), "help", "en").isValid());
    EXPECT_FALSE(SDHelpViewMWC::pageUrl(QStringLiteral("file:///etc/"), "help", "en").isValid());
    auto window = makeWindow(QStringLiteral("https://velmora.example/"));
    // Both clicks go through the openUrl hook, which records the URLs instead of starting a
    // browser.
    window->spravochniyClicked();
    window->sluzbaHelpClicked();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.at(0).toString().contains(QStringLiteral("action=help&language=en&amp;product=ios")));
    EXPECT_TRUE(opened.at(1).toString().contains(QStringLiteral("action=contacts")));
}

TEST_F(HelpTest, LogMailAttachesTheLogAndDiagnosticsWithoutSecrets)
{
    // The log file sits at the path makeWindow passes, so the mail must attach it.
    const QString logFile = dir.filePath(QStringLiteral("logFile.log"));
    {
        QFile file(logFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a log line\n");
    }
    const struct
    {
        SETTINGS_KEY key;
        const char *value;
    } secrets[] = {
        { SETTINGS_KEY::Password, "hunter2-password" },
        { SETTINGS_KEY::uidSession, "SESSION-1234" },
        { SETTINGS_KEY::uniqueAppleIDIdentifier, "apple-000111" },
        { SETTINGS_KEY::clientUidForEvents, "client-events-42" },
        { SETTINGS_KEY::cidIdentificator, "cid-77" },
    };
    // Each secret is put into the settings so the diagnostics would show it if they copied that
    // key.
    for (const auto &entry : secrets)
        settings.setValue(QString::fromLatin1(entry.value), entry.key);

    struct Row
    {
        const char *name;
        bool available;
        bool ok;
    };
    const Row rows[] = { { "mail program present", true, true }, { "no mail program", false, false } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        mail.available = row.available;
        mail.messages.clear();
        alerts.requests.clear();
        auto window = makeWindow(site());
        QSignalSpy handled(window.get(), &SDHelpViewMWC::logsHandled);
        QTest::mouseClick(window->logsButton(), Qt::LeftButton);
        // logsHandled may fire during the click when no mail program is present, so an earlier
        // emission counts.
        ASSERT_TRUE(handled.count() > 0 || handled.wait(5000));
        EXPECT_EQ(handled.first().first().toBool(), row.ok);
        const QString userInfo = dir.filePath(QStringLiteral("logs/userInfo.log"));
        QFile written(userInfo);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // None of the stored secret values may appear anywhere in the written diagnostics.
        for (const auto &entry : secrets)
            EXPECT_FALSE(text.contains(QString::fromLatin1(entry.value))) << entry.value;
        EXPECT_FALSE(text.contains(QStringLiteral("\nPassword:")));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Login: x+y@example.com\n")));
        // Unset values are written as "Null" rather than left out.
        EXPECT_TRUE(text.contains(QStringLiteral("\npushNotificationToken: Null\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("\nsyncSessionUid: Null\n")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("tablesInDatabase: [\"tasks\", \"users\"]")));
        if (row.ok) {
            ASSERT_EQ(mail.messages.size(), 1);
            EXPECT_EQ(mail.messages.first().subject, QStringLiteral("Send logs from Velmora"));
            // The user info file is attached first, then the log.
            EXPECT_EQ(mail.messages.first().attachments, (QStringList { userInfo, logFile }));
            EXPECT_TRUE(alerts.requests.isEmpty());
        } else {
            EXPECT_TRUE(mail.messages.isEmpty());
            ASSERT_EQ(alerts.requests.size(), 1);
            EXPECT_EQ(alerts.requests.first().messageText, QStringLiteral("Error sending log files"));
        }
    }
}

// Every text of the window comes from the language tables: in Russian no English is left.
TEST_F(HelpTest, EveryTextIsInTheInterfaceLanguage)
{
    test::withLanguage(QStringLiteral("ru"), [&] {
        auto window = makeWindow(site());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Справка"));
        // Any Latin letter in a button or label means a text was not translated.
        const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QStringList texts;
        for (const QPushButton *button : window->findChildren<QPushButton *>())
            texts << button->text();
        for (const QLabel *label : window->findChildren<QLabel *>())
            texts << label->text();
        // At least six texts, so the check above cannot pass because nothing was found.
        EXPECT_GE(texts.size(), 6);
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(latin)) << text.toStdString();
        EXPECT_EQ(window->logsButton()->text(), QStringLiteral("Отправить журналы по почте"));
    });
}

TEST_F(HelpTest, Pictures)
{
    // Writes the window's pictures, then checks the layout on a separately rendered window.
    const test::Screenshots shots = test::writeScreenshots(QStringLiteral("help"),
        QStringLiteral("window"), QStringLiteral("empty"), SDHelpViewMWC::kWindowSize,
        [this] { return makeWindow(site()); });
    ASSERT_FALSE(shots.en.isNull());
    auto window = makeWindow(site());
    test::renderWidget(*window, SDHelpViewMWC::kWindowSize);
    // mapTo gives the field's rectangle in the window's coordinates, so both rectangles can be
    // compared with the window's.
    const QRect field(window->helpTextField()->mapTo(window.get(), QPoint(0, 0)),
                      window->helpTextField()->size());
    const QRect send(window->sendButton()->mapTo(window.get(), QPoint(0, 0)),
                     window->sendButton()->size());
    EXPECT_TRUE(window->rect().contains(field));
    EXPECT_TRUE(window->rect().contains(send));
    // The send button lies wholly below the message field.
    EXPECT_GT(send.top(), field.bottom());
    EXPECT_GE(field.height(), 150);
}

} // namespace

namespace {

// The diagnostics list the reminders waiting and the program's notification authorisation, as
// the notification centre reports them; a centre that never answers the authorisation still
// gives the reminders, without that line.
// Escape closes the help window from the message field, as the other secondary windows close.
TEST_F(HelpTest, EscapeClosesTheWindow)
{
    auto window = makeWindow(site());
    window->show();
    // Key events reach the field only once the window is exposed and active, hence both waits
    // before focusing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->helpTextField()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return window->helpTextField()->hasFocus(); }));
    // Text is typed first, so Escape closes the window even while the field holds a message.
    QTest::keyClicks(window->helpTextField(), QStringLiteral("Hello"));
    QTest::keyClick(window->helpTextField(), Qt::Key_Escape);
    // The close may be handled through queued events, so they are drained before checking
    // visibility.
    test::drainEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST(SupportDiagnosticsTest, TheRemindersWaitingAndTheAuthorisationAreListed)
{
    struct Row
    {
        const char *name;
        // An empty optional makes the fake centre never answer the authorisation question.
        std::optional<NotificationAuthorizationStatus> answer; // none: never answers
        const char *line;
    };
    const Row rows[] = {
        { "authorised", NotificationAuthorizationStatus::Authorized, "authorizationStatusLocalNotification: .authorized\n" },
        { "never asked", NotificationAuthorizationStatus::NotDetermined, "authorizationStatusLocalNotification: .notDetermined\n" },
        { "no answer", std::nullopt, nullptr },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::FakeUserNotificationCenter center;
        if (row.answer)
            center.setAuthorizationStatusAnswer(*row.answer);
        else
            center.setAnswersAuthorizationStatus(false);
        // Two pending reminders; the second is a copy of the first with a new identifier and body.
        NotificationRequest call;
        call.identifier = QStringLiteral("R1");
        call.body = QStringLiteral("Call Ann");
        center.add(call);
        NotificationRequest report = call;
        report.identifier = QStringLiteral("R2");
        report.body = QStringLiteral("Send the report");
        center.add(report);

        std::optional<SupportDiagnostics::State> gathered;
        SupportDiagnostics::addNotificationState(&center, {},
            [&](SupportDiagnostics::State state) { gathered = std::move(state); }, 200);
        // In the "no answer" row this still finishes: the diagnostics are delivered without the
        // authorisation.
        ASSERT_TRUE(test::waitUntil([&] { return gathered.has_value(); }));
        SDUserDefaults settings(QString(), nullptr, Clock::system());
        const QString text = SupportDiagnostics::text(settings, *gathered);
        // Each reminder is listed as identifier and body, separated by "  |", with a blank line
        // after the list.
        EXPECT_TRUE(text.contains(QStringLiteral("LocalNotificationsPending:    R1: Call Ann  |\n   R2: Send the report  |\n\n")))
            << text.toStdString();
        // The authorisation line appears exactly when the centre answered.
        EXPECT_EQ(text.contains(QStringLiteral("authorizationStatusLocalNotification")), row.line != nullptr);
        if (row.line) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(row.line)));
        }
    }
}

// The message field's placeholder is drawn in the system font at 15 and a mid grey.
TEST(SupportDiagnosticsTest, ThePlaceholderIsFifteenPointsInMidGrey)
{
    SDUserDefaults settings(QString(), nullptr, Clock::system());
    SDHelpViewMWC::Services services;
    // Only settings are given; the other services keep their defaults, enough to build the window
    // and read its field.
    services.settings = &settings;
    SDHelpViewMWC window(std::move(services));
    const MSDCustomTextView *field = window.helpTextField();
    EXPECT_FALSE(field->placeholderText().isEmpty());
    // The field's font uses the window's placeholder pixel size.
    EXPECT_EQ(field->font().pixelSize(), SDHelpViewMWC::kPlaceholderPixelSize);
    // The placeholder colour is a grey with each channel at 0.6.
    EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), QColor::fromRgbF(0.6f, 0.6f, 0.6f));
}

} // namespace
