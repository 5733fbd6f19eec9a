/*
 * Lays out the main content as three panes in a row, under an optional strip, and fills them from
 * the installed factories, using an EmptyPane wherever a factory gives nothing. The shared
 * instance, the panes and the routing live in function-local statics. viewDidLoad builds the panes
 * once and registers the content with ScreenStateMonitor; the destructor unregisters it.
 * Background pictures are decoded on a worker pool and handed back through the application's event
 * queue, where a generation counter drops any result overtaken by a later set, load or choice. The
 * right pane's width comes from two WidthConstraint values, and screen-state calls go only to
 * parts whose owner is still alive.
 */
#include "ViewControllers/Main/MainMVC.h"

#include "Controls/ImageHelpers.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/ScreenStateMonitor.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "ViewControllers/Main/EmptyPane.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace velmora {

namespace {

// A QPointer, so shared() returns null once the content is destroyed, not a dangling pointer.
QPointer<MainMVC> &sharedInstance()
{
    static QPointer<MainMVC> instance;
    return instance;
}

MainRouting *&installedRouting()
{
    static MainRouting *routing = nullptr;
    return routing;
}

// Replaced whole by setPanes; setupPanes reads it once, and cardPanelView reads it again later
// when it first makes the card panel.
MainPanes &installedPanes()
{
    static MainPanes panes;
    return panes;
}

// Writes `image` as PNG to a new file in `target`'s folder; its path, or empty on failure (then
// nothing is left behind).
QString writeBesideFile(const QImage &image, const QString &target)
{
    const std::optional<QByteArray> data = ImageHelpers::png(image);
    if (!data)
        return {};
    // The XXXXXX template makes QTemporaryFile pick a unique name in the target's own folder, so
    // the later rename stays in one directory.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return {};
    // On a failed write, flush or fsync, auto-remove is still on, so the partial file is deleted
    // when `file` goes out of scope; fsync puts the bytes on disk before a rename can make them
    // the stored file.
    if (file.write(*data) != data->size() || !file.flush() || ::fsync(file.handle()) != 0)
        return {};
    // Keeps the file after `file` is destroyed; the GUI-thread callback then renames it into place
    // or removes it.
    file.setAutoRemove(false);
    return file.fileName();
}

// The object is either a one-element list (a task, or an invalid QVariant for none) or a null
// QVariant; the observer in setupPanes reads both "none" forms as no task.
void postOpenTasks(const QVariant &object)
{
    NotificationCenter::shared().post(QString(NotificationName::openTasks), object);
}

} // namespace

MainMVC::MainMVC(QWidget *parent)
    : BaseMVC(parent)
{
    setObjectName(QStringLiteral("MainMVC"));

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Stretch 1 gives the row all the height left over by a strip inserted above it.
    m_column->addLayout(row, 1);

    m_leftView = new QWidget(this);
    m_leftView->setObjectName(QStringLiteral("leftView"));
    m_leftView->setFixedWidth(kLeftPaneWidth);
    m_middleView = new QWidget(this);
    m_middleView->setObjectName(QStringLiteral("middleView"));
    m_middleView->setMinimumWidth(kMinimumMiddleWidth);
    m_rightView = new QWidget(this);
    m_rightView->setObjectName(QStringLiteral("rightView"));

    row->addWidget(m_leftView);
    // Only the middle pane stretches: the left pane has a fixed width and the right pane's width
    // is set by applyRightWidth.
    row->addWidget(m_middleView, 1);
    row->addWidget(m_rightView);
    // m_lessWidth starts active at the open width, so the right pane begins 360 px wide although
    // it counts as closed.
    applyRightWidth();
}

MainMVC::~MainMVC()
{
    VLOG_E(QStringLiteral("deinit MainMVC"));
    // Clears the provider only while it is still this content, so one installed later is not
    // removed.
    if (ScreenStateMonitor::shared().provider() == this)
        ScreenStateMonitor::shared().setProvider(nullptr);
}

