/*
 * Checks the JSON bodies that the session, user and password request messages build, and how their
 * replies are read. The body tests build a message, parse its JSON string with messageBodyOf and
 * compare the result with an expected object. The reply tests queue a FakeReply on the fixture's
 * server under the action name, send the request and check either the outcome's error or the typed
 * reply. Settings in `defaults` and the application version are set for each case, because the
 * expected bodies depend on them. SetUp stops each test early when the SoapFixture is not ready.
 */
#include "SyncTestSupport.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Sync/SDChangePasswordRequestJSON.h"
#include "Core/Sync/SDCreateSessionRequestJSON.h"
#include "Core/Sync/SDCreateSessionResponseJSON.h"
#include "Core/Sync/SDCreateUserRequestJSON.h"
#include "Core/Sync/SDCreateUserResponseJSON.h"
#include "Core/Sync/SDSoapClientInfo.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Sync/SDVerifyUserRequestJSON.h"

#include <QCoreApplication>
#include <QLocale>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

// If the message has no JSON string, or the string is not an object, the result is an empty
// object. The comparison then fails without stopping the loop.
QJsonObject messageBodyOf(const SDSoapRequestJSON &message)
{
    EXPECT_TRUE(message.jsonString());
    return QJsonDocument::fromJson(message.jsonString().value_or(QString()).toUtf8()).object();
}

// Pairs are inserted in order, and insert replaces, so a repeated key keeps its last value.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto &[k, v] : pairs)
        o.insert(k, v);
    return o;
}

// The keys every VerifyUser body carries besides the credentials.
QJsonObject withClientInfo(QJsonObject body)
{
    // These are the values the test environment's client info reports. They are the same for every
    // case.
    body.insert(QStringLiteral("system_name"), QStringLiteral("macos"));
    body.insert(QStringLiteral("system_version"), QStringLiteral("testMacSystemVersion"));
    body.insert(QStringLiteral("device"), QStringLiteral("testMacModel"));
    body.insert(QStringLiteral("language"), SDLocalization::localizedStringForKey(
                                                QStringLiteral("STR_LANGUAGE")));
    // system_language and app_version are expected only when SDSoapClientInfo reports them. This
    // lets one table hold for both application versions the VerifyUser test sets.
    if (const auto language = SDSoapClientInfo::systemLanguage())
        body.insert(QStringLiteral("system_language"), *language);
    if (const auto version = SDSoapClientInfo::appVersion())
        body.insert(QStringLiteral("app_version"), *version);
    return body;
}

class MessageTest : public ::testing::Test, public SoapFixture
{
protected:
    // Asserting here ends a test at once when the fixture could not be prepared.
    void SetUp() override { ASSERT_TRUE(ready()); }
};

// Keeps the application version of one test.
class AppVersion
{
public:
    // The previous version is saved before the new one is set, and the destructor restores it. A
    // version set for one case therefore does not reach later cases, even when an ASSERT returns
    // early.
    explicit AppVersion(const QString &version) : m_saved(QCoreApplication::applicationVersion())
    {
        QCoreApplication::setApplicationVersion(version);
    }
    ~AppVersion() { QCoreApplication::setApplicationVersion(m_saved); }

private:
    QString m_saved;
};

} // namespace

