/*
 * Drives one board screen: reads a board on a worker through BoardLoader, applies the result on
 * the GUI thread into the shown columns (m_stages, with m_saveSetStages holding the other view for
 * the archive swap), the per-column uid lists and the cards by uid, and turns each user command
 * into a local change shown at once followed by one transaction that checks the role again on the
 * stored board. Reloads are folded together by m_reloadRequested and m_reloadScheduled, counted by
 * m_generation, and held back while a drag or a typed title is open. A read that comes back after
 * an edit began (m_editSeq moved, writes pending) is dropped and read again. A write that fails
 * shows why and reloads, and a typed title may be handed to the kept edits to be written again. A
 * read refused for a reason that may clear is retried with a doubling delay.
 */
#include "ViewControllers/Boards/BoardLogic.h"

#include "Core/DataSources/DragText.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Records/File.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/SqlJson.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/Constants.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/CardOrder.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

// The column key of cards without a stage, as a QString so it can key m_cardsForStages and be
// compared with stage uids.
QString unsorted()
{
    return QString(BoardLook::unsortedUid);
}

// The stored stage of a column key: none for "Unsorted" (a card without a stage).
std::optional<QString> storedStage(const QString &key)
{
    // Every other key, the archive keys "SuccessStage" and "FailStage" included, is stored on the
    // card as its stage text unchanged.
    if (key == BoardLook::unsortedUid)
        return std::nullopt;
    return key;
}

// The inverse of storedStage: a card without a stage belongs to "Unsorted", any other to the
// column named by its stage text (a stage uid or an archive key).
QString columnKeyOf(const Card &card)
{
    return card.stage().value_or(unsorted());
}

// Builds an outcome of the given kind; the message is what the user is told, the detail what is
// logged.
EditOutcome outcome(EditOutcome::Kind kind, QString message = {}, QString detail = {})
{
    EditOutcome o;
    o.kind = kind;
    o.message = std::move(message);
    o.detail = std::move(detail);
    return o;
}

EditOutcome written()
{
    return outcome(EditOutcome::Kind::Written);
}

// A database error becomes a Failed outcome with the generic message, the error's detail, the
// reason DatabaseFailure names for it, and whether the failure may clear on its own, which decides
// whether a typed edit is kept for a retry.
EditOutcome failedWith(const Error &error)
{
    EditOutcome failed = outcome(EditOutcome::Kind::Failed, EditOutcome::failedMessage(), error.detail);
    failed.reason = DatabaseFailure::reason(error);
    failed.mayClear = DatabaseFailure::mayClear(error);
    return failed;
}

// `work` in one transaction, rolled back unless its outcome is ok; a failure of the transaction
// itself (the commit on a full disk) becomes the outcome.
EditOutcome inOneTransaction(DbQueue &queue, const std::function<EditOutcome(Database &)> &work)
{
    // Starts as Written: when the transaction fails before `work` runs (it cannot begin), `result`
    // stays ok and the check below turns the queue's error into the outcome.
    EditOutcome result = written();
    const Result<void> stored = queue.inTransaction([&](Database &db) -> Result<void> {
        result = work(db);
        // Returning an error is what makes the queue roll back every step `work` wrote; the error
        // text is only the detail or, without one, the message.
        if (!result.ok())
            return Error::invalid(result.detail.isEmpty() ? result.message : result.detail);
        return {};
    });
    // Only an outcome that `work` reported as ok is replaced: a Refused or Gone outcome keeps its
    // own kind instead of becoming a generic failure, since the rollback error was raised by the
    // lambda above.
    if (!stored.ok() && result.ok())
        result = failedWith(stored.error());
    return result;
}

// Hands `edit`, typed and refused with `failure`, to the kept edits: when they keep it, it is
// written again by `store` in one transaction of its own. None when nobody keeps it.
std::optional<KeptEdits::Refusal> keepBoardEdit(const BoardServices &services, KeptEdits::Edit edit,
    const std::function<EditOutcome(Database &)> &store, const EditOutcome &failure)
{
    // Both are needed to write the edit again later; without either the refusal stands and the
    // caller shows it.
    KeptEdits *kept = services.keptEdits;
    DbQueue *queue = services.queue;
    if (!kept || !queue)
        return std::nullopt;
    // The retry runs `store` in a fresh transaction; `queue` and `store` are captured by value
    // because the edit may outlive this board screen.
    edit.write = [queue, store](const KeptEdits::Wanted &wanted) {
        return inOneTransaction(*queue, [&](Database &db) -> EditOutcome {
            // Replaced or dropped while it waited for the database: nothing is stored.
            if (!wanted())
                return outcome(EditOutcome::Kind::Refused);
            return store(db);
        });
    };
    // The kept edits decide from `failure` whether to keep the edit; their answer tells the caller
    // whether to stay quiet.
    return kept->refused(std::move(edit), failure);
}

// Reading a board again after a refusal that may clear: soon, then less often.
constexpr std::chrono::milliseconds kFirstReadRetry { 1000 };
// The retry delay doubles after each refusal and is capped here: 1 s, 2 s, 4 s, 8 s, 16 s, then 30
// s instead of 32 s, and stays there until a read succeeds.
constexpr std::chrono::milliseconds kLongestReadRetry { 30000 };

// Kind of a kept card edit; with the field kBoardKeptNewCard it is a new card's first title, which
// the `stored` handler answers with a sync.
const QString kBoardKeptCard = QStringLiteral("card");
const QString kBoardKeptNewCard = QStringLiteral("new");
// A stage's name (a new stage's or a renamed one's), the key of its kept edit.
const QString kBoardKeptStage = QStringLiteral("stage");
// The field of a kept stage edit: together with kBoardKeptStage and the stage uid it names which
// kept name a newer one supersedes.
const QString kBoardKeptStageName = QStringLiteral("name");

// What the board says about a change it did not make: why (the role, the record gone), or that
// it was not saved with the database's reason when it names one (a full disk, another program).
QString notMadeMessage(const EditOutcome &result)
{
    // A Refused or Gone outcome shows its own message (the role, the record gone); a Failed one
    // always shows the generic text, followed by the database's reason when it gave one, separated
    // by a space.
    if (result.kind != EditOutcome::Kind::Failed && !result.message.isEmpty())
        return result.message;
    if (result.reason.isEmpty())
        return SDLoc::STR_BOARD_NOT_SAVED();
    return SDLoc::STR_BOARD_NOT_SAVED() + QLatin1Char(' ') + result.reason;
}

// An edit's outcome without its record.
template <typename R>
EditOutcome outcomeOf(const Result<EditResult<R>> &result)
{
    // A read or write error of the edit becomes a Failed outcome; otherwise the edit's own outcome
    // is returned.
    if (!result.ok())
        return failedWith(result.error());
    return *result;
}

// The right to make a change, judged on the board as stored now: none when the user's role there
// allows it, else why not (the board is gone, or the role does not allow it).
std::optional<EditOutcome> refusal(
    Database &db, const QString &boardUid, const QString &login, bool (*allows)(BOARD_ROLES))
{
    // The board is read inside the same transaction as the change, so the role judged is the
    // stored one, not the cached m_role, which may be older.
    Result<std::optional<Board>> board = Board::fetchOneWithUid(db, boardUid);
    if (!board.ok())
        return failedWith(board.error());
    // No board row: Gone, so the whole transaction rolls back and the user is told the record is
    // gone.
    if (!*board)
        return outcome(EditOutcome::Kind::Gone, EditOutcome::goneMessage());
    // `allows` is the rule of the command: Board::managesBoard for stage and board changes,
    // Board::editsCards for card moves and deletions.
    if (!allows((*board)->userRole(login)))
        return outcome(EditOutcome::Kind::Refused, SDLoc::STR_BOARD_NOT_ALLOWED());
    return std::nullopt;
}

// An edit of a card of this board, by uid.
RecordEdit<Card> cardEdit(const QString &uid, const QString &boardUid, std::function<void(Card &)> change)
{
    // anybody() leaves the edit's own check open: the role is judged before it by refusal().
    RecordEdit<Card> edit(uid, RecordEdit<Card>::anybody(), std::move(change));
    // The lookup matches uid and board together, so a uid of another board's card is not found
    // here and the edit does not reach it.
    edit.locatedBy([boardUid](Database &db, const QString &cardUid) {
        return Card::fetchOne(db, QStringLiteral("select * from cards where uid = ? and board = ?"),
            { cardUid, boardUid });
    });
    return edit;
}

// An edit of a stage of this board, by uid.
RecordEdit<Stage> stageEdit(
    const QString &uid, const QString &boardUid, std::function<void(Stage &)> change)
{
    RecordEdit<Stage> edit(uid, RecordEdit<Stage>::anybody(), std::move(change));
    edit.locatedBy([boardUid](Database &db, const QString &stageUid) {
        return Stage::fetchOne(db,
            QStringLiteral("select * from stages where uid = ? and boardUid = ?"),
            { stageUid, boardUid });
    });
    return edit;
}

// Marks the board's stage list changed on its stored row (the next upload sends the stages).
EditOutcome markStagesChanged(Database &db, const QString &boardUid)
{
    // Called last in each stage transaction, so the board row changes only when every stage step
    // before it was written.
    return outcomeOf(RecordEdit<Board>(boardUid, RecordEdit<Board>::anybody(),
        [](Board &board) { board.setStages(std::nullopt); })
                         .applyIn(db));
}

// The payload of a card drag: the board, the column key it left (`source`) and the dragged card
// uids, in the column's order.
struct CardDrag
{
    QString board;
    QString source;
    QStringList cards;
};

std::optional<CardDrag> readCardDrag(const QMimeData *data)
{
    // Data without the card MIME type (plain text from another program, a stage drag) is no card
    // drag.
    if (!data || !data->hasFormat(QString::fromLatin1(BoardLogic::cardMimeType)))
        return std::nullopt;
    const QJsonDocument doc
        = QJsonDocument::fromJson(data->data(QString::fromLatin1(BoardLogic::cardMimeType)));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    CardDrag drag;
    drag.board = o.value(QStringLiteral("board")).toString();
    drag.source = o.value(QStringLiteral("stage")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("cards")).toArray())
        drag.cards << v.toString();
    // A payload missing any of the three parts is treated as foreign; the caller also compares
    // each part with the drag begun here.
    if (drag.board.isEmpty() || drag.source.isEmpty() || drag.cards.isEmpty())
        return std::nullopt;
    return drag;
}

