#include "ViewControllers/Main/MainMWC.h"

#include "App/AppDelegate.h"
#include "Controls/Alerts.h"
#include "Controls/ImageHelpers.h"
#include "Controls/ResourceImages.h"
#include "Controls/SDLocMenuItem.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>

#include <utility>

namespace velmora {

namespace {

constexpr QSize kWindowSize { 1180, 720 };
constexpr int kPlaceSaveDelayMs = 500;
constexpr int kMenuOffset = 7;
constexpr int kToastBottomMargin = 48;
const QString kNoBackgroundImage = QStringLiteral("IDB_NO_BACKGROUND");
const QString kDefaultBackgroundImage = QStringLiteral("IDB_TASKS_BACKGROUND");
const QString kToastSound = QStringLiteral("Frog");

MainMWC::Hooks &installedHooks()
{
    static MainMWC::Hooks hooks;
    return hooks;
}

void openSecondary(const std::function<BaseMWC *()> &make)
{
    if (make)
        SDMenuHelper::openController(make());
}

// Writes atomically so a failed write never leaves half a picture for the next launch.
bool writePng(const QImage &image, const QString &path)
{
    const std::optional<QByteArray> data = ImageHelpers::png(image);
    if (!data)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(*data);
    return file.commit();
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QToolButton *toolButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

MainMWC::MainMWC(QWidget *parent)
    : BaseMWC(parent)
{
    setObjectName(QStringLiteral("MainMWC"));
    resize(kWindowSize);
    restoreWindowPlace();
    // Stored a moment after the last move or resize of a burst, not at every step of a drag.
    m_placeSaver = new QTimer(this);
    m_placeSaver->setSingleShot(true);
    m_placeSaver->setInterval(kPlaceSaveDelayMs);
    connect(m_placeSaver, &QTimer::timeout, this, &MainMWC::saveWindowPlace);

    buildToolbar();

    auto *content = new MainMVC;
    setRootViewController(content);
    content->setFocus();

    // The toast floats over the content, centred near the bottom, invisible until raised.
    m_toastContainer = new QWidget(this);
    m_toastContainer->setObjectName(QStringLiteral("toastContainer"));
    m_toastContainer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toastContainer->setAutoFillBackground(true);
    QPalette toastPalette = m_toastContainer->palette();
    toastPalette.setColor(QPalette::Window, QColor(40, 40, 40, 230));
    toastPalette.setColor(QPalette::WindowText, Qt::white);
    m_toastContainer->setPalette(toastPalette);
    auto *toastLayout = new QHBoxLayout(m_toastContainer);
    toastLayout->setContentsMargins(18, 10, 18, 10);
    m_toastLabel = new QLabel(m_toastContainer);
    m_toastLabel->setObjectName(QStringLiteral("toastLabel"));
    m_toastLabel->setTextFormat(Qt::PlainText);
    toastLayout->addWidget(m_toastLabel);
    m_toastOpacity = new QGraphicsOpacityEffect(m_toastContainer);
    m_toastOpacity->setOpacity(0);
    m_toastContainer->setGraphicsEffect(m_toastOpacity);
    m_toastContainer->hide();

    NotificationCenter &center = NotificationCenter::shared();
    center.addObserver(QString(NotificationName::updateUserAvatarInMainMenu), this,
        [this](const Notification &) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (installedHooks().observeCurrentUser)
                        installedHooks().observeCurrentUser(*this);
                },
                Qt::QueuedConnection);
        });
    center.addObserver(QString(NotificationName::showToastNotification), this,
        [this](const Notification &notification) {
            // Posters may be on any thread; the toast is touched on the GUI thread only.
            QMetaObject::invokeMethod(
                this, [this, notification] { showToast(notification); }, Qt::QueuedConnection);
        });
    center.addObserver(QString(NotificationName::withdrawToastNotification), this,
        [this](const Notification &notification) {
            // The same hops as the toast's: it goes after a toast posted before it.
            const QString text
                = notification.userInfo.value(QString(kShowToastTitleKey)).toString();
            QMetaObject::invokeMethod(
                this, [this, text] { withdrawToast(text); }, Qt::QueuedConnection);
        });

