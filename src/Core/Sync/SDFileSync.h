#pragma once

#include "Core/Sync/FileTransferContext.h"
#include "Core/Sync/SDSync.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkRequest;

namespace velmora {

class File;
class UserPhoto;

// The file transfers of one sync run: the upload of every attachment and user photo the server
// asked for ("ver2/api.ashx?action=uploadFile", multipart/form-data), and the download of every
// user photo marked for download ("FotoHandler.ashx"). Strictly one transfer at a time; each
// outcome is recorded on its row, and a row leaves its queue after one attempt, failed or not.
//
// Uploads stream the file from disk (the body is never assembled in memory); a photo reply
// streams into a temporary file of the data folder and reaches its real name only when it is
// whole (SDProcessPhotos). The idle time-out of each transfer is the context's (15 s).
//
// Upload outcome codes (the row's error_code): 2 no reply (transport failure, time-out), 3 no
// HTTP reply, 4 a status other than 200, 5 no body or not JSON, 11 not an object or a related
// list missing, 1000 + n the reply's "error_code" n > 0. Photo codes: 1 the picture can't be
// decoded or written, 2 no reply, 3 no HTTP reply, 4 a status other than 200, 5 no downloaded
// file, 6 a header missing or unreadable, 7 a body whose length differs from "Content-Length".
//
// Thread: create it on the sync run's thread (the thread of `network`); the operations and
// their completions run there. A run reaches it through uploadFilesStep()/downloadPhotosStep().
class SDFileSync : public QObject
{
    Q_OBJECT

public:
    struct UploadCode
    {
        static constexpr int transportFailed = 2;
        static constexpr int noHttpReply = 3;
        static constexpr int httpStatus = 4;
        static constexpr int notJson = 5;
        static constexpr int badReply = 11;
        static constexpr int serverErrorBase = 1000;
    };
    struct PhotoCode
    {
        static constexpr int writeFailed = 1;
        static constexpr int transportFailed = 2;
        static constexpr int noHttpReply = 3;
        static constexpr int httpStatus = 4;
        static constexpr int noFile = 5;
        static constexpr int badHeaders = 6;
        static constexpr int badLength = 7;
    };

    using Field = QPair<QString, QString>;

    SDFileSync(FileTransferContext context, QNetworkAccessManager *network, QString uidSession,
        std::function<bool()> isCancelled, QObject *parent = nullptr);
    ~SDFileSync() override;

    // Sends every queued file, then every queued user photo; stops after the transfer in
    // progress when the run is cancelled. `done` is called once, after the last outcome was
    // recorded, never inside this call.
    void uploadFiles(std::function<void()> done);
    // Downloads the photo of every row marked NEED_DOWNLOAD, one after another; a cancel stops
    // before the next request. `done` as above.
    void downloadPhotos2(std::function<void()> done);

    // The run's steps over these transfers (SDSync::Environment::uploadFiles/downloadPhotos).
    static SDSync::TransferStep uploadFilesStep(FileTransferContext context);
    static SDSync::TransferStep downloadPhotosStep(FileTransferContext context);

    // "Boundary-" and a new upper-case UUID: 45 characters.
    static QString generateBoundaryString();
    // The content type for the file name's extension; "application/octet-stream" when unknown.
    static QString mimeType(const QString &path);
    // A multipart/form-data body of text fields only, with the closing line.
    static QByteArray createBody(const QList<Field> &fields, const QString &boundary);
    // The same text fields, then `file` as the part `filePathKey` when it is open and holds
    // bytes, then the closing line. The file is read as the body goes out; the body owns it.
    static std::unique_ptr<QHttpMultiPart> createBody(const QList<Field> &fields,
        const QString &filePathKey, std::unique_ptr<QFile> file, const QString &boundary);

    // At launch: every attachment whose upload failed for a cause on this side of the server
    // (no reply, an unreadable or refused reply, codes below 1000) waits for sending again.
    // Server refusals (1000 + n) wait for the server to ask again. Returns the rows queued.
    static int requeueFailedUploads(DbQueue &queue);

private:
    enum class Phase { Files, Photos };

    bool canSend(const char *what) const;
    QNetworkRequest multipartRequest(const QString &path, const QString &boundary) const;
    void finishStep();

    void nextUpload();
    void uploadFile(File file);
    void uploadPhoto(UserPhoto photo);
    // Posts one upload; `handled` gets the outcome code (none: success) and, on success, the
    // reply's two related lists.
    using UploadHandled = std::function<void(
        std::optional<int> code, const QJsonArray &taskLinks, const QJsonArray &cardLinks)>;
    void sendUpload(const QString &rowUid, bool isPhoto, const QList<Field> &fields,
        std::unique_ptr<QFile> file, UploadHandled handled);
    void afterUpload();

    void nextPhoto();
    void downloadPhoto(const QString &userUid);

    const FileTransferContext m_context;
    QNetworkAccessManager *m_network;
    const QString m_uidSession;
    const std::function<bool()> m_isCancelled;
    std::function<void()> m_done;

    Phase m_phase = Phase::Files;
    QSet<QString> m_attempted;
    QStringList m_photoQueue;
    qsizetype m_nextPhoto = 0;
};

} // namespace velmora
