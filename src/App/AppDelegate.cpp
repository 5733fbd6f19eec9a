#include "App/AppDelegate.h"

#include "App/AppEnvironment.h"
#include "Core/Files/AttachmentOpenGuard.h"
#include "App/InstanceChannel.h"
#include "App/UnsavedChangesWait.h"
#include "App/ProgramLink.h"
#include "App/VelmoraApplication.h"
#include "Controls/AlertPresenter.h"
#include "Controls/Alerts.h"
#include "Controls/UnsavedChangesQuestion.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskFile.h"
#include "Core/Task/Task.h"
#include "Platform/LocalNotifications/UserNotificationCenter.h"
#include "Platform/Push/PushRegistrar.h"
#include "Platform/Reachability/Reachability.h"
#include "Platform/SystemEvents/SystemEventMonitor.h"
#include "Platform/SystemEvents/TerminationSignals.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/MainMenu.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainRouting.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

namespace velmora {

namespace {

AppDelegate *&theDelegate()
{
    static AppDelegate *delegate = nullptr;
    return delegate;
}

// What a cached task's view is reached through: its day or a navigator row.
struct TaskTarget
{
    std::optional<qint32> day;
    std::optional<QString> row;
};

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

template <typename R>
std::optional<R> fetchWithUid(DbQueue *queue, const QString &uid)
{
    if (!queue)
        return std::nullopt;
    // A read error counts as a missing record.
    return R::fetchOneWithUid(*queue, uid);
}

// What the log says about a quit's cause.
QString quitReasonText(AppDelegate::QuitReason reason)
{
    switch (reason) {
    case AppDelegate::QuitReason::Quit:
        return QStringLiteral("asked to quit");
    case AppDelegate::QuitReason::LanguageRestart:
        return QStringLiteral("restarting for a new language");
    case AppDelegate::QuitReason::Terminate:
        return QStringLiteral("asked to end by a signal");
    case AppDelegate::QuitReason::SessionEnd:
        return QStringLiteral("the desktop session ends");
    case AppDelegate::QuitReason::DatabaseRepair:
        return QStringLiteral("restarting to repair the damaged database");
    }
    return {};
}

// The quit's question, in the quit's words.
UnsavedChangesQuestion::Texts quitTexts()
{
    UnsavedChangesQuestion::Texts texts;
    texts.refused = SDLoc::STR_QUIT_KEPT_EDITS();
    texts.pending = SDLoc::STR_QUIT_PENDING_EDITS();
    texts.tryAgain = SDLoc::STR_KEPT_TRY_AGAIN();
    texts.wait = SDLoc::STR_QUIT_WAIT();
    texts.withoutThem = SDLoc::STR_QUIT_WITHOUT_THEM();
    return texts;
}

// Of a quit nobody is asked about: what is left of its bound once the writes are given up, for
// those under way to stop and for the teardown.
constexpr double kUnattendedShareForGivingUp = 0.25;

} // namespace

AppDelegate::AppDelegate(AppEnvironment &environment, InstanceChannel *channel, QObject *parent)
    : QObject(parent)
    , m_env(environment)
    , m_channel(channel)
    , m_menuHelper(std::make_unique<SDMenuHelper>())
    , m_lookups(std::make_unique<QThreadPool>())
{
    // A new run has a person to answer until a signal or the session's end says otherwise.
    WriteDrain::shared().setNobodyToAsk(false);
    // One worker keeps the look-ups, and so the routing of clicks, in the order they came.
    m_lookups->setMaxThreadCount(1);
    theDelegate() = this;
}

AppDelegate::~AppDelegate()
{
    if (UserNotificationCenter *center = m_env.notificationCenter())
        center->setDelegate(nullptr);
    if (auto *app = qobject_cast<VelmoraApplication *>(QCoreApplication::instance()))
        app->setQuitHandler({});
    m_terminationSignals.reset();
    // Look-ups are reads whose answers would reach nobody now: those not started are dropped, the
    // one under way is given what is left of the quit's bound and then left to the process's end.
    m_lookups->clear();
    if (!GuiThreadGuard::waitForDone(*m_lookups, int(quitDeadline().remainingTime()))) {
        VLOG_E(QStringLiteral("a database look-up did not end in time"));
        static_cast<void>(m_lookups.release());
    }
    if (theDelegate() == this)
        theDelegate() = nullptr;
    SDMenuHelper::closeAllControllers();
    delete m_root.data();
}

AppDelegate *AppDelegate::instance()
{
    return theDelegate();
}

bool AppDelegate::quitStarted()
{
    const AppDelegate *delegate = theDelegate();
    return delegate && delegate->isQuitting();
}

int AppDelegate::applicationDidFinishLaunching()
{
    if (!m_env.prepareDataFolder())
        return 1;
    m_env.setUpDefaults();
    m_env.configureLanguage();
    if (!m_env.setupDatabase()) {
        // No window follows: the reason is told before the program ends.
        if (const QString notice = m_env.takeLaunchNotice(); !notice.isEmpty())
            m_env.showError(notice);
        return 1;
    }
    manageMenus();

    UserNotificationCenter *center = m_env.notificationCenter();
    if (center) {
        QPointer<AppDelegate> self(this);
        center->requestAuthorization(
            NotificationOption::Badge | NotificationOption::Sound | NotificationOption::Alert,
            [self](bool granted) {
                if (!granted)
                    return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (!self)
                            return;
                        self->m_env.pushRegistrar().registerForRemoteNotifications(
                            [self](const QByteArray &token) {
                                if (self)
                                    self->didRegisterForRemoteNotificationsWithDeviceToken(token);
                            },
                            [self](const QString &description) {
                                if (self)
                                    self->didFailToRegisterForRemoteNotificationsWithError(
                                        description);
                            });
                    },
                    Qt::QueuedConnection);
            });
        center->setDelegate(this);
    }

    // Links: a later launch hands its link (or a reopen) over the channel.
    if (m_channel) {
        connect(m_channel, &InstanceChannel::openRequested, this, &AppDelegate::handleURL);
        connect(m_channel, &InstanceChannel::reopenRequested, this,
                [this] { applicationShouldHandleReopen(false); });
        static_cast<void>(m_channel->listen());
    }

    // The ends asked for from outside (a signal, the session manager, Qt's own quit) take the
    // same graceful quit as the Quit item.
    m_terminationSignals = std::make_unique<TerminationSignals>();
    connect(m_terminationSignals.get(), &TerminationSignals::terminationRequested, this,
        [this] { requestQuit(QuitReason::Terminate); });
    if (auto *app = qobject_cast<VelmoraApplication *>(QCoreApplication::instance()))
        app->setQuitHandler([this](VelmoraApplication::QuitCause cause) {
            requestQuit(cause == VelmoraApplication::QuitCause::SessionEnded
                    ? QuitReason::SessionEnd
                    : QuitReason::Quit);
        });
