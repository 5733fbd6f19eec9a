#include "ViewControllers/Boards/Cards/CardPanelController.h"

#include "Controls/Alerts.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/KeptEdits.h"
#include "ViewControllers/Boards/Cards/CardPanelLogic.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

const QString kKeptCard = QStringLiteral("card");
const QString kKeptCardName = QStringLiteral("name");
const QString kKeptCardComment = QStringLiteral("comment");
const QString kCardCost = QStringLiteral("cost");

// What was typed into a field of the card (the amount in whole units), as the card stores it.
void applyText(Card &card, const QString &field, const QString &text)
{
    if (field == kKeptCardName) {
        card.setName(text);
    } else if (field == kKeptCardComment) {
        card.setComment(text);
    } else if (field == kCardCost) {
        // An entry that is no whole number keeps the cost.
        if (const std::optional<QString> cost = CardPanelLogic::costFromEntry(text.trimmed()))
            card.setCost(*cost);
    }
}

// The change counter of a typed field of `card`.
qint32 fieldCounter(const Card &card, const QString &field)
{
    if (field == kKeptCardName)
        return card.nameUsn();
    if (field == kKeptCardComment)
        return card.commentUsn();
    return card.costUsn();
}

// How the person knows the write of a typed field, as its kept edit names it: the comment and
// the amount by their card's title.
QString describeTyped(const QString &field, const QString &text, const QString &cardName)
{
    if (field == kKeptCardName)
        return KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), text);
    if (field == kKeptCardComment)
        return KeptEdits::describe(SDLoc::STR_KEPT_CARD_COMMENT(), cardName);
    return KeptEdits::describe(SDLoc::STR_KEPT_CARD_COST(), cardName);
}

// A card write tried again, as the kept edits judge it: stored, kept (the cause may clear) or
// given up with the panel's message.
EditOutcome keptCardOutcome(const CardPanelWorker::WriteResult &result)
{
    using Kind = EditOutcome::Kind;
    Kind kind = Kind::Failed;
    switch (result.outcome) {
    case CardPanelWorker::Outcome::Done:
        kind = Kind::Written;
        break;
    case CardPanelWorker::Outcome::Refused:
        kind = Kind::Refused;
        break;
    case CardPanelWorker::Outcome::NotFound:
        kind = Kind::Gone;
        break;
    case CardPanelWorker::Outcome::Failed:
        kind = Kind::Failed;
        break;
    }
    return EditOutcome::judged(kind, result.message, result.mayClear, result.reason);
}

} // namespace

