#include "ViewControllers/Task/Chat/ChatWorker.h"

#include "Core/Database/Database.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/FileManager.h"
#include "Core/Files/VoiceMessages.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/File.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/SDCardFileData.h"
#include "Core/Records/SDCardMessageData.h"
#include "Core/Records/SDTaskFileData.h"
#include "Core/Records/SDTaskMessageData.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/TextPool.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace velmora {

namespace {

bool dated(const ChatBubbleRow &row)
{
    return row.createDate.has_value();
}

// The owner's tables, by their records' metas: the names in every statement come from here,
// never from outside text.
const ChatMessage::Meta &messageMeta(ChatOwner owner)
{
    return owner == ChatOwner::Task ? static_cast<const ChatMessage::Meta &>(TaskMessage::meta())
                                    : static_cast<const ChatMessage::Meta &>(CardMessage::meta());
}

const FileLink::Meta &linkMeta(ChatOwner owner)
{
    return owner == ChatOwner::Task ? static_cast<const FileLink::Meta &>(TaskFile::meta())
                                    : static_cast<const FileLink::Meta &>(CardFile::meta());
}

const QString &linkOwner(const TaskFile &link)
{
    return link.taskUid();
}

const QString &linkOwner(const CardFile &link)
{
    return link.cardUid();
}

QString ownerName(ChatOwner owner)
{
    return owner == ChatOwner::Task ? QStringLiteral("task") : QStringLiteral("card");
}

} // namespace

ChatWorker::ChatWorker(ChatOwner owner, Environment environment)
    : m_owner(owner)
    , m_env(std::move(environment))
{
    // Every commit names the tables it changed; those the chat reads bring a new read. Queued:
    // commits end on the writer's thread, reads run on this one.
    if (m_env.queue)
        connect(m_env.queue, &DbQueue::tablesChanged, this, &ChatWorker::onTablesChanged,
            Qt::QueuedConnection);
}

ChatWorker::~ChatWorker() = default;

QString ChatWorker::login() const
{
    return m_env.login ? m_env.login() : QString();
}

bool ChatWorker::handBack(Task &task, bool voiceMessage)
{
    if (!task.existPerformer() || task.performerIsCurrentUser())
        return false;
    const TASK_STATUS status = task.status();
    if (status != TASK_STATUS::READY && (voiceMessage || status != TASK_STATUS::REJECTED))
        return false;
    task.setStatus(TASK_STATUS::REFINE);
    return true;
}

// ---- reading ----

void ChatWorker::show(quint64 generation, const QString &ownerUid)
{
    m_generation = generation;
    if (ownerUid != m_ownerUid) {
        m_foreignQuotes.clear();
        m_photos.clear();
    }
    m_ownerUid = ownerUid;
    m_readTables.clear();
    m_delivered = false;
    if (ownerUid.isEmpty() || !m_env.queue) {
        if (deliver)
            deliver({ generation, ownerUid, {}, false });
        return;
    }
    const QString user = login();
    m_messagesQuery = ChatMessageData::query(messageMeta(m_owner), false, ownerUid, user);
    m_filesQuery = ChatFileData::query(linkMeta(m_owner), false, ownerUid, user);
    read(true);
}

void ChatWorker::onTablesChanged(const QStringList &tables)
{
    if (m_ownerUid.isEmpty() || !m_delivered)
        return;
    for (const QString &table : tables) {
        if (m_readTables.contains(table)) {
            scheduleRead();
            return;
        }
    }
}

void ChatWorker::scheduleRead()
{
    // A sync commits change after change: the chat is read once for the whole burst.
    if (m_readPending)
        return;
    m_readPending = true;
    QTimer::singleShot(0, this, [this] {
        m_readPending = false;
        if (!m_ownerUid.isEmpty())
            read(false);
    });
}

namespace {

// A running digest of the values a chat read found, two independent 64-bit hashes wide: a
// read equal to the last one delivered goes no further, and an accidental match of both would
// take far more reads than a chat ever sees.
class ChatReadDigest
{
public:
    void addNull() { addTag(0); }
    void addInteger(qint64 value)
    {
        addTag(1);
        addBytes(&value, sizeof value);
    }
    void addBytes(int tag, QByteArrayView bytes)
    {
        addTag(tag);
        const qsizetype size = bytes.size();
        addBytes(&size, sizeof size);
        addBytes(bytes.data(), size_t(size));
    }
    // A column as SQLite holds it: its kind and its value.
    void addValue(const RowView &view, int column)
    {
        if (column < 0 || view.isNull(column)) {
            addNull();
        } else if (view.isInteger(column)) {
            addInteger(view.int64(column).value_or(0));
        } else if (view.isText(column)) {
            addBytes(2, view.utf8(column));
        } else if (const std::optional<double> real = view.real(column)) {
            addTag(3);
            addBytes(&*real, sizeof *real);
        } else {
            addBytes(4, view.utf8(column)); // a BLOB
        }
    }
    void finish(quint64 (&out)[2]) const
    {
        out[0] = m_a;
        out[1] = m_b;
    }

private:
    void addTag(int tag) { addBytes(&tag, sizeof tag); }
    void addBytes(const void *data, size_t size)
    {
        m_a = qHashBits(data, size, m_a);
        m_b = qHashBits(data, size, m_b);
    }

