/*
 * Reads one board for display and writes back stage clean-ups. load() runs every query inside one
 * read block on the queue: the board, its stages by orderNew, its cards, the next stage order, and
 * names and photos for the cards' performers. It then groups cards by column and, outside the
 * block, reads avatar and cover files. Cards whose stage names no column of the board come back in
 * cleared with their stage reset in memory only; clearStages writes that reset afterwards in its
 * own transaction.
 */
#include "ViewControllers/Boards/BoardLoader.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/Card.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/SqlJson.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardMetrics.h"

#include <QImageReader>
#include <QSet>

namespace velmora {

namespace {

// The success and fail keys are pseudo-stages, never rows of stages, yet cards under them count as
// placed.
bool isArchiveKey(const std::optional<QString> &stage)
{
    return stage
        && (*stage == BoardLook::successStageUid || *stage == BoardLook::failStageUid);
}

QImage avatarPicture(const DataFolder &folder, const QString &path)
{
    const std::optional<QString> file = folder.filePath(path);
    if (!file)
        return {};
    QImage picture(*file);
    if (picture.isNull())
        return {};
    // The photo is expanded to cover at least 40 x 40 pixels, keeping its proportions, and is
    // marked ratio 2 so it lays out as 20 points.
    QImage scaled = picture.scaled(QSize(40, 40), Qt::KeepAspectRatioByExpanding,
        Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(2.0);
    return scaled;
}

} // namespace

BoardLoader::Grouping BoardLoader::group(const std::vector<Stage> &stages, std::vector<Card> &cards)
{
    Grouping out;
    // The two archive groups exist even with no cards; the unsorted group appears only once some
    // card lands in it.
    out.cardsForStages.insert(QString(BoardLook::successStageUid), {});
    out.cardsForStages.insert(QString(BoardLook::failStageUid), {});
    QSet<QString> stageUids;
    for (const Stage &stage : stages)
        stageUids.insert(stage.uid());
    for (Card &card : cards) {
        // A card on this board's stage S1 goes under S1, one under SuccessStage stays archived,
        // and one naming another board's or a removed stage, or no stage, goes to unsorted.
        const QString key = card.stage().value_or(QString(BoardLook::unsortedUid));
        const bool placed = isArchiveKey(card.stage()) || stageUids.contains(key);
        if (placed) {
            out.cardsForStages[key].append(card.uid());
            continue;
        }
        // Only cards that had a stage are reported as cleared; a stageless card already reads as
        // unsorted and needs no write.
        if (card.stage()) {
            card.setStage(std::nullopt);
            out.cleared << card.uid();
        }
        out.cardsForStages[QString(BoardLook::unsortedUid)].append(card.uid());
    }
    return out;
}

QImage BoardLoader::coverPicture(const DataFolder &folder, const QString &fileUid,
    const QString &fileName, int coverHeight)
{
    const std::optional<QString> path = folder.attachmentPath(fileUid, fileName);
    if (!path)
        return {};
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    // Filled into the cell's cover (card width by cover height), cut evenly, at twice the size
    // so it stays sharp on high-density screens.
    const QSize target(BoardLook::kCardWidth * 2, std::max(coverHeight, 1) * 2);
    // The requested height is raised to at least 1 before doubling, so the target size is never
    // empty.
    QImage scaled = picture.scaled(target, Qt::KeepAspectRatioByExpanding,
        Qt::SmoothTransformation);
    // The middle is kept: a 1000 x 600 picture for a 100-point cover (target 540 x 200) scales to
    // 540 x 324 and loses 62 rows at the top and 62 at the bottom.
    const QRect cut((scaled.width() - target.width()) / 2,
        (scaled.height() - target.height()) / 2, target.width(), target.height());
    QImage out = scaled.copy(cut);
    out.setDevicePixelRatio(2.0);
    return out;
}

BoardLoad BoardLoader::load(DbQueue &queue, const QString &boardUid, const DataFolder *folder)
{
    BoardLoad out;
    out.boardUid = boardUid;
    struct PersonRow
    {
        QString login;
        QString title;
        QString photo;
    };
    std::vector<PersonRow> people;
    Result<void> read = queue.inReadTransaction([&](Database &db) -> Result<void> {
        // Every output is reset at the start of the block, so each run of it starts from empty.
        out.board.reset();
        out.stages.clear();
        out.cards.clear();
        people.clear();
        Result<std::optional<Board>> board = Board::fetchOneWithUid(db, boardUid);
        if (!board.ok())
            return board.error();
        out.board = std::move(board.value());
        Result<std::vector<Stage>> stages = Stage::fetchAll(db,
            QStringLiteral("select * from stages s where boardUid = ? order by s.orderNew asc"),
            { boardUid });
        if (!stages.ok())
            return stages.error();
        out.stages = std::move(stages.value());
        const Card::Query query = Card::getSqlForBoard(boardUid);
        Result<std::vector<Card>> cards = Card::fetchAll(db, query.sql, query.args);
        if (!cards.ok())
            return cards.error();
        out.cards = std::move(cards.value());
        // If the next order cannot be computed, the pseudo-stages sort at 1.0 and the load still
        // succeeds.
        Result<double> next = Stage::calcNextOrderNew(true, db);
        out.pseudoStageOrder = next.ok() ? *next : 1.0;

        Grouping grouping = group(out.stages, out.cards);
        out.cardsForStages = std::move(grouping.cardsForStages);
        out.cleared = std::move(grouping.cleared);

        // Logins are lower-cased and deduplicated, so Ann and ann are looked up once and share one
        // entry in performers.
        QStringList logins;
        for (const Card &card : out.cards)
            if (card.user() && !card.user()->isEmpty())
                logins << card.user()->toLower();
        logins.removeDuplicates();
        if (!logins.isEmpty()) {
            // One statement covers all logins through json_each. Each row gives the login, a
            // user's title, an employee's name matched by e-mail and a user's photo path, each the
            // first match when there are several.
            Result<void> r = db.forEach(
                QStringLiteral(
                    "select j.value, (select u.title from Users u where lower(u.login) = j.value "
                    "limit 1), (select e.name from Employees e where lower(e.email) = j.value "
                    "limit 1), (select p.pathToFile from Users u join UserPhotos p on p.userUid "
                    "= u.uid where lower(u.login) = j.value limit 1) from json_each(?) j"),
                { SqlJson::array(logins) }, [&](const Row &row) {
                    PersonRow person;
                    person.login = row.value(0).toString();
                    person.title = row.value(1).toString();
                    // The shown title falls back from the user's title to the employee's name, and
                    // then to the login itself.
                    if (person.title.isEmpty())
                        person.title = row.value(2).toString();
                    if (person.title.isEmpty())
                        person.title = person.login;
                    person.photo = row.value(3).toString();
                    people.push_back(std::move(person));
                    return true;
                });
            if (!r.ok())
                return r;
        }
        return {};
    });
    if (!read.ok()) {
        // Logged by the screen, which decides whether to read again.
        out = BoardLoad {};
        // Everything read so far is dropped; only the board uid, the failure and the two empty
        // archive groups remain, as in a good load.
        out.boardUid = boardUid;
        out.ok = false;
        out.failure = read.error();
        out.cardsForStages.insert(QString(BoardLook::successStageUid), {});
        out.cardsForStages.insert(QString(BoardLook::failStageUid), {});
        return out;
    }

    // Pictures are read outside the queue's block: a sync may be waiting for it.
    for (const PersonRow &person : people) {
        BoardPerson shown;
        shown.title = person.title;
        // Without a data folder, performers get titles but no avatars, and the cover loop below is
        // skipped.
        if (folder && !person.photo.isEmpty())
            shown.avatar = avatarPicture(*folder, person.photo);
        out.performers.insert(person.login, shown);
    }
    QStringList missing;
    if (folder) {
        for (const Card &card : out.cards) {
            if (!card.coverFile() || card.coverFile()->isEmpty())
                continue;
            const std::optional<QString> fileUid = card.coverImageUidFile();
            const std::optional<QString> fileName = card.coverImagePath();
            // The cover height is the card's whole-number coverSizeY held between 40 and 160: 300
            // gives 160, 25 gives 40, and no whole number gives 40. Taking the minimum with the
            // cap before the int cast keeps a large 64-bit value from wrapping.
            const int height = BoardMetrics::wholeNumber(card.coverSizeY())
                ? std::clamp(int(std::min<qint64>(*BoardMetrics::wholeNumber(card.coverSizeY()),
                                 BoardLook::kCoverCap)),
                      BoardLook::kCoverMin, BoardLook::kCoverCap)
                : BoardLook::kCoverMin;
            QImage picture;
            if (fileUid && fileName)
                picture = coverPicture(*folder, *fileUid, *fileName, height);
            // A cover whose file uid or name is unknown, or whose picture does not load, is listed
            // by its coverFile id.
            if (!picture.isNull())
                out.covers.insert(card.uid(), picture);
            else
                missing << *card.coverFile();
        }
    }
    if (!missing.isEmpty()) {
        // The CardFiles rows of all missing covers are fetched in one query through the queue,
        // after the read block has ended.
        out.missingCovers = CardFile::fetchAll(queue,
            QStringLiteral("select * from CardFiles where uid in ") + SqlJson::inList(),
            { SqlJson::array(missing) });
    }
    return out;
}

void BoardLoader::clearStages(DbQueue &queue, const QString &boardUid, const QStringList &cleared)
{
    // An empty list opens no transaction at all.
    if (cleared.isEmpty())
        return;
    // Each card through the shared edit, on its row as stored now: a card moved to a column
    // since the read (or to another board) keeps its stage, and only the stage with its counter
    // is written, so a sync's change to the card's other fields stays.
    Result<void> r = queue.inTransaction([&](Database &db) -> Result<void> {
        // The board's column uids are read again inside this transaction, not taken from the load,
        // since stages may have changed meanwhile.
        Result<QStringList> stages = db.fetchStrings(
            QStringLiteral("select uid from stages where boardUid = ?"), { boardUid });
        if (!stages.ok())
            return stages.error();
        const QSet<QString> columns(stages->begin(), stages->end());
        for (const QString &uid : cleared) {
            RecordEdit<Card> clear(
                uid,
                [&columns](const Card &card) -> std::optional<QString> {
                    // Gives nullopt only for a stored card whose stage is set and is neither an
                    // archive key nor one of the columns; a card with no stage or a valid stage
                    // gets an empty string.
                    if (card.stage() && !isArchiveKey(card.stage()) && !columns.contains(*card.stage()))
                        return std::nullopt;
                    return QString();
                },
                [](Card &card) { card.setStage(std::nullopt); });
            // Matching on board as well as uid keeps a card that now sits on another board out of
            // this edit.
            clear.locatedBy([&boardUid](Database &tx, const QString &cardUid) {
                return Card::fetchOne(tx,
                    QStringLiteral("select * from cards where uid = ? and board = ?"),
                    { cardUid, boardUid });
            });
            // The first failing card ends the block with its error, and the cards after it are not
            // visited.
            if (Result<EditResult<Card>> applied = clear.applyIn(db); !applied.ok())
                return applied.error();
        }
        return {};
    });
    // A failure is only logged: the stale stages stay stored, and the next load's grouping clears
    // them in memory and reports them again.
    if (!r.ok())
        VLOG_I(QStringLiteral("board ") + boardUid
            + QStringLiteral(": stages naming no column left for the next load: ")
            + r.error().detail);
}

} // namespace velmora
