/*
 * The navigator pane's widget side: it puts a NavigatorLogic behind a table view through
 * NavigatorModel and NavigatorDelegate, places the calendar cell and the banner cell into the
 * first two rows as index widgets, and shows editors and the add menu in popovers. When the logic
 * announces new rows, the model takes them, then onRowsChanged reinstalls the widgets and copies
 * the logic's selection into the view. A click in the view goes the other way, into selectRow, and
 * the logic answers through onOpen and onEditor, which are routed to the screen hooks and MainMVC.
 * The flags m_modelChanging and m_syncingSelection keep selection moves made by the view itself
 * from reaching the logic.
 */
#include "ViewControllers/Navigator/NavigatorMVC.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/CustomMenu.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDNavigatorRowView.h"
#include "Controls/SDViewControllerWithPopover.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Calendar/SDCalendarViewCell.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Navigator/MSDInformationMessageCell.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"
#include "ViewControllers/Navigator/NavigatorDelegate.h"
#include "ViewControllers/Navigator/NavigatorIcons.h"
#include "ViewControllers/Navigator/NavigatorModel.h"
#include "ViewControllers/Navigator/NavigatorTableView.h"

#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// A QPointer, so once the last registered navigator is destroyed it reads as null and shared()
// returns null instead of a dangling pointer.
QPointer<NavigatorMVC> &sharedNavigatorInstance()
{
    static QPointer<NavigatorMVC> instance;
    return instance;
}

// Pixel sizes: the add bar's height, the add menu's width and the size of a non-sheet editor
// popover.
constexpr int kAddBarHeight = 40;
constexpr int kAddMenuWidth = 190;
constexpr int kPopoverWidth = 250;
constexpr int kPopoverHeight = 300;

// A 48 by 48 pixel image at device pixel ratio 2, so the icon is painted into 24 by 24 logical
// units and stays sharp on high-density screens.
QImage menuImage(const QString &name)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    NavigatorIcons::paint(painter, QRectF(0, 0, 24, 24), name, Qt::black);
    return image;
}

// Maps each add kind to the icon name its menu entry draws; a value outside the enum gives an
// empty name.
QString addImageName(NavigatorLogic::AddKind kind)
{
    switch (kind) {
    case NavigatorLogic::AddKind::Board: return QStringLiteral("boards_32");
    case NavigatorLogic::AddKind::Project: return QStringLiteral("project-24");
    case NavigatorLogic::AddKind::Tag: return QStringLiteral("tag_32");
    case NavigatorLogic::AddKind::Marker: return QStringLiteral("marker_32");
    case NavigatorLogic::AddKind::Employee: return QStringLiteral("new_emp_simple_32");
    }
    return {};
}

// Day 1 is 1 January of year 1, so day 2 is 2 January of year 1 and day 32 is 1 February; callers
// check isValid on the result.
QDate dateOfDayInEra(qint32 day)
{
    return QDate::fromJulianDay(QDate(1, 1, 1).toJulianDay() + day - 1);
}

} // namespace

// One static set shared by every navigator; each hook may be empty, so every use below checks it
// before calling.
NavigatorMVC::ScreenHooks &NavigatorMVC::screenHooks()
{
    static ScreenHooks hooks;
    return hooks;
}

NavigatorMVC *NavigatorMVC::shared()
{
    return sharedNavigatorInstance().data();
}

