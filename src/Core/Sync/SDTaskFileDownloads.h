#pragma once

#include "Core/Records/CardFile.h"
#include "Core/Records/TaskFile.h"
#include "Core/Sync/FileTransferContext.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace velmora {

class SDTaskFileDownloader;

// The registry of the attachment downloads in progress, keyed by file uid: a second start for a
// file that is already arriving joins that download instead of fetching the file again, and a
// reused view finds the running download of the file it shows (check()).
//
// Each start gets its outcome: a start that joins a running download adds its completion beside
// the earlier ones. Before the first bytes have arrived a start begins a request of its own (the
// first may be stalled); every download leaves the registry itself and only itself.
//
// Thread: GUI thread only (create, call and destroy it there); every callback comes on it.
class SDTaskFileDownloads : public QObject
{
    Q_OBJECT

public:
    struct Environment
    {
        // Base address, data folder, database queue and the idle time-out (15 s).
        FileTransferContext transfer;
        // A manager of the GUI thread. Null: the registry's own.
        QNetworkAccessManager *network = nullptr;
        // The session id to send. None: ServerAPI::shared().getSessionUid().
        std::function<std::optional<QString>()> sessionUid;
        // Shows the shared error alert with a text (already localised). None: only logged.
        std::function<void(const QString &text)> showErrorMessage;
    };

    using CompleteHandler = std::function<void(bool stored)>;

    explicit SDTaskFileDownloads(Environment environment, QObject *parent = nullptr);
    ~SDTaskFileDownloads() override;

    // The registry App installs; before that, one over the shared instances, made on first use.
    static SDTaskFileDownloads &shared();
    // Not owned; pass nullptr to uninstall before the instance dies.
    static void setShared(SDTaskFileDownloads *instance);

    // Starts the download of the link's file into its place in the data folder, or joins the
    // one whose bytes are already arriving. `delegate` (may be null) must derive from
    // SDTaskFileDownloaderDelegate; a joining delegate replaces the earlier one, which is told
    // the download ended with the empty text. `completeHandler` is called once: true when the
    // File row for the link's file uid exists and the file lies at its path; false otherwise
    // (also when no request could be made, possibly before this call returns).
    void downloadFile(const TaskFile &taskFile, QObject *delegate, CompleteHandler completeHandler);
    void downloadFile(const CardFile &cardFile, QObject *delegate, CompleteHandler completeHandler);

    // Binds a reused view to the running download of `fileUid`: a download of another file that
    // reports to `delegate` loses it; a download of `fileUid` whose bytes are arriving takes it
    // and reports its progress at once.
    void check(QObject *delegate, const QString &fileUid);

    // Ends every download in progress at once, stored nowhere, because the account they were for
    // is being signed out or wiped: each completion is told false and each delegate "Error"; the
    // bytes received so far go with their temporary file (and a folder made for it), a reply that
    // comes later is not read, and a file received whole but still waiting for the database is
    // not stored. A download that one of those completions starts (a copy fetching its next
    // attachment) ends the same way, before it asks anything.
    void cancelAll();

    // The newest download of each file in progress.
    QHash<QString, SDTaskFileDownloader *> downloadersDic() const;
    // Every download of one file in progress, oldest first.
    QList<SDTaskFileDownloader *> downloaders(const QString &fileUid) const;

    const Environment &environment() const { return m_env; }
    QNetworkAccessManager *network() const { return m_network; }

private:
    friend class SDTaskFileDownloader;
    using Link = std::variant<TaskFile, CardFile>;

    void start(const Link &link, const QString &fileUid, QObject *delegate,
        CompleteHandler completeHandler);
    // Called by a download as it ends.
    void remove(SDTaskFileDownloader *downloader);

    Environment m_env;
    QNetworkAccessManager *m_network;
    QHash<QString, QList<QPointer<SDTaskFileDownloader>>> m_registry;
    // Inside cancelAll(): a start ends at once.
    bool m_cancelling = false;
};

} // namespace velmora