    size_t m_a = 0x243F6A8885A308D3ull;
    size_t m_b = 0x13198A2E03707344ull;
};

// Where the message statement holds each column the chat shows, found once by name (as Row
// finds them: exact first, then without case).
struct ChatMessageColumns
{
    int uid = -1;
    int creatorEmail = -1;
    int creatorName = -1;
    int msg = -1;
    int isDeleted = -1;
    int quoteUid = -1;
    int createDate = -1;
    int own = -1;

    explicit ChatMessageColumns(const QStringList &columns)
    {
        const auto at = [&columns](QLatin1String name) {
            const qsizetype exact = columns.indexOf(name);
            if (exact >= 0)
                return int(exact);
            for (qsizetype i = 0; i < columns.size(); ++i)
                if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                    return int(i);
            return -1;
        };
        uid = at(ChatMessageData::FN_uid);
        creatorEmail = at(ChatMessageData::FN_creatorEmail);
        creatorName = at(ChatMessageData::FN_creatorName);
        msg = at(ChatMessageData::FN_msg);
        isDeleted = at(ChatMessageData::FN_isDeleted);
        quoteUid = at(ChatMessageData::FN_quoteUID);
        createDate = at(ChatMessageData::FN_createDate);
        own = at(ChatMessageData::FN_creatorIsCurrentUser);
    }
};

// A message's text as the bubble shows it (trailing line breaks removed), decoded once.
std::optional<QString> chatMessageText(const RowView &view, int column)
{
    if (view.isText(column)) {
        QByteArrayView bytes = view.utf8(column);
        while (bytes.endsWith('\n'))
            bytes.chop(1);
        return QString::fromUtf8(bytes);
    }
    std::optional<QString> text = view.text(column);
    if (text)
        *text = ChatLayout::trimmedMessageText(std::move(*text));
    return text;
}

// A flag column: NULL reads as false; a value that is no number is an error (nothing).
std::optional<bool> chatFlag(const RowView &view, int column)
{
    if (column < 0 || view.isNull(column))
        return false;
    return view.boolean(column);
}

} // namespace

ChatWorker::Read ChatWorker::readChat()
{
    Read out;
    out.rows.reserve(m_messageCountHint); // a chat read again is about as long as it was
    ChatReadDigest digest;
    TextPool authors(64); // a chat has few authors: their e-mails and names are made once
    std::optional<ChatMessageColumns> columns;
    int skipped = 0;
    QString skippedReason;
    const auto readMessage = [&](const RowView &view) {
        if (!columns)
            columns.emplace(view.columns());
        const ChatMessageColumns &c = *columns;
        for (int column : { c.uid, c.creatorEmail, c.creatorName, c.msg, c.isDeleted, c.quoteUid,
                 c.createDate, c.own })
            digest.addValue(view, column);
        std::optional<QString> uid = view.text(c.uid);
        std::optional<QString> creatorEmail = view.text(c.creatorEmail, authors);
        std::optional<QString> text = chatMessageText(view, c.msg);
        std::optional<QDateTime> createDate = view.date(c.createDate);
        const std::optional<bool> deleted = chatFlag(view, c.isDeleted);
        const std::optional<bool> own = chatFlag(view, c.own);
        if (!uid || !creatorEmail || !text || !createDate || !deleted || !own) {
            // Server data may hold anything: the row is left out, the chat still opens.
            ++skipped;
            skippedReason = !uid ? QStringLiteral("no uid")
                : !creatorEmail  ? QStringLiteral("no author")
                : !text          ? QStringLiteral("no text")
                : !createDate    ? QStringLiteral("no readable date")
                                 : QStringLiteral("a flag that is not a number");
            return true;
        }
        ChatBubbleRow &row = out.rows.emplace_back();
        row.kind = ChatBubbleRow::Kind::Message;
        row.uid = std::move(*uid);
        row.creatorEmail = std::move(*creatorEmail);
        row.creatorName = view.text(c.creatorName, authors);
        row.own = *own;
        row.createDate = std::move(*createDate);
        row.text = std::move(*text);
        row.deleted = *deleted;
        if (std::optional<QString> quote = view.text(c.quoteUid))
            row.quoteUid = std::move(*quote);
        return true;
    };
    const auto readFile = [&](const RowView &view) {
        for (int i = 0; i < view.size(); ++i)
            digest.addValue(view, i);
        out.files.push_back(view.toRow());
        return true;
    };
    Result<void> read = m_env.queue->sync([&](Database &db) -> Result<void> {
        if (m_readTables.isEmpty()) {
            // The tables whose commits may change what the chat shows, learned once per owner.
            for (const QString *sql : { &m_messagesQuery.sql, &m_filesQuery.sql }) {
                Result<QSet<QString>> tables = db.tablesReadBy(*sql);
                if (!tables.ok())
                    return tables.error();
                m_readTables.unite(*tables);
            }
        }
        if (Result<void> r = db.forEachView(m_messagesQuery.sql, m_messagesQuery.args, readMessage); !r.ok())
            return r;
        return db.forEachView(m_filesQuery.sql, m_filesQuery.args, readFile);
    });
    if (!read.ok()) {
        VLOG_E(QStringLiteral("the chat of %1 %2 cannot be read: %3")
                   .arg(ownerName(m_owner), m_ownerUid, read.error().detail));
        out.failed = true;
        out.rows.clear();
        out.files.clear();
        return out;
    }
    if (skipped > 0)
        VLOG_E(QStringLiteral("%1 messages of %2 %3 were skipped, the last for %4")
                   .arg(QString::number(skipped), ownerName(m_owner), m_ownerUid, skippedReason));
    digest.finish(out.digest);
    m_messageCountHint = out.rows.size();
    return out;
}

