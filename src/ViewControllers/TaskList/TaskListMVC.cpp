/*
 * Builds and wires the task list screen: a header (list image, title, member photos, search field,
 * list menu), the inline new-task row, and the outline with a placeholder laid over it.
 * TaskListMVC owns a TaskListLogic and only forwards to it. Outline signals, menu actions and keys
 * call the logic, and the logic's signals (list switch, title override, installed rows,
 * placeholder, avatars, edit requests) redraw the widgets. Typed text from the in-place title
 * editor and the new-task row is ended through endTyping on quit and in the destructor. The status
 * pick list appears only once the logic has read the task, and it is guarded by a QPointer in case
 * the screen is gone by then.
 */
#include "ViewControllers/TaskList/TaskListMVC.h"

#include "Controls/CustomMenu.h"
#include "Controls/CustomSearchField.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDPopover.h"
#include "Controls/ResourceImages.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/SDStatusSelectView.h"
#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDPlaceholderCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListIcons.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace velmora {

using namespace TaskListConstants;

namespace {

// The screen constructed last. The QPointer turns null once that screen is destroyed, so current()
// returns null instead of a dangling pointer.
QPointer<TaskListMVC> &currentScreen()
{
    static QPointer<TaskListMVC> screen;
    return screen;
}

// Tint for the header's icons, the same white the title label's style sheet uses.
const QColor kHeaderInk(Qt::white);

// A flat 30x30 button with an 18-point icon tinted in the header ink. The caller places it in its
// layout.
QToolButton *headerButton(const QString &name, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TaskListIcons::icon(icon, 18, kHeaderInk));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(30, 30);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Drawn for the screen the label is on: `ratio` device pixels to a point.
QPixmap roundedPhoto(const QImage &photo, int size, int radius, qreal ratio,
    const QColor &border = {}, int borderWidth = 0)
{
    // The pixmap is sized in device pixels and rounded up, while painting below is in points
    // because of the ratio set next. For example, size 28 at ratio 1.5 gives a 42-pixel side.
    const int side = qCeil(size * ratio);
    QPixmap out(side, side);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    // A missing photo still takes its slot, as a translucent white rounded square.
    if (photo.isNull()) {
        p.fillPath(clip, QColor(255, 255, 255, 180));
    } else {
        p.setClipPath(clip);
        p.drawImage(QRectF(0, 0, size, size), photo);
        // Clipping is dropped before the border so that the clip path does not cut off the
        // stroke's outer half.
        p.setClipping(false);
    }
    if (borderWidth > 0)
        p.strokePath(clip, QPen(border, borderWidth));
    return out;
}

// The outline and the placeholder over it, one filling the other.
class OutlineArea : public QWidget
{
public:
    using QWidget::QWidget;
    // Both are set by build() and are children of this area. Neither is owned by a layout.
    QWidget *outline = nullptr;
    QWidget *overlay = nullptr;

protected:
    // Both children get the whole area, so the placeholder covers the outline exactly. A layout
    // would stack them instead.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (outline)
            outline->setGeometry(rect());
        if (overlay)
            overlay->setGeometry(rect());
    }
};

} // namespace

// The initializer creates the logic before build(), because build hands the logic's model,
// selection and slots to the widgets.
TaskListMVC::TaskListMVC(TaskListServices services, QWidget *parent)
    : BaseMVC(parent)
    , m_logic(std::make_unique<TaskListLogic>(std::move(services)))
{
    setObjectName(QStringLiteral("TaskListMVC"));
    // Widgets are connected before the wizard setup, so any signal it emits already reaches them.
    build();
    currentScreen() = this;
    m_logic->setupStartUpWizard();
}

TaskListMVC::~TaskListMVC()
{
    // What is typed in place or in the new-task row goes to its task or list while everything
    // it needs is still here; then the rows report to nothing more.
    endTyping(TypingSession::Cause::Quit);
    m_inlineRow->inlineTaskCellData = nullptr;
    m_titleEditor->onEnd = nullptr;
    m_titleEditor->onCancel = nullptr;
    // The outline goes before the logic that owns its model and selection.
    delete m_outline;
    m_outline = nullptr;
}

