/*
 * Implements the text box's input routing and link marking. Every textChanged passes through one
 * handler that compares the plain text with m_lastText to tell real edits from format changes,
 * counts the user's edits and stays silent while m_marking is set. setOwnText() and
 * detectorLinks() set m_marking around setPlainText(), so their text is never reported as the
 * user's, and detectorLinks() uses the edit count to give way to typing that came before its
 * queued call. markLinks() rewrites every character format after pastes and owner text; the key,
 * mouse, paste and focus overrides turn input into calls of the owner's callbacks.
 */
#include "Controls/MSDCustomTextView.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace velmora {

const QString MSDCustomTextView::fileUidPrefix = QStringLiteral("fileUID://");

namespace {

// True when at least one URL is a local file; a list of only remote URLs counts as no file.
bool holdsLocalFile(const QMimeData &source)
{
    if (!source.hasUrls())
        return false;
    const QList<QUrl> urls = source.urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

// Either a decoded image or raw PNG data counts as an image.
bool holdsImage(const QMimeData &source)
{
    return source.hasImage() || source.hasFormat(QStringLiteral("image/png"));
}

} // namespace

MSDCustomTextView::MSDCustomTextView(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    // m_lastText is updated before the m_marking check, so text set during marking becomes the
    // baseline and the following format-only change is not counted as an edit.
    connect(this, &QTextEdit::textChanged, this, [this] {
        const QString text = toPlainText();
        // Marking links changes formats only; a change of formats is no edit.
        const bool edited = text != m_lastText;
        m_lastText = text;
        if (m_marking)
            return;
        if (edited) {
            // This counter lets a pending detectorLinks() call notice that the user typed after it
            // was queued.
            ++m_userEdits;
            if (userEdit_handler)
                userEdit_handler(text);
        }
        // Unlike userEdit_handler, change_handler also runs when only formats changed outside
        // marking.
        if (change_handler)
            change_handler(text);
    });
}

void MSDCustomTextView::setPlaceholderAttributedString(const QString &placeholder)
{
    setPlaceholderText(placeholder);
}

QString MSDCustomTextView::placeholderAttributedString() const
{
    return placeholderText();
}

const QRegularExpression &MSDCustomTextView::linkPattern()
{
    // A link starts with a scheme we know or "www." and runs to the next space or quote; a
    // closing punctuation mark right after it belongs to the sentence, not to the address.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:(?:https?|vl)://|mailto:|www\.)[^\s<>"']*[^\s<>"'.,;:!?)])"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QUrl MSDCustomTextView::urlForLinkText(const QString &text)
{
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
    return QUrl(text, QUrl::TolerantMode);
}

bool MSDCustomTextView::openLink(const QString &linkText)
{
    const QUrl url = urlForLinkText(linkText);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto")) {
        if (openExternalLink)
            openExternalLink(url);
        else
            QDesktopServices::openUrl(url);
        return true;
    }
    if (scheme == QLatin1String("vl")) {
        // A vl link counts as handled even without a handler, so nothing else tries to open it.
        if (programLink_handler)
            programLink_handler(url);
        return true;
    }
    return false;
}

namespace {

bool isPlainEscape(const QKeyEvent &event)
{
    // Only the keypad flag is ignored; Shift+Escape or Ctrl+Escape are not plain and take the
    // normal path.
    return event.key() == Qt::Key_Escape && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool MSDCustomTextView::event(QEvent *event)
{
    // A shortcut of the window sees the key before the box does; accepting the override keeps
    // Escape for the box.
    if (event->type() == QEvent::ShortcutOverride && escape_handler
        && isPlainEscape(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void MSDCustomTextView::keyPressEvent(QKeyEvent *event)
{
    // Escape is checked before Return, so a set escape_handler always gets it first.
    if (escape_handler && isPlainEscape(*event)) {
        event->accept();
        escape_handler();
        return;
    }
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With sending turned off, Return reaches QTextEdit and breaks the line. With sending on and
    // no handler set, Return is consumed and inserts nothing.
    if (isReturn && keyReturnHandlerIsEnable) {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        // Only Shift exactly counts; Ctrl+Return and other combinations go to keyReturn_handler.
        // The rebuilt event carries no modifier, so QTextEdit inserts a paragraph break instead of
        // its Shift+Return line separator.
        if (modifiers == Qt::ShiftModifier) {
            // A plain paragraph break, as Return gives when sending is off.
            QKeyEvent lineBreak(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                QStringLiteral("\r"));
            QTextEdit::keyPressEvent(&lineBreak);
            return;
        }
        if (keyReturn_handler)
            keyReturn_handler();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
    // This runs after the base handler, so the caret is already on its new line.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        keepCursorVisibleInEnclosingScrollArea();
}

void MSDCustomTextView::keepCursorVisibleInEnclosingScrollArea()
{
    // The box grows with its text inside a panel that scrolls; moving the caret by line must
    // scroll that panel, since the box itself has nothing to scroll.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(ancestor);
        // Skips scroll areas whose content widget does not hold the box. Only the nearest one that
        // does is scrolled, and this check also makes the mapTo below valid.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        const QRect caret = cursorRect();
        const QPoint inContent = viewport()->mapTo(area->widget(), caret.center());
        // The vertical margin covers half the caret plus one pixel: an 18-high caret gives a
        // margin of 10 around its centre, so the whole caret line stays in view.
        area->ensureVisible(inContent.x(), inContent.y(), 0, caret.height() / 2 + 1);
        return;
    }
}

bool MSDCustomTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Accepting files and images here lets them be dropped as well as pasted; insertFromMimeData
    // then routes them.
    return source->hasText() || holdsLocalFile(*source) || holdsImage(*source)
        || QTextEdit::canInsertFromMimeData(source);
}

void MSDCustomTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    const QString text = source->hasText() ? source->text() : QString();

    // Only the whole text "fileUID://<uid>" is a copied chat file; a message that merely
    // mentions the marker is text like any other.
    static const QRegularExpression copiedChatFile(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(fileUID://(\S+))")));
    // The uid test comes first, so content holding both the uid text and an image goes as a chat
    // file. Nothing is inserted even when no handler is set.
    if (const QRegularExpressionMatch match = copiedChatFile.match(text); match.hasMatch()) {
        if (pasteFile_handler)
            pasteFile_handler(match.captured(1), *source);
        return;
    }
    // Files and images are never inserted. Any accompanying text goes to the handler instead,
    // possibly empty.
    if (holdsLocalFile(*source) || holdsImage(*source)) {
        if (pasteFile_handler)
            pasteFile_handler(text, *source);
        return;
    }
    if (text.isEmpty())
        return;

    // This reports the text from before the paste; the insertion below fires textChanged, which
    // counts a user edit and reports the new text.
    if (change_handler)
        change_handler(toPlainText());
    QTextCursor cursor = textCursor();
    // One edit block lets a single undo remove the whole paste.
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    // markLinks joins the previous edit block, so undo also takes back the formats. It re-marks
    // the whole text, so links typed earlier are marked too.
    markLinks(font());
}

void MSDCustomTextView::detectorLinks(const QString &str, std::optional<QFont> textFont)
{
    const quint64 edits = m_userEdits;
    // With this view as context, the queued call is dropped if the view is destroyed first. A
    // change in the edit count means the user typed meanwhile, and the older text is skipped.
    QTimer::singleShot(0, this, [this, str, textFont, edits] {
        if (m_userEdits != edits)
            return;
        // While m_marking is set, textChanged only updates m_lastText, so no callback sees this
        // owner text.
        m_marking = true;
        setPlainText(str);
        m_lastText = toPlainText();
        m_marking = false;
        markLinks(textFont.value_or(font()));
    });
}

void MSDCustomTextView::setOwnText(const QString &str, std::optional<QFont> textFont)
{
    const bool keepCaret = hasFocus();
    // setPlainText() moves the caret to the start, so its position is saved first.
    const int caret = textCursor().position();
    m_marking = true;
    setPlainText(str);
    m_lastText = toPlainText();
    m_marking = false;
    markLinks(textFont.value_or(font()));
    if (keepCaret) {
        QTextCursor cursor(document());
        // characterCount includes the final paragraph separator, so the last valid position is
        // count − 1. Example: caret at 12, new text "hello" gives a count of 6, and the caret
        // lands at 5, the end.
        cursor.setPosition(std::min(caret, int(document()->characterCount()) - 1));
        setTextCursor(cursor);
    }
    // Because m_marking was set during the replacement, only change_handler reports this text,
    // never userEdit_handler.
    if (change_handler)
        change_handler(m_lastText);
}

void MSDCustomTextView::refreshLinks(std::optional<QFont> textFont)
{
    markLinks(textFont.value_or(font()));
}

void MSDCustomTextView::markLinks(const QFont &linkFont)
{
    // m_marking silences the textChanged that these format changes cause.
    const QString text = toPlainText();
    m_marking = true;

    QTextCharFormat plain;
    plain.setFont(font());
    plain.setForeground(palette().color(QPalette::Text));
    plain.setAnchor(false);
    plain.setAnchorHref(QString());

    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    cursor.select(QTextCursor::Document);
    // Resetting the whole document first strips the formats of links that an edit has broken,
    // before the current matches are marked.
    cursor.setCharFormat(plain);

    QRegularExpressionMatchIterator matches = linkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QTextCharFormat link;
        link.setFont(linkFont);
        link.setAnchor(true);
        // The href is the matched text as written; openLink() turns it into a URL only when
        // clicked.
        link.setAnchorHref(match.captured());
        link.setForeground(palette().color(QPalette::Link));
        link.setFontUnderline(true);
        cursor.setPosition(match.capturedStart());
        cursor.setPosition(match.capturedEnd(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(link);
    }
    cursor.endEditBlock();

    // Typing right after a link must not extend it.
    if (!textCursor().hasSelection())
        setCurrentCharFormat(plain);
    m_marking = false;
}

void MSDCustomTextView::mousePressEvent(QMouseEvent *event)
{
    // Only a left press records an anchor; any other button clears it.
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint())
                                                        : QString();
    QTextEdit::mousePressEvent(event);
}

void MSDCustomTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    // The stored anchor is cleared for the next press. The link opens only if the release is over
    // the same anchor and no text was selected, so dragging a selection across a link does not
    // open it.
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    if (event->button() != Qt::LeftButton || pressed.isEmpty() || textCursor().hasSelection())
        return;
    if (anchorAt(event->position().toPoint()) == pressed)
        openLink(pressed);
}

void MSDCustomTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    // The pointer becomes a hand over a link and the text beam elsewhere.
    viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor
                                                                          : Qt::PointingHandCursor);
}

void MSDCustomTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // Popup focus changes, such as a context menu, do not end editing.
    if (event->reason() != Qt::PopupFocusReason && endEditing_handler)
        endEditing_handler(toPlainText());
}

} // namespace velmora