void ChatWorker::read(bool force)
{
    Read chat = readChat();
    if (chat.failed) {
        // A chat that could not be read at all says so once; a later failed read keeps what
        // is shown.
        if (!m_delivered && deliver)
            deliver({ m_generation, m_ownerUid, {}, true });
        m_delivered = true;
        return;
    }
    if (!force && m_delivered && chat.digest[0] == m_deliveredDigest[0]
        && chat.digest[1] == m_deliveredDigest[1])
        return;
    m_deliveredDigest[0] = chat.digest[0];
    m_deliveredDigest[1] = chat.digest[1];
    m_delivered = true;
    rebuild(std::move(chat));
}

QSize ChatWorker::pictureSize(const QString &path, qint32 version)
{
    const QString key = path + QLatin1Char('|') + QString::number(version);
    auto found = m_pictureSizes.constFind(key);
    if (found != m_pictureSizes.constEnd())
        return *found;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.canRead() ? reader.size() : QSize();
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    m_pictureSizes.insert(key, size);
    return size;
}

ChatBubbleRow ChatWorker::fileRow(const ChatFileData &file)
{
    const DataFolder &folder = *m_env.folder;
    ChatBubbleRow row;
    // A task's chat shows a link without a date (older links carry none) in the one-line row;
    // a card's shows every file in the bubble, a voice message with its play button too.
    row.kind = file.createDate() || m_owner == ChatOwner::Card ? ChatBubbleRow::Kind::File
                                                               : ChatBubbleRow::Kind::OldFile;
    row.uid = file.uid();
    row.creatorEmail = file.creatorEmail();
    row.creatorName = file.creatorName();
    row.own = file.creatorIsCurrentUser();
    row.createDate = file.createDate();
    row.ownerUid = file.ownerUid();
    row.fileUid = file.fileUid();
    row.fileVersion = file.fileVersion();
    row.fileName = file.fileName();
    row.fileSize = file.fileSize();
    // Paths only through the data folder's checks: the name and the uid come from the server.
    // Checked only for a stored copy: the check resolves links on disk, and most of a long
    // chat's files were never downloaded.
    const std::optional<QString> path = file.isDownloaded()
        ? folder.attachmentPath(file.fileUid(), file.fileName())
        : std::nullopt;
    row.downloaded = path && QFileInfo(*path).isFile();
    if (row.downloaded)
        row.localPath = *path;
    if (file.existMini().value_or(false)) {
        const std::optional<QString> mini = folder.thumbnailPath(file.fileUid(), file.fileName());
        if (mini && QFileInfo(*mini).isFile())
            row.thumbnailPath = *mini;
    }
    if (VoiceMessages::isVoiceFileName(file.fileName())) {
        row.fileKind = ChatBubbleRow::FileKind::Audio;
        if (row.downloaded) {
            row.voicePath = row.localPath;
        } else if (!m_env.recordingsFolder.isEmpty() && DataFolder::isSingleComponent(file.fileName())) {
            // The user's own recording, still where it was made.
            const QString recorded = QDir(m_env.recordingsFolder).filePath(file.fileName());
            if (QFileInfo(recorded).isFile())
                row.voicePath = recorded;
        }
    } else if (row.downloaded && file.existMini().value_or(false) && file.createDate()) {
        // An undated bubble is a one-line bubble (icon, name, size): no preview.
        const QSize size = pictureSize(row.localPath, file.fileVersion());
        if (size.isValid()) {
            row.fileKind = ChatBubbleRow::FileKind::Image;
            row.pictureSize = size;
        }
    }
    if (row.kind == ChatBubbleRow::Kind::OldFile && !row.own && file.creatorImageFile()) {
        auto cached = m_photos.constFind(*file.creatorImageFile());
        if (cached == m_photos.constEnd()) {
            QImage photo;
            if (const std::optional<QString> p = folder.filePath(*file.creatorImageFile()))
                photo.load(*p);
            cached = m_photos.insert(*file.creatorImageFile(), photo);
        }
        row.creatorPhoto = *cached;
    }
    return row;
}

