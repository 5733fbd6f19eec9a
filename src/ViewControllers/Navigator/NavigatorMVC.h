#pragma once

#include "Controls/menuItem.h"
#include "ViewControllers/Base/BaseMVC.h"
#include "ViewControllers/Calendar/SDCalendarViewCellNavigator.h"
#include "ViewControllers/Editors/NavigatorAccess.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"

#include <QPointer>

#include <functional>
#include <memory>

class QPushButton;

namespace velmora {

class MSDInformationMessageCell;
class MSDPopover;
class NavigatorDelegate;
class NavigatorModel;
class NavigatorTableView;
class SDCalendarViewCell;
class SDTaskListDataSource;

// The main window's left pane: the table of sections and rows (calendar row first, the banner
// while due), the add button under it, the editors' popover and the row menus. The rules live
// in NavigatorLogic; this widget shows its rows, forwards clicks, keys, menus and drops to it,
// and opens what it asks for: a list or a board in the middle pane, an editor in a popover.
//
// Other screens reach it only through the routing object and the hooks App installs; the
// editors reach it through NavigatorAccess, the calendar row through
// SDCalendarViewCellNavigator.
//
// Thread: GUI thread.
class NavigatorMVC : public BaseMVC, public NavigatorAccess, public SDCalendarViewCellNavigator
{
    Q_OBJECT

public:
    // What the navigator asks of the screens beside it; App sets each when its screen exists
    // (an unset one does nothing).
    struct ScreenHooks
    {
        // The task list shows this list, its search emptied.
        std::function<void(std::shared_ptr<SDTaskListDataSource> list)> showList;
        // The board view shows this board under this title.
        std::function<void(const QString &boardUid, const QString &name)> showBoard;
        // The board the board view shows; none when none.
        std::function<std::optional<QString>()> shownBoardUid;
        std::function<void()> clearShownBoard;
        // The board view reloads its board (after a card was moved or made by a drop).
        std::function<void()> recreateBoard;
        // A card of the board is being dragged (outlines the navigator's selected row).
        std::function<bool()> cardDragInProgress;
    };
    static ScreenHooks &screenHooks();

    struct Services
    {
        NavigatorLogic::Services logic;
        // Makes the editor for a request (the navigator shows it); null: nothing opens.
        std::function<SDViewControllerWithPopover *(const NavigatorLogic::EditorRequest &request,
            NavigatorAccess &navigator)>
            makeEditor;
        // The interface language for the calendar row; empty: the current one.
        QString localeName;
    };

    explicit NavigatorMVC(Services services, QWidget *parent = nullptr);
    ~NavigatorMVC() override;

    // The live navigator; null while none exists.
    static NavigatorMVC *shared();

    void viewDidLoad() override;
    // Starts refreshing (the first refresh selects Today).
    void start() { m_logic->start(); }

    NavigatorLogic &logic() { return *m_logic; }
    NavigatorModel *model() const { return m_model; }
    NavigatorTableView *tableView() const { return m_table; }
    NavigatorDelegate *delegate() const { return m_delegate; }
    SDCalendarViewCell *calendarCell() const { return m_calendarCell; }
    MSDInformationMessageCell *informationMessageCell() const { return m_bannerCell; }
    QPushButton *b_addMVC() const { return m_addButton; }
    MSDPopover *popover() const { return m_popover; }

    // The add button's menu (board, project, tag, marker, employee as registered).
    void buttonAddMVCDidClicked();
    QList<menuItem> addMenuItems();
    // Turns the calendar to the day's month and chooses the day (links, notification clicks).
    void selectDay(qint32 ordinalDayInEra);
    // The empty editor of a new project, marker or tag at the add button (the toolbar's
    // commands).
    void openNewEditor(NavigatorLogic::EditorRequest::Kind kind);

    // NavigatorAccess
    void showPopoverVC(SDViewControllerWithPopover &vc, QWidget *sender) override;
    void openRow(const QString &uid) override;
    void expandRow(int row) override;
    void reload() override;
    std::optional<int> selectedRowMenu() const override;
    QObject *callbackContext() override { return this; }

    // SDCalendarViewCellNavigator
    std::optional<std::pair<qint32, qint32>> calendarDayWindow() const override;
    void updateDaysIdForCalendar(qint32 first, qint32 last, bool hideCompletedTasks) override;
    bool hasTasksOnDay(qint32 day) const override;
    void selectTodaySection() override;
    void clearCurrentSelection() override;
    // A search shows its results: no row and no day of the calendar stays chosen.
    void clearSelectionForSearch();
    void showTasksOfDay(const QDate &day) override;
    void deselectAllRows() override;
    void reloadRows() override;
    bool isDraggingProject() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onRowsChanged();
    void syncViewSelection();
    void installRowWidgets();
    void open(const NavigatorLogic::Open &open);
    void showEditor(const NavigatorLogic::EditorRequest &request);
    // A popover of `vc` at `globalAnchor`: a sheet below the anchor's top left, an editor on
    // the anchor's right (kept inside the window).
    void showPopoverAt(SDViewControllerWithPopover &vc, const QRect &globalAnchor, bool sheet);
    void viewSelectionChanged();

    Services m_services;
    NavigatorLogic *m_logic = nullptr;
    NavigatorModel *m_model = nullptr;
    NavigatorTableView *m_table = nullptr;
    NavigatorDelegate *m_delegate = nullptr;
    SDCalendarViewCell *m_calendarCell = nullptr;
    MSDInformationMessageCell *m_bannerCell = nullptr;
    QPushButton *m_addButton = nullptr;
    QPointer<MSDPopover> m_popover;
    bool m_syncingSelection = false;
    bool m_modelChanging = false;
};

} // namespace velmora