    applyStoredBackground();
    updateUserUI(std::nullopt);
    updateSyncTitle();
    if (installedHooks().bindSyncProgress)
        installedHooks().bindSyncProgress(*this);
    if (installedHooks().observeCurrentUser)
        installedHooks().observeCurrentUser(*this);
}

MainMWC::~MainMWC()
{
    // A quit that ends the program with the window still open (a language restart) ends here.
    saveWindowPlace();
}

void MainMWC::restoreWindowPlace()
{
    const QVariant stored = SDUserDefaults::shared().value(SETTINGS_KEY::mainWindowGeometry);
    // Restored before the window is shown, so a maximised window opens maximised at once.
    if (stored.typeId() == QMetaType::QByteArray && !restoreGeometry(stored.toByteArray()))
        VLOG_W(QStringLiteral("the stored place of the main window could not be read"));
}

void MainMWC::saveWindowPlace()
{
    if (!m_placeShown)
        return;
    m_placeSaver->stop();
    const QByteArray place = saveGeometry();
    SDUserDefaults &settings = SDUserDefaults::shared();
    if (settings.value(SETTINGS_KEY::mainWindowGeometry).toByteArray() != place)
        settings.setValue(place, SETTINGS_KEY::mainWindowGeometry);
}

void MainMWC::windowPlaceChanged()
{
    if (m_placeShown && isVisible())
        m_placeSaver->start();
}

void MainMWC::showEvent(QShowEvent *event)
{
    BaseMWC::showEvent(event);
    m_placeShown = true;
}

void MainMWC::moveEvent(QMoveEvent *event)
{
    BaseMWC::moveEvent(event);
    windowPlaceChanged();
}

void MainMWC::changeEvent(QEvent *event)
{
    BaseMWC::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        windowPlaceChanged();
}

void MainMWC::setHooks(Hooks hooks)
{
    installedHooks() = std::move(hooks);
}

const MainMWC::Hooks &MainMWC::hooks()
{
    return installedHooks();
}

void MainMWC::show()
{
    AppDelegate *delegate = AppDelegate::instance();
    if (!delegate)
        return;
    delegate->setRootWindowController(new MainMWC, true);
    // The cache loads on a worker; the window paints at once and the lists fill when it is done.
    if (installedHooks().loadTaskCache)
        WorkerPools::shared().start(WorkerPools::Kind::TaskCache, installedHooks().loadTaskCache);
}

QColor MainMWC::toolbarHoverColor()
{
    return BaseMWC::windowColor().darker(115);
}

QColor MainMWC::toolbarPressedColor()
{
    return BaseMWC::windowColor().darker(135);
}

QColor MainMWC::toolbarDisabledTextColor()
{
    return QColor(255, 255, 255, 190);
}

MainMVC *MainMWC::mainMVC() const
{
    return qobject_cast<MainMVC *>(rootViewController());
}