// Null when no screen exists or the last one built has been destroyed.
TaskListMVC *TaskListMVC::current()
{
    return currentScreen().data();
}

void TaskListMVC::viewDidLoad()
{
    BaseMVC::viewDidLoad();
}

void TaskListMVC::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 0);
    column->setSpacing(8);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(kHeaderHeight);
    buildHeader(header);
    column->addWidget(header);

    // m_inlineData is a member of this screen, and the row keeps its address. The destructor
    // clears that pointer before the member goes away.
    m_inlineRow = new InlineCellView(this);
    m_inlineData.inlineCellView = m_inlineRow;
    m_inlineData.taskListMVC = m_logic.get();
    m_inlineRow->inlineTaskCellData = &m_inlineData;
    column->addWidget(m_inlineRow);

    auto *area = new OutlineArea(this);
    // The outline shares the logic's model and selection model, so a selection set by the logic is
    // what the outline shows. This sharing is why the destructor deletes the outline before the
    // logic.
    m_outline = new SDTaskListView(area);
    m_outline->setModel(&m_logic->model());
    m_outline->setSelectionModel(m_logic->tree().selectionModel());
    // It starts hidden. updatePlaceholder() shows it only when the logic says so.
    m_placeholder = new SDPlaceholderCellView(area);
    m_placeholder->hide();
    area->outline = m_outline;
    area->overlay = m_placeholder;
    column->addWidget(area, 1);

    m_titleEditor = new TaskListTitleEditor(*m_outline);

    // Built once. contextMenu() finds these actions by object name to show or hide them, so the
    // names here must match the keys used there.
    m_contextMenu = new CustomMenu(QString(), this);
    m_contextMenu->setObjectName(QStringLiteral("outlineMenu"));
    m_contextMenu->addAction(SDLoc::STR_COPY_TASKNAME(), m_logic.get(),
        &TaskListLogic::tableViewEditItemClicked)->setObjectName(QStringLiteral("STR_COPY_TASKNAME"));
    m_contextMenu->addAction(SDLoc::STR_COPY(), m_logic.get(), &TaskListLogic::copy)
        ->setObjectName(QStringLiteral("STR_COPY"));
    m_contextMenu->addAction(SDLoc::STR_CUT(), m_logic.get(), &TaskListLogic::cut)
        ->setObjectName(QStringLiteral("STR_CUT"));
    m_contextMenu->addAction(SDLoc::STR_PASTE(), m_logic.get(), &TaskListLogic::paste)
        ->setObjectName(QStringLiteral("STR_PASTE"));
    m_contextMenu->addAction(SDLoc::STR_DELETE(), m_logic.get(),
        &TaskListLogic::tableViewDeleteItemClicked)->setObjectName(QStringLiteral("STR_DELETE"));

    TaskListLogic *logic = m_logic.get();
    // The menu is asked for on each opening, so its rows reflect the selection at that moment.
    m_outline->contextMenuProvider = [this] { return contextMenu(); };
    m_outline->onDidResize = [](SDTaskListView *) {};
    connect(m_outline, &SDTaskListView::foldingChanged, logic, &TaskListLogic::setCollapsed);
    connect(m_outline, &SDTaskListView::statusClicked, this, &TaskListMVC::statusSelectMenu);
    connect(m_outline, &SDTaskListView::addSubtaskClicked, logic,
        &TaskListLogic::tableViewAddSubTaskItemClicked);
    // Delete acts on the selection, so the clicked row is made the only selection first (addSelect
    // false).
    connect(m_outline, &SDTaskListView::removeClicked, this, [logic](const QString &uid) {
        logic->findTaskForSelect(uid, false);
        logic->tableViewDeleteItemClicked();
    });
    // A new row menu is built for each click and deletes itself once closed.
    connect(m_outline, &SDTaskListView::settingsClicked, this,
        [this](const QString &uid, const QPoint &at) {
            CustomMenu *menu = buildRowMenu(uid);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
    connect(m_outline, &SDTaskListView::titleDoubleClicked, logic, &TaskListLogic::startRename);

    m_inlineRow->listHasRows = [logic] { return logic->hasTopLevelTasks(); };
    // Selects the row at index 0 only when a row is found there, then hands the keyboard to the
    // outline.
    m_inlineRow->selectFirstRow = [this, logic] {
        const QModelIndex first = logic->model().index(0, 0);
        if (const TaskListRow *row = logic->model().rowAt(first))
            logic->findTaskForSelect(row->uid(), false);
        m_outline->setFocus(Qt::OtherFocusReason);
    };

    m_titleEditor->onEnd = [logic](const TypingSession::End &end) {
        // The end's serial is passed on so the logic can order several ends of the same title.
        logic->titleEditingEnded(end.uid, end.text, end.serial);
    };
    m_titleEditor->onCancel = [logic](const QString &uid) { logic->titleEditingCancelled(uid); };
    // Quitting while a title is typed in place or a new task is typed stores it, as leaving the
    // field would.
    WriteDrain::shared().addFlush(this, [this] { endTyping(TypingSession::Cause::Quit); });

    // On a list switch, a header override from the old list is dropped and the in-place edit is
    // let go. The inline row is pointed at the new list, and the header and scroll position are
    // reset.
    connect(logic, &TaskListLogic::listChanged, this, [this] {
        m_titleOverride.reset();
        // What is typed goes to the task or the list it was typed for.
        m_titleEditor->abandon();
        m_inlineRow->showList(m_logic->dataSource());
        updateHeader();
        m_outline->scrollToTop();
    });
    connect(logic, &TaskListLogic::titleOverride, this, [this](const QString &title) {
        // Kept until the next listChanged resets it.
        m_titleOverride = title;
        updateHeader();
    });
    connect(logic, &TaskListLogic::rowsInstalled, this, &TaskListMVC::rowsInstalled);
    connect(logic, &TaskListLogic::placeholderChanged, this, &TaskListMVC::updatePlaceholder);
    connect(logic, &TaskListLogic::avatarsChanged, this, &TaskListMVC::updateAvatars);
    connect(logic, &TaskListLogic::editTitleRequested, this, &TaskListMVC::beginTitleEdit);
    connect(logic, &TaskListLogic::titleEditingFinished, this, [this] {
        m_outline->viewport()->update();
    });
    // The callback holds a QPointer to the row, so once the row is destroyed it returns false
    // instead of touching it.
    logic->putBackNewTask = [row = QPointer<InlineCellView>(m_inlineRow)](const QString &name) {
        return row && row->restoreText(name);
    };

    installShortcuts();
    updateHeader();
}

void TaskListMVC::buildHeader(QWidget *header)
{
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    m_titleImage = new QLabel(header);
    m_titleImage->setObjectName(QStringLiteral("titleImage"));
    m_titleImage->setFixedSize(28, 28);
    row->addWidget(m_titleImage);
    m_titleLabel = new QLabel(header);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Plain text, so a list name that looks like markup shows exactly as typed.
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_titleLabel);

    // The photo labels are placed by hand inside this strip, not by a layout. The strip stays
    // hidden until updateAvatars() has photos to show.
    m_avatars = new QWidget(header);
    m_avatars->setObjectName(QStringLiteral("view_access_avatars"));
    m_avatars->setFixedHeight(kAvatarSize);
    m_avatars->hide();
    row->addWidget(m_avatars);
    row->addStretch(1);

    m_searchButton = headerButton(QStringLiteral("searchButton"), QStringLiteral("searchIcon"), header);
    row->addWidget(m_searchButton);
    m_searchField = new CustomSearchField(header);
    m_searchField->setObjectName(QStringLiteral("sf_searchField"));
    m_searchField->setPlaceholderText(SDLoc::STR_SEARCH() + QStringLiteral("..."));
    // The field starts collapsed to zero width and disabled. updateSearchField() animates its
    // maximum width open and closed.
    m_searchField->setMaximumWidth(0);
    m_searchField->setMinimumWidth(0);
    m_searchField->setEnabled(false);
    row->addWidget(m_searchField);
    m_menuButton = headerButton(QStringLiteral("b_menuTaskList"), QStringLiteral("menu"), header);
    row->addWidget(m_menuButton);

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("listMenu"));

    connect(m_searchButton, &QToolButton::clicked, this, [this] { updateSearchField(true); });
    connect(m_menuButton, &QToolButton::clicked, this, &TaskListMVC::openMenuTaskList);
    // Collapsing happens only while the field is open (enabled), so losing focus during the
    // closing animation does not start it again.
    m_searchField->resignResponder = [this] {
        if (m_searchField->isEnabled())
            updateSearchField(false);
    };
    // Return searches only while the field is open.
    m_searchField->keyReturnResponder = [this] {
        if (m_searchField->isEnabled())
            m_logic->search(m_searchField->text());
    };
    // The field's own clear button empties it; clearing leaves the search list shown.
}