NavigatorMVC::NavigatorMVC(Services services, QWidget *parent)
    : BaseMVC(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("NavigatorMVC"));
    // The most recently constructed navigator becomes the one shared() returns.
    sharedNavigatorInstance() = this;
    // The logic formats dates in the pane's language unless its own services name one.
    if (m_services.logic.localeName.isEmpty())
        m_services.logic.localeName = m_services.localeName;

    m_logic = new NavigatorLogic(m_services.logic, this);
    // Connected before the model takes the rows: while it inserts and removes them, the view's
    // selection model may move its selection about, which is no user's choice.
    connect(m_logic, &NavigatorLogic::rowsChanged, this, [this] { m_modelChanging = true; });
    m_model = new NavigatorModel(*m_logic, this);
    m_table = new NavigatorTableView(this);
    m_table->verticalHeader()->setDefaultSectionSize(NavigatorConstants::rowHeight);
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->setNavigatorModel(m_model);
    m_delegate = new NavigatorDelegate(m_table);
    m_table->setItemDelegate(m_delegate);

    // Null clock and settings in the services fall back to the system clock and the shared
    // settings; the settings pointer is resolved again each time the calendar asks, not once here.
    const Clock &clock = m_services.logic.clock ? *m_services.logic.clock : Clock::system();
    SDUserDefaults *settings = m_services.logic.settings;
    const QString locale = m_services.localeName.isEmpty() ? SDLocalization::currentLocale()
                                                           : m_services.localeName;
    m_calendarCell = new SDCalendarViewCell(locale, clock, [settings] {
        return (settings ? *settings : SDUserDefaults::shared())
            .boolValue(SETTINGS_KEY::hideCompletedTasks);
    });
    // The calendar cell calls back through the calendar methods at the end of this class; the
    // destructor detaches it again.
    m_calendarCell->setNavigator(this);
    // Drawn once now: its first fill asks for the days with tasks around today.
    m_calendarCell->calendarView().updateData();

    m_addButton = new QPushButton(this);
    m_addButton->setObjectName(QStringLiteral("b_addMVC"));
    // The first word of "Add employee": the button only says "Add".
    const QStringList words = SDLocalization::localizedStringForKey(QStringLiteral("STR_ADD_EMPLOYEE"))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // value(0) gives an empty text when the localized string is empty rather than failing.
    m_addButton->setText(words.value(0));
    // 32 by 32 pixels at ratio 2: a 16 by 16 logical plus sign, drawn white.
    QPixmap plus(32, 32);
    plus.setDevicePixelRatio(2.0);
    plus.fill(Qt::transparent);
    {
        QPainter painter(&plus);
        NavigatorIcons::paint(painter, QRectF(0, 0, 16, 16), QStringLiteral("plus"), Qt::white);
    }
    m_addButton->setIcon(QIcon(plus));
    m_addButton->setFlat(true);
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-size: 14px; font-weight: bold; text-align: left; "
        "padding: 6px 10px; border: none; } QPushButton:hover { color: #FFF4E0; }"));
    connect(m_addButton, &QPushButton::clicked, this, &NavigatorMVC::buttonAddMVCDidClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table, 1);
    m_addButton->setFixedHeight(kAddBarHeight);
    layout->addWidget(m_addButton);

    // Connected after the model exists, so by the time this runs the model holds the new rows; it
    // also closes the m_modelChanging window opened by the earlier connection.
    connect(m_logic, &NavigatorLogic::rowsChanged, this, &NavigatorMVC::onRowsChanged);
    connect(m_logic, &NavigatorLogic::selectionChanged, this, &NavigatorMVC::syncViewSelection);
    connect(m_logic, &NavigatorLogic::calendarDaysChanged, this,
        [this] { m_calendarCell->calendarView().updateData(); });
    // Today's header was chosen: the calendar marks today and redraws.
    connect(m_logic, &NavigatorLogic::calendarToday, this, [this](const QDate &today) {
        SDCalendarView &calendar = m_calendarCell->calendarView();
        calendar.selectedDate = today;
        calendar.updateData();
    });
    connect(m_logic, &NavigatorLogic::calendarCleared, this, [this] {
        SDCalendarView &calendar = m_calendarCell->calendarView();
        calendar.selectedDate.reset();
        calendar.resetSelect();
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &NavigatorMVC::viewSelectionChanged);
    connect(m_table, &NavigatorTableView::arrowClicked, this,
        [this](int row) { m_logic->toggleCollapse(row); });
    connect(m_table, &NavigatorTableView::settingsClicked, this, [this](int row, const QRect &) {
        m_logic->showProperties(row);
    });
    m_logic->onOpen = [this](const NavigatorLogic::Open &what) { open(what); };
    m_logic->onEditor = [this](const NavigatorLogic::EditorRequest &r) { showEditor(r); };
    m_logic->shownBoardUid = [] {
        const ScreenHooks &hooks = screenHooks();
        return hooks.shownBoardUid ? hooks.shownBoardUid() : std::optional<QString>();
    };
    m_logic->clearShownBoard = [] {
        if (screenHooks().clearShownBoard)
            screenHooks().clearShownBoard();
    };
    m_logic->recreateBoard = [] {
        if (screenHooks().recreateBoard)
            screenHooks().recreateBoard();
    };
    // A row without entries gets no menu; otherwise the menu carries the row's title and one
    // action per entry.
    m_table->menuForRow = [this](int row) -> std::unique_ptr<CustomMenu> {
        const std::vector<NavigatorLogic::MenuEntry> entries = m_logic->menuForRow(row);
        if (entries.empty())
            return nullptr;
        const NavigatorLogic::Row *r = m_model->row(row);
        auto menu = std::make_unique<CustomMenu>(r ? r->title : QString());
        for (const NavigatorLogic::MenuEntry &entry : entries) {
            const NavigatorLogic::MenuEntry::Action action = entry.action;
            menu->addAction(entry.title, this, [this, action] {
                // The row is found again: a refresh may have moved it while the menu was open.
                if (const std::optional<int> at = m_logic->selectedRowMenu())
                    m_logic->triggerMenu(*at, action);
            });
        }
        return menu;
    };
    // The logic stops treating dropped uids as a project drag once the view's drag ends.
    m_table->dragEnded = [this] { m_logic->endDrag(); };
    // The selected row is outlined while a project of this navigator or a card of the board is
    // dragged.
    SDNavigatorRowView::setDragInProgressQuery([] {
        const NavigatorMVC *navigator = shared();
        if (navigator && navigator->m_logic->draggingProject())
            return true;
        return screenHooks().cardDragInProgress && screenHooks().cardDragInProgress();
    });

    // Installs the calendar and banner widgets and the selection for whatever rows the model
    // already holds before any refresh arrives.
    onRowsChanged();
}

