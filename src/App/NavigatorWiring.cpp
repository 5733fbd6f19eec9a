/*
 * Builds the navigator screen and joins it to the board view, the task list and the editors.
 * install only sets the left pane's factory and fills the navigator's static screen hooks. The
 * factory (makeNavigator) gives the screen its sync, event, link and employee-removal services,
 * registers openRow and selectDay with ScreenRouting, and then starts it. The navigator asks
 * makeEditor for an editor of a request's kind, and openNewEditor turns a toolbar word into such a
 * kind.
 */
#include "App/NavigatorWiring.h"

#include "App/BoardWiring.h"
#include "App/ScreenRouting.h"
#include "App/TaskListWiring.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Editors/EditBoardMVC.h"
#include "ViewControllers/Editors/EditMarkerMVC.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Editors/EditTagMVC.h"
#include "ViewControllers/Editors/UserEditMVC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainPanes.h"
#include "ViewControllers/Navigator/NavigatorMVC.h"

#include <QDesktopServices>
#include <QPointer>

namespace velmora {

namespace {

// Each editor gets a fresh copy; postEvent hands the event, its extra text and the multi flag to
// JSON::shared() as they are.
EditorServices editorServices()
{
    EditorServices services;
    services.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    return services;
}

// Returns null while no database queue is open, and also for a kind outside the switch. The login
// is an empty string when none is stored. Project, tag and board editors get the navigator as
// their access; the marker editor does not.
SDViewControllerWithPopover *makeEditor(
    const NavigatorLogic::EditorRequest &request, NavigatorAccess &navigator)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        return nullptr;
    const QString login = SDUserDefaults::shared().login().value_or(QString());
    using Kind = NavigatorLogic::EditorRequest::Kind;
    switch (request.kind) {
    case Kind::Project:
        return new EditProjectMVC(
            *queue, login, request.uid, request.parentUid, &navigator, editorServices());
    case Kind::Tag:
        return new EditTagMVC(*queue, request.uid, request.parentUid, &navigator, editorServices());
    case Kind::Marker:
        return new EditMarkerMVC(*queue, request.uid, editorServices());
    case Kind::Board:
        return new EditBoardMVC(
            *queue, login, request.uid, request.parentUid, &navigator, editorServices());
    // The user editor asks for the session uid and the staff row count when it needs them, not
    // now. The count is empty while no navigator exists.
    case Kind::User: {
        UserEditLogic::Dependencies deps;
        deps.queue = queue;
        deps.settings = &SDUserDefaults::shared();
        deps.json = &JSON::shared();
        deps.sessionUid = [] { return ServerAPI::shared().getSessionUid(); };
        deps.staffRowCount = []() -> std::optional<int> {
            NavigatorMVC *navigator = NavigatorMVC::shared();
            return navigator ? navigator->logic().staffRowCount() : std::nullopt;
        };
        deps.services = editorServices();
        return new UserEditMVC(std::move(deps), request.uid);
    }
    }
    return nullptr;
}

QWidget *makeNavigator(MainMVC &)
{
    NavigatorMVC::Services services;
    services.logic.startSync = [] { ServerAPI::shared().startSync(false); };
    services.logic.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    services.logic.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.logic.removeEmployee = [](const QString &email,
                                        std::function<void(bool, const std::optional<QString> &)>
                                            done) {
        // The director's own account answers for the removal: its password comes from the
        // keyring and travels only in the request's form body (https, or loopback).
        SDUserDefaults &settings = SDUserDefaults::shared();
        JSON::shared().removeEmployeer(settings.login(),
            settings.stringValue(SETTINGS_KEY::Password), email,
            JSON::MessageHandler(std::move(done)));
    };
    services.makeEditor = makeEditor;
    auto *navigator = new NavigatorMVC(std::move(services));
    // Both routing callbacks hold this QPointer, so a call that arrives after the navigator is
    // destroyed does nothing.
    QPointer<NavigatorMVC> target(navigator);
    ScreenRouting &routing = ScreenRouting::shared();
    routing.registerOpenRow(navigator,
        [target](const QString &uid, std::function<void()> whenOpen) {
            if (target)
                target->logic().openRow(uid, std::move(whenOpen));
        });
    routing.registerSelectDay(navigator, [target](qint32 day) {
        if (target)
            target->selectDay(day);
    });
    navigator->start();
    return navigator;
}

} // namespace

// Nothing is built here: the navigator exists only once the panes call the factory.
void NavigatorWiring::install(MainPanes &panes)
{
    panes.navigator = makeNavigator;

    // The board view beside it: a board row shows its board, a deleted board leaves the view,
    // a drop that made or moved cards reloads it, and its card drags outline the selected row.
    NavigatorMVC::ScreenHooks &hooks = NavigatorMVC::screenHooks();
    // Each board hook does nothing while no BoardsMVC exists, and shownBoardUid then answers
    // empty. showBoard sets the title before the uid.
    hooks.showBoard = [](const QString &boardUid, const QString &name) {
        if (BoardsMVC *board = BoardsMVC::shared()) {
            board->setBoardTitle(name);
            board->setBoardUid(boardUid);
        }
    };
    hooks.shownBoardUid = []() -> std::optional<QString> {
        const BoardsMVC *board = BoardsMVC::shared();
        return board ? board->boardUid() : std::nullopt;
    };
    hooks.clearShownBoard = [] {
        if (BoardsMVC *board = BoardsMVC::shared())
            board->setBoardUid(std::nullopt);
    };
    hooks.recreateBoard = [] {
        if (BoardsMVC *board = BoardsMVC::shared())
            board->recreateBoard();
    };
    hooks.cardDragInProgress = BoardWiring::cardDragInProgress;

    // The task list in the middle shows the chosen list; its search lets go of the selection.
    hooks.showList = TaskListWiring::showList;
    TaskListWiring::setClearNavigatorSelection([] {
        if (NavigatorMVC *navigator = NavigatorMVC::shared())
            navigator->clearSelectionForSearch();
    });
}

// Does nothing without a navigator. The comparison is exact and case-sensitive: only "marker" and
// "tag" pick those kinds. Any other word, such as "Tag" or "tags", opens a new project editor.
void NavigatorWiring::openNewEditor(const char *kind)
{
    NavigatorMVC *navigator = NavigatorMVC::shared();
    if (!navigator)
        return;
    using Kind = NavigatorLogic::EditorRequest::Kind;
    const QString k = QString::fromLatin1(kind);
    navigator->openNewEditor(k == QLatin1String("marker") ? Kind::Marker
            : k == QLatin1String("tag")                   ? Kind::Tag
                                                          : Kind::Project);
}

} // namespace velmora