#ifndef QT_NO_SESSIONMANAGER
    // A save request comes for a checkpoint and before a logout another program may still
    // cancel: the program saves and runs on; the session's end quits it (above).
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &) { saveForSession(); }, Qt::DirectConnection);
#endif

    NotificationCenter::shared().addObserver(
        QString(NotificationName::allDatasForPushWasDownload), this,
        [this](const Notification &) { allDatasForPushWasDownload(); },
        NotificationCenter::Delivery::ContextThread);
    connect(&m_env.systemEvents(), &SystemEventMonitor::timeZoneChanged, this,
            &AppDelegate::setSystemTimeZone);
    m_env.systemEvents().start();
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        applicationDidBecomeActive();
                });
    }

    m_env.resetFailedPhotoTransfers();

    // Any text, the empty one included, means an account was signed in on this computer.
    if (m_env.storedLogin().typeId() == QMetaType::QString) {
        QMetaObject::invokeMethod(this, [] { MainMWC::show(); }, Qt::QueuedConnection);
    } else {
        auto *signIn = new AuthorizeMWC;
        signIn->setType(AuthorizeMWC_TYPE::SignUp);
        setRootWindowController(signIn, false);
    }

    // Told over the first window, which a stored login shows one turn later.
    if (const QString notice = m_env.takeLaunchNotice(); !notice.isEmpty()) {
        QPointer<AppDelegate> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, notice] {
                if (self)
                    self->m_env.showError(notice);
            },
            Qt::QueuedConnection);
    }

    // Damage a read or write meets from here on, or met while the database opened: told once,
    // after the launch's own notice.
    NotificationCenter::shared().addObserver(
        QString(NotificationName::databaseDamaged), this,
        [this](const Notification &) { tellDatabaseDamage(); },
        NotificationCenter::Delivery::ContextThread);
    if (m_env.databaseDamageFound())
        QMetaObject::invokeMethod(this, &AppDelegate::tellDatabaseDamage, Qt::QueuedConnection);

    m_env.setupLogFile();
    m_env.startSync(true);
    return 0;
}

