#pragma once

#include "Controls/TypingSession.h"
#include "ViewControllers/Base/BaseMVC.h"
#include "ViewControllers/TaskList/InlineTaskCellData.h"
#include "ViewControllers/TaskList/TaskListPrinter.h"
#include "ViewControllers/TaskList/TaskListServices.h"

#include <QPointer>

#include <memory>

class QLabel;
class QMenu;
class QPropertyAnimation;
class QToolButton;

namespace velmora {

class CustomMenu;
class CustomSearchField;
class InlineCellView;
class SDPlaceholderCellView;
class SDTaskListDataSource;
class SDTaskListView;
class TaskListLogic;
class TaskListTitleEditor;

// The middle pane's task list: the list's title and icon, the photos of a shared project, the
// search area and the list menu in the header; the inline new-task row; the outline of tasks
// and subtasks; the placeholder of an empty list. Its rules live in TaskListLogic; this widget
// lays them out and forwards input.
//
// GUI thread.
class TaskListMVC : public BaseMVC
{
    Q_OBJECT

public:
    explicit TaskListMVC(TaskListServices services, QWidget *parent = nullptr);
    ~TaskListMVC() override;

    // The live task list screen (the last one made that still exists).
    static TaskListMVC *current();

    TaskListLogic &logic() const { return *m_logic; }
    SDTaskListView *outlineView() const { return m_outline; }
    InlineCellView *middleInlineCellView() const { return m_inlineRow; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *titleImage() const { return m_titleImage; }
    CustomSearchField *searchField() const { return m_searchField; }
    QToolButton *searchButton() const { return m_searchButton; }
    QToolButton *menuButton() const { return m_menuButton; }
    QWidget *avatarsView() const { return m_avatars; }
    SDPlaceholderCellView *placeholderView() const { return m_placeholder; }
    TaskListTitleEditor *titleEditor() const { return m_titleEditor; }

    void setDataSource(std::shared_ptr<SDTaskListDataSource> list);

    // ---- menus ----
    // The list menu's commands (show/hide finished, three re-sorts, print), the first titled
    // for the setting now; the toolbar's menu offers the same through this.
    void fillListMenu(QMenu &menu);
    void openMenuTaskList();
    QMenu *listMenu() const { return m_listMenu; }
    // The outline's context menu, its rows shown or hidden for the selection now.
    QMenu *contextMenu();
    // A row's all-actions menu (the row becomes the selection first); owned by the caller.
    CustomMenu *buildRowMenu(const QString &uid);
    void printTableView();

    // ---- status ----
    // The status pick list of the row's task at the button.
    void statusSelectMenu(const QString &uid, const QRect &globalButton);
    // The pick list's height for `entries` statuses: 32 each, at most 240; a list without
    // entries counts six.
    static int statusPickerHeight(int entries);
    // Where the status pick list of a status button at `globalButton` is anchored (its top
    // centre, as MSDPopover::showAt takes it).
    static QPoint statusPickerAnchor(const QRect &globalButton);

    // ---- search ----
    void updateSearchField(bool active);
    bool searchActive() const { return m_searchActive; }

    // What printing prints: the rows shown (folded subtasks left out), with their levels.
    std::vector<TaskListPrinter::Line> printLines() const;

protected:
    void viewDidLoad() override;

private:
    void build();
    void buildHeader(QWidget *header);
    void updateHeader();
    void updateAvatars();
    void updatePlaceholder();
    void installShortcuts();
    void rowsInstalled();
    // Ends what is typed in place and in the new-task row: it goes to its task or list.
    void endTyping(TypingSession::Cause cause);
    void beginTitleEdit(const QString &uid);

    std::unique_ptr<TaskListLogic> m_logic;
    InlineTaskCellData m_inlineData;
    QLabel *m_titleImage = nullptr;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_avatars = nullptr;
    QToolButton *m_searchButton = nullptr;
    CustomSearchField *m_searchField = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_listMenu = nullptr;
    CustomMenu *m_contextMenu = nullptr;
    InlineCellView *m_inlineRow = nullptr;
    SDTaskListView *m_outline = nullptr;
    SDPlaceholderCellView *m_placeholder = nullptr;
    TaskListTitleEditor *m_titleEditor = nullptr;
    QPointer<QPropertyAnimation> m_searchAnimation;
    bool m_searchActive = false;
    std::optional<QString> m_titleOverride;
};

} // namespace velmora
