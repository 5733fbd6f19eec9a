#include "Core/Notifications/NotificationCenter.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

struct NotificationCenter::Entry
{
    Handler handler;
    QPointer<QObject> context;
    bool hasContext = false;
    Delivery delivery = Delivery::PostingThread;

    // Guards the two below; a handler is never called with it held.
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    // Threads inside the handler now (a thread appears once per nested call).
    std::vector<std::thread::id> running;
};

struct NotificationCenter::Handle::Life
{
    // Recursive: an observer called through a handle may post through one again.
    std::recursive_mutex mutex;
    NotificationCenter *center = nullptr;
};

NotificationCenter::NotificationCenter()
    : m_lifetime(std::make_unique<QObject>())
    , m_life(std::make_shared<Handle::Life>())
{
    m_life->center = this;
}

NotificationCenter::~NotificationCenter()
{
    // A post under way through a handle ends first; later ones find no centre.
    std::lock_guard lock(m_life->mutex);
    m_life->center = nullptr;
}

void NotificationCenter::Handle::post(
    const QString &name, const QVariant &object, const QVariantMap &userInfo) const
{
    std::lock_guard lock(m_life->mutex);
    if (m_life->center)
        m_life->center->post(name, object, userInfo);
}

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, Handler handler)
{
    return add(name, nullptr, std::move(handler), Delivery::PostingThread);
}

NotificationCenter::Token NotificationCenter::addObserver(
    const QString &name, QObject *context, Handler handler, Delivery delivery)
{
    return add(name, context, std::move(handler), delivery);
}

NotificationCenter::Token NotificationCenter::add(
    const QString &name, QObject *context, Handler handler, Delivery delivery)
{
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    entry->context = context;
    entry->hasContext = context != nullptr;
    // Queued delivery needs a thread to queue to; without a context it runs where it is posted.
    entry->delivery = context ? delivery : Delivery::PostingThread;

    Token token = 0;
    {
        std::lock_guard lock(m_mutex);
        token = m_nextToken++;
        m_byName[name].emplace(token, entry);
        m_nameOfToken.insert(token, name);
    }
    if (context) {
        // Direct: destroyed() is emitted on the deleting thread, which may not be the thread
        // m_lifetime lives in, and the removal must happen before the object is gone.
        QObject::connect(
            context, &QObject::destroyed, m_lifetime.get(),
            [this, token] { removeObserver(token); }, Qt::DirectConnection);
    }
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        const auto nameIt = m_nameOfToken.constFind(token);
        if (nameIt == m_nameOfToken.cend())
            return;
        auto listIt = m_byName.find(nameIt.value());
        if (listIt != m_byName.end()) {
            auto found = listIt->find(token);
            if (found != listIt->end()) {
                entry = found->second;
                listIt->erase(found);
            }
            if (listIt->empty())
                m_byName.erase(listIt);
        }
        m_nameOfToken.erase(nameIt);
    }
    if (!entry)
        return;

    std::unique_lock lock(entry->mutex);
    entry->removed = true;
    // Wait for calls running on other threads; calls on this thread are our own callers (a
    // handler removing itself) and waiting for them would never end.
    const auto self = std::this_thread::get_id();
    entry->idle.wait(lock, [&] {
        return std::all_of(entry->running.cbegin(), entry->running.cend(),
            [&](std::thread::id id) { return id == self; });
    });
    // Release the handler's captures now rather than when the last queued copy is dropped.
    if (entry->running.empty())
        entry->handler = nullptr;
}

void NotificationCenter::post(
    const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    post(Notification { name, object, userInfo });
}

void NotificationCenter::post(const Notification &notification)
{
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_byName.constFind(notification.name);
        if (it == m_byName.cend())
            return;
        targets.reserve(it->size());
        for (const auto &[token, entry] : *it)
            targets.push_back(entry);
    }

    for (const std::shared_ptr<Entry> &entry : targets) {
        if (entry->delivery == Delivery::ContextThread) {
            // Queued under the entry's lock: the context's destroyed() takes the same lock to
            // mark the entry removed, so nothing is queued to an object past that point, and
            // what was queued before is dropped unrun with the object's posted events.
            std::lock_guard lock(entry->mutex);
            QObject *context = entry->context.data();
            if (entry->removed || !context)
                continue;
            QMetaObject::invokeMethod(
                context, [entry, notification] { deliver(entry, notification); },
                Qt::QueuedConnection);
        } else {
            deliver(entry, notification);
        }
    }
}

void NotificationCenter::deliver(
    const std::shared_ptr<Entry> &entry, const Notification &notification)
{
    Handler handler;
    {
        std::lock_guard lock(entry->mutex);
        if (entry->removed || (entry->hasContext && entry->context.isNull()))
            return;
        entry->running.push_back(std::this_thread::get_id());
        handler = entry->handler;
    }

    handler(notification);

    {
        std::lock_guard lock(entry->mutex);
        const auto it
            = std::find(entry->running.begin(), entry->running.end(), std::this_thread::get_id());
        if (it != entry->running.end())
            entry->running.erase(it);
        if (entry->removed && entry->running.empty())
            entry->handler = nullptr;
    }
    entry->idle.notify_all();
}

int NotificationCenter::observerCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byName.constFind(name);
    return it == m_byName.cend() ? 0 : static_cast<int>(it->size());
}

} // namespace velmora