AlertPresenter::Request AppDelegate::databaseDamageQuestion()
{
    AlertPresenter::Request question;
    question.style = AlertPresenter::Style::Warning;
    question.messageText = SDLoc::STR_DATABASE_REPAIR_NEEDED();
    question.buttons = { SDLoc::STR_DATABASE_REPAIR_RESTART(), SDLoc::STR_DATABASE_REPAIR_LATER() };
    return question;
}

void AppDelegate::tellDatabaseDamage()
{
    // Once: every later read of the damaged pages fails the same way. A quit under way ends
    // the program anyway, and the next start repairs.
    if (m_damageTold || m_quitting)
        return;
    m_damageTold = true;
    if (Alerts::presenter().runModal(databaseDamageQuestion()) != 0)
        return; // the request stays: the next start repairs
    if (m_quitting)
        return;
    if (!m_env.startAgainAfterThisEnds()) {
        VLOG_W(QStringLiteral("the program could not start itself again to repair the database"));
        Alerts::showWarningMessage(SDLoc::STR_DATABASE_REPAIR_NOT_RESTARTED());
        return;
    }
    requestQuit(QuitReason::DatabaseRepair);
}

void AppDelegate::setRootWindowController(BaseMWC *controller, bool hideTitle)
{
    if (!controller || controller == m_root)
        return;
    // From the first window on (the sign-in window included) the GUI thread never waits.
    GuiThreadGuard::setArmed(true);
    if (BaseMWC *old = m_root.data()) {
        old->close();
        old->deleteLater();
    }
    m_root = controller;
    controller->setTitleHidden(hideTitle);
    MainMenu::install(*controller, *m_menuHelper);
    manageMenus();
    controller->show();
    controller->raise();
    controller->activateWindow();
}

void AppDelegate::manageMenus()
{
    if (!m_root)
        return;
    const QList<QAction *> top = m_root->menuBar()->actions();
    if (top.size() <= 5 || !top.at(5)->menu())
        return;
    const QString title = MainMenu::reopenTitle();
    for (QAction *item : top.at(5)->menu()->actions()) {
        if (item->text() != title || item->property("reopenWired").toBool())
            continue;
        item->setProperty("reopenWired", true);
        connect(item, &QAction::triggered, this, [this] { applicationShouldHandleReopen(false); });
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    BaseMWC *root = m_root.data();
    if (!root)
        return true;
    if (root->isMinimized())
        root->showNormal();
    else
        root->show();
    root->raise();
    if (!hasVisibleWindows)
        root->activateWindow();
    return true;
}

void AppDelegate::applicationDidBecomeActive()
{
    if (!m_wakeObserved) {
        m_wakeObserved = true;
        connect(&m_env.systemEvents(), &SystemEventMonitor::didWake, this, &AppDelegate::onWakeNote);
    }
    checkRealtimeConnection();
}

void AppDelegate::onWakeNote()
{
    checkRealtimeConnection();
}

void AppDelegate::checkRealtimeConnection()
{
    if (m_env.hasRealtimeClient())
        return;
    // A run under way opens the channel itself as it ends, with the session it holds (at a launch
    // the new one); a request now would only queue a second full run of the whole account
    // behind it, as every request during a run does.
    if (m_env.syncInProgress())
        return;
    const std::optional<QString> session = m_env.sessionUid();
    if (!session)
        return;
    m_env.connectRealtime(*session);
    m_env.startSync(false);
}

void AppDelegate::setSystemTimeZone()
{
    NotificationCenter::shared().post(QString(NotificationName::updateDiary));
}

bool AppDelegate::mainWindowIsRoot() const
{
    return qobject_cast<MainMWC *>(m_root.data()) != nullptr;
}

template <typename T>
void AppDelegate::lookUp(std::function<T()> work, std::function<void(T)> done)
{
    QPointer<AppDelegate> self(this);
    m_lookups->start([self, work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            self.data(),
            [self, done = std::move(done), result = std::move(result)]() mutable {
                if (!self)
                    return;
                done(std::move(result));
                Q_EMIT self->lookupFinished();
            },
            Qt::QueuedConnection);
    });
}