void ChatWorker::rebuild(Read read)
{
    std::vector<ChatBubbleRow> rows = std::move(read.rows);
    const bool hasMessages = !rows.empty();
    rows.reserve(rows.size() + read.files.size());
    bool hasFiles = false;
    for (const Row &r : read.files) {
        // Read as the owner's own link record: the row names its owner in the owner's column.
        if (m_owner == ChatOwner::Task) {
            Result<SDTaskFileData> file = SDTaskFileData::fromRow(r);
            if (!file.ok()) {
                VLOG_E(QStringLiteral("a chat file was skipped: ") + file.error().detail);
                continue;
            }
            rows.push_back(fileRow(*file));
        } else {
            Result<SDCardFileData> file = SDCardFileData::fromRow(r);
            if (!file.ok()) {
                VLOG_E(QStringLiteral("a chat file was skipped: ") + file.error().detail);
                continue;
            }
            rows.push_back(fileRow(*file));
        }
        hasFiles = true;
    }
    read.files = {};
    if (hasMessages)
        markWithMessages(m_ownerUid);
    if (hasFiles)
        markWithFiles(m_ownerUid);

    // Undated files first in their order; the rest by date, equal dates keeping their order
    // (messages before files).
    // The order is worked out on indices and instants, then each row moves once: sorting the
    // rows themselves moves every one of a long chat's rows many times.
    {
        std::vector<qint64> at(rows.size(), 0);
        std::vector<int> order(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            order[i] = int(i);
            if (rows[i].createDate)
                at[i] = rows[i].createDate->toMSecsSinceEpoch();
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const bool da = dated(rows[size_t(a)]);
            const bool db = dated(rows[size_t(b)]);
            if (!da || !db)
                return !da && db;
            return at[size_t(a)] < at[size_t(b)];
        });
        // In place, one cycle of the permutation at a time: a second list of a long chat's
        // rows is megabytes of fresh memory to fill, which costs more than the moves.
        std::vector<char> placed(rows.size(), 0);
        for (size_t start = 0; start < rows.size(); ++start) {
            if (placed[start])
                continue;
            placed[start] = 1;
            if (size_t(order[start]) == start)
                continue;
            ChatBubbleRow held = std::move(rows[start]);
            size_t slot = start;
            for (size_t from = size_t(order[slot]); from != start; from = size_t(order[slot])) {
                rows[slot] = std::move(rows[from]);
                placed[from] = 1;
                slot = from;
            }
            rows[slot] = std::move(held);
        }
    }

    // Only the quoted rows are looked up: a few in a long chat, whose index of every uid would
    // cost more than the quotes.
    QHash<QString, int> messageIndex;
    QHash<QString, int> fileIndex;
    for (const ChatBubbleRow &row : rows)
        if (row.kind == ChatBubbleRow::Kind::Message && !row.quoteUid.isEmpty())
            messageIndex.insert(row.quoteUid, -1);
    if (!messageIndex.isEmpty()) {
        fileIndex = messageIndex;
        for (int i = 0; i < int(rows.size()); ++i) {
            const ChatBubbleRow &row = rows[size_t(i)];
            QHash<QString, int> &index = row.kind == ChatBubbleRow::Kind::Message ? messageIndex : fileIndex;
            if (const auto found = index.find(row.uid); found != index.end())
                *found = i;
        }
    }
    for (ChatBubbleRow &row : rows) {
        if (row.kind != ChatBubbleRow::Kind::Message || row.quoteUid.isEmpty())
            continue;
        if (const int i = messageIndex.value(row.quoteUid, -1); i >= 0) {
            const ChatBubbleRow &quoted = rows[size_t(i)];
            row.quoteFound = true;
            row.quoteAuthor = quoted.authorLine();
            row.quoteText = quoted.text;
        } else if (const int j = fileIndex.value(row.quoteUid, -1); j >= 0) {
            const ChatBubbleRow &quoted = rows[size_t(j)];
            row.quoteFound = true;
            row.quoteIsFile = true;
            row.quoteAuthor = quoted.creatorName.value_or(quoted.creatorEmail);
            row.quoteText = quoted.fileName;
        } else {
            auto found = m_foreignQuotes.constFind(row.quoteUid);
            if (found == m_foreignQuotes.constEnd() || !found->has_value()) {
                // A row of another chat, or one not here yet: looked up once it is named.
                found = m_foreignQuotes.insert(row.quoteUid, lookUpQuote(row.quoteUid));
            }
            if (found->has_value()) {
                row.quoteFound = true;
                row.quoteIsFile = (*found)->isFile;
                row.quoteAuthor = (*found)->author;
                row.quoteText = (*found)->text;
            }
        }
    }
    if (deliver)
        deliver({ m_generation, m_ownerUid, std::move(rows), false });
}