MainMVC *MainMVC::shared()
{
    return sharedInstance().data();
}

void MainMVC::setPanes(MainPanes panes)
{
    installedPanes() = std::move(panes);
}

const MainPanes &MainMVC::panes()
{
    return installedPanes();
}

MainRouting *MainMVC::routing()
{
    return installedRouting();
}

void MainMVC::setRouting(MainRouting *routing)
{
    installedRouting() = routing;
}

void MainMVC::viewDidLoad()
{
    BaseMVC::viewDidLoad();
    // Set on every call; m_loaded keeps the panes from being built a second time.
    sharedInstance() = this;
    if (m_loaded)
        return;
    m_loaded = true;

    // A stored picture wins over the built-in one; a missing or broken file keeps the window
    // colour until the window controller applies the background setting.
    loadBackgroundImage(DataFolder::shared().backgroundPath(), true);

    setupPanes();
    // Posts an empty openTasks so the screens start with nothing selected; the width stays as the
    // constructor set it.
    hideRightView();
    // The sync's change collector sees the screens through this content from now on.
    ScreenStateMonitor::shared().setProvider(this);
}

QWidget *MainMVC::makePane(const MainPanes::Factory &factory, const QString &name)
{
    // An empty factory and a factory that returns null both give an EmptyPane carrying `name` as
    // its object name; the layout it is added to reparents it.
    QWidget *view = factory ? factory(*this) : nullptr;
    if (!view)
        view = new EmptyPane(name);
    return view;
}

void MainMVC::setupPanes()
{
    const MainPanes &screens = installedPanes();

    // Over the panes, not above them: a strip that came and went between the writes would make
    // every pane jump while the user works in it.
    if (screens.keptEdits)
        if (QWidget *strip = screens.keptEdits(*this)) {
            // The strip goes into no layout; placeKeptEdits positions it, and the filters on both
            // the strip and the middle pane re-place it whenever either one changes.
            m_keptEdits = strip;
            strip->installEventFilter(this);
            m_middleView->installEventFilter(this);
        }
    // The account still being loaded is a lasting state, not one of the moments between writes:
    // its strip takes its own row above the panes.
    if (screens.accountReload)
        if (QWidget *strip = screens.accountReload(*this))
            m_column->insertWidget(0, strip);

    m_taskList = makePane(screens.taskList, QStringLiteral("taskList"));
    m_board = makePane(screens.board, QStringLiteral("board"));
    // Only one of list and board shows at a time; the list shows first.
    m_middleStack = new QStackedLayout(m_middleView);
    m_middleStack->setContentsMargins(0, 0, 0, 0);
    m_middleStack->addWidget(m_taskList);
    m_middleStack->addWidget(m_board);
    m_middleStack->setCurrentWidget(m_taskList);

    m_navigator = makePane(screens.navigator, QStringLiteral("navigator"));
    auto *left = new QHBoxLayout(m_leftView);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(m_navigator);

    m_taskPanel = makePane(screens.taskPanel, QStringLiteral("taskPanel"));
    m_diary = makePane(screens.dayPlanner, QStringLiteral("dayPlanner"));
    // The card panel is made the first time a card is shown (cardPanelView()): a user of lists
    // alone never needs it, and making it with the rest held up the window's first paint.
    m_cardPanelPlace = new QWidget;
    m_cardPanelPlace->setObjectName(QStringLiteral("cardPanelPlace"));
    auto *cardPlace = new QVBoxLayout(m_cardPanelPlace);
    cardPlace->setContentsMargins(0, 0, 0, 0);

    // All three fill the pane; which one is seen is decided by their visibility alone.
    auto *right = new QStackedLayout(m_rightView);
    // In StackAll mode every child keeps its own visibility instead of only the current one
    // showing, so setVisible alone decides what covers what.
    right->setStackingMode(QStackedLayout::StackAll);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_cardPanelPlace);
    right->addWidget(m_taskPanel);
    right->addWidget(m_diary);
    // Raised so that, while both are visible, the day planner covers the task panel.
    m_diary->raise();
    // The main box starts hidden, so the day planner starts shown.
    m_diary->setVisible(!m_taskMainBoxVisible);

    // Without the task panel screen its main box follows the selection itself: shown for a task,
    // hidden when none is selected, as the panel would do.
    if (!screens.taskPanel) {
        NotificationCenter::shared().addObserver(QString(NotificationName::openTasks), this,
            [this](const Notification &notification) {
                const QVariantList list = notification.object.toList();
                // A selected task shows the main box and hides the day planner; a null object or
                // an invalid first entry does the opposite.
                const bool task = !list.isEmpty() && list.first().isValid();
                setTaskPanelMainBoxVisible(task);
            });
    }
    m_cardPanelPlace->setVisible(false);
    m_taskPanel->setVisible(true);
}

