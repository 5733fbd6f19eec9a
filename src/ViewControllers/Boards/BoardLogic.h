#pragma once

#include "Controls/TypingSession.h"
#include "Controls/menuItem.h"
#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Stage.h"
#include "ViewControllers/Boards/BoardLoader.h"
#include "ViewControllers/Boards/BoardServices.h"
#include "Core/Records/EditWorker.h"
#include "Core/Records/KeptEdits.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QMimeData;
class QTimer;

namespace velmora {

class Database;
struct EditOutcome;

// The board screen's state and rules, without widgets: the shown board, its columns (stages and
// the pseudo-stages "Unsorted", "SuccessStage", "FailStage"), its cards by column, the user's
// role, the archive view, the stage and card commands, the drags and the board menu.
//
// Reads and writes run on one worker (EditWorker), in the order asked, and come back queued, so
// the GUI thread never enters the database queue; quitting waits for the writes. Edits show at
// once; each write is the shared edit of the stored records it changes (by uid, the role on the
// board as stored checked in the same transaction, only the changed columns written), and one
// that is refused, finds its record gone or fails rebuilds the board from what is stored and
// says why. Rebuilds coalesce: any number of requests in one turn, during a load,
// a drag or a title being typed give one rebuild afterwards.
//
// A read never lands over an edit made after it started: such a read is dropped and the board
// read again once the edit's write is stored (the worker runs them in order). Nor does a read
// land while a title is typed or a card dragged; it waits for them.
//
// Every command checks the role itself (Board::userRole): CREATOR and ADMIN manage stages, add
// cards and change the board's settings; every role but READOR moves, deletes and returns cards.
// A refused command writes nothing and tells the user why.
//
// Signals: boardReset() after a load or any change of the column list; columnChanged(key) when a
// column's cards or header changed; the edit requests when a title is to be typed; cardSelected
// on a click on a card.
//
// A read the database refuses for a cause that may clear (another program holds it, a full
// disk) leaves the board as shown, says why once and is made again after a growing pause.
//
// Thread: GUI thread only.
class BoardLogic : public QObject
{
    Q_OBJECT

public:
    // One shown column.
    struct Column
    {
        Stage stage;
        // "Unsorted", "SuccessStage" or "FailStage": made here, never stored.
        bool pseudo = false;
        // Added here and not stored until its title is committed.
        bool isNew = false;
    };

    static constexpr char cardMimeType[] = "application/x-velmora-board-cards";
    static constexpr char stageMimeType[] = "application/x-velmora-board-stage";

    explicit BoardLogic(BoardServices services, QObject *parent = nullptr);
    ~BoardLogic() override;

    const BoardServices &services() const { return m_services; }

    // ---- the board ----

    const std::optional<QString> &boardUid() const { return m_boardUid; }
    // Shows a board (none: no board): stores the titles typed on the board shown so far, closes
    // the card panel, leaves the archive view and rebuilds; `whenLoaded` runs once the board is
    // on screen.
    void setBoardUid(const std::optional<QString> &uid, std::function<void()> whenLoaded = {});
    // Reads the shown board again (coalesced).
    void recreateBoard();
    // Runs `callback` once the board on screen is loaded: now when nothing is pending.
    void whenLoaded(std::function<void()> callback);
    // No load, rebuild or write is pending (tests wait for it).
    bool idle() const;
    // A read of the board is under way.
    bool loading() const { return m_loading; }

    const std::optional<Board> &boardInfo() const { return m_boardInfo; }
    BOARD_ROLES userRoleInBoard() const { return m_role; }
    bool archiveIsShow() const { return m_archiveIsShow; }
    bool boardShowsDates() const { return m_boardInfo && m_boardInfo->showDate(); }
    const std::vector<Column> &stages() const { return m_stages; }
    const std::vector<Column> &saveSetStages() const { return m_saveSetStages; }
    // Index of the column with that key in stages(), none when not shown.
    std::optional<int> columnIndex(const QString &key) const;
    // Every card of the board, in load order.
    const QStringList &cardUids() const { return m_cards; }
    // A column's cards in display order; the list may be absent (no card ever went there).
    QStringList cardUidsOf(const QString &key) const { return m_cardsForStages.value(key); }
    bool hasCardList(const QString &key) const { return m_cardsForStages.contains(key); }
    std::vector<const Card *> cardsOf(const QString &key) const;
    const Card *card(const QString &uid) const;
    const BoardPerson *performer(const std::optional<QString> &login) const;
    QImage cover(const QString &cardUid) const { return m_covers.value(cardUid); }
    // The add-stage item ends the columns: a board, outside the archive view, for its managers.
    bool showsAddStageItem() const;