void AppDelegate::handleURL(const QString &text)
{
    const std::optional<ProgramLink> link = ProgramLink::parse(text);
    if (!link)
        return;
    DbQueue *queue = m_env.dbQueue();
    const QString key = link->key;
    switch (link->kind) {
    case ProgramLink::Kind::File:
        lookUp<std::optional<TaskFile>>(
            [queue, key]() -> std::optional<TaskFile> {
                if (!queue)
                    return std::nullopt;
                // The first attachment in the database's order; one row read, not all of them.
                return TaskFile::fetchOne(*queue,
                    QStringLiteral("select * from %1 where fileUid = ? limit 1")
                        .arg(TaskFile::meta().databaseTableName()),
                    { key });
            },
            [this](std::optional<TaskFile> file) {
                if (file)
                    openAttachment(*file);
            });
        break;
    case ProgramLink::Kind::Task:
        lookUp<bool>(
            [queue, key] {
                if (!queue)
                    return false;
                const QString sql = QStringLiteral("select count(*) from %1 where uid = ?")
                                        .arg(Task::meta().databaseTableName());
                const Result<QVariant> count
                    = queue->sync([&](Database &db) { return db.fetchValue(sql, { key }); });
                return count.ok() && count.value().toInt() > 0;
            },
            [this, key](bool found) {
                // The task goes to whatever task list is on screen; the navigator stays.
                if (!found || !mainWindowIsRoot())
                    return;
                if (MainRouting *routing = MainMVC::routing())
                    routing->selectTask(key);
            });
        break;
    case ProgramLink::Kind::Card:
        lookUp<std::optional<Card>>([queue, key] { return fetchWithUid<Card>(queue, key); },
            [this, key](std::optional<Card> card) {
                if (!card) {
                    VLOG_E(QStringLiteral("Tasks not found"));
                    return;
                }
                openRowThen(card->board().value_or(QString()), [key] {
                    if (MainRouting *routing = MainMVC::routing())
                        routing->showCard(key);
                });
            });
        break;
    }
}

void AppDelegate::openRowThen(const QString &rowUid, std::function<void()> whenOpen)
{
    // The navigator and the panels exist only while the main window is the root.
    MainRouting *routing = MainMVC::routing();
    if (!routing || rowUid.isEmpty() || !mainWindowIsRoot())
        return;
    routing->openRow(rowUid, whenOpen ? std::move(whenOpen) : [] {});
}

void AppDelegate::openAttachment(const TaskFile &file)
{
    const std::optional<QString> path = file.pathToFile(false);
    if (!path)
        return;
    if (QFileInfo::exists(*path)) {
        openCheckedFile(*path);
        return;
    }
    const ReachabilityState state = m_env.reachability().currentState();
    if (Reachability::isUsable(state)) {
        QPointer<AppDelegate> self(this);
        m_env.downloadTaskFile(file, [self, path = *path](bool stored) {
            if (self && stored)
                self->openCheckedFile(path);
        });
    } else if (state == ReachabilityState::Disconnected) {
        m_env.showError(SDLocalization::localizedStringForKey(
            QStringLiteral("STR_ERROR_FILE_DOWNLOAD")));
    }
}

void AppDelegate::openCheckedFile(const QString &path)
{
    // A link can come from any page: never let it start a program or a script.
    if (const QString refusal = AttachmentOpenGuard::refusal(path, m_env.dataFolderRoot());
        !refusal.isEmpty()) {
        VLOG_W(QStringLiteral("refused to open an attachment from a link: ") + refusal);
        return;
    }
    m_env.openFile(path);
}

