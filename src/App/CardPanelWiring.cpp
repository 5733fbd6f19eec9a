/*
 * Builds the card panel's services from the program's shared instances and makes the panel for the
 * right pane. Most services are lambdas that look up their singleton only when they run, so a
 * board or main content that is gone by then is skipped rather than reached. makePane() publishes
 * the panel as the shared one and registers it with routing, which shows the right view and then
 * the card. cardFileRemoved() moves to the GUI thread before it reaches the panel.
 */
#include "App/CardPanelWiring.h"

#include "App/ChatWiring.h"
#include "App/ScreenRouting.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Main/MainMVC.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>

namespace velmora {

CardPanelServices CardPanelWiring::services()
{
    CardPanelServices s;
    s.queue = DatabaseSetup::dbQueue();
    s.keptEdits = &KeptEdits::shared();
    s.folder = &DataFolder::shared();
    s.clock = &TaskServices::current().clock();
    s.zone = s.clock->timeZone();
    // With no stored login, the lambda returns an empty string.
    s.login = [] { return SDUserDefaults::shared().login().value_or(QString()); };
    s.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    s.postEvent = [](const QString &event) {
        JSON::shared().postEvent(event, QStringLiteral("multi"), true);
    };
    s.updateAll = [] { SDChangingList::updateAll(); };
    // The board is looked up on each call; with no board screen, nothing is rebuilt.
    s.recreateBoard = [] {
        if (BoardsMVC *board = BoardsMVC::shared())
            board->recreateBoard();
    };
    // Gives nothing when there is no board, the card is not on it, or the card is still new;
    // otherwise it gives the card's name and the user's role in that board. The later board access
    // is reached only when a card was found, which needs a board.
    s.boardTile = [](const QString &cardUid) -> std::optional<CardPanelServices::Tile> {
        const BoardsMVC *board = BoardsMVC::shared();
        const Card *card = board ? board->logic().card(cardUid) : nullptr;
        if (!card || board->logic().isNewCard(cardUid))
            return std::nullopt;
        return CardPanelServices::Tile { card->name(), board->logic().userRoleInBoard() };
    };
    s.hideRightView = [] {
        if (MainMVC *content = MainMVC::shared())
            content->boardHideRightView();
    };
    s.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    s.showToast = [](const QString &text) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
            QVariantMap { { QString(kShowToastTitleKey), text } });
    };
    // Gives nothing when the login is missing from the cache's user map or maps to a null user.
    s.performerTitle = [](const QString &login) -> std::optional<QString> {
        const auto users = TasksCache::shared().usersDicByEmail();
        const auto found = users.constFind(login);
        if (found == users.constEnd() || !*found)
            return std::nullopt;
        return (*found)->getTitle();
    };
    s.downloadFile = [](const CardFile &link, QObject *delegate, std::function<void(bool)> done) {
        // The wrapper checks `done` first, so an empty callback is never called.
        SDTaskFileDownloads::shared().downloadFile(link, delegate, [done = std::move(done)](bool stored) {
            if (done)
                done(stored);
        });
    };
    // A card's chat refreshes all lists, not only the task list (see ChatWiring::services).
    s.chat = ChatWiring::services(ChatOwner::Card);
    return s;
}

QWidget *CardPanelWiring::makePane(MainMVC &content)
{
    auto *panel = new CardMVC(services());
    CardMVC::setShared(panel);
    panel->chooseFiles = &ChatWiring::chooseFiles;
    // The guarded pointers let the routing closure, which outlives this call, skip a main content
    // or panel already deleted.
    QPointer<MainMVC> main(&content);
    QPointer<CardMVC> self(panel);
    // Links, notification clicks and the board's card rows show a card here.
    ScreenRouting::shared().registerShowCard(panel, [main, self](const QString &cardUid) {
        if (main)
            main->boardShowRightView();
        if (self)
            self->show(cardUid);
    });
    return panel;
}

void CardPanelWiring::cardFileRemoved(const QString &cardFileUid)
{
    // The records call this on the thread of the removal: the panel hears of it on its own.
    QMetaObject::invokeMethod(
        qApp,
        [cardFileUid] {
            if (CardMVC *panel = CardMVC::shared())
                panel->controller().coverFileRemoved(cardFileUid);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