void MainMWC::buildToolbar()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setFixedHeight(kToolbarHeight);
    // Flat, in the window colour: the style's toolbar gradient would set it off from the panes.
    // Each state of an item is drawn here, the style's light panel never: under the pointer it
    // would put the white label on white.
    toolbar->setStyleSheet(
        QStringLiteral("QToolBar { background: %1; border: none; spacing: 2px; }"
                       "QToolButton { color: white; padding: 4px 8px; border: none;"
                       " border-radius: 5px; background: transparent; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton:pressed, QToolButton:checked { background: %3; }"
                       "QToolButton:disabled { color: %4; background: transparent; }")
            .arg(BaseMWC::windowColor().name(), toolbarHoverColor().name(),
                toolbarPressedColor().name(), cssColor(toolbarDisabledTextColor())));
    addToolBar(Qt::TopToolBarArea, toolbar);

    m_productiveButton = toolButton(QStringLiteral("b_productive"), SDLocalization::text("STR_PRODUCTIVE_LABEL"),
                                    toolbar);
    connect(m_productiveButton, &QToolButton::clicked, this, &MainMWC::productiveDidClicked);
    toolbar->addWidget(m_productiveButton);

    m_taskListButton = toolButton(QStringLiteral("b_taskListMenu"), QStringLiteral("⋯"), toolbar);
    m_taskListMenu = new QMenu(this);
    m_taskListMenu->setObjectName(QStringLiteral("taskListMenu"));
    // Filled at each opening with the list's own commands, the same the task list's header
    // menu sends.
    connect(m_taskListButton, &QToolButton::clicked, this, [this] {
        updateTaskListMenu();
        m_taskListMenu->popup(
            m_taskListButton->mapToGlobal(QPoint(0, m_taskListButton->height() + kMenuOffset)));
    });
    toolbar->addWidget(m_taskListButton);

    // A subtask for the task open in the task panel, named in place in the list.
    QToolButton *addSubTask
        = toolButton(QStringLiteral("b_addSubTask"), SDLocalization::text("STR_ADDSUBTASK"), toolbar);
    connect(addSubTask, &QToolButton::clicked, this, &MainMWC::TB_addSubTask);
    toolbar->addWidget(addSubTask);

    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    const struct
    {
        const char *name;
        const char *key;
        void (MainMWC::*action)();
        const char *newKind;
    } actions[] = {
        { "b_newProject", "STR_PROJECT", nullptr, "project" },
        { "b_newMarker", "STR_MARKER", nullptr, "marker" },
        { "b_newTag", "STR_TAG", nullptr, "tag" },
        { "b_account", "STR_ACCOUNT_EDITING", &MainMWC::accountItemMenuClicked, nullptr },
        { "b_settings", "STR_SETTINGS", &MainMWC::settingsItemMenuClicked, nullptr },
    };
    for (const auto &entry : actions) {
        QToolButton *button = toolButton(QString::fromLatin1(entry.name), SDLocalization::text(entry.key), toolbar);
        if (entry.action) {
            connect(button, &QToolButton::clicked, this, entry.action);
        } else if (installedHooks().openNewEditor) {
            // The editors of new projects, markers and tags open in the navigator's popover.
            const char *kind = entry.newKind;
            connect(button, &QToolButton::clicked, this, [kind] {
                if (installedHooks().openNewEditor)
                    installedHooks().openNewEditor(kind);
            });
        } else {
            // Without the navigator there is nowhere to show them.
            button->setEnabled(false);
        }
        toolbar->addWidget(button);
    }

    m_avatarButton = toolButton(QStringLiteral("avatarAndTitleUser"), QString(), toolbar);
    buildUserMenu();
    connect(m_avatarButton, &QToolButton::clicked, this, [this] {
        m_userMenu->popup(
            m_avatarButton->mapToGlobal(QPoint(0, m_avatarButton->height() + kMenuOffset)));
    });
    toolbar->addWidget(m_avatarButton);
}

void MainMWC::buildUserMenu()
{
    m_userMenu = new QMenu(this);
    m_userMenu->setObjectName(QStringLiteral("userMenu"));
    m_syncItem = new SDLocMenuItem(QStringLiteral("STR_SYNC_PROCESS"), m_userMenu);
    m_syncItem->setObjectName(QStringLiteral("syncronizeTitleInMainMenu"));
    connect(m_syncItem, &QAction::triggered, this, &MainMWC::syncItemMenuClicked);
    m_userMenu->addAction(m_syncItem);
    m_userMenu->addSeparator();
    m_userMenu->addAction(SDLocalization::text("STR_ACCOUNT_EDITING"), this, &MainMWC::accountItemMenuClicked);
    m_userMenu->addAction(SDLocalization::text("STR_SETTINGS"), this, &MainMWC::settingsItemMenuClicked);
    m_userMenu->addAction(SDLocalization::text("STR_HELP"), this, &MainMWC::helpItemMenu);
    QMenu *background = m_userMenu->addMenu(SDLocalization::text("STR_BACKGROUND_PICTURE"));
    background->setObjectName(QStringLiteral("backgroundMenu"));
    background->addAction(SDLocalization::text("STR_BACKGROUND_CLEAR"), this, &MainMWC::noBackgroundItemMenuClicked);
    background->addAction(SDLocalization::text("STR_BACKGROUND_PICTURE"), this,
                          &MainMWC::defaultBackgroundItemMenuClicked);
    background->addAction(SDLocalization::text("STR_BACKGROUND_PICTURE_SET_USERS"), this,
                          &MainMWC::customBackgroundItemMenuClicked);
    m_userMenu->addSeparator();
    m_userMenu->addAction(SDLocalization::text("STR_LOG_OUT"), this, &MainMWC::logoutItemMenuClicked);
}