QWidget *MainMVC::cardPanelView()
{
    // m_cardPanelPlace is null before setupPanes, so a call made before then returns null instead
    // of making a panel with nowhere to go.
    if (!m_cardPanel && m_cardPanelPlace) {
        m_cardPanel = makePane(installedPanes().cardPanel, QStringLiteral("cardPanel"));
        m_cardPanelPlace->layout()->addWidget(m_cardPanel);
    }
    return m_cardPanel;
}

void MainMVC::applyRightWidth()
{
    // The greater width wins when active, then the lesser; with neither active the open width
    // applies. Example: boardHideRightView activates the lesser width with 0, giving 0 px;
    // showRightView activates the greater width, giving 360 px.
    const WidthConstraint &active = m_greaterWidth.active ? m_greaterWidth : m_lessWidth;
    m_rightView->setFixedWidth(active.active ? active.constant : kRightPaneOpenWidth);
    updateGeometry();
}

int MainMVC::rightViewWidth() const
{
    // applyRightWidth sets a fixed width, so the maximum already equals the set width before any
    // layout pass.
    return m_rightView->maximumWidth();
}

void MainMVC::setBackgroundImage(const QPixmap &picture)
{
    // Bumping the generation makes any pending load or choice drop its result when it arrives.
    ++m_backgroundGeneration;
    m_backgroundLoading = false;
    m_background = picture;
    update();
}

void MainMVC::loadBackgroundImage(const QString &file, bool keepOnFailure)
{
    const quint64 generation = ++m_backgroundGeneration;
    m_backgroundLoading = true;
    // Lets the queued callback notice that the content was destroyed while the worker was
    // decoding.
    QPointer<MainMVC> self(this);
    // A full-screen picture takes long enough to decode to hold up the window's first paint.
    WorkerPools::shared().start(WorkerPools::Kind::Background, [self, file, keepOnFailure,
                                                                   generation] {
        const QImage picture(file);
        // The application object as context queues the lambda onto the GUI thread, where the
        // QPixmap is made from the decoded QImage.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, picture, keepOnFailure, generation] {
                // A later set, load or choice changed the generation, so this result is dropped
                // and m_backgroundLoading stays as that later call left it.
                if (!self || generation != self->m_backgroundGeneration)
                    return;
                self->m_backgroundLoading = false;
                // With keepOnFailure a file that does not decode leaves the current picture;
                // otherwise the null pixmap shows the window colour.
                if (picture.isNull() && keepOnFailure)
                    return;
                self->m_background = QPixmap::fromImage(picture);
                self->update();
            },
            Qt::QueuedConnection);
    });
}

