#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace velmora {

class KeptEdits;

class CardFile;
class Clock;
class DataFolder;
class DbQueue;

// What the board screen needs of the program around it, given by the wiring; tests pass fakes
// and record the calls. A function left empty is skipped.
struct BoardServices
{
    // The database and the data folder; without a queue nothing loads or is written.
    DbQueue *queue = nullptr;
    const DataFolder *folder = nullptr;
    // Now (move dates) and the user's zone (which year a date is shown with). None: the system.
    const Clock *clock = nullptr;
    // The signed-in login; the role on each board comes from it.
    std::function<QString()> login;

    // Sync and its pause while a card is dragged.
    std::function<void(bool needFullSync)> startSync;
    std::function<void()> setPause;
    std::function<void()> clearPause;
    // A usage event (name, additional text, multi).
    std::function<void(const QString &, const QString &, bool)> postEvent;
    // The task list and the navigator reload (a card left the database).
    std::function<void()> updateAll;
    // A number in [0, 1] for the order of a card dropped between two others.
    std::function<double()> random01;

    // The web site's base address (https, or http on a loopback host) and the browser.
    QString siteUrl;
    std::function<void(const QUrl &)> openUrl;
    // The clipboard (plain text) and the main window's toast.
    std::function<void(const QString &)> copyText;
    std::function<void(const QString &)> showToast;
    // An error the user must see (a refused command, a write that failed).
    std::function<void(const QString &)> showError;

    // Showing a board closes the card panel; the board leaving the middle pane gives the right
    // pane back to the task panel.
    std::function<void()> hideRightView;
    std::function<void()> showTaskPanel;
    // Escape on the board's cards closes the card shown beside the board.
    std::function<void()> closeCardPanel;
    // Opens the board editor on the board.
    std::function<void(const QString &boardUid)> openBoardEditor;
    // Whether the main task list has a task: the card lists' menus offer task commands only
    // then (SDTestTableView::taskListHasTasks).
    std::function<bool()> taskListHasTasks;
    // Fetches a cover picture that is not on disk; the callback says whether it arrived.
    std::function<void(const CardFile &, std::function<void(bool)>)> downloadCover;
    // Keeps a new card the database refused for a cause that may clear, to be written again;
    // null: such a write is reported and dropped. Outlives the board.
    KeptEdits *keptEdits = nullptr;
};

} // namespace velmora
