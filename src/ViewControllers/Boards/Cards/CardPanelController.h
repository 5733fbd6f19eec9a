#pragma once

#include "Controls/TextsOnTheirWay.h"
#include "Controls/TypingSession.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/Card.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/WorkerThread.h"
#include "ViewControllers/Boards/Cards/CardPanelWorker.h"
#include "ViewControllers/Task/Chat/ChatController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class CardFile;
class Clock;
class DataFolder;
class DbQueue;

// What the card panel needs from the rest of the program. App wires the shared instances; tests
// give fakes. Every hook may be empty.
struct CardPanelServices
{
    DbQueue *queue = nullptr;
    const DataFolder *folder = nullptr;
    const Clock *clock = nullptr;
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::function<QString()> login;
    std::function<void(bool needFullSync)> startSync;
    // A usage event, sent with the additional text "multi" and the multi flag.
    std::function<void(const QString &event)> postEvent;
    // SDChangingList::updateAll: the lists that show cards refresh.
    std::function<void()> updateAll;
    // The board on screen rebuilds from the database (a card was edited, moved or went): the
    // board shows what the panel changed, with or without a connection.
    std::function<void()> recreateBoard;
    // The right pane closes (the panel shows no card any more).
    std::function<void()> hideRightView;
    std::function<void(const QString &text)> copyText;
    std::function<void(const QString &text)> showToast;
    // A login's display name (the task cache's users); none when unknown.
    std::function<std::optional<QString>(const QString &login)> performerTitle;
    // SDTaskFileDownloads for the cover's card file: `done` on the GUI thread.
    std::function<void(const CardFile &link, QObject *delegate, std::function<void(bool stored)> done)> downloadFile;
    // The card's chat, the one chat component with the card as its owner.
    ChatServices chat;
    // Keeps a title, comment or amount the database refused for a cause that may clear, to be
    // written again; null: such a write is reported and dropped. Outlives the panel.
    KeptEdits *keptEdits = nullptr;
    // A card as the board on screen shows it (its tile): its title and the user's role on that
    // board. None when that board does not show the card.
    struct Tile
    {
        QString name;
        BOARD_ROLES role = BOARD_ROLES::READOR;
    };
    std::function<std::optional<Tile>(const QString &cardUid)> boardTile;
};

// The card panel without its widgets: which card it shows and the user's role in the card's
// own board, the edits of its fields (each written at once, the role checked again by the
// write), archive moves and the cover. The card's chat is the chat component (ChatView), which
// the panel's widget hosts. Reads and writes run on the panel's worker; results come back
// queued.
//
// An edit that is refused (the role on the card's board as stored), finds its card gone or is
// not saved says why and leaves the card showing what is stored.
//
// The title, the comment and the amount are typed through typing sessions: a box nobody types in
// follows the card, also with the caret in it; what is typed is written to the card it was typed
// for, and only when it differs from what the box showed, at Return, when the box is left, when
// the panel turns to another card or none (a link, closing), and with an archive move (in the
// same write). A card the board on screen shows is shown at once, before it is read (a sync or a
// write waiting for another program may hold the database for seconds): its title from its
// tile, taking typing from the first key when the board lets the user edit its cards; its
// comment takes no keyboard and its header items show once it is read. While the panel turns
// to a card the board does not show, the boxes go on showing the card shown so far, until the
// next one is read: keys typed meanwhile go to the card they were typed into. A
// typed text on its way to the database is shown over any read of the card made before it was
// stored, until a read made since shows the card as stored (the text, or a newer change, which
// wins) or a newer end of the same field replaces it: a field ended twice shows the last end. A
// title, comment or amount the database refuses for a cause that may clear (a full disk, another
// program holding it) is kept (KeptEdits): listed, written again on its own, and shown over the
// stored card meanwhile, unless a newer end of the same field came since. Any other refusal is
// told, and the field shows what is stored.
//
// Thread: GUI thread. Destroying it never waits: its worker finishes what was queued on its own.
class CardPanelController : public QObject
{
    Q_OBJECT

public:
    explicit CardPanelController(CardPanelServices services, QObject *parent = nullptr);
    ~CardPanelController() override;

    const CardPanelServices &services() const { return m_services; }

    // ---- the card ----
    // Shows the card (again: a fresh read); the observations of the card shown before end.
    void showCard(const QString &cardUid);
    // No card: observations end, the pane closes.
    void close();
    // No card, the pane left as it is: another screen took the pane, and a card that goes
    // meanwhile must not close it under that screen.
    void release();
    QString cardUid() const { return m_cardUid; }
    // The card as shown, with the title and comment being typed laid over what is stored (and
    // kept); none while no card is shown.
    std::optional<Card> card() const;
    BOARD_ROLES role() const { return m_role; }
    bool canEdit() const;
    // A card taken from the board's tile is shown and not read yet: only its title is known.
    bool isOpening() const { return m_opening.has_value(); }
    // The title takes typing: the card's, when the user edits cards of its board (for a card
    // being opened, as its tile's board says; the write checks the role as stored).
    bool titleEditable() const;
    bool isLoaded() const { return m_loaded; }
    // The cover picture's checked local path; empty when there is none on this computer (a
    // missing one is being downloaded).
    QString coverPicturePath() const;

