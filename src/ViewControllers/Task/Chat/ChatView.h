#pragma once

#include "ViewControllers/Task/Chat/ChatController.h"
#include "ViewControllers/Task/TaskChatPane.h"

#include <QPointer>
#include <QVariantAnimation>

#include <memory>

class QLabel;
class QProgressBar;
class QToolButton;

namespace velmora {

class ChatImageCache;
class ChatTableView;
class CustomMenu;
class HeldKeyboard;
class MSDCustomTextView;
class TaskClipView;

// One chat, the task panel's (under the task's properties, driven through TaskChatPane) or the
// card panel's (under the card's header): the chat table inside the drop area, then the attach
// progress, the quote strip, and the input row (attach button, message box, send button), which
// the voice bar replaces while a voice message is recorded. Both chats offer every action; the
// owner (ChatOwner) is the one difference. Everything it does goes through its ChatController;
// this class only lays out, paints and forwards input.
//
// Thread: GUI thread.
class ChatView : public TaskChatPane
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 44; // the input row's least height and the voice bar's

    ChatView(ChatOwner owner, ChatServices services, QWidget *parent = nullptr);
    ~ChatView() override;

    // Shows the chat of the task or card `ownerUid` (empty: none). A half-typed message of
    // another one is dropped. What was typed while the chat waited for this owner goes into the
    // input now; what was typed for another is refused, with its text given back.
    void showOwner(const QString &ownerUid);
    void showTask(const QString &taskUid) override { showOwner(taskUid); }
    // The panel turns to the task or card `ownerUid`, whose record is not read yet: its rows are
    // read meanwhile, but what is typed into the input is held for it (HeldKeyboard), shown
    // greyed, until showOwner() names the same owner. Named `what` when it has to be refused.
    void waitForOwner(const QString &ownerUid, const QString &what);
    void waitForTask(const QString &taskUid, const QString &what) override
    {
        waitForOwner(taskUid, what);
    }
    void attachFiles(const QStringList &localPaths) override;

    ChatController &controller() { return *m_controller; }
    ChatTableView *table() const { return m_table; }
    MSDCustomTextView *input() const { return m_input; }
    HeldKeyboard *inputKeyboard() const { return m_inputKeyboard; }
    TaskClipView *dropArea() const { return m_clip; }
    QWidget *quoteStrip() const { return m_quoteStrip; }
    QWidget *voiceBar() const { return m_voiceBar; }
    QWidget *inputRow() const { return m_inputRow; }
    QWidget *attachStrip() const { return m_attachStrip; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *attachButton() const { return m_attach; }
    QToolButton *saveVoiceButton() const { return m_saveVoice; }
    QToolButton *deleteVoiceButton() const { return m_deleteVoice; }
    QLabel *voiceTimer() const { return m_voiceTimer; }
    ChatImageCache *images() const { return m_images; }
    // Animations end at once (pictures and tests).
    void setAnimated(bool animated) { m_animated = animated; }

    // updateNewTaskMessageHeight: the input grows with its text up to 120 points.
    int inputHeightFor(const QString &text) const;

protected:
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildInputRow();
    void buildVoiceBar();
    void buildQuoteStrip();
    void buildAttachStrip();
    void wireTable();
    void updateInputHeight();
    void updateSendButton();
    void showQuote();
    void showRecording(bool recording);
    void showAttachProgress(int done, int total);
    std::unique_ptr<CustomMenu> menuForRow(int row);

    ChatController *m_controller;
    ChatImageCache *m_images;
    TaskClipView *m_clip;
    ChatTableView *m_table;
    QWidget *m_attachStrip = nullptr;
    QLabel *m_attachLabel = nullptr;
    QProgressBar *m_attachBar = nullptr;
    QWidget *m_quoteStrip = nullptr;
    QLabel *m_quoteAuthor = nullptr;
    QLabel *m_quoteText = nullptr;
    QToolButton *m_quoteClose = nullptr;
    QWidget *m_inputRow = nullptr;
    QToolButton *m_attach = nullptr;
    MSDCustomTextView *m_input = nullptr;
    // The input of a chat whose task or card is still being read holds what is typed until it is.
    HeldKeyboard *m_inputKeyboard = nullptr;
    QToolButton *m_send = nullptr;
    QWidget *m_voiceBar = nullptr;
    QWidget *m_recordingDot = nullptr;
    QLabel *m_voiceTimer = nullptr;
    QToolButton *m_saveVoice = nullptr;
    QToolButton *m_deleteVoice = nullptr;
    QVariantAnimation m_inputHeight;
    QVariantAnimation m_dotBlink;
    bool m_animated = true;
    bool m_sendShowsMicrophone = false;
};

} // namespace velmora
