/*
 * Runs one task's chat on the GUI thread: it owns a TaskChatModel of rows and a TaskChatWorker
 * living on its own QThread, and every database read or write goes to the worker, with results
 * queued back to the GUI thread. Snapshots are pushed by the worker through `deliver`, while
 * one-off jobs go through onWorker, which pairs a call on the worker with a completion here. A
 * generation counter, bumped by showTask, makes snapshots of a task no longer shown be dropped.
 * Around this sit the quote, attachment progress counters, row menus and actions, guarded file
 * opening, voice playback, and a recorder whose stop is tracked by m_recorderStopping and
 * m_saveAfterStop.
 */
#include "ViewControllers/Task/Chat/TaskChatController.h"

#include "Controls/Alerts.h"
#include "Controls/TaskClipView.h"
#include "Core/Files/AttachmentOpenGuard.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/VoiceMessages.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/TaskFile.h"
#include "Platform/DesktopFiles/DesktopFiles.h"
#include "ViewControllers/Task/Chat/ChatDownloadWatcher.h"
#include "ViewControllers/Task/Chat/TaskChatModel.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace velmora {

namespace {

// The fixed prefix the model is built with, alongside the shared playback object.
QString keyPrefix()
{
    return QStringLiteral("task:");
}

} // namespace