// The payload of a stage drag: the board, the dragged stage's uid and the index of its column when
// the drag began.
struct StageDrag
{
    QString board;
    QString stage;
    int index = -1;
};

std::optional<StageDrag> readStageDrag(const QMimeData *data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(BoardLogic::stageMimeType)))
        return std::nullopt;
    const QJsonDocument doc
        = QJsonDocument::fromJson(data->data(QString::fromLatin1(BoardLogic::stageMimeType)));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    StageDrag drag;
    drag.board = o.value(QStringLiteral("board")).toString();
    drag.stage = o.value(QStringLiteral("stage")).toString();
    // toInt(-1) gives -1 for a missing or non-integer index, which the check below rejects.
    drag.index = o.value(QStringLiteral("index")).toInt(-1);
    if (drag.board.isEmpty() || drag.stage.isEmpty() || drag.index < 0)
        return std::nullopt;
    return drag;
}

} // namespace

// Each typing session is named by the kind and field its kept edits use, so an interrupted title
// is kept under the same name as the write it would have made.
BoardLogic::BoardLogic(BoardServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_cardTitleTyping(QStringLiteral("card"), QStringLiteral("name"))
    , m_stageTitleTyping(QStringLiteral("stage"), QStringLiteral("name"))
{
    // BoardLoad is registered so it can be carried by queued Qt calls and QVariant.
    qRegisterMetaType<BoardLoad>();
    // A title typed in place goes to the new card or the stage it was typed for.
    m_cardTitleTyping.write = [this](const TypingSession::End &end) { storeCardTitle(end.uid, end.text); };
    // end.serial is the end's place among this stage's name ends, so a kept older name is
    // superseded by this one.
    m_stageTitleTyping.write = [this](const TypingSession::End &end) {
        storeStageTitle(end.uid, end.text, end.serial);
    };
    // The stage title's field shows the stage as it is until the user types in it.
    m_stageTitleTyping.display = [this](const QString &text) {
        // Only while a rename is open on a stage: after it closes, a late display from the session
        // changes nothing on screen.
        if (m_stageTitleIsEditing && m_editingStage)
            emit stageTitleShown(*m_editingStage, text);
    };
    // Starts at the shortest delay; readFailed doubles it and applyLoad resets it after a good
    // read.
    m_readRetryDelay = kFirstReadRetry;
    m_readRetry = new QTimer(this);
    // One pending retry at a time: start() on a running single-shot timer restarts it instead of
    // adding a second read.
    m_readRetry->setSingleShot(true);
    connect(m_readRetry, &QTimer::timeout, this, &BoardLogic::recreateBoard);
    // When the write drain flushes, open titles are ended first, so what was typed joins the
    // writes being waited for.
    WriteDrain::shared().addFlush(this, [this] { commitOpenTitles(); });
    if (KeptEdits *kept = m_services.keptEdits) {
        // A card kept after a refusal (a new one here, a title in the card panel) is stored at
        // last: the board shows it.
        // A stage name kept after a refusal and given up: the board shows the stored one.
        connect(kept, &KeptEdits::dropped, this, [this](const KeptEdits::Shown &edit) {
            // Only when that stage is still a column here: a stage of another board or one gone
            // meanwhile needs no reload.
            if (edit.kind == kBoardKeptStage && columnIndex(edit.uid))
                recreateBoard();
        });
        connect(kept, &KeptEdits::stored, this, [this](const KeptEdits::Shown &edit) {
            if (edit.kind == kBoardKeptStage) {
                // A stage name kept after a refusal is stored at last: the board shows it and
                // the board's stage list goes up.
                m_unstoredStages.remove(edit.uid);
                // The stage may be new and only now in its row, so the board is read again from
                // the store.
                recreateBoard();
                sync();
                return;
            }
            if (edit.kind != kBoardKeptCard)
                return;
            recreateBoard();
            // A new card's kept title is its insert, so the board's new row is synced; other card
            // edits, such as a title from the card panel, only need the reload.
            if (edit.field == kBoardKeptNewCard)
                sync();
        });
    }
}

BoardLogic::~BoardLogic()
{
    // The applier never stays paused because the board went away mid-drag.
    if (m_dragging && m_services.clearPause)
        m_services.clearPause();
}

// ---- the board ----

void BoardLogic::setBoardUid(const std::optional<QString> &uid, std::function<void()> whenLoaded)
{
    // A title typed on the board being left (a new card's, a stage's) is stored there first. Its
    // field's own end comes too late: a click in the navigator selects on the press, before the
    // field's end reaches this board, and the lists it needs are cleared below.
    commitOpenTitles();
    // The right view shows a card of the board being left, so it is hidden first.
    if (m_services.hideRightView)
        m_services.hideRightView();
    m_boardUid = uid;
    // Each board opens in the normal view, not the archive view.
    m_archiveIsShow = false;
    // Editing and drags belong to the board that was shown.
    m_stageTitleIsEditing = false;
    m_editingStage.reset();
    forgetStageTyping();
    m_cardTitleEditing.reset();
    forgetCardTyping();
    m_newCards.clear();
    // The request is set before scheduling: a load already running sees it as superseding and
    // discards its result.
    m_reloadRequested = true;
    if (whenLoaded)
        m_whenLoaded.push_back(std::move(whenLoaded));
    // Several calls in one turn of the event loop schedule a single startLoad; the later ones only
    // add their callbacks.
    if (!m_reloadScheduled) {
        m_reloadScheduled = true;
        QTimer::singleShot(0, this, &BoardLogic::startLoad);
    }
}

void BoardLogic::recreateBoard()
{
    // The request is kept even when postponed: resumeAfterEditing or finishLoading schedules the
    // load once the drag or typing ends.
    m_reloadRequested = true;
    // A drag or a title being typed would lose its card or text: the rebuild waits for them. A
    // stage title opened for renaming and not typed in yet is read all the same: it follows its
    // stage (a colleague's rename) until the user types.
    if (m_dragging || m_cardTitleEditing || (m_stageTitleIsEditing && !followsStageTitle()))
        return;
    if (!m_reloadScheduled) {
        m_reloadScheduled = true;
        QTimer::singleShot(0, this, &BoardLogic::startLoad);
    }
}

void BoardLogic::whenLoaded(std::function<void()> callback)
{
    if (!callback)
        return;
    // Runs at once only when no read is running, requested or scheduled; otherwise it waits in
    // m_whenLoaded until a load ends with no newer request.
    if (!m_loading && !m_reloadRequested && !m_reloadScheduled) {
        callback();
        return;
    }
    m_whenLoaded.push_back(std::move(callback));
}

bool BoardLogic::idle() const
{
    // Idle means no read in any state, no write counted as pending and nothing queued on the
    // worker.
    return !m_loading && !m_reloadScheduled && !m_reloadRequested && m_pendingWrites == 0
        && m_worker.idle();
}

void BoardLogic::startLoad()
{
    // Cleared first so a request made during this load can schedule another one.
    m_reloadScheduled = false;
    // While a read runs, the request stays set and the running read's finishLoading schedules the
    // next.
    if (m_loading || !m_reloadRequested)
        return;
    // Editing may have begun between scheduling and now; the request stays set and
    // resumeAfterEditing starts the read later.
    if (m_dragging || m_cardTitleEditing || (m_stageTitleIsEditing && !followsStageTitle()))
        return;
    m_reloadRequested = false;
    // Each read gets a new generation, and `editSeq` records the edit counter at its start; the
    // reply compares both to decide whether it is still current.
    const quint64 generation = ++m_generation;
    const quint64 editSeq = m_editSeq;
    // No board or no database: an empty, successful load is applied at once, clearing the screen
    // and running the waiting callbacks.
    if (!m_boardUid || !m_services.queue) {
        BoardLoad empty;
        empty.ok = true;
        applyLoad(std::move(empty));
        finishLoading();
        return;
    }
    m_loading = true;
    DbQueue *queue = m_services.queue;
    const DataFolder *folder = m_services.folder;
    const QString uid = *m_boardUid;
    QPointer<BoardLogic> guard(this);
    // The read runs on the worker; its result comes back to the GUI thread through a queued call
    // on qApp, and the QPointer drops it when this logic is gone.
    m_worker.post([queue, folder, uid, guard, generation, editSeq] {
        // Handed over whole: a thousand cards are not copied on the way.
        auto load = std::make_shared<BoardLoad>(BoardLoader::load(*queue, uid, folder));
        // Copied before the result is posted: the GUI thread moves the shared load into the screen
        // and may do so while this thread still runs.
        const QStringList cleared = load->cleared;
        QMetaObject::invokeMethod(
            qApp,
            [guard, generation, editSeq, load] {
                if (!guard)
                    return;
                BoardLogic &self = *guard;
                // The read is over whichever way it is used; finishLoading below decides on the
                // next one.
                self.m_loading = false;
                // A newer request (another board, a newer change) makes this read stale.
                const bool superseded = generation != self.m_generation || self.m_reloadRequested;
                // An edit made since the read began may not be in it: shown over the edit, the
                // read would take it back (a card jumps back, a deleted stage returns, a title
                // being typed vanishes). The board is read again once the edit is stored (and
                // once the title is typed or the drag over).
                const bool overAnEdit = editSeq != self.m_editSeq || self.m_pendingWrites > 0
                    || self.editingOrDragging();
                // Current and over no edit: a good read is shown, a failed one goes to readFailed,
                // which retries or clears the screen.
                if (!superseded && !overAnEdit) {
                    if (load->ok)
                        self.applyLoad(std::move(*load));
                    else
                        self.readFailed(std::move(*load));
                } else if (!superseded) {
                    // Only the title being renamed (not typed in yet) takes the read; the rest
                    // is read again once the editing is over.
                    if (load->ok && editSeq == self.m_editSeq && self.m_pendingWrites == 0
                        && !self.m_dragging && !self.m_cardTitleEditing)
                        self.followStageTitle(*load);
                    // The rest of the read is not shown; the request is set so the board is read
                    // again when the editing ends.
                    self.m_reloadRequested = true;
                }
                self.finishLoading();
            },
            Qt::QueuedConnection);
        // After the board is on its way to the screen: this write may wait for the database.
        BoardLoader::clearStages(*queue, uid, cleared);
    },
        // A read (and the board's own repair of stages gone): a quit waits for it, but it is no
        // change of the person's to name or count.
        QString(), WriteDrain::notAChange());
}

void BoardLogic::finishLoading()
{
    // A request made during the load starts the next read, unless a drag or typing holds it; the
    // callbacks keep waiting either way.
    if (m_reloadRequested) {
        if (!m_reloadScheduled && !editingOrDragging()) {
            m_reloadScheduled = true;
            QTimer::singleShot(0, this, &BoardLogic::startLoad);
        }
        return;
    }
    // Swapped out first, so a callback that calls whenLoaded or setBoardUid adds to a fresh list
    // instead of the one being run.
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(m_whenLoaded);
    for (auto &callback : callbacks)
        callback();
}

// The column of a pseudo-stage: "Unsorted" and "SuccessStage" get their own titles, any other key
// the fail title; its order is m_pseudoStageOrder and it is marked pseudo and not new.
BoardLogic::Column BoardLogic::pseudoColumn(const QString &uid) const
{
    QString name;
    if (uid == BoardLook::unsortedUid)
        name = SDLoc::STR_INBOX();
    else if (uid == BoardLook::successStageUid)
        name = SDLoc::STR_STAGE_SUCCESS_STAGE();
    else
        name = SDLoc::STR_STAGE_FAIL_STAGE();
    Column column { Stage(uid, name, m_boardUid.value_or(QString()), QString(),
                        m_pseudoStageOrder),
        true, false };
    return column;
}

void BoardLogic::readFailed(BoardLoad load)
{
    // A load without a failure is taken as a database error with no detail, so
    // DatabaseFailure::mayClear still decides.
    const Error error = load.failure.value_or(Error::database(QString()));
    // A failure that will not clear is logged and the failed load applied: its lists are empty, so
    // the screen shows no board.
    if (!DatabaseFailure::mayClear(error)) {
        VLOG_E(QStringLiteral("board ") + load.boardUid + QStringLiteral(" not read: ")
            + error.detail);
        applyLoad(std::move(load));
        return;
    }
    VLOG_I(QStringLiteral("board %1 not read, read again in %2 ms: %3")
               .arg(load.boardUid)
               .arg(m_readRetryDelay.count())
               .arg(error.detail));
    // What is shown of this board stays; nothing of another board is left on screen.
    if (m_shownBoardUid != load.boardUid)
        applyLoad(std::move(load));
    // The user is told once per run of failures; applyLoad resets the flag after a good read.
    if (!m_readFailureTold && m_services.showError) {
        m_readFailureTold = true;
        m_services.showError(DatabaseFailure::withReason(SDLoc::STR_BOARD_NOT_READ(), error));
    }
    // The next read runs after the current delay, and the delay doubles for the one after, up to
    // kLongestReadRetry.
    m_readRetry->start(m_readRetryDelay);
    m_readRetryDelay = std::min(m_readRetryDelay * 2, kLongestReadRetry);
}

void BoardLogic::applyLoad(BoardLoad load)
{
    // Set only for a good read of a selected board; readFailed compares it to decide whether the
    // shown board may stay.
    m_shownBoardUid = load.ok && m_boardUid ? std::optional<QString>(load.boardUid) : std::nullopt;
    if (load.ok) {
        // Read again: the next refusal is told anew.
        m_readRetry->stop();
        m_readRetryDelay = kFirstReadRetry;
        m_readFailureTold = false;
    }
    // The lists are rebuilt from the load; the open title state is dropped too, since a load is
    // applied only when no title is typed in.
    m_stages.clear();
    m_saveSetStages.clear();
    m_cards.clear();
    m_cardsById.clear();
    m_cardsForStages.clear();
    m_cardTitleEditing.reset();
    forgetCardTyping();
    m_newCards.clear();
    m_stageTitleIsEditing = false;
    m_editingStage.reset();
    forgetStageTyping();
    m_performers = std::move(load.performers);

    m_covers = std::move(load.covers);
    m_pseudoStageOrder = load.pseudoStageOrder;

    // With no board the rights fall back to BOARD_ROLES::READOR, so no command of the board that
    // was shown stays allowed.
    if (!m_boardUid) {
        // No board: nothing shown, and no rights left over from the board that was.
        m_boardInfo.reset();
        m_role = BOARD_ROLES::READOR;
        emit boardReset();
        emit loaded();
        return;
    }
    m_boardInfo = std::move(load.board);
    const QString login = m_services.login ? m_services.login() : QString();
    // The role comes from the stored board and the current login; a board row missing from the
    // load falls back to BOARD_ROLES::READOR.
    m_role = m_boardInfo ? m_boardInfo->userRole(login) : BOARD_ROLES::READOR;

    // m_cards keeps the load's order while m_cardsById owns the cards; the uid is copied before
    // the card is moved into the map.
    for (Card &card : load.cards) {
        m_cards << card.uid();
        const QString uid = card.uid();
        m_cardsById.insert_or_assign(uid, std::move(card));
    }
    m_cardsForStages = std::move(load.cardsForStages);
    for (Stage &stage : load.stages) {
        // A name kept after a refusal is shown over the stored one until it is stored or given up.
        stage.setName(shownStageName(stage));
        m_stages.push_back(Column { std::move(stage), false, false });
    }
    // "Unsorted" is shown only while it holds cards, and always as the first column.
    if (!m_cardsForStages.value(unsorted()).isEmpty())
        m_stages.insert(m_stages.begin(), pseudoColumn(unsorted()));
    // The archive columns are rebuilt on each load; in the normal view they wait in
    // m_saveSetStages until setShowArchive swaps them in.
    m_saveSetStages.push_back(pseudoColumn(QString(BoardLook::successStageUid)));
    m_saveSetStages.push_back(pseudoColumn(QString(BoardLook::failStageUid)));
    if (m_archiveIsShow) {
        // A rebuild keeps the archive view, over the new lists.
        std::swap(m_stages, m_saveSetStages);
    }
    emit boardReset();
    emit loaded();

    if (m_services.downloadCover) {
        QPointer<BoardLogic> guard(this);
        // Each missing cover is asked for once per file uid, and m_requestedCovers is not cleared
        // here, so later reloads do not ask again; a cover stored later makes the board read again
        // to show it.
        for (const CardFile &file : load.missingCovers) {
            if (m_requestedCovers.contains(file.fileUid()))
                continue;
            m_requestedCovers.insert(file.fileUid());
            m_services.downloadCover(file, [guard](bool stored) {
                if (stored && guard) {
                    VLOG_V(QStringLiteral("Success download cover image card"));
                    guard->recreateBoard();
                }
            });
        }
    }
}

// Searches only the columns on screen, so in the archive view the stored stages are not found and
// the commands that check for a column refuse them.
std::optional<int> BoardLogic::columnIndex(const QString &key) const
{
    for (size_t i = 0; i < m_stages.size(); ++i)
        if (m_stages[i].stage.uid() == key)
            return int(i);
    return std::nullopt;
}

// Uids without a card in m_cardsById are skipped, so the result can be shorter than the column's
// list.
std::vector<const Card *> BoardLogic::cardsOf(const QString &key) const
{
    std::vector<const Card *> out;
    for (const QString &uid : m_cardsForStages.value(key))
        if (const Card *c = card(uid))
            out.push_back(c);
    return out;
}

const Card *BoardLogic::card(const QString &uid) const
{
    const auto found = m_cardsById.find(uid);
    return found == m_cardsById.end() ? nullptr : &found->second;
}

const BoardPerson *BoardLogic::performer(const std::optional<QString> &login) const
{
    if (!login)
        return nullptr;
    // Performers are keyed by lower-case login, so the login is lowered before the lookup.
    const auto found = m_performers.constFind(login->toLower());
    return found == m_performers.constEnd() ? nullptr : &*found;
}

bool BoardLogic::showsAddStageItem() const
{
    // Stages are added only in the normal view, by a role that manages the board, with a board
    // selected.
    return !m_archiveIsShow && manages() && m_boardUid.has_value();
}

bool BoardLogic::isPseudoStage(const QString &key)
{
    return key == BoardLook::unsortedUid || isArchiveStage(key);
}

bool BoardLogic::isArchiveStage(const QString &key)
{
    return key == BoardLook::successStageUid || key == BoardLook::failStageUid;
}

void BoardLogic::recalculateStagesCount()
{
    // Keeps "Unsorted" in front: a leading column is added when its list has cards and none leads,
    // and a leading one is removed only when no "Unsorted" list exists at all.
    const bool front = !m_stages.empty() && m_stages.front().stage.uid() == BoardLook::unsortedUid;
    if (m_cardsForStages.contains(unsorted())) {
        if (m_cardsForStages.value(unsorted()).isEmpty() || front)
            return;
        m_stages.insert(m_stages.begin(), pseudoColumn(unsorted()));
        return;
    }
    if (front)
        m_stages.erase(m_stages.begin());
}

// A refused command is logged and the user is told the role does not allow it; the caller returns
// without changing anything.
bool BoardLogic::refuseUnless(bool allowed)
{
    if (allowed)
        return true;
    VLOG_I(QStringLiteral("board command refused for the role on board ")
        + m_boardUid.value_or(QString()));
    if (m_services.showError)
        m_services.showError(SDLoc::STR_BOARD_NOT_ALLOWED());
    return false;
}

QDateTime BoardLogic::now() const
{
    // An injected clock, when the services give one, replaces the system clock, so card dates can
    // be set from it.
    return (m_services.clock ? *m_services.clock : Clock::system()).now();
}

void BoardLogic::sortByOrder(QStringList &uids) const
{
    // stable_sort keeps cards with equal orders in their current order; a uid without a card sorts
    // as order 0.
    std::stable_sort(uids.begin(), uids.end(), [this](const QString &a, const QString &b) {
        const Card *x = card(a);
        const Card *y = card(b);
        return (x ? x->orderNew() : 0) < (y ? y->orderNew() : 0);
    });
}

// The lowest and highest order of every card loaded for this board; both are empty when the board
// has no cards.
std::pair<std::optional<double>, std::optional<double>> BoardLogic::knownOrderEdges() const
{
    std::optional<double> low;
    std::optional<double> high;
    for (const auto &[uid, c] : m_cardsById) {
        low = low ? std::min(*low, c.orderNew()) : c.orderNew();
        high = high ? std::max(*high, c.orderNew()) : c.orderNew();
    }
    return { low, high };
}

void BoardLogic::postUsageEvent(const QString &name)
{
    if (m_services.postEvent)
        m_services.postEvent(name, QString(), true);
}

void BoardLogic::sync()
{
    if (m_services.startSync)
        m_services.startSync(false);
}

// Runs `work` as one transaction on the worker; `done` runs on the GUI thread only when it
// succeeded, and `typed` names a typed edit that may be kept and written again after a refusal.
void BoardLogic::write(std::function<EditOutcome(Database &)> work, std::function<void()> done,
    std::optional<KeptEdits::Edit> typed)
{
    // Without a database the local change stays on screen and nothing is counted as pending.
    if (!m_services.queue)
        return;
    // Counted until the reply arrives: while above zero, idle() is false and a read returning
    // meanwhile is treated as over an edit and read again.
    ++m_pendingWrites;
    DbQueue *queue = m_services.queue;
    const QString board = m_boardUid.value_or(QString());
    QPointer<BoardLogic> guard(this);
    // Named as its kept edit is: a quit that finds it still waiting names it once.
    const QString what = typed ? typed->what : QString();
    m_worker.post([queue, work = std::move(work), done = std::move(done), typed = std::move(typed),
                      guard, board] {
        // One transaction: a step that is refused, finds its record gone or fails rolls back
        // what the steps before it wrote.
        const EditOutcome result = inOneTransaction(*queue, work);
        QMetaObject::invokeMethod(
            qApp,
            [guard, result, done, typed, work, board] {
                if (!guard)
                    return;
                --guard->m_pendingWrites;
                // Success needs no reload: the screen already shows the change made before the
                // write.
                if (result.ok()) {
                    if (done)
                        done();
                    return;
                }
                if (result.kind == EditOutcome::Kind::Failed)
                    VLOG_W(QStringLiteral("board ") + board + QStringLiteral(" change not stored: ")
                        + result.detail);
                else
                    VLOG_I(QStringLiteral("board ") + board + QStringLiteral(" change not made: ")
                        + result.message);
                // The board shows what is stored again and says why: the role, the record gone,
                // or the database; a write kept to be made again is listed with the kept edits,
                // and one a newer end of its field came after is no news.
                const std::optional<KeptEdits::Refusal> kept
                    = typed ? keepBoardEdit(guard->m_services, *typed, work, result) : std::nullopt;
                // A kept edit stays quiet unless the kept edits call the refusal final; a Failed
                // outcome with no kept edit is always shown.
                const bool quiet = kept && *kept != KeptEdits::Refusal::Final;
                if (!quiet && guard->m_services.showError)
                    guard->m_services.showError(notMadeMessage(result));
                // The reload replaces the change shown before the write with what is stored.
                guard->recreateBoard();
            },
            Qt::QueuedConnection);
    }, what);
}

void BoardLogic::resumeAfterEditing()
{
    // Called when a title or drag ends: starts a read requested while it was open, unless one is
    // scheduled, running or still held by other editing.
    if (m_reloadRequested && !m_reloadScheduled && !m_loading && !editingOrDragging()) {
        m_reloadScheduled = true;
        QTimer::singleShot(0, this, &BoardLogic::startLoad);
    }
}

// ---- stages ----

QList<menuItem> BoardLogic::stageMenuItems(const QString &key)
{
    // A menu action may run after this logic is gone; the QPointer makes it do nothing then.
    QPointer<BoardLogic> self(this);
    const QPointer<QObject> target(this);
    QList<menuItem> items;
    items << menuItem(SDLoc::STR_STAGE_SET_NAME(), BoardIcons::image(QStringLiteral("settingsIcon")),
        CELLSTYLE::CLASSIC, std::nullopt,
        [self, key](const MenuSender &) {
            if (self)
                self->setStagetitle(key);
        },
        target, std::nullopt);
    // The pseudo-stages are no stored stage: they have no colour to keep and nothing to delete.
    if (isPseudoStage(key))
        return items;
    QList<itemCollection> colors;
    // One item per palette colour; the chosen colour comes back in the sender and is checked again
    // by setStageColor.
    for (const QString &color : Constants::colorsPalitte()) {
        colors << itemCollection(std::nullopt, std::nullopt, std::nullopt, QImage(),
            [self, key](const MenuSender &sender) {
                if (self)
                    self->setStageColor(key, sender.color);
            },
            target, CELLSTYLE::ATTACHEMENTS, color);
    }
    items << menuItem(SDLoc::STR_STAGE_SET_COLOR(), QImage(), CELLSTYLE::ATTACHEMENTS, colors,
        MenuAction(), target, std::nullopt);
    items << menuItem(std::nullopt, QImage(), CELLSTYLE::SEPARATOR, std::nullopt, MenuAction(),
        target, std::nullopt);
    items << menuItem(SDLoc::STR_DELETE(), BoardIcons::image(QStringLiteral("removeCards")),
        CELLSTYLE::CLASSIC, std::nullopt,
        [self, key](const MenuSender &) {
            if (self)
                self->removeStage(key);
        },
        target, std::nullopt);
    return items;
}

bool BoardLogic::setStagetitle(const QString &key)
{
    // Only a column on screen can be renamed; in the archive view that means only the archive
    // columns.
    if (!columnIndex(key))
        return false;
    if (!refuseUnless(manages()))
        return false;
    // One title is edited at a time, whether a stage's or a new card's.
    if (m_stageTitleIsEditing || m_cardTitleEditing)
        return false;
    m_stageTitleIsEditing = true;
    m_editingStage = key;
    // The session starts from the shown name, so a session left untouched counts as nothing typed.
    m_stageTitleTyping.show(key, m_stages[size_t(*columnIndex(key))].stage.name());
    emit stageTitleEditRequested(key);
    return true;
}

void BoardLogic::commitStageTitle(const QString &key, const std::optional<QString> &text)
{
    // The field's own end, for the stage the session is showing; an end for any other stage goes
    // straight to storeStageTitle, which ignores it unless that stage is open.
    if (text && m_stageTitleIsEditing && m_editingStage == key && m_stageTitleTyping.shownUid() == key) {
        // The field's end: its text is what was typed, written only when it changed the title.
        if (*text != m_stageTitleTyping.text())
            m_stageTitleTyping.typed(*text);
        // A true end means the session took the typed text and writes it through its write
        // callback (storeStageTitle); a false end means nothing was typed.
        if (m_stageTitleTyping.end(TypingSession::Cause::Return))
            return;
        const std::optional<int> index = columnIndex(key);
        // A stored stage with nothing typed keeps its name; a new stage falls through and is
        // stored, or dropped when its text is blank.
        if (index && !m_stages[size_t(*index)].isNew) {
            closeStageTitle(key);
            return;
        }
    }
    storeStageTitle(key, text);
}

void BoardLogic::storeStageTitle(
    const QString &key, const std::optional<QString> &text, quint64 end)
{
    // A second end for the same title finds it closed already and only resumes a postponed reload.
    const bool wasEditing = m_stageTitleIsEditing && m_editingStage == key;
    m_stageTitleIsEditing = false;
    m_editingStage.reset();
    forgetStageTyping();
    const std::optional<int> index = columnIndex(key);
    if (!index || !wasEditing) {
        resumeAfterEditing();
        return;
    }
    Column &column = m_stages[size_t(*index)];
    // Blank means empty after trimming: for example "   " counts as no name.
    if (text && text->trimmed().isEmpty()) {
        // A blank name is never written. A new stage leaves the view; a stored one shows the
        // name it had again: its own, or one kept after a refusal, which stays to be stored.
        if (!column.isNew) {
            closeStageTitle(key);
            return;
        }
        m_stages.erase(m_stages.begin() + *index);
        emit boardReset();
        resumeAfterEditing();
        return;
    }
    const QString name = text.value_or(QStringLiteral("Error"));
    // A pseudo-stage has no row: its new title lives in this view only, until the next load
    // rebuilds the column.
    if (column.pseudo) {
        // A pseudo-stage's title is a label of this view only.
        column.stage.setName(name);
        emit columnChanged(key);
        resumeAfterEditing();
        return;
    }
    // A new stage refused here leaves the view, since it was never stored; a stored one keeps its
    // shown name until the next load.
    if (!refuseUnless(manages() && m_boardUid)) {
        if (column.isNew)
            m_stages.erase(m_stages.begin() + *index);
        emit boardReset();
        resumeAfterEditing();
        return;
    }
    column.stage.setName(name);
    // A new stage is remembered as unstored until its first write succeeds, so a later rename can
    // still insert its row.
    if (column.isNew)
        m_unstoredStages.insert(key);
    // A stage added here whose first name has not landed (still on its way behind the other
    // program's lock, or kept): this name stores the stage when its row is missing.
    const bool mayInsert = m_unstoredStages.contains(key);
    // From here the stage is stored as far as the screen goes: it can be dragged, and colour
    // changes are written.
    column.isNew = false;
    noteEdit();
    // The cached board row is marked as the stored one will be, so the screen agrees with the
    // store until the next read.
    if (m_boardInfo)
        m_boardInfo->setStages(std::nullopt);
    emit columnChanged(key);
    // A copy, with the colour chosen while it was new, so the insert below writes it too.
    Stage stage = column.stage;
    const QString board = *m_boardUid;
    const QString login = currentLogin();
    QPointer<BoardLogic> self(this);
    // Its place among the ends of the stage's name: a name kept for it after a refusal is older
    // and goes, and a refusal of an older one that comes back later keeps nothing.
    if (end == 0)
        end = KeptEdits::nextEnd(kBoardKeptStage, stage.uid(), kBoardKeptStageName);
    // This name is on its way: an older name kept for the stage is superseded, so a retry of it
    // never writes over this one.
    KeptEdits::onItsWay(kBoardKeptStage, stage.uid(), kBoardKeptStageName);
    if (m_services.keptEdits)
        m_services.keptEdits->supersede(kBoardKeptStage, stage.uid(), kBoardKeptStageName);
    const std::function<EditOutcome(Database &)> store
        = [stage, mayInsert, board, login](Database &db) mutable -> EditOutcome {
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::managesBoard))
                return *no;
            const QString name = stage.name();
            const EditOutcome renamed = outcomeOf(
                stageEdit(stage.uid(), board, [name](Stage &s) { s.setName(name); }).applyIn(db));
            // The row is missing and the stage was added here: it gets a fresh order from
            // Stage::calcNextOrderNew and is inserted with this name.
            if (renamed.kind == EditOutcome::Kind::Gone && mayInsert) {
                Result<double> order = Stage::calcNextOrderNew(true, db);
                if (!order.ok())
                    return failedWith(order.error());
                stage.setOrderNew(*order);
                if (Result<void> r = stage.insert(db); !r.ok())
                    return failedWith(r.error());
            } else if (!renamed.written()) {
                // Refused, or Gone for a stage not added here (deleted elsewhere): that outcome
                // ends the transaction and rolls it back.
                return renamed;
            }
            // Both paths, rename and insert, end by marking the board's stage list changed in the
            // same transaction.
            return markStagesChanged(db, board);
        };
    KeptEdits::Edit typed = KeptEdits::typed(
        kBoardKeptStage, stage.uid(), kBoardKeptStageName, name, SDLoc::STR_KEPT_STAGE_TITLE());
    typed.end = end;
    write(
        store,
        [self, key] {
            if (!self)
                return;
            // Its row now exists, so a later rename updates it instead of inserting a second one.
            self->m_unstoredStages.remove(key);
            self->sync();
            if (self->m_services.clearPause)
                self->m_services.clearPause();
        },
        // Kept, it goes into the board it was typed on, the role checked again, whatever is
        // shown then.
        std::move(typed));
    resumeAfterEditing();
}

