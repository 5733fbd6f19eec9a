#include "ViewControllers/Task/Chat/ChatImageCache.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPointer>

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

} // namespace

ChatImageCache::ChatImageCache(QObject *parent)
    : QObject(parent)
    , m_cache(kCacheCostKb)
{
    m_pool.setMaxThreadCount(2);
}

ChatImageCache::~ChatImageCache()
{
    m_pool.clear();
    m_pool.waitForDone();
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
    m_pool.start([self, key, path, pixels, ratio, unscaled] {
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
    });
    return {};
}

void ChatImageCache::waitForLoads()
{
    m_pool.waitForDone();
}

} // namespace velmora
