#pragma once

#include "Core/Database/WriteDrain.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/WorkerThread.h"
#include "Platform/Voice/VoiceRecorder.h"
#include "ViewControllers/Task/Chat/ChatOwner.h"
#include "ViewControllers/Task/Chat/ChatWorker.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QMimeData;
class QUrl;
class QWidget;

namespace velmora {

class ChatDownloadWatcher;
class Clock;
class DataFolder;
class DbQueue;
class DesktopFiles;
class KeptEdits;
class ChatModel;
class TasksCache;
class VoicePlayback;

// A chat file as the downloads take it: the owner's own link record.
using ChatFileLink = std::variant<TaskFile, CardFile>;

// What a chat needs from the rest of the program. App wires the shared instances; tests give
// fakes. Every hook may be empty.
struct ChatServices
{
    DbQueue *queue = nullptr;
    const DataFolder *folder = nullptr;
    const Clock *clock = nullptr;
    std::function<QString()> login; // the signed-in login
    std::function<bool()> isDirector; // User::userIsDirector
    std::function<void(bool needFullSync)> startSync;
    // A usage event, sent with the additional text "multi" and the multi flag.
    std::function<void(const QString &event)> postEvent;
    // The lists that show the owner redraw: a task's row in the task list (handed back, files
    // attached: SDChangingList::updateTaskList); for a card, SDChangingList::updateAll.
    std::function<void()> updateLists;
    // The owner's chat mark or file count may have changed here (a message or a voice message
    // stored, files attached, a file removed): a card's cell on its board shows them (the card
    // panel sets it to its board's rebuild). A task's marks go through the two below.
    std::function<void()> marksChanged;
    // The task list's chat and file marks (a task's chat only).
    std::function<void(const QString &taskUid)> markTaskWithMessages;
    std::function<void(const QString &taskUid)> markTaskWithFiles;
    // The task cache: a task handed back by the chat shows its new status once it is stored (a
    // task's chat only; may be null).
    TasksCache *cache = nullptr;
    // SDTaskFileDownloads: start (or join) a download with a delegate; `done` on the GUI thread.
    std::function<void(const ChatFileLink &link, QObject *delegate, std::function<void(bool stored)> done)> downloadFile;
    std::function<void(QObject *delegate, const QString &fileUid)> checkDownload;
    DesktopFiles *desktop = nullptr;
    // The shared player; null: voice messages do not play. Held weakly: the wiring may let go of
    // the player while a chat pane still exists (a replaced main window waiting to be deleted).
    QPointer<VoicePlayback> playback;
    std::function<std::unique_ptr<VoiceRecorder>()> makeRecorder;
    QString recordingsFolder; // where recordings are made (Documents)
    // Links clicked in messages: vl:// inside the program, http(s) and mailto outside.
    std::function<void(const QUrl &url)> openProgramLink;
    std::function<void(const QUrl &url)> openExternalLink;
    // The attach button's file dialog: `done` gets the chosen files (none when cancelled).
    std::function<void(QWidget *parent, std::function<void(const QStringList &)> done)> chooseFiles;
    // Where a message refused while away from its chat is kept; null: KeptEdits::shared().
    KeptEdits *keptEdits = nullptr;
};

// One chat without its widgets, the task panel's or the card panel's (the owner is its one
// difference, ChatOwner): which task or card it shows, its rows (through ChatModel), the quote,
// sending, attaching, voice recording and the rows' actions. Reads and writes run on the chat's
// worker (ChatWorker); results come back queued. Every action checks the user's right itself
// (own messages and files only are deleted; the director alone reveals deleted texts),
// whatever the menu offered, and names its row by uid: a menu answered after the rows moved
// acts on the row it was opened for, or on nothing, and says so.
//
// Failures are told with the shared alerts, and nothing typed or recorded is lost: a message
// that was not stored goes back into the input with its quote. One refused once the person can
// no longer see its box (another task or card is shown by then, or the program is quitting or
// signing out) is kept with the program's kept edits: listed, written again on its own, named
// by the quit's question, and put back into the box, with its quote, when its chat is shown
// again before it was stored; a recording
// that was not saved stays where it was recorded, and the alert names the place; a deletion
// that was not stored shows the row as stored again.
//
// A voice message is the chat's from its start until its file is stored or removed: a recording
// stopped by its chat leaving is offered for keeping once it has stopped; before the program
// ends or signs out (the write drain's flush) a recording still going or waiting for that answer
// is asked about there and then, and the quit goes on once it is answered; where nobody is there
// to answer (a signal, the session's end) it is discarded, its file with it. From the decision
// until the file is stored or removed the write drain holds it. A pane that goes while its
// recording is still being finished leaves this object to finish it (outliveView()).
//
// Thread: GUI thread. Destroying it never waits: its worker finishes what was queued on its own.
class ChatController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinimumVoiceMs = 1500;
    static constexpr int kBlinkStepMs = 150;