void BoardLogic::typeStageTitle(const QString &key, const QString &text)
{
    // Typing counts only in the stage whose title is open; text for any other stage is ignored.
    if (m_stageTitleIsEditing && m_editingStage == key)
        m_stageTitleTyping.typed(text);
}

void BoardLogic::commitOpenTitles()
{
    // A new card's title is ended as on quit: typed text is stored, an untitled card dropped.
    endCardTitleTyping(TypingSession::Cause::Quit);
    // A stage title only when something was typed: an untouched rename keeps its name.
    if (m_stageTitleIsEditing && m_editingStage)
        m_stageTitleTyping.end(TypingSession::Cause::Quit);
}

void BoardLogic::cancelStageTitle(const QString &key)
{
    const std::optional<int> index = columnIndex(key);
    if (index && m_stages[size_t(*index)].isNew) {
        // A new stage cancelled goes through the blank-name path, which removes it from the view.
        storeStageTitle(key, QString());
        return;
    }
    closeStageTitle(key);
}

void BoardLogic::closeStageTitle(const QString &key)
{
    // The typing is forgotten only when the rename was on this stage; a close for another key
    // leaves its session alone.
    if (m_editingStage == key)
        forgetStageTyping();
    m_stageTitleIsEditing = false;
    m_editingStage.reset();
    emit columnChanged(key);
    resumeAfterEditing();
}

