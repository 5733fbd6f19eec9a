#pragma once

#include "Core/Records/CardFile.h"
#include "Core/Records/TaskFile.h"
#include "Core/Sync/FileTransferExchange.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTemporaryFile;

namespace velmora {

class DbQueue;
class SDTaskFileDownloads;
class SDTaskFileDownloaderDelegate;

// One download of an attachment's bytes ("ver2/api.ashx?action=downloadfile"), started through
// the registry (SDTaskFileDownloads; the class-wide functions below use the shared one).
//
// The request body is {"str_uid_session","file_uid"} as gzip without "Content-Encoding". The
// reply must be status 200 with "file_usn_entity" (32-bit integer), "email_creator" and a
// "Content-Length" greater than 0 that the received bytes match. The bytes stream into a
// temporary file in the file's folder and reach "<data folder>/<file uid>/<file name>" (with a
// "mini_" thumbnail for a picture) in one rename, in the same transaction that writes the File
// row; a failed or incomplete download leaves nothing under a real name. Names that don't pass
// the data folder's checks are never requested. A status other than 200 for a task file that is
// no voice message shows "STR_FILE_NOT_FOUND".
//
// Thread: GUI thread only; the received file is stored on a worker (the GUI thread never waits
// on the database queue), and the end is told back here. The object deletes itself after it has
// ended.
class SDTaskFileDownloader : public QObject
{
    Q_OBJECT

public:
    using CompleteHandler = std::function<void(bool stored)>;

    // ---- class-wide, over SDTaskFileDownloads::shared() ----
    static void downloadFile(
        const TaskFile &taskFile, QObject *delegate, CompleteHandler completeHandler);
    static void downloadFile(
        const CardFile &cardFile, QObject *delegate, CompleteHandler completeHandler);
    static void check(QObject *delegate, const QString &fileUid);
    static QHash<QString, SDTaskFileDownloader *> downloadersDic();

    ~SDTaskFileDownloader() override;

    const QString &fileUid() const { return m_fileUid; }
    // The fraction received; none until bytes arrive and again after the end.
    std::optional<float> currentProgress() const { return m_currentProgress; }
    QObject *delegate() const { return m_delegate.data(); }
    const std::optional<TaskFile> &taskFile() const { return m_taskFile; }
    const std::optional<CardFile> &cardFile() const { return m_cardFile; }

private:
    friend class SDTaskFileDownloads;
    using Link = std::variant<TaskFile, CardFile>;

    SDTaskFileDownloader(const Link &link, SDTaskFileDownloads *registry);

    void addCompleteHandler(CompleteHandler handler);
    // Replaces the delegate (none keeps the current one); the one replaced hears of the end.
    void join(QObject *delegate, CompleteHandler handler);
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    void reportProgress(float progress);

    void start();
    // Ends the download now, stored nowhere (SDTaskFileDownloads::cancelAll()).
    void cancel();
    void onProgress(qint64 received, qint64 total);
    void onReply(FileTransferExchange::Outcome &outcome);
    // Stores the received file and its row on a worker, then ends.
    void store();
    struct Storing;
    // Any thread: the picture's thumbnail, then the row and both files in one transaction.
    static bool storeReceived(DbQueue &queue, Storing &storing);
    static void discardReceived(Storing &storing);
    void end(bool stored, const QString &delegateText);

    const FileLink &link() const;
    static SDTaskFileDownloaderDelegate *asDelegate(QObject *object);

    QPointer<SDTaskFileDownloads> m_registry;
    QString m_fileUid;
    std::optional<TaskFile> m_taskFile;
    std::optional<CardFile> m_cardFile;
    std::vector<CompleteHandler> m_completeHandlers;
    QPointer<QObject> m_delegate;
    std::optional<float> m_currentProgress;

    QString m_folder;
    QString m_path;
    QString m_miniPath;
    bool m_createdFolder = false;
    std::unique_ptr<QTemporaryFile> m_received;
    QPointer<FileTransferExchange> m_exchange;
    // The received file on its way into the database, once the reply is whole.
    std::shared_ptr<Storing> m_storing;
    bool m_ended = false;
};

} // namespace velmora