void AppDelegate::findAndSelectTask(const std::optional<QString> &uid)
{
    AppDelegate *delegate = instance();
    if (!delegate)
        return;
    if (!uid || !delegate->bringTaskIntoView(*uid))
        VLOG_E(QStringLiteral("Tasks not found"));
}

bool AppDelegate::bringTaskIntoView(const QString &uid)
{
    const std::optional<SDTaskListCellDataItem> item = m_env.cachedTask(uid);
    if (!item)
        return false;
    DbQueue *queue = m_env.dbQueue();
    const SDTaskListCellDataItem task = *item;
    lookUp<TaskTarget>(
        [queue, task]() {
            TaskTarget target;
            if (task.termBegin) {
                // Through its day, even when a project or a marker would also lead to it.
                if (!queue)
                    return target;
                const QString sql = QStringLiteral("select ordinalDayInEra from %1 where uid = ?")
                                        .arg(Task::meta().databaseTableName());
                const Result<QVariant> day
                    = queue->sync([&](Database &db) { return db.fetchValue(sql, { task.uid }); });
                if (day.ok() && !day.value().isNull())
                    target.day = day.value().toInt();
                return target;
            }
            if (nonEmpty(task.markerUid) && *task.markerUid != QStringLiteral("default")) {
                target.row = task.markerUid;
            } else if (nonEmpty(task.projectUid)) {
                target.row = task.projectUid;
            } else if (nonEmpty(task.tagUidsStr)) {
                const std::optional<std::vector<Tag>> tags = Tag::tagsFromTagsUidsStr(task.tagUidsStr);
                if (tags && !tags->empty())
                    target.row = tags->front().uid();
            } else if (nonEmpty(task.performerLogin)) {
                target.row = task.performerLogin;
            }
            return target;
        },
        [this, uid](TaskTarget target) {
            MainRouting *routing = MainMVC::routing();
            if (!routing || !mainWindowIsRoot())
                return;
            if (target.day) {
                routing->selectDay(*target.day);
                routing->selectTask(uid);
            } else if (target.row) {
                openRowThen(*target.row, [uid] {
                    if (MainRouting *r = MainMVC::routing())
                        r->selectTask(uid);
                });
            }
        });
    return true;
}

NotificationOptions AppDelegate::willPresent(const NotificationRequest &)
{
    return NotificationOption::Badge | NotificationOption::Sound | NotificationOption::Alert;
}

void AppDelegate::didReceive(const NotificationRequest &request, std::function<void()> completion)
{
    m_env.startSync(false);
    const quint64 click = ++m_clicks;
    if (const std::optional<NotificationPayload> payload
        = NotificationPayload::fromUserInfo(request.userInfo))
        routePayload(*payload, request.userInfo, true, click);
    if (completion)
        completion();
}

void AppDelegate::keepWaiting(const QVariantMap &userInfo, quint64 click)
{
    // The last click wins, also when its look-up is answered first.
    if (click < m_waitingClick)
        return;
    m_waiting = userInfo;
    m_waitingClick = click;
}

void AppDelegate::routePayload(const NotificationPayload &payload, const QVariantMap &userInfo,
                               bool keepWhenMissing, quint64 click)
{
    DbQueue *queue = m_env.dbQueue();
    const QString uid = payload.uid;
    switch (payload.kind) {
    case NotificationPayload::Kind::Task:
        // A task the sync has not brought yet waits for it like the other items.
        if (!bringTaskIntoView(uid)) {
            VLOG_E(QStringLiteral("Tasks not found"));
            if (keepWhenMissing)
                keepWaiting(userInfo, click);
        }
        break;
    case NotificationPayload::Kind::Card:
        lookUp<std::optional<Card>>([queue, uid] { return fetchWithUid<Card>(queue, uid); },
            [this, userInfo, keepWhenMissing, click](std::optional<Card> card) {
                if (!card) {
                    VLOG_E(QStringLiteral("Failed find card"));
                    if (keepWhenMissing)
                        keepWaiting(userInfo, click);
                    return;
                }
                const QString cardUid = card->uid();
                openRowThen(card->board().value_or(QString()), [cardUid] {
                    if (MainRouting *routing = MainMVC::routing())
                        routing->showCard(cardUid);
                });
            });
        break;
    case NotificationPayload::Kind::Board:
        lookUp<bool>([queue, uid] { return fetchWithUid<Board>(queue, uid).has_value(); },
            [this, uid, userInfo, keepWhenMissing, click](bool found) {
                if (!found) {
                    VLOG_E(QStringLiteral("Failed find board"));
                    if (keepWhenMissing)
                        keepWaiting(userInfo, click);
                    return;
                }
                openRowThen(uid, {});
            });
        break;
    case NotificationPayload::Kind::Project:
        lookUp<bool>([queue, uid] { return fetchWithUid<Project>(queue, uid).has_value(); },
            [this, uid, userInfo, keepWhenMissing, click](bool found) {
                if (!found) {
                    if (keepWhenMissing)
                        keepWaiting(userInfo, click);
                    return;
                }
                openRowThen(uid, {});
            });
        break;
    }
}