    ChatController(ChatOwner owner, ChatServices services, QObject *parent = nullptr);
    ~ChatController() override;

    ChatModel *model() const { return m_model; }
    const ChatServices &services() const { return m_services; }

    ChatOwner owner() const { return m_owner; }

    // ---- the owner ----
    // Shows the chat of the task or card `ownerUid` (empty: none).
    void show(const QString &ownerUid);
    QString ownerUid() const { return m_ownerUid; }
    // True once the shown owner's first rows arrived.
    bool isLoaded() const { return m_loaded; }

    // ---- the input ----
    // The send button: a text is sent; an empty input starts a voice recording.
    void sendButtonClicked(const QString &text);
    // Return in the input: a text is sent; an empty one does nothing.
    void sendFromKeyboard(const QString &text);
    // What the input handed over on a paste: local files, an image, or a copied chat file's uid.
    void paste(const QString &text, const QMimeData &source);
    // Files from a drop, the file dialog or a paste.
    void attachFiles(const QStringList &localPaths);
    // The attach button (before its dialog opens).
    void attachButtonClicked();

    // ---- the quote ----
    struct Quote
    {
        QString uid;
        QString author;
        QString text;
    };
    void quoteRow(int row);
    void closeQuote();
    std::optional<Quote> quote() const { return m_quote; }

    // ---- rows ----
    enum class RowAction { Delete, ShowText, ShowInFolder, Copy, RemoveFile };
    struct MenuEntry
    {
        RowAction action;
        QString titleKey;
        QString uid; // the row the menu was opened for
    };
    // The context menu's entries for a row, in order; empty for none.
    std::vector<MenuEntry> menuFor(int row) const;
    // Runs an action on the row `uid` names now, wherever it moved; a row no longer in the chat
    // is told and left alone.
    void perform(const QString &uid, RowAction action);
    // A click on a row's body: a file opens (downloaded first when needed).
    void activateRow(int row);
    // A click on a message's quote block: the quoted row scrolls into view and flashes.
    void tapQuote(int row);
    // A click on a link in a message: http(s) and mailto outside, vl:// inside the program.
    std::function<void(const QString &link)> openLink;

