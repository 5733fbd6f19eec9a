/*
 * Builds the chat pane: a clip view holding the chat table, with four strips below it (attach
 * progress, quote, input row, voice bar), all tied to a ChatController that owns the model and
 * acts on gestures. Controller signals drive the view: they clear or restore the input, show the
 * quote, scroll the table, swap in the voice bar and report attach progress. The table's callbacks
 * and the buttons call back into the controller, usually by row or uid. The constructor builds
 * every strip before it lays them out or wires the table, because both use the strips' pointers.
 * It ends by calling each show method once, so each strip starts in the controller's current
 * state.
 */
#include "ViewControllers/Task/Chat/ChatView.h"

#include "Controls/CustomMenu.h"
#include "Controls/HeldKeyboard.h"
#include "Controls/MSDCustomLabel.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/TaskClipView.h"
#include "Core/Files/VoiceMessages.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Task/Chat/ChatIcons.h"
#include "ViewControllers/Task/Chat/ChatImageCache.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/ChatModel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// Length of the input's height animation, run when wrapping adds or removes a line.
constexpr int kInputAnimationMs = 200;
// One full blink of the recording dot: the key values set in the constructor are spread over this
// period.
constexpr int kDotBlinkMs = 1000;
// Side of the square tool buttons; the icon inside them is kIconSize.
constexpr int kButtonSize = 32;
constexpr int kIconSize = 20;

// The red dot of a running recording: it fades in and out once a second.
class RecordingDot : public QWidget
{
public:
    using QWidget::QWidget;
    // Written by the m_dotBlink animation and read on each paint.
    qreal opacity = 1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChatStyle::recordingDot());
        // Inset by a pixel on each side so the antialiased edge is not clipped: at the 12x12 size
        // set in buildVoiceBar, the dot is a 10x10 circle.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
};

// A flat tool button with a tinted icon. Tab focus only: a click on it leaves keyboard focus where
// it was, usually in the message input.
QToolButton *iconButton(QWidget *parent, const QString &icon, const QColor &color)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setIcon(ChatIcons::icon(icon, kIconSize, color));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