    static bool isPseudoStage(const QString &key);
    static bool isArchiveStage(const QString &key);

    // ---- stages ----

    bool stageTitleIsEditing() const { return m_stageTitleIsEditing; }
    const std::optional<QString> &editingStage() const { return m_editingStage; }
    // Rename for every column; colour (the 15 palette colours) and delete for stored stages.
    QList<menuItem> stageMenuItems(const QString &key);
    // Puts the column's title into editing.
    bool setStagetitle(const QString &key);
    // The title field ended with `text`: empty (blanks only) drops the column from the view;
    // otherwise a new stage is stored, a stored one renamed (only when the text changed), a
    // pseudo-stage only relabelled.
    void commitStageTitle(const QString &key, const std::optional<QString> &text);
    // Escape: a new stage goes, any other keeps its name.
    void cancelStageTitle(const QString &key);
    // The stage title as typed so far (written at quit, like a title committed).
    void typeStageTitle(const QString &key, const QString &text);
    // Writes the titles being typed (a new card's, a stage's) as if their editors were left:
    // quitting calls it before it waits for the writes, and so does showing another board.
    void commitOpenTitles();
    bool setStageColor(const QString &key, const QString &color);
    bool removeStage(const QString &key);
    // A new unnamed stage last, its title put into editing; stored when named.
    bool addStage();

    // ---- cards ----

    // A new card at the bottom of a stage, its title put into editing; stored when named.
    bool addCard(const QString &key);
    const std::optional<QString> &cardTitleEditing() const { return m_cardTitleEditing; }
    // The new card's title as typed so far (kept so that a command that takes its column away
    // stores the card first).
    void typeCardTitle(const QString &uid, const QString &text);
    // The new card's typed title: blanks only drop it, any other text stores it.
    void commitCardTitle(const QString &uid, const std::optional<QString> &text);
    // What is typed into the new card's title (when one is being named) ends for that card:
    // stored when named, dropped when nothing was typed.
    void endCardTitleTyping(TypingSession::Cause cause);
    // Whether the card is a new one whose title is not stored yet.
    bool isNewCard(const QString &uid) const { return m_newCards.contains(uid); }
    // The column's cards that are stored (the card being named is not counted yet).
    int storedCardCount(const QString &key) const;
    QList<menuItem> cardMenuItems(const QString &cardUid);
    bool removeCard(const QString &cardUid);
    bool cardGetFromArchive(const QString &cardUid);
    void cardClicked(const QString &cardUid);

    // ---- drags ----

    // What a drag of cards carries: their uids as text (read by the navigator and the calendar)
    // and this board's private record of the drag. Null when they may not be dragged.
    QMimeData *cardDragData(const QString &key, const QStringList &uids) const;
    // A drag of these cards begins (the sync's applier is paused) or ends, dropped or not (the
    // pause is cleared).
    bool beginCardDrag(const QString &key, const QStringList &uids);
    void endCardDrag();
    bool dragCardInProgress() const { return m_dragging; }
    const QStringList &dragCards() const { return m_dragCards; }
    // Only this board's own drag in progress is taken; any other data is ignored. In the archive
    // view cards move between (and within) the two archive columns.
    bool canAcceptCardDrop(const QMimeData *data) const;
    // Drops the dragged cards into column `key` with `row` cards above the drop point.
    bool dropCards(const QString &key, int row, const QMimeData *data);

    bool canDragStage(int index) const;
    QMimeData *stageDragData(int index) const;
    bool canDropStage(const QMimeData *data, int target) const;
    // Exchanges the order of the dragged stage and the one at `target`, then rebuilds.
    bool dropStage(const QMimeData *data, int target);

    // ---- the board menu ----

    QList<menuItem> boardMenuItems();
    void setShowArchive();
    bool setPublicLinkStatusBoard();
    bool setShowDateBoard();
    void copyLinkBoard();
    bool takeFormBoard();
    bool boardProperty();