bool BoardLogic::followsStageTitle() const
{
    // True while a rename is open and untouched: reads may then refresh the shown name, since
    // nothing typed would be lost.
    return m_stageTitleIsEditing && m_editingStage && !m_stageTitleTyping.isTyping();
}

void BoardLogic::followStageTitle(const BoardLoad &load)
{
    // A read of another board must not rename a stage here.
    if (!followsStageTitle() || load.boardUid != m_boardUid.value_or(QString()))
        return;
    const QString key = *m_editingStage;
    const std::optional<int> index = columnIndex(key);
    // Pseudo and new columns have no stored name to follow.
    if (!index || m_stages[size_t(*index)].pseudo || m_stages[size_t(*index)].isNew)
        return;
    for (const Stage &stage : load.stages)
        if (stage.uid() == key) {
            const QString name = shownStageName(stage);
            m_stages[size_t(*index)].stage.setName(name);
            // The field shows it (the typing session puts it there while nothing is typed).
            m_stageTitleTyping.show(key, name);
            return;
        }
}

QString BoardLogic::shownStageName(const Stage &stage) const
{
    // A kept name, when the kept edits hold one for this stage, is shown instead of the stored
    // name.
    if (const KeptEdits *kept = m_services.keptEdits)
        if (std::optional<QString> name
            = kept->text(kBoardKeptStage, stage.uid(), kBoardKeptStageName))
            return *name;
    return stage.name();
}

