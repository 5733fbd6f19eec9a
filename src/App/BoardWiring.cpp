/*
 * Connects the board screen to the rest of the program. services() fills a BoardServices with the
 * shared database queue, stores and clock, plus callbacks into the sync scheduler, the main
 * content, the card panel, the clipboard and the desktop. makePane() builds the board with them,
 * makes it the shared board, and links its card clicks, its board queries and its load signal to
 * the main content, the card routing and the screen-state monitor. Most callbacks look up the
 * shared instances only when called and do nothing when one is absent, so they stay callable after
 * the main content or card panel is gone.
 */
#include "App/BoardWiring.h"

#include "App/ScreenRouting.h"
#include "Controls/Alerts.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDNavigatorRowView.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/CardFile.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloader.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/ScreenStateMonitor.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/Constants.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Editors/EditBoardMVC.h"
#include "ViewControllers/Main/MainMVC.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QToolButton>

namespace velmora {

namespace {

// Does nothing without a queue or a shared board; the editor gets the signed-in login (empty when
// none) and the board uid, and its popover opens at the board's menu button.
void openBoardEditor(const QString &boardUid)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    BoardsMVC *board = BoardsMVC::shared();
    if (!queue || !board)
        return;
    EditorServices services;
    services.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    auto *editor = new EditBoardMVC(*queue,
        SDUserDefaults::shared().login().value_or(QString()), boardUid, std::nullopt, nullptr,
        std::move(services));
    auto *popover = new MSDPopover(editor, board->window(), MSDPopover::Kind::Editor);
    editor->popover = popover;
    // deleteLater defers the popover's deletion to the event loop, so the code emitting closed is
    // not cut short by its own object's deletion.
    QObject::connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
    popover->showOrClose(board->b_boardMenu(), board->window(), board);
}

} // namespace

BoardServices BoardWiring::services()
{
    BoardServices s;
    // The queue is taken once, when services() runs; unlike the callbacks below, it does not
    // follow a later change of the shared queue.
    s.queue = DatabaseSetup::dbQueue();
    s.keptEdits = &KeptEdits::shared();
    s.folder = &DataFolder::shared();
    s.clock = &Clock::system();
    s.login = [] { return SDUserDefaults::shared().login().value_or(QString()); };
    s.taskListHasTasks = [] {
        const MainMVC *content = MainMVC::shared();
        return content && content->taskListHasTasks();
    };
    s.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    s.setPause = [] { ServerAPI::shared().setPause(); };
    s.clearPause = [] { ServerAPI::shared().clearPause(); };
    s.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    s.updateAll = [] { SDChangingList::updateAll(); };
    s.siteUrl = Constants::accountHostUrl();
    s.openUrl = [](const QUrl &url) {
        // Only web pages leave the program.
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    };
    s.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    s.showToast = [](const QString &text) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
            QVariantMap { { QString(kShowToastTitleKey), text } });
    };
    s.showError = [](const QString &text) { Alerts::showErrorMessage(text); };
    s.hideRightView = [] {
        if (MainMVC *content = MainMVC::shared())
            content->boardHideRightView();
    };
    s.showTaskPanel = [] {
        if (MainMVC *content = MainMVC::shared())
            content->showRightView(nullptr);
    };
    s.closeCardPanel = [] {
        CardMVC *panel = CardMVC::shared();
        // Closes only while a card is shown (non-empty card uid), so a call with the panel already
        // empty is a no-op.
        if (panel && !panel->controller().cardUid().isEmpty())
            panel->closeCard();
    };
    s.openBoardEditor = openBoardEditor;
    s.downloadCover = [](const CardFile &file, std::function<void(bool)> done) {
        SDTaskFileDownloader::downloadFile(file, nullptr, std::move(done));
    };
    return s;
}

QWidget *BoardWiring::makePane(MainMVC &content)
{
    auto *board = new BoardsMVC(services());
    // Made shared before anything else so openBoardEditor and cardDragInProgress, which go through
    // BoardsMVC::shared(), find this board.
    BoardsMVC::setShared(board);
    // The click handler may outlive the main content; the QPointer turns it into a skip of the
    // right-pane call, while the card is still routed to the card panel.
    QPointer<MainMVC> main(&content);
    // A click on a card shows it in the card panel, in the right pane.
    QObject::connect(board, &BoardsMVC::cardSelected, board, [main](const QString &cardUid) {
        if (main)
            main->boardShowRightView();
        ScreenRouting::shared().showCard(cardUid);
    });
    // The main content's view of the board: which board is on screen, and its reload.
    MainMVC::BoardPart part;
    part.owner = board;
    QPointer<BoardsMVC> shown(board);
    // Both queries hold a QPointer, so once the board is destroyed boardUid() answers nullopt and
    // recreateBoard() does nothing.
    part.boardUid = [shown]() -> std::optional<QString> {
        return shown ? shown->boardUid() : std::nullopt;
    };
    part.recreateBoard = [shown] {
        if (shown)
            shown->recreateBoard();
    };
    content.setBoardPart(std::move(part));
    // The sync's change collector learns which board is on screen.
    QObject::connect(&board->logic(), &BoardLogic::loaded, board,
        [] { ScreenStateMonitor::shared().refresh(); });
    // The navigator outlines its selected row while a card is dragged (its own query, installed
    // with its pane, asks cardDragInProgress() too).
    SDNavigatorRowView::setDragInProgressQuery([] { return cardDragInProgress(); });
    return board;
}

bool BoardWiring::cardDragInProgress()
{
    // False while no shared board exists.
    BoardsMVC *board = BoardsMVC::shared();
    return board && board->dragCardInProgress();
}

} // namespace velmora
