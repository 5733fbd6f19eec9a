#pragma once

#include "Core/TaskCache/ScreenStateProvider.h"
#include "Core/TaskCache/ScreenStateSnapshot.h"
#include "ViewControllers/Base/BaseMVC.h"
#include "ViewControllers/Main/MainPanes.h"

#include "Controls/menuItem.h"

#include <QPixmap>
#include <QPointer>

#include <optional>

class QMenu;
class QStackedLayout;
class QVBoxLayout;

namespace velmora {

class MainRouting;
class SDTaskListCellData;

// The main window's content: the navigator on the left, the task list (or a board) in the
// middle and, stacked in the right pane, the task panel, the card panel and the day planner.
// Other screens reach the panes and open their popup menus through shared().
//
// Right pane: closed (the closed width applies, rightViewIsOpened() false) or open (the open
// width applies, true). showRightView() and boardShowRightView() open it, boardHideRightView()
// closes it to width 0, hideRightView() only drops the selection and keeps the width. The day
// planner shows exactly while the task panel's main box is hidden.
//
// The content is the sync's view of the screens (ScreenStateProvider): it installs itself in
// ScreenStateMonitor::shared() when it loads and forwards to the parts the screens set: the task
// list's rows and rebuild, the board view's board and reload, the task panel's tasks and reload.
// A part whose owner is gone counts as absent.
//
// Thread: GUI thread.
class MainMVC : public BaseMVC, public ScreenStateProvider
{
    Q_OBJECT

public:
    // What the content asks of the task list on screen.
    struct TaskListPart
    {
        QPointer<QObject> owner;
        std::function<ScreenStateSnapshot::TaskList()> screenState;
        std::function<void()> recreateTaskListIfNeed;
        std::function<void()> updatePlaceholderIfNeeded;
        // Fills a menu with the list's commands (the toolbar's task-list menu).
        std::function<void(QMenu &menu)> fillListMenu;
        // The list has a top-level task (the board's column asks).
        std::function<bool()> hasTopLevelTasks;
        // Adds a subtask, named in place, to the task open in the task panel when the list shows
        // it as a top-level row (the toolbar's command).
        std::function<void()> addSubTaskToOpenTask;
    };
    // What the content asks of the board view.
    struct BoardPart
    {
        QPointer<QObject> owner;
        std::function<std::optional<QString>()> boardUid;
        std::function<void()> recreateBoard;
    };
    // What the content asks of the task panel.
    struct TaskPanelPart
    {
        QPointer<QObject> owner;
        std::function<QSet<QString>()> taskUids;
        std::function<void()> reloadTaskPanel;
    };

    // One of the right pane's two widths; exactly one is active once the pane was opened or
    // closed.
    struct WidthConstraint
    {
        int constant = 0;
        bool active = false;
    };

    static constexpr int kLeftPaneWidth = 260;
    static constexpr int kRightPaneOpenWidth = 360;
    static constexpr int kMinimumMiddleWidth = 320;
    static constexpr int kDefaultMenuWidth = 170;

    explicit MainMVC(QWidget *parent = nullptr);
    ~MainMVC() override;

    // The main content on screen; null while no main window has loaded one (nothing is made on
    // a read, so a caller never gets an instance without panes).
    static MainMVC *shared();

    // The screens the panes show; set before the main window is made.
    static void setPanes(MainPanes panes);
    static const MainPanes &panes();

    // Where links and notification clicks are routed; null until the screens install theirs.
    // Not owned.
    static MainRouting *routing();
    static void setRouting(MainRouting *routing);

    void viewDidLoad() override;

    QWidget *leftView() const { return m_leftView; }
    QWidget *middleView() const { return m_middleView; }
    QWidget *rightView() const { return m_rightView; }
    QWidget *navigatorView() const { return m_navigator; }
    QWidget *taskListView() const { return m_taskList; }
    QWidget *boardView() const { return m_board; }
    QWidget *taskPanelView() const { return m_taskPanel; }
    // The card panel, made now if it was not yet (it is made when first shown).
    QWidget *cardPanelView();
    QWidget *diaryView() const { return m_diary; }

    const WidthConstraint &constraintRightViewLessWidth() const { return m_lessWidth; }
    const WidthConstraint &constraintRightViewGreaterWidth() const { return m_greaterWidth; }
    // The right pane's width as laid out now.
    int rightViewWidth() const;
    bool rightViewIsOpened() const { return m_rightViewIsOpened; }