TaskChatController::TaskChatController(TaskChatServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_model(new TaskChatModel(m_services.playback, keyPrefix(), this))
{
    // The worker gets only what it needs from the services. It is made without a parent because Qt
    // cannot move an object that has a parent to another thread.
    TaskChatWorker::Environment env;
    env.queue = m_services.queue;
    env.folder = m_services.folder;
    env.clock = m_services.clock;
    env.login = m_services.login;
    env.recordingsFolder = m_services.recordingsFolder;
    env.markTaskWithMessages = m_services.markTaskWithMessages;
    env.markTaskWithFiles = m_services.markTaskWithFiles;
    m_worker = new TaskChatWorker(std::move(env));
    QPointer<TaskChatController> self(this);
    // `deliver` is called on the worker's thread, so the snapshot is queued to the GUI thread on
    // qApp. The QPointer drops snapshots that arrive after the controller is gone. `mutable` lets
    // the captured snapshot be moved on again.
    m_worker->deliver = [self](TaskChatWorker::Snapshot snapshot) {
        QMetaObject::invokeMethod(
            qApp,
            [self, snapshot = std::move(snapshot)]() mutable {
                if (self)
                    self->onSnapshot(std::move(snapshot));
            },
            Qt::QueuedConnection);
    };
    m_thread.setObjectName(QStringLiteral("task chat"));
    m_worker->moveToThread(&m_thread);
    // The worker is deleted only after its thread's loop ends, never from the GUI thread while it
    // may still be running a job.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();

    // Once a second while a recorder exists, the elapsed duration is emitted. The timer is started
    // in startRecording and stopped by save, discard and endRecorder.
    m_recordingTimer.setInterval(1000);
    connect(&m_recordingTimer, &QTimer::timeout, this, [this] {
        if (m_recorder)
            Q_EMIT recordingTick(m_recorder->duration());
    });
}

TaskChatController::~TaskChatController()
{
    if (m_recorder) {
        // A recording in progress when the chat goes is discarded with the chat.
        const QString path = m_recordingPath;
        // The recorder is destroyed before its file is removed. The path was copied first so it is
        // at hand after the reset.
        m_recorder.reset();
        QFile::remove(path);
    }
    // The worker's observations end with it; a write it is running finishes first. The GUI
    // waits here only while the chat itself is torn down (its window closes).
    m_thread.quit();
    // Blocks until the worker thread has ended, which is what keeps the raw worker pointer
    // captured in onWorker valid for as long as the controller lives.
    m_thread.wait();
}

// Runs `work` on the worker's thread with the worker, then `done` on the GUI thread with work's
// result, which must be movable. If the controller is destroyed meanwhile, `work` still runs but
// `done` is skipped, so `done` may use `this` freely.
template <typename Work, typename Done>
void TaskChatController::onWorker(Work work, Done done)
{
    QPointer<TaskChatController> self(this);
    TaskChatWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [self, worker, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work(*worker);
            QMetaObject::invokeMethod(
                qApp,
                [self, done = std::move(done), result = std::move(result)]() mutable {
                    if (self)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TaskChatController::sync()
{
    if (m_services.startSync)
        m_services.startSync(false);
}

void TaskChatController::postUsageEvent(const QString &name)
{
    if (m_services.postEvent)
        m_services.postEvent(name);
}

// ---- the task ----

void TaskChatController::showTask(const QString &taskUid)
{
    // Asking for the shown task again is a no-op once it has loaded. A request for the same task
    // while it is still loading starts it over with a new generation.
    if (taskUid == m_taskUid && m_loaded)
        return;
    // Another task: its playback stops and the quote goes. A recording goes on: it belongs
    // to the task it was started for.
    if (m_services.playback)
        m_services.playback->stop();
    m_taskUid = taskUid;
    m_loaded = false;
    m_quote.reset();
    m_model->clear();
    m_voiceDownloads.clear();
    Q_EMIT quoteChanged();
    // Any snapshot already queued for the previous generation fails the check in onSnapshot and is
    // ignored.
    const quint64 generation = ++m_generation;
    TaskChatWorker *worker = m_worker;
    // Queued rather than onWorker because showTask returns nothing; its rows come back later
    // through `deliver`.
    QMetaObject::invokeMethod(
        worker, [worker, generation, taskUid] { worker->showTask(generation, taskUid); },
        Qt::QueuedConnection);
}

void TaskChatController::onSnapshot(TaskChatWorker::Snapshot snapshot)
{
    if (snapshot.generation != m_generation)
        return;
    // The row count before the update lets a later snapshot scroll to the end only when rows were
    // added after one of the user's own writes.
    const int before = m_model->rowCount();
    m_model->setRows(std::move(snapshot.rows));
    if (m_quote && m_model->rowOfUid(m_quote->uid) < 0) {
        // The quoted row went away (deleted by its author elsewhere): the quote goes too.
        closeQuote();
    }
    const bool first = !m_loaded;
    m_loaded = true;
    // Runs on every snapshot; m_voiceDownloads keeps each voice file from being requested twice.
    downloadVoiceMessages();
    // The first snapshot of a task always scrolls to the end. Later ones do so at most once per
    // flagged write, and only if the row count grew.
    if (first) {
        Q_EMIT loaded();
        Q_EMIT scrollToEnd();
    } else if (m_scrollToEndOnRows && m_model->rowCount() > before) {
        m_scrollToEndOnRows = false;
        Q_EMIT scrollToEnd();
    }
}

// ---- sending ----

void TaskChatController::sendButtonClicked(const QString &text)
{
    // An empty input turns the send button into the record button.
    if (!text.isEmpty()) {
        sendText(text);
        return;
    }
    startRecording();
    postUsageEvent(QStringLiteral("add_voice"));
    sync();
}

void TaskChatController::sendFromKeyboard(const QString &text)
{
    // The keyboard only sends text and never starts a recording.
    if (!text.isEmpty())
        sendText(text);
}

void TaskChatController::sendText(const QString &message)
{
    if (m_taskUid.isEmpty())
        return;
    // The task and quote are copied because both may change before the asynchronous write returns.
    const QString taskUid = m_taskUid;
    const std::optional<Quote> quote = m_quote;
    // The input empties at once; a message that is not stored comes back with its quote.
    Q_EMIT inputCleared();
    closeQuote();
    m_scrollToEndOnRows = true;
    onWorker(
        [taskUid, message, quoteUid = quote ? quote->uid : QString()](TaskChatWorker &worker) {
            return worker.sendMessage(taskUid, message, quoteUid);
        },
        [this, taskUid, message, quote](TaskChatWorker::WriteResult result) {
            if (!result.ok) {
                // The text comes back only if the same task is still shown. The quote comes back
                // only if its row still exists. The alert is shown either way.
                if (taskUid == m_taskUid) {
                    Q_EMIT inputRestored(message);
                    if (quote && m_model->rowOfUid(quote->uid) >= 0) {
                        m_quote = quote;
                        m_model->setQuoteUid(quote->uid);
                        Q_EMIT quoteChanged();
                    }
                }
                Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_SEND_FAILED"));
                return;
            }
            if (result.statusChanged && m_services.updateTaskList)
                m_services.updateTaskList();
            postUsageEvent(QStringLiteral("push_sendmessage"));
            sync();
        });
}

// ---- attaching ----

void TaskChatController::attachButtonClicked()
{
    postUsageEvent(QStringLiteral("push_attachfiles"));
}

void TaskChatController::attachFiles(const QStringList &localPaths)
{
    // The task first: a drop while no task is shown attaches nothing to nothing.
    if (m_taskUid.isEmpty() || localPaths.isEmpty())
        return;
    const QString taskUid = m_taskUid;
    // The counters add up across concurrent jobs. For example, drops of 3 and then 2 files give
    // total 5 and 2 jobs, and progress runs up to 5/5. The counters stay at 5/5 after the first
    // job ends and are reset to 0/0 only when the second one ends.
    m_attachTotal += int(localPaths.size());
    ++m_attachJobs;
    Q_EMIT attachProgress(m_attachDone, m_attachTotal);
    m_scrollToEndOnRows = true;
    QPointer<TaskChatController> self(this);
    onWorker(
        [self, taskUid, localPaths](TaskChatWorker &worker) {
            // The progress callback runs on the worker's thread, so each step is queued to the GUI
            // thread. There it adds one to the done count, whatever the two ints passed.
            return worker.attachFiles(taskUid, localPaths, [self](int, int) {
                QMetaObject::invokeMethod(
                    qApp,
                    [self] {
                        if (!self)
                            return;
                        ++self->m_attachDone;
                        Q_EMIT self->attachProgress(self->m_attachDone, self->m_attachTotal);
                    },
                    Qt::QueuedConnection);
            });
        },
        [this](TaskChatWorker::WriteResult result) { afterAttach(result); });
}

void TaskChatController::afterAttach(const TaskChatWorker::WriteResult &result)
{
    // The clamp keeps the counters at zero even if decrements outnumber increments.
    if (--m_attachJobs <= 0) {
        m_attachJobs = 0;
        m_attachDone = 0;
        m_attachTotal = 0;
    }
    Q_EMIT attachProgress(m_attachDone, m_attachTotal);
    if (result.statusChanged && m_services.updateTaskList)
        m_services.updateTaskList();
    // The task list is updated at most once: by the branch above when the status changed,
    // otherwise here when anything was stored. Sync runs only when at least one attachment was
    // stored.
    if (result.stored > 0) {
        if (m_services.updateTaskList && !result.statusChanged)
            m_services.updateTaskList();
        sync();
    }
    reportAttachProblems(result);
}

void TaskChatController::reportAttachProblems(const TaskChatWorker::WriteResult &result)
{
    // Each refusal list becomes one alert that names its files, joined by commas.
    if (!result.oversize.isEmpty())
        Alerts::showErrorMessage(SDLocalization::text("STR_FAILED_ATTACH_FILES") + QLatin1Char(' ')
            + result.oversize.join(QStringLiteral(", ")));
    if (!result.unreadable.isEmpty())
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_FILES_NOT_ATTACHED") + QLatin1Char(' ')
            + result.unreadable.join(QStringLiteral(", ")));
}

void TaskChatController::paste(const QString &uidText, const QMimeData &source)
{
    if (m_taskUid.isEmpty())
        return;
    const QString taskUid = m_taskUid;
    // Files first, then a picture, then a copied chat file: the first kind found is attached.
    if (source.hasUrls()) {
        QStringList localFiles;
        QStringList refused;
        // Local files that TaskClipView does not accept are reported by name as unreadable. URLs
        // that are not local files are ignored entirely.
        const QList<QUrl> accepted = TaskClipView::acceptableFiles(source);
        for (const QUrl &url : accepted)
            localFiles << url.toLocalFile();
        for (const QUrl &url : source.urls())
            if (url.isLocalFile() && !accepted.contains(url))
                refused << QFileInfo(url.toLocalFile()).fileName();
        // When no local file was among the URLs, the paste falls through to the picture and
        // file-reference checks.
        if (!localFiles.isEmpty() || !refused.isEmpty()) {
            if (!refused.isEmpty()) {
                TaskChatWorker::WriteResult problems;
                problems.unreadable = refused;
                reportAttachProblems(problems);
            }
            // When every file was refused, attachFiles returns at once on the empty list, so only
            // the alert remains.
            attachFiles(localFiles);
            postUsageEvent(QStringLiteral("push_sendmessage"));
            return;
        }
    }
    QByteArray picture;
    // PNG bytes are taken as they are. Any other image is encoded to PNG in memory first.
    if (source.hasFormat(QStringLiteral("image/png"))) {
        picture = source.data(QStringLiteral("image/png"));
    } else if (source.hasImage()) {
        const QImage image = qvariant_cast<QImage>(source.imageData());
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    m_scrollToEndOnRows = true;
    if (!picture.isEmpty()) {
        onWorker([taskUid, picture](TaskChatWorker &worker) { return worker.attachImage(taskUid, picture); },
            [this](TaskChatWorker::WriteResult result) {
                // The increment is made just before afterAttach decrements it, so a paste leaves a
                // running file job's progress counts as they were.
                ++m_attachJobs;
                afterAttach(result);
            });
    } else if (!uidText.isEmpty()) {
        onWorker([taskUid, uidText](TaskChatWorker &worker) { return worker.copyFileReference(taskUid, uidText); },
            [this](TaskChatWorker::WriteResult result) {
                ++m_attachJobs;
                afterAttach(result);
            });
    } else {
        return;
    }
    postUsageEvent(QStringLiteral("push_sendmessage"));
}

// ---- the quote ----

void TaskChatController::quoteRow(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r)
        return;
    Quote quote;
    quote.uid = r->uid;
    // A message is quoted with its stored name, possibly empty, and its text. A file is quoted
    // with the name, falling back to the e-mail, and its file name.
    if (r->kind == ChatBubbleRow::Kind::Message) {
        // The author as stored, without the e-mail in its place.
        quote.author = r->creatorName.value_or(QString());
        quote.text = r->text;
    } else {
        quote.author = r->creatorName.value_or(r->creatorEmail);
        quote.text = r->fileName;
    }
    m_quote = quote;
    m_model->setQuoteUid(quote.uid);
    Q_EMIT quoteChanged();
    Q_EMIT focusInput();
}

void TaskChatController::closeQuote()
{
    // Without a quote nothing is emitted, so callers may call this freely.
    if (!m_quote)
        return;
    m_quote.reset();
    m_model->setQuoteUid(QString());
    Q_EMIT quoteChanged();
}

// ---- rows ----

std::vector<TaskChatController::MenuEntry> TaskChatController::menuFor(int row) const
{
    std::vector<MenuEntry> entries;
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r)
        return entries;
    // A message offers Delete when it is the user's own, and ShowText when it is deleted and the
    // user is a director. Only downloaded non-audio files get folder, copy and, when their own,
    // remove. Each entry carries a localization key.
    if (r->kind == ChatBubbleRow::Kind::Message) {
        if (r->own)
            entries.push_back({ RowAction::Delete, QStringLiteral("STR_DELETE") });
        if (r->deleted && m_services.isDirector && m_services.isDirector())
            entries.push_back({ RowAction::ShowText, QStringLiteral("STR_SHOW_TEXT_MESSAGE") });
    } else if (r->kind == ChatBubbleRow::Kind::File && r->downloaded
        && r->fileKind != ChatBubbleRow::FileKind::Audio) {
        entries.push_back({ RowAction::ShowInFolder, QStringLiteral("STR_SHOW_IN_FINDER") });
        entries.push_back({ RowAction::Copy, QStringLiteral("STR_COPY") });
        if (r->own)
            entries.push_back({ RowAction::RemoveFile, QStringLiteral("STR_DELETE") });
    }
    return entries;
}

void TaskChatController::perform(int row, RowAction action)
{
    const ChatBubbleRow *found = m_model->rowAt(row);
    if (!found)
        return;
    // A copy, since the model may change while the action runs.
    const ChatBubbleRow r = *found;
    switch (action) {
    case RowAction::Delete: {
        // The right is checked here and again in the statement, not only by the menu.
        if (r.kind != ChatBubbleRow::Kind::Message || !r.own)
            return;
        // The row is marked deleted in the model before the worker's write. A failed write only
        // shows an alert.
        m_model->markDeleted(r.uid);
        onWorker([uid = r.uid](TaskChatWorker &worker) { return worker.softDelete(uid); },
            [](bool deleted) {
                if (!deleted)
                    Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_MESSAGE_NOT_DELETED"));
            });
        return;
    }
    case RowAction::ShowText:
        if (r.kind == ChatBubbleRow::Kind::Message && r.deleted && m_services.isDirector
            && m_services.isDirector())
            m_model->reveal(r.uid);
        return;
    case RowAction::ShowInFolder:
        if (r.downloaded && !r.localPath.isEmpty() && m_services.desktop)
            m_services.desktop->reveal(r.localPath);
        return;
    case RowAction::Copy:
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(QStringLiteral("fileUID://") + r.fileUid);
        return;
    case RowAction::RemoveFile:
        if (r.kind == ChatBubbleRow::Kind::Message || !r.own)
            return;
        onWorker([uid = r.uid](TaskChatWorker &worker) { return worker.removeFile(uid); },
            [](bool removed) {
                if (!removed)
                    Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_FILE_NOT_REMOVED"));
            });
        return;
    }
}

void TaskChatController::activateRow(int row)
{
    const ChatBubbleRow *found = m_model->rowAt(row);
    // Only file rows open; messages and voice messages do nothing here.
    if (!found || found->kind == ChatBubbleRow::Kind::Message)
        return;
    // A voice message is played from its button, never opened.
    if (found->fileKind == ChatBubbleRow::FileKind::Audio)
        return;
    const ChatBubbleRow r = *found;
    if (r.downloaded) {
        openFileUid(r.fileUid);
        return;
    }
    QPointer<TaskChatController> self(this);
    // A file not yet downloaded is fetched first and opened only if it was stored and the
    // controller still exists.
    download(r, [self, fileUid = r.fileUid](bool stored) {
        if (self && stored)
            self->openFileUid(fileUid);
    });
}

void TaskChatController::download(const ChatBubbleRow &row, std::function<void(bool)> done)
{
    if (!m_services.downloadFile) {
        if (done)
            done(false);
        return;
    }
    // The link record is built from the row's own fields, so the download needs no read of the
    // database here.
    TaskFile link { SDRecord::DecodeTag {} };
    link.setUid(row.uid);
    link.setTaskUid(row.ownerUid);
    link.setFileUid(row.fileUid);
    link.setCreatorEmail(row.creatorEmail);
    link.setFileName(row.fileName);
    link.setFileSize(row.fileSize);
    link.setFileVersion(row.fileVersion);
    link.setCreateDate(row.createDate);
    // One watcher per file uid, made on first use and reused by later downloads of the same file.
    // The reference fills the map slot in place.
    ChatDownloadWatcher *&watcher = m_watchers[row.fileUid];
    if (!watcher) {
        watcher = new ChatDownloadWatcher(this);
        const QString fileUid = row.fileUid;
        // A task's voice message shows no progress: it plays once it is here.
        const bool showProgress = row.fileKind != ChatBubbleRow::FileKind::Audio;
        watcher->onProgress = [this, fileUid, showProgress](float progress) {
            if (showProgress)
                m_model->setProgress(fileUid, progress);
        };
        // An ended download sets the row's progress to -1, whatever text the end reports.
        watcher->onEnd = [this, fileUid](const QString &) { m_model->setProgress(fileUid, -1); };
    }
    // The download's end arrives on the GUI thread; the File row is read on the worker.
    m_services.downloadFile(link, watcher, std::move(done));
}

void TaskChatController::openFileUid(const QString &fileUid)
{
    // The path is looked up on the worker. No path means the row or its bytes are missing.
    onWorker([fileUid](TaskChatWorker &worker) { return worker.downloadedPath(fileUid); },
        [this](std::optional<QString> path) {
            if (!path) {
                Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_OPEN_MISSING"));
                return;
            }
            openChecked(*path);
        });
}

void TaskChatController::openChecked(const QString &path)
{
    const QString root = m_services.folder ? m_services.folder->rootPath() : QString();
    // The guard's verdict decides the outcome: Open opens the canonical path. Reveal logs, asks
    // the user, and on yes shows the file in its folder. Refuse logs and shows either the missing
    // or the refused alert. Without a data folder the root passed is empty.
    const AttachmentOpenGuard::Decision decision = AttachmentOpenGuard::check(path, root);
    switch (decision.verdict) {
    case AttachmentOpenGuard::Verdict::Open:
        if (m_services.desktop)
            m_services.desktop->open(decision.canonicalPath);
        return;
    case AttachmentOpenGuard::Verdict::Reveal:
        VLOG_I(QStringLiteral("an attachment is not opened: ") + decision.detail);
        // The "%@" placeholder in the question is replaced with the file's name.
        if (Alerts::modalAskYesNo(SDLocalization::text("STR_CHAT_OPEN_RUNNABLE").replace(QStringLiteral("%@"), QFileInfo(path).fileName()))
            && m_services.desktop)
            m_services.desktop->reveal(decision.canonicalPath);
        return;
    case AttachmentOpenGuard::Verdict::Refuse:
        VLOG_W(QStringLiteral("an attachment is refused: ") + decision.detail);
        Alerts::showErrorMessage(decision.reason == AttachmentOpenGuard::Reason::Missing
                ? SDLocalization::text("STR_CHAT_OPEN_MISSING")
                : SDLocalization::text("STR_CHAT_OPEN_REFUSED"));
        return;
    }
}

void TaskChatController::tapQuote(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    // Only messages whose quote was found in the chat can jump to it.
    if (!r || r->kind != ChatBubbleRow::Kind::Message || r->quoteUid.isEmpty() || !r->quoteFound)
        return;
    // The first row of the quoted kind with that uid.
    int target = -1;
    for (int i = 0; i < m_model->rowCount() && target < 0; ++i) {
        const ChatBubbleRow *candidate = m_model->rowAt(i);
        const bool isFile = candidate->kind != ChatBubbleRow::Kind::Message;
        // Both the uid and whether the row is a file must match the quote. The search stops at the
        // first such row.
        if (candidate->uid == r->quoteUid && isFile == r->quoteIsFile)
            target = i;
    }
    if (target < 0)
        return;
    const QString uid = m_model->rowAt(target)->uid;
    // A newer tap raises the generation, so the timers of an earlier tap no longer change the
    // blink.
    const quint64 blink = ++m_blinkGeneration;
    // Five steps 0.15 s apart: scroll, flash, back, flash, back.
    Q_EMIT scrollToRow(target);
    // Steps 1 and 3 turn the blink on and steps 2 and 4 turn it off, at 1 to 4 times kBlinkStepMs.
    // The timers belong to `this`, so none fire after the controller is gone.
    for (int step = 1; step <= 4; ++step) {
        QTimer::singleShot(kBlinkStepMs * step, this, [this, uid, step, blink] {
            if (blink == m_blinkGeneration)
                m_model->setBlink(uid, step % 2 == 1);
        });
    }
}

// ---- voice ----

void TaskChatController::downloadVoiceMessages()
{
    for (const ChatBubbleRow &row : m_model->rows()) {
        // Only voice files that are neither downloaded nor at a known voice path are fetched. Each
        // file uid is fetched once per shown task, since showTask clears the set.
        if (row.kind == ChatBubbleRow::Kind::Message || row.fileKind != ChatBubbleRow::FileKind::Audio
            || row.downloaded || !row.voicePath.isEmpty() || m_voiceDownloads.contains(row.fileUid))
            continue;
        m_voiceDownloads.insert(row.fileUid);
        // No completion is given; the watcher and later snapshots carry the result.
        download(row, {});
    }
}

void TaskChatController::togglePlayback(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r || r->fileKind != ChatBubbleRow::FileKind::Audio || !m_services.playback)
        return;
    // Playback is keyed by the model's voice key for the row and plays from the row's voice path.
    m_services.playback->toggle(m_model->voiceKey(*r), r->voicePath);
}

void TaskChatController::pressSlider(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (r && m_services.playback)
        m_services.playback->pressSlider(m_model->voiceKey(*r));
}

void TaskChatController::releaseSlider(int row, double seconds)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r || r->fileKind != ChatBubbleRow::FileKind::Audio || !m_services.playback)
        return;
    m_services.playback->releaseSlider(m_model->voiceKey(*r), r->voicePath, seconds);
}

