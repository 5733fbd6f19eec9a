/*
 * Fills the task panel's service bundle with calls into the shared singletons and into the given
 * main content, then makes the right-pane panel. The panel is registered with the content as a
 * part, which lets the content read the panel's task uids and reload it. Calls that reach the main
 * content go through a QPointer, so they do nothing once that content has been destroyed.
 */
#include "App/TaskPanelWiring.h"

#include "App/AppDelegate.h"
#include "App/ScreenRouting.h"
#include "Controls/Alerts.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Sound/SDSoundManager.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/TaskAttachmentsFetch.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Task/TaskMVC.h"
#include "ViewControllers/TaskList/TaskListLogic.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>

namespace velmora {

TaskPanelServices TaskPanelWiring::services(MainMVC &content)
{
    TaskPanelServices s;
    // Unlike the task list's context, this sync request is not queued to the GUI thread: startSync
    // runs on whichever thread calls it.
    s.context = DataSourceContext(nullptr, nullptr, [] { ServerAPI::shared().startSync(false); });
    s.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    s.playDone = [] { SDSoundManager::shared().playDone(); };
    s.showToast = [](const QString &title) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
            { { QString(kShowToastTitleKey), title } });
    };
    s.showError = [](const QString &text) { Alerts::showErrorMessage(text); };
    s.askYesNo = [](const QString &question) { return Alerts::modalAskYesNo(question); };
    // Turns null when the MainMVC is destroyed, so the setMainBoxVisible, hideRightView and
    // openTasks services become no-ops instead of touching a deleted object.
    QPointer<MainMVC> main(&content);
    s.setMainBoxVisible = [main](bool visible) {
        if (main)
            main->setTaskPanelMainBoxVisible(visible);
    };
    // Hides the right pane by selecting no task, that is, didSelectTask with nullptr.
    s.hideRightView = [main] {
        if (main)
            main->didSelectTask(nullptr);
    };
    // A single non-null node with a live content is selected directly. Otherwise openTasks is
    // posted: with a QVariantList of the nodes, or with an empty QVariant when there are none. For
    // example, [null] posts a one-item list.
    s.openTasks = [main](const std::vector<SDTaskListCellDataPtr> &nodes) {
        if (nodes.size() == 1 && nodes.front() && main) {
            main->didSelectTask(nodes.front());
            return;
        }
        QVariant object;
        if (!nodes.empty()) {
            QVariantList list;
            for (const SDTaskListCellDataPtr &node : nodes)
                list << QVariant::fromValue(node);
            object = list;
        }
        NotificationCenter::shared().post(QString(NotificationName::openTasks), object);
    };
    s.selectTaskInList = [](const QString &uid) { ScreenRouting::shared().selectTask(uid); };
    // Only sets the task list's static flag to true; clearing it is left to other code.
    s.blockUnreadUpdate = [] { TaskListLogic::blockUnreadUpdateTaskList() = true; };
    s.screensChanged = [] { MainMVC::refreshScreenState(); };
    s.updateTaskList = [] { SDChangingList::updateTaskList(); };
    s.updateNavigator = [] { SDChangingList::updateNavigator(); };
    // Program links go to AppDelegate::handleURL as a string and are dropped when there is no
    // delegate instance; the external opener's result is not checked.
    s.openProgramLink = [](const QUrl &url) {
        if (AppDelegate *delegate = AppDelegate::instance())
            delegate->handleURL(url.toString());
    };
    s.openExternalLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // The clipboard is cleared before the text is set.
    s.copyToClipboard = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    // Same path as the task list's fetch, for a one-element list; with no database queue, `done`
    // gets an empty list at once.
    s.fetchAttachments = [](const QString &taskUid, std::function<void(const QStringList &)> done) {
        DbQueue *queue = DatabaseSetup::dbQueue();
        if (!queue) {
            done({});
            return;
        }
        TaskAttachmentsFetch(*queue, DataFolder::shared(), SDTaskFileDownloads::shared())
            .fetchMissing({ taskUid }, std::move(done));
    };
    s.keptEdits = &KeptEdits::shared();
    return s;
}

QWidget *TaskPanelWiring::makeTaskPanel(MainMVC &content)
{
    auto *panel = new TaskMVC(services(content));
    // The sync's change collector sees the panel's tasks and reloads it when a run changed them.
    TaskPanelLogic *logic = &panel->logic();
    // The part gives the content access to the panel's logic through the pointer taken above:
    // reading its task uids and reloading the panel.
    MainMVC::TaskPanelPart part;
    part.owner = panel;
    part.taskUids = [logic] { return logic->taskUids(); };
    part.reloadTaskPanel = [logic] { logic->reloadTaskPanel(); };
    content.setTaskPanelPart(std::move(part));
    return panel;
}

} // namespace velmora