    // The picture behind the panes; a null pixmap shows the window colour. It replaces a
    // picture still being decoded.
    void setBackgroundImage(const QPixmap &picture);
    const QPixmap &backgroundImage() const { return m_background; }
    // Shows the picture of `file` once a worker has decoded it; until then what shows stays. A
    // file that does not decode shows nothing, or keeps what shows with `keepOnFailure`. A later
    // picture or load wins over this one.
    void loadBackgroundImage(const QString &file, bool keepOnFailure);
    // Shows the picture of `file` chosen by the user and stores it as a PNG at `storedFile`,
    // both once a worker has decoded and encoded it; then `done(true)` runs. The stored file is
    // replaced whole or not at all. A file that does not decode keeps what shows and what is
    // stored, and `done(false)` runs. A later picture or load wins: this one's result is dropped,
    // `done` does not run and the stored file stays as the later choice left it.
    void chooseBackgroundImage(const QString &file, const QString &storedFile,
        std::function<void(bool decoded)> done);
    // A picture is being decoded.
    bool backgroundLoading() const { return m_backgroundLoading; }

    void showRightView(const std::shared_ptr<SDTaskListCellData> &cellData);
    void hideRightView();
    void boardShowRightView();
    void boardHideRightView();
    void didSelectTask(const std::shared_ptr<SDTaskListCellData> &cellData);

    // The middle pane shows the board (true) or the task list.
    void showBoardInMiddle(bool board);
    bool boardInMiddle() const;

    // The task panel reports whether its main box shows; the day planner shows while it does not.
    void setTaskPanelMainBoxVisible(bool visible);
    bool taskPanelMainBoxVisible() const { return m_taskMainBoxVisible; }

    // Shows a popup menu of `items`; each call makes a new menu and leaves earlier ones alone.
    // Without `qWindow` the menu floats over this content's window; `qWindow` needs `qView`.
    void openMenuWithItems(const QList<menuItem> &items, QWidget *qWindow, QWidget *qView,
        QWidget *sender, int widthMenu = kDefaultMenuWidth,
        std::optional<QPoint> locationPoint = std::nullopt);

    // Called by the task list when the right pane's opening changes its row widths.
    std::function<void()> tableViewResize;

    // ---- the screens' parts ----
    void setTaskListPart(TaskListPart part);
    void setBoardPart(BoardPart part);
    void setTaskPanelPart(TaskPanelPart part);
    // The toolbar's task-list menu: the list's own commands, or only show/hide finished tasks
    // while no task list is set.
    void fillTaskListMenu(QMenu &menu);
    // The toolbar's add-subtask command; nothing without a task list.
    void addSubTaskToOpenTask();
    // A background choice changed: the task list shows or hides its placeholder.
    void updatePlaceholderIfNeeded();
    bool taskListHasTasks() const;
    // What the screens show changed: the sync's change collector takes a new snapshot.
    static void refreshScreenState();

    // ---- ScreenStateProvider ----
    ScreenStateSnapshot screenState() const override;
    void recreateBoard() override;
    void reloadTaskPanel() override;
    void recreateTaskListIfNeed() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupPanes();
    // The kept-edits strip floats over the foot of the middle pane, as wide as the pane.
    void placeKeptEdits();
    void applyRightWidth();
    QWidget *makePane(const MainPanes::Factory &factory, const QString &name);

    QPixmap m_background;
    quint64 m_backgroundGeneration = 0;
    bool m_backgroundLoading = false;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_leftView = nullptr;
    QWidget *m_middleView = nullptr;
    QWidget *m_rightView = nullptr;
    QStackedLayout *m_middleStack = nullptr;
    QPointer<QWidget> m_navigator;
    QPointer<QWidget> m_taskList;
    QPointer<QWidget> m_board;
    QPointer<QWidget> m_taskPanel;
    // The card panel's place in the right pane, and the panel once made.
    QWidget *m_cardPanelPlace = nullptr;
    QPointer<QWidget> m_cardPanel;
    QPointer<QWidget> m_diary;
    QPointer<QWidget> m_keptEdits;
    WidthConstraint m_lessWidth { kRightPaneOpenWidth, true };
    WidthConstraint m_greaterWidth { kRightPaneOpenWidth, false };
    TaskListPart m_taskListPart;
    BoardPart m_boardPart;
    TaskPanelPart m_taskPanelPart;
    bool m_rightViewIsOpened = false;
    bool m_taskMainBoxVisible = false;
    bool m_loaded = false;
};

} // namespace velmora