void BoardLogic::forgetStageTyping()
{
    // Dropped before the field turns away, so that turning it ends nothing.
    m_stageTitleTyping.cancel();
    m_stageTitleTyping.show(QString(), QString());
}

void BoardLogic::forgetCardTyping()
{
    // Cancelled before clearing the field, as with the stage title, so clearing it ends no
    // session.
    m_cardTitleTyping.cancel();
    m_cardTitleTyping.show(QString(), QString());
}

bool BoardLogic::setStageColor(const QString &key, const QString &color)
{
    // Pseudo-stages have no stored colour; an unknown key or no board is not a change.
    if (isPseudoStage(key) || !columnIndex(key) || !m_boardUid)
        return false;
    // Only text that ColorUtils reads as a hex colour is taken.
    if (!ColorUtils::colorFromHex(color))
        return false;
    if (!refuseUnless(manages()))
        return false;
    noteEdit();
    bool stored = false;
    // Only a starting value: the loop below always replaces it, since columnIndex found the key.
    Stage changed = m_stages.front().stage;
    for (Column &column : m_stages) {
        if (column.stage.uid() != key)
            continue;
        column.stage.setColor(color);
        changed = column.stage;
        // A new stage's colour is stored with its first name, since storeStageTitle copies the
        // whole stage.
        stored = !column.isNew;
    }
    emit columnChanged(key);
    if (!stored)
        return true; // a new stage takes its colour when it is first stored
    if (m_boardInfo)
        m_boardInfo->setStages(std::nullopt);
    const QString board = *m_boardUid;
    const QString login = currentLogin();
    QPointer<BoardLogic> self(this);
    write(
        [changed, board, login](Database &db) -> EditOutcome {
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::managesBoard))
                return *no;
            // The copy carries the colour set in the loop above, so the value is present.
            const QString color = *changed.color();
            const EditOutcome coloured = outcomeOf(
                stageEdit(changed.uid(), board, [color](Stage &s) { s.setColor(color); })
                    .applyIn(db));
            if (!coloured.written())
                return coloured;
            return markStagesChanged(db, board);
        },
        [self] {
            if (self)
                self->sync();
        });
    return true;
}

bool BoardLogic::removeStage(const QString &key)
{
    const std::optional<int> index = columnIndex(key);
    if (isPseudoStage(key) || !index || !m_boardUid)
        return false;
    if (!refuseUnless(manages()))
        return false;
    // A stage never stored needs no write, only its removal from the view.
    const bool stored = !m_stages[size_t(*index)].isNew;
    if (m_stageTitleIsEditing && m_editingStage == key) {
        m_stageTitleIsEditing = false;
        m_editingStage.reset();
    }
    // A new card being named in this column is stored first with what was typed (or dropped
    // when nothing was): its row goes with the column, and the board would wait for it for good.
    if (m_cardTitleEditing) {
        const Card *named = card(*m_cardTitleEditing);
        if (named && columnKeyOf(*named) == key)
            endCardTitleTyping(TypingSession::Cause::Command);
    }
    noteEdit();
    // Its cards go to "Unsorted", in front when that column is not shown yet.
    if (m_cardsForStages.contains(key)) {
        const QStringList moved = m_cardsForStages.value(key);
        for (const QString &uid : moved) {
            auto found = m_cardsById.find(uid);
            if (found != m_cardsById.end())
                found->second.setStage(std::nullopt);
        }
        if (m_cardsForStages.contains(unsorted())) {
            m_cardsForStages[unsorted()].append(moved);
        } else {
            m_stages.insert(m_stages.begin(), pseudoColumn(unsorted()));
            m_cardsForStages.insert(unsorted(), moved);
        }
    }
    m_cardsForStages.remove(key);
    // Looked up again: inserting "Unsorted" in front shifted every index by one.
    if (const std::optional<int> at = columnIndex(key))
        m_stages.erase(m_stages.begin() + *at);
    // Drops a leading "Unsorted" column when no list for it exists.
    recalculateStagesCount();
    emit boardReset();
    if (!stored) {
        resumeAfterEditing();
        return true;
    }
    if (m_boardInfo)
        m_boardInfo->setStages(std::nullopt);
    const QString board = *m_boardUid;
    const QString login = currentLogin();
    QPointer<BoardLogic> self(this);
    write(
        [key, board, login](Database &db) -> EditOutcome {
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::managesBoard))
                return *no;
            // The stage row goes first; when a card edit below fails, the whole transaction rolls
            // back, the stage included.
            if (Result<void> r = db.execute(
                    QStringLiteral("delete from stages where uid = ? and boardUid = ?"),
                    { key, board });
                !r.ok())
                return failedWith(r.error());
            // Its cards go to "Unsorted", each an edit of the stored card: only this board's
            // cards (a stage uid never reaches another board's cards).
            Result<QStringList> cards = db.fetchStrings(
                QStringLiteral("select uid from cards where stage = ? and board = ?"),
                { key, board });
            if (!cards.ok())
                return failedWith(cards.error());
            // Each card is edited as a record so its own change is counted; the first card refused
            // or failing ends the transaction.
            for (const QString &uid : *cards) {
                const EditOutcome unsorted = outcomeOf(
                    cardEdit(uid, board, [](Card &c) { c.setStage(std::nullopt); }).applyIn(db));
                if (!unsorted.ok())
                    return unsorted;
            }
            return markStagesChanged(db, board);
        },
        [self] {
            if (self)
                self->sync();
        });
    resumeAfterEditing();
    return true;
}

bool BoardLogic::addStage()
{
    if (!m_boardUid || m_stageTitleIsEditing || m_cardTitleEditing || m_archiveIsShow)
        return false;
    if (!refuseUnless(manages()))
        return false;
    // After every shown stored stage and never before the pseudo-stage order: for example with
    // m_pseudoStageOrder 1 and stages of order 3 and 7, the new stage gets 8.
    double order = m_pseudoStageOrder;
    for (const Column &column : m_stages)
        if (!column.pseudo && column.stage.orderNew())
            order = std::max(order, *column.stage.orderNew() + 1);
    // Not pseudo and new: nothing is stored until it gets a name in storeStageTitle.
    Column column { Stage(RecordIdentity::newUid(), QString(), *m_boardUid, QString(), order),
        false, true };
    const QString key = column.stage.uid();
    m_stages.push_back(std::move(column));
    noteEdit();
    m_stageTitleIsEditing = true;
    m_editingStage = key;
    m_stageTitleTyping.show(key, QString());
    postUsageEvent(QStringLiteral("add_column_board"));
    emit boardReset();
    emit stageTitleEditRequested(key);
    return true;
}

// ---- cards ----