TEST_F(MessageTest, CreateSessionBody)
{
    struct Case
    {
        const char *name;
        std::optional<QString> login, password, appleID;
        QJsonObject body;
    };
    const QString me = QStringLiteral("me@x.org");
    const QString pw = QStringLiteral("pw-1");
    const QString apple = QStringLiteral("apple-1");
    // A password sends name and password, or just password when there is no login. appleid is sent
    // only when there is no password, as the fourth row shows. A login alone, or nothing, gives an
    // empty body.
    const Case cases[] = {
        {"login and password", me, pw, {},
         obj({{QStringLiteral("name"), me}, {QStringLiteral("password"), pw}})},
        {"password without a login", {}, pw, {}, obj({{QStringLiteral("password"), pw}})},
        {"Apple ID", {}, {}, apple, obj({{QStringLiteral("appleid"), apple}})},
        {"a password wins over an Apple ID", me, pw, apple,
         obj({{QStringLiteral("name"), me}, {QStringLiteral("password"), pw}})},
        {"a login alone", me, {}, {}, QJsonObject()},
        {"nothing", {}, {}, {}, QJsonObject()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        SDCreateSessionRequestJSON message(row.login, row.password, row.appleID, context);
        EXPECT_EQ(message.soapAction(), QStringLiteral("CreateSession"));
        EXPECT_EQ(messageBodyOf(message), row.body);
    }
}

TEST_F(MessageTest, VerifyUserBody)
{
    struct Case
    {
        const char *name;
        std::optional<QString> session;
        std::optional<QString> storedLogin, storedPassword;
        std::optional<QString> fallbackLogin, fallbackPassword; // the settings
        QJsonObject credentials;
    };
    const QString me = QStringLiteral("me@x.org");
    // A non-empty session sends only str_uid_session, even when credentials are stored. An empty
    // QString counts as no session. With nothing stored, the fallbacks are "FailLogin" and
    // "NoStoredPswd" unless the settings provide others.
    const Case cases[] = {
        {"a session id sends neither name nor password", QStringLiteral("S-1"), me,
         QStringLiteral("pw"), {}, {}, obj({{QStringLiteral("str_uid_session"), QStringLiteral("S-1")}})},
        {"no session id: the stored credentials", {}, me, QStringLiteral("pw"), {}, {},
         obj({{QStringLiteral("name"), me}, {QStringLiteral("password"), QStringLiteral("pw")}})},
        {"an empty session id counts as none", QString(), me, QStringLiteral("pw"), {}, {},
         obj({{QStringLiteral("name"), me}, {QStringLiteral("password"), QStringLiteral("pw")}})},
        {"nothing stored: the fallbacks", {}, {}, {}, {}, {},
         obj({{QStringLiteral("name"), QStringLiteral("FailLogin")},
              {QStringLiteral("password"), QStringLiteral("NoStoredPswd")}})},
        {"fallbacks from the settings", {}, {}, {}, QStringLiteral("Nobody"),
         QStringLiteral("Placeholder"),
         obj({{QStringLiteral("name"), QStringLiteral("Nobody")},
              {QStringLiteral("password"), QStringLiteral("Placeholder")}})},
    };
    EXPECT_EQ(QString(SDSoapClientInfo::kDefaultFallbackPassword).size(), 12);
    // Each case runs once with an empty application version and once with "2.5.1". withClientInfo
    // adapts the app_version it expects.
    for (const QString &appVersion : {QString(), QStringLiteral("2.5.1")}) {
        AppVersion version(appVersion);
        for (const Case &row : cases) {
            SCOPED_TRACE(row.name);
            // Every setting is written on every row, as an empty QVariant where the row has no
            // value, so nothing stored for the previous row carries over.
            defaults.setLogin(std::nullopt);
            defaults.setValue(row.storedLogin ? QVariant(*row.storedLogin) : QVariant(), K::Login);
            defaults.setValue(row.storedPassword ? QVariant(*row.storedPassword) : QVariant(),
                              K::Password);
            defaults.setValue(row.fallbackLogin ? QVariant(*row.fallbackLogin) : QVariant(),
                              K::syncFallbackLogin);
            defaults.setValue(row.fallbackPassword ? QVariant(*row.fallbackPassword) : QVariant(),
                              K::syncFallbackPassword);
            // Only the session comes from the row. The expected bodies show that the credentials
            // are then read from the settings just written.
            SDVerifyUserRequestJSON message(row.session, std::nullopt, std::nullopt, context);
            EXPECT_EQ(message.soapAction(), QStringLiteral("VerifyUser"));
            EXPECT_EQ(messageBodyOf(message), withClientInfo(row.credentials));
        }
    }
}

TEST_F(MessageTest, CreateUserBody)
{
    struct Case
    {
        const char *name;
        std::optional<QString> userName, password, appleID, cid, version;
        QJsonObject extra; // besides "email", "system_name" and "language"
    };
    const QString pw = QStringLiteral("pw-1");
    // CID comes from the cidIdentificator setting. When it is missing or empty the application
    // version is sent instead, and with neither there is no CID key. The "+100", "g" and "f"
    // arguments appear in no expected body.
    const Case cases[] = {
        {"e-mail registration", QStringLiteral("Me"), pw, {}, QStringLiteral("CID-7"), {},
         obj({{QStringLiteral("username"), QStringLiteral("Me")},
              {QStringLiteral("password"), pw},
              {QStringLiteral("CID"), QStringLiteral("CID-7")}})},
        {"Sign in with Apple", {}, {}, QStringLiteral("apple-1"), QStringLiteral("CID-7"), {},
         obj({{QStringLiteral("appleid"), QStringLiteral("apple-1")},
              {QStringLiteral("CID"), QStringLiteral("CID-7")}})},
        {"no CID stored: the version", {}, pw, {}, {}, QStringLiteral("2.5.1"),
         obj({{QStringLiteral("password"), pw}, {QStringLiteral("CID"), QStringLiteral("2.5.1")}})},
        {"an empty CID: the version", {}, pw, {}, QString(), QStringLiteral("2.5.1"),
         obj({{QStringLiteral("password"), pw}, {QStringLiteral("CID"), QStringLiteral("2.5.1")}})},
        {"neither: no CID", {}, pw, {}, {}, {}, obj({{QStringLiteral("password"), pw}})},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The version is set for every row, empty when the row has none, so the fallback case
        // cannot see an earlier row's version.
        AppVersion version(row.version.value_or(QString()));
        defaults.setValue(row.cid ? QVariant(*row.cid) : QVariant(), K::cidIdentificator);
        SDCreateUserRequestJSON message(row.userName, QStringLiteral("+100"),
                                        QStringLiteral("new@x.org"), row.password,
                                        QStringLiteral("g"), QStringLiteral("f"), row.appleID,
                                        context);
        // Each expected body starts from the row's extra keys and adds the three keys every
        // CreateUser body carries.
        QJsonObject expected = row.extra;
        expected.insert(QStringLiteral("email"), QStringLiteral("new@x.org"));
        expected.insert(QStringLiteral("system_name"), QStringLiteral("macos"));
        expected.insert(QStringLiteral("language"),
                        SDLocalization::localizedStringForKey(QStringLiteral("STR_LANGUAGE")));
        EXPECT_EQ(message.soapAction(), QStringLiteral("CreateUser"));
        EXPECT_EQ(messageBodyOf(message), expected);
    }
}

TEST_F(MessageTest, ChangePasswordBody)
{
    SDChangePasswordRequestJSON message(QStringLiteral("me@x.org"), QStringLiteral("old-1"),
                                        QStringLiteral("new-1"), context);
    EXPECT_EQ(message.soapAction(), QStringLiteral("ChangePassword"));
    EXPECT_EQ(messageBodyOf(message), obj({{QStringLiteral("name"), QStringLiteral("me@x.org")},
                                    {QStringLiteral("old_password"), QStringLiteral("old-1")},
                                    {QStringLiteral("new_password"), QStringLiteral("new-1")}}));
}

TEST_F(MessageTest, CreateSessionReply)
{
    struct Case
    {
        const char *name;
        QJsonObject reply;
        std::optional<QString> session; // none: refused
    };
    // Only a non-empty string uid_session is accepted. A number, an empty string or a missing key
    // each yield the same error and store no session. error_code 0 in the first row does not count
    // as a failure.
    const Case cases[] = {
        {"session id", obj({{QStringLiteral("error_code"), 0}, {QStringLiteral("uid_session"), QStringLiteral("S-9")}}),
         QStringLiteral("S-9")},
        {"session id as a number", obj({{QStringLiteral("uid_session"), 12345}}), {}},
        {"empty session id", obj({{QStringLiteral("uid_session"), QString()}}), {}},
        {"no session id", obj({{QStringLiteral("error_code"), 0}}), {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // `sessions` is cleared so each row sees only the session its own reply stored.
        sessions.clear();
        server.enqueue(QStringLiteral("CreateSession"), FakeReply::json(row.reply));
        const SendOutcome o = send(std::make_shared<SDCreateSessionRequestJSON>(
            QStringLiteral("me@x.org"), QStringLiteral("pw"), std::nullopt, context));
        if (row.session) {
            ASSERT_FALSE(o.error);
            auto reply = std::dynamic_pointer_cast<SDCreateSessionResponseJSON>(o.reply);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->uid_session(), row.session);
            EXPECT_EQ(sessions, QStringList{*row.session});
        } else {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->domain, QStringLiteral("SDCreateSessionResponse"));
            EXPECT_EQ(o.error->code, 1);
            EXPECT_EQ(o.error->detail, QStringLiteral("Missed uid_session"));
            EXPECT_TRUE(sessions.isEmpty());
        }
    }
}

TEST_F(MessageTest, CreateUserReply)
{
    struct Case
    {
        const char *name;
        QJsonObject reply;
        std::optional<QString> password, name_, email, session;
        std::optional<int> code;
    };
    // name, e-mail and session are read only when login is a string, but the password is read
    // regardless, as the second row shows. A numeric login leaves everything absent. error_code 10
    // becomes an error carrying the localized user-exists text.
    const Case cases[] = {
        {"everything", obj({{QStringLiteral("login"), QStringLiteral("a@x.org")},
                            {QStringLiteral("name"), QStringLiteral("A")},
                            {QStringLiteral("password"), QStringLiteral("pw")},
                            {QStringLiteral("uid_session"), QStringLiteral("S")}}),
         QStringLiteral("pw"), QStringLiteral("A"), QStringLiteral("a@x.org"), QStringLiteral("S"), {}},
        {"no login: no name, e-mail or session",
         obj({{QStringLiteral("name"), QStringLiteral("A")},
              {QStringLiteral("password"), QStringLiteral("pw")},
              {QStringLiteral("uid_session"), QStringLiteral("S")}}),
         QStringLiteral("pw"), {}, {}, {}, {}},
        {"login as a number is no login", obj({{QStringLiteral("login"), 5}, {QStringLiteral("name"), QStringLiteral("A")}}),
         {}, {}, {}, {}, {}},
        {"the user exists", obj({{QStringLiteral("error_code"), 10}, {QStringLiteral("login"), QStringLiteral("a@x.org")}}),
         {}, {}, {}, {}, 10},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.enqueue(QStringLiteral("CreateUser"), FakeReply::json(row.reply));
        const SendOutcome o = send(std::make_shared<SDCreateUserRequestJSON>(
            std::nullopt, std::nullopt, QStringLiteral("a@x.org"), QStringLiteral("pw"),
            std::nullopt, std::nullopt, std::nullopt, context));
        if (row.code) {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->code, *row.code);
            EXPECT_EQ(o.error->detail,
                      SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_USER_EXIST")));
            // An error reply gives no typed reply to inspect.
            continue;
        }
        ASSERT_FALSE(o.error);
        auto reply = std::dynamic_pointer_cast<SDCreateUserResponseJSON>(o.reply);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->password(), row.password);
        EXPECT_EQ(reply->name(), row.name_);
        EXPECT_EQ(reply->email(), row.email);
        EXPECT_EQ(reply->uid_session(), row.session);
    }
}

TEST_F(MessageTest, ChangePasswordReply)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        std::optional<int> code;
    };
    // A reply without error_code and a reply with error_code 0 both succeed. Only a non-zero code
    // becomes an error carrying that code.
    const Case cases[] = {
        {"any content", FakeReply::json(obj({{QStringLiteral("whatever"), true}})), {}},
        {"error_code 0", FakeReply::errorCode(0), {}},
        {"wrong old password", FakeReply::errorCode(3), 3},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.enqueue(QStringLiteral("ChangePassword"), row.reply);
        const SendOutcome o = send(std::make_shared<SDChangePasswordRequestJSON>(
            QStringLiteral("me@x.org"), QStringLiteral("old"), QStringLiteral("new"), context));
        // Folding the outcome into an optional code lets one comparison check both success and the
        // exact error code.
        EXPECT_EQ(o.error ? std::optional(o.error->code) : std::nullopt, row.code);
    }
}