ChatView::ChatView(ChatOwner owner, ChatServices services, QWidget *parent)
    : TaskChatPane(parent)
    , m_controller(new ChatController(owner, std::move(services), this))
    , m_images(new ChatImageCache(this))
    , m_clip(new TaskClipView(this))
    , m_table(new ChatTableView(m_clip))
{
    setObjectName(owner == ChatOwner::Task ? QStringLiteral("taskChat") : QStringLiteral("cardChat"));
    // Auto fill paints the Window role set below; Base is white too, so the child views match.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    background.setColor(QPalette::Base, Qt::white);
    setPalette(background);

    auto *clipLayout = new QVBoxLayout(m_clip);
    clipLayout->setContentsMargins(0, 0, 0, 0);
    clipLayout->addWidget(m_table);
    // setModel connects the model's reset, insert and change signals to the table's row measuring,
    // so every later update is measured.
    m_table->setModel(m_controller->model());
    // A reference into the delegate: the fields written here are what the bubbles are drawn with.
    ChatCellContext &context = m_table->bubbleDelegate()->context();
    context.images = m_images;
    context.locale = QLocale(SDLocalization::currentLocale());
    // Without a clock, the context keeps its default zone and no clock function.
    if (const Clock *clock = m_controller->services().clock) {
        context.zone = clock->timeZone();
        // Read when a header is drawn: the current year is the one of that moment.
        context.now = [clock] { return clock->now().toUTC(); };
    }
    // A finished image load repaints the whole viewport; it does not measure the rows again.
    connect(m_images, &ChatImageCache::loaded, m_table->viewport(), qOverload<>(&QWidget::update));

    // The strips must exist before the layout below adds them and before wireTable and the
    // handlers use their pointers.
    buildAttachStrip();
    buildQuoteStrip();
    buildInputRow();
    buildVoiceBar();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the table all the spare height; each strip keeps its own height and takes no
    // space while hidden.
    layout->addWidget(m_clip, 1);
    layout->addWidget(m_attachStrip);
    layout->addWidget(m_quoteStrip);
    layout->addWidget(m_inputRow);
    layout->addWidget(m_voiceBar);

    wireTable();

    ChatController *c = m_controller;
    // Dropped URLs become local paths; a URL that is not a local file gives an empty path, which
    // is passed on as it is.
    m_clip->filesDropped_handler = [c](const QList<QUrl> &files) {
        QStringList paths;
        for (const QUrl &url : files)
            paths << url.toLocalFile();
        c->attachFiles(paths);
    };
    // The input is cleared and its height and send icon follow, as if the user had deleted the
    // text.
    connect(c, &ChatController::inputCleared, this, [this] {
        m_input->clear();
        updateInputHeight();
        updateSendButton();
    });
    connect(c, &ChatController::inputRestored, this, [this](const QString &restored) {
        if (m_input->toPlainText().isEmpty()) {
            m_input->setPlainText(restored);
        } else {
            // The user has typed the next message already: the one not stored goes before it,
            // on a line of its own, and what is being typed (and the caret in it) stays as it
            // is. Nothing typed is lost either way.
            QTextCursor start(m_input->document());
            start.movePosition(QTextCursor::Start);
            start.insertText(restored + QLatin1Char('\n'));
        }
        updateInputHeight();
        updateSendButton();
    });
    connect(c, &ChatController::quoteChanged, this, &ChatView::showQuote);
    connect(c, &ChatController::focusInput, this, [this] {
        // Focus is set on a later pass of the event loop, after whatever raised the signal is
        // done; with m_input as the context, the call is dropped if the input is gone.
        QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(Qt::OtherFocusReason); });
    });
    connect(c, &ChatController::scrollToEnd, m_table, &ChatTableView::scrollToEnd);
    connect(c, &ChatController::scrollToRow, m_table, &ChatTableView::scrollToChatRow);
    connect(c, &ChatController::scrollToAdded, m_table, &ChatTableView::scrollToAddedRow);
    connect(c, &ChatController::recordingChanged, this, &ChatView::showRecording);
    // The tick is in milliseconds; the formatter takes seconds, so 2500 ms shows as 2.5 s.
    connect(c, &ChatController::recordingTick, this, [this](qint64 ms) {
        m_voiceTimer->setText(VoiceMessages::stringFromTimeInterval(ms / 1000.0));
    });
    connect(c, &ChatController::attachProgress, this, &ChatView::showAttachProgress);

    m_inputHeight.setDuration(kInputAnimationMs);
    connect(&m_inputHeight, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { m_input->setFixedHeight(value.toInt()); });
    m_dotBlink.setDuration(kDotBlinkMs);
    // -1 repeats the blink until showRecording stops it.
    m_dotBlink.setLoopCount(-1);
    // Opacity rises from 0 to 1 over the first 700 ms and falls back to 0 over the last 300 ms.
    m_dotBlink.setKeyValueAt(0.0, 0.0);
    m_dotBlink.setKeyValueAt(0.7, 1.0);
    m_dotBlink.setKeyValueAt(1.0, 0.0);
    connect(&m_dotBlink, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The cast relies on buildVoiceBar creating m_recordingDot as a RecordingDot.
        static_cast<RecordingDot *>(m_recordingDot)->opacity = value.toReal();
        m_recordingDot->update();
    });

    // Each strip starts in the controller's state: the quote strip, attach strip and voice bar are
    // shown only when there is something to show.
    showQuote();
    showAttachProgress(0, 0);
    showRecording(false);
    updateSendButton();
    // Set at once, without animation: an empty input is one line high.
    m_input->setFixedHeight(inputHeightFor(QString()));
}

ChatView::~ChatView()
{
    // A recording is finished without the pane (a sign-out deletes the window while the recorder
    // still writes the file the person said to keep).
    m_controller->outliveView();
}

