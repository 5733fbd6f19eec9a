#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Records/ChatFileData.h"
#include "Core/Records/ChatMessageData.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Task/Chat/ChatBubbleRow.h"
#include "ViewControllers/Task/Chat/ChatOwner.h"

#include <QByteArray>
#include <QDateTime>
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
class Database;
class File;
class Task;
class TasksCache;

// The chat's reads and writes, on the chat's own worker thread (the GUI thread never enters the
// database queue: a sync holds it for a whole change document). One object per chat; every
// member but the constructor runs on its thread.
//
// Reading: it reads the shown owner's messages and files, and again after each burst of commits
// that touched a table those reads use (messages, files, users, photos); a read whose values
// differ from the last one delivered becomes one snapshot of rows in display order, with quotes
// resolved, file kinds, picture sizes and checked paths worked out here, handed over through
// `deliver`. Messages are read from the statement straight into their rows: a long chat's
// rows are made once, with no boxed copy of every column in between.
//
// Writing: each write is one transaction that reads the owner again (a task or card that is no
// longer stored takes nothing); file copies, pictures and thumbnails are made before it, so the
// queue is held only for the inserts. In a task's chat a message or attachment from anyone but
// the task's performer hands a READY or REJECTED task back (REFINE); a voice message does so
// for READY only. A card's chat has no such rule.
class ChatWorker : public QObject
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
        // The task list's chat and file marks (any thread; a task's chat only).
        std::function<void(const QString &taskUid)> markTaskWithMessages;
        std::function<void(const QString &taskUid)> markTaskWithFiles;
        // The task cache, whose node of a task handed back follows it once the write is
        // committed (a task's chat; may be null).
        TasksCache *cache = nullptr;
    };

    // How a write to one row went: done; the row is not (any more) in the chat; the user may
    // not make it (another's message or file); the database failed (logged).
    enum class Outcome { Done, Gone, Refused, Failed };

    struct Snapshot
    {
        quint64 generation = 0;
        QString ownerUid;
        std::vector<ChatBubbleRow> rows;
        bool readFailed = false;
    };

    struct WriteResult
    {
        bool ok = false;
        bool statusChanged = false; // a task handed back: the task list redraws its row
        int stored = 0; // attachments stored
        QStringList oversize; // refused: larger than the limit
        QStringList unreadable; // refused: not a readable regular file, or not copied
        QString keptFile; // a voice recording left where it was after a failed save
        // How the owner's edit went: why it failed and whether that may clear (a full disk,
        // another program holding the database).
        EditOutcome outcome;
    };

    ChatWorker(ChatOwner owner, Environment environment);
    ~ChatWorker() override;

    // Called with every snapshot (on this object's thread).
    std::function<void(Snapshot)> deliver;

    ChatOwner owner() const { return m_owner; }

    // Observes the chat of `ownerUid` (a task's or a card's uid) from now on (empty: none, and
    // an empty snapshot).
    void show(quint64 generation, const QString &ownerUid);

    // A message the person sent at `sent` (its date; invalid: now).
    WriteResult sendMessage(const QString &ownerUid, const QString &text, const QString &quoteUid,
        const QDateTime &sent);
    // One message to store, with its own quote (empty: none). A message kept after a refusal
    // has its uid from then on (empty: a new one now). Dated when the person sent it (invalid:
    // now): a message tried again later keeps its place among those sent meanwhile.
    struct Outgoing
    {
        QString uid;
        QString text;
        QString quoteUid;
        QDateTime sent;
    };
    // The messages, in their order, from any thread, outside a chat (messages kept after a
    // refusal, written again): all or none, each dated when sent and after the one before it,
    // and one whose uid is stored already (an earlier attempt went through) is not stored again.
    // Stores nothing (refused) once `wanted` says no, checked in the write's transaction.
    static WriteResult sendMessagesFor(ChatOwner owner, const Environment &environment,
        const QString &ownerUid, const std::vector<Outgoing> &messages,
        const std::function<bool()> &wanted);
    // Regular readable files only, each at most the limit; `progress` after each file.
    WriteResult attachFiles(const QString &ownerUid, const QStringList &paths,
        const std::function<void(int done, int total)> &progress = {});
    // A pasted picture (any format Qt reads), stored as JPEG.
    WriteResult attachImage(const QString &ownerUid, const QByteArray &bytes);
    // A copy of a chat file copied to the clipboard, when the uid names a file a chat here
    // links: a new file with its bytes, by the user.
    WriteResult copyFileReference(const QString &ownerUid, const QString &fileUid);
    // A finished recording. The recording is deleted once stored, kept when not.
    WriteResult saveVoice(const QString &ownerUid, const QString &recordingPath);
    // The user's own message of the owner's chat only; read, checked and flagged in one
    // transaction.
    Outcome softDelete(const QString &ownerUid, const QString &messageUid);
    // The user's own attachment of the owner's chat only: link, file row (unless shared) and
    // bytes.
    Outcome removeFile(const QString &ownerUid, const QString &linkUid);
    // The checked path of the downloaded file `fileUid`, when its row and bytes exist.
    std::optional<QString> downloadedPath(const QString &fileUid);

    // The hand-back rule of a task's chat: true when it set the status to REFINE.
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
    ChatBubbleRow fileRow(const ChatFileData &file);
    QSize pictureSize(const QString &path, qint32 version);
    QString login() const;
    // Writes `rows` (new messages, files, links) in one transaction with the owner as stored
    // now, the shared way to edit: nothing is written for an owner no longer stored (Gone), and
    // a task is handed back by the rule (`voice` for a voice message), which
    // `result.statusChanged` tells.
    Outcome writeWithOwner(const QString &ownerUid, bool voice,
        const std::function<Result<void>(Database &db)> &rows, WriteResult &result);
    // The same for `owner`'s chat with `environment`, from any thread; nothing is written once
    // `wanted` (when given) says no.
    static Outcome writeWithOwnerFor(ChatOwner owner, const Environment &environment,
        const QString &ownerUid, bool voice, const std::function<Result<void>(Database &db)> &rows,
        WriteResult &result, const std::function<bool()> &wanted = {});
    template <typename M>
    Outcome softDeleteAs(const QString &ownerUid, const QString &messageUid, const QString &user);
    // Stores made files and their links for the owner in one transaction, with the hand-back.
    WriteResult storeAttachments(const QString &ownerUid, std::vector<File> &files, bool voice);
    void markWithMessages(const QString &ownerUid) const;
    void markWithFiles(const QString &ownerUid) const;

    const ChatOwner m_owner;
    Environment m_env;
    quint64 m_generation = 0;
    QString m_ownerUid;
    ChatRowQuery m_messagesQuery;
    ChatRowQuery m_filesQuery;
    QSet<QString> m_readTables; // lower case, as commits name them
    bool m_readPending = false;
    size_t m_messageCountHint = 0;
    bool m_delivered = false; // the shown owner's rows went out at least once
    quint64 m_deliveredDigest[2] = { 0, 0 };
    // Quotes of rows outside the chat (looked up once per chat): uid -> author, text, is file.
    struct ForeignQuote
    {
        QString author;
        QString text;
        bool isFile = false;
    };
    // A row of another chat, or one not here yet, that a message quotes (none: not found).
    std::optional<ForeignQuote> lookUpQuote(const QString &uid) const;
    QHash<QString, std::optional<ForeignQuote>> m_foreignQuotes;
    QHash<QString, QSize> m_pictureSizes; // path|version -> size (invalid: not a picture)
    QHash<QString, QImage> m_photos;
};

} // namespace velmora