    // ---- fields ----
    // The sessions of the title and comment boxes: the panel's widget sets what they display
    // and reports the user's edits and ends to them (or through the calls below).
    TypingSession &titleTyping() { return m_titleTyping; }
    TypingSession &commentTyping() { return m_commentTyping; }
    // The amount's entry (its text in whole units), typed in the amount menu's field.
    TypingSession &costTyping() { return m_costTyping; }
    // The user changed the box's text to `text`.
    void typeTitle(const QString &text);
    void typeComment(const QString &text);
    // The user typed `text` and pressed Return: it is written when it is a change.
    void commitTitle(const QString &text);
    // The amount's entry ended with `typed` (Return): written, in whole units, to the card it was
    // typed for when it changed what the entry showed; text that is not a whole number keeps the
    // cost.
    void setCostFromEntry(const QString &typed);
    // Ends the typing of the title, the comment and the amount: what is typed and not written
    // yet goes to its card.
    void commitTyping(TypingSession::Cause cause = TypingSession::Cause::Quit);
    void setPerformer(const std::optional<QString> &login);
    void setCoverColor(const std::optional<QString> &colour);
    void setCoverPicture(const QString &path);
    void removeCover(bool removeFile = true);
    // The cover's attachment was removed elsewhere (the chat): the cover goes, the file is gone.
    void coverFileRemoved(const QString &cardFileUid);
    void moveToArchive(bool success);
    void backFromArchive();
    bool archiveMoveInProgress() const { return m_archiveMove; }
    void removeCard();
    void copyLink();

Q_SIGNALS:
    // The card's fields (or the role) changed: the panel fills itself again.
    void cardChanged();
    // An edit was not written: the panel shows the card as stored, also in the box being typed in.
    void storedShown();
    // The panel shows no card any more.
    void closed();
    void loaded();

private:
    // Runs `work` on the panel's worker, then `done` with its result here (never once the panel
    // is gone). `tickets` hold the quit until it has run (none given: one for a change without
    // a name).
    template <typename Work, typename Done>
    void onWorker(Work work, Done done, std::vector<WriteDrain::Ticket> tickets = {});
    void onSnapshot(CardPanelWorker::Snapshot snapshot);
    // The typed fields a write carries ("name", "comment", "cost", their texts as typed and their
    // places among the ends of their fields): kept when the database refuses it for a cause that
    // may clear.
    struct TypedText
    {
        QString field;
        QString text;
        quint64 end = 0;
    };
    using TypedTexts = std::vector<TypedText>;
    void edit(std::function<bool(Card &)> change, bool sync = true, TypedTexts typed = {});
    // The boxes show the card as held (none: empty); a box turned to another card ends its
    // typing for the card it was typed for.
    void showTyping();
    // A session of the title or the comment ended with a change.
    void typingEnded(const TypingSession::End &end);
    // Writes what was typed for `cardUid`, and `change` besides (an archive move) in the same
    // write. `done` (when given) gets whether it was stored; without it a stored write is shown
    // on the lists and the board. A refusal for a cause that may clear keeps the typed texts
    // (not the rest of the change).
    void writeTyped(const QString &cardUid, std::vector<TypingSession::End> ends,
        std::function<void(Card &)> change = {}, std::function<void(bool stored)> done = {});
    // An archive move (a stage, or none: back from the archive) of the shown card.
    void moveStage(const std::optional<QString> &stage);
    // Ends the sessions for a command that writes what was typed itself: the ends are returned,
    // not written.
    std::vector<TypingSession::End> takeTyping();
    // Hands the typed fields of a refused write to the kept edits, a comment or an amount named
    // by `cardName`: Kept when they keep any, Older when a newer end came for each, Final when
    // the refusal is final or nobody keeps them.
    KeptEdits::Refusal keepTyped(const QString &cardUid, const QString &cardName,
        const TypedTexts &typed, const CardPanelWorker::WriteResult &failure);
    // The title of the card shown, or of the one the panel just turned from (empty: unknown).
    QString nameOf(const QString &cardUid) const;
    // The title of the card being opened: as typed and on its way, kept, or as its tile shows it.
    QString openingTitle() const;
    // A newer text of the field of the card is on its way: the kept one goes.
    void supersedeKept(const QString &cardUid, const QString &field);
    // The shown card shows the texts kept for it; true when that changed it.
    bool showKeptTexts();
    // The shown card shows the typed texts on their way to the database (a read made before
    // they land shows them all the same); true when that changed it. A text stored is let go
    // once the last read (m_stored) was made since its write.
    bool showWritingTexts();
    bool refuseUnlessEditable();
    void afterWrite(const CardPanelWorker::WriteResult &result);
    void reportFiles(const CardPanelWorker::WriteResult &result);
    void downloadCover();
    void sync();
    // A write was stored: the lists and the board beside show it, and (`sync`) it is synced.
    void showStored(bool sync);

    CardPanelServices m_services;
    CardPanelWorker *m_worker; // lives on m_thread, which owns it
    std::unique_ptr<WorkerThread> m_thread;
    quint64 m_generation = 0;
    QString m_cardUid;
    // As the program has it: as last read, with the texts kept for it and those being written
    // (not those being typed).
    std::optional<Card> m_card;
    std::optional<Card> m_stored; // as last read
    TypingSession m_titleTyping;
    TypingSession m_commentTyping;
    TypingSession m_costTyping;
    // The typed texts being written, shown over the reads of their cards until they land.
    TextsOnTheirWay m_writing;
    // The panel turns to another card: the boxes show the card shown so far until it is read.
    bool m_turning = false;
    // The card shown from its board tile until its read arrives.
    struct Opening
    {
        QString uid;
        CardPanelServices::Tile tile;
    };
    std::optional<Opening> m_opening;
    // The uid and title of the card shown before the last turn.
    std::pair<QString, QString> m_turnedFrom;
    // Set while takeTyping() collects the ends instead of writing them.
    std::vector<TypingSession::End> *m_takenEnds = nullptr;
    BOARD_ROLES m_role = BOARD_ROLES::READOR;
    bool m_loaded = false;
    bool m_archiveMove = false;
    bool m_coverDownloading = false;
};

} // namespace velmora
