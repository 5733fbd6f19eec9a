#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class SDUserDefaults;
class UserNotificationCenter;

// The texts that go to support: the device lines appended to a message, and the diagnostics
// file attached to the log e-mail. Neither carries a secret: the password is left out, and the
// session ids, the Apple ID identifier and the client ids show only whether they are set.
class SupportDiagnostics
{
public:
    // What the diagnostics report beside the settings; gathered by the caller.
    struct State
    {
        std::optional<QString> pushToken;
        // ".notDetermined", ".denied", ".authorized"; none writes no line.
        std::optional<QString> authorizationStatus;
        // Identifier and body of each pending reminder.
        QList<QPair<QString, QString>> pendingNotifications;
        bool webSyncClientIsNull = true;
        bool syncInProgress = false;
        bool hasSyncSession = false;
        QStringList tablesInDatabase;
    };

    SupportDiagnostics() = delete;

    // Five lines, each ended by a line feed.
    static QString deviceLines();
    // Adds what the notification centre knows (the pending reminders, the authorisation) to
    // `state` and hands it to `done` once the centre has answered; after `timeoutMs` without
    // the authorisation's answer, without it. No centre: `done` at once. GUI thread; `done`
    // runs exactly once, on the GUI thread.
    static void addNotificationState(UserNotificationCenter *center, State state,
        std::function<void(State)> done, int timeoutMs = 2000);
    static QString text(const SDUserDefaults &settings, const State &state);
    // The text a value of this key shows as: the value itself, "Null" or, for an identifier
    // that signs in or tracks, "<set>".
    static QString valueText(const SDUserDefaults &settings, const QString &key);
};

} // namespace velmora