    // ---- voice ----
    void togglePlayback(int row);
    void pressSlider(int row);
    void releaseSlider(int row, double seconds);
    bool isRecording() const;
    qint64 recordingDuration() const;
    void saveRecording();
    void discardRecording();
    // The chat left the screen: a recording stops at once and the user is asked whether to save
    // it (to the task or card it was started for) or to discard it. Showing another task or
    // card in the chat does the same.
    void chatLeftScreen();
    // Before the program ends or the account signs out: a recording still going stops, and the
    // person says now, in a question that waits for the answer, whether it is kept; with nobody
    // there to answer (WriteDrain::nobodyToAsk()) it is discarded. A decided one is left to finish.
    void settleRecording();
    // The pane goes: a recording it still holds is stopped as when its chat leaves the screen,
    // and this object stays (without a parent) until the recording is stored or removed, then
    // deletes itself; with no recording it goes with the pane.
    void outliveView();

Q_SIGNALS:
    // The input shall be emptied (a message went out) or take back a text that was not stored.
    void inputCleared();
    void inputRestored(const QString &text);
    void quoteChanged();
    // The input takes the keyboard (a quote was opened).
    void focusInput();
    void scrollToRow(int row);
    void scrollToEnd();
    // A row the user just added (sent, attached, pasted) shall come into sight.
    void scrollToAdded(int row);
    void recordingChanged(bool recording);
    void recordingTick(qint64 milliseconds);
    void attachProgress(int done, int total); // total 0: nothing in progress
    // The first rows of a newly shown task or card arrived.
    void loaded();

private:
    // Runs `work` on the chat's worker, then `done` with its result here (never once the chat is
    // gone). `what` and `stillWanted` tell a quit what the job is while it waits
    // (WriteDrain::enter).
    template <typename Work, typename Done>
    void onWorker(Work work, Done done, const QString &what = QString(),
        std::function<bool()> stillWanted = {});
    void onSnapshot(ChatWorker::Snapshot snapshot);
    void sendText(const QString &text);
    // A message refused after the person turned away from its box: kept for its own chat,
    // after any kept there before, dated when it was `sent`. True when it is not the only one
    // kept there (then they are stored on their own and never put into the box).
    bool keepSend(const QString &ownerUid, const QString &text, const std::optional<Quote> &quote,
        const QDateTime &sent, const EditOutcome &failure);
    // The message kept for `ownerUid`'s chat, taken back for its box (none: nothing kept).
    std::optional<std::pair<QString, std::optional<Quote>>> takeKeptSend(const QString &ownerUid);
    ChatWorker::Environment workerEnvironment() const;
    void restoreQuote(const std::optional<Quote> &quote);
    void afterAttach(const ChatWorker::WriteResult &result);
    void afterRowWrite(const QString &uid, ChatWorker::Outcome outcome, const char *failureKey);
    void reportAttachProblems(const ChatWorker::WriteResult &result);
    void download(const ChatBubbleRow &row, std::function<void(bool stored)> done);
    void openFileUid(const QString &fileUid);
    void openChecked(const QString &path);
    // A voice message from its start until its file is stored or removed.
    struct Recording
    {
        quint64 id = 0;
        QString ownerUid; // the task or card it belongs to, taken when it starts
        QString path;
        std::unique_ptr<VoiceRecorder> recorder; // until it has finished or failed
        bool stopping = false;
        bool finished = false; // the file at `path` is complete
        std::optional<bool> keep; // stored or removed; none: the person is asked
        bool questionScheduled = false;
        bool questionOpen = false;
        WriteDrain::Ticket ticket; // from the decision until the file is stored or removed
    };

    void startRecording();
    void stopRecordingAndAsk();
    // Stops the recorder; `keep` none: the person is asked once it has stopped.
    void stopRecording(std::optional<bool> keep);
    void decideRecording(bool keep);
    // Once the recorder has finished: stores or removes the file as decided, or asks.
    void settleFinishedRecording();
    void scheduleRecordingQuestion();
    // Asks whether the recording is kept and waits for the answer.
    void askAboutRecording();
    void onRecordingFinished(const QString &path);
    void storeRecording(const QString &ownerUid, const QString &path);
    void onRecordingFailed(VoiceRecorder::Failure failure, const QString &detail);
    void releaseRecorder(Recording &recording);
    void afterRecordingSettled();
    void downloadVoiceMessages();
    void sync();
    void postUsageEvent(const QString &name);

    const ChatOwner m_owner;
    ChatServices m_services;
    ChatModel *m_model; // child
    ChatWorker *m_worker; // lives on m_thread, which owns it
    std::unique_ptr<WorkerThread> m_thread;
    quint64 m_generation = 0;
    QString m_ownerUid;
    bool m_loaded = false;
    bool m_scrollToEndOnRows = false;
    std::optional<Quote> m_quote;
    // How many times the program asked the screens to hand over what they hold (a quit, a
    // sign-out, the session's save): a send refused after that is kept, not put back into a box
    // nobody may see again.
    quint64 m_flushes = 0;
    std::optional<Quote> m_quoteToRestore; // a kept message's quote, once the rows arrive
    int m_attachTotal = 0;
    int m_attachDone = 0;
    int m_attachJobs = 0;
    QHash<QString, ChatDownloadWatcher *> m_watchers; // by file uid
    QSet<QString> m_voiceDownloads; // voice messages asked for, by file uid
    quint64 m_blinkGeneration = 0;

    std::unique_ptr<Recording> m_recording;
    quint64 m_recordings = 0;
    // A recording that failed while its question was open, and what the failure says.
    std::optional<std::pair<quint64, QString>> m_recordingFailure;
    bool m_outlivingView = false;
    QTimer m_recordingTimer;
};

} // namespace velmora