// Switching to another owner drops the typed text; showing the same owner again keeps it.
void ChatView::showOwner(const QString &ownerUid)
{
    if (ownerUid != m_controller->ownerUid()) {
        // A half-typed message belongs to the task or card it was typed for.
        m_input->clear();
        updateInputHeight();
        updateSendButton();
        m_controller->show(ownerUid);
    }
    // Typed while the owner was read: into the input now, after a message kept for this chat
    // and put back by the line above.
    m_input->setReadOnly(false);
    m_inputKeyboard->live(ownerUid);
}

// Same switch as showOwner, but the input is not made editable here; the keyboard waits on the
// owner instead.
void ChatView::waitForOwner(const QString &ownerUid, const QString &what)
{
    if (ownerUid != m_controller->ownerUid()) {
        m_input->clear();
        updateInputHeight();
        updateSendButton();
        // The rows need no row of the owner: they are read at once, beside the panel's read.
        m_controller->show(ownerUid);
    }
    // Anybody who sees a task or a card writes in its chat; the write checks it as stored.
    m_inputKeyboard->wait(ownerUid, what, true);
}

void ChatView::attachFiles(const QStringList &localPaths)
{
    m_controller->attachFiles(localPaths);
}

// Hidden until showAttachProgress reports a batch with a total above zero.
void ChatView::buildAttachStrip()
{
    m_attachStrip = new QWidget(this);
    m_attachStrip->setObjectName(QStringLiteral("attachProgress"));
    auto *row = new QHBoxLayout(m_attachStrip);
    row->setContentsMargins(12, 4, 12, 4);
    m_attachLabel = new QLabel(m_attachStrip);
    // Plain text: the label shows the localized string as is and never reads it as markup.
    m_attachLabel->setTextFormat(Qt::PlainText);
    m_attachLabel->setFont(ChatStyle::font(12));
    m_attachBar = new QProgressBar(m_attachStrip);
    m_attachBar->setTextVisible(false);
    m_attachBar->setFixedHeight(6);
    row->addWidget(m_attachLabel);
    row->addWidget(m_attachBar, 1);
}

void ChatView::buildQuoteStrip()
{
    m_quoteStrip = new QWidget(this);
    m_quoteStrip->setObjectName(QStringLiteral("quoteStrip"));
    m_quoteStrip->setFixedHeight(ChatLayout::kQuoteStripHeight);
    m_quoteStrip->setAutoFillBackground(true);
    QPalette strip = m_quoteStrip->palette();
    strip.setColor(QPalette::Window, ChatStyle::quoteStrip());
    m_quoteStrip->setPalette(strip);
    auto *row = new QHBoxLayout(m_quoteStrip);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    // A 3 px bar in the accent colour at the strip's left edge.
    auto *accent = new QWidget(m_quoteStrip);
    accent->setFixedWidth(3);
    accent->setAutoFillBackground(true);
    QPalette accentPalette = accent->palette();
    accentPalette.setColor(QPalette::Window, ChatStyle::accent());
    accent->setPalette(accentPalette);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    m_quoteAuthor = new MSDCustomLabel(QString(), m_quoteStrip);
    m_quoteAuthor->setFont(ChatStyle::font(12, true));
    m_quoteText = new MSDCustomLabel(QString(), m_quoteStrip);
    m_quoteText->setFont(ChatStyle::font(12));
    QPalette secondary = m_quoteText->palette();
    secondary.setColor(QPalette::WindowText, ChatStyle::secondaryText());
    m_quoteText->setPalette(secondary);
    texts->addWidget(m_quoteAuthor);
    texts->addWidget(m_quoteText);
    m_quoteClose = iconButton(m_quoteStrip, QStringLiteral("close"), ChatStyle::secondaryText());
    m_quoteClose->setObjectName(QStringLiteral("quoteClose"));
    connect(m_quoteClose, &QToolButton::clicked, m_controller, &ChatController::closeQuote);
    row->addWidget(accent);
    row->addLayout(texts, 1);
    row->addWidget(m_quoteClose);
}

