#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/Card.h"
#include "Core/Records/RecordEdit.h"

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Clock;
class Database;
class DataFolder;

// The card panel's reads and writes, on the panel's own worker thread (the GUI thread never
// enters the database queue: a sync holds it for a whole change document). Every member but
// the constructor runs on its thread.
//
// Reading: it observes the shown card's row and its board's row; each burst of deliveries
// becomes one snapshot (the card, the user's role in the card's own board) handed over through
// `deliver`. A card that is not stored, or no longer, gives a snapshot without a card. The
// card's chat reads and writes its own rows (ChatWorker).
//
// Writing: each write is the shared edit of the stored card (RecordEdit): one transaction that
// reads the card again, checks the role in its own board there whatever the screen offered, and
// writes only the columns the change made different; a cover picture is made before it, so the
// queue is held only for the rows.
class CardPanelWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxAttachmentBytes = 52428800; // 50 MiB; larger files are refused

    struct Environment
    {
        DbQueue *queue = nullptr;
        const DataFolder *folder = nullptr;
        const Clock *clock = nullptr;
        std::function<QString()> login; // the signed-in login (empty when none)
    };

    struct Snapshot
    {
        quint64 generation = 0;
        QString cardUid;
        std::optional<Card> card; // none: not stored (any more)
        BOARD_ROLES role = BOARD_ROLES::READOR;
        bool readFailed = false;
    };

    enum class Outcome { Done, Refused, NotFound, Failed };
    struct WriteResult
    {
        Outcome outcome = Outcome::Failed;
        int pictures = 0; // cover pictures stored
        QStringList oversize; // refused: larger than the limit
        QStringList unreadable; // refused: not a readable picture, or not stored
        // Why it was not written, for the user (the current language); empty when it was.
        QString message;
        // The database failed for a cause that may clear (a full disk, another program holding
        // it): the same write may succeed later; `reason` says why, as a sentence.
        bool mayClear = false;
        QString reason;
        // The card as stored once the write ended (none when it is gone or the write failed).
        std::optional<Card> stored;
        bool ok() const { return outcome == Outcome::Done; }
    };

    explicit CardPanelWorker(Environment environment);
    ~CardPanelWorker() override;

    // Called with every snapshot (on this object's thread).
    std::function<void(Snapshot)> deliver;

    // Observes `cardUid` from now on (empty: none, an empty snapshot, and the observations of
    // the card shown before end).
    void showCard(quint64 generation, const QString &cardUid);

    // Changes the stored card with `change` (through its setters) when the user edits cards of
    // its board.
    WriteResult editCard(const QString &cardUid, const std::function<void(Card &)> &change);
    // The same on any thread outside a block of `queue`, for `user`; `wanted` (when given) is
    // asked inside the transaction, and false writes nothing (a newer edit replaced this one).
    static WriteResult editStored(DbQueue &queue, const QString &user, const QString &cardUid,
        const std::function<void(Card &)> &change, const std::function<bool()> &wanted = {});
    // The card with its messages and attachments, when the user edits cards of its board.
    WriteResult removeCard(const QString &cardUid);
    // A picture becomes the cover: an attachment of the card, with the colour of its top-left
    // pixel and its size.
    WriteResult setCoverPicture(const QString &cardUid, const QString &path);
    // The cover's attachment goes with the cover (`removeFile`), or only the cover fields.
    WriteResult removeCover(const QString &cardUid, bool removeFile);


    // The user's role in the card's own board (READOR without a board or a login).
    static BOARD_ROLES roleOf(Database &db, const Card &card, const QString &login);

private:
    void onRows(quint64 generation, int which, const Rows &rows);
    void scheduleRebuild();
    void rebuild();
    QString login() const;
    // The edit of the stored card `cardUid` with `change`, refused unless the user edits cards of
    // its board as stored now.
    static RecordEdit<Card> cardEdit(const QString &cardUid, const QString &user, Database &db,
        std::function<Result<void>(Card &, Database &)> change,
        const std::function<bool()> &wanted = {});
    static WriteResult finish(const QString &cardUid, const Result<void> &written,
        const std::optional<EditResult<Card>> &edited);

    Environment m_env;
    quint64 m_generation = 0;
    QString m_cardUid;
    ObservationHandle m_cardObservation;
    ObservationHandle m_boardObservation;
    std::optional<Rows> m_cardRows;
    std::optional<Rows> m_boardRows;
    QString m_observedBoard;
    bool m_boardStarted = false; // the board's observation follows the card's board
    bool m_rebuildPending = false;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::CardPanelWorker::Snapshot)