bool BoardLogic::addCard(const QString &key)
{
    // Cards are added only to a stored stage's column on screen, one title at a time.
    if (!m_boardUid || m_cardTitleEditing || m_stageTitleIsEditing || isPseudoStage(key)
        || !columnIndex(key))
        return false;
    if (!refuseUnless(manages()))
        return false;
    const QDateTime moment = now();
    // A blank card built field by field; each counter (the Usn fields) starts at zero.
    Card card { SDRecord::DecodeTag {} };
    card.setUid(RecordIdentity::newUid());
    card.setBoard(*m_boardUid);
    card.setBoardUsn(0);
    card.setStage(storedStage(key));
    card.setStageUsn(0);
    card.setCost(QString());
    card.setCostUsn(0);
    card.setCreateDate(moment);
    card.setDateMove(moment);
    card.setDateMoveUsn(0);
    // Last on the board until the store gives it its place after every card of every board.
    const auto [low, high] = knownOrderEdges();
    // After the highest order loaded here: with orders 2 and 5 the card gets 6; on an empty board
    // it gets 1.
    card.setOrderNew(high ? *high + 1 : 1.0);
    card.setOrderNewUsn(0);
    card.setUsn(0);
    const QString uid = card.uid();
    m_cardsById.insert_or_assign(uid, std::move(card));
    m_cards << uid;
    m_cardsForStages[key].append(uid);
    // A new card is not stored until named: it is left out of counts, drags, clicks and the card
    // menu's actions.
    m_newCards.insert(uid);
    m_cardTitleEditing = uid;
    // The session starts empty, so a title never typed in ends with nothing and the card is
    // dropped.
    m_cardTitleTyping.show(uid, QString());
    noteEdit();
    postUsageEvent(QStringLiteral("add_card_board"));
    emit columnChanged(key);
    emit cardTitleEditRequested(uid);
    return true;
}

void BoardLogic::typeCardTitle(const QString &uid, const QString &text)
{
    if (m_cardTitleEditing == uid)
        m_cardTitleTyping.typed(text);
}

void BoardLogic::endCardTitleTyping(TypingSession::Cause cause)
{
    if (!m_cardTitleEditing)
        return;
    const QString uid = *m_cardTitleEditing;
    // Nothing typed: the new card goes.
    if (!m_cardTitleTyping.end(cause))
        storeCardTitle(uid, QString());
}

// The count of the column's cards that are stored, new unnamed cards left out.
int BoardLogic::storedCardCount(const QString &key) const
{
    int count = 0;
    for (const QString &uid : m_cardsForStages.value(key))
        if (!m_newCards.contains(uid))
            ++count;
    return count;
}

void BoardLogic::commitCardTitle(const QString &uid, const std::optional<QString> &text)
{
    // The field's end for the card being named; a true end means the session wrote the typed text
    // through storeCardTitle.
    if (text && m_cardTitleEditing == uid && m_cardTitleTyping.shownUid() == uid) {
        // The field's end: its text is what was typed for this card.
        if (*text != m_cardTitleTyping.text())
            m_cardTitleTyping.typed(*text);
        if (m_cardTitleTyping.end(TypingSession::Cause::Return))
            return;
    }
    storeCardTitle(uid, text);
}

void BoardLogic::storeCardTitle(const QString &uid, const std::optional<QString> &text)
{
    // Closed before anything else, so a second end for the same card finds nothing open.
    if (m_cardTitleEditing == uid) {
        m_cardTitleEditing.reset();
        forgetCardTyping();
    }
    auto found = m_cardsById.find(uid);
    // Only a new, unnamed card is stored here; an end for any other card only resumes a postponed
    // reload.
    if (found == m_cardsById.end() || !m_newCards.contains(uid)) {
        resumeAfterEditing();
        return;
    }
    const QString key = columnKeyOf(found->second);
    const bool discard = !text || text->trimmed().isEmpty() || !manages() || !m_boardUid;
    if (discard) {
        // Typed text that is not allowed tells the user why; an empty title is dropped silently.
        if (text && !text->trimmed().isEmpty())
            refuseUnless(false);
        m_newCards.remove(uid);
        m_cardsForStages[key].removeAll(uid);
        m_cards.removeAll(uid);
        m_cardsById.erase(found);
        emit columnChanged(key);
        resumeAfterEditing();
        return;
    }
    m_newCards.remove(uid);
    found->second.setName(*text);
    noteEdit();
    emit columnChanged(key);
    Card card = found->second;
    QPointer<BoardLogic> self(this);
    // Shared with the insert, which sets the stored order so the reply can put it on the shown
    // card.
    auto order = std::make_shared<double>(card.orderNew());
    const QString board = *m_boardUid;
    const QString login = currentLogin();
    const std::function<EditOutcome(Database &)> insert
        = [card, order, board, login](Database &db) mutable -> EditOutcome {
        if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::managesBoard))
            return *no;
        // The store's order replaces the one shown, placing the card by every card stored.
        card.setOrderNew(Card::calcNextCardOrderNew(true, db));
        card.setOrderNewUsn(0);
        *order = card.orderNew();
        if (Result<void> r = card.insert(db); !r.ok())
            return failedWith(r.error());
        return written();
    };
    const QString name = *text;
    write(
        insert,
        [self, uid, order] {
            if (!self)
                return;
            auto stored = self->m_cardsById.find(uid);
            if (stored != self->m_cardsById.end()) {
                stored->second.setOrderNew(*order);
                stored->second.setOrderNewUsn(0);
                // Its column now: the stage it was named in may have gone meanwhile.
                const QString now = columnKeyOf(stored->second);
                if (self->m_cardsForStages.contains(now)) {
                    self->sortByOrder(self->m_cardsForStages[now]);
                    emit self->columnChanged(now);
                }
            }
            self->sync();
            if (self->m_services.clearPause)
                self->m_services.clearPause();
        },
        // Kept, it goes into the board and stage it was typed in, the role checked again,
        // whatever is shown then.
        KeptEdits::typed(kBoardKeptCard, uid, kBoardKeptNewCard, name, SDLoc::STR_KEPT_NEW_CARD()));
    resumeAfterEditing();
}

QList<menuItem> BoardLogic::cardMenuItems(const QString &cardUid)
{
    QPointer<BoardLogic> self(this);
    const QPointer<QObject> target(this);
    QList<menuItem> items;
    const Card *c = card(cardUid);
    // Only a card in an archive column can be returned to "Unsorted".
    if (c && isArchiveStage(columnKeyOf(*c))) {
        items << menuItem(SDLoc::STR_RETURN_CARD_FROM_ARCHIVE(),
            BoardIcons::image(QStringLiteral("archiveUpIcon")), CELLSTYLE::CLASSIC, std::nullopt,
            [self, cardUid](const MenuSender &) {
                if (self)
                    self->cardGetFromArchive(cardUid);
            },
            target, std::nullopt);
    }
    items << menuItem(SDLoc::STR_DELETE(), BoardIcons::image(QStringLiteral("removeCards")),
        CELLSTYLE::CLASSIC, std::nullopt,
        [self, cardUid](const MenuSender &) {
            if (self)
                self->removeCard(cardUid);
        },
        target, std::nullopt);
    return items;
}