void AppDelegate::allDatasForPushWasDownload()
{
    if (!m_waiting)
        return;
    const QVariantMap userInfo = *m_waiting;
    const quint64 click = m_waitingClick;
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(m_deferredDelay, this, [self, userInfo, click] {
        if (!self)
            return;
        // A newer click kept meanwhile stays for the next sync.
        if (self->m_waitingClick == click)
            self->m_waiting.reset();
        if (const std::optional<NotificationPayload> payload
            = NotificationPayload::fromUserInfo(userInfo))
            self->routePayload(*payload, userInfo, false, click);
    });
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token)
{
    const QString text = deviceTokenText(token);
    m_env.setDeviceToken(text);
    if (const std::optional<QString> login = m_env.login())
        m_env.sendPushToken(*login, text);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const QString &description)
{
    VLOG_E(description);
}

QString AppDelegate::deviceTokenText(const QByteArray &token)
{
    return QString::fromLatin1(token.toHex());
}

// ---- Quitting ----

QDeadlineTimer AppDelegate::quitDeadline() const
{
    return m_quitting ? m_quitDeadline : QDeadlineTimer(kQuitBound);
}

void AppDelegate::setUnattendedQuitBound(std::chrono::milliseconds bound)
{
    m_unattendedBound = bound;
}

void AppDelegate::startUnattendedBound()
{
    // From the request on, whatever the database does: the bound may only come closer.
    const QDeadlineTimer end(m_unattendedBound);
    const QDeadlineTimer writes(std::chrono::duration_cast<std::chrono::milliseconds>(
        m_unattendedBound * (1.0 - kUnattendedShareForGivingUp)));
    if (!m_quitting || end < m_quitDeadline)
        m_quitDeadline = end;
    if (!m_quitting || writes < m_writesDeadline)
        m_writesDeadline = writes;
    // One deadline for every wait on another program's lock, the sync run's and the jobs' too:
    // none outlasts the writes' share of the bound, however late the quit's own steps come to
    // give them up, and the rest of the bound is left to the program's end.
    if (DbQueue *queue = m_env.dbQueue())
        queue->stopWaitingForLocksAt(m_writesDeadline);
}

void AppDelegate::noteWhatIsLeft()
{
    // Given up: the note was made then, and what the keeper forgets now is no news.
    if (!m_quitWithoutQuestions || m_givingUp)
        return;
    const std::vector<KeptEdits::Shown> refused = KeptEdits::shared().edits();
    const WriteDrain::Work pending = WriteDrain::shared().pendingWork();
    m_env.noteUnsavedAtQuit(UnsavedChangesQuestion::names(refused, pending), pending.unnamed);
}

