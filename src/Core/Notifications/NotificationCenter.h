#pragma once

#include "Core/Notifications/Notification.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;

namespace velmora {

// The application-wide notification centre: posters and observers meet on a name and never hold
// references to each other.
//
// Delivery: post() calls every observer of the name synchronously on the posting thread, in the
// order they were added, outside the centre's lock (an observer may post, add or remove
// observers). An observer added with a context and Delivery::ContextThread is instead called
// later on the context's thread through its event loop, with a copy of the notification; use it
// for observers that touch widgets or models when the poster may be a background thread.
//
// Lifetime: an observer stays until removeObserver(token) or until its context object is
// destroyed; it is never called after either. removeObserver() also waits for calls of that
// observer already running on other threads, so a handler's captures may be released once it
// returns (a handler may remove itself). Don't remove an observer while holding something that
// its running handler waits for.
//
// Thread: every member may be called from any thread.
class NotificationCenter final
{
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    enum class Delivery {
        PostingThread, // synchronously, on the thread that posts
        ContextThread, // queued to the context object's thread
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The instance the whole program posts on.
    static NotificationCenter &shared();

    // Observes `name`, delivered on the posting thread, until removed by the token.
    [[nodiscard]] Token addObserver(const QString &name, Handler handler);
    // Observes `name` for as long as `context` lives (or until removed by the token).
    Token addObserver(const QString &name, QObject *context, Handler handler,
        Delivery delivery = Delivery::PostingThread);
    // Removing an unknown or already removed token does nothing.
    void removeObserver(Token token);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    void post(const Notification &notification);

    // How many observers `name` has now.
    int observerCount(const QString &name) const;

    // Posts on the centre from work that may outlive it (a thread of the process's own that
    // takes jobs for later): a post after the centre is gone does nothing, and the centre's
    // destructor waits for a post under way through a handle. Copyable; any thread.
    class Handle
    {
    public:
        void post(const QString &name, const QVariant &object = {},
            const QVariantMap &userInfo = {}) const;

    private:
        friend class NotificationCenter;
        struct Life;
        explicit Handle(std::shared_ptr<Life> life) : m_life(std::move(life)) {}
        std::shared_ptr<Life> m_life;
    };
    Handle handle() const { return Handle(m_life); }

private:
    struct Entry;

    Token add(const QString &name, QObject *context, Handler handler, Delivery delivery);
    static void deliver(const std::shared_ptr<Entry> &entry, const Notification &notification);

    mutable std::mutex m_mutex;
    Token m_nextToken = 1;
    QHash<QString, std::map<Token, std::shared_ptr<Entry>>> m_byName;
    QHash<Token, QString> m_nameOfToken;
    // Connection context for the context objects' destroyed(); dies with the centre, taking
    // those connections with it.
    std::unique_ptr<QObject> m_lifetime;
    // What the handles reach the centre through; emptied by the destructor.
    std::shared_ptr<Handle::Life> m_life;
};

} // namespace velmora
