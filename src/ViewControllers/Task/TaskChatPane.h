#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace velmora {

// The chat under the task panel's properties, as the panel drives it: the panel owns one pane,
// made by the installed factory, and tells it which task it shows. The chat reads and writes its
// own rows (messages, files, voice messages) off the GUI thread and follows their observations.
//
// Thread: GUI thread.
class TaskChatPane : public QWidget
{
    Q_OBJECT

public:
    using Factory = std::function<TaskChatPane *(QWidget *parent)>;

    using QWidget::QWidget;

    // Shows the chat of the task `taskUid`; an empty uid shows nothing and ends the
    // observations. The quote and any half-typed message of another task are dropped.
    virtual void showTask(const QString &taskUid) = 0;

    // The panel turns to the task `taskUid`, whose row is not read yet (a sync or another
    // program may hold the database for seconds): what is typed into the chat's input meanwhile
    // is held for that task and goes into its input once showTask() names it; shown another
    // task, or none, first, it is refused with a sign. `what` names the chat in that sign.
    virtual void waitForTask(const QString &taskUid, const QString &what) = 0;

    // Attaches local files (dropped on the panel, pasted, or chosen in its dialog) to the shown
    // task, with the chat's checks (regular files only, the size limit).
    virtual void attachFiles(const QStringList &localPaths) = 0;
};

} // namespace velmora
