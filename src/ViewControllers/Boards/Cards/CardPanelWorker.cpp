#include "ViewControllers/Boards/Cards/CardPanelWorker.h"

#include "Core/Database/Database.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/FileManager.h"
#include "Core/Files/VoiceMessages.h"
#include "Core/Log/Log.h"
#include "Core/Records/Board.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/File.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Boards/Cards/CardPanelLogic.h"
#include "ViewControllers/Boards/Cards/SDCardFileData.h"
#include "ViewControllers/Boards/Cards/SDCardMessageData.h"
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

enum Which { CardRows, BoardRows, MessageRows, FileRows };

bool dated(const ChatBubbleRow &row)
{
    return row.kind != ChatBubbleRow::Kind::OldFile;
}

QString boardOf(const Rows &cardRows)
{
    if (cardRows.empty())
        return QString();
    return cardRows.front().optionalText(Card::FN_board).value_or(QString());
}

} // namespace

CardPanelWorker::CardPanelWorker(Environment environment)
    : m_env(std::move(environment))
{ }

CardPanelWorker::~CardPanelWorker() = default;

QString CardPanelWorker::login() const
{
    return m_env.login ? m_env.login() : QString();
}

BOARD_ROLES CardPanelWorker::roleOf(Database &db, const Card &card, const QString &login)
{
    if (!card.board() || card.board()->isEmpty())
        return BOARD_ROLES::READOR;
    Result<std::optional<Board>> board = Board::fetchOneWithUid(db, *card.board());
    if (!board.ok() || !board->has_value())
        return BOARD_ROLES::READOR;
    return (*board)->userRole(login);
}

// ---- reading ----

void CardPanelWorker::showCard(quint64 generation, const QString &cardUid)
{
    m_generation = generation;
    m_cardObservation.cancel();
    m_boardObservation.cancel();
    m_messagesObservation.cancel();
    m_filesObservation.cancel();
    m_cardRows.reset();
    m_boardRows.reset();
    m_messageRows.reset();
    m_fileRows.reset();
    m_observedBoard.clear();
    m_boardStarted = false;
    m_cardUid = cardUid;
    if (cardUid.isEmpty() || !m_env.queue) {
        if (deliver)
            deliver({ generation, cardUid, std::nullopt, BOARD_ROLES::READOR, {}, false });
        return;
    }
    const QString user = login();
    const Card::Query card = Card::getSql(cardUid);
    const SDCardMessageData::Query messages = SDCardMessageData::getSql(cardUid, user);
    const SDCardFileData::Query files = SDCardFileData::getSql(cardUid, user);
    Result<ObservationHandle> c = m_env.queue->observe(card.sql, card.args, this,
        [this, generation](const Rows &rows) { onRows(generation, CardRows, rows); });
    Result<ObservationHandle> m = m_env.queue->observe(messages.sql, messages.args, this,
        [this, generation](const Rows &rows) { onRows(generation, MessageRows, rows); });
    Result<ObservationHandle> f = m_env.queue->observe(files.sql, files.args, this,
        [this, generation](const Rows &rows) { onRows(generation, FileRows, rows); });
    if (!c.ok() || !m.ok() || !f.ok()) {
        VLOG_E(QStringLiteral("card %1 cannot be read: %2")
                   .arg(cardUid, (!c.ok() ? c.error() : !m.ok() ? m.error() : f.error()).detail));
        // No rows of another card stay on screen: the snapshot is empty.
        if (deliver)
            deliver({ generation, cardUid, std::nullopt, BOARD_ROLES::READOR, {}, true });
        return;
    }
    m_cardObservation = std::move(c.value());
    m_messagesObservation = std::move(m.value());
    m_filesObservation = std::move(f.value());
}