CardPanelController::CardPanelController(CardPanelServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_titleTyping(kKeptCard, kKeptCardName)
    , m_commentTyping(kKeptCard, kKeptCardComment)
    , m_costTyping(kKeptCard, kCardCost)
{
    m_titleTyping.write = [this](const TypingSession::End &end) { typingEnded(end); };
    m_commentTyping.write = [this](const TypingSession::End &end) { typingEnded(end); };
    m_costTyping.write = [this](const TypingSession::End &end) { typingEnded(end); };
    // First of all the handlers: the boxes follow the card before the panel draws, and a turn to
    // another card ends the typing for the card it was typed for.
    connect(this, &CardPanelController::cardChanged, this, &CardPanelController::showTyping);
    connect(this, &CardPanelController::storedShown, this, &CardPanelController::showTyping);
    CardPanelWorker::Environment env;
    env.queue = m_services.queue;
    env.folder = m_services.folder;
    env.clock = m_services.clock;
    env.login = m_services.login;
    m_worker = new CardPanelWorker(std::move(env));
    QPointer<CardPanelController> self(this);
    m_worker->deliver = [self](CardPanelWorker::Snapshot snapshot) {
        QMetaObject::invokeMethod(
            qApp,
            [self, snapshot = std::move(snapshot)]() mutable {
                if (self)
                    self->onSnapshot(std::move(snapshot));
            },
            Qt::QueuedConnection);
    };
    m_thread = std::make_unique<WorkerThread>(m_worker, QStringLiteral("card panel"));
    // At quit a title or comment still being typed is written like any other edit.
    WriteDrain::shared().addFlush(this, [this] { commitTyping(); });
    if (KeptEdits *kept = m_services.keptEdits) {
        connect(kept, &KeptEdits::changed, this, [this] {
            // A card being opened shows a title kept for it in place of its tile's.
            if (showKeptTexts() || (!m_card && m_opening))
                Q_EMIT cardChanged();
        });
        connect(kept, &KeptEdits::stored, this, [this](const KeptEdits::Shown &edit) {
            if (edit.kind != kKeptCard)
                return;
            // Stored at last.
            showStored(true);
        });
        connect(kept, &KeptEdits::dropped, this, [this](const KeptEdits::Shown &edit) {
            if (edit.kind != kKeptCard || edit.uid != m_cardUid || !m_card || !m_stored)
                return;
            // The panel shows what is stored again; what is being typed stays in its box.
            if (edit.field == kKeptCardName)
                m_card->setName(m_stored->name());
            else if (edit.field == kKeptCardComment)
                m_card->setComment(m_stored->comment());
            else if (edit.field == kCardCost)
                m_card->setCost(m_stored->cost());
            Q_EMIT cardChanged();
        });
    }
}

CardPanelController::~CardPanelController()
{
    // m_thread retires: what the panel queued (a title committed as its window closes) is still
    // stored, then the worker and its observations end; the window never waits for it.
}

template <typename Work, typename Done>
void CardPanelController::onWorker(Work work, Done done, std::vector<WriteDrain::Ticket> tickets)
{
    QPointer<CardPanelController> self(this);
    CardPanelWorker *worker = m_worker;
    // Quitting waits for the job (a write) until it has run.
    if (tickets.empty())
        tickets.push_back(WriteDrain::shared().enter());
    QMetaObject::invokeMethod(
        worker,
        [self, worker, work = std::move(work), done = std::move(done),
            tickets = std::move(tickets)]() mutable {
            auto result = work(*worker);
            QMetaObject::invokeMethod(
                qApp,
                [self, done = std::move(done), result = std::move(result)]() mutable {
                    if (self)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
            // The answer is on its way first: a quit that finds no write left decides after the
            // panel has taken it (and kept what the database refused).
            tickets.clear();
        },
        Qt::QueuedConnection);
}

void CardPanelController::sync()
{
    if (m_services.startSync)
        m_services.startSync(false);
}

bool CardPanelController::canEdit() const
{
    return m_card && CardPanelLogic::canEdit(m_role);
}

bool CardPanelController::titleEditable() const
{
    if (m_card)
        return canEdit();
    return m_opening && CardPanelLogic::canEdit(m_opening->tile.role);
}

// ---- the card ----

void CardPanelController::showCard(const QString &cardUid)
{
    // Another card (or the same again): the old observations end. The chat, which the panel's
    // widget shows beside, stops its playback itself.
    if (cardUid != m_cardUid) {
        if (m_card)
            m_turnedFrom = { m_card->uid(), m_card->name() };
        else if (m_opening)
            m_turnedFrom = { m_opening->uid, openingTitle() };
        // Texts stored already need no showing over another card's reads.
        m_writing.forgetStored();
        const bool wasOpening = std::exchange(m_opening, std::nullopt).has_value();
        // A card on the board shows at once, its title from its tile: its read may wait behind
        // the database for seconds, and the person who clicked it types into what shows.
        const std::optional<CardPanelServices::Tile> tile = !cardUid.isEmpty() && m_services.boardTile
            ? m_services.boardTile(cardUid)
            : std::nullopt;
        if (cardUid.isEmpty() || !m_card || tile) {
            m_turning = false;
            m_card.reset();
            m_stored.reset();
            if (tile)
                m_opening = Opening { cardUid, *tile };
            // The boxes turn away from the card shown so far (also when they keep the keyboard):
            // what was typed for it is written to it, and they take the next card's texts.
            showTyping();
            if (tile || wasOpening)
                Q_EMIT cardChanged();
        } else {
            // Another card: the boxes go on showing this one until the next is read, so that
            // keys typed meanwhile go to the card they were typed into; they turn (and what was
            // typed here is written here) when the next card shows.
            m_turning = true;
        }
    }
    m_cardUid = cardUid;
    m_loaded = false;
    m_archiveMove = false;
    const quint64 generation = ++m_generation;
    CardPanelWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, generation, cardUid] { worker->showCard(generation, cardUid); },
        Qt::QueuedConnection);
}

void CardPanelController::close()
{
    commitTyping(TypingSession::Cause::Command);
    const bool had = !m_cardUid.isEmpty();
    showCard(QString());
    if (m_services.hideRightView)
        m_services.hideRightView();
    if (had)
        Q_EMIT closed();
}

void CardPanelController::release()
{
    const bool had = !m_cardUid.isEmpty();
    showCard(QString());
    if (had)
        Q_EMIT closed();
}

void CardPanelController::onSnapshot(CardPanelWorker::Snapshot snapshot)
{
    if (snapshot.generation != m_generation)
        return;
    // Read: the card shows as stored from now on, not as its tile showed it.
    m_opening.reset();
    const bool first = !m_loaded;
    m_loaded = true;
    // The card shown while the panel turned is not the one read.
    const bool turned = std::exchange(m_turning, false);
    if (!snapshot.card) {
        const bool had = m_card.has_value() && !turned;
        m_card.reset();
        m_stored.reset();
        if (had) {
            // The shown card went (deleted here or by a sync): the panel closes.
            close();
            return;
        }
        Q_EMIT cardChanged();
        if (first)
            Q_EMIT loaded();
        return;
    }
    const BOARD_ROLES oldRole = m_role;
    m_role = snapshot.role;
    bool changed = oldRole != m_role;
    m_stored = snapshot.card;
    if (!m_card || m_card->uid() != snapshot.card->uid()) {
        m_card = snapshot.card;
        changed = true;
    } else if (CardPanelLogic::refreshFrom(*m_card, *snapshot.card)) {
        changed = true;
    }
    if (showKeptTexts())
        changed = true;
    if (showWritingTexts())
        changed = true;
    if (changed || first)
        Q_EMIT cardChanged();
    if (first)
        Q_EMIT loaded();
    if (coverPicturePath().isEmpty())
        downloadCover();
}

std::optional<Card> CardPanelController::card() const
{
    std::optional<Card> shown = m_card;
    if (!shown)
        return shown;
    if (m_titleTyping.isTyping() && m_titleTyping.typingUid() == shown->uid())
        shown->setName(m_titleTyping.text());
    if (m_commentTyping.isTyping() && m_commentTyping.typingUid() == shown->uid())
        shown->setComment(m_commentTyping.text());
    return shown;
}

QString CardPanelController::coverPicturePath() const
{
    if (!m_card || !m_services.folder || !m_card->coverFile() || m_card->coverFile()->isEmpty()
        || !m_card->coverImageUidFile() || !m_card->coverImagePath())
        return QString();
    const std::optional<QString> path =
        m_services.folder->attachmentPath(*m_card->coverImageUidFile(), *m_card->coverImagePath());
    return path && QFileInfo(*path).isFile() ? *path : QString();
}

void CardPanelController::downloadCover()
{
    if (!m_card || !m_card->coverFile() || m_card->coverFile()->isEmpty() || m_coverDownloading
        || !m_services.downloadFile)
        return;
    const QString linkUid = *m_card->coverFile();
    m_coverDownloading = true;
    onWorker(
        [linkUid, queue = m_services.queue](CardPanelWorker &) -> std::optional<CardFile> {
            return queue ? CardFile::fetchOneWithUid(*queue, linkUid) : std::nullopt;
        },
        [this](std::optional<CardFile> link) {
            if (!link) {
                m_coverDownloading = false;
                return;
            }
            QPointer<CardPanelController> self(this);
            m_services.downloadFile(*link, nullptr, [self](bool stored) {
                if (!self)
                    return;
                self->m_coverDownloading = false;
                if (stored) {
                    VLOG_V(QStringLiteral("Success download cover image card"));
                    Q_EMIT self->cardChanged();
                }
            });
        },
        // A read: a quit waits for it, but it is no change of the person's.
        { WriteDrain::shared().enter(QString(), WriteDrain::notAChange()) });
}

// ---- fields ----

bool CardPanelController::refuseUnlessEditable()
{
    if (!m_card)
        return true;
    if (canEdit())
        return false;
    Alerts::showErrorMessage(SDLocalization::text("STR_BOARD_NOT_ALLOWED"));
    return true;
}

void CardPanelController::afterWrite(const CardPanelWorker::WriteResult &result)
{
    if (result.ok())
        return;
    // Not written (refused by the role as stored, the card gone, or the database failed): the
    // panel says why and shows the card as stored, not what was typed or chosen.
    Alerts::showErrorMessage(result.message.isEmpty() ? EditOutcome::failedMessage() : result.message);
    if (result.outcome == CardPanelWorker::Outcome::NotFound)
        return; // the observation closes the panel
    const std::optional<Card> &stored = result.stored ? result.stored : m_stored;
    if (!stored || !m_card || stored->uid() != m_card->uid())
        return;
    m_stored = stored;
    m_card = stored;
    // Other typed texts still on their way stay shown.
    showWritingTexts();
    Q_EMIT storedShown();
}

void CardPanelController::edit(std::function<bool(Card &)> change, bool sync, TypedTexts typed)
{
    if (!m_card)
        return;
    const QString cardUid = m_card->uid();
    onWorker(
        [cardUid, change](CardPanelWorker &worker) {
            return worker.editCard(cardUid, [change](Card &card) { change(card); });
        },
        [this, sync, cardUid, typed](CardPanelWorker::WriteResult result) {
            // Refused for a cause that may clear: kept and written again later; the panel goes
            // on showing what was typed.
            if (!result.ok() && !typed.empty()
                && keepTyped(cardUid, nameOf(cardUid), typed, result) != KeptEdits::Refusal::Final)
                return;
            afterWrite(result);
            if (result.ok()) {
                showStored(sync);
                // The database took a write: what it refused before may go in now.
                if (m_services.keptEdits)
                    m_services.keptEdits->writeSucceeded();
            }
        });
}

KeptEdits::Refusal CardPanelController::keepTyped(const QString &cardUid,
    const QString &cardName, const TypedTexts &typed, const CardPanelWorker::WriteResult &failure)
{
    KeptEdits *kept = m_services.keptEdits;
    DbQueue *queue = m_services.queue;
    if (!kept || !queue)
        return KeptEdits::Refusal::Final;
    const QString user = m_services.login ? m_services.login() : QString();
    // One refusal for all: each text is kept, or is older than an end typed since.
    KeptEdits::Refusal refusal = KeptEdits::Refusal::Older;
    for (const TypedText &one : typed) {
        KeptEdits::Edit edit;
        edit.kind = kKeptCard;
        edit.uid = cardUid;
        edit.field = one.field;
        edit.text = one.text;
        edit.what = describeTyped(one.field, one.text, cardName);
        edit.end = one.end;
        edit.write = [queue, user, cardUid, field = one.field, text = one.text](
                         const KeptEdits::Wanted &wanted) {
            return keptCardOutcome(CardPanelWorker::editStored(
                *queue, user, cardUid,
                [&field, &text](Card &card) { applyText(card, field, text); }, wanted));
        };
        switch (kept->refused(std::move(edit), keptCardOutcome(failure))) {
        case KeptEdits::Refusal::Final:
            return KeptEdits::Refusal::Final;
        case KeptEdits::Refusal::Kept:
            refusal = KeptEdits::Refusal::Kept;
            break;
        case KeptEdits::Refusal::Older:
            break;
        }
    }
    return refusal;
}

QString CardPanelController::nameOf(const QString &cardUid) const
{
    if (m_card && m_card->uid() == cardUid)
        return m_card->name();
    if (m_opening && m_opening->uid == cardUid)
        return openingTitle();
    if (m_turnedFrom.first == cardUid)
        return m_turnedFrom.second;
    return QString();
}

QString CardPanelController::openingTitle() const
{
    if (!m_opening)
        return QString();
    // What was typed for it last shows, as it will once the card is read.
    if (const std::optional<QString> writing = m_writing.text(m_opening->uid, kKeptCardName))
        return *writing;
    if (const KeptEdits *kept = m_services.keptEdits)
        if (const std::optional<QString> name = kept->text(kKeptCard, m_opening->uid, kKeptCardName))
            return *name;
    return m_opening->tile.name;
}

void CardPanelController::supersedeKept(const QString &cardUid, const QString &field)
{
    if (m_services.keptEdits)
        m_services.keptEdits->supersede(kKeptCard, cardUid, field);
}

bool CardPanelController::showKeptTexts()
{
    const KeptEdits *kept = m_services.keptEdits;
    if (!kept || kept->isEmpty() || !m_card)
        return false;
    bool changed = false;
    const QString uid = m_card->uid();
    const std::optional<QString> name = kept->text(kKeptCard, uid, kKeptCardName);
    if (name && *name != m_card->name()) {
        m_card->setName(*name);
        changed = true;
    }
    const std::optional<QString> comment = kept->text(kKeptCard, uid, kKeptCardComment);
    if (comment && *comment != m_card->comment().value_or(QString())) {
        m_card->setComment(*comment);
        changed = true;
    }
    const std::optional<QString> amount = kept->text(kKeptCard, uid, kCardCost);
    const std::optional<QString> cost
        = amount ? CardPanelLogic::costFromEntry(amount->trimmed()) : std::nullopt;
    if (cost && *cost != m_card->cost()) {
        m_card->setCost(*cost);
        changed = true;
    }
    return changed;
}

bool CardPanelController::showWritingTexts()
{
    if (!m_card)
        return false;
    const QString uid = m_card->uid();
    // Stored, and read since: the read shows the write, or a newer change, which wins.
    if (m_stored && m_stored->uid() == uid)
        m_writing.read(
            uid, [this](const QString &field) { return fieldCounter(*m_stored, field); });
    bool changed = false;
    for (const TextsOnTheirWay::Text &writing : m_writing.of(uid)) {
        if (writing.field == kKeptCardName && m_card->name() != writing.text) {
            m_card->setName(writing.text);
            changed = true;
        } else if (writing.field == kKeptCardComment
            && m_card->comment().value_or(QString()) != writing.text) {
            m_card->setComment(writing.text);
            changed = true;
        } else if (writing.field == kCardCost) {
            const std::optional<QString> cost
                = CardPanelLogic::costFromEntry(writing.text.trimmed());
            if (cost && m_card->cost() != *cost) {
                m_card->setCost(*cost);
                changed = true;
            }
        }
    }
    return changed;
}

namespace {

void applyEnds(Card &card, const std::vector<TypingSession::End> &ends)
{
    for (const TypingSession::End &end : ends)
        applyText(card, end.field, end.text);
}

} // namespace

void CardPanelController::showTyping()
{
    const QString uid = m_card ? m_card->uid() : QString();
    // A card being opened types its title from the first key; its comment and amount wait for
    // the read.
    if (!m_card && m_opening)
        m_titleTyping.show(m_opening->uid, openingTitle());
    else
        m_titleTyping.show(uid, m_card ? m_card->name() : QString());
    m_commentTyping.show(uid, m_card ? m_card->comment().value_or(QString()) : QString());
    m_costTyping.show(uid, m_card ? CardPanelLogic::costEntryText(m_card->cost()) : QString());
}

void CardPanelController::commitTyping(TypingSession::Cause cause)
{
    m_titleTyping.end(cause);
    m_commentTyping.end(cause);
    m_costTyping.end(cause);
}

std::vector<TypingSession::End> CardPanelController::takeTyping()
{
    std::vector<TypingSession::End> ends;
    m_takenEnds = &ends;
    m_titleTyping.end(TypingSession::Cause::Command);
    m_commentTyping.end(TypingSession::Cause::Command);
    m_costTyping.end(TypingSession::Cause::Command);
    m_takenEnds = nullptr;
    return ends;
}

void CardPanelController::typingEnded(const TypingSession::End &end)
{
    if (end.field == kCardCost && !CardPanelLogic::costFromEntry(end.text.trimmed())) {
        // Not a whole number: the cost stays, and the entry shows it again.
        Alerts::showErrorMessage(
            SDLocalization::text("STR_CARD_COST_INVALID").replace(QStringLiteral("%@"), end.text));
        showTyping();
        return;
    }
    if (m_takenEnds) {
        m_takenEnds->push_back(end);
        return;
    }
    if (m_card && m_card->uid() == end.uid) {
        if (!CardPanelLogic::canEdit(m_role)) {
            // Not the user's to change (the box is read-only; the role changed while typing):
            // the box shows the card as stored again.
            Alerts::showErrorMessage(SDLocalization::text("STR_BOARD_NOT_ALLOWED"));
            if (m_stored)
                m_card = m_stored;
            Q_EMIT storedShown();
            return;
        }
        // The panel holds what is being written.
        applyEnds(*m_card, { end });
        if (end.field == kCardCost)
            Q_EMIT cardChanged();
    }
    writeTyped(end.uid, { end });
}

void CardPanelController::writeTyped(const QString &cardUid, std::vector<TypingSession::End> ends,
    std::function<void(Card &)> change, std::function<void(bool stored)> done)
{
    // A kept text of the same field is older than what was just typed; what is being written
    // shows over the reads of the card until it lands, in place of an earlier end of the same
    // field (ended twice, the field shows the last end, also when that is the text it had).
    std::vector<quint64> writing;
    for (const TypingSession::End &end : ends) {
        supersedeKept(cardUid, end.field);
        writing.push_back(m_writing.sent(cardUid, end.field, end.text));
    }
    // The card's title as shown now names a kept comment or amount: the panel may have turned
    // (or closed for a quit) by the time the database answers.
    const QString cardName = nameOf(cardUid);
    const bool command = bool(change);
    // While it waits, a quit names each text as its kept edit would be named (the question
    // names it once), until a newer end of its field makes it no change; a command has no name.
    std::vector<WriteDrain::Ticket> tickets;
    for (const TypingSession::End &end : ends)
        tickets.push_back(WriteDrain::shared().enter(describeTyped(end.field, end.text, cardName),
            [end] { return TypingSession::isNewest(end); }));
    if (command)
        tickets.push_back(WriteDrain::shared().enter());
    onWorker(
        [cardUid, ends, change](CardPanelWorker &worker) {
            return worker.editCard(cardUid, [&ends, &change](Card &card) {
                applyEnds(card, ends);
                if (change)
                    change(card);
            });
        },
        [this, cardUid, cardName, ends, command, done, writing](
            CardPanelWorker::WriteResult result) {
            // Refused: what is stored shows. Stored: shown until a read made since shows the
            // card as stored.
            for (size_t i = 0; i < writing.size() && i < ends.size(); ++i)
                m_writing.answered(writing[i],
                    result.ok() && result.stored
                        ? std::optional(fieldCounter(*result.stored, ends[i].field))
                        : std::nullopt);
            const auto finish = [this, &done](bool stored) {
                if (done)
                    done(stored);
                else if (stored)
                    showStored(true);
            };
            if (!result.ok() && !ends.empty()) {
                TypedTexts typed;
                for (const TypingSession::End &end : ends)
                    typed.push_back({ end.field, end.text, end.serial });
                // Refused for a cause that may clear: the typed texts (the amount as typed) are
                // kept and written again later (a command they went with is not); the panel goes
                // on showing them. A text a newer end of its field came after is neither kept nor
                // reported: the newer end decides what is stored and shown.
                const KeptEdits::Refusal refusal = keepTyped(cardUid, cardName, typed, result);
                if (refusal == KeptEdits::Refusal::Kept
                    || (refusal == KeptEdits::Refusal::Older && !command)) {
                    if (command)
                        Alerts::showErrorMessage(
                            result.message.isEmpty() ? EditOutcome::failedMessage() : result.message);
                    finish(false);
                    return;
                }
            }
            afterWrite(result);
            // The database took a write: what it refused before may go in now.
            if (result.ok() && m_services.keptEdits)
                m_services.keptEdits->writeSucceeded();
            finish(result.ok());
        },
        std::move(tickets));
}

void CardPanelController::typeTitle(const QString &value)
{
    m_titleTyping.typed(value);
}

void CardPanelController::commitTitle(const QString &value)
{
    if (value != m_titleTyping.text())
        m_titleTyping.typed(value);
    m_titleTyping.end(TypingSession::Cause::Return);
}

void CardPanelController::typeComment(const QString &value)
{
    m_commentTyping.typed(value);
}

void CardPanelController::setCostFromEntry(const QString &typed)
{
    if (refuseUnlessEditable()) {
        m_costTyping.cancel();
        return;
    }
    // The entry's session decides: written to the card it was typed for, only when it changed
    // what the entry showed.
    if (typed != m_costTyping.text())
        m_costTyping.typed(typed);
    m_costTyping.end(TypingSession::Cause::Return);
}

void CardPanelController::setPerformer(const std::optional<QString> &login)
{
    if (refuseUnlessEditable())
        return;
    m_card->setUser(login);
    Q_EMIT cardChanged();
    edit([login](Card &card) {
        if (card.user() == login)
            return false;
        card.setUser(login);
        return true;
    });
}

void CardPanelController::setCoverColor(const std::optional<QString> &colour)
{
    if (refuseUnlessEditable())
        return;
    m_card->setCoverColor(colour);
    Q_EMIT cardChanged();
    edit([colour](Card &card) {
        if (card.coverColor() == colour)
            return false;
        card.setCoverColor(colour);
        return true;
    });
}

void CardPanelController::setCoverPicture(const QString &path)
{
    if (refuseUnlessEditable())
        return;
    const QString cardUid = m_card->uid();
    onWorker([cardUid, path](CardPanelWorker &worker) { return worker.setCoverPicture(cardUid, path); },
        [this](CardPanelWorker::WriteResult result) {
            reportFiles(result);
            if (result.oversize.isEmpty() && result.unreadable.isEmpty())
                afterWrite(result);
            if (!result.ok())
                return;
            if (m_services.recreateBoard)
                m_services.recreateBoard();
            sync();
        });
}

void CardPanelController::removeCover(bool removeFile)
{
    if (refuseUnlessEditable())
        return;
    const QString cardUid = m_card->uid();
    m_card->setCoverFile(std::nullopt);
    m_card->setCoverColor(std::nullopt);
    m_card->setCoverSizeX(QStringLiteral("0"));
    m_card->setCoverSizeY(QStringLiteral("0"));
    m_card->setCoverImagePath(std::nullopt);
    m_card->setCoverImageUidFile(std::nullopt);
    Q_EMIT cardChanged();
    onWorker([cardUid, removeFile](CardPanelWorker &worker) { return worker.removeCover(cardUid, removeFile); },
        [this](CardPanelWorker::WriteResult result) {
            afterWrite(result);
            if (!result.ok())
                return;
            if (m_services.recreateBoard)
                m_services.recreateBoard();
            sync();
        });
}

void CardPanelController::coverFileRemoved(const QString &cardFileUid)
{
    // Only the card on screen, and only when the removed link is its cover; no file is deleted
    // here (it is gone already).
    if (!m_card || m_card->coverFile() != cardFileUid)
        return;
    const QString cardUid = m_card->uid();
    m_card->setCoverFile(std::nullopt);
    m_card->setCoverColor(std::nullopt);
    m_card->setCoverSizeX(QStringLiteral("0"));
    m_card->setCoverSizeY(QStringLiteral("0"));
    m_card->setCoverImagePath(std::nullopt);
    m_card->setCoverImageUidFile(std::nullopt);
    Q_EMIT cardChanged();
    onWorker([cardUid](CardPanelWorker &worker) { return worker.removeCover(cardUid, false); },
        [this](CardPanelWorker::WriteResult result) {
            if (!result.ok())
                return;
            if (m_services.recreateBoard)
                m_services.recreateBoard();
            sync();
        });
}

void CardPanelController::moveToArchive(bool success)
{
    if (m_archiveMove || refuseUnlessEditable())
        return;
    const QString stage = success ? QString(CardPanelLogic::kSuccessStage) : QString(CardPanelLogic::kFailStage);
    moveStage(stage);
}

void CardPanelController::backFromArchive()
{
    if (m_archiveMove || refuseUnlessEditable())
        return;
    moveStage(std::nullopt);
}

void CardPanelController::moveStage(const std::optional<QString> &stage)
{
    m_archiveMove = true;
    const QString cardUid = m_card->uid();
    // A title or comment typed and not written yet goes with the move, in the same write.
    writeTyped(cardUid, takeTyping(), [stage](Card &card) { card.setStage(stage); },
        [this, cardUid](bool stored) {
            m_archiveMove = false;
            if (!stored)
                return;
            if (m_cardUid == cardUid)
                close();
            if (m_services.recreateBoard)
                m_services.recreateBoard();
            sync();
        });
}

void CardPanelController::removeCard()
{
    if (refuseUnlessEditable())
        return;
    const QString cardUid = m_card->uid();
    onWorker([cardUid](CardPanelWorker &worker) { return worker.removeCard(cardUid); },
        [this](CardPanelWorker::WriteResult result) {
            afterWrite(result);
            if (!result.ok())
                return;
            showStored(true);
        });
}

void CardPanelController::showStored(bool sync)
{
    if (m_services.updateAll)
        m_services.updateAll();
    // The board beside the panel shows the card as stored now.
    if (m_services.recreateBoard)
        m_services.recreateBoard();
    if (sync)
        this->sync();
}

void CardPanelController::copyLink()
{
    if (!m_card)
        return;
    if (m_services.copyText)
        m_services.copyText(CardPanelLogic::cardLink(m_card->uid()));
    if (m_services.showToast)
        m_services.showToast(SDLocalization::text("STR_WAS_COPY"));
}

// ---- files ----

void CardPanelController::reportFiles(const CardPanelWorker::WriteResult &result)
{
    if (!result.oversize.isEmpty())
        Alerts::showErrorMessage(SDLocalization::text("STR_FAILED_ATTACH_FILES") + QLatin1Char(' ')
            + result.oversize.join(QStringLiteral(", ")));
    if (!result.unreadable.isEmpty())
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_FILES_NOT_ATTACHED") + QLatin1Char(' ')
            + result.unreadable.join(QStringLiteral(", ")));
}

} // namespace velmora