NavigatorMVC::~NavigatorMVC()
{
    // Detached first, so the calendar cell never calls back into a navigator that is being
    // destroyed.
    if (m_calendarCell)
        m_calendarCell->setNavigator(nullptr);
    if (m_popover)
        m_popover->close();
}

void NavigatorMVC::viewDidLoad()
{
    BaseMVC::viewDidLoad();
    // The logic only starts observing changes and refreshing once the view is loaded, not at
    // construction.
    m_logic->start();
}

void NavigatorMVC::showEvent(QShowEvent *event)
{
    BaseMVC::showEvent(event);
    m_table->scrollToTop();
}

void NavigatorMVC::paintEvent(QPaintEvent *)
{
    // The pane is transparent: the main window's background shows between the tiles.
}

void NavigatorMVC::onRowsChanged()
{
    // Cleared before the sync below, so user selections reach the logic again from here on.
    m_modelChanging = false;
    installRowWidgets();
    syncViewSelection();
}

void NavigatorMVC::installRowWidgets()
{
    // Row 0 is the calendar; with no rows there is nowhere to put it.
    if (m_model->rowCount() == 0)
        return;
    const QModelIndex calendar = m_model->index(0, 0);
    // Set only when the view holds another widget there, so an unchanged calendar row keeps its
    // widget.
    if (m_table->indexWidget(calendar) != m_calendarCell)
        m_table->setIndexWidget(calendar, m_calendarCell);
    m_table->setRowHeight(0, NavigatorConstants::calendarRowHeight);

    const NavigatorLogic::Row *second = m_model->row(1);
    if (second && second->type == NavigatorLogic::Row::Type::Banner) {
        const QModelIndex index = m_model->index(1, 0);
        // The view deletes a row's widget with the row, so a banner shown again is a new one.
        if (!m_bannerCell || m_table->indexWidget(index) != m_bannerCell) {
            m_bannerCell = new MSDInformationMessageCell;
            connect(m_bannerCell, &MSDInformationMessageCell::clicked, this, [this] {
                if (m_logic->needPresentMessage())
                    m_logic->selectRow(1);
            });
            connect(m_bannerCell, &MSDInformationMessageCell::hideClicked, this,
                [this] { m_logic->hideBanner(); });
            m_table->setIndexWidget(index, m_bannerCell);
        }
        m_bannerCell->setText(second->title);
        // The link is read from the shared settings, not the services' settings; a missing value
        // gives the text "Error".
        m_bannerCell->link = SDUserDefaults::shared().stringValue(SETTINGS_KEY::offerLink)
                                 .value_or(QStringLiteral("Error"));
        // The banner's row grows with its text in the pane's font.
        m_table->setRowHeight(1, MSDInformationMessageCell::heightForText(second->title, font()));
    }
}