void CardPanelWorker::onRows(quint64 generation, int which, const Rows &rows)
{
    if (generation != m_generation)
        return;
    switch (which) {
    case CardRows: {
        m_cardRows = rows;
        // The role follows the board's row: its member lists may change in a sync.
        const QString board = boardOf(rows);
        if (board != m_observedBoard || !m_boardStarted) {
            m_boardStarted = true;
            m_observedBoard = board;
            m_boardObservation.cancel();
            m_boardRows = Rows();
            if (!board.isEmpty()) {
                Result<ObservationHandle> b = m_env.queue->observe(
                    QStringLiteral("select * from Boards where uid = ?"), { board }, this,
                    [this, generation](const Rows &r) { onRows(generation, BoardRows, r); });
                if (b.ok()) {
                    m_boardObservation = std::move(b.value());
                    m_boardRows.reset();
                }
            }
        }
        break;
    }
    case BoardRows:
        m_boardRows = rows;
        break;
    case MessageRows:
        m_messageRows = rows;
        break;
    case FileRows:
        m_fileRows = rows;
        break;
    }
    scheduleRebuild();
}

void CardPanelWorker::scheduleRebuild()
{
    // One commit brings several deliveries (card, messages, files): one snapshot for them all.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

ChatBubbleRow CardPanelWorker::fileRow(const SDCardFileData &file)
{
    const DataFolder &folder = *m_env.folder;
    ChatBubbleRow row;
    row.kind = file.createDate() ? ChatBubbleRow::Kind::File : ChatBubbleRow::Kind::OldFile;
    row.uid = file.uid();
    row.creatorEmail = file.creatorEmail();
    row.creatorName = file.creatorName();
    row.own = file.creatorIsCurrentUser();
    row.createDate = file.createDate();
    row.ownerUid = file.cardUid();
    row.fileUid = file.fileUid();
    row.fileVersion = file.fileVersion();
    row.fileName = file.fileName();
    row.fileSize = file.fileSize();
    // Paths only through the data folder's checks: the name and the uid come from the server.
    const std::optional<QString> path = folder.attachmentPath(file.fileUid(), file.fileName());
    row.downloaded = file.isDownloaded() && path && QFileInfo(*path).isFile();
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
        } else if (!m_env.recordingsFolder.isEmpty()
            && DataFolder::isSingleComponent(file.fileName())) {
            const QString recorded = QDir(m_env.recordingsFolder).filePath(file.fileName());
            if (QFileInfo(recorded).isFile())
                row.voicePath = recorded;
        }
    } else if (row.downloaded) {
        const QString key = row.localPath + QLatin1Char('|') + QString::number(file.fileVersion());
        auto found = m_pictureSizes.constFind(key);
        if (found == m_pictureSizes.constEnd()) {
            QImageReader reader(row.localPath);
            reader.setAutoTransform(true);
            found = m_pictureSizes.insert(key, reader.canRead() ? reader.size() : QSize());
        }
        if (found->isValid()) {
            row.fileKind = ChatBubbleRow::FileKind::Image;
            row.pictureSize = *found;
        }
    }
    return row;
}

void CardPanelWorker::rebuild()
{
    if (!m_cardRows || !m_messageRows || !m_fileRows || !m_boardRows)
        return;
    Snapshot snapshot;
    snapshot.generation = m_generation;
    snapshot.cardUid = m_cardUid;
    if (m_cardRows->empty()) {
        // Gone (or never stored): no rows of it either.
        if (deliver)
            deliver(std::move(snapshot));
        return;
    }
    Result<Card> card = Card::fromRow(m_cardRows->front());
    if (!card.ok()) {
        VLOG_E(QStringLiteral("card %1 cannot be read: %2").arg(m_cardUid, card.error().detail));
        snapshot.readFailed = true;
        if (deliver)
            deliver(std::move(snapshot));
        return;
    }
    snapshot.card = card.value();
    snapshot.role = BOARD_ROLES::READOR;
    if (!m_boardRows->empty()) {
        Result<Board> board = Board::fromRow(m_boardRows->front());
        if (board.ok())
            snapshot.role = board->userRole(login());
    }

    std::vector<ChatBubbleRow> rows;
    for (const Row &r : *m_messageRows) {
        Result<SDCardMessageData> message = SDCardMessageData::fromRow(r);
        if (!message.ok()) {
            VLOG_E(QStringLiteral("a card message was skipped: ") + message.error().detail);
            continue;
        }
        ChatBubbleRow row;
        row.kind = ChatBubbleRow::Kind::Message;
        row.uid = message->uid();
        row.creatorEmail = message->creatorEmail();
        row.creatorName = message->creatorName();
        row.own = message->creatorIsCurrentUser();
        row.createDate = message->createDate();
        row.text = ChatLayout::trimmedMessageText(message->msg());
        row.deleted = message->isDeleted();
        row.quoteUid = message->quoteUID().value_or(QString());
        rows.push_back(std::move(row));
    }
    for (const Row &r : *m_fileRows) {
        Result<SDCardFileData> file = SDCardFileData::fromRow(r);
        if (!file.ok()) {
            VLOG_E(QStringLiteral("a card file was skipped: ") + file.error().detail);
            continue;
        }
        rows.push_back(fileRow(*file));
    }
    // Undated files first; the rest by date, equal dates keeping their order (messages before
    // files). Undated files compare equal among themselves: a strict weak order.
    std::stable_sort(rows.begin(), rows.end(), [](const ChatBubbleRow &a, const ChatBubbleRow &b) {
        if (!dated(a) || !dated(b))
            return !dated(a) && dated(b);
        return *a.createDate < *b.createDate;
    });
    QHash<QString, int> index;
    for (int i = 0; i < int(rows.size()); ++i)
        index.insert(rows[size_t(i)].uid, i);
    for (ChatBubbleRow &row : rows) {
        if (row.kind != ChatBubbleRow::Kind::Message || row.quoteUid.isEmpty())
            continue;
        const int i = index.value(row.quoteUid, -1);
        if (i < 0)
            continue;
        const ChatBubbleRow &quoted = rows[size_t(i)];
        row.quoteFound = true;
        row.quoteIsFile = quoted.kind != ChatBubbleRow::Kind::Message;
        row.quoteAuthor = quoted.authorLine();
        row.quoteText = row.quoteIsFile ? quoted.fileName : quoted.text;
    }
    snapshot.rows = std::move(rows);
    if (deliver)
        deliver(std::move(snapshot));
}

