/*
 * The panel's database side, run on its worker thread. Reading: showCard starts observing the
 * card's row. onRows stores each delivery and follows the card's board with a second observation,
 * scheduleRebuild collapses a burst of deliveries into one zero-delay call, and rebuild turns the
 * stored rows into a Snapshot handed to `deliver`. A generation number set by showCard drops
 * deliveries meant for a card shown before. Writing: every card change is a RecordEdit built by
 * cardEdit and applied inside one queue transaction, which re-checks the role against the board as
 * stored there. finish then maps the transaction's result and the edit's outcome to a WriteResult.
 */
#include "ViewControllers/Boards/Cards/CardPanelWorker.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/Board.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/File.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Boards/Cards/CardPanelLogic.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>

namespace velmora {

namespace {

// Tags which observation a batch of rows came from, so one onRows handles both.
enum Which { CardRows, BoardRows };

QString boardOf(const Rows &cardRows)
{
    if (cardRows.empty())
        return QString();
    // The board uid is taken from the first card row; no rows or no board column value give the
    // empty text.
    return cardRows.front().optionalText(Card::FN_board).value_or(QString());
}

} // namespace

CardPanelWorker::CardPanelWorker(Environment environment)
    : m_env(std::move(environment))
{ }

CardPanelWorker::~CardPanelWorker() = default;

QString CardPanelWorker::login() const
{
    // Without a login provider the login is empty.
    return m_env.login ? m_env.login() : QString();
}

BOARD_ROLES CardPanelWorker::roleOf(Database &db, const Card &card, const QString &login)
{
    // A card without a board, a board that cannot be read, or a board that is not stored all yield
    // the read-only role.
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
    // The generation is set before the old observations end, so any of their deliveries still
    // queued are ignored in onRows.
    m_generation = generation;
    m_cardObservation.cancel();
    m_boardObservation.cancel();
    m_cardRows.reset();
    m_boardRows.reset();
    m_observedBoard.clear();
    // Clearing the flag forces the board observation to be set up on the first card delivery, even
    // when the new board uid equals the cleared m_observedBoard, for example an empty one.
    m_boardStarted = false;
    m_cardUid = cardUid;
    // With no card or no queue, an empty snapshot with readFailed false is delivered at once.
    if (cardUid.isEmpty() || !m_env.queue) {
        if (deliver)
            deliver({ generation, cardUid, std::nullopt, BOARD_ROLES::READOR, false });
        return;
    }
    const Card::Query card = Card::getSql(cardUid);
    Result<ObservationHandle> c = m_env.queue->observe(card.sql, card.args, this,
        [this, generation](const Rows &rows) { onRows(generation, CardRows, rows); });
    if (!c.ok()) {
        VLOG_E(QStringLiteral("card %1 cannot be read: %2").arg(cardUid, c.error().detail));
        // Nothing of another card stays on screen: the snapshot is empty.
        if (deliver)
            deliver({ generation, cardUid, std::nullopt, BOARD_ROLES::READOR, true });
        return;
    }
    m_cardObservation = std::move(c.value());
}

void CardPanelWorker::onRows(quint64 generation, int which, const Rows &rows)
{
    // Rows for a card shown earlier are dropped.
    if (generation != m_generation)
        return;
    switch (which) {
    case CardRows: {
        m_cardRows = rows;
        // The role follows the board's row: its member lists may change in a sync.
        const QString board = boardOf(rows);
        // The board observation restarts only the first time or when the card moved to another
        // board; a plain edit of the card leaves it running.
        if (board != m_observedBoard || !m_boardStarted) {
            m_boardStarted = true;
            m_observedBoard = board;
            m_boardObservation.cancel();
            // Empty board rows let rebuild go ahead as read-only when there is no board or the
            // observation fails; once an observation starts, the rows are reset so rebuild waits
            // for the board's first delivery.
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
    }
    scheduleRebuild();
}

void CardPanelWorker::scheduleRebuild()
{
    // One commit brings several deliveries (card, board): one snapshot for them all.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // The zero-delay timer runs after the events already queued, so the card and board deliveries
    // of one commit produce one rebuild.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void CardPanelWorker::rebuild()
{
    // Until both the card and the board have delivered at least once, nothing is sent.
    if (!m_cardRows || !m_boardRows)
        return;
    Snapshot snapshot;
    snapshot.generation = m_generation;
    snapshot.cardUid = m_cardUid;
    if (m_cardRows->empty()) {
        // Gone (or never stored).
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
    // The role stays read-only when the board row is missing or fails to decode.
    snapshot.role = BOARD_ROLES::READOR;
    if (!m_boardRows->empty()) {
        Result<Board> board = Board::fromRow(m_boardRows->front());
        if (board.ok())
            snapshot.role = board->userRole(login());
    }
    if (deliver)
        deliver(std::move(snapshot));
}

// ---- writing ----

RecordEdit<Card> CardPanelWorker::cardEdit(const QString &cardUid, const QString &user,
    Database &db, std::function<Result<void>(Card &, Database &)> change,
    const std::function<bool()> &wanted)
{
    // The check runs inside applyIn, in the caller's block: `db` is that block's.
    return RecordEdit<Card>(cardUid,
        [&db, user, wanted](const Card &stored) -> std::optional<QString> {
            // Replaced by a newer edit of the same field: it stays.
            if (wanted && !wanted())
                return QString();
            // The role is read through `db` inside the writing transaction, from the board as it
            // is stored now, so a role changed since the last snapshot is honoured.
            if (CardPanelLogic::canEdit(roleOf(db, stored, user)))
                return std::nullopt;
            return SDLocalization::text("STR_BOARD_NOT_ALLOWED");
        },
        std::move(change));
}

CardPanelWorker::WriteResult CardPanelWorker::finish(const QString &cardUid,
    const Result<void> &written, const std::optional<EditResult<Card>> &edited)
{
    WriteResult result;
    // A failed transaction, or a block that ended before recording an edit outcome, counts as
    // Failed.
    if (!written.ok() || !edited) {
        VLOG_E(QStringLiteral("card %1 was not saved: %2")
                   .arg(cardUid, written.ok() ? QStringLiteral("no outcome") : written.error().detail));
        result.outcome = Outcome::Failed;
        result.message = EditOutcome::failedMessage();
        // Only a database failure carries a reason; a missing outcome keeps the generic message.
        if (!written.ok()) {
            // The person is told why: a full disk or another program asks for their hand.
            result.message = DatabaseFailure::withReason(result.message, written.error());
            result.mayClear = DatabaseFailure::mayClear(written.error());
            result.reason = DatabaseFailure::reason(written.error());
        }
        return result;
    }
    result.message = edited->message;
    result.mayClear = edited->mayClear;
    result.reason = edited->reason;
    result.stored = edited->stored;
    // A write that changed nothing is still Done for the caller.
    switch (edited->kind) {
    case EditOutcome::Kind::Written:
    case EditOutcome::Kind::Unchanged:
        result.outcome = Outcome::Done;
        break;
    case EditOutcome::Kind::Refused:
        VLOG_I(QStringLiteral("card %1 was not changed: the user only reads its board").arg(cardUid));
        result.outcome = Outcome::Refused;
        break;
    case EditOutcome::Kind::Gone:
        result.outcome = Outcome::NotFound;
        break;
    case EditOutcome::Kind::Failed:
        result.outcome = Outcome::Failed;
        break;
    }
    return result;
}

CardPanelWorker::WriteResult CardPanelWorker::editCard(
    const QString &cardUid, const std::function<void(Card &)> &change)
{
    // The empty result is Failed with an empty message.
    if (!m_env.queue || cardUid.isEmpty())
        return {};
    return editStored(*m_env.queue, login(), cardUid, change);
}

CardPanelWorker::WriteResult CardPanelWorker::editStored(DbQueue &queue, const QString &user,
    const QString &cardUid, const std::function<void(Card &)> &change,
    const std::function<bool()> &wanted)
{
    std::optional<EditResult<Card>> edited;
    const Result<void> written = queue.inTransaction([&](Database &db) -> Result<void> {
        // The plain setter change cannot fail, so it is wrapped to always return success.
        Result<EditResult<Card>> r = cardEdit(cardUid, user, db, [&change](Card &card, Database &) -> Result<void> {
            change(card);
            return {};
        }, wanted).applyIn(db);
        // Returning applyIn's error makes `written` fail, and finish reports Failed.
        if (!r.ok())
            return r.error();
        edited = std::move(r.value());
        return {};
    });
    return finish(cardUid, written, edited);
}

CardPanelWorker::WriteResult CardPanelWorker::removeCard(const QString &cardUid)
{
    WriteResult result;
    if (!m_env.queue || cardUid.isEmpty())
        return result;
    const QString user = login();
    std::vector<File> doomed;
    // One transaction with the right checked on the card's board as stored; the attachments'
    // bytes leave the disk only after the commit.
    const Result<void> removed = m_env.queue->inTransaction([&](Database &db) -> Result<void> {
        Result<std::optional<Card>> card = Card::fetchOneWithUid(db, cardUid);
        if (!card.ok())
            return card.error();
        // A missing card or a refusal returns an error to end the transaction, but the outcome set
        // here survives for the caller.
        if (!card->has_value()) {
            result.outcome = Outcome::NotFound;
            result.message = EditOutcome::goneMessage();
            return Error::invalid(result.message);
        }
        if (!CardPanelLogic::canEdit(roleOf(db, **card, user))) {
            result.outcome = Outcome::Refused;
            result.message = SDLocalization::text("STR_BOARD_NOT_ALLOWED");
            result.stored = **card;
            return Error::invalid(result.message);
        }
        Result<std::vector<File>> files = Card::removeCards(db, { cardUid });
        if (!files.ok())
            return files.error();
        doomed = std::move(*files);
        return {};
    });
    if (!removed.ok()) {
        // Only a real failure is logged and given the generic message; NotFound and Refused keep
        // the message set inside the transaction.
        if (result.outcome == Outcome::Failed) {
            VLOG_E(QStringLiteral("card %1 was not removed: %2").arg(cardUid, removed.error().detail));
            result.message = EditOutcome::failedMessage();
        }
        return result;
    }
    // Attachment bytes are deleted only after the rows are committed.
    File::removeFilesFromDisk(doomed, *m_env.folder);
    // The views refresh and the sync starts from the panel, on the GUI thread.
    result.outcome = Outcome::Done;
    return result;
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
    // The size limit is checked before decoding, so a huge file is never read into memory.
    if (info.size() > kMaxAttachmentBytes) {
        result.oversize << info.fileName();
        return result;
    }
    QImageReader reader(path);
    // Auto-transform applies the orientation stored in the image, so the width and height below
    // are those of the upright picture.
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
    // The alpha is dropped before the corner pixel is formatted: red 255, green 128, blue 0 gives
    // "#ff8000".
    const QColor corner = image.convertToFormat(QImage::Format_RGB32).pixelColor(0, 0);
    const QString colour = QString::asprintf("#%06x",
        unsigned((corner.red() << 16) | (corner.green() << 8) | corner.blue()));
    std::optional<EditResult<Card>> edited;
    const Result<void> written = m_env.queue->inTransaction([&](Database &db) -> Result<void> {
        // The picture's file row, its link to the card and the cover fields are written in one
        // edit, so the card only points at a link that was inserted.
        Result<EditResult<Card>> r = cardEdit(cardUid, login(), db, [&](Card &c, Database &tx) -> Result<void> {
            CardFile link(cardUid, file);
            link.setIsTempEntity(false);
            if (Result<void> inserted = file.insert(tx); !inserted.ok())
                return inserted;
            if (Result<void> inserted = link.insert(tx); !inserted.ok())
                return inserted;
            c.setCoverFile(link.uid());
            c.setCoverColor(colour);
            c.setCoverSizeX(QString::number(image.width()));
            c.setCoverSizeY(QString::number(image.height()));
            return {};
        }).applyIn(db);
        if (!r.ok())
            return r.error();
        edited = std::move(r.value());
        return {};
    });
    WriteResult done = finish(cardUid, written, edited);
    if (!done.ok()) {
        // Nothing points at the picture's copy: it goes.
        file.removeFileIfExist(*m_env.folder);
        return done;
    }
    // The picture count is set only after a successful write.
    done.pictures = 1;
    return done;
}

CardPanelWorker::WriteResult CardPanelWorker::removeCover(const QString &cardUid, bool removeFile)
{
    std::optional<QString> coverLink;
    WriteResult result = editCard(cardUid, [&coverLink](Card &card) {
        // The old link is captured before it is cleared, so the attachment can be removed
        // afterwards.
        coverLink = card.coverFile();
        // A card with neither a cover file nor a colour is left as it is, and the edit ends as
        // Unchanged, which reports Done.
        if (!card.coverFile() && !card.coverColor())
            return;
        card.setCoverFile(std::nullopt);
        card.setCoverColor(std::nullopt);
        card.setCoverSizeX(QStringLiteral("0"));
        card.setCoverSizeY(QStringLiteral("0"));
    });
    // The attachment is removed only when the edit succeeded, removal was asked for, and a link
    // existed.
    if (!result.ok() || !removeFile || !coverLink || coverLink->isEmpty())
        return result;
    // The cover's attachment goes too, with its bytes after its own commit; its removal tells the
    // panel, which finds the cover already gone.
    std::optional<CardFile> link = CardFile::fetchOneWithUid(*m_env.queue, *coverLink);
    // The link must still belong to this card; failing to remove it is only logged, and the cover
    // edit's result is returned as is.
    if (link && link->cardUid() == cardUid && !link->removeRecordAndFile(*m_env.queue, *m_env.folder))
        VLOG_W(QStringLiteral("the cover attachment of card %1 stays").arg(cardUid));
    return result;
}

} // namespace velmora