void MainMVC::chooseBackgroundImage(const QString &file, const QString &storedFile,
    std::function<void(bool decoded)> done)
{
    const quint64 generation = ++m_backgroundGeneration;
    m_backgroundLoading = true;
    QPointer<MainMVC> self(this);
    // A large photo takes seconds to decode and to encode again as PNG; the window stays live.
    WorkerPools::shared().start(WorkerPools::Kind::Background, [self, file, storedFile,
                                                                   done = std::move(done),
                                                                   generation]() mutable {
        const QImage picture(file);
        // The PNG goes to a file of its own beside the stored one; only the GUI thread, knowing
        // whether a later choice came meanwhile, puts it in place with one rename.
        QString written;
        // Only a picture that decoded is written; `written` stays empty when decoding or writing
        // failed.
        if (!picture.isNull())
            written = writeBesideFile(picture, storedFile);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, picture, storedFile, written, done = std::move(done), generation] {
                // Removes the temporary PNG when the result is dropped or the rename fails, so no
                // stray file stays beside the stored one.
                const auto discard = [&written] {
                    if (!written.isEmpty())
                        QFile::remove(written);
                };
                // Superseded: the stored file stays as the later choice left it, and `done` does
                // not run.
                if (!self || generation != self->m_backgroundGeneration) {
                    discard();
                    return;
                }
                self->m_backgroundLoading = false;
                // Nothing was written, so the stored file and the picture on screen stay as they
                // were.
                if (picture.isNull()) {
                    if (done)
                        done(false);
                    return;
                }
                std::error_code error;
                // A failed write is only logged; the picture still shows and `done(true)` still
                // runs, and the stored file keeps its old content.
                if (written.isEmpty()) {
                    VLOG_W(QStringLiteral("the chosen background picture could not be written"));
                } else {
                    // std::filesystem::rename replaces an existing target in one step, so the
                    // stored file is either the old picture whole or the new one whole.
                    std::filesystem::rename(QFile::encodeName(written).toStdString(),
                        QFile::encodeName(storedFile).toStdString(), error);
                    if (error) {
                        VLOG_W(QStringLiteral("the chosen background picture could not be stored: %1")
                                   .arg(QString::fromStdString(error.message())));
                        discard();
                    }
                }
                // Shown even when storing failed.
                self->m_background = QPixmap::fromImage(picture);
                self->update();
                if (done)
                    done(true);
            },
            Qt::QueuedConnection);
    });
}

bool MainMVC::eventFilter(QObject *watched, QEvent *event)
{
    // Show, LayoutRequest, Resize and Move on either widget re-place the strip; the event is still
    // passed on, never consumed.
    if ((watched == m_keptEdits || watched == m_middleView)
        && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest
            || event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeKeptEdits();
    return BaseMVC::eventFilter(watched, event);
}

void MainMVC::placeKeptEdits()
{
    QWidget *strip = m_keptEdits.data();
    // A hidden strip is left where it is; its Show event places it once it appears.
    if (!strip || strip->isHidden())
        return;
    const QRect pane = m_middleView->geometry();
    const int width = pane.width();
    // Prefers the strip's height for the pane's width when it wraps, capped at the pane's height.
    // Example: pane at (260,0) sized 600x400, strip wanting 48 gives place (260, 352, 600, 48),
    // since bottom() is 399 and 399 + 1 - 48 = 352.
    const int height = std::min(pane.height(),
        strip->hasHeightForWidth() ? strip->heightForWidth(width) : strip->sizeHint().height());
    const QRect place(pane.left(), pane.bottom() + 1 - height, width, height);
    // Without this check, the strip's own Resize and Move events would come back through the
    // filter and set the geometry again on every pass.
    if (strip->geometry() != place)
        strip->setGeometry(place);
    // Raised every time so that switching the middle stack never puts a pane above the strip.
    strip->raise();
}

void MainMVC::paintEvent(QPaintEvent *)
{
    if (m_background.isNull())
        return;
    // Fill the content keeping the picture's proportions, cut evenly at the sides.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF source = m_background.deviceIndependentSize();
    // A pixmap of zero width or height has no scale to keep, so nothing is drawn.
    if (source.isEmpty())
        return;
    // Example: a 1600x900 picture in a 1000x800 content scales to about 1422x800, giving an x of
    // about -211, so about 211 px are cut from each side.
    const QSizeF target = source.scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF rect(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2),
                      target);
    // The source rectangle is the whole pixmap in device pixels; only the target is in
    // device-independent units.
    painter.drawPixmap(rect, m_background, QRectF(QPointF(0, 0), m_background.size()));
}