std::optional<ChatWorker::ForeignQuote> ChatWorker::lookUpQuote(const QString &uid) const
{
    // In this chat's own tables, as the bubble looks a quote up: a message first, then a file.
    const QString user = login();
    if (m_owner == ChatOwner::Task) {
        const ChatRowQuery mq = SDTaskMessageData::getSqlForUid(uid, user);
        if (std::optional<SDTaskMessageData> m = SDTaskMessageData::fetchOne(*m_env.queue, mq.sql, mq.args))
            return ForeignQuote { m->creatorName().value_or(m->creatorEmail()),
                ChatLayout::trimmedMessageText(m->msg()), false };
        const ChatRowQuery fq = SDTaskFileData::getSqlForUid(uid, user);
        if (std::optional<SDTaskFileData> f = SDTaskFileData::fetchOne(*m_env.queue, fq.sql, fq.args))
            return ForeignQuote { f->creatorName(), f->fileName(), true };
        return std::nullopt;
    }
    const ChatRowQuery mq = SDCardMessageData::getSqlForUid(uid, user);
    if (std::optional<SDCardMessageData> m = SDCardMessageData::fetchOne(*m_env.queue, mq.sql, mq.args))
        return ForeignQuote { m->creatorName().value_or(m->creatorEmail()),
            ChatLayout::trimmedMessageText(m->msg()), false };
    const ChatRowQuery fq = SDCardFileData::getSqlForUid(uid, user);
    if (std::optional<SDCardFileData> f = SDCardFileData::fetchOne(*m_env.queue, fq.sql, fq.args))
        return ForeignQuote { f->creatorName(), f->fileName(), true };
    return std::nullopt;
}

void ChatWorker::markWithMessages(const QString &ownerUid) const
{
    if (m_owner == ChatOwner::Task && m_env.markTaskWithMessages)
        m_env.markTaskWithMessages(ownerUid);
}

void ChatWorker::markWithFiles(const QString &ownerUid) const
{
    if (m_owner == ChatOwner::Task && m_env.markTaskWithFiles)
        m_env.markTaskWithFiles(ownerUid);
}

// ---- writing ----

ChatWorker::Outcome ChatWorker::writeWithOwner(const QString &ownerUid, bool voice,
    const std::function<Result<void>(Database &db)> &rows, WriteResult &result)
{
    return writeWithOwnerFor(m_owner, m_env, ownerUid, voice, rows, result);
}

ChatWorker::Outcome ChatWorker::writeWithOwnerFor(ChatOwner owner, const Environment &env,
    const QString &ownerUid, bool voice, const std::function<Result<void>(Database &db)> &rows,
    WriteResult &result, const std::function<bool()> &wanted)
{
    // The shared way to edit, on the owner: read as stored now, in the same transaction as the
    // rows. A task is handed back by the rule there, and only its changed columns are written,
    // so a server change stored a moment before stays in every other column.
    EditOutcome outcome;
    if (owner == ChatOwner::Task) {
        bool handedBack = false;
        const RecordEdit<Task> edit(ownerUid,
            [wanted](const Task &) -> std::optional<QString> {
                // Replaced or dropped meanwhile: nothing is written, the task not handed back.
                if (wanted && !wanted())
                    return QString();
                return std::nullopt;
            },
            [&handedBack, &rows, voice](Task &task, Database &db) -> Result<void> {
                handedBack = handBack(task, voice);
                return rows(db);
            });
        // The task cache's node follows the stored task once the transaction is committed,
        // never before (without a cache, as in some tests, there is no node to follow).
        outcome = env.cache ? TaskEdit(*env.queue, *env.cache).run(edit) : edit.run(*env.queue);
        result.statusChanged = outcome.written() && handedBack;
    } else {
        const RecordEdit<Card> edit(ownerUid,
            [wanted](const Card &) -> std::optional<QString> {
                if (wanted && !wanted())
                    return QString();
                return std::nullopt;
            },
            [&rows](Card &, Database &db) -> Result<void> { return rows(db); });
        outcome = edit.run(*env.queue);
    }
    result.outcome = outcome;
    switch (outcome.kind) {
    case EditOutcome::Kind::Written:
    case EditOutcome::Kind::Unchanged:
        return Outcome::Done;
    case EditOutcome::Kind::Gone:
        VLOG_I(QStringLiteral("the %1 %2 is not stored: nothing was written to its chat").arg(ownerName(owner), ownerUid));
        return Outcome::Gone;
    case EditOutcome::Kind::Refused:
        return Outcome::Refused;
    case EditOutcome::Kind::Failed:
        VLOG_E(QStringLiteral("the chat of %1 %2 was not written: %3").arg(ownerName(owner), ownerUid, outcome.detail));
        return Outcome::Failed;
    }
    return Outcome::Failed;
}

