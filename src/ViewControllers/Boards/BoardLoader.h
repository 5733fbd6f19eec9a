#pragma once

#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/Stage.h"
#include "Core/Utils/Result.h"

#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

class DataFolder;
class DbQueue;

// A card's performer as the card cell shows them.
struct BoardPerson
{
    QString title;
    QImage avatar; // null: none stored
};

// Everything the board screen shows of one board, read in one go off the GUI thread.
struct BoardLoad
{
    QString boardUid;
    // False when the read failed (`failure` says why); the lists are then empty.
    bool ok = true;
    std::optional<Error> failure;
    std::optional<Board> board;
    // The board's stored stages, by order.
    std::vector<Stage> stages;
    // The board's cards by order, with their counted columns; a card whose stage names no
    // column of the board has it cleared already.
    std::vector<Card> cards;
    // Card uids by column key: a stage uid, "Unsorted", "SuccessStage", "FailStage".
    QHash<QString, QStringList> cardsForStages;
    // The cards whose stage is to be cleared in the store (clearStages).
    QStringList cleared;
    // The order a pseudo-stage gets: after every stored stage of every board.
    double pseudoStageOrder = 1;
    // By lower-case login.
    QHash<QString, BoardPerson> performers;
    // Cover pictures by card uid, made for the cell at twice its size.
    QHash<QString, QImage> covers;
    // Cover links whose file is not on disk yet.
    std::vector<CardFile> missingCovers;
};

// Reads a board for the screen: the board row, its stages and cards (bound, with the counted
// columns of Card::getSqlForBoard) and their performers in one read transaction, which takes no
// write lock, so the board is read while another program holds the database to write; groups
// the cards into columns; then reads the cover pictures outside the queue's block. Clearing the
// stage of cards whose stage names no column is a write of its own (clearStages), made after
// the board is shown.
//
// Thread: a worker; never the GUI thread (it enters the database queue).
class BoardLoader
{
public:
    BoardLoader() = delete;

    struct Grouping
    {
        QHash<QString, QStringList> cardsForStages;
        // Cards taken into "Unsorted" whose stored stage is to be cleared.
        QStringList cleared;
    };
    // The cards of `cards` by column, in the cards' order: the archive lists always exist; a
    // card goes to its stage's list when `stages` holds that uid, to its archive list while
    // archived, else to "Unsorted", and a stage it named (the empty text too) is cleared on the
    // card (its counter counts).
    static Grouping group(const std::vector<Stage> &stages, std::vector<Card> &cards);

    static BoardLoad load(DbQueue &queue, const QString &boardUid, const DataFolder *folder);
    // Clears in the store the stage of the board's cards in `cleared` that still names no column
    // of the board. A failure is only logged: the next load finds those cards again.
    static void clearStages(DbQueue &queue, const QString &boardUid, const QStringList &cleared);

    // The cover picture of a card file for the cell (null when missing or unreadable).
    static QImage coverPicture(const DataFolder &folder, const QString &fileUid,
        const QString &fileName, int coverHeight);
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::BoardLoad)
