#pragma once

#include "Core/Database/DbQueue.h"
#include "ViewControllers/Task/Chat/ChatBubbleRow.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Clock;
class DataFolder;
class File;
class SDTaskFileData;
class Task;

// The chat's reads and writes, on the chat's own worker thread (the GUI thread never enters the
// database queue: a sync holds it for a whole change document). One object per chat; every
// member but the constructor runs on its thread.
//
// Reading: it observes the shown task's messages and files; each burst of deliveries (a
// commit that touched messages, files, users or photos) becomes one snapshot of rows in
// display order, with quotes resolved, file kinds, picture sizes and checked paths worked out
// here, and handed over through `deliver`.
//
// Writing: each write is one transaction; file copies, pictures and thumbnails are made before
// it, so the queue is held only for the inserts. A message or attachment from anyone but the
// task's performer hands a READY or REJECTED task back (REFINE); a voice message does so for
// READY only.
class TaskChatWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxAttachmentBytes = 52428800; // 50 MiB; larger files are refused

    struct Environment
    {
        DbQueue *queue = nullptr;
        const DataFolder *folder = nullptr;
        const Clock *clock = nullptr;
        // The signed-in login (empty when none).
        std::function<QString()> login;
        // Where voice messages are recorded (the user's Documents folder).
        QString recordingsFolder;
        // The task list's chat and file marks (any thread).
        std::function<void(const QString &taskUid)> markTaskWithMessages;
        std::function<void(const QString &taskUid)> markTaskWithFiles;
    };

    struct Snapshot
    {
        quint64 generation = 0;
        QString taskUid;
        std::vector<ChatBubbleRow> rows;
        bool readFailed = false;
    };

    struct WriteResult
    {
        bool ok = false;
        bool statusChanged = false; // handed back: the task list redraws the task's row
        int stored = 0; // attachments stored
        QStringList oversize; // refused: larger than the limit
        QStringList unreadable; // refused: not a readable regular file, or not copied
        QString keptFile; // a voice recording left where it was after a failed save
    };

    explicit TaskChatWorker(Environment environment);
    ~TaskChatWorker() override;

    // Called with every snapshot (on this object's thread).
    std::function<void(Snapshot)> deliver;

    // Observes `taskUid`'s chat from now on (empty: none, and an empty snapshot).
    void showTask(quint64 generation, const QString &taskUid);

    WriteResult sendMessage(const QString &taskUid, const QString &text, const QString &quoteUid);
    // Regular readable files only, each at most the limit; `progress` after each file.
    WriteResult attachFiles(const QString &taskUid, const QStringList &paths,
        const std::function<void(int done, int total)> &progress = {});
    // A pasted picture (any format Qt reads), stored as JPEG.
    WriteResult attachImage(const QString &taskUid, const QByteArray &bytes);
    // A copy of a chat file copied to the clipboard: a new file with its bytes, by the user.
    WriteResult copyFileReference(const QString &taskUid, const QString &fileUid);
    // A finished recording. The recording is deleted once stored, kept when not.
    WriteResult saveVoice(const QString &taskUid, const QString &recordingPath);
    // The user's own message only.
    bool softDelete(const QString &messageUid);
    // The user's own attachment only: link, file row (unless shared) and bytes.
    bool removeFile(const QString &linkUid);
    // The checked path of the downloaded file `fileUid`, when its row and bytes exist.
    std::optional<QString> downloadedPath(const QString &fileUid);

    // The hand-back rule: true when it set the status to REFINE.
    static bool handBack(Task &task, bool voiceMessage);

private:
    void onMessages(quint64 generation, const Rows &rows);
    void onFiles(quint64 generation, const Rows &rows);
    void scheduleRebuild();
    void rebuild();
    ChatBubbleRow fileRow(const SDTaskFileData &file);
    QSize pictureSize(const QString &path, qint32 version);
    QString login() const;
    // Stores made files and their links for the task in one transaction, with the hand-back.
    WriteResult storeAttachments(const QString &taskUid, std::vector<File> &files, bool voice);

    Environment m_env;
    quint64 m_generation = 0;
    QString m_taskUid;
    ObservationHandle m_messagesObservation;
    ObservationHandle m_filesObservation;
    std::optional<Rows> m_messageRows;
    std::optional<Rows> m_fileRows;
    bool m_rebuildPending = false;
    // Quotes of rows outside the chat (looked up once per task): uid -> author, text, is file.
    struct ForeignQuote
    {
        QString author;
        QString text;
        bool isFile = false;
    };
    QHash<QString, std::optional<ForeignQuote>> m_foreignQuotes;
    QHash<QString, QSize> m_pictureSizes; // path|version -> size (invalid: not a picture)
    QHash<QString, QImage> m_photos;
};

} // namespace velmora