ChatWorker::WriteResult ChatWorker::sendMessage(
    const QString &ownerUid, const QString &text, const QString &quoteUid, const QDateTime &sent)
{
    return sendMessagesFor(
        m_owner, m_env, ownerUid, { Outgoing { QString(), text, quoteUid, sent } }, {});
}

namespace {

// Inserts `message` under `uid` unless a row has it already, dated after `previous` (which it
// moves on).
template <typename Message>
Result<void> insertOnce(Database &db, Message &message, const QString &uid, QDateTime &previous)
{
    if (!uid.isEmpty()) {
        Result<std::optional<Message>> stored = Message::fetchOneWithUid(db, uid);
        if (!stored.ok())
            return stored.error();
        // An earlier attempt stored it, and its answer came too late to say so: once is enough.
        if (stored.value()) {
            previous = std::max(previous, stored.value()->createDate());
            return {};
        }
        message.setUid(uid);
    }
    // Messages stored together keep their order in the chat, whatever the clock's resolution.
    if (previous.isValid() && message.createDate() <= previous)
        message.setCreateDate(previous.addMSecs(1));
    previous = message.createDate();
    return message.insert(db);
}

} // namespace

ChatWorker::WriteResult ChatWorker::sendMessagesFor(ChatOwner owner, const Environment &env,
    const QString &ownerUid, const std::vector<Outgoing> &messages,
    const std::function<bool()> &wanted)
{
    WriteResult result;
    if (!env.queue || ownerUid.isEmpty())
        return result;
    if (std::none_of(messages.begin(), messages.end(),
            [](const Outgoing &message) { return !message.text.isEmpty(); }))
        return result;
    const Outcome written = writeWithOwnerFor(
        owner, env, ownerUid, false,
        [&](Database &db) -> Result<void> {
            QDateTime previous;
            for (const Outgoing &outgoing : messages) {
                if (outgoing.text.isEmpty())
                    continue;
                const std::optional<QString> quote
                    = outgoing.quoteUid.isEmpty() ? std::nullopt : std::optional(outgoing.quoteUid);
                Result<void> inserted;
                if (owner == ChatOwner::Task) {
                    TaskMessage message(ownerUid, outgoing.text, quote, *env.clock);
                    if (outgoing.sent.isValid())
                        message.setCreateDate(outgoing.sent.toUTC());
                    inserted = insertOnce(db, message, outgoing.uid, previous);
                } else {
                    CardMessage message(ownerUid, outgoing.text, quote, *env.clock);
                    if (outgoing.sent.isValid()) {
                        message.setCreateDate(outgoing.sent.toUTC());
                        message.setModifyDate(message.createDate());
                    }
                    message.setIsTempEntity(false);
                    inserted = insertOnce(db, message, outgoing.uid, previous);
                }
                if (!inserted.ok())
                    return inserted;
            }
            return {};
        },
        result, wanted);
    if (written != Outcome::Done)
        return result;
    if (owner == ChatOwner::Task && env.markTaskWithMessages)
        env.markTaskWithMessages(ownerUid);
    result.ok = true;
    return result;
}

ChatWorker::WriteResult ChatWorker::storeAttachments(
    const QString &ownerUid, std::vector<File> &files, bool voice)
{
    WriteResult result;
    if (files.empty())
        return result;
    const Outcome written = writeWithOwner(ownerUid, voice, [&](Database &db) -> Result<void> {
        for (File &file : files) {
            if (Result<void> r = file.insert(db); !r.ok())
                return r;
            Result<void> linked = Error::invalid(QString());
            if (m_owner == ChatOwner::Task) {
                TaskFile link(ownerUid, file);
                link.setIsTempEntity(file.isTempEntity());
                linked = link.insert(db);
            } else {
                CardFile link(ownerUid, file);
                link.setIsTempEntity(file.isTempEntity());
                linked = link.insert(db);
            }
            if (!linked.ok())
                return linked;
        }
        return {};
    }, result);
    if (written != Outcome::Done) {
        // Nothing points at the copies: they go, or they would lie in the data folder for good.
        for (const File &file : files)
            if (!file.removeFileIfExist(*m_env.folder))
                VLOG_W(QStringLiteral("the copy of file %1 stays on disk").arg(file.uid()));
        return result;
    }
    markWithFiles(ownerUid);
    result.ok = true;
    result.stored = int(files.size());
    return result;
}

