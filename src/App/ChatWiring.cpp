/*
 * Builds the chat services for a task's or a card's chat, and keeps the one voice player and a
 * test recording override in function-local statics. install() makes the player and publishes it;
 * services() reads it, so panes made before install() get a null player; uninstall() unpublishes
 * it and deletes it. The two owners differ in how lists refresh and in whether the task cache is
 * marked. chooseFiles() opens a window-modal file dialog, sized by fitFileDialog, that deletes
 * itself on close and hands the chosen paths to its callback.
 */
#include "App/ChatWiring.h"

#include "App/AppDelegate.h"
#include "Controls/ImageHelpers.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/KeptEdits.h"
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
#include "ViewControllers/Task/Chat/ChatView.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>

namespace velmora {

namespace {

constexpr int kFileDialogWidth = 880;
constexpr int kFileDialogHeight = 560;
constexpr int kFileDialogPlacesWidth = 180;

// The guarded pointer becomes null once the player is deleted, so services built after uninstall()
// hold null, not a dangling player.
QPointer<VoicePlayback> &playback()
{
    static QPointer<VoicePlayback> instance;
    return instance;
}

ChatWiring::Recording &recordingOverride()
{
    static ChatWiring::Recording recording;
    return recording;
}

// Qt's own file dialog opens at 630 x 412, its places cut and its columns too narrow for a
// file's type and date: it opens large enough to read, within the window it belongs to, its
// names taking the room the other columns leave.
void fitFileDialog(QFileDialog &dialog, QWidget *parent)
{
    // For example, with a parent window of 1000 x 600, 90% is 900 x 540, and bounding 880 x 560
    // gives 880 x 540, raised only if below the dialog's minimum. With no parent window it stays
    // 880 x 560.
    QSize size(kFileDialogWidth, kFileDialogHeight);
    if (QWidget *window = parent ? parent->window() : nullptr)
        size = size.boundedTo(window->size() * 0.9).expandedTo(dialog.minimumSizeHint());
    dialog.resize(size);
    // Children are found by object name; a dialog without them skips that step.
    if (auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter")))
        splitter->setSizes({ kFileDialogPlacesWidth, size.width() - kFileDialogPlacesWidth });
    if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *columns = details->header();
        columns->setStretchLastSection(false);
        columns->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Every column fits its contents, then the name column takes the rest; without turning off
        // the last section's stretch, the last column would take the leftover width instead.
        columns->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

} // namespace

// Read by each later services() call, not by services already built.
void ChatWiring::setRecordingForTesting(Recording recording)
{
    recordingOverride() = std::move(recording);
}

ChatServices ChatWiring::services(ChatOwner owner)
{
    // One desktop-files object serves every chat's services for the rest of the process.
    static FreedesktopDesktopFiles desktop;
    ChatServices s;
    s.queue = DatabaseSetup::dbQueue();
    s.folder = &DataFolder::shared();
    s.clock = &TaskServices::current().clock();
    s.login = [] { return SDUserDefaults::shared().login().value_or(QString()); };
    s.isDirector = [] { return User::userIsDirector(); };
    s.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    s.postEvent = [](const QString &event) {
        JSON::shared().postEvent(event, QStringLiteral("multi"), true);
    };
    // Only a task's chat marks the cache for messages and files and gets the cache; a card's
    // leaves them unset.
    if (owner == ChatOwner::Task) {
        s.updateLists = [] { SDChangingList::updateTaskList(); };
        s.markTaskWithMessages = [](const QString &uid) { TasksCache::shared().addTaskWithMessages(uid); };
        s.markTaskWithFiles = [](const QString &uid) { TasksCache::shared().addTaskWithFiles(uid); };
        s.cache = &TasksCache::shared();
    } else {
        // A card's files count on its board cell.
        s.updateLists = [] { SDChangingList::updateAll(); };
    }
    s.downloadFile = [](const ChatFileLink &link, QObject *delegate, std::function<void(bool)> done) {
        // The link is a variant; the download call is made with whichever record it holds. The
        // callback is moved once into the wrapper, and an empty one is never called.
        std::visit(
            [&](const auto &record) {
                SDTaskFileDownloads::shared().downloadFile(record, delegate,
                    [done = std::move(done)](bool stored) {
                        if (done)
                            done(stored);
                    });
            },
            link);
    };
    s.checkDownload = [](QObject *delegate, const QString &fileUid) {
        SDTaskFileDownloads::shared().check(delegate, fileUid);
    };
    s.desktop = &desktop;
    // The player as it stands now: null before install() or after uninstall().
    s.playback = playback();
    s.makeRecorder = [] { return std::make_unique<QtVoiceRecorder>(); };
    s.recordingsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The override replaces both the recorder and the folder, but only when it has a recorder; a
    // folder given alone is ignored.
    if (const Recording &recording = recordingOverride(); recording.makeRecorder) {
        s.makeRecorder = recording.makeRecorder;
        s.recordingsFolder = recording.folder;
    }
    // Program links go to the app delegate as text and are skipped when there is none; other links
    // open on the desktop.
    s.openProgramLink = [](const QUrl &url) {
        if (AppDelegate *delegate = AppDelegate::instance())
            delegate->handleURL(url.toString());
    };
    s.openExternalLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // Chats allow several files, never the single-picture mode.
    s.chooseFiles = [](QWidget *parent, std::function<void(const QStringList &)> done) {
        chooseFiles(parent, false, std::move(done));
    };
    s.keptEdits = &KeptEdits::shared();
    return s;
}

void ChatWiring::chooseFiles(QWidget *parent, bool picturesOnly, std::function<void(const QStringList &)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(picturesOnly ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    if (picturesOnly)
        dialog->setNameFilter(
            ImageHelpers::pictureNameFilter(QStringLiteral("*.jpg *.png *.bmp *.jpeg")));
    // Window-modal blocks only the parent's window, and open() returns at once, so the result
    // arrives through the signal.
    dialog->setWindowModality(Qt::WindowModal);
    fitFileDialog(*dialog, parent);
    // The dialog is the connection's context, so the callback goes with the dialog when it closes.
    // A cancel emits no selection, so `done` is not called.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
        [done = std::move(done)](const QStringList &files) { done(files); });
    dialog->open();
}

TaskChatPane::Factory ChatWiring::factory()
{
    return [](QWidget *parent) -> TaskChatPane * {
        return new ChatView(ChatOwner::Task, services(ChatOwner::Task), parent);
    };
}

void ChatWiring::install()
{
    // A second install keeps the existing player.
    if (!playback()) {
        // One player for both chats, made when the wiring is: it touches no audio device until
        // a message plays.
        auto *instance = new VoicePlayback(new QtVoicePlayer, qApp);
        playback() = instance;
        VoicePlayback::setShared(instance);
    }
}

void ChatWiring::uninstall()
{
    // Unpublished before it is deleted, so no later shared() lookup returns a deleted player;
    // deleting a null pointer is a no-op when install() never ran.
    VoicePlayback::setShared(nullptr);
    delete playback().data();
}

} // namespace velmora