void MainMVC::showRightView(const std::shared_ptr<SDTaskListCellData> &cellData)
{
    if (m_cardPanelPlace)
        m_cardPanelPlace->setVisible(false);
    if (m_taskPanel)
        m_taskPanel->setVisible(true);
    // A null cellData is sent as an invalid QVariant, which the day-planner observer reads as no
    // task.
    postOpenTasks(QVariant::fromValue(
        QVariantList { cellData ? QVariant::fromValue(cellData) : QVariant() }));
    m_lessWidth.active = false;
    m_greaterWidth.active = true;
    applyRightWidth();
    m_rightViewIsOpened = true;
}

void MainMVC::hideRightView()
{
    // Drops the selection only; the width and the active constraint stay, so the pane keeps its
    // open width.
    postOpenTasks(QVariant());
    m_rightViewIsOpened = false;
}

void MainMVC::boardShowRightView()
{
    // Makes the card panel the first time the board asks for the right pane.
    if (cardPanelView())
        m_cardPanelPlace->setVisible(true);
    // Shows the main box so the raised day planner does not cover the card panel.
    setTaskPanelMainBoxVisible(true);
    if (m_taskPanel)
        m_taskPanel->setVisible(false);
    m_lessWidth.active = false;
    m_greaterWidth.active = true;
    applyRightWidth();
    m_rightViewIsOpened = true;
}

void MainMVC::boardHideRightView()
{
    m_greaterWidth.active = false;
    // The lesser width becomes 0, so the pane disappears; a later open activates the greater width
    // again.
    m_lessWidth.constant = 0;
    m_lessWidth.active = true;
    applyRightWidth();
    m_rightViewIsOpened = false;
}

void MainMVC::didSelectTask(const std::shared_ptr<SDTaskListCellData> &cellData)
{
    if (cellData) {
        // The list is resized only when the pane goes from closed to open, not when moving from
        // one task to another.
        if (!m_rightViewIsOpened && tableViewResize)
            tableViewResize();
        showRightView(cellData);
        return;
    }
    // Called unless the lesser width already applies; after hideRightView the greater width is
    // still active, so each deselection calls it again.
    if (!m_lessWidth.active && tableViewResize)
        tableViewResize();
    hideRightView();
}

void MainMVC::showBoardInMiddle(bool board)
{
    // Before setupPanes there is no stack, and the call does nothing.
    if (m_middleStack)
        m_middleStack->setCurrentWidget(board ? m_board.data() : m_taskList.data());
}

bool MainMVC::boardInMiddle() const
{
    return m_middleStack && m_middleStack->currentWidget() == m_board;
}

void MainMVC::setTaskPanelMainBoxVisible(bool visible)
{
    m_taskMainBoxVisible = visible;
    // The day planner always takes the opposite visibility of the main box.
    if (m_diary)
        m_diary->setVisible(!visible);
}

void MainMVC::openMenuWithItems(const QList<menuItem> &items, QWidget *qWindow, QWidget *qView,
    QWidget *sender, int widthMenu, std::optional<QPoint> locationPoint)
{
    // By default the menu is placed in this content's window, relative to this content.
    QWidget *window = this->window();
    QWidget *view = this;
    if (qWindow) {
        // A window without the view to place the menu in has no point to show at.
        if (!qView)
            return;
        window = qWindow;
        view = qView;
    }
    if (!sender || !window)
        return;
    auto *container = new MSDMenuContainer;
    container->setItems(items);
    container->setMenuWidth(widthMenu);
    // The popover is parented to the target window; the container is handed to it.
    auto *popover = new MSDPopover(container, window);
    container->popover = popover;
    // Each menu lives until it closes; nothing else keeps it.
    connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
    popover->showOrClose(sender, window, view, locationPoint);
}