ChatWorker::WriteResult ChatWorker::attachFiles(const QString &ownerUid,
    const QStringList &paths, const std::function<void(int, int)> &progress)
{
    WriteResult result;
    if (!m_env.queue || ownerUid.isEmpty())
        return result;
    std::vector<File> made;
    int done = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        // Regular readable files only: a pipe or a device would block or never end.
        if (!info.isFile() || !info.isReadable()) {
            result.unreadable << name;
        } else if (info.size() > kMaxAttachmentBytes) {
            result.oversize << name;
        } else {
            Result<File> file = Error::file(QStringLiteral("not read"));
            QImageReader reader(path);
            reader.setAutoTransform(true);
            if (info.suffix() != QLatin1String("pdf") && reader.canRead()) {
                const QImage image = reader.read();
                if (!image.isNull())
                    file = File::fromImage(image, *m_env.folder, *m_env.clock);
            } else {
                file = File::fromFileUrl(QUrl::fromLocalFile(path), *m_env.folder);
            }
            if (file.ok()) {
                file->setIsTempEntity(false);
                made.push_back(std::move(file.value()));
            } else {
                VLOG_W(QStringLiteral("a file was not attached: ") + file.error().detail);
                result.unreadable << name;
            }
        }
        ++done;
        if (progress)
            progress(done, int(paths.size()));
    }
    WriteResult stored = storeAttachments(ownerUid, made, false);
    stored.oversize = result.oversize;
    stored.unreadable = result.unreadable;
    if (!stored.ok && !made.empty())
        for (const File &file : made)
            stored.unreadable << file.fileName();
    stored.ok = stored.ok || made.empty();
    return stored;
}

ChatWorker::WriteResult ChatWorker::attachImage(const QString &ownerUid, const QByteArray &bytes)
{
    WriteResult result;
    if (!m_env.queue || ownerUid.isEmpty())
        return result;
    const QString name = m_env.clock->now().toUTC().toString(QStringLiteral("dd-MM-yyyy HH-mm-ss"))
        + QStringLiteral(".jpg");
    if (bytes.size() > kMaxAttachmentBytes) {
        result.oversize << name;
        result.ok = true;
        return result;
    }
    const QImage image = QImage::fromData(bytes);
    Result<File> file = image.isNull() ? Result<File>(Error::file(QStringLiteral("not a picture")))
                                       : File::fromImage(image, *m_env.folder, *m_env.clock);
    if (!file.ok()) {
        VLOG_W(QStringLiteral("a pasted picture was not attached: ") + file.error().detail);
        result.unreadable << name;
        return result;
    }
    file->setIsTempEntity(false);
    std::vector<File> made { std::move(file.value()) };
    WriteResult stored = storeAttachments(ownerUid, made, false);
    if (!stored.ok)
        stored.unreadable << name;
    return stored;
}

ChatWorker::WriteResult ChatWorker::copyFileReference(const QString &ownerUid, const QString &fileUid)
{
    WriteResult result;
    if (!m_env.queue || ownerUid.isEmpty())
        return result;
    // Clipboard text is outside input: only the shape of a uid, and only a file a chat here
    // links.
    if (!DataFolder::isUidShaped(fileUid)) {
        VLOG_I(QStringLiteral("a pasted file reference does not name a file"));
        return result;
    }
    const std::optional<File> source = m_env.queue->sync([&](Database &db) -> std::optional<File> {
        Result<QVariant> linked = db.fetchValue(
            QStringLiteral("select (select count(*) from CardFiles where fileUid = ?1) "
                           "+ (select count(*) from TaskFiles where fileUid = ?1)"),
            { fileUid });
        if (!linked.ok() || linked->toLongLong() == 0)
            return std::nullopt;
        Result<std::optional<File>> file = File::fetchOneWithUid(db, fileUid);
        return file.ok() ? *file : std::nullopt;
    });
    if (!source) {
        VLOG_I(QStringLiteral("the pasted file %1 is not a chat file here").arg(fileUid));
        return result;
    }
    const DataFolder &folder = *m_env.folder;
    const std::optional<QString> oldFile = folder.attachmentPath(source->uid(), source->fileName());
    const std::optional<QString> oldMini = folder.thumbnailPath(source->uid(), source->fileName());
    File copy = *source;
    copy.setUid(RecordIdentity::newUid());
    copy.setId(std::nullopt);
    copy.setUsn(0);
    const QString user = login();
    copy.setCreatorEmail(user.isEmpty() ? QStringLiteral("ERROR") : user);
    const std::optional<QString> newFile = copy.pathToFile(false, folder);
    const std::optional<QString> newMini = copy.pathToFile(true, folder);
    // The bytes first: a row whose bytes never arrived would be uploaded as nothing.
    if (!oldFile || !newFile || !oldMini || !newMini || !QFileInfo(*oldFile).isFile()
        || !FileManager::copyFiles({ { *oldFile, *newFile, *oldMini, *newMini } }).ok()) {
        VLOG_W(QStringLiteral("the pasted file %1 could not be copied").arg(fileUid));
        copy.removeFileIfExist(folder);
        result.unreadable << source->fileName();
        return result;
    }
    std::vector<File> made { std::move(copy) };
    WriteResult stored = storeAttachments(ownerUid, made, false);
    if (!stored.ok)
        stored.unreadable << source->fileName();
    return stored;
}