    // The board's public page and its form builder on the web site `siteUrl` (https, or http on
    // a loopback host); invalid for any other base.
    static QUrl sharedBoardUrl(const QString &siteUrl, const QString &boardUid);
    static QUrl formBuilderUrl(const QString &siteUrl, const QString &boardUid);

Q_SIGNALS:
    void boardReset();
    void columnChanged(const QString &key);
    void stageTitleEditRequested(const QString &key);
    // The title field of the stage being renamed shows `text` (the stage as stored now: a sync
    // renamed it before the user typed).
    void stageTitleShown(const QString &key, const QString &text);
    void cardTitleEditRequested(const QString &cardUid);
    void cardSelected(const QString &cardUid);
    void loaded();

private:
    Column pseudoColumn(const QString &uid) const;
    void startLoad();
    void applyLoad(BoardLoad load);
    // A read that failed: for a cause that may clear (another program holds the database, a
    // full disk) the board keeps what it shows of this board, says why once and is read again
    // after a back-off; for any other cause it is cleared, as there is nothing to wait for.
    void readFailed(BoardLoad load);
    void finishLoading();
    void recalculateStagesCount();
    bool refuseUnless(bool allowed);
    bool manages() const { return Board::managesBoard(m_role); }
    bool editsCards() const { return Board::editsCards(m_role); }
    QDateTime now() const;
    void sortByOrder(QStringList &uids) const;
    std::pair<std::optional<double>, std::optional<double>> knownOrderEdges() const;
    void resumeAfterEditing();
    // What a title field's end decided: the stage stored, renamed, relabelled or dropped; the
    // new card stored or dropped. `end`: the name's place among the ends of the stage's name
    // (KeptEdits::nextEnd); 0: it takes the next one here.
    void storeStageTitle(const QString &key, const std::optional<QString> &text, quint64 end = 0);
    void storeCardTitle(const QString &uid, const std::optional<QString> &text);
    // The stage title's editing ends with nothing to write.
    void closeStageTitle(const QString &key);
    // A stage title is being renamed and nothing is typed in it yet: it follows its stage.
    bool followsStageTitle() const;
    // The stage being renamed takes its name from `load` (the rest of the read waits).
    void followStageTitle(const BoardLoad &load);
    // The name the board shows for `stage` as read: a name kept after a refusal, else its own.
    QString shownStageName(const Stage &stage) const;
    // The title field shows no stage or card any more; what was typed there is dropped.
    void forgetStageTyping();
    void forgetCardTyping();
    // Something shown was changed here: a read that started before it is stale.
    void noteEdit() { ++m_editSeq; }
    bool editingOrDragging() const { return m_dragging || m_stageTitleIsEditing || m_cardTitleEditing; }
    void postUsageEvent(const QString &name);
    void sync();

    // Runs `work` in one transaction on the worker (rolled back unless its outcome is ok), then
    // `done` on the GUI thread; any other outcome rebuilds the board and tells the user why.
    // `typed` (when given) is the edit of a typed text that `work` makes (its `write` left
    // empty): a quit names the write by it while it waits, and a refusal for a cause that may
    // clear hands it to the kept edits, to be made again by `work` later; then nothing is said.
    void write(std::function<EditOutcome(Database &)> work, std::function<void()> done = {},
        std::optional<KeptEdits::Edit> typed = std::nullopt);
    QString currentLogin() const { return m_services.login ? m_services.login() : QString(); }

    BoardServices m_services;
    EditWorker m_worker;
    int m_pendingWrites = 0;

    std::optional<QString> m_boardUid;
    std::optional<Board> m_boardInfo;
    BOARD_ROLES m_role = BOARD_ROLES::READOR;
    bool m_archiveIsShow = false;
    std::vector<Column> m_stages;
    std::vector<Column> m_saveSetStages;
    QStringList m_cards;
    std::unordered_map<QString, Card> m_cardsById;
    QHash<QString, QStringList> m_cardsForStages;
    QHash<QString, BoardPerson> m_performers;
    QHash<QString, QImage> m_covers;
    QSet<QString> m_requestedCovers;
    double m_pseudoStageOrder = 1;

    bool m_stageTitleIsEditing = false;
    std::optional<QString> m_editingStage;
    std::optional<QString> m_cardTitleEditing;
    // The titles typed in place, for the new card or the stage they were typed for.
    TypingSession m_cardTitleTyping;
    TypingSession m_stageTitleTyping;
    QSet<QString> m_newCards;
    // Stages added here whose row is not known to be stored yet (their first name is still on
    // its way, or kept after a refusal): a name typed for one stores the stage when its row is
    // missing.
    QSet<QString> m_unstoredStages;

    bool m_dragging = false;
    QString m_dragSource;
    QStringList m_dragCards;

    // The board whose stored state is shown; none before its first read succeeds.
    std::optional<QString> m_shownBoardUid;
    // Reading again after a read refused for a cause that may clear.
    QTimer *m_readRetry = nullptr;
    std::chrono::milliseconds m_readRetryDelay;
    bool m_readFailureTold = false;

    bool m_loading = false;
    bool m_reloadRequested = false;
    bool m_reloadScheduled = false;
    quint64 m_generation = 0;
    // Counts the edits shown here; a read carries the count it started at.
    quint64 m_editSeq = 0;

    std::vector<std::function<void()>> m_whenLoaded;
};

} // namespace velmora