void MainMWC::TB_addSubTask()
{
    if (MainMVC *content = mainMVC())
        content->addSubTaskToOpenTask();
}

void MainMWC::updateTaskListMenu()
{
    // Filled anew at each opening: the first row's title follows the setting.
    if (MainMVC *content = mainMVC())
        content->fillTaskListMenu(*m_taskListMenu);
}

QString MainMWC::lastSyncText(const QDateTime &date, const QString &localeCode)
{
    // Qt has no "medium" date style; one pinned pattern reads the same in every language.
    const QLocale locale(localeCode);
    return locale.toString(date.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm"));
}

void MainMWC::setSyncInProgress(bool inProgress)
{
    if (m_syncInProgress == inProgress)
        return;
    m_syncInProgress = inProgress;
    updateSyncTitle();
}

void MainMWC::updateSyncTitle()
{
    const QVariant stored = SDUserDefaults::shared().value(SETTINGS_KEY::lastSyncDate);
    // The language the texts are loaded in, so the date reads like the rest of the menu.
    if (!syncInProgress() && stored.metaType().id() == QMetaType::QDateTime
        && stored.toDateTime().isValid()) {
        m_syncItem->setText(lastSyncText(stored.toDateTime(), SDLocalization::currentLanguage()));
        return;
    }
    m_syncItem->setText(SDLocalization::text("STR_SYNC_PROCESS"));
}

void MainMWC::updateUserUI(const std::optional<UserInfo> &user)
{
    if (!user) {
        m_avatarButton->setText(QStringLiteral("- - -"));
        return;
    }
    m_avatarButton->setText(QStringLiteral("  ") + user->title);
    if (user->photoPath.isEmpty())
        return;
    const QImage photo(user->photoPath);
    if (photo.isNull()) {
        m_avatarButton->setIcon(QIcon());
        return;
    }
    m_avatarButton->setIcon(QIcon(QPixmap::fromImage(ImageHelpers::roundImage(
        photo.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation),
        kAvatarRadius * 64.0 / 24.0))));
    m_avatarButton->setIconSize(QSize(24, 24));
}

void MainMWC::showToast(const Notification &notification)
{
    const QVariant title = notification.userInfo.value(QString(kShowToastTitleKey));
    if (title.metaType().id() != QMetaType::QString)
        return;
    if (installedHooks().playSound)
        installedHooks().playSound(kToastSound);
    showToastText(title.toString());

    // Each toast has its own fade-out; an older toast's timer must not cut a newer one short.
    const quint64 generation = m_toastGeneration;
    connect(m_toastAnimation, &QVariantAnimation::finished, this, [this, generation] {
        QTimer::singleShot(m_toastShowMs, this, [this, generation] {
            if (generation != m_toastGeneration)
                return;
            // The server still cannot be reached: that stays said.
            if (!m_offlineNotice.isEmpty())
                showToastText(m_offlineNotice);
            else
                fadeToast(0.0, kToastFadeInMs);
        });
    });
}

void MainMWC::withdrawToast(const QString &text)
{
    if (!m_toastContainer->isVisible() || m_toastLabel->text() != text)
        return;
    // Its time and fade-out end here: what it said is over.
    ++m_toastGeneration;
    if (m_toastAnimation)
        m_toastAnimation->stop();
    if (!m_offlineNotice.isEmpty()) {
        showToastText(m_offlineNotice);
        return;
    }
    m_toastOpacity->setOpacity(0.0);
    m_toastContainer->hide();
}

void MainMWC::showToastText(const QString &text)
{
    m_toastLabel->setText(text);
    m_toastContainer->adjustSize();
    placeToast();
    m_toastContainer->show();
    m_toastContainer->raise();
    ++m_toastGeneration;
    fadeToast(1.0, kToastFadeInMs);
}

