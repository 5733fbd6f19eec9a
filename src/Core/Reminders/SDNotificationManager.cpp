#include "Core/Reminders/SDNotificationManager.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/Utils.h"

#include <algorithm>
#include <atomic>
#include <utility>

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
    : m_queue(queue.lease())
    , m_clock(clock)
    , m_settings(settings)
    , m_center(center)
{
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("Notification feed"));
}

SDNotificationManager::~SDNotificationManager()
{
    // A hand-over under way uses the lists and the centre: it ends first.
    static_cast<void>(GuiThreadGuard::waitForDone(m_worker));
}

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
    ++m_round;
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
    HandOver next;
    {
        std::lock_guard lock(m_mutex);
        next.login = m_settings.login();
        next.round = m_round;
        if (m_isFirstSync) {
            // What the first run after launch finds is not news.
            m_isFirstSync = false;
            next.firstSync = true;
            m_datasToDisplay.clear();
            m_datas.clear();
        } else {
            // Taken now: a run started before the worker gets to it collects afresh.
            next.collected = std::exchange(m_datas, {});
            next.places = canAddLocked() ? m_limit : 0;
        }
    }
    m_worker.start([this, next = std::move(next)]() mutable { handOver(std::move(next)); });
}

bool SDNotificationManager::waitUntilIdle(int msecs)
{
    return GuiThreadGuard::waitForDone(m_worker, msecs);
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

QList<SDNotificationData> SDNotificationManager::readNewTaskMessages(
    const QString &login, int places)
{
    // The start of today as stored terms encode it: the local date at 00:00:00, labelled UTC.
    const QDateTime startOfToday(m_clock.wallClockNow().date(), QTime(0, 0), Qt::UTC);
    const QVariantList arguments { login, Utils::getStringFromDateNonOptional(startOfToday),
        login, places };

    QList<SDNotificationData> found;
    Result<void> result(Error::database(QStringLiteral("the database is closed")));
    static_cast<void>(m_queue.with([&](DbQueue &queue) {
        result = queue.sync([&](Database &db) -> Result<void> {
            const Result<void> read
                = db.forEach(QString(kNewMessagesSql), arguments, [&](const Row &row) {
                      if (found.size() >= places)
                          return false;
                      found.append(SDNotificationData(row.value(1).toString(),
                          row.value(0).toString(), SDNotificationDataType::NEW_MESSAGE,
                          row.value(2).toString()));
                      return true;
                  });
            if (!read.ok())
                return read;
            return db.execute(QString(kMarkSeenSql));
        });
    }));
    // Entries read before an error are kept.
    if (!result.ok())
        VLOG_E(QStringLiteral("error: ") + result.error().detail);
    return found;
}

bool SDNotificationManager::markMessagesSeen()
{
    bool marked = false;
    static_cast<void>(m_queue.with([&](DbQueue &queue) {
        marked = queue.sync([](Database &db) { return db.execute(QString(kMarkSeenSql)).ok(); });
    }));
    return marked;
}

void SDNotificationManager::handOver(HandOver next)
{
    if (next.firstSync) {
        // The messages stored before launch are not news. Should the update fail, they are
        // simply looked at again after the next run, where the limit still applies.
        if (!markMessagesSeen())
            VLOG_I(QStringLiteral("Messages of the first sync stay marked new"));
        return;
    }

    QList<SDNotificationData> entries = std::move(next.collected);
    const qsizetype collected = entries.size();
    if (next.places > 0 && next.login)
        entries.append(readNewTaskMessages(*next.login, next.places));

    bool announce = false;
    {
        std::lock_guard lock(m_mutex);
        // The messages took places of their run. A run started meanwhile counted its places
        // without these entries, which are about to wait: they take places of it too.
        const int taken = static_cast<int>(
            next.round == m_round ? entries.size() - collected : entries.size());
        m_limit = std::max(0, m_limit - taken);
        if (entries.size() + m_datasToDisplay.size() >= kWaitingLimit) {
            m_datasToDisplay.clear();
        } else if (!entries.isEmpty()) {
            m_datasToDisplay.append(entries);
            announce = true;
        }
    }
    if (announce)
        m_center.post(QString(NotificationName::updateMainViewTopView));
}

} // namespace velmora