void NavigatorMVC::syncViewSelection()
{
    // Raised while the view's selection is set from here, so viewSelectionChanged ignores the
    // changes it causes.
    m_syncingSelection = true;
    const std::optional<int> selected = m_logic->selectedRow();
    QItemSelectionModel *selection = m_table->selectionModel();
    // A selected row at or beyond the model's row count is treated as no selection and the view is
    // cleared.
    if (selected && *selected < m_model->rowCount()) {
        const QModelIndex index = m_model->index(*selected, 0);
        // Left alone when already selected, so no extra selection signal goes out.
        if (!selection->isSelected(index))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else if (selection->hasSelection()) {
        selection->clearSelection();
    }
    m_syncingSelection = false;
}

void NavigatorMVC::viewSelectionChanged()
{
    // Changes made while syncing or while the model is swapping rows are not user choices.
    if (m_syncingSelection || m_modelChanging)
        return;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // An emptied view selection never clears the logic's selection; only a chosen row is passed
    // on.
    if (rows.isEmpty())
        return;
    const int row = rows.first().row();
    // Choosing the row the logic already holds does not open it a second time.
    if (m_logic->selectedRow() == row)
        return;
    m_logic->selectRow(row);
}

// A list goes to the showList hook and the middle pane leaves the board; a board goes to showBoard
// and the board is shown. Each step runs only when its hook or the main window exists.
void NavigatorMVC::open(const NavigatorLogic::Open &what)
{
    const ScreenHooks &hooks = screenHooks();
    MainMVC *main = MainMVC::shared();
    if (what.kind == NavigatorLogic::Open::Kind::List) {
        if (hooks.showList)
            hooks.showList(what.list);
        if (main)
            main->showBoardInMiddle(false);
        return;
    }
    if (hooks.showBoard)
        hooks.showBoard(what.boardUid, what.boardName);
    if (main)
        main->showBoardInMiddle(true);
}

void NavigatorMVC::showEditor(const NavigatorLogic::EditorRequest &request)
{
    // No editor factory or no editor for this request: nothing is shown.
    if (!m_services.makeEditor)
        return;
    SDViewControllerWithPopover *editor = m_services.makeEditor(request, *this);
    if (!editor)
        return;
    if (request.kind == NavigatorLogic::EditorRequest::Kind::Board) {
        // The board editor is a sheet: at the top of the main window, in its middle.
        QWidget *top = window();
        // Horizontally centred at the window's top: in a 1000 pixel wide window a 600 pixel editor
        // gets x = 200, mapped to global coordinates.
        const QPoint at = top->mapToGlobal(QPoint((top->width() - editor->width()) / 2, 0));
        showPopoverAt(*editor, QRect(at, QSize(1, 1)), true);
        return;
    }
    // An anchor row still in the model places the popover beside that row; -1 or a row gone since
    // the request falls through to the add button.
    if (request.anchorRow >= 0 && request.anchorRow < m_model->rowCount()) {
        const QRect row = m_table->visualRect(m_model->index(request.anchorRow, 0));
        showPopoverAt(*editor,
            QRect(m_table->viewport()->mapToGlobal(row.topLeft()), row.size()), false);
        return;
    }
    showPopoverVC(*editor, m_addButton);
}

void NavigatorMVC::openNewEditor(NavigatorLogic::EditorRequest::Kind kind)
{
    NavigatorLogic::EditorRequest request;
    request.kind = kind;
    showEditor(request);
}

void NavigatorMVC::showPopoverVC(SDViewControllerWithPopover &vc, QWidget *sender)
{
    // A null sender anchors at the add button.
    QWidget *anchor = sender ? sender : m_addButton;
    showPopoverAt(vc, QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()), false);
}

void NavigatorMVC::showPopoverAt(SDViewControllerWithPopover &vc, const QRect &globalAnchor, bool sheet)
{
    // Only one editor popover is open at a time; the earlier one closes first.
    if (m_popover)
        m_popover->close();
    // Editors open pickers and colour dialogs of their own: the Editor kind stays open for them.
    auto *popover = new MSDPopover(&vc, window(), MSDPopover::Kind::Editor);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    vc.popover = popover;
    // A sheet keeps the editor's own size; any other editor gets 250 by 300.
    const QSize size = sheet ? vc.size() : QSize(kPopoverWidth, kPopoverHeight);
    popover->setContentSize(size);
    m_popover = popover;
    if (!sheet) {
        popover->showBeside(globalAnchor);
        return;
    }
    // A popover is placed below the middle of its anchor point: the point that puts its top
    // left corner where asked.
    popover->showAt(globalAnchor.topLeft()
        + QPoint(size.width() / 2 + MSDPopover::margin, -MSDPopover::anchorDistance));
}