// ---- the screens' parts ----

void MainMVC::setTaskListPart(TaskListPart part)
{
    // Each setter replaces the whole part and then asks for a new snapshot.
    m_taskListPart = std::move(part);
    refreshScreenState();
}

void MainMVC::setBoardPart(BoardPart part)
{
    m_boardPart = std::move(part);
    refreshScreenState();
}

void MainMVC::setTaskPanelPart(TaskPanelPart part)
{
    m_taskPanelPart = std::move(part);
    refreshScreenState();
}

void MainMVC::refreshScreenState()
{
    ScreenStateMonitor &monitor = ScreenStateMonitor::shared();
    // Before any provider is installed there is nothing to refresh.
    if (monitor.provider())
        monitor.refresh();
}

void MainMVC::addSubTaskToOpenTask()
{
    // A part counts only while its owner is alive and the function is set; otherwise the command
    // does nothing.
    if (m_taskListPart.owner && m_taskListPart.addSubTaskToOpenTask)
        m_taskListPart.addSubTaskToOpenTask();
}

void MainMVC::fillTaskListMenu(QMenu &menu)
{
    if (m_taskListPart.owner && m_taskListPart.fillListMenu) {
        m_taskListPart.fillListMenu(menu);
        return;
    }
    // Without a task list the menu holds one toggle, labelled for what it will do: show finished
    // tasks while they are hidden, hide them otherwise.
    menu.clear();
    SDUserDefaults &settings = SDUserDefaults::shared();
    const bool hidden = settings.boolValue(SETTINGS_KEY::hideCompletedTasks);
    menu.addAction(SDLocalization::localizedStringForKey(
                       hidden ? QStringLiteral("STR_SHOW_COMPLETED_TASKS")
                              : QStringLiteral("STR_HIDE_COMPLETED_TASKS")),
        this, [] {
            SDUserDefaults &s = SDUserDefaults::shared();
            s.setValue(!s.boolValue(SETTINGS_KEY::hideCompletedTasks),
                SETTINGS_KEY::hideCompletedTasks);
            SDChangingList::updateTaskList();
            SDChangingList::updateNavigator();
        });
}

void MainMVC::updatePlaceholderIfNeeded()
{
    if (m_taskListPart.owner && m_taskListPart.updatePlaceholderIfNeeded)
        m_taskListPart.updatePlaceholderIfNeeded();
}

bool MainMVC::taskListHasTasks() const
{
    // False without a live task list that can answer.
    return m_taskListPart.owner && m_taskListPart.hasTopLevelTasks
        && m_taskListPart.hasTopLevelTasks();
}

ScreenStateSnapshot MainMVC::screenState() const
{
    ScreenStateSnapshot state;
    if (m_taskListPart.owner && m_taskListPart.screenState)
        state.taskList = m_taskListPart.screenState();
    if (m_taskPanelPart.owner && m_taskPanelPart.taskUids)
        state.panelTaskUids = m_taskPanelPart.taskUids();
    // A live board part counts as an existing board view even without boardUid, in which case the
    // snapshot's board id stays at its default.
    if (m_boardPart.owner) {
        state.boardViewExists = true;
        if (m_boardPart.boardUid)
            state.boardUid = m_boardPart.boardUid();
    }
    return state;
}

void MainMVC::recreateBoard()
{
    // Like the other forwards, nothing happens once the part's owner is gone.
    if (m_boardPart.owner && m_boardPart.recreateBoard)
        m_boardPart.recreateBoard();
}

void MainMVC::reloadTaskPanel()
{
    if (m_taskPanelPart.owner && m_taskPanelPart.reloadTaskPanel)
        m_taskPanelPart.reloadTaskPanel();
}

void MainMVC::recreateTaskListIfNeed()
{
    if (m_taskListPart.owner && m_taskListPart.recreateTaskListIfNeed)
        m_taskListPart.recreateTaskListIfNeed();
}

} // namespace velmora