// ---- writing ----

CardPanelWorker::WriteResult CardPanelWorker::editCard(
    const QString &cardUid, const std::function<bool(Card &)> &change)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    const QString user = login();
    Result<void> written = m_env.queue->inTransaction([&](Database &db) -> Result<void> {
        Result<std::optional<Card>> card = Card::fetchOneWithUid(db, cardUid);
        if (!card.ok())
            return card.error();
        if (!card->has_value()) {
            result.outcome = Outcome::NotFound;
            return Error::invalid(QStringLiteral("the card is not stored"));
        }
        if (!CardPanelLogic::canEdit(roleOf(db, **card, user))) {
            result.outcome = Outcome::Refused;
            return Error::invalid(QStringLiteral("the user only reads the card's board"));
        }
        if (!change(**card))
            return {};
        return (*card)->update(db);
    });
    if (!written.ok()) {
        if (result.outcome == Outcome::Failed)
            VLOG_E(QStringLiteral("card %1 was not saved: %2").arg(cardUid, written.error().detail));
        else
            VLOG_I(QStringLiteral("card %1 was not changed: %2").arg(cardUid, written.error().detail));
        return result;
    }
    result.outcome = Outcome::Done;
    return result;
}

CardPanelWorker::WriteResult CardPanelWorker::removeCard(const QString &cardUid)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    const QString user = login();
    const std::optional<Outcome> allowed = m_env.queue->sync([&](Database &db) -> std::optional<Outcome> {
        Result<std::optional<Card>> card = Card::fetchOneWithUid(db, cardUid);
        if (!card.ok())
            return std::nullopt;
        if (!card->has_value())
            return Outcome::NotFound;
        return CardPanelLogic::canEdit(roleOf(db, **card, user)) ? Outcome::Done : Outcome::Refused;
    });
    if (!allowed) {
        return result;
    }
    if (*allowed != Outcome::Done) {
        result.outcome = *allowed;
        return result;
    }
    // The views refresh and the sync starts from the panel, on the GUI thread.
    if (Card::removeCardAndOtherData(*m_env.queue, { cardUid }, false, *m_env.folder))
        result.outcome = Outcome::Done;
    return result;
}

