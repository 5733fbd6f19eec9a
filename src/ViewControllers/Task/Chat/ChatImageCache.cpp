#include "ViewControllers/Task/Chat/ChatImageCache.h"

#include "Core/Database/GuiThreadGuard.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace velmora {

namespace {

constexpr int kCacheCostKb = 64 * 1024;

QString keyFor(const QString &path, QSize size, qreal ratio, bool unscaled)
{
    return QStringLiteral("%1|%2x%3|%4|%5")
        .arg(path)
        .arg(size.width())
        .arg(size.height())
        .arg(ratio)
        .arg(unscaled ? 1 : 0);
}

// Every chat's reads, two at a time. Never destroyed: a read may end while the program's statics
// go.
QThreadPool &decodePool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        made->setObjectName(QStringLiteral("chat pictures"));
        return made;
    }();
    return *pool;
}

} // namespace

// The reads of one cache: counted, so a test can wait for them, and skipped once it is gone.
struct ChatImageCache::Loads
{
    std::mutex mutex;
    std::condition_variable idle;
    int queued = 0;
    bool alive = true;

    // False when the cache went before the read started.
    bool start()
    {
        std::lock_guard lock(mutex);
        if (alive)
            return true;
        endLocked();
        return false;
    }
    void end()
    {
        std::lock_guard lock(mutex);
        endLocked();
    }
    void endLocked()
    {
        if (--queued == 0)
            idle.notify_all();
    }
};

ChatImageCache::ChatImageCache(QObject *parent)
    : QObject(parent)
    , m_cache(kCacheCostKb)
    , m_loads(std::make_shared<Loads>())
{ }

ChatImageCache::~ChatImageCache()
{
    // A chat closes with its window: the reads it queued are skipped, the one under way ends on
    // its own and delivers to nobody.
    std::lock_guard lock(m_loads->mutex);
    m_loads->alive = false;
}

QPixmap ChatImageCache::pixmap(const QString &path, QSize logicalSize, qreal ratio, bool unscaled)
{
    if (path.isEmpty() || logicalSize.isEmpty())
        return {};
    const QString key = keyFor(path, logicalSize, ratio, unscaled);
    if (QPixmap *hit = m_cache.object(key))
        return *hit;
    if (m_loading.contains(key) || m_failed.contains(key))
        return {};
    m_loading.insert(key);
    QPointer<ChatImageCache> self(this);
    const QSize pixels = (QSizeF(logicalSize) * ratio).toSize();
    {
        std::lock_guard lock(m_loads->mutex);
        ++m_loads->queued;
    }
    decodePool().start([self, loads = m_loads, key, path, pixels, ratio, unscaled] {
        if (!loads->start())
            return;
        QImageReader reader(path);
        reader.setAutoTransform(true);
        if (!unscaled && reader.size().isValid())
            reader.setScaledSize(pixels);
        QImage image = reader.read();
        if (!image.isNull())
            image.setDevicePixelRatio(ratio);
        QMetaObject::invokeMethod(
            qApp,
            [self, key, image] {
                if (!self)
                    return;
                self->m_loading.remove(key);
                if (image.isNull()) {
                    self->m_failed.insert(key);
                    return;
                }
                auto *pixmap = new QPixmap(QPixmap::fromImage(image));
                const int cost = qMax(1, int(qint64(image.sizeInBytes()) / 1024));
                self->m_cache.insert(key, pixmap, cost);
                Q_EMIT self->loaded();
            },
            Qt::QueuedConnection);
        loads->end();
    });
    return {};
}

void ChatImageCache::waitForLoads()
{
    GuiThreadGuard::check("ChatImageCache::waitForLoads", std::source_location::current());
    std::unique_lock lock(m_loads->mutex);
    m_loads->idle.wait(lock, [this] { return m_loads->queued == 0; });
}

} // namespace velmora
