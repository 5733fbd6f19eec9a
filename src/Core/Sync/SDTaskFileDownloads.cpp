/*
 * Keeps a registry of running attachment downloads keyed by file uid, each list ordered oldest to
 * newest, and routes each request either to a running downloader whose bytes are already arriving
 * or to a new SDTaskFileDownloader. Downloaders take themselves out through remove() as they end,
 * and the QPointer entries let lookups skip any already destroyed. shared() returns the instance
 * installed by setShared, or else a fallback kept for the process. cancelAll ends every running
 * download, and m_cancelling makes any download started during that loop cancel at once. Every
 * entry point expects the object's own thread.
 */
#include "Core/Sync/SDTaskFileDownloads.h"

#include "Core/Log/Log.h"
#include "Core/Sync/SDTaskFileDownloader.h"
#include "Core/Sync/SDTaskFileDownloaderDelegate.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <utility>
#include <memory>

namespace velmora {

namespace {

// The instance setShared installed; only that same instance's destructor clears it.
std::atomic<SDTaskFileDownloads *> g_installedDownloads { nullptr };

void assertGuiThread(const QObject *object, const char *where)
{
    // Logged before the assert, so builds where Q_ASSERT does nothing still record the
    // wrong-thread call.
    if (QThread::currentThread() != object->thread())
        VLOG_E(QStringLiteral("SDTaskFileDownloads::%1 called off its thread")
                   .arg(QLatin1String(where)));
    Q_ASSERT(QThread::currentThread() == object->thread());
}

} // namespace

// Uses the environment's network manager when it gives one; otherwise this object makes and owns
// its own.
SDTaskFileDownloads::SDTaskFileDownloads(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_network(m_env.network ? m_env.network : new QNetworkAccessManager(this))
{ }

SDTaskFileDownloads::~SDTaskFileDownloads()
{
    SDTaskFileDownloads *self = this;
    // Clears the global only when it still points here, so a later installed instance stays in
    // place.
    g_installedDownloads.compare_exchange_strong(self, nullptr);
}

SDTaskFileDownloads &SDTaskFileDownloads::shared()
{
    if (SDTaskFileDownloads *installed = g_installedDownloads.load())
        return *installed;
    // Made on first use on the GUI thread and kept for the process: downloads may still be
    // running when the last caller is gone.
    static SDTaskFileDownloads *fallback
        = new SDTaskFileDownloads(Environment {}, QCoreApplication::instance());
    return *fallback;
}

void SDTaskFileDownloads::setShared(SDTaskFileDownloads *instance)
{
    g_installedDownloads.store(instance);
}

void SDTaskFileDownloads::downloadFile(
    const TaskFile &taskFile, QObject *delegate, CompleteHandler completeHandler)
{
    start(Link(taskFile), taskFile.fileUid(), delegate, std::move(completeHandler));
}

void SDTaskFileDownloads::downloadFile(
    const CardFile &cardFile, QObject *delegate, CompleteHandler completeHandler)
{
    start(Link(cardFile), cardFile.fileUid(), delegate, std::move(completeHandler));
}

void SDTaskFileDownloads::start(
    const Link &link, const QString &fileUid, QObject *delegate, CompleteHandler completeHandler)
{
    assertGuiThread(this, "downloadFile");
    // Join the newest download whose bytes are already arriving.
    const QList<QPointer<SDTaskFileDownloader>> running = m_registry.value(fileUid);
    for (auto it = running.crbegin(); it != running.crend(); ++it) {
        // A downloader still waiting for its first bytes has no progress and is not joined: two
        // requests made before any bytes arrive give two parallel downloads in the list.
        if (*it && (*it)->currentProgress()) {
            (*it)->join(delegate, std::move(completeHandler));
            return;
        }
    }
    auto *downloader = new SDTaskFileDownloader(link, this);
    downloader->setDelegate(delegate);
    downloader->addCompleteHandler(std::move(completeHandler));
    m_registry[fileUid].append(downloader);
    // A download requested from a completion handler during cancelAll is registered, then ended at
    // once, so its handler hears false.
    if (m_cancelling)
        downloader->cancel();
    else
        downloader->start();
}

void SDTaskFileDownloads::cancelAll()
{
    assertGuiThread(this, "cancelAll");
    // A copy, because each cancel calls remove(), which changes m_registry while the loop runs.
    QList<QPointer<SDTaskFileDownloader>> running;
    for (const QList<QPointer<SDTaskFileDownloader>> &downloads : std::as_const(m_registry))
        running += downloads;
    if (running.isEmpty())
        return;
    VLOG_I(QStringLiteral("%1 attachment downloads cancelled").arg(running.size()));
    // A cancelAll reached from a handler inside this loop leaves the flag set; only the outermost
    // call clears it.
    const bool outermost = !std::exchange(m_cancelling, true);
    // Each leaves the registry as it ends; one that a completion started ends within start().
    for (const QPointer<SDTaskFileDownloader> &downloader : std::as_const(running))
        if (downloader)
            downloader->cancel();
    if (outermost)
        m_cancelling = false;
}

void SDTaskFileDownloads::check(QObject *delegate, const QString &fileUid)
{
    assertGuiThread(this, "check");
    if (!delegate)
        return;
    SDTaskFileDownloader *bound = nullptr;
    // Looks across every file for a downloader this view already follows.
    for (auto it = m_registry.cbegin(); it != m_registry.cend() && !bound; ++it) {
        for (const QPointer<SDTaskFileDownloader> &downloader : it.value()) {
            if (downloader && downloader->delegate() == delegate) {
                bound = downloader.data();
                break;
            }
        }
    }
    if (bound) {
        // Same file: the view gets its progress again, 0 when no bytes have come yet.
        if (bound->fileUid() == fileUid) {
            bound->reportProgress(bound->currentProgress().value_or(0.0f));
            return;
        }
        // The view now shows another file.
        bound->setDelegate(nullptr);
    }
    const QList<QPointer<SDTaskFileDownloader>> running = m_registry.value(fileUid);
    // The view attaches to the newest downloader with bytes arriving; when there is none, it is
    // told nothing.
    for (auto it = running.crbegin(); it != running.crend(); ++it) {
        if (*it && (*it)->currentProgress()) {
            (*it)->setDelegate(delegate);
            (*it)->reportProgress(*(*it)->currentProgress());
            return;
        }
    }
}

QHash<QString, SDTaskFileDownloader *> SDTaskFileDownloads::downloadersDic() const
{
    QHash<QString, SDTaskFileDownloader *> newest;
    for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it) {
        // Walks from the end so that each uid maps to its newest live downloader.
        for (auto d = it.value().crbegin(); d != it.value().crend(); ++d) {
            if (*d) {
                newest.insert(it.key(), d->data());
                break;
            }
        }
    }
    return newest;
}

QList<SDTaskFileDownloader *> SDTaskFileDownloads::downloaders(const QString &fileUid) const
{
    QList<SDTaskFileDownloader *> list;
    for (const QPointer<SDTaskFileDownloader> &d : m_registry.value(fileUid))
        if (d)
            list.append(d.data());
    return list;
}

void SDTaskFileDownloads::remove(SDTaskFileDownloader *downloader)
{
    auto it = m_registry.find(downloader->fileUid());
    if (it == m_registry.end())
        return;
    // Also drops entries whose downloaders are gone, and an empty list loses its key altogether.
    it->removeIf([downloader](const QPointer<SDTaskFileDownloader> &d) {
        return !d || d.data() == downloader;
    });
    if (it->isEmpty())
        m_registry.erase(it);
}

} // namespace velmora