bool BoardLogic::removeCard(const QString &cardUid)
{
    auto found = m_cardsById.find(cardUid);
    if (found == m_cardsById.end() || !m_boardUid)
        return false;
    if (!refuseUnless(editsCards()))
        return false;
    // An unnamed card has no row: it ends as if given an empty title, which drops it.
    if (m_newCards.contains(cardUid)) {
        commitCardTitle(cardUid, QString());
        return true;
    }
    const QString key = columnKeyOf(found->second);
    noteEdit();
    bool unsortedGone = false;
    // A card leaving "Unsorted" as its last card removes that column too, which needs a whole
    // reset of the board view.
    if (m_cardsForStages.contains(unsorted())) {
        QStringList &list = m_cardsForStages[unsorted()];
        if (list.removeAll(cardUid) > 0 && list.isEmpty() && !m_stages.empty()
            && m_stages.front().stage.uid() == BoardLook::unsortedUid) {
            m_stages.erase(m_stages.begin());
            unsortedGone = true;
        }
    }
    if (m_cardsForStages.contains(key))
        m_cardsForStages[key].removeAll(cardUid);
    m_cards.removeAll(cardUid);
    m_cardsById.erase(found);
    if (unsortedGone)
        emit boardReset();
    else
        emit columnChanged(key);

    DbQueue *queue = m_services.queue;
    if (!queue)
        return true;
    ++m_pendingWrites;
    const DataFolder *folder = m_services.folder;
    const QString board = *m_boardUid;
    const QString login = currentLogin();
    QPointer<BoardLogic> self(this);
    // Not through write(): the attachments' files are removed from disk only after the commit,
    // which write() has no step for.
    m_worker.post([queue, folder, cardUid, board, login, self] {
        // One transaction with the right checked on the board as stored; the attachments' bytes
        // leave the disk only after the commit.
        EditOutcome result = written();
        std::vector<File> doomed;
        const Result<void> removed = queue->inTransaction([&](Database &db) -> Result<void> {
            // A refusal makes the transaction fail, which rolls it back; its own outcome is kept
            // below instead of the queue's error.
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::editsCards)) {
                result = *no;
                return Error::invalid(result.message);
            }
            Result<std::vector<File>> files = Card::removeCards(db, { cardUid });
            if (!files.ok())
                return files.error();
            doomed = std::move(*files);
            return {};
        });
        // As in inOneTransaction: only a write that failed by itself becomes a Failed outcome.
        if (!removed.ok() && result.ok())
            result = failedWith(removed.error());
        // Files are removed only after the rows are gone for good; a rollback leaves them on disk.
        if (result.ok())
            File::removeFilesFromDisk(doomed, folder ? *folder : DataFolder::shared());
        QMetaObject::invokeMethod(
            qApp,
            [self, result, board] {
                if (!self)
                    return;
                --self->m_pendingWrites;
                if (!result.ok()) {
                    VLOG_W(QStringLiteral("board ") + board
                        + QStringLiteral(" card not removed: ") + result.detail + result.message);
                    if (self->m_services.showError)
                        self->m_services.showError(notMadeMessage(result));
                    self->recreateBoard();
                    return;
                }
                // updateAll lets views beyond this board catch up with the removed card.
                if (self->m_services.updateAll)
                    self->m_services.updateAll();
                self->sync();
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool BoardLogic::cardGetFromArchive(const QString &cardUid)
{
    auto found = m_cardsById.find(cardUid);
    if (found == m_cardsById.end() || !m_boardUid || !isArchiveStage(columnKeyOf(found->second)))
        return false;
    if (!refuseUnless(editsCards()))
        return false;
    const QString key = columnKeyOf(found->second);
    noteEdit();
    // On screen it goes first in "Unsorted".
    m_cardsForStages[unsorted()].prepend(cardUid);
    m_cardsForStages[key].removeAll(cardUid);
    const auto [low, high] = knownOrderEdges();
    Q_UNUSED(high);
    // Before the lowest order loaded here: with a lowest order of 3 it gets 2; with no cards, 1.
    found->second.setOrderNew(low ? *low - 1 : 1.0);
    found->second.setStage(std::nullopt);
    emit columnChanged(key);
    emit columnChanged(unsorted());
    const QString board = *m_boardUid;
    QPointer<BoardLogic> self(this);
    auto order = std::make_shared<double>(found->second.orderNew());
    const QString login = currentLogin();
    write(
        [cardUid, board, order, login](Database &db) -> EditOutcome {
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::editsCards))
                return *no;
            // First in "Unsorted": before every card of every board.
            *order = Card::calcNextCardOrderNew(false, db);
            const double first = *order;
            return outcomeOf(cardEdit(cardUid, board, [first](Card &c) {
                c.setOrderNew(first);
                c.setStage(std::nullopt);
            }).applyIn(db));
        },
        [self, cardUid, order] {
            if (!self)
                return;
            auto card = self->m_cardsById.find(cardUid);
            // The shown card already counted its change when edited on screen; the stored value
            // only replaces the number, keeping the counter.
            if (card != self->m_cardsById.end() && card->second.orderNew() != *order) {
                // The counter was raised once already; the stored value only replaces it.
                const qint32 counter = card->second.orderNewUsn();
                card->second.setOrderNew(*order);
                card->second.setOrderNewUsn(counter);
            }
            self->sync();
        });
    return true;
}

void BoardLogic::cardClicked(const QString &cardUid)
{
    // A new, unnamed card cannot be selected.
    if (card(cardUid) && !m_newCards.contains(cardUid))
        emit cardSelected(cardUid);
}

// ---- drags ----

QMimeData *BoardLogic::cardDragData(const QString &key, const QStringList &uids) const
{
    // Only from a column on screen: in the archive view, the two archives.
    if (!m_boardUid || !editsCards() || uids.isEmpty() || !columnIndex(key))
        return nullptr;
    // Cards keep the column's order, not the order of `uids`; unnamed cards are left out.
    const QStringList listed = m_cardsForStages.value(key);
    QStringList cards;
    for (const QString &uid : listed)
        if (uids.contains(uid) && !m_newCards.contains(uid))
            cards << uid;
    if (cards.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // A plain-text form of the uids goes along with the JSON used by drops here.
    data->setText(DragText::fromUids(cards));
    QJsonObject o;
    o.insert(QStringLiteral("board"), *m_boardUid);
    o.insert(QStringLiteral("stage"), key);
    o.insert(QStringLiteral("cards"), QJsonArray::fromStringList(cards));
    data->setData(QString::fromLatin1(cardMimeType), QJsonDocument(o).toJson(QJsonDocument::Compact));
    return data;
}

bool BoardLogic::beginCardDrag(const QString &key, const QStringList &uids)
{
    // One drag at a time, from a column on screen, with no title being typed.
    if (m_dragging || !m_boardUid || !editsCards() || m_cardTitleEditing || m_stageTitleIsEditing
        || !columnIndex(key))
        return false;
    QStringList cards;
    for (const QString &uid : m_cardsForStages.value(key))
        if (uids.contains(uid) && !m_newCards.contains(uid))
            cards << uid;
    if (cards.isEmpty())
        return false;
    m_dragging = true;
    m_dragSource = key;
    m_dragCards = cards;
    // The pause holds through the drag and is lifted in endCardDrag or by the destructor.
    if (m_services.setPause)
        m_services.setPause();
    return true;
}

void BoardLogic::endCardDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    m_dragSource.clear();
    m_dragCards.clear();
    if (m_services.clearPause)
        m_services.clearPause();
    resumeAfterEditing();
}

bool BoardLogic::canAcceptCardDrop(const QMimeData *data) const
{
    if (!m_dragging || !m_boardUid || !editsCards())
        return false;
    const std::optional<CardDrag> drag = readCardDrag(data);
    // Only the drag begun here: same board, same source column and the same card list, in the same
    // order.
    return drag && drag->board == *m_boardUid && drag->source == m_dragSource
        && drag->cards == m_dragCards;
}

bool BoardLogic::dropCards(const QString &key, int row, const QMimeData *data)
{
    // Only our own drag: text from elsewhere, another board's drag or a stale record is no drop.
    if (!canAcceptCardDrop(data))
        return false;
    const std::optional<int> target = columnIndex(key);
    const std::optional<int> source = columnIndex(m_dragSource);
    if (!target || !source)
        return false;
    QStringList moved;
    // Only cards still in the source column and still loaded are moved; a card removed mid-drag is
    // left out.
    for (const QString &uid : m_dragCards)
        if (m_cardsForStages.value(m_dragSource).contains(uid) && card(uid))
            moved << uid;
    if (moved.isEmpty())
        return false;

    const bool sameColumn = key == m_dragSource;
    QStringList targetList = m_cardsForStages.value(key);
    // Between columns the cards leave the source list first; within a column they stay listed and
    // only their orders change.
    if (!sameColumn) {
        for (const QString &uid : moved)
            m_cardsForStages[m_dragSource].removeAll(uid);
    }
    std::vector<double> orders;
    for (const QString &uid : targetList)
        orders.push_back(card(uid)->orderNew());
    // A row past the end is clamped: row 10 in a column of 3 cards becomes 3, after its last card.
    const int clampedRow = std::clamp(row, 0, int(orders.size()));
    const std::function<double()> random = m_services.random01
        ? m_services.random01
        : [] { return QRandomGenerator::global()->generateDouble(); };
    // The plan says where the moved cards fall among the column's orders; random01 is injectable
    // so tests can fix its numbers.
    const CardOrder::Plan plan = CardOrder::plan(orders, clampedRow, int(moved.size()), random);
    const auto [low, high] = knownOrderEdges();
    // The shown orders are resolved against the orders loaded for this board; the store resolves
    // the same plan again below.
    const std::vector<double> shown = CardOrder::resolve(plan, low, high);

    const QDateTime moment = now();
    const std::optional<QString> stage = storedStage(key);
    noteEdit();
    for (int i = 0; i < moved.size(); ++i) {
        // Every moved uid was checked by card() above, so the lookup finds it.
        Card &c = m_cardsById.find(moved[i])->second;
        c.setOrderNew(shown[size_t(i)]);
        if (sameColumn)
            c.setDateMove(moment);
        else
            c.setStage(stage);
    }
    if (!sameColumn)
        targetList.append(moved);
    // Re-sorted by the new orders so the moved cards show in their planned place.
    sortByOrder(targetList);
    m_cardsForStages[key] = targetList;
    emit columnChanged(key);
    if (!sameColumn)
        emit columnChanged(m_dragSource);

    const QString board = *m_boardUid;
    QPointer<BoardLogic> self(this);
    auto stored = std::make_shared<std::vector<double>>(shown);
    const QString login = currentLogin();
    write(
        [moved, plan, sameColumn, stage, moment, board, stored, login](Database &db) -> EditOutcome {
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::editsCards))
                return *no;
            std::optional<double> smallest;
            std::optional<double> largest;
            // A plan between two neighbours needs no edges; one before or after every card
            // resolves against the lowest and highest orders of every stored card.
            if (plan.place != CardOrder::Place::Between) {
                Result<QVariant> min = db.fetchValue(QStringLiteral("select min(orderNew) from cards"));
                Result<QVariant> max = db.fetchValue(QStringLiteral("select max(orderNew) from cards"));
                if (!min.ok())
                    return failedWith(min.error());
                if (!max.ok())
                    return failedWith(max.error());
                // min and max of an empty table are NULL, so the edges stay empty then.
                if (min->isValid() && !min->isNull())
                    smallest = min->toDouble();
                if (max->isValid() && !max->isNull())
                    largest = max->toDouble();
            }
            *stored = CardOrder::resolve(plan, smallest, largest);
            for (int i = 0; i < moved.size(); ++i) {
                const double order = (*stored)[size_t(i)];
                const EditOutcome done = outcomeOf(cardEdit(moved[i], board,
                    [order, sameColumn, moment, stage](Card &c) {
                        c.setOrderNew(order);
                        if (sameColumn)
                            c.setDateMove(moment);
                        else
                            c.setStage(stage);
                    }).applyIn(db));
                // One card refused, gone or failing rolls back every card moved before it.
                if (!done.ok())
                    return done;
            }
            return written();
        },
        [self, moved, key, sameColumn, stored] {
            if (!self)
                return;
            // Only orders that differ from what is shown are replaced; the counter already counted
            // the move made on screen.
            for (int i = 0; i < moved.size(); ++i) {
                auto c = self->m_cardsById.find(moved[i]);
                if (c == self->m_cardsById.end() || c->second.orderNew() == (*stored)[size_t(i)])
                    continue;
                const qint32 counter = c->second.orderNewUsn();
                c->second.setOrderNew((*stored)[size_t(i)]);
                c->second.setOrderNewUsn(counter);
            }
            self->sortByOrder(self->m_cardsForStages[key]);
            emit self->columnChanged(key);
            // A move within a column asks for a sync; one between columns goes with the next.
            if (sameColumn)
                self->sync();
        });
    return true;
}

bool BoardLogic::canDragStage(int index) const
{
    if (index < 0 || index >= int(m_stages.size()) || !m_boardUid)
        return false;
    if (m_archiveIsShow || m_dragging || m_stageTitleIsEditing || m_cardTitleEditing)
        return false;
    const Column &column = m_stages[size_t(index)];
    // Only a stored stage's column, by a role that manages the board, outside the archive view and
    // while nothing else is edited or dragged.
    return !column.pseudo && !column.isNew && manages();
}

QMimeData *BoardLogic::stageDragData(int index) const
{
    if (!canDragStage(index))
        return nullptr;
    auto *data = new QMimeData;
    // The index as plain text; drops here read the JSON payload.
    data->setText(QString::number(index));
    QJsonObject o;
    o.insert(QStringLiteral("board"), *m_boardUid);
    o.insert(QStringLiteral("stage"), m_stages[size_t(index)].stage.uid());
    o.insert(QStringLiteral("index"), index);
    data->setData(QString::fromLatin1(stageMimeType), QJsonDocument(o).toJson(QJsonDocument::Compact));
    return data;
}