QList<menuItem> NavigatorMVC::addMenuItems()
{
    QList<menuItem> items;
    for (NavigatorLogic::AddKind kind : m_logic->addMenu()) {
        const QString title = SDLocalization::localizedStringForKey(NavigatorLogic::addTitleKey(kind));
        // Held weakly: an item chosen after the navigator is gone does nothing.
        QPointer<NavigatorMVC> self(this);
        items.append(menuItem(title, menuImage(addImageName(kind)), CELLSTYLE::CLASSIC, std::nullopt,
            [self, kind](const MenuSender &) {
                if (self)
                    self->m_logic->addMenuChosen(kind);
            },
            QPointer<QObject>(this), std::nullopt));
    }
    return items;
}

void NavigatorMVC::buttonAddMVCDidClicked()
{
    const QList<menuItem> items = addMenuItems();
    // An empty add menu shows nothing at all.
    if (items.isEmpty())
        return;
    if (MainMVC *main = MainMVC::shared()) {
        main->openMenuWithItems(items, nullptr, nullptr, m_addButton, kAddMenuWidth);
        return;
    }
    // Without the main content (a navigator on its own), the menu floats over this window.
    auto *container = new MSDMenuContainer;
    container->setItems(items);
    container->setMenuWidth(kAddMenuWidth);
    auto *popover = new MSDPopover(container, window());
    container->popover = popover;
    // This floating popover is deleted once it closes.
    connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
    popover->showOrClose(m_addButton, window(), this);
}

void NavigatorMVC::selectDay(qint32 ordinalDayInEra)
{
    // A day number that gives no valid date is ignored.
    const QDate day = dateOfDayInEra(ordinalDayInEra);
    if (!day.isValid())
        return;
    SDCalendarView &calendar = m_calendarCell->calendarView();
    // The day's month first: only a shown day can be chosen.
    calendar.setNewDisplayedDate(day);
    calendar.clickNeedDay(ordinalDayInEra);
}

// ---- NavigatorAccess --------------------------------------------------------------------------

void NavigatorMVC::openRow(const QString &uid)
{
    // No callback: the row opens when the logic finds it, after a refresh in flight if one is
    // running.
    m_logic->openRow(uid);
}

void NavigatorMVC::expandRow(int row)
{
    m_logic->expandRow(row);
}

void NavigatorMVC::reload()
{
    // Only asks: several requests close together give one refresh.
    m_logic->requestRefresh();
}

std::optional<int> NavigatorMVC::selectedRowMenu() const
{
    return m_logic->selectedRowMenu();
}

// ---- SDCalendarViewCellNavigator --------------------------------------------------------------

std::optional<std::pair<qint32, qint32>> NavigatorMVC::calendarDayWindow() const
{
    return m_logic->calendarDayWindow();
}

void NavigatorMVC::updateDaysIdForCalendar(qint32 first, qint32 last, bool hideCompletedTasks)
{
    m_logic->updateDaysIdForCalendar(first, last, hideCompletedTasks);
}

bool NavigatorMVC::hasTasksOnDay(qint32 day) const
{
    return m_logic->hasTasksOnDay(day);
}

void NavigatorMVC::selectTodaySection()
{
    // A day of the calendar, today included, leaves no navigator row selected.
    m_logic->clearCurrentSelection();
}

void NavigatorMVC::clearCurrentSelection()
{
    m_logic->clearCurrentSelection();
}

void NavigatorMVC::clearSelectionForSearch()
{
    m_logic->clearSelectionForSearch();
    // The view is brought in line at once with the cleared selection.
    syncViewSelection();
}

void NavigatorMVC::showTasksOfDay(const QDate &day)
{
    m_logic->showTasksOfDay(day);
}

void NavigatorMVC::deselectAllRows()
{
    m_logic->clearCurrentSelection();
    syncViewSelection();
}

void NavigatorMVC::reloadRows()
{
    // Repaints the visible rows only; no data is read again.
    m_table->viewport()->update();
}

bool NavigatorMVC::isDraggingProject() const
{
    return m_logic->draggingProject();
}

} // namespace velmora
