#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Records/SDTaskFileData.h"
#include "Core/Records/SDTaskMessageData.h"
#include "ViewControllers/Task/Chat/ChatBubbleRow.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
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
class Task;

// The chat's reads and writes, on the chat's own worker thread (the GUI thread never enters the
// database queue: a sync holds it for a whole change document). One object per chat; every
// member but the constructor runs on its thread.
//
// Reading: it reads the shown task's messages and files, and again after each burst of commits
// that touched a table those reads use (messages, files, users, photos); a read whose values
// differ from the last one delivered becomes one snapshot of rows in display order, with quotes
// resolved, file kinds, picture sizes and checked paths worked out here, handed over through
// `deliver`. Messages are read from the statement straight into their rows: a long chat's
// rows are made once, with no boxed copy of every column in between.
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
    // What one read of the chat found: message rows made from the statement, file rows as
    // stored, and a digest of every value read, which tells a changed chat from an unchanged one.
    struct Read
    {
        std::vector<ChatBubbleRow> rows; // the messages, in the statement's order
        Rows files;
        bool failed = false;
        quint64 digest[2] = { 0, 0 };
    };

    void onTablesChanged(const QStringList &tables);
    void scheduleRead();
    // Reads the chat and delivers it when it differs from the last delivery (always: `force`).
    void read(bool force);
    Read readChat();
    void rebuild(Read read);
    ChatBubbleRow fileRow(const SDTaskFileData &file);
    QSize pictureSize(const QString &path, qint32 version);
    QString login() const;
    // Stores made files and their links for the task in one transaction, with the hand-back.
    WriteResult storeAttachments(const QString &taskUid, std::vector<File> &files, bool voice);

    Environment m_env;
    quint64 m_generation = 0;
    QString m_taskUid;
    SDTaskMessageData::Query m_messagesQuery;
    SDTaskFileData::Query m_filesQuery;
    QSet<QString> m_readTables; // lower case, as commits name them
    bool m_readPending = false;
    size_t m_messageCountHint = 0;
    bool m_delivered = false; // the shown task's rows went out at least once
    quint64 m_deliveredDigest[2] = { 0, 0 };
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