void MainMWC::setOfflineNotice(const QString &text)
{
    const QString previous = std::exchange(m_offlineNotice, text);
    const bool visible = m_toastContainer->isVisible();
    // Whether the toast shows the notice, not a toast of its own (which shows out its time and
    // then gives way to the notice, or fades).
    const bool showingNotice = visible && !previous.isEmpty() && m_toastLabel->text() == previous;
    if (!text.isEmpty()) {
        if (!visible || showingNotice)
            showToastText(text);
        return;
    }
    if (showingNotice) {
        ++m_toastGeneration;
        fadeToast(0.0, kToastFadeInMs);
    }
}

void MainMWC::fadeToast(qreal to, int durationMs)
{
    if (m_toastAnimation)
        m_toastAnimation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_toastOpacity->opacity());
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_toastOpacity->setOpacity(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this, to] {
        m_toastOpacity->setOpacity(to);
        if (to == 0.0)
            m_toastContainer->hide();
    });
    m_toastAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal MainMWC::toastOpacity() const
{
    return m_toastContainer->isVisible() ? m_toastOpacity->opacity() : 0.0;
}

void MainMWC::placeToast()
{
    const QSize size = m_toastContainer->sizeHint();
    m_toastContainer->setGeometry((width() - size.width()) / 2,
                                  height() - size.height() - kToastBottomMargin, size.width(),
                                  size.height());
}

void MainMWC::resizeEvent(QResizeEvent *event)
{
    BaseMWC::resizeEvent(event);
    if (m_toastContainer)
        placeToast();
    windowPlaceChanged();
}

void MainMWC::syncItemMenuClicked()
{
    if (installedHooks().startSync)
        installedHooks().startSync(true);
}

void MainMWC::accountItemMenuClicked()
{
    openSecondary(installedHooks().makeAccount);
}

void MainMWC::settingsItemMenuClicked()
{
    openSecondary(installedHooks().makePreferences);
}

void MainMWC::helpItemMenu()
{
    openSecondary(installedHooks().makeHelp);
}

void MainMWC::productiveDidClicked()
{
    openSecondary(installedHooks().makeProductive);
}

void MainMWC::logoutItemMenu()
{
    logout(true);
}

void MainMWC::logoutItemMenuClicked()
{
    logout(false);
}

void MainMWC::logout(bool fromPopupRow)
{
    if (m_signingOut || !Alerts::modalAskYesNo(SDLocalization::text("STR_REALY_LOGOUT")))
        return;
    m_signingOut = true;
    const Hooks &hooks = installedHooks();
    if (!hooks.checkBeforeSignOut) {
        // What is typed and what the screens hold is queued while they exist; the wipe waits
        // for it (MainWindowWiring), so nothing of the account lands after it.
        WriteDrain::shared().flush();
        signOut(fromPopupRow);
        return;
    }
    // The check ends the typing and queues what the screens hold itself, then settles what the
    // database refuses or has not written while the screens stand (a refusal that came back
    // after they went would be kept by no one): never given up with the data unnamed.
    const QPointer<MainMWC> self(this);
    hooks.checkBeforeSignOut(
        this,
        // Whatever happened to this window meanwhile: the person confirmed the sign-out.
        [fromPopupRow] { signOut(fromPopupRow); },
        [self] {
            if (!self)
                return;
            // Signed in still: the person may sign out again later.
            self->m_signingOut = false;
            // The account's password was refused meanwhile: its data stays, and only a sign-in
            // sends what it holds.
            if (std::exchange(self->m_signInRequested, false))
                showSignInWindow();
        });
}

bool MainMWC::takeSignInRequest()
{
    if (!m_signingOut)
        return false;
    m_signInRequested = true;
    return true;
}