void ChatView::buildInputRow()
{
    m_inputRow = new QWidget(this);
    m_inputRow->setObjectName(QStringLiteral("inputRow"));
    auto *row = new QHBoxLayout(m_inputRow);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    m_attach = iconButton(m_inputRow, QStringLiteral("icon_paper_clip"), ChatStyle::secondaryText());
    m_attach->setObjectName(QStringLiteral("attachButton"));
    m_input = new MSDCustomTextView(m_inputRow);
    m_input->setObjectName(QStringLiteral("messageInput"));
    m_input->setFont(ChatStyle::messageFont());
    m_input->setPlaceholderAttributedString(SDLocalization::text("STR_TYPE_A_MESSAGE"));
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setFrameShape(QFrame::NoFrame);
    m_inputKeyboard = new HeldKeyboard(m_input, HeldKeyboard::AtQuit::Leaves);
    // Held text is shown in the empty input's place, so a change to it moves the height and the
    // send icon just as typing does.
    m_inputKeyboard->shownChanged = [this] {
        updateInputHeight();
        updateSendButton();
    };
    m_send = iconButton(m_inputRow, QStringLiteral("microphone"), ChatStyle::accent());
    m_send->setObjectName(QStringLiteral("sendButton"));
    // The buttons sit at the bottom, so they stay beside the last line as the input grows.
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    row->addWidget(m_input, 1, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignBottom);

    ChatController *c = m_controller;
    // Return passes the whole plain text to the controller, which decides what to send.
    m_input->keyReturn_handler = [this, c] { c->sendFromKeyboard(m_input->toPlainText()); };
    m_input->change_handler = [this](const QString &) {
        updateInputHeight();
        updateSendButton();
    };
    m_input->pasteFile_handler = [c](const QString &uid, const QMimeData &source) { c->paste(uid, source); };
    // Escape belongs to the input: it closes the quote, else the input lets the keyboard go with
    // its text kept. It never reaches the panel around the chat, which would close the card.
    m_input->escape_handler = [this, c] {
        if (c->quote())
            c->closeQuote();
        else
            m_input->clearFocus();
    };
    const ChatServices &services = c->services();
    m_input->programLink_handler = services.openProgramLink;
    if (services.openExternalLink)
        m_input->openExternalLink = services.openExternalLink;
    // Links clicked in the table (see wireTable's onLink) open through the input, the same way as
    // the input's own links.
    c->openLink = [input = m_input](const QString &link) { input->openLink(link); };
    // The controller gets the current text and picks between sending and recording.
    connect(m_send, &QToolButton::clicked, this, [this, c] { c->sendButtonClicked(m_input->toPlainText()); });
    connect(m_attach, &QToolButton::clicked, this, [this, c] {
        c->attachButtonClicked();
        if (!c->services().chooseFiles || !window())
            return;
        // The file dialog may answer after the controller is gone; the QPointer is null then, and
        // the paths are dropped.
        QPointer<ChatController> guard(c);
        c->services().chooseFiles(window(), [guard](const QStringList &paths) {
            if (guard)
                guard->attachFiles(paths);
        });
    });
}

