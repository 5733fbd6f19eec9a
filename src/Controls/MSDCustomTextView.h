#pragma once

#include <QFont>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class QRegularExpression;

namespace velmora {

// The multi-line text box of the task and card panels (title, comment, new message) and of the
// help window. Return sends (Shift+Return breaks the line), a paste of a copied chat file, a
// local file or an image goes to the owner instead of into the text, pasted text arrives as
// plain text with its links marked, and a click on a link opens it: http, https and mailto in
// the desktop's handler, vl:// through the program's own link handler, nothing else.
//
// The owner sets the callbacks; each runs only when set. GUI thread only.
class MSDCustomTextView : public QTextEdit
{
    Q_OBJECT

public:
    // The plain text a chat file copied inside the program is written to the clipboard as:
    // this prefix followed by the file's uid.
    static const QString fileUidPrefix;

    explicit MSDCustomTextView(QWidget *parent = nullptr);

    // Shown while the text is empty.
    void setPlaceholderAttributedString(const QString &placeholder);
    QString placeholderAttributedString() const;

    std::function<void()> keyReturn_handler;
    // The whole text after each change, and once more, with the text from before, ahead of a
    // plain-text paste.
    std::function<void(const QString &)> change_handler;
    // A paste (or a drop) of a copied chat file, local files or an image, in place of inserting
    // it. `text` is the copied chat file's uid, or the other content's text ("" when none);
    // `source` is what was pasted, for the owner to take its files or image from. The owner
    // checks a uid against its own records before it uses it.
    std::function<void(const QString &text, const QMimeData &source)> pasteFile_handler;
    // The whole text after each edit by the user (typing, deleting, pasting, cutting, undoing),
    // never after text the owner set: the owner sets text only through setOwnText() and
    // detectorLinks() (a setPlainText() of its own would read as the user's).
    std::function<void(const QString &)> userEdit_handler;
    // The whole text when the box loses the keyboard focus.
    std::function<void(const QString &)> endEditing_handler;
    // Escape in the box, when set: the box's own key, taken before any shortcut of the panel or
    // window around it (a chat input keeps its panel open).
    std::function<void()> escape_handler;
    // A vl:// link the user clicked, for the program's own link routing.
    std::function<void(const QUrl &)> programLink_handler;
    // Opens an http, https or mailto link outside the program; the desktop's handler unless set.
    std::function<void(const QUrl &)> openExternalLink;

    bool keyReturnHandlerIsEnable = true;

    // Replaces the whole text by `str` with its links marked, later on the GUI thread (never
    // when the view is gone by then); no callback runs. `textFont` defaults to the view's font.
    // A text typed in the meantime is left alone: the user's edit wins over the older text.
    virtual void detectorLinks(const QString &str, std::optional<QFont> textFont = std::nullopt);
    // Replaces the whole text by `str` at once, with its links marked, as the owner's own: not
    // reported through userEdit_handler (change_handler runs, as for any change). With the
    // keyboard in the box, the caret stays where it was, as far as the new text reaches.
    void setOwnText(const QString &str, std::optional<QFont> textFont = std::nullopt);
    // Marks the links of the text as it stands (typed ones included); the text does not change.
    void refreshLinks(std::optional<QFont> textFont = std::nullopt);

    // The one pattern links are found with.
    static const QRegularExpression &linkPattern();
    // The address a marked link stands for: a scheme-less "www." text is read as http.
    static QUrl urlForLinkText(const QString &text);
    // Opens a clicked link by its scheme; false when the scheme is not one we open.
    bool openLink(const QString &linkText);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Rewrites the character formats: the view's font and colour everywhere, links on matches.
    void markLinks(const QFont &linkFont);
    void keepCursorVisibleInEnclosingScrollArea();

    bool m_marking = false;
    QString m_pressedAnchor;
    // The text as of the last change, to tell an edit of the text from a change of its formats.
    QString m_lastText;
    // Counts the user's edits, so that a text set later on the event loop yields to them.
    quint64 m_userEdits = 0;
};

} // namespace velmora