void MainMWC::signOut(bool fromPopupRow)
{
    // Decided once the edits are settled (their writes need the account's login): from here a
    // program that ends before the wipe finishes it at its next launch.
    if (const Hooks &hooks = installedHooks(); hooks.decideSignOut)
        hooks.decideSignOut();
    // The clean-up runs once this window has handed over to the sign-in window.
    QMetaObject::invokeMethod(
        qApp,
        [fromPopupRow] {
            const Hooks &hooks = installedHooks();
            if (hooks.logoutStopSync)
                hooks.logoutStopSync();
            if (fromPopupRow)
                NotificationCenter::shared().post(QString(NotificationName::openTasks));
            if (hooks.removeAllDatas)
                hooks.removeAllDatas();
            if (hooks.clearNotificationFeed)
                hooks.clearNotificationFeed();
        },
        Qt::QueuedConnection);
    showSignInWindow();
}

void MainMWC::showSignInWindow()
{
    AppDelegate *delegate = AppDelegate::instance();
    if (!delegate)
        return;
    auto *signIn = new AuthorizeMWC;
    signIn->setType(AuthorizeMWC_TYPE::SignUp);
    delegate->setRootWindowController(signIn, true);
}

void MainMWC::applyStoredBackground()
{
    const QVariant stored = SDUserDefaults::shared().value(SETTINGS_KEY::background);
    if (stored.metaType().id() != QMetaType::QString)
        return;
    const QString choice = stored.toString();
    // Decoded off the GUI thread: the window shows at once, its picture a moment later.
    if (choice == QLatin1String("default")) {
        mainMVC()->loadBackgroundImage(ResourceImages::plainFile(kDefaultBackgroundImage), false);
    } else if (choice == QLatin1String("custom")) {
        mainMVC()->loadBackgroundImage(DataFolder::shared().backgroundPath(), false);
    } else {
        mainMVC()->setBackgroundImage(QPixmap());
    }
}

void MainMWC::noBackgroundItemMenuClicked()
{
    const QImage none = ResourceImages::pixmap(kNoBackgroundImage, 1.0).toImage();
    if (!writePng(none, DataFolder::shared().backgroundPath()))
        VLOG_W(QStringLiteral("the empty background picture could not be stored"));
    mainMVC()->setBackgroundImage(QPixmap());
    SDUserDefaults::shared().setValue(QStringLiteral("none"), SETTINGS_KEY::background);
    // The task list shows its placeholder only without a picture.
    mainMVC()->updatePlaceholderIfNeeded();
}

void MainMWC::defaultBackgroundItemMenuClicked()
{
    const QString path = DataFolder::shared().backgroundPath();
    if (QFile::exists(path) && !QFile::remove(path))
        VLOG_W(QStringLiteral("the old background picture could not be deleted"));
    mainMVC()->setBackgroundImage(ResourceImages::pixmap(kDefaultBackgroundImage, 1.0));
    SDUserDefaults::shared().setValue(QStringLiteral("default"), SETTINGS_KEY::background);
    // The task list shows its placeholder only without a picture.
    mainMVC()->updatePlaceholderIfNeeded();
}

void MainMWC::customBackgroundItemMenuClicked()
{
    if (!installedHooks().chooseBackgroundFile)
        return;
    const std::optional<QString> chosen = installedHooks().chooseBackgroundFile(this);
    if (!chosen || chosen->isEmpty())
        return;
    // Decoded and stored on a worker: a large photo would stall the window. The setting changes
    // only once the picture shows, so a bad file changes nothing.
    QPointer<MainMWC> self(this);
    mainMVC()->chooseBackgroundImage(*chosen, DataFolder::shared().backgroundPath(),
        [self](bool decoded) {
            if (!decoded) {
                // Keep the current picture and setting rather than showing nothing for a bad file.
                Alerts::showErrorMessage(SDLoc::STR_BACKGROUND_NOT_A_PICTURE());
                return;
            }
            SDUserDefaults::shared().setValue(QStringLiteral("custom"), SETTINGS_KEY::background);
            // The task list shows its placeholder only without a picture.
            if (self)
                self->mainMVC()->updatePlaceholderIfNeeded();
        });
}

void MainMWC::closeEvent(QCloseEvent *event)
{
    saveWindowPlace();
    SDMenuHelper::closeAllControllers();
    BaseMWC::closeEvent(event);
}

} // namespace velmora