qint64 TaskChatController::recordingDuration() const
{
    return m_recorder ? m_recorder->duration() : 0;
}

void TaskChatController::startRecording()
{
    // At most one recorder at a time, and only while a task is shown and a recorder can be made.
    if (m_recorder || m_taskUid.isEmpty() || !m_services.makeRecorder)
        return;
    // Whatever plays stops first, in either chat.
    if (m_services.playback)
        m_services.playback->stop();
    const QString folder = m_services.recordingsFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        // With no recorder yet, this closes the recording bar and shows the recording-failed
        // alert.
        onRecordingFailed(VoiceRecorder::Failure::NotWritten, QStringLiteral("no recordings folder"));
        return;
    }
    // The message goes to the task shown now, even when another task is opened meanwhile.
    m_recordingTask = m_taskUid;
    m_recordingPath = QDir(folder).filePath(VoiceMessages::newRecordingName());
    m_recorder = m_services.makeRecorder();
    m_recorderStopping = false;
    m_saveAfterStop = false;
    connect(m_recorder.get(), &VoiceRecorder::finished, this, &TaskChatController::onRecordingFinished);
    connect(m_recorder.get(), &VoiceRecorder::failed, this, &TaskChatController::onRecordingFailed);
    Q_EMIT recordingChanged(true);
    Q_EMIT recordingTick(0);
    m_recordingTimer.start();
    // A recorder that cannot start reports it through `failed`, which closes the bar.
    (void)m_recorder->record(m_recordingPath);
}