CardPanelWorker::WriteResult CardPanelWorker::storeAttachments(
    const QString &cardUid, std::vector<File> &files)
{
    WriteResult result;
    if (files.empty()) {
        result.outcome = Outcome::Done;
        return result;
    }
    Result<void> written = m_env.queue->inTransaction([&](Database &db) -> Result<void> {
        Result<std::optional<Card>> card = Card::fetchOneWithUid(db, cardUid);
        if (!card.ok())
            return card.error();
        if (!card->has_value()) {
            result.outcome = Outcome::NotFound;
            return Error::invalid(QStringLiteral("the card is not stored"));
        }
        for (File &file : files) {
            CardFile link(cardUid, file);
            link.setIsTempEntity(false);
            if (Result<void> r = file.insert(db); !r.ok())
                return r;
            if (Result<void> r = link.insert(db); !r.ok())
                return r;
        }
        return {};
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("attachments of card %1 were not stored: %2").arg(cardUid, written.error().detail));
        // Nothing points at the copies: they go, or they would lie in the data folder for good.
        for (const File &file : files)
            if (!file.removeFileIfExist(*m_env.folder))
                VLOG_W(QStringLiteral("the copy of file %1 stays on disk").arg(file.uid()));
        if (result.outcome == Outcome::Done)
            result.outcome = Outcome::Failed;
        return result;
    }
    result.outcome = Outcome::Done;
    result.stored = int(files.size());
    return result;
}

CardPanelWorker::WriteResult CardPanelWorker::sendMessage(
    const QString &cardUid, const QString &text, const QString &quoteUid)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty() || text.isEmpty())
        return result;
    CardMessage message(cardUid, text, quoteUid.isEmpty() ? std::nullopt : std::optional(quoteUid),
        *m_env.clock);
    message.setIsTempEntity(false);
    Result<void> written = m_env.queue->inTransaction([&](Database &db) -> Result<void> {
        Result<std::optional<Card>> card = Card::fetchOneWithUid(db, cardUid);
        if (!card.ok())
            return card.error();
        if (!card->has_value()) {
            result.outcome = Outcome::NotFound;
            return Error::invalid(QStringLiteral("the card is not stored"));
        }
        return message.insert(db);
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("a message of card %1 was not stored: %2").arg(cardUid, written.error().detail));
        return result;
    }
    result.outcome = Outcome::Done;
    return result;
}

CardPanelWorker::WriteResult CardPanelWorker::attachFiles(const QString &cardUid, const QStringList &paths)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    std::vector<File> made;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        // Regular readable files only: a pipe or a device would block or never end.
        if (!info.isFile() || !info.isReadable()) {
            result.unreadable << name;
            continue;
        }
        if (info.size() > kMaxAttachmentBytes) {
            result.oversize << name;
            continue;
        }
        Result<File> file = Error::file(QStringLiteral("not read"));
        QImageReader reader(path);
        reader.setAutoTransform(true);
        if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0 && reader.canRead()) {
            const QImage image = reader.read();
            if (!image.isNull())
                file = File::fromImage(image, *m_env.folder, *m_env.clock);
        } else {
            file = File::fromFileUrl(QUrl::fromLocalFile(path), *m_env.folder);
        }
        if (!file.ok()) {
            VLOG_W(QStringLiteral("a file was not attached: ") + file.error().detail);
            result.unreadable << name;
            continue;
        }
        file->setIsTempEntity(false);
        made.push_back(std::move(file.value()));
    }
    WriteResult stored = storeAttachments(cardUid, made);
    stored.oversize = result.oversize;
    stored.unreadable << result.unreadable;
    if (!stored.ok())
        for (const File &file : made)
            stored.unreadable << file.fileName();
    return stored;
}

CardPanelWorker::WriteResult CardPanelWorker::copyFileReference(const QString &cardUid, const QString &fileUid)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    // Clipboard text is outside input: only the shape of a uid, and only a file a chat here
    // links (this card's first of all).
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
    WriteResult stored = storeAttachments(cardUid, made);
    if (!stored.ok())
        stored.unreadable << source->fileName();
    return stored;
}

CardPanelWorker::WriteResult CardPanelWorker::saveVoice(const QString &cardUid, const QString &recordingPath)
{
    WriteResult result;
    result.keptFile = recordingPath;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    Result<File> file = File::fromFileUrl(QUrl::fromLocalFile(recordingPath), *m_env.folder);
    if (!file.ok()) {
        VLOG_E(QStringLiteral("fail save record file: ") + file.error().detail);
        return result;
    }
    file->setIsTempEntity(false);
    std::vector<File> made { std::move(file.value()) };
    WriteResult stored = storeAttachments(cardUid, made);
    if (!stored.ok()) {
        stored.keptFile = recordingPath;
        return stored;
    }
    // Stored: the recording itself goes (a failure to delete is only logged).
    if (!QFile::remove(recordingPath))
        VLOG_W(QStringLiteral("a stored recording stays in the recordings folder"));
    return stored;
}

