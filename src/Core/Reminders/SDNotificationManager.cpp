#include "Core/Reminders/SDNotificationManager.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/Utils.h"

#include <atomic>

namespace velmora {

namespace {

std::atomic<SDNotificationManager *> g_sharedSDNotificationManager { nullptr };

// Messages another user wrote after the start of today in an unread task where the signed-in
// user is author or performer, or has written in the chat. A message without text has nothing
// to show and is left out.
constexpr QLatin1StringView kNewMessagesSql(
    "select tm.msg, tm.taskUid, tm.creatorEmail from TaskMessages tm "
    "inner join Tasks t on tm.taskUid == t.uid "
    "and tm.nowDownloaded and not t.isReaded and tm.creatorEmail <> ? "
    "and tm.createDate > ? "
    "and tm.msg is not null "
    "and ( t.customerIsCurrentUser or t.performerIsCurrentUser or "
    "(select count(*)>0 from TaskMessages tm2 where tm2.taskUid = tm.taskUid "
    "and tm2.creatorEmail = ?) "
    ") limit ?");

constexpr QLatin1StringView kMarkSeenSql(
    "update TaskMessages set nowDownloaded = 0 where nowDownloaded = 1");

} // namespace

SDNotificationManager::SDNotificationManager(
    DbQueue &queue, const Clock &clock, const SDUserDefaults &settings, NotificationCenter &center)
    : m_queue(queue)
    , m_clock(clock)
    , m_settings(settings)
    , m_center(center)
{ }

SDNotificationManager *SDNotificationManager::shared()
{
    return g_sharedSDNotificationManager.load();
}

void SDNotificationManager::setShared(SDNotificationManager *instance)
{
    g_sharedSDNotificationManager.store(instance);
}

void SDNotificationManager::clearDatas()
{
    std::lock_guard lock(m_mutex);
    m_datas.clear();
    m_limit = kWaitingLimit - static_cast<int>(m_datasToDisplay.size());
}

void SDNotificationManager::clearDisplayDatas()
{
    {
        std::lock_guard lock(m_mutex);
        m_datasToDisplay.clear();
    }
    m_center.post(QString(NotificationName::clearMainViewTopView));
}

void SDNotificationManager::clearAllDatas()
{
    clearDatas();
    clearDisplayDatas();
}

bool SDNotificationManager::canAddNotification() const
{
    std::lock_guard lock(m_mutex);
    return canAddLocked();
}

bool SDNotificationManager::canAddLocked() const
{
    return !m_isFirstSync && m_limit > 0;
}

void SDNotificationManager::notify()
{
    {
        std::lock_guard lock(m_mutex);
        m_currentUserEmail = m_settings.login();
    }
    addNewTaskMessages();
    sendDatas();
}

void SDNotificationManager::addNewTaskToMe(const QString &text, const QString &taskUid)
{
    addTaskEntry(text, taskUid, SDNotificationDataType::NEW_TASK_TO_ME);
}

void SDNotificationManager::addTaskIsReady(const QString &text, const QString &taskUid)
{
    addTaskEntry(text, taskUid, SDNotificationDataType::TASK_IS_READY);
}

void SDNotificationManager::addTaskEntry(
    const QString &text, const QString &taskUid, SDNotificationDataType type)
{
    std::lock_guard lock(m_mutex);
    if (!canAddLocked())
        return;
    m_datas.append(SDNotificationData(taskUid, text, type, std::nullopt));
    --m_limit;
}

std::optional<SDNotificationData> SDNotificationManager::getDataForDisplay()
{
    std::lock_guard lock(m_mutex);
    if (m_datasToDisplay.isEmpty())
        return std::nullopt;
    return m_datasToDisplay.takeFirst();
}

void SDNotificationManager::addNewTaskMessages()
{
    int limit = 0;
    std::optional<QString> login;
    {
        std::lock_guard lock(m_mutex);
        if (!canAddLocked())
            return;
        limit = m_limit;
        login = m_currentUserEmail;
    }
    if (!login)
        return;

    // The start of today as stored terms encode it: the local date at 00:00:00, labelled UTC.
    const QDateTime startOfToday(m_clock.wallClockNow().date(), QTime(0, 0), Qt::UTC);
    const QVariantList arguments { *login, Utils::getStringFromDateNonOptional(startOfToday),
        *login, limit };

    QList<SDNotificationData> found;
    const Result<void> result = m_queue.sync([&](Database &db) -> Result<void> {
        const Result<void> read
            = db.forEach(QString(kNewMessagesSql), arguments, [&](const Row &row) {
                  if (found.size() >= limit)
                      return false;
                  found.append(SDNotificationData(row.value(1).toString(), row.value(0).toString(),
                      SDNotificationDataType::NEW_MESSAGE, row.value(2).toString()));
                  return true;
              });
        if (!read.ok())
            return read;
        return db.execute(QString(kMarkSeenSql));
    });
    if (!result.ok())
        VLOG_E(QStringLiteral("error: ") + result.error().detail);

    // Entries read before an error are kept. The limit is read again: task entries of a run
    // that was started meanwhile may have taken places.
    std::lock_guard lock(m_mutex);
    for (const SDNotificationData &entry : found) {
        if (m_limit <= 0)
            break;
        m_datas.append(entry);
        --m_limit;
    }
}

bool SDNotificationManager::markMessagesSeen()
{
    return m_queue.sync([](Database &db) { return db.execute(QString(kMarkSeenSql)).ok(); });
}

void SDNotificationManager::sendDatas()
{
    bool firstSync = false;
    bool announce = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_isFirstSync) {
            m_isFirstSync = false;
            firstSync = true;
            m_datasToDisplay.clear();
            m_datas.clear();
        } else if (m_datas.size() + m_datasToDisplay.size() >= kWaitingLimit) {
            m_datasToDisplay.clear();
            m_datas.clear();
        } else if (!m_datas.isEmpty()) {
            m_datasToDisplay.append(m_datas);
            // Handed over once: a run restarted without clearDatas() must not hand the same
            // entries over again.
            m_datas.clear();
            announce = true;
        }
    }

    if (firstSync) {
        // The messages stored before launch are not news. Should the update fail, they are
        // simply looked at again after the next run, where the limit still applies.
        if (!markMessagesSeen())
            VLOG_I(QStringLiteral("Messages of the first sync stay marked new"));
        return;
    }
    if (announce)
        m_center.post(QString(NotificationName::updateMainViewTopView));
}

} // namespace velmora
