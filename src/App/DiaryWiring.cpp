/*
 * Makes the day planner with usage-event posting, kept edits and a menu hook that opens its click
 * menu through the main content's popup.
 */
#include "App/DiaryWiring.h"

#include "Core/Records/KeptEdits.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/SDDiaryMVC.h"
#include "ViewControllers/Main/MainMVC.h"

#include <QPointer>

namespace velmora {

QWidget *DiaryWiring::makePane(MainMVC &content)
{
    DiaryLogic::Services services;
    services.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    services.keptEdits = &KeptEdits::shared();
    SDDiaryMVC::Hooks hooks;
    QPointer<MainMVC> main(&content);
    // The hook does nothing once the main content is gone or when no view is given.
    hooks.openMenu = [main](const QList<menuItem> &items, QWidget *view, QPoint location) {
        if (main && view)
            main->openMenuWithItems(
                items, view->window(), view, view, DiaryConstants::newTaskMenuWidth, location);
    };
    return new SDDiaryMVC(std::move(services), std::move(hooks));
}

} // namespace velmora