void AppDelegate::requestQuit(QuitReason reason)
{
    const bool unattended = reason == QuitReason::Terminate || reason == QuitReason::SessionEnd;
    if (m_quitting) {
        if (unattended && !m_quitWithoutQuestions) {
            m_quitWithoutQuestions = true;
            WriteDrain::shared().setNobodyToAsk(true);
            startUnattendedBound();
            noteWhatIsLeft();
            VLOG_I(QStringLiteral("quitting: ") + quitReasonText(reason));
            // Nobody is there to answer a question on screen any more.
            const bool asking = m_asking || (m_wait && m_wait->isAsking());
            if (asking)
                if (QWidget *question = QApplication::activeModalWidget())
                    question->close();
            if (m_wait && !asking)
                m_wait->waitThenDecide();
        }
        return;
    }
    m_quitReason = reason;
    m_quitWithoutQuestions = unattended;
    if (unattended) {
        // The process may be ended any moment from now (the session manager, the service
        // manager): what is not stored yet is noted for the next launch before anything is
        // waited for, and the note follows what is stored from here on.
        startUnattendedBound();
        m_quitting = true;
        noteWhatIsLeft();
    } else {
        m_quitting = true;
        m_quitDeadline = QDeadlineTimer(kQuitBound);
        m_writesDeadline = m_quitDeadline;
    }
    VLOG_I(QStringLiteral("quitting: ") + quitReasonText(reason));
    // The screens' own questions (a recording: save or discard) are not asked when nobody can
    // answer them.
    WriteDrain::shared().setNobodyToAsk(m_quitWithoutQuestions);

    // 1. Nothing new comes in: a later start finds no one to hand over to and waits for this
    //    program to end (or refuses); the screens take no more input.
    if (m_channel)
        m_channel->close();
    // 2. Every typing session ends and every screen hands what it holds to its worker, while the
    //    screens still exist; the edits the database refused are tried once more. What is typed
    //    after this would be lost: the windows go. A screen may ask the person first (a voice
    //    message being recorded: keep it?), when one is there; the quit goes on once answered,
    //    and its bound counts from then.
    m_asking = true;
    WriteDrain::shared().flush();
    m_asking = false;
    if (!m_quitWithoutQuestions) {
        m_quitDeadline = QDeadlineTimer(kQuitBound);
        m_writesDeadline = m_quitDeadline;
    }
    noteWhatIsLeft();
    // What is typed after this would be lost: the windows take no input from now on. They stay
    // on screen until the quit ends, with a word on what it waits for once that lasts: the
    // person is never left looking at nothing while the program still runs.
    QWidget *shown = m_root ? m_root->window() : nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        auto &hold = m_heldWindows.emplace_back(std::make_unique<WindowInputHold>());
        hold->hold(window);
        if (!shown || !shown->isVisible())
            shown = window;
    }
    // 3. The sync run stops (a change document it applies is rolled back), so the database
    //    queue goes to the writes and no new run starts.
    m_env.stopSyncForQuit();
    // 4. Every writer finishes what it was given, within the quit's bound; the event loop goes
    //    on meanwhile (the writes' answers come back through it). A refusal, the writes' end
    //    and the bound each decide the next step.
    UnsavedChangesWait::Hooks hooks;
    hooks.texts = quitTexts();
    hooks.waiting = SDLoc::STR_QUIT_SAVING();
    hooks.over = shown;
    hooks.bound = [this] { return currentBound(); };
    hooks.decideFirst = [this](bool writing, bool boundPassed) {
        if (m_givingUp) {
            if (!writing || boundPassed) {
                if (writing)
                    VLOG_E(QStringLiteral("%1 writes given up are still under way as the program "
                                          "ends; they end with it")
                               .arg(WriteDrain::shared().pending()));
                finishQuit();
            }
            return true;
        }
        // What a signal's quit has not stored is noted as it goes: the process may be ended
        // first.
        noteWhatIsLeft();
        return false;
    };
    hooks.nobodyToAsk = [this](bool writing, bool boundPassed) {
        if (!m_quitWithoutQuestions)
            return false;
        // Nobody to ask: what the quit's own try could not store is given up once that try
        // has ended (or the bound has passed).
        if (!writing || boundPassed)
            giveUp("the program was asked to end", false);
        return true;
    };
    hooks.done = [this] { finishQuit(); };
    hooks.answered = [this](UnsavedChangesQuestion::Answer answer) { answered(answer); };
    // At the bound, what is still under way but is no change of the person's is waited for by
    // the teardown with what is left of the bound.
    hooks.waitForUnnamedWrites = true;
    m_wait = new UnsavedChangesWait(std::move(hooks), this);
    m_wait->start();
}

QDeadlineTimer AppDelegate::currentBound() const
{
    // Once given up, what is under way may take what is left of the whole bound.
    return m_givingUp ? m_quitDeadline : m_writesDeadline;
}

