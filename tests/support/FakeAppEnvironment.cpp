/*
 * Implements the recording environment's out-of-line members. Each launch or sync step appends a
 * fixed name to the call log, then answers from a scripting field, so a test checks both the order
 * and the result.
 */
#include "support/FakeAppEnvironment.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Records/TaskFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::test {

FakeAppEnvironment::FakeAppEnvironment() = default;

QStringList FakeAppEnvironment::callsStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &call : m_calls)
        if (call.startsWith(prefix))
            out << call;
    return out;
}

bool FakeAppEnvironment::prepareDataFolder()
{
    m_calls << QStringLiteral("prepareDataFolder");
    // Recorded even when scripted to fail, so the attempt still shows in calls().
    return !dataFolderFails;
}

bool FakeAppEnvironment::setupDatabase()
{
    m_calls << QStringLiteral("setupDatabase");
    return !databaseFails;
}

QVariant FakeAppEnvironment::storedLogin() const
{
    // m_calls is mutable, so this const query is still logged.
    m_calls << QStringLiteral("storedLogin");
    return loginValue;
}

std::optional<QString> FakeAppEnvironment::login() const
{
    // Only a non-empty string counts as a login; a stored number, an empty string or an invalid
    // QVariant give nullopt, while storedLogin() hands back the raw value.
    if (loginValue.typeId() == QMetaType::QString && !loginValue.toString().isEmpty())
        return loginValue.toString();
    return std::nullopt;
}

UserNotificationCenter *FakeAppEnvironment::notificationCenter()
{
    return &center;
}

void FakeAppEnvironment::startSync(bool needFullSync)
{
    m_calls << QStringLiteral("startSync(%1)").arg(needFullSync ? "full" : "normal");
}

void FakeAppEnvironment::connectRealtime(const QString &uidSession)
{
    m_calls << QStringLiteral("connectRealtime(%1)").arg(uidSession);
    realtimeClient = true;
}

void FakeAppEnvironment::sendPushToken(const QString &email, const QString &token)
{
    pushTokens << email + QLatin1Char(' ') + token;
}

void FakeAppEnvironment::downloadTaskFile(const TaskFile &file, std::function<void(bool)> done)
{
    downloads << file.fileUid();
    if (downloadSucceeds) {
        if (const std::optional<QString> path = file.pathToFile(false)) {
            // The marker file's folder is created first; with no path, or a failed open, nothing
            // is written yet success is still reported.
            QDir().mkpath(QFileInfo(*path).absolutePath());
            QFile out(*path);
            if (out.open(QIODevice::WriteOnly))
                out.write("downloaded");
        }
    }
    // The callback runs before this returns, not later from the event loop.
    done(downloadSucceeds);
}

DbQueue *FakeAppEnvironment::dbQueue()
{
    // A null `queue` falls back to the queue DatabaseSetup holds.
    return queue ? queue : DatabaseSetup::dbQueue();
}

std::optional<SDTaskListCellDataItem> FakeAppEnvironment::cachedTask(const QString &uid) const
{
    const auto found = cache.constFind(uid);
    if (found == cache.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace velmora::test