bool BoardLogic::canDropStage(const QMimeData *data, int target) const
{
    const std::optional<StageDrag> drag = readStageDrag(data);
    if (!drag || !m_boardUid || drag->board != *m_boardUid)
        return false;
    // The stage at the dragged index must still be the one dragged: a reload may have moved it.
    if (!canDragStage(drag->index) || m_stages[size_t(drag->index)].stage.uid() != drag->stage)
        return false;
    if (target < 0 || target >= int(m_stages.size()))
        return false;
    const Column &column = m_stages[size_t(target)];
    // A stage is dropped only onto another stored stage's column, never a pseudo or unnamed one.
    return !column.pseudo && !column.isNew;
}

bool BoardLogic::dropStage(const QMimeData *data, int target)
{
    if (!canDropStage(data, target))
        return false;
    const int from = readStageDrag(data)->index;
    Stage &dragged = m_stages[size_t(from)].stage;
    Stage &other = m_stages[size_t(target)].stage;
    const std::optional<double> draggedOrder = dragged.orderNew();
    const std::optional<double> otherOrder = other.orderNew();
    const QString draggedUid = dragged.uid();
    const QString otherUid = other.uid();
    // The two stages exchange their orders and their places: for example stage A at index 1 with
    // order 2 and stage B at index 3 with order 5 end with A at index 3 with order 5.
    dragged.setOrderNew(otherOrder);
    other.setOrderNew(draggedOrder);
    // Swapped after the orders, so each column keeps the order that matches its new place.
    std::swap(m_stages[size_t(from)], m_stages[size_t(target)]);
    noteEdit();
    if (m_boardInfo)
        m_boardInfo->setStages(std::nullopt);
    emit boardReset();
    const QString board = *m_boardUid;
    QPointer<BoardLogic> self(this);
    const QString login = currentLogin();
    write(
        [draggedUid, otherUid, draggedOrder, otherOrder, board, login](Database &db) -> EditOutcome {
            if (std::optional<EditOutcome> no = refusal(db, board, login, &Board::managesBoard))
                return *no;
            // The two stages exchange their order values; the others keep theirs.
            for (const auto &[uid, order] : { std::pair { draggedUid, otherOrder },
                     std::pair { otherUid, draggedOrder } }) {
                const std::optional<double> value = order;
                const EditOutcome done = outcomeOf(
                    stageEdit(uid, board, [value](Stage &s) { s.setOrderNew(value); })
                        .applyIn(db));
                if (!done.ok())
                    return done;
            }
            return markStagesChanged(db, board);
        },
        [self] {
            if (!self)
                return;
            self->sync();
            // Read again after the store, so the columns show the stored order of every stage.
            self->recreateBoard();
        });
    return true;
}

// ---- the board menu ----

QList<menuItem> BoardLogic::boardMenuItems()
{
    QPointer<BoardLogic> self(this);
    const QPointer<QObject> target(this);
    // Each row runs its command on this logic while it exists; `enabled` and `check` set how it is
    // shown.
    auto row = [&](const QString &title, void (*run)(BoardLogic &), bool enabled,
                   std::optional<bool> check) {
        return menuItem(title, QImage(), CELLSTYLE::CLASSIC, std::nullopt,
            [self, run](const MenuSender &) {
                if (self)
                    run(*self);
            },
            target, std::nullopt, std::nullopt, true, enabled, check);
    };
    // Board commands need the board row loaded, not only a selected uid.
    const bool board = m_boardInfo.has_value() && m_boardUid.has_value();
    const bool manager = board && manages();
    QList<menuItem> items;
    items << row(SDLoc::STR_BOARD_ARCHIVE(), [](BoardLogic &l) { l.setShowArchive(); }, true,
        m_archiveIsShow);
    items << row(SDLoc::STR_BOARD_LINK_ACCESS(),
        [](BoardLogic &l) { l.setPublicLinkStatusBoard(); }, manager,
        board ? std::optional<bool>(m_boardInfo->publicLinkStatus()) : std::nullopt);
    items << row(SDLoc::STR_BOARD_SHOW_DATE(), [](BoardLogic &l) { l.setShowDateBoard(); },
        manager, board ? std::optional<bool>(m_boardInfo->showDate()) : std::nullopt);
    // The link can be copied only while public access is on.
    items << row(SDLoc::STR_COPY_TASK_LINK(), [](BoardLogic &l) { l.copyLinkBoard(); },
        board && m_boardInfo->publicLinkStatus(), std::nullopt);
    items << row(SDLoc::STR_BOARD_FORMS_TAKE_LEAD(), [](BoardLogic &l) { l.takeFormBoard(); },
        manager, std::nullopt);
    items << menuItem(std::nullopt, QImage(), CELLSTYLE::SEPARATOR, std::nullopt, MenuAction(),
        target, std::nullopt);
    items << row(SDLoc::STR_BOARD_PROPERTIES(), [](BoardLogic &l) { l.boardProperty(); },
        manager, std::nullopt);
    return items;
}

void BoardLogic::setShowArchive()
{
    // The usage event is posted even when the switch is refused below.
    postUsageEvent(QStringLiteral("push_archive_board"));
    // The view does not switch while a title is typed: the title's column would leave the screen.
    if (m_stageTitleIsEditing || m_cardTitleEditing)
        return;
    m_archiveIsShow = !m_archiveIsShow;
    // The shown columns and the saved ones trade places, so both views keep their lists.
    std::swap(m_stages, m_saveSetStages);
    // Back in the normal view, "Unsorted" is shown or dropped to match its list.
    if (!m_archiveIsShow)
        recalculateStagesCount();
    emit boardReset();
}

bool BoardLogic::setPublicLinkStatusBoard()
{
    if (!m_boardInfo || !m_boardUid)
        return false;
    if (!refuseUnless(manages()))
        return false;
    // Shown at once; the write checks the role on the stored board and reloads when refused.
    m_boardInfo->setPublicLinkStatus(!m_boardInfo->publicLinkStatus());
    noteEdit();
    const bool value = m_boardInfo->publicLinkStatus();
    const QString board = *m_boardUid;
    QPointer<BoardLogic> self(this);
    const QString login = currentLogin();
    write(
        [board, value, login](Database &db) -> EditOutcome {
            return outcomeOf(RecordEdit<Board>(board,
                [login](const Board &stored) -> std::optional<QString> {
                    if (Board::managesBoard(stored.userRole(login)))
                        return std::nullopt;
                    return SDLoc::STR_BOARD_NOT_ALLOWED();
                },
                [value](Board &b) { b.setPublicLinkStatus(value); })
                                 .applyIn(db));
        },
        [self] {
            if (self)
                self->sync();
        });
    postUsageEvent(QStringLiteral("push_link_board"));
    return true;
}

bool BoardLogic::setShowDateBoard()
{
    if (!m_boardInfo || !m_boardUid)
        return false;
    if (!refuseUnless(manages()))
        return false;
    // The date setting changes how cards are shown, so the board view is rebuilt.
    m_boardInfo->setShowDate(!m_boardInfo->showDate());
    noteEdit();
    const bool value = m_boardInfo->showDate();
    emit boardReset();
    const QString board = *m_boardUid;
    QPointer<BoardLogic> self(this);
    const QString login = currentLogin();
    write(
        [board, value, login](Database &db) -> EditOutcome {
            return outcomeOf(RecordEdit<Board>(board,
                [login](const Board &stored) -> std::optional<QString> {
                    if (Board::managesBoard(stored.userRole(login)))
                        return std::nullopt;
                    return SDLoc::STR_BOARD_NOT_ALLOWED();
                },
                [value](Board &b) { b.setShowDate(value); })
                                 .applyIn(db));
        },
        [self] {
            if (self)
                self->sync();
        });
    postUsageEvent(QStringLiteral("push_date_board"));
    return true;
}

void BoardLogic::copyLinkBoard()
{
    postUsageEvent(QStringLiteral("push_copylink_board"));
    if (!m_boardInfo || !m_boardInfo->publicLinkStatus())
        return;
    // An empty or invalid URL, such as from a site address that is not accepted, copies nothing.
    const QUrl url = sharedBoardUrl(m_services.siteUrl, m_boardInfo->uid());
    if (!url.isValid())
        return;
    if (m_services.copyText)
        m_services.copyText(url.toString(QUrl::FullyEncoded));
    if (m_services.showToast)
        m_services.showToast(SDLoc::STR_WAS_COPY());
}

bool BoardLogic::takeFormBoard()
{
    if (!m_boardInfo)
        return false;
    if (!refuseUnless(manages()))
        return false;
    const QUrl url = formBuilderUrl(m_services.siteUrl, m_boardInfo->uid());
    // Only an http or https address is opened.
    if (!url.isValid() || !(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return false;
    if (m_services.openUrl)
        m_services.openUrl(url);
    return true;
}

bool BoardLogic::boardProperty()
{
    if (!m_boardUid)
        return false;
    if (!refuseUnless(m_boardInfo && manages()))
        return false;
    if (m_services.openBoardEditor)
        m_services.openBoardEditor(*m_boardUid);
    return true;
}

namespace {

QUrl pageOnSite(const QString &siteUrl, const QString &path, const QString &boardUid)
{
    // The site must parse strictly, name a host and pass isSecureOrLoopback, and the uid must not
    // be empty; any other case gives an empty URL.
    QUrl url(siteUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !Constants::isSecureOrLoopback(url)
        || boardUid.isEmpty())
        return {};
    // The page is joined under the site's own path: a base path "/app" becomes "/app/" followed by
    // the page's path.
    QString base = url.path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    url.setPath(base + path);
    // The uid is encoded whole, so no character of it can start another parameter.
    url.setQuery(QStringLiteral("uid_board=")
            + QString::fromLatin1(QUrl::toPercentEncoding(boardUid)),
        QUrl::StrictMode);
    // Any fragment of the site address is dropped.
    url.setFragment(QString());
    return url;
}

} // namespace

QUrl BoardLogic::sharedBoardUrl(const QString &siteUrl, const QString &boardUid)
{
    return pageOnSite(siteUrl, QStringLiteral("user/sharedboard"), boardUid);
}

QUrl BoardLogic::formBuilderUrl(const QString &siteUrl, const QString &boardUid)
{
    return pageOnSite(siteUrl, QStringLiteral("api/boardsforms/create"), boardUid);
}

} // namespace velmora
