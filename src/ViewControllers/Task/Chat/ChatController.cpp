#include "ViewControllers/Task/Chat/ChatController.h"

#include "Controls/Alert.h"
#include "Controls/Alerts.h"
#include "Controls/TaskClipView.h"
#include "Core/Files/AttachmentOpenGuard.h"
#include "Core/Files/DataFolder.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/VoiceMessages.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/TaskFile.h"
#include "Core/Utils/Clock.h"
#include "Platform/DesktopFiles/DesktopFiles.h"
#include "ViewControllers/Task/Chat/ChatDownloadWatcher.h"
#include "ViewControllers/Task/Chat/ChatModel.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QUrl>

#include <utility>

namespace velmora {

namespace {

// Each chat's bubbles by their own names in the one shared player.
QString voiceKeyPrefix(ChatOwner owner)
{
    return owner == ChatOwner::Task ? QStringLiteral("task:") : QStringLiteral("card:");
}

// A message kept after a refusal, with the kept edits: one per chat, its texts on lines of
// their own, as the box would take them.
QString keptKind(ChatOwner owner)
{
    return owner == ChatOwner::Task ? QStringLiteral("taskChat") : QStringLiteral("cardChat");
}
const QString kKeptMessage = QStringLiteral("message");

// The messages a chat's kept edit stands for, in the order they were sent, each with its own
// quote and the uid it is stored under, by the kept edit's key (GUI thread). The kept edits
// outlive any one chat pane.
struct KeptMessage
{
    QString uid;
    QString text;
    std::optional<ChatController::Quote> quote;
    // When the person sent it (invalid: unknown), which it is dated by however late it is stored.
    QDateTime sent;
};
QHash<QString, std::vector<KeptMessage>> &keptMessages()
{
    static QHash<QString, std::vector<KeptMessage>> messages;
    return messages;
}

} // namespace

ChatController::ChatController(ChatOwner owner, ChatServices services, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
    , m_services(std::move(services))
    , m_model(new ChatModel(m_services.playback, voiceKeyPrefix(owner), this))
{
    // A message refused away from its box is kept where every refused edit is.
    if (!m_services.keptEdits)
        m_services.keptEdits = &KeptEdits::shared();
    m_worker = new ChatWorker(owner, workerEnvironment());
    QPointer<ChatController> self(this);
    m_worker->deliver = [self](ChatWorker::Snapshot snapshot) {
        QMetaObject::invokeMethod(
            qApp,
            [self, snapshot = std::move(snapshot)]() mutable {
                if (self)
                    self->onSnapshot(std::move(snapshot));
            },
            Qt::QueuedConnection);
    };
    m_thread = std::make_unique<WorkerThread>(m_worker,
        owner == ChatOwner::Task ? QStringLiteral("task chat") : QStringLiteral("card chat"));

    m_recordingTimer.setInterval(1000);
    connect(&m_recordingTimer, &QTimer::timeout, this, [this] {
        if (isRecording())
            Q_EMIT recordingTick(m_recording->recorder->duration());
    });
    // Before the program ends or the account signs out, the recording is decided while this
    // chat still exists; a message refused from now on is kept, not put back into the box. A
    // save the program outlives (the desktop session's) ends neither.
    WriteDrain::shared().addFlush(
        this,
        [this] {
            ++m_flushes;
            settleRecording();
        },
        WriteDrain::Occasion::EndOnly);
}

ChatWorker::Environment ChatController::workerEnvironment() const
{
    ChatWorker::Environment env;
    env.queue = m_services.queue;
    env.folder = m_services.folder;
    env.clock = m_services.clock;
    env.login = m_services.login;
    env.recordingsFolder = m_services.recordingsFolder;
    env.markTaskWithMessages = m_services.markTaskWithMessages;
    env.markTaskWithFiles = m_services.markTaskWithFiles;
    env.cache = m_services.cache;
    return env;
}

ChatController::~ChatController()
{
    if (m_recording) {
        // Nobody can decide for it any more (the program ended before its recorder did): it is
        // discarded as the delete button discards, its file with it, never left behind in the
        // recordings folder. The recorder takes its own partial files along.
        const std::unique_ptr<Recording> recording = std::move(m_recording);
        if (recording->keep.value_or(false))
            VLOG_E(QStringLiteral("a saved voice message was lost: its recording did not end "
                                  "before the program"));
        if (recording->recorder) {
            recording->recorder->disconnect(this);
            recording->recorder.reset();
        }
        QFile::remove(recording->path);
    }
    // m_thread retires: what the chat queued (a message sent as its window closes) is still
    // stored, then the worker and its observations end; the window never waits for it.
}

template <typename Work, typename Done>
void ChatController::onWorker(
    Work work, Done done, const QString &what, std::function<bool()> stillWanted)
{
    QPointer<ChatController> self(this);
    ChatWorker *worker = m_worker;
    // Quitting waits for what the chat has queued: a message sent just before the window
    // closes is stored, not lost.
    WriteDrain::Ticket ticket = WriteDrain::shared().enter(what, std::move(stillWanted));
    QMetaObject::invokeMethod(
        worker,
        [self, worker, work = std::move(work), done = std::move(done), ticket]() mutable {
            auto result = work(*worker);
            QMetaObject::invokeMethod(
                qApp,
                [self, done = std::move(done), result = std::move(result)]() mutable {
                    if (self)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
            // Let go once the answer is on its way, never before: what waits for the writes (a
            // quit) takes its next turn after the chat has taken it (a refused message kept).
            ticket.release();
        },
        Qt::QueuedConnection);
}

void ChatController::sync()
{
    if (m_services.startSync)
        m_services.startSync(false);
}

void ChatController::postUsageEvent(const QString &name)
{
    if (m_services.postEvent)
        m_services.postEvent(name);
}

// ---- the owner ----

void ChatController::show(const QString &ownerUid)
{
    if (ownerUid == m_ownerUid && m_loaded)
        return;
    // The chat a recording was started in is gone from the screen: the microphone goes off, and
    // the user says whether the recording is kept for that task or card.
    if (m_recording && ownerUid != m_recording->ownerUid)
        stopRecordingAndAsk();
    // Another task or card: its playback stops and the quote goes.
    if (m_services.playback)
        m_services.playback->stop();
    m_ownerUid = ownerUid;
    m_loaded = false;
    m_quote.reset();
    m_model->clear();
    m_voiceDownloads.clear();
    m_quoteToRestore.reset();
    Q_EMIT quoteChanged();
    // A message of this chat that was not stored while another one was shown is back in the
    // box (its quote once the rows show the quoted one).
    if (auto kept = takeKeptSend(ownerUid)) {
        Q_EMIT inputRestored(kept->first);
        m_quoteToRestore = std::move(kept->second);
    }
    const quint64 generation = ++m_generation;
    ChatWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, generation, ownerUid] { worker->show(generation, ownerUid); },
        Qt::QueuedConnection);
}

void ChatController::onSnapshot(ChatWorker::Snapshot snapshot)
{
    if (snapshot.generation != m_generation)
        return;
    const int before = m_model->rowCount();
    QSet<QString> shownBefore;
    if (m_scrollToEndOnRows)
        for (const ChatBubbleRow &row : m_model->rows())
            shownBefore.insert(row.uid);
    m_model->setRows(std::move(snapshot.rows));
    if (m_quote && m_model->rowOfUid(m_quote->uid) < 0) {
        // The quoted row went away (deleted by its author elsewhere): the quote goes too.
        closeQuote();
    }
    const bool first = !m_loaded;
    m_loaded = true;
    if (first)
        restoreQuote(std::exchange(m_quoteToRestore, std::nullopt));
    downloadVoiceMessages();
    if (first) {
        Q_EMIT loaded();
        Q_EMIT scrollToEnd();
    } else if (m_scrollToEndOnRows && m_model->rowCount() > before) {
        m_scrollToEndOnRows = false;
        // The row the user just added, not the end: rows dated after now (written on a clock
        // ahead of this one) sort below it, and the end would show them instead.
        const std::vector<ChatBubbleRow> &rows = m_model->rows();
        int added = -1;
        for (int row = int(rows.size()) - 1; row >= 0 && added < 0; --row)
            if (rows[size_t(row)].own && !shownBefore.contains(rows[size_t(row)].uid))
                added = row;
        if (added >= 0)
            Q_EMIT scrollToAdded(added);
        else
            Q_EMIT scrollToEnd();
    }
}

// ---- sending ----

void ChatController::sendButtonClicked(const QString &text)
{
    if (!text.isEmpty()) {
        sendText(text);
        return;
    }
    startRecording();
    postUsageEvent(QStringLiteral("add_voice"));
    sync();
}

void ChatController::sendFromKeyboard(const QString &text)
{
    if (!text.isEmpty())
        sendText(text);
}

void ChatController::sendText(const QString &message)
{
    if (m_ownerUid.isEmpty())
        return;
    const QString ownerUid = m_ownerUid;
    const std::optional<Quote> quote = m_quote;
    // Dated when sent, also when it is stored later (after a sync, or kept and tried again): the
    // chat shows the messages in the order they were sent.
    const QDateTime sent = m_services.clock ? m_services.clock->now() : QDateTime();
    // The input empties at once; a message that is not stored comes back with its quote.
    Q_EMIT inputCleared();
    closeQuote();
    m_scrollToEndOnRows = true;
    onWorker(
        [ownerUid, message, quoteUid = quote ? quote->uid : QString(), sent](
            ChatWorker &worker) { return worker.sendMessage(ownerUid, message, quoteUid, sent); },
        [this, ownerUid, message, quote, sent, flushes = m_flushes](
            ChatWorker::WriteResult result) {
            if (!result.ok) {
                const bool flushed = m_flushes != flushes;
                if (ownerUid == m_ownerUid && !flushed) {
                    Q_EMIT inputRestored(message);
                    restoreQuote(quote);
                    Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_SEND_FAILED"));
                    return;
                }
                // Another task or card is shown now, or the program is quitting or signing out:
                // the text waits for the chat it was typed in, and comes back into the box when
                // that chat is shown again. A quit names it in its own question.
                const bool several = keepSend(ownerUid, message, quote, sent, result.outcome);
                if (!flushed)
                    Alerts::showErrorMessage(
                        SDLocalization::text(several ? "STR_CHAT_SEND_FAILED_KEPT_WITH_OTHERS"
                                                     : "STR_CHAT_SEND_FAILED_KEPT"));
                return;
            }
            if (result.statusChanged && m_services.updateLists)
                m_services.updateLists();
            if (m_services.marksChanged)
                m_services.marksChanged();
            // The database took a write: the messages kept before (this chat's among them) may
            // go in now, not at their next try.
            m_services.keptEdits->writeSucceeded();
            postUsageEvent(QStringLiteral("push_sendmessage"));
            sync();
        },
        // Named as its kept edit is, for a quit that finds it waiting.
        KeptEdits::describe(SDLoc::STR_KEPT_CHAT_MESSAGE(), message));
}

bool ChatController::keepSend(const QString &ownerUid, const QString &message,
    const std::optional<Quote> &quote, const QDateTime &sent, const EditOutcome &failure)
{
    KeptEdits *keeper = m_services.keptEdits;
    const QString kind = keptKind(m_owner);
    const QString key = KeptEdits::key(kind, ownerUid, kKeptMessage);
    // A message kept earlier for this chat, still not stored, goes first: the two stay two
    // messages, each with its own quote. One stored or dropped meanwhile is no longer kept.
    const std::optional<QString> before = keeper->text(kind, ownerUid, kKeptMessage);
    std::vector<KeptMessage> &messages = keptMessages()[key];
    if (!before)
        messages.clear();
    else if (messages.empty())
        messages.push_back(
            KeptMessage { RecordIdentity::newUid(), *before, std::nullopt, QDateTime() });
    messages.push_back(KeptMessage { RecordIdentity::newUid(), message, quote, sent });

    QStringList texts;
    std::vector<ChatWorker::Outgoing> outgoing;
    for (const KeptMessage &kept : messages) {
        texts << kept.text;
        outgoing.push_back(ChatWorker::Outgoing {
            kept.uid, kept.text, kept.quote ? kept.quote->uid : QString(), kept.sent });
    }
    // Listed as the box would take them back, one line each.
    KeptEdits::Edit edit = KeptEdits::typed(kind, ownerUid, kKeptMessage,
        texts.join(QLatin1Char('\n')), SDLoc::STR_KEPT_CHAT_MESSAGE());
    const ChatOwner owner = m_owner;
    const ChatWorker::Environment env = workerEnvironment();
    const std::function<void(bool)> startSync = m_services.startSync;
    QPointer<ChatController> self(this);
    edit.write = [owner, env, ownerUid, outgoing, startSync, self](
                     const KeptEdits::Wanted &wanted) {
        const ChatWorker::WriteResult result
            = ChatWorker::sendMessagesFor(owner, env, ownerUid, outgoing, wanted);
        // Stored (a message leaves its task as it was unless the task is handed back).
        if (result.ok) {
            const bool statusChanged = result.statusChanged;
            // The lists and the marks follow on the GUI thread, while this chat lives.
            QMetaObject::invokeMethod(
                qApp,
                [self, statusChanged, startSync] {
                    if (self) {
                        if (statusChanged && self->m_services.updateLists)
                            self->m_services.updateLists();
                        if (self->m_services.marksChanged)
                            self->m_services.marksChanged();
                    }
                    if (startSync)
                        startSync(false);
                },
                Qt::QueuedConnection);
        }
        return result.outcome;
    };
    const bool several = messages.size() > 1;
    keeper->keep(std::move(edit), failure);
    return several;
}

std::optional<std::pair<QString, std::optional<ChatController::Quote>>>
ChatController::takeKeptSend(const QString &ownerUid)
{
    KeptEdits *keeper = m_services.keptEdits;
    const QString kind = keptKind(m_owner);
    const QString key = KeptEdits::key(kind, ownerUid, kKeptMessage);
    const std::optional<QString> text = keeper->text(kind, ownerUid, kKeptMessage);
    if (!text) {
        keptMessages().remove(key);
        return std::nullopt;
    }
    const auto kept = keptMessages().constFind(key);
    // The box holds one message with one quote: several stay kept, each with its own quote,
    // and are stored on their own, in order, as the alert said.
    if (kept != keptMessages().constEnd() && kept->size() > 1)
        return std::nullopt;
    std::optional<Quote> quote;
    if (kept != keptMessages().constEnd() && !kept->empty())
        quote = kept->front().quote;
    keptMessages().remove(key);
    // The box has it now: the person sends it again, or not.
    keeper->supersede(kind, ownerUid, kKeptMessage);
    return std::pair(*text, quote);
}

// ---- attaching ----

void ChatController::attachButtonClicked()
{
    postUsageEvent(QStringLiteral("push_attachfiles"));
}

void ChatController::attachFiles(const QStringList &localPaths)
{
    // The owner first: a drop while no task or card is shown attaches nothing to nothing.
    if (m_ownerUid.isEmpty() || localPaths.isEmpty())
        return;
    const QString ownerUid = m_ownerUid;
    m_attachTotal += int(localPaths.size());
    ++m_attachJobs;
    Q_EMIT attachProgress(m_attachDone, m_attachTotal);
    m_scrollToEndOnRows = true;
    QPointer<ChatController> self(this);
    onWorker(
        [self, ownerUid, localPaths](ChatWorker &worker) {
            return worker.attachFiles(ownerUid, localPaths, [self](int, int) {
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
        [this](ChatWorker::WriteResult result) { afterAttach(result); });
}

void ChatController::afterAttach(const ChatWorker::WriteResult &result)
{
    if (--m_attachJobs <= 0) {
        m_attachJobs = 0;
        m_attachDone = 0;
        m_attachTotal = 0;
    }
    Q_EMIT attachProgress(m_attachDone, m_attachTotal);
    if (result.stored > 0 || result.statusChanged) {
        if (m_services.updateLists)
            m_services.updateLists();
    }
    if (result.stored > 0 && m_services.marksChanged)
        m_services.marksChanged();
    if (result.stored > 0)
        sync();
    reportAttachProblems(result);
}

void ChatController::reportAttachProblems(const ChatWorker::WriteResult &result)
{
    if (!result.oversize.isEmpty())
        Alerts::showErrorMessage(SDLocalization::text("STR_FAILED_ATTACH_FILES") + QLatin1Char(' ')
            + result.oversize.join(QStringLiteral(", ")));
    if (!result.unreadable.isEmpty())
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_FILES_NOT_ATTACHED") + QLatin1Char(' ')
            + result.unreadable.join(QStringLiteral(", ")));
}

void ChatController::paste(const QString &uidText, const QMimeData &source)
{
    if (m_ownerUid.isEmpty())
        return;
    const QString ownerUid = m_ownerUid;
    // Files first, then a picture, then a copied chat file: the first kind found is attached.
    if (source.hasUrls()) {
        QStringList localFiles;
        QStringList refused;
        const QList<QUrl> accepted = TaskClipView::acceptableFiles(source);
        for (const QUrl &url : accepted)
            localFiles << url.toLocalFile();
        for (const QUrl &url : source.urls())
            if (url.isLocalFile() && !accepted.contains(url))
                refused << QFileInfo(url.toLocalFile()).fileName();
        if (!localFiles.isEmpty() || !refused.isEmpty()) {
            if (!refused.isEmpty()) {
                ChatWorker::WriteResult problems;
                problems.unreadable = refused;
                reportAttachProblems(problems);
            }
            attachFiles(localFiles);
            postUsageEvent(QStringLiteral("push_sendmessage"));
            return;
        }
    }
    QByteArray picture;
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
        onWorker([ownerUid, picture](ChatWorker &worker) { return worker.attachImage(ownerUid, picture); },
            [this](ChatWorker::WriteResult result) {
                ++m_attachJobs;
                afterAttach(result);
            });
    } else if (!uidText.isEmpty()) {
        onWorker([ownerUid, uidText](ChatWorker &worker) { return worker.copyFileReference(ownerUid, uidText); },
            [this](ChatWorker::WriteResult result) {
                ++m_attachJobs;
                afterAttach(result);
            });
    } else {
        return;
    }
    postUsageEvent(QStringLiteral("push_sendmessage"));
}

// ---- the quote ----

void ChatController::quoteRow(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r)
        return;
    Quote quote;
    quote.uid = r->uid;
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

void ChatController::restoreQuote(const std::optional<Quote> &quote)
{
    // Only a row the chat still shows is quoted again.
    if (!quote || m_model->rowOfUid(quote->uid) < 0)
        return;
    m_quote = quote;
    m_model->setQuoteUid(quote->uid);
    Q_EMIT quoteChanged();
}

void ChatController::closeQuote()
{
    if (!m_quote)
        return;
    m_quote.reset();
    m_model->setQuoteUid(QString());
    Q_EMIT quoteChanged();
}

// ---- rows ----

std::vector<ChatController::MenuEntry> ChatController::menuFor(int row) const
{
    std::vector<MenuEntry> entries;
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r)
        return entries;
    const auto add = [&](RowAction action, const char *key) {
        entries.push_back({ action, QString::fromLatin1(key), r->uid });
    };
    if (r->kind == ChatBubbleRow::Kind::Message) {
        if (r->own)
            add(RowAction::Delete, "STR_DELETE");
        if (r->deleted && m_services.isDirector && m_services.isDirector())
            add(RowAction::ShowText, "STR_SHOW_TEXT_MESSAGE");
    } else if (r->kind == ChatBubbleRow::Kind::File && r->downloaded
        && r->fileKind != ChatBubbleRow::FileKind::Audio) {
        add(RowAction::ShowInFolder, "STR_SHOW_IN_FINDER");
        add(RowAction::Copy, "STR_COPY");
        if (r->own)
            add(RowAction::RemoveFile, "STR_DELETE");
    }
    return entries;
}

void ChatController::afterRowWrite(const QString &uid, ChatWorker::Outcome outcome, const char *failureKey)
{
    switch (outcome) {
    case ChatWorker::Outcome::Done:
        return;
    case ChatWorker::Outcome::Gone:
        m_model->unmarkDeleted(uid);
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_ROW_GONE"));
        return;
    case ChatWorker::Outcome::Refused:
        m_model->unmarkDeleted(uid);
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_NOT_AUTHOR"));
        return;
    case ChatWorker::Outcome::Failed:
        // The row shows what is stored again, and the alert says the change was not kept.
        m_model->unmarkDeleted(uid);
        Alerts::showErrorMessage(SDLocalization::localizedStringForKey(QString::fromLatin1(failureKey)));
        return;
    }
}

void ChatController::perform(const QString &uid, RowAction action)
{
    // The row the menu was opened for, wherever a sync has moved it since.
    const ChatBubbleRow *found = m_model->rowAt(m_model->rowOfUid(uid));
    if (!found) {
        VLOG_I(QStringLiteral("a chat menu's row %1 is gone; its action is dropped").arg(uid));
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_ROW_GONE"));
        return;
    }
    const ChatBubbleRow r = *found;
    const QString ownerUid = m_ownerUid;
    switch (action) {
    case RowAction::Delete: {
        // The right is checked here and again in the write, not only by the menu.
        if (r.kind != ChatBubbleRow::Kind::Message || !r.own)
            return;
        m_model->markDeleted(r.uid);
        onWorker([ownerUid, uid = r.uid](ChatWorker &worker) { return worker.softDelete(ownerUid, uid); },
            [this, uid = r.uid](ChatWorker::Outcome outcome) {
                afterRowWrite(uid, outcome, "STR_CHAT_MESSAGE_NOT_DELETED");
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
        onWorker([ownerUid, uid = r.uid](ChatWorker &worker) { return worker.removeFile(ownerUid, uid); },
            [this, uid = r.uid](ChatWorker::Outcome outcome) {
                if (outcome == ChatWorker::Outcome::Done && m_services.marksChanged)
                    m_services.marksChanged();
                afterRowWrite(uid, outcome, "STR_CHAT_FILE_NOT_REMOVED");
            });
        return;
    }
}

void ChatController::activateRow(int row)
{
    const ChatBubbleRow *found = m_model->rowAt(row);
    if (!found || found->kind == ChatBubbleRow::Kind::Message)
        return;
    // A voice message in a dated bubble is played from its button, never opened; an undated
    // one (older links carry no date) opens or downloads like any file, also in a card's
    // bubble, whose play button plays it as well.
    if (found->fileKind == ChatBubbleRow::FileKind::Audio && found->createDate)
        return;
    const ChatBubbleRow r = *found;
    if (r.downloaded) {
        openFileUid(r.fileUid);
        return;
    }
    QPointer<ChatController> self(this);
    download(r, [self, fileUid = r.fileUid](bool stored) {
        if (self && stored)
            self->openFileUid(fileUid);
    });
}

void ChatController::download(const ChatBubbleRow &row, std::function<void(bool)> done)
{
    if (!m_services.downloadFile) {
        if (done)
            done(false);
        return;
    }
    // The owner's own link record, made from the row: the download needs only what it shows.
    const auto fill = [&row](auto link) {
        link.setUid(row.uid);
        link.setFileUid(row.fileUid);
        link.setCreatorEmail(row.creatorEmail);
        link.setFileName(row.fileName);
        link.setFileSize(row.fileSize);
        link.setFileVersion(row.fileVersion);
        link.setCreateDate(row.createDate);
        return link;
    };
    ChatFileLink link = TaskFile { SDRecord::DecodeTag {} };
    if (m_owner == ChatOwner::Task) {
        TaskFile taskLink { SDRecord::DecodeTag {} };
        taskLink.setTaskUid(row.ownerUid);
        link = fill(std::move(taskLink));
    } else {
        CardFile cardLink { SDRecord::DecodeTag {} };
        cardLink.setCardUid(row.ownerUid);
        link = fill(std::move(cardLink));
    }
    ChatDownloadWatcher *&watcher = m_watchers[row.fileUid];
    if (!watcher) {
        watcher = new ChatDownloadWatcher(this);
        const QString fileUid = row.fileUid;
        // A task's voice message shows no progress: it plays once it is here. A card's shows
        // its download like any file's.
        const bool showProgress = m_owner == ChatOwner::Card || row.fileKind != ChatBubbleRow::FileKind::Audio;
        watcher->onProgress = [this, fileUid, showProgress](float progress) {
            if (showProgress)
                m_model->setProgress(fileUid, progress);
        };
        watcher->onEnd = [this, fileUid](const QString &) { m_model->setProgress(fileUid, -1); };
    }
    // The download's end arrives on the GUI thread; the File row is read on the worker.
    m_services.downloadFile(link, watcher, std::move(done));
}

void ChatController::openFileUid(const QString &fileUid)
{
    onWorker([fileUid](ChatWorker &worker) { return worker.downloadedPath(fileUid); },
        [this](std::optional<QString> path) {
            if (!path) {
                Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_OPEN_MISSING"));
                return;
            }
            openChecked(*path);
        },
        // A read: waited for, but no change of the person's.
        QString(), WriteDrain::notAChange());
}

void ChatController::openChecked(const QString &path)
{
    const QString root = m_services.folder ? m_services.folder->rootPath() : QString();
    const AttachmentOpenGuard::Decision decision = AttachmentOpenGuard::check(path, root);
    switch (decision.verdict) {
    case AttachmentOpenGuard::Verdict::Open:
        if (m_services.desktop)
            m_services.desktop->open(decision.canonicalPath);
        return;
    case AttachmentOpenGuard::Verdict::Reveal:
        VLOG_I(QStringLiteral("an attachment is not opened: ") + decision.detail);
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

void ChatController::tapQuote(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r || r->kind != ChatBubbleRow::Kind::Message || r->quoteUid.isEmpty() || !r->quoteFound)
        return;
    // The first row of the quoted kind with that uid.
    int target = -1;
    for (int i = 0; i < m_model->rowCount() && target < 0; ++i) {
        const ChatBubbleRow *candidate = m_model->rowAt(i);
        const bool isFile = candidate->kind != ChatBubbleRow::Kind::Message;
        if (candidate->uid == r->quoteUid && isFile == r->quoteIsFile)
            target = i;
    }
    if (target < 0)
        return;
    const QString uid = m_model->rowAt(target)->uid;
    const quint64 blink = ++m_blinkGeneration;
    // Five steps 0.15 s apart: scroll, flash, back, flash, back.
    Q_EMIT scrollToRow(target);
    for (int step = 1; step <= 4; ++step) {
        QTimer::singleShot(kBlinkStepMs * step, this, [this, uid, step, blink] {
            if (blink == m_blinkGeneration)
                m_model->setBlink(uid, step % 2 == 1);
        });
    }
}

// ---- voice ----

void ChatController::downloadVoiceMessages()
{
    for (const ChatBubbleRow &row : m_model->rows()) {
        // Bubbles with a play button only: the task chat's one-line row downloads on a click.
        if (row.kind != ChatBubbleRow::Kind::File || row.fileKind != ChatBubbleRow::FileKind::Audio
            || row.downloaded || !row.voicePath.isEmpty() || m_voiceDownloads.contains(row.fileUid))
            continue;
        m_voiceDownloads.insert(row.fileUid);
        download(row, {});
    }
}

void ChatController::togglePlayback(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r || r->fileKind != ChatBubbleRow::FileKind::Audio || !m_services.playback)
        return;
    m_services.playback->toggle(m_model->voiceKey(*r), r->voicePath);
}

void ChatController::pressSlider(int row)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (r && m_services.playback)
        m_services.playback->pressSlider(m_model->voiceKey(*r));
}

void ChatController::releaseSlider(int row, double seconds)
{
    const ChatBubbleRow *r = m_model->rowAt(row);
    if (!r || r->fileKind != ChatBubbleRow::FileKind::Audio || !m_services.playback)
        return;
    m_services.playback->releaseSlider(m_model->voiceKey(*r), r->voicePath, seconds);
}

bool ChatController::isRecording() const
{
    return m_recording && m_recording->recorder && !m_recording->stopping;
}

qint64 ChatController::recordingDuration() const
{
    return m_recording && m_recording->recorder ? m_recording->recorder->duration() : 0;
}

void ChatController::startRecording()
{
    // One at a time: a stopped one waiting for its answer is settled first.
    if (m_recording || m_ownerUid.isEmpty() || !m_services.makeRecorder)
        return;
    // Whatever plays stops first, in either chat.
    if (m_services.playback)
        m_services.playback->stop();
    const QString folder = m_services.recordingsFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        onRecordingFailed(VoiceRecorder::Failure::NotWritten, QStringLiteral("no recordings folder"));
        return;
    }
    auto recording = std::make_unique<Recording>();
    recording->id = ++m_recordings;
    // The message goes to the task or card shown now, even when another one is opened meanwhile.
    recording->ownerUid = m_ownerUid;
    recording->path = QDir(folder).filePath(VoiceMessages::newRecordingName());
    recording->recorder = m_services.makeRecorder();
    VoiceRecorder *recorder = recording->recorder.get();
    connect(recorder, &VoiceRecorder::finished, this, &ChatController::onRecordingFinished);
    connect(recorder, &VoiceRecorder::failed, this, &ChatController::onRecordingFailed);
    const QString path = recording->path;
    m_recording = std::move(recording);
    Q_EMIT recordingChanged(true);
    Q_EMIT recordingTick(0);
    m_recordingTimer.start();
    // A recorder that cannot start reports it through `failed`, which closes the bar.
    (void)recorder->record(path);
}

void ChatController::saveRecording()
{
    if (!isRecording())
        return;
    // The length is read before stopping: shorter than 1.5 s is discarded even when saved.
    stopRecording(m_recording->recorder->duration() >= kMinimumVoiceMs);
}

void ChatController::discardRecording()
{
    if (isRecording())
        stopRecording(false);
}

void ChatController::chatLeftScreen()
{
    stopRecordingAndAsk();
}

void ChatController::stopRecordingAndAsk()
{
    if (!isRecording())
        return;
    // Shorter than 1.5 s is nothing to keep: discarded without a question.
    if (m_recording->recorder->duration() >= kMinimumVoiceMs)
        stopRecording(std::nullopt);
    else
        stopRecording(false);
}

void ChatController::stopRecording(std::optional<bool> keep)
{
    Recording &recording = *m_recording;
    recording.stopping = true;
    m_recordingTimer.stop();
    Q_EMIT recordingChanged(false);
    if (keep)
        decideRecording(*keep);
    // The recorder may end (and the recording be settled) inside stop(): nothing of it is
    // looked at after this.
    recording.recorder->stop();
}

void ChatController::decideRecording(bool keep)
{
    Recording &recording = *m_recording;
    recording.keep = keep;
    // The file is stored or removed once the recorder has ended: quitting and a sign-out wait
    // for it, whichever was decided.
    recording.ticket = WriteDrain::shared().enter();
    settleFinishedRecording();
}

void ChatController::settleRecording()
{
    if (!m_recording)
        return;
    if (isRecording())
        stopRecordingAndAsk();
    if (!m_recording || m_recording->keep)
        return; // settled, or decided and left to finish
    if (WriteDrain::shared().nobodyToAsk()) {
        decideRecording(false);
        return;
    }
    if (m_recording->questionOpen) {
        // The program ends from inside the question (it is open below this call): it closes
        // with the windows, and what is recorded is never deleted unasked while a person is
        // there.
        decideRecording(true);
        return;
    }
    askAboutRecording();
}

void ChatController::outliveView()
{
    stopRecordingAndAsk();
    if (!m_recording)
        return;
    m_outlivingView = true;
    setParent(nullptr);
}

void ChatController::releaseRecorder(Recording &recording)
{
    if (!recording.recorder)
        return;
    recording.recorder->disconnect(this);
    // Deleted later: its own signal may be what is running now.
    recording.recorder.release()->deleteLater();
}

void ChatController::afterRecordingSettled()
{
    // A chat that outlived its pane only for its recording goes now.
    if (m_outlivingView && !m_recording)
        deleteLater();
}

void ChatController::onRecordingFinished(const QString &path)
{
    if (!m_recording)
        return;
    Recording &recording = *m_recording;
    if (!recording.stopping) {
        // Ended by the recorder itself: treated as a chat that left the screen.
        recording.stopping = true;
        m_recordingTimer.stop();
        Q_EMIT recordingChanged(false);
        if (recording.recorder && recording.recorder->duration() < kMinimumVoiceMs)
            decideRecording(false);
    }
    if (!m_recording)
        return;
    m_recording->path = path;
    m_recording->finished = true;
    releaseRecorder(*m_recording);
    settleFinishedRecording();
}

void ChatController::settleFinishedRecording()
{
    if (!m_recording || !m_recording->finished)
        return;
    if (!m_recording->keep) {
        scheduleRecordingQuestion();
        return;
    }
    const std::unique_ptr<Recording> recording = std::move(m_recording);
    if (*recording->keep)
        storeRecording(recording->ownerUid, recording->path); // queued with a ticket of its own
    else
        QFile::remove(recording->path);
    afterRecordingSettled();
}

void ChatController::scheduleRecordingQuestion()
{
    Recording &recording = *m_recording;
    if (recording.questionScheduled || recording.questionOpen)
        return;
    recording.questionScheduled = true;
    // Asked on a turn of its own: the chat may be leaving inside a hide or a show right now.
    QTimer::singleShot(0, this, [this, id = recording.id] {
        if (m_recording && m_recording->id == id && m_recording->questionScheduled)
            askAboutRecording();
    });
}

void ChatController::askAboutRecording()
{
    Recording &recording = *m_recording;
    recording.questionScheduled = false;
    recording.questionOpen = true;
    const quint64 id = recording.id;
    AlertPresenter::Request question;
    question.style = AlertPresenter::Style::Warning;
    question.messageText = SDLocalization::text("STR_CHAT_VOICE_STOPPED");
    question.buttons = { SDLocalization::text("STR_SAVE"), SDLocalization::text("STR_CHAT_VOICE_DISCARD") };
    QPointer<ChatController> self(this);
    const int answer = Alert(question).runModal();
    if (!self)
        return;
    if (m_recordingFailure && m_recordingFailure->first == id) {
        // The recorder failed while the question was open: told now, to one who wanted it kept.
        const QString failure = std::exchange(m_recordingFailure, std::nullopt)->second;
        if (answer == Alert::firstButton)
            Alerts::showErrorMessage(failure);
        return;
    }
    // Decided meanwhile (the program ended while the question was open).
    if (!m_recording || m_recording->id != id || m_recording->keep)
        return;
    m_recording->questionOpen = false;
    // A question closed by the program's end with nobody there keeps nothing.
    decideRecording(!WriteDrain::shared().nobodyToAsk() && answer == Alert::firstButton);
}

void ChatController::storeRecording(const QString &ownerUid, const QString &path)
{
    m_scrollToEndOnRows = ownerUid == m_ownerUid;
    onWorker([ownerUid, path](ChatWorker &worker) { return worker.saveVoice(ownerUid, path); },
        [this](ChatWorker::WriteResult result) {
            if (!result.ok) {
                Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_VOICE_NOT_SAVED").replace(QStringLiteral("%@"), QDir::toNativeSeparators(result.keptFile)));
                return;
            }
            if (result.statusChanged && m_services.updateLists)
                m_services.updateLists();
            if (m_services.marksChanged)
                m_services.marksChanged();
            sync();
        });
}

void ChatController::onRecordingFailed(VoiceRecorder::Failure failure, const QString &detail)
{
    VLOG_W(QStringLiteral("a voice message was not recorded: ") + detail);
    if (!m_recording) {
        // No recording was made at all (no folder to record into).
        Q_EMIT recordingChanged(false);
        Alerts::showErrorMessage(SDLocalization::text("STR_CHAT_RECORDING_FAILED"));
        return;
    }
    const std::unique_ptr<Recording> recording = std::move(m_recording);
    const bool wasStopping = recording->stopping;
    // Saved, or to be offered for saving: its failure is told; a discarded one's is not.
    const bool wanted = recording->keep.value_or(true);
    releaseRecorder(*recording);
    m_recordingTimer.stop();
    if (!wasStopping)
        Q_EMIT recordingChanged(false);
    afterRecordingSettled();
    if (wasStopping && !wanted)
        return; // discarded anyway
    QString message;
    switch (failure) {
    case VoiceRecorder::Failure::NoMicrophone:
        message = SDLocalization::text("STR_CHAT_NO_MICROPHONE");
        break;
    case VoiceRecorder::Failure::NoEncoder:
        message = SDLocalization::text("STR_CHAT_NO_VOICE_ENCODER");
        break;
    case VoiceRecorder::Failure::NotWritten:
    case VoiceRecorder::Failure::Device:
        message = SDLocalization::text("STR_CHAT_RECORDING_FAILED");
        break;
    }
    if (recording->questionOpen) {
        // Its question is on screen: the failure follows the answer, not over it.
        m_recordingFailure = std::make_pair(recording->id, message);
        return;
    }
    Alerts::showErrorMessage(message);
}

} // namespace velmora
