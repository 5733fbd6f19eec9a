#include "App/ChatWiring.h"

#include "App/AppDelegate.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/User.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/WebCalls/JSON.h"
#include "Platform/DesktopFiles/FreedesktopDesktopFiles.h"
#include "Platform/Voice/QtVoicePlayer.h"
#include "Platform/Voice/QtVoiceRecorder.h"
#include "ViewControllers/Task/Chat/TaskChatView.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace velmora {

namespace {

QPointer<VoicePlayback> &playback()
{
    static QPointer<VoicePlayback> instance;
    return instance;
}

QPointer<QTimer> &previewPoll()
{
    static QPointer<QTimer> timer;
    return timer;
}

// Until the task panel shows the chat, a window of its own does: the task with the newest
// message, found off the GUI thread once the account's data is here.
void startChatPreviewWindow()
{
    auto *timer = new QTimer(qApp);
    previewPoll() = timer;
    timer->setInterval(2000);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
        DbQueue *queue = DatabaseSetup::dbQueue();
        if (!queue || !SDUserDefaults::shared().login())
            return;
        timer->stop();
        QThreadPool::globalInstance()->start([queue, timer = QPointer<QTimer>(timer)] {
            const Result<QVariant> uid = queue->sync([](Database &db) {
                return db.fetchValue(QStringLiteral(
                    "select taskUid from TaskMessages order by createDate desc limit 1"));
            });
            QMetaObject::invokeMethod(
                qApp,
                [timer, uid = uid.ok() ? uid->toString() : QString()] {
                    if (uid.isEmpty()) {
                        if (timer)
                            timer->start();
                        return;
                    }
                    auto *view = new TaskChatView(ChatWiring::services());
                    view->setAttribute(Qt::WA_DeleteOnClose);
                    view->setWindowTitle(QStringLiteral("Velmora chat"));
                    view->resize(420, 640);
                    view->showTask(uid);
                    view->show();
                },
                Qt::QueuedConnection);
        });
    });
    timer->start();
}

} // namespace

TaskChatServices ChatWiring::services()
{
    static FreedesktopDesktopFiles desktop;
    TaskChatServices s;
    s.queue = DatabaseSetup::dbQueue();
    s.folder = &DataFolder::shared();
    s.clock = &TaskServices::current().clock();
    s.login = [] { return SDUserDefaults::shared().login().value_or(QString()); };
    s.isDirector = [] { return User::userIsDirector(); };
    s.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    s.postEvent = [](const QString &event) {
        JSON::shared().postEvent(event, QStringLiteral("multi"), true);
    };
    s.updateTaskList = [] { SDChangingList::updateTaskList(); };
    s.markTaskWithMessages = [](const QString &uid) { TasksCache::shared().addTaskWithMessages(uid); };
    s.markTaskWithFiles = [](const QString &uid) { TasksCache::shared().addTaskWithFiles(uid); };
    s.downloadFile = [](const TaskFile &link, QObject *delegate, std::function<void(bool)> done) {
        SDTaskFileDownloads::shared().downloadFile(link, delegate, [done = std::move(done)](bool stored) {
            if (done)
                done(stored);
        });
    };
    s.checkDownload = [](QObject *delegate, const QString &fileUid) {
        SDTaskFileDownloads::shared().check(delegate, fileUid);
    };
    s.desktop = &desktop;
    s.playback = playback();
    s.makeRecorder = [] { return std::make_unique<QtVoiceRecorder>(); };
    s.recordingsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    s.openProgramLink = [](const QUrl &url) {
        if (AppDelegate *delegate = AppDelegate::instance())
            delegate->handleURL(url.toString());
    };
    s.openExternalLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    s.chooseFiles = [](QWidget *parent, std::function<void(const QStringList &)> done) {
        auto *dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
            [done](const QStringList &files) { done(files); });
        dialog->open();
    };
    return s;
}

TaskChatPane::Factory ChatWiring::factory()
{
    return [](QWidget *parent) -> TaskChatPane * { return new TaskChatView(services(), parent); };
}

void ChatWiring::install()
{
    if (!playback()) {
        // One player for both chats, made when the wiring is: it touches no audio device until
        // a message plays.
        auto *instance = new VoicePlayback(new QtVoicePlayer, qApp);
        playback() = instance;
        VoicePlayback::setShared(instance);
    }
    if (qEnvironmentVariableIntValue("VELMORA_CHAT_WINDOW") == 1 && !previewPoll())
        startChatPreviewWindow();
}

void ChatWiring::uninstall()
{
    if (previewPoll())
        delete previewPoll().data();
    VoicePlayback::setShared(nullptr);
    delete playback().data();
}

} // namespace velmora