void TaskChatController::saveRecording()
{
    // m_recorderStopping makes a second save or discard while stopping a no-op.
    if (!m_recorder || m_recorderStopping)
        return;
    // The length is read before stopping: shorter than 1.5 s is discarded even when saved.
    m_saveAfterStop = m_recorder->duration() >= kMinimumVoiceMs;
    m_recorderStopping = true;
    m_recordingTimer.stop();
    Q_EMIT recordingChanged(false);
    // Stopping ends in either `finished` or `failed`; both read m_saveAfterStop.
    m_recorder->stop();
}

void TaskChatController::discardRecording()
{
    if (!m_recorder || m_recorderStopping)
        return;
    m_saveAfterStop = false;
    m_recorderStopping = true;
    m_recordingTimer.stop();
    Q_EMIT recordingChanged(false);
    m_recorder->stop();
}

void TaskChatController::endRecorder()
{
    m_recordingTimer.stop();
    m_recorderStopping = false;
    if (m_recorder) {
        // Disconnected first so no further signal of this recorder reaches the controller.
        m_recorder->disconnect(this);
        // Deleted later: its own signal may be what is running now.
        m_recorder.release()->deleteLater();
    }
}

void TaskChatController::onRecordingFinished(const QString &path)
{
    // The flag and task are read before endRecorder. The message goes to the task the recording
    // was started for, not necessarily the one shown now.
    const bool save = m_saveAfterStop;
    const QString taskUid = m_recordingTask;
    endRecorder();
    if (!save) {
        // A discarded or too-short recording leaves no file behind.
        QFile::remove(path);
        return;
    }
    m_scrollToEndOnRows = true;
    onWorker([taskUid, path](TaskChatWorker &worker) { return worker.saveVoice(taskUid, path); },
        [this](TaskChatWorker::WriteResult result) {
            if (!result.ok) {
                // On a failed save the alert names where the recording was kept, in native
                // separators.
                Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_VOICE_NOT_SAVED").replace(QStringLiteral("%@"), QDir::toNativeSeparators(result.keptFile)));
                return;
            }
            if (result.statusChanged && m_services.updateTaskList)
                m_services.updateTaskList();
            sync();
        });
}

void TaskChatController::onRecordingFailed(VoiceRecorder::Failure failure, const QString &detail)
{
    // Read before endRecorder clears the stopping flag.
    const bool wasStopping = m_recorderStopping;
    const bool save = m_saveAfterStop;
    VLOG_W(QStringLiteral("a voice message was not recorded: ") + detail);
    endRecorder();
    // A failure while still recording closes the bar here, since save and discard never ran. When
    // stopping, they already did.
    if (!wasStopping)
        Q_EMIT recordingChanged(false);
    // A failure after a discard or a too-short save shows no alert. For example, a save at 1.2 s
    // sets m_saveAfterStop false, so a later failure is silent.
    if (wasStopping && !save)
        return; // discarded anyway
    switch (failure) {
    case VoiceRecorder::Failure::NoMicrophone:
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_NO_MICROPHONE"));
        break;
    case VoiceRecorder::Failure::NoEncoder:
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_NO_VOICE_ENCODER"));
        break;
    case VoiceRecorder::Failure::NotWritten:
    case VoiceRecorder::Failure::Device:
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_RECORDING_FAILED"));
        break;
    }
}

} // namespace velmora