void ChatView::buildVoiceBar()
{
    m_voiceBar = new QWidget(this);
    m_voiceBar->setObjectName(QStringLiteral("voiceBar"));
    m_voiceBar->setFixedHeight(kRowHeight);
    auto *row = new QHBoxLayout(m_voiceBar);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    m_recordingDot = new RecordingDot(m_voiceBar);
    m_recordingDot->setFixedSize(12, 12);
    m_voiceTimer = new QLabel(QStringLiteral("00:00"), m_voiceBar);
    m_voiceTimer->setObjectName(QStringLiteral("voiceTimer"));
    m_voiceTimer->setTextFormat(Qt::PlainText);
    m_voiceTimer->setFont(ChatStyle::font(14));
    m_deleteVoice = iconButton(m_voiceBar, QStringLiteral("trash"), ChatStyle::secondaryText());
    m_deleteVoice->setObjectName(QStringLiteral("deleteVoice"));
    m_saveVoice = iconButton(m_voiceBar, QStringLiteral("save"), ChatStyle::accent());
    m_saveVoice->setObjectName(QStringLiteral("saveVoice"));
    row->addWidget(m_recordingDot);
    row->addWidget(m_voiceTimer);
    row->addStretch(1);
    row->addWidget(m_deleteVoice);
    row->addWidget(m_saveVoice);
    // Save and delete both end the recording through the controller; the bar itself is swapped
    // back by showRecording.
    connect(m_saveVoice, &QToolButton::clicked, m_controller, &ChatController::saveRecording);
    connect(m_deleteVoice, &QToolButton::clicked, m_controller, &ChatController::discardRecording);
}

// Each table callback becomes a controller call for that row.
void ChatView::wireTable()
{
    ChatController *c = m_controller;
    m_table->onActivate = [c](int row) { c->activateRow(row); };
    m_table->onQuoteBlock = [c](int row) { c->tapQuote(row); };
    m_table->onQuoteButton = [c](int row) { c->quoteRow(row); };
    // openLink may be unset, so the call is checked first.
    m_table->onLink = [c](const QString &link) {
        if (c->openLink)
            c->openLink(link);
    };
    m_table->onPlay = [c](int row) { c->togglePlayback(row); };
    m_table->onSliderPressed = [c](int row) { c->pressSlider(row); };
    m_table->onSliderReleased = [c](int row, double seconds) { c->releaseSlider(row, seconds); };
    // The row is resolved to its uid at click time; a row gone from the model makes rowAt return
    // null, and nothing is removed.
    m_table->onRemove = [c](int row) {
        if (const ChatBubbleRow *r = c->model()->rowAt(row))
            c->perform(r->uid, ChatController::RowAction::RemoveFile);
    };
    m_table->menuForRow = [this](int row) { return menuForRow(row); };
}

// Returns null when the controller offers no entries for the row.
std::unique_ptr<CustomMenu> ChatView::menuForRow(int row)
{
    const std::vector<ChatController::MenuEntry> entries = m_controller->menuFor(row);
    if (entries.empty())
        return nullptr;
    auto menu = std::make_unique<CustomMenu>();
    QPointer<ChatController> c(m_controller);
    // Each entry carries the uid of the row it was opened on: a sync may move the rows while
    // the menu is open, and the answer goes to that row or to none.
    for (const ChatController::MenuEntry &entry : entries) {
        const ChatController::RowAction action = entry.action;
        // The controller is also the action's context object, so a deleted controller takes the
        // connection with it; the QPointer check covers the rest.
        menu->addAction(SDLocalization::localizedStringForKey(entry.titleKey), m_controller,
            [c, uid = entry.uid, action] {
                if (c)
                    c->perform(uid, action);
            });
    }
    return menu;
}

// Text wraps at the viewport width less 10, and never less than 20: a 300 px viewport wraps at
// 290. Empty text counts as one line, and the result is never under one line, before ChatLayout
// turns it into the widget's height.
int ChatView::inputHeightFor(const QString &typed) const
{
    const QFontMetricsF metrics(m_input->font());
    const qreal width = std::max<qreal>(m_input->viewport()->width() - 10, 20);
    const qreal measured = typed.isEmpty()
        ? metrics.height()
        : metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, typed).height();
    return ChatLayout::inputHeight(std::max(measured, metrics.height()), 0, 0);
}