CardPanelWorker::WriteResult CardPanelWorker::setCoverPicture(const QString &cardUid, const QString &path)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        result.unreadable << info.fileName();
        return result;
    }
    if (info.size() > kMaxAttachmentBytes) {
        result.oversize << info.fileName();
        return result;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        result.unreadable << info.fileName();
        return result;
    }
    // The picture's work before the transaction: the queue is held for the rows only.
    Result<File> made = File::fromImage(image, *m_env.folder, *m_env.clock);
    if (!made.ok()) {
        VLOG_W(QStringLiteral("a cover picture was not stored: ") + made.error().detail);
        result.unreadable << info.fileName();
        return result;
    }
    File file = made.value();
    file.setIsTempEntity(false);
    const QColor corner = image.convertToFormat(QImage::Format_RGB32).pixelColor(0, 0);
    const QString colour = QString::asprintf("#%06x",
        unsigned((corner.red() << 16) | (corner.green() << 8) | corner.blue()));
    const QString user = login();
    Result<void> written = m_env.queue->inTransaction([&](Database &db) -> Result<void> {
        Result<std::optional<Card>> card = Card::fetchOneWithUid(db, cardUid);
        if (!card.ok())
            return card.error();
        if (!card->has_value()) {
            result.outcome = Outcome::NotFound;
            return Error::invalid(QStringLiteral("the card is not stored"));
        }
        if (!CardPanelLogic::canEdit(roleOf(db, **card, user))) {
            result.outcome = Outcome::Refused;
            return Error::invalid(QStringLiteral("the user only reads the card's board"));
        }
        CardFile link(cardUid, file);
        link.setIsTempEntity(false);
        if (Result<void> r = file.insert(db); !r.ok())
            return r;
        if (Result<void> r = link.insert(db); !r.ok())
            return r;
        Card &c = **card;
        c.setCoverFile(link.uid());
        c.setCoverColor(colour);
        c.setCoverSizeX(QString::number(image.width()));
        c.setCoverSizeY(QString::number(image.height()));
        return c.update(db);
    });
    if (!written.ok()) {
        if (result.outcome == Outcome::Failed)
            VLOG_E(QStringLiteral("the cover of card %1 was not stored: %2").arg(cardUid, written.error().detail));
        file.removeFileIfExist(*m_env.folder);
        return result;
    }
    result.outcome = Outcome::Done;
    result.stored = 1;
    return result;
}

CardPanelWorker::WriteResult CardPanelWorker::removeCover(const QString &cardUid, bool removeFile)
{
    std::optional<QString> coverLink;
    WriteResult result = editCard(cardUid, [&coverLink](Card &card) {
        coverLink = card.coverFile();
        if (!card.coverFile() && !card.coverColor())
            return false;
        card.setCoverFile(std::nullopt);
        card.setCoverColor(std::nullopt);
        card.setCoverSizeX(QStringLiteral("0"));
        card.setCoverSizeY(QStringLiteral("0"));
        return true;
    });
    if (!result.ok() || !removeFile || !coverLink || coverLink->isEmpty())
        return result;
    // The cover's attachment goes too, with its bytes after its own commit; its removal tells the
    // panel, which finds the cover already gone.
    std::optional<CardFile> link = CardFile::fetchOneWithUid(*m_env.queue, *coverLink);
    if (link && link->cardUid() == cardUid && !link->removeRecordAndFile(*m_env.queue, *m_env.folder))
        VLOG_W(QStringLiteral("the cover attachment of card %1 stays").arg(cardUid));
    return result;
}

std::optional<QString> CardPanelWorker::downloadedPath(const QString &fileUid)
{
    if (!m_env.queue)
        return std::nullopt;
    std::optional<File> file = File::fetchOneWithUid(*m_env.queue, fileUid);
    if (!file)
        return std::nullopt;
    std::optional<QString> path = m_env.folder->attachmentPath(file->uid(), file->fileName());
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return path;
}

} // namespace velmora