void TaskListMVC::installShortcuts()
{
    // The standard edit commands reach the list while its outline has the keyboard; the outline
    // takes their keys before the tree's own copy of the current row's text.
    TaskListLogic *logic = m_logic.get();
    m_outline->hotKeysEvent = [logic](QKeyEvent *event) {
        if (event->matches(QKeySequence::Copy)) {
            logic->copy();
            return true;
        }
        if (event->matches(QKeySequence::Cut)) {
            logic->cut();
            return true;
        }
        if (event->matches(QKeySequence::Paste)) {
            logic->paste();
            return true;
        }
        // Any other key goes to the logic. Its result tells the outline whether the key was used.
        return logic->keyDown(event->key(), event->modifiers(), event->text());
    };
}

void TaskListMVC::setDataSource(std::shared_ptr<SDTaskListDataSource> list)
{
    // A list chosen elsewhere (the navigator, a link) replaces a search: its text goes too.
    m_searchField->clear();
    if (m_searchActive)
        updateSearchField(false);
    // The ratio is set before the list, because the next list's photos are cut at it.
    m_logic->setAvatarPixelRatio(devicePixelRatioF());
    m_logic->setDataSource(std::move(list));
}

void TaskListMVC::updateHeader()
{
    // An override from the logic (a new day, a rename) wins over the list's own title.
    m_titleLabel->setText(m_titleOverride.value_or(m_logic->title()));
    const SDDataSourceIcon icon = m_logic->icon();
    // A list of a person shows their photo with 8-point rounded corners and a 2-point border: red
    // for assigned to me, green for orders from me, grey for other sections. Other lists show a
    // square image, a named icon tinted white, or nothing.
    const auto *user = dynamic_cast<const SDDataSourceFromUser *>(m_logic->dataSource().get());
    if (user) {
        QColor border = neutralGrey();
        if (user->type() == USERS_NAVIGATION_SECTION::ASSIGNED_TO_ME)
            border = assignedRed();
        else if (user->type() == USERS_NAVIGATION_SECTION::ORDERS_FROM_ME)
            border = ordersGreen();
        m_titleImage->setPixmap(roundedPhoto(icon.image, 28, 8, m_titleImage->devicePixelRatioF(), border, 2));
    } else if (icon.hasImage()) {
        m_titleImage->setPixmap(roundedPhoto(icon.image, 28, 0, m_titleImage->devicePixelRatioF()));
    } else if (!icon.name.isEmpty()) {
        m_titleImage->setPixmap(TaskListIcons::icon(icon.name, 28, kHeaderInk).pixmap(28, 28));
    } else {
        m_titleImage->clear();
    }
    // The new-task row shows only for lists that accept new tasks.
    const bool inlineShown = m_logic->canAddTasks();
    m_inlineRow->setVisible(inlineShown);
}