void ChatView::updateInputHeight()
{
    // An empty input shows what is held for the chat being read, in its placeholder's place.
    const QString typed = m_input->toPlainText();
    const int target = inputHeightFor(typed.isEmpty() ? m_inputKeyboard->held() : typed);
    // Nothing to do when the height is already right and no animation is running; a running one is
    // restarted toward the new target.
    if (target == m_input->height() && m_inputHeight.state() != QAbstractAnimation::Running)
        return;
    // Without animation the input jumps straight to its new height.
    if (!m_animated) {
        m_input->setFixedHeight(target);
        return;
    }
    // Restarting from the current height lets a change that comes in mid-animation go on without a
    // jump.
    m_inputHeight.stop();
    m_inputHeight.setStartValue(m_input->height());
    m_inputHeight.setEndValue(target);
    m_inputHeight.start();
}

void ChatView::updateSendButton()
{
    // A text held for a chat being read can be sent only once it is in the box: till then the
    // button neither sends it nor starts a recording in its place.
    m_send->setEnabled(m_inputKeyboard->held().isEmpty());
    // An empty box records a voice message; a text is sent.
    const bool microphone = m_input->toPlainText().isEmpty() && m_inputKeyboard->held().isEmpty();
    // The icon is remade only when the microphone/send choice flips, not on every keystroke.
    if (microphone == m_sendShowsMicrophone)
        return;
    m_sendShowsMicrophone = microphone;
    m_send->setIcon(ChatIcons::icon(microphone ? QStringLiteral("microphone") : QStringLiteral("send"),
        kIconSize, ChatStyle::accent()));
}

// The strip is shown only while there is a quote. Its text is folded onto one line and elided to
// the pane's width less 80, at least 60: a 400 px pane allows 320 px.
void ChatView::showQuote()
{
    const std::optional<ChatController::Quote> quote = m_controller->quote();
    m_quoteStrip->setVisible(quote.has_value());
    if (!quote)
        return;
    m_quoteAuthor->setText(quote->author);
    QString line = quote->text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_quoteText->setText(
        QFontMetrics(m_quoteText->font()).elidedText(line, Qt::ElideRight, std::max(width() - 80, 60)));
}

// Recording replaces the input row with the voice bar and restarts the timer at zero. The dot
// blinks only when m_animated is set.
void ChatView::showRecording(bool recording)
{
    m_inputRow->setVisible(!recording);
    m_voiceBar->setVisible(recording);
    if (recording) {
        m_voiceTimer->setText(VoiceMessages::stringFromTimeInterval(0));
        if (m_animated)
            m_dotBlink.start();
    } else {
        // Stopped, the dot keeps its last opacity, but its bar is hidden.
        m_dotBlink.stop();
    }
}

// A total of zero or less hides the strip. Otherwise, with done 2 and total 5, the label shows
// both numbers and the bar stands at 2 of 5.
void ChatView::showAttachProgress(int done, int total)
{
    m_attachStrip->setVisible(total > 0);
    if (total <= 0)
        return;
    // The table's formats name their arguments "%1$@" and "%2$@"; both are numbers here.
    m_attachLabel->setText(SDLocalization::text("STR_CHAT_ATTACHING")
            .replace(QStringLiteral("%1$@"), QString::number(done))
            .replace(QStringLiteral("%2$@"), QString::number(total)));
    m_attachBar->setRange(0, total);
    m_attachBar->setValue(done);
}

void ChatView::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, for example on minimising; only a hide from
    // the application counts as the chat leaving.
    TaskChatPane::hideEvent(event);
    // The chat left the screen (its card closed, another screen took the pane, the task panel
    // shows no single task); a minimised window is no such leaving.
    if (!event->spontaneous())
        m_controller->chatLeftScreen();
}

void ChatView::changeEvent(QEvent *event)
{
    TaskChatPane::changeEvent(event);
    // A new language changes the placeholder, the locale the headers are formatted with, and the
    // text that wraps, so every row is measured again.
    if (event->type() == QEvent::LanguageChange) {
        m_input->setPlaceholderAttributedString(SDLocalization::text("STR_TYPE_A_MESSAGE"));
        m_table->bubbleDelegate()->context().locale = QLocale(SDLocalization::currentLocale());
        m_table->updateAllRowHeights();
    }
}

} // namespace velmora
