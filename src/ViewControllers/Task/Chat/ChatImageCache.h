#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>

namespace velmora {

// The chat's pictures (previews and thumbnails) at the size they are drawn: read and scaled
// off the GUI thread, so scrolling past pictures never waits on the disk or the decoder, and
// kept for the next paint. A picture not ready yet draws as a placeholder; `loaded` asks for a
// repaint once it is.
//
// Thread: GUI thread. Destroying it never waits: reads of a cache that is gone are skipped, and
// one under way ends on its own.
class ChatImageCache : public QObject
{
    Q_OBJECT

public:
    explicit ChatImageCache(QObject *parent = nullptr);
    ~ChatImageCache() override;

    // The picture at `path` scaled to `logicalSize` (or, `unscaled`, at its own pixel size) for a
    // screen of `ratio`; null while it is being read (a read starts) or when it cannot be.
    QPixmap pixmap(const QString &path, QSize logicalSize, qreal ratio, bool unscaled = false);

    // Waits for the reads in flight (tests and pictures).
    void waitForLoads();

Q_SIGNALS:
    void loaded();

private:
    struct Loads;

    QCache<QString, QPixmap> m_cache;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    std::shared_ptr<Loads> m_loads;
};

} // namespace velmora