void TaskListMVC::updateAvatars()
{
    // The old photo labels are deleted on every update. Only direct child labels are removed.
    qDeleteAll(m_avatars->findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
    const std::vector<TaskListLogic::Avatar> &avatars = m_logic->avatars();
    if (avatars.empty()) {
        m_avatars->hide();
        return;
    }
    // Photos go left to right from kAvatarFirstX, kAvatarStep apart. The strip's width comes from
    // the logic: three photos give 35 × 3 + 3 = 108.
    int x = kAvatarFirstX;
    for (const TaskListLogic::Avatar &avatar : avatars) {
        auto *photo = new QLabel(m_avatars);
        photo->setGeometry(x, 0, kAvatarSize, kAvatarSize);
        photo->setPixmap(roundedPhoto(avatar.photo, kAvatarSize, kAvatarRadius, photo->devicePixelRatioF()));
        photo->setToolTip(avatar.title);
        photo->show();
        x += kAvatarStep;
    }
    m_avatars->setFixedWidth(m_logic->avatarStripWidth());
    m_avatars->show();
}

void TaskListMVC::updatePlaceholder()
{
    const TaskListLogic::Placeholder &p = m_logic->placeholder();
    m_placeholder->reloadPlaceholder(p.image, p.title, p.lines);
    m_placeholder->setVisible(!p.hidden);
    // Raised so the placeholder stays above the outline that shares its area.
    m_placeholder->raise();
}

void TaskListMVC::endTyping(TypingSession::Cause cause)
{
    // The title editor commits before the inline row saves, so both typed texts are handed to the
    // logic.
    m_titleEditor->commit();
    m_inlineRow->saveTaskAction(cause);
}

void TaskListMVC::rowsInstalled()
{
    // Newly installed rows take their stored folding again. An open title editor then follows its
    // row to the row's new place.
    m_outline->followStoredFolding();
    if (m_titleEditor->editingUid())
        m_titleEditor->follow();
}

void TaskListMVC::beginTitleEdit(const QString &uid)
{
    // The model is made to load rows up to the task, so rowOf can find a row not scrolled to yet.
    // If there is still no row, or the editor will not start, the logic is told the edit was
    // cancelled so its editing state ends.
    m_logic->model().fetchThrough(uid);
    const TaskListRow *row = m_logic->model().rowOf(uid);
    if (!row || !m_titleEditor->begin(uid, row->item.name))
        m_logic->titleEditingCancelled(uid);
}

// ---- menus ----

void TaskListMVC::fillListMenu(QMenu &menu)
{
    // The menu is rebuilt on each opening, so the first row's text matches whether finished tasks
    // are shown now.
    menu.clear();
    TaskListLogic *logic = m_logic.get();
    menu.addAction(logic->completedTasksItemTitle(), logic,
        &TaskListLogic::showCompletedTasksItemMenuClicked)
        ->setObjectName(QStringLiteral("showCompletedTasks"));
    menu.addAction(SDLoc::STR_SORT_BY_TERM(), logic, &TaskListLogic::sortTermItemMenuClicked)
        ->setObjectName(QStringLiteral("sortByTerm"));
    menu.addAction(SDLoc::STR_SORT_BY_MARKER(), logic, &TaskListLogic::sortMarkerItemMenuClicked)
        ->setObjectName(QStringLiteral("sortByMarker"));
    menu.addAction(SDLoc::STR_SORT_BY_CREATION_DATE(), logic,
        &TaskListLogic::sortCreationDateItemMenuClicked)
        ->setObjectName(QStringLiteral("sortByCreationDate"));
    menu.addAction(SDLoc::STR_PRINT(), this, &TaskListMVC::printTableView)
        ->setObjectName(QStringLiteral("print"));
}

void TaskListMVC::openMenuTaskList()
{
    fillListMenu(*m_listMenu);
    // Opens just under the menu button, kMenuOffset lower.
    m_listMenu->popup(m_menuButton->mapToGlobal(
        QPoint(0, m_menuButton->height() + kMenuOffset)));
}

QMenu *TaskListMVC::contextMenu()
{
    // Each action is matched to its flag by object name. An action whose name is not listed keeps
    // its visibility.
    const TaskListLogic::ContextMenuRows rows = m_logic->contextMenuRows();
    for (QAction *action : m_contextMenu->actions()) {
        const QString key = action->objectName();
        if (key == QLatin1String("STR_PASTE"))
            action->setVisible(rows.paste);
        else if (key == QLatin1String("STR_CUT"))
            action->setVisible(rows.cut);
        else if (key == QLatin1String("STR_COPY"))
            action->setVisible(rows.copy);
        else if (key == QLatin1String("STR_DELETE"))
            action->setVisible(rows.remove);
        else if (key == QLatin1String("STR_COPY_TASKNAME"))
            action->setVisible(rows.copyTaskName);
    }
    return m_contextMenu;
}

CustomMenu *TaskListMVC::buildRowMenu(const QString &uid)
{
    // The actions work on the selection: the row becomes it first.
    m_logic->findTaskForSelect(uid, false);
    // The rows are read after the selection moved, so they describe this row.
    const TaskListLogic::HoverMenuRows rows = m_logic->hoverMenuRows(uid);
    auto *menu = new CustomMenu(QString(), this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    TaskListLogic *logic = m_logic.get();
    // Icons are tinted in the window text colour, unlike the white header icons.
    const QColor ink = palette().color(QPalette::WindowText);
    const auto add = [menu, &ink](const QString &key, const QString &text, const QString &image,
                         auto receiver, auto slot) {
        QAction *action = menu->addAction(TaskListIcons::icon(image, kHoverMenuIconSize, ink),
            QStringLiteral(" ") + text, receiver, slot);
        action->setObjectName(key);
    };
    // The four moves and their separator come and go together.
    if (rows.moves) {
        add(QStringLiteral("STR_UP"), SDLoc::STR_UP(), QStringLiteral("upTLM"), logic,
            [logic] { logic->moveSelected(TaskListLogic::Move::Up); });
        add(QStringLiteral("STR_DOWN"), SDLoc::STR_DOWN(), QStringLiteral("downTLM"), logic,
            [logic] { logic->moveSelected(TaskListLogic::Move::Down); });
        add(QStringLiteral("STR_LEFT"), SDLoc::STR_LEFT(), QStringLiteral("leftTLM"), logic,
            [logic] { logic->moveSelected(TaskListLogic::Move::Left); });
        add(QStringLiteral("STR_RIGHT"), SDLoc::STR_RIGHT(), QStringLiteral("rightTLM"), logic,
            [logic] { logic->moveSelected(TaskListLogic::Move::Right); });
        menu->addSeparator();
    }
    if (rows.tomorrow)
        add(QStringLiteral("STR_TOMORROW_TM"), SDLoc::STR_TOMORROW_TM(),
            QStringLiteral("tomorrowTLM"), logic, [logic] { logic->hoverTomorrow(); });
    // Copying the task's name is offered on every row.
    add(QStringLiteral("STR_COPY_TASKNAME"), SDLoc::STR_COPY_TASKNAME(), QStringLiteral("copyTLM"),
        logic, [logic] { logic->tableViewEditItemClicked(); });
    if (rows.paste)
        add(QStringLiteral("STR_PASTE"), SDLoc::STR_PASTE(), QStringLiteral("pasteTLM"), logic,
            [logic] { logic->paste(); });
    // Copy, cut and delete are shown together, only when the logic allows them for this row.
    if (rows.authorRows) {
        add(QStringLiteral("STR_COPY"), SDLoc::STR_COPY(), QStringLiteral("copyTLM"), logic,
            [logic] { logic->copy(); });
        add(QStringLiteral("STR_CUT"), SDLoc::STR_CUT(), QStringLiteral("cutTLM"), logic,
            [logic] { logic->cut(); });
        add(QStringLiteral("STR_DELETE"), SDLoc::STR_DELETE(), QStringLiteral("deleteTLM"), logic,
            [logic] { logic->tableViewDeleteItemClicked(); });
    }
    return menu;
}

std::vector<TaskListPrinter::Line> TaskListMVC::printLines() const
{
    // Each line pairs a row with its depth.
    std::vector<TaskListPrinter::Line> lines;
    // The whole list prints, also the rows not scrolled to yet.
    TaskListModel &model = m_logic->model();
    model.fetchAll();
    // Rows are walked in the order the outline gives through indexBelow, starting at the first
    // top-level row.
    for (QModelIndex index = model.index(0, 0); index.isValid();
         index = m_outline->indexBelow(index)) {
        int level = 0;
        // Depth is the number of ancestors: a top-level row is 0 and its subtask is 1.
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            ++level;
        lines.push_back({ model.rowAt(index), level });
    }
    return lines;
}

void TaskListMVC::printTableView()
{
    TaskListPrinter::printWithDialog(printLines(), this);
}

// ---- status ----

void TaskListMVC::statusSelectMenu(const QString &uid, const QRect &globalButton)
{
    // The logic answers later, after reading the task, so the callback checks the screen still
    // exists.
    QPointer<TaskListMVC> self(this);
    m_logic->statusSelectMenu(
        uid, [self, uid, globalButton](const Task &task, const TaskListEdits::Shown &shownRow) {
            if (!self)
                return;
            Task shown = task;
            // The count of statuses, taken before the picker is made, sets the picker's height.
            const int entries = int(shown.availableStatusesItems().size());
            auto *list = new SDStatusSelectView(shown);
            // The choice carries the row as it was clicked: chosen twice before the row shows the
            // first (a repeating task's next occurrence), or after a change made elsewhere, it is
            // refused and said so, never applied to what the person did not see.
            list->onSelect = [self, uid, shownRow](SelectViewMVC &picker) {
                // A pick with nothing selected, or one arriving after the screen is gone, is
                // ignored.
                if (!self || picker.selectedItems().empty())
                    return;
                const auto *item = dynamic_cast<const TaskStatusSelectViewItem *>(
                    picker.selectedItems().front().get());
                if (item)
                    self->m_logic->setStatus(uid, item->record.status, shownRow);
            };
            auto *popover = new MSDPopover(list, self->window());
            list->popover = popover;
            popover->setAttribute(Qt::WA_DeleteOnClose);
            // The popover sizes itself by its content: the list takes the pick list's size.
            list->setFixedSize(kStatusPickerWidth, statusPickerHeight(entries));
            // Below the button, from its left edge to the right: over the list, never over the
            // navigator beside it.
            popover->showAt(statusPickerAnchor(globalButton));
        });
}

QPoint TaskListMVC::statusPickerAnchor(const QRect &globalButton)
{
    // The point lies half the picker's width to the right of the button's left edge, plus the
    // popover's margin. Vertically it lies kStatusPickerGap below the button's bottom, minus the
    // popover's anchor distance.
    return QPoint(globalButton.left() + kStatusPickerWidth / 2 + MSDPopover::margin,
        globalButton.bottom() + kStatusPickerGap - MSDPopover::anchorDistance);
}

int TaskListMVC::statusPickerHeight(int entries)
{
    // No statuses falls back to a default row count. The height is one row height per entry,
    // capped at kStatusPickerMaxHeight.
    const int rows = entries > 0 ? entries : kStatusPickerDefaultRows;
    return std::min(kStatusPickerRowHeight * rows, kStatusPickerMaxHeight);
}

// ---- search ----

void TaskListMVC::updateSearchField(bool active)
{
    // The flag changes at once, while the button and the field are only enabled when the animation
    // ends.
    m_searchActive = active;
    // A running animation is stopped. It was started to delete itself when stopped, and the new
    // one begins from the current width, so reversing midway continues from where it stood.
    if (m_searchAnimation)
        m_searchAnimation->stop();
    auto *animation = new QPropertyAnimation(m_searchField, "maximumWidth", this);
    animation->setDuration(kSearchAnimationMs);
    animation->setStartValue(m_searchField->maximumWidth());
    animation->setEndValue(active ? kSearchOpenWidth : 0);
    m_searchAnimation = animation;
    QPointer<TaskListMVC> self(this);
    connect(animation, &QPropertyAnimation::finished, this, [self, active] {
        if (!self)
            return;
        // The minimum width is set only at the end, so the layout keeps the field open or closed
        // at its final width.
        self->m_searchField->setMinimumWidth(active ? kSearchOpenWidth : 0);
        self->m_searchButton->setEnabled(!active);
        self->m_searchField->setEnabled(active);
        // The focus change runs on a later pass of the event loop, after this handler returns, and
        // checks again that the screen still exists.
        QMetaObject::invokeMethod(
            self,
            [self, active] {
                if (!self)
                    return;
                if (active)
                    self->m_searchField->setFocus(Qt::OtherFocusReason);
                else
                    self->m_searchField->clearFocus();
            },
            Qt::QueuedConnection);
    });
    // The animation frees itself when it ends or is stopped.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velmora
