#pragma once

#include "Controls/HeldKeyboard.h"
#include "Controls/menuItem.h"
#include "ViewControllers/Base/BaseMVC.h"
#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"
#include "ViewControllers/Task/TaskChatPane.h"
#include "ViewControllers/Task/TaskPanelLogic.h"
#include "ViewControllers/Task/TaskPanelServices.h"

#include <QList>
#include <QPointer>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class CheckListDelegate;
class MSDCustomTextView;
class MSDPopover;
class NSCollectionItemTagInTaskMVC;
class SelectViewMVC;
class TaskClipView;

// The task panel of the main window's right pane: the shown task's title and comment, its
// property buttons, check list, parent link and creation date, and below them the task's chat;
// with several tasks selected the row of batch buttons. TaskPanelLogic holds the state and the
// rules; this widget draws it, opens the pickers under the buttons and forwards input.
//
// The chat is a pane made by the installed factory (none: the area stays empty); it is told
// the shown task and gets the files dropped on the panel. It follows the title: a task opened
// from its list row shows its chat at once, and what is typed there is held until its row is
// read, then put into its input.
//
// GUI thread.
class TaskMVC : public BaseMVC
{
    Q_OBJECT

public:
    explicit TaskMVC(TaskPanelServices services, QWidget *parent = nullptr);
    ~TaskMVC() override;

    // The chat under the properties, made for each new panel; empty: none.
    static void setChatFactory(TaskChatPane::Factory factory);
    static const TaskChatPane::Factory &chatFactory();

    TaskPanelLogic &logic() { return *m_logic; }

    // Runs the action of a property button (its click or its cross).
    void runAction(TaskPanelAction action, NSCollectionItemTagInTaskMVC *sender);

    // Heights of the pickers' popovers: a list 32 per row (192 while it has none) plus 40 with
    // a done button, at most 240; the colour grid 36 per full row of 4, 30 for a part row, 30
    // with a done button and 30 more, at most 235 (235 for an empty grid).
    static int listPopoverHeight(std::optional<int> itemCount, bool doneButton);
    static int colorsPopoverHeight(std::optional<int> itemCount, bool doneButton);

    // ---- parts, for the tests and the pictures ----
    QWidget *mainViewBox() const { return m_mainViewBox; }
    QScrollArea *scroolView() const { return m_scroolView; }
    MSDCustomTextView *titleView() const { return m_title; }
    MSDCustomTextView *commentView() const { return m_comment; }
    QWidget *collectionViewTags() const { return m_tags; }
    QList<NSCollectionItemTagInTaskMVC *> tagItems() const { return m_items; }
    QListView *checkListTable() const { return m_checkListTable; }
    QPushButton *parentTaskButton() const { return m_parentTask; }
    QLabel *creationDateLabel() const { return m_creationDate; }
    TaskClipView *messageAndFilesView() const { return m_messageAndFilesView; }
    TaskChatPane *chatPane() const { return m_chat; }
    // The picker popover open now (one at a time), and its content.
    MSDPopover *popover() const;
    QWidget *popoverContent() const;
    // The rows the "more" menu was last opened with.
    const QList<menuItem> &lastMenuItems() const { return m_lastMenu; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void refreshButtons();
    void fitTitle();
    void fitComment();
    void fitCheckList();
    // Caps every button at the visible width and fits the buttons' box to their lines.
    void fitButtons();
    void fitChat();
    // The uid of the task being opened, not read yet (empty: none).
    QString openingUid() const;
    // The chat shows the task the title shows; one being opened, with its input holding keys.
    void showChat();
    int buttonsWidth() const;
    void showPopover(QWidget *content, QWidget *sender, QSize size);
    void closePopover();
    // A pick list filled from a worker: shown at once, grown to its rows when they arrive.
    void showListPicker(SelectViewMVC *picker, QWidget *sender);
    void showPickerPopover(QWidget *picker, QWidget *sender, QSize size);
    void resizePopover(QSize size);
    // What a picker opened now answers for: the shown task, or the selection.
    QStringList pickerKey() const;
    bool answersFor(const QStringList &key) const;
    void showMenu(QWidget *sender);
    void openProjectPicker(QWidget *sender, bool multi);
    void openMarkerPicker(QWidget *sender, bool multi);
    void openTagsPicker(QWidget *sender, bool multi);
    void openPerformerPicker(QWidget *sender, bool multi);
    void openReassignPicker(QWidget *sender);
    void openSharedPicker(QWidget *sender, bool multi);
    void openTermPicker(QWidget *sender, bool multi);
    void openRepeatPicker(QWidget *sender);
    void openStatusPicker(QWidget *sender);
    // A selection's pick lists preselect from its first task, read with their rows: the panel's
    // own read of it (the anchor) may still be on its way, or may have failed.
    FirstSelectedTask firstSelected() const;
    // The task pickers start from: the shown task, or the selection's anchor.
    const SDTaskPropertiesData *pickerTask() const;
    // What a picker's answer changes, taken when it opens: the shown task, or the selection.
    struct PickerTarget
    {
        QString taskUid;
        QStringList selection;
    };
    PickerTarget pickerTarget() const;
    // Ends the typing of the title, the comment and the check list's entries: what was typed
    // is stored for the task it was typed for.
    void endTyping(TypingSession::Cause cause);

    TaskPanelLogic *m_logic = nullptr;
    QWidget *m_mainViewBox = nullptr;
    QScrollArea *m_scroolView = nullptr;
    QWidget *m_content = nullptr;
    MSDCustomTextView *m_title = nullptr;
    QWidget *m_tags = nullptr;
    QList<NSCollectionItemTagInTaskMVC *> m_items;
    MSDCustomTextView *m_comment = nullptr;
    QListView *m_checkListTable = nullptr;
    CheckListDelegate *m_checkListDelegate = nullptr;
    QPushButton *m_parentTask = nullptr;
    QLabel *m_creationDate = nullptr;
    TaskClipView *m_messageAndFilesView = nullptr;
    TaskChatPane *m_chat = nullptr;
    // The task the chat was told to show last (none: it waits for the task being opened).
    std::optional<QString> m_chatTask = QString();
    QPointer<MSDPopover> m_popover;
    // The task or selection the open picker answers for.
    std::optional<QStringList> m_pickerKey;
    QList<menuItem> m_lastMenu;
    // The description of a task being read holds what is typed into it until it shows the task.
    HeldKeyboard *m_commentKeyboard = nullptr;
};

} // namespace velmora
