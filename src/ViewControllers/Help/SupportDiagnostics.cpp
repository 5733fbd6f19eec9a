/*
 * Produces the support texts. deviceLines gives five labelled lines that are appended to a
 * message. text dumps every setting plus a State snapshot into the diagnostics file, with each
 * value passed through valueText, which masks the keys isHiddenKey accepts. addNotificationState
 * fills that snapshot from a notification centre, racing its authorization answer against a timer
 * through one shared slot, so done runs with whichever arrives first.
 */
#include "ViewControllers/Help/SupportDiagnostics.h"

#include "Core/Settings/SDUserDefaults.h"
#include "Platform/LocalNotifications/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimeZone>
#include <QTimer>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace velmora {

namespace {

// Separator between a label and its value, e.g. "Platform – " followed by the product name.
const QString kDash = QStringLiteral(" – ");

// Keys whose values sign in or identify the user across services.
bool isHiddenKey(SETTINGS_KEY key)
{
    // The listed keys are always masked; any other key falls back to isSecretSettingsKey, so
    // either test is enough to hide it.
    switch (key) {
    case SETTINGS_KEY::uidSession:
    case SETTINGS_KEY::uniqueAppleIDIdentifier:
    case SETTINGS_KEY::clientUidForEvents:
    case SETTINGS_KEY::cidIdentificator:
    case SETTINGS_KEY::syncFallbackLogin:
    case SETTINGS_KEY::syncFallbackPassword:
        return true;
    default:
        return isSecretSettingsKey(key);
    }
}

QString userFullName()
{
    if (const passwd *entry = ::getpwuid(::getuid())) {
        // Only the first comma-separated GECOS part is kept, e.g. "Full Name,Room,," gives "Full
        // Name". An empty field falls back to the login name.
        const QString gecos = QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0);
        if (!gecos.isEmpty())
            return gecos;
        return QString::fromLocal8Bit(entry->pw_name);
    }
    // With no passwd entry the USER variable is used, which may be empty.
    return qEnvironmentVariable("USER");
}

QString nullOr(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("Null");
}

} // namespace

QString SupportDiagnostics::deviceLines()
{
    return QStringLiteral("Device") + kDash + QStringLiteral("MacOS Devise\n")
         + QStringLiteral("Platform") + kDash + QSysInfo::prettyProductName() + QLatin1Char('\n')
         + QStringLiteral("Jailbreak") + kDash + userFullName() + QLatin1Char('\n')
         + QStringLiteral("Velmora") + kDash + QCoreApplication::applicationVersion()
         + QLatin1Char('\n') + QStringLiteral("TimeZone") + kDash
         + QString::fromUtf8(QTimeZone::systemTimeZoneId()) + QLatin1Char('\n');
}

QString SupportDiagnostics::valueText(const SDUserDefaults &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // An unset key shows "Null" before its name is even looked up.
    if (!value.isValid())
        return QStringLiteral("Null");
    // A key name that SETTINGS_KEY does not know cannot be hidden and shows as stored.
    const std::optional<SETTINGS_KEY> known = settingsKeyFromRawValue(key);
    if (known && isHiddenKey(*known))
        return QStringLiteral("<set>");
    // Dates are written in ISO 8601, so they read the same in any locale.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return value.toString();
}

QString SupportDiagnostics::text(const SDUserDefaults &settings, const State &state)
{
    QString text;
    for (SETTINGS_KEY key : settingsKeyAllValues()) {
        // The password is left out entirely, not even shown as "<set>".
        if (key == SETTINGS_KEY::Password)
            continue;
        const QString name = rawValue(key);
        text += name + QStringLiteral(": ") + valueText(settings, name) + QLatin1Char('\n');
    }
    text += QStringLiteral("pushNotificationToken: ") + nullOr(state.pushToken) + QLatin1Char('\n');
    if (state.authorizationStatus)
        text += QStringLiteral("authorizationStatusLocalNotification: ")
              + *state.authorizationStatus + QLatin1Char('\n');
    text += QStringLiteral("LocalNotificationsPending: ");
    // Each reminder is indented three spaces and ends with " |" and a line feed. The line feed
    // after the loop ends the label line when there are none, and adds a blank line when there are
    // some.
    for (const auto &[identifier, body] : state.pendingNotifications)
        text += QStringLiteral("   ") + identifier + QStringLiteral(": ") + body
              + QStringLiteral("  |\n");
    text += QLatin1Char('\n');
    text += QStringLiteral("webSyncClientIsNull: ")
          + (state.webSyncClientIsNull ? QStringLiteral("true") : QStringLiteral("false"))
          + QLatin1Char('\n');
    text += QStringLiteral("syncInProgress: ")
          + (state.syncInProgress ? QStringLiteral("true") : QStringLiteral("false"))
          + QLatin1Char('\n');
    // Whether a session exists helps support; its id would let anyone act as the user.
    text += QStringLiteral("syncSessionUid: ")
          + (state.hasSyncSession ? QStringLiteral("<set>") : QStringLiteral("Null"))
          + QLatin1Char('\n');
    QStringList quoted;
    // Each name is quoted, e.g. users and photos give ["users", "photos"]; this last line has no
    // trailing line feed.
    for (const QString &name : state.tablesInDatabase)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    text += QStringLiteral("tablesInDatabase: [") + quoted.join(QStringLiteral(", "))
          + QLatin1Char(']');
    return text;
}

void SupportDiagnostics::addNotificationState(UserNotificationCenter *center, State state,
    std::function<void(State)> done, int timeoutMs)
{
    // With no centre, done runs synchronously and authorizationStatus stays whatever the caller
    // set.
    if (!center) {
        done(std::move(state));
        return;
    }
    // The pending requests are read at once, before waiting on the asynchronous authorization
    // query.
    for (const NotificationRequest &request : center->pendingRequests())
        state.pendingNotifications.append({ request.identifier, request.body });
    // Whichever comes first, the answer or the time-out, finishes; the other finds nothing.
    struct Pending
    {
        State state;
        std::function<void(State)> done;
    };
    // One slot shared by the timer and the centre's callback. finish empties it before calling
    // done, so whichever comes second returns at its first check.
    auto pending = std::make_shared<std::optional<Pending>>(Pending { std::move(state), std::move(done) });
    auto finish = [pending](std::optional<QString> status) {
        if (!*pending)
            return;
        Pending p = std::move(**pending);
        pending->reset();
        p.state.authorizationStatus = std::move(status);
        p.done(std::move(p.state));
    };
    // The timer is parented to qApp, so it still fires after this function returns; the captured
    // finish keeps the slot alive.
    QTimer::singleShot(timeoutMs, qApp, [finish] { finish(std::nullopt); });
    center->authorizationStatus([finish](NotificationAuthorizationStatus status) {
        switch (status) {
        case NotificationAuthorizationStatus::NotDetermined:
            finish(QStringLiteral(".notDetermined"));
            return;
        case NotificationAuthorizationStatus::Denied:
            finish(QStringLiteral(".denied"));
            return;
        case NotificationAuthorizationStatus::Authorized:
            finish(QStringLiteral(".authorized"));
            return;
        }
        // A status outside the three handled values finishes with none, so text writes no
        // authorization line.
        finish(std::nullopt);
    });
}

} // namespace velmora