void AppDelegate::answered(UnsavedChangesQuestion::Answer answer)
{
    // 5. What the database refuses, or what is still not written when the bound passes: the
    //    person decided (the question followed them while it was open).
    if (m_quitWithoutQuestions) {
        giveUp("the program was asked to end", false);
        return;
    }
    switch (answer) {
    case UnsavedChangesQuestion::Answer::WithoutThem:
        giveUp("the person quit without them", true);
        return;
    case UnsavedChangesQuestion::Answer::AllStored:
        // The quit goes on: what is left (no change of the person's) gets a bound of its own.
        VLOG_I(QStringLiteral("quit: every change the question named was stored"));
        break;
    case UnsavedChangesQuestion::Answer::Stay: // not offered by the quit: as Escape
    case UnsavedChangesQuestion::Answer::TryAgain:
        // Another round, with a bound of its own: the person asked for it.
        VLOG_I(QStringLiteral("quit: the person chose to try again"));
        KeptEdits::shared().retryNow();
        break;
    }
    m_quitDeadline = QDeadlineTimer(kQuitBound);
    m_writesDeadline = m_quitDeadline;
    m_wait->waitThenDecide();
}

AlertPresenter::Request AppDelegate::quitQuestion(
    const std::vector<KeptEdits::Shown> &refused, const WriteDrain::Work &pending)
{
    return UnsavedChangesQuestion::request(quitTexts(), refused, pending);
}

void AppDelegate::giveUp(const char *why, bool chosen)
{
    UnsavedChangesWait::logGivenUp(KeptEdits::shared().edits(), QLatin1String(why));
    if (const int writing = WriteDrain::shared().pending(); writing > 0)
        VLOG_E(QStringLiteral("not stored (%1): %2 writes still pending")
                   .arg(QLatin1String(why))
                   .arg(writing));
    // Nobody could be asked: the person is told at the next launch (the note made as the quit
    // began follows to what is left now).
    if (!chosen)
        noteWhatIsLeft();
    // The refused edits go: attempts still queued store nothing, and a write waiting for another
    // program's lock stops waiting; what is under way ends within a bound of its own, before the
    // event loop does (and so before anything it uses is released).
    KeptEdits::shared().forgetAll();
    if (DbQueue *queue = m_env.dbQueue())
        queue->stopWaitingForLocks();
    m_givingUp = true;
    // A person's choice gives the writes under way a bound of its own; a signal's quit keeps
    // what is left of its one bound.
    if (chosen) {
        m_quitDeadline = QDeadlineTimer(kQuitBound);
        m_writesDeadline = m_quitDeadline;
    }
    m_wait->waitThenDecide();
}

void AppDelegate::finishQuit()
{
    if (m_finished)
        return;
    // Everything stored: a signal's note is taken back.
    noteWhatIsLeft();
    m_finished = true;
    if (m_wait)
        m_wait->stop();
    // Nothing of the person's is left to wait for. What still waits for another program's lock
    // (the sync run, cancelled; a job of the program's own) stops waiting as the windows go,
    // not after them: the teardown would wait for it with nothing on screen to say so.
    if (DbQueue *queue = m_env.dbQueue())
        queue->stopWaitingForLocks();
    // The windows go now: after the event loop nothing would draw them any more.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->hide();
    VLOG_I(QStringLiteral("quit: the event loop ends"));
    Q_EMIT quitFinished();
    if (m_exit)
        m_exit(0);
    else
        QCoreApplication::exit(0);
}

void AppDelegate::saveForSession()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_quitting)
        return;
    VLOG_I(QStringLiteral("the desktop session asks to save"));
    // The typing ends and what the screens hold goes to their workers; the refused edits are
    // tried once more. The windows stay, and what the person is doing goes on (a recording):
    // the session may go on.
    WriteDrain::shared().flushForSave();
    if (WriteDrain::shared().pending() == 0)
        return;
    QEventLoop loop;
    WriteDrain::shared().whenIdle(&loop, kSessionSaveBound, [&loop](bool idle) {
        if (!idle)
            VLOG_W(QStringLiteral("the session's save answered with %1 writes still pending")
                       .arg(WriteDrain::shared().pending()));
        loop.quit();
    });
    const GuiThreadGuard::SessionSave answering;
    loop.exec();
}

} // namespace velmora