ChatWorker::WriteResult ChatWorker::saveVoice(const QString &ownerUid, const QString &recordingPath)
{
    WriteResult result;
    result.keptFile = recordingPath;
    if (!m_env.queue || ownerUid.isEmpty()) {
        VLOG_E(QStringLiteral("fail save record file"));
        return result;
    }
    Result<File> file = File::fromFileUrl(QUrl::fromLocalFile(recordingPath), *m_env.folder);
    if (!file.ok()) {
        VLOG_E(QStringLiteral("fail save record file: ") + file.error().detail);
        return result;
    }
    file->setIsTempEntity(false);
    std::vector<File> made { std::move(file.value()) };
    WriteResult stored = storeAttachments(ownerUid, made, true);
    if (!stored.ok) {
        VLOG_E(QStringLiteral("fail save record file"));
        stored.keptFile = recordingPath;
        return stored;
    }
    if (!QFile::remove(recordingPath))
        VLOG_I(QStringLiteral("a saved recording stays in the recordings folder")); // harmless
    return stored;
}

ChatWorker::Outcome ChatWorker::softDelete(const QString &ownerUid, const QString &messageUid)
{
    const QString user = login();
    if (!m_env.queue || user.isEmpty())
        return Outcome::Refused;
    if (m_owner == ChatOwner::Task)
        return softDeleteAs<TaskMessage>(ownerUid, messageUid, user);
    return softDeleteAs<CardMessage>(ownerUid, messageUid, user);
}

template <typename M>
ChatWorker::Outcome ChatWorker::softDeleteAs(const QString &ownerUid, const QString &messageUid, const QString &user)
{
    // The shared way to edit: the message of this chat as stored now, by its author only
    // (whatever the menu offered), flagged with its counter raised and usn 0; its text, which a
    // sync may have changed a moment before, is not written.
    RecordEdit<M> edit(messageUid,
        [user](const M &stored) -> std::optional<QString> {
            if (stored.creatorEmail() == user)
                return std::nullopt;
            return SDLocalization::text("STR_CHAT_NOT_AUTHOR");
        },
        [](M &message) {
            message.setIsDeleted(true);
            message.setIsDeletedUsn(message.isDeletedUsn() + 1);
            message.setUsn(0);
        });
    const QString sql = QStringLiteral("select * from %1 where uid = ? and %2 = ?")
                            .arg(M::meta().databaseTableName(), M::meta().ownerColumn());
    edit.locatedBy([sql, ownerUid](Database &db, const QString &uid) { return M::fetchOne(db, sql, { uid, ownerUid }); });
    const EditResult<M> done = edit.run(*m_env.queue);
    switch (done.kind) {
    case EditOutcome::Kind::Written:
    case EditOutcome::Kind::Unchanged:
        return Outcome::Done;
    case EditOutcome::Kind::Gone:
        return Outcome::Gone;
    case EditOutcome::Kind::Refused:
        return Outcome::Refused;
    case EditOutcome::Kind::Failed:
        VLOG_E(QStringLiteral("message %1 was not deleted: %2").arg(messageUid, done.detail));
        return Outcome::Failed;
    }
    return Outcome::Failed;
}

ChatWorker::Outcome ChatWorker::removeFile(const QString &ownerUid, const QString &linkUid)
{
    const QString user = login();
    if (!m_env.queue || user.isEmpty())
        return Outcome::Refused;
    const auto remove = [&](auto link) {
        if (!link || linkOwner(*link) != ownerUid)
            return Outcome::Gone;
        if (link->creatorEmail() != user)
            return Outcome::Refused;
        // The card's link tells the card panel itself, which drops a cover it served as.
        return link->removeRecordAndFile(*m_env.queue, *m_env.folder) ? Outcome::Done : Outcome::Failed;
    };
    if (m_owner == ChatOwner::Task)
        return remove(TaskFile::fetchOneWithUid(*m_env.queue, linkUid));
    return remove(CardFile::fetchOneWithUid(*m_env.queue, linkUid));
}

std::optional<QString> ChatWorker::downloadedPath(const QString &fileUid)
{
    if (!m_env.queue || !DataFolder::isUidShaped(fileUid))
        return std::nullopt;
    std::optional<File> file = File::fetchOneWithUid(*m_env.queue, fileUid);
    if (!file)
        return std::nullopt;
    const std::optional<QString> path = m_env.folder->attachmentPath(file->uid(), file->fileName());
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return path;
}

} // namespace velmora
