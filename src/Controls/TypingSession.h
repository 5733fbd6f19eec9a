#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace velmora {

// The one way a screen lets the user type into a field of a stored record (a task's title or
// description, a check-list entry, a card's title or comment, a new card, a stage title, a title
// renamed in place, a new task's name). It decides what the field shows and what is written:
//
// - Typing belongs to the user. A session starts at the user's first edit of the text (a
//   keystroke, a paste, a cut), never at a load, and is bound then to the record the field shows
//   and to its field.
// - A field nobody types in follows its record: every show() of a new value puts it into the
//   field, also while the field has the keyboard. While a session is open, the record's changes
//   wait: the typed text stays.
// - A field turned to another record (or to none) ends the old record's session first, for that
//   record, then shows the new one.
// - end() (Return, the focus leaving, a link, quit, a command that takes the record away) hands
//   what was typed to `write`, for the record it was typed for, and only when it differs from
//   what the field showed when the typing began. The screen writes it through the shared edit.
//   A typing that changed nothing leaves the field showing its record as it is now.
// - Every end handed on takes its place among the ends of its field (KeptEdits::nextEnd), in
//   order, across all sessions of the program: the kept edits never keep an older end refused
//   by the database over a newer one, and a write still waiting for the database checks
//   isNewest() so that it stores nothing over a newer end: the ends of one field commit in the
//   order they were typed, whichever screens typed them. The place counts once the end is
//   written: one the screen does not write (an emptied title it puts back) leaves a kept edit of
//   the field as it was.
//
// The screen wires its field to it:
//
//     TypingSession title(QStringLiteral("task"), QStringLiteral("name"));
//     title.display = [view](const QString &text) { view->setOwnText(text); };
//     title.write = [logic](const TypingSession::End &end) { logic->titleEnded(end); };
//     view->userEdit_handler = [&](const QString &text) { title.typed(text); };
//     view->endEditing_handler = [&](const QString &) { title.end(TypingSession::Cause::FocusLost); };
//     ...on every redraw: title.show(task.uid(), task.name());
//
// A plain value owned by its screen; it holds no widget. The owner ends it (Quit) before it goes
// and clears `display` and `write` when what they capture goes first. GUI thread only.
class TypingSession
{
public:
    enum class Cause {
        Return, // Return or Enter in the field
        FocusLost, // the keyboard left the field
        RecordChanged, // the field turned to another record, or to none
        Link, // a link in the field was clicked
        Quit, // the program quits or the screen goes
        Command, // a command of the screen takes the record away (an archive move, a close)
    };

    // What one session typed, for the screen to write.
    struct End
    {
        QString kind;
        QString uid;
        QString field;
        // The text at the end, and the text the field showed when the typing began.
        QString text;
        QString loaded;
        // What the screen gave with the record when the typing began (show()'s `context`):
        // which part of the record, for fields that edit one part of it.
        QVariant context;
        // The end's place among the ends of the same field of the same record
        // (KeptEdits::nextEnd(); a kept edit of it carries it as its `end`).
        quint64 serial = 0;
        Cause cause = Cause::FocusLost;
    };

    // `kind` names the kind of record ("task", "card"), `field` the field ("name", "comment");
    // together with a record's uid they are also the key of the kept edits.
    TypingSession(QString kind, QString field);

    // Puts a text into the field as the program's own (never reported as the user's typing).
    std::function<void(const QString &text)> display;
    // Writes an end for its record (called by end(), only for a real change).
    std::function<void(const End &end)> write;

    const QString &kind() const { return m_kind; }
    const QString &field() const { return m_field; }

    // The field shows the record `uid` (empty: none), whose value is now `text`. Without a
    // session the field takes it (display), whether or not it has the keyboard; a session for
    // another record ends first (Cause::RecordChanged); a session for this record keeps the typed
    // text. `context` travels with a session started on this showing (End::context).
    void show(const QString &uid, const QString &text, const QVariant &context = {});
    // The user changed the field's text to `text`: a session starts if none is open, bound to the
    // record shown (a field that shows no record starts none).
    void typed(const QString &text);
    // Ends the open session. When its text differs from what it started from, the end is handed
    // to `write` and returned; otherwise (or with no session) nothing is written: none, and the
    // field shows the record's value as last shown (unless it turns to another record).
    std::optional<End> end(Cause cause);
    // Drops the open session unwritten (Escape); the field shows the record's value again.
    void cancel();

    // A session is open.
    bool isTyping() const { return m_typing.has_value(); }
    // The record the field shows, and the one the open session types for (empty: none).
    const QString &shownUid() const { return m_shownUid; }
    QString typingUid() const { return m_typing ? m_typing->uid : QString(); }
    // What the field holds as far as the session knows: the last text shown or typed.
    const QString &text() const { return m_fieldText; }
    // The context shown with the record (show()).
    const QVariant &shownContext() const { return m_shownContext; }

    // No end of this field of this record was handed on after `end`. Any thread: a write checks
    // it inside its transaction.
    static bool isNewest(const End &end);

private:
    struct Typing
    {
        QString uid;
        QString loaded;
        QVariant context;
    };

    void put(const QString &text);

    QString m_kind;
    QString m_field;
    QString m_shownUid;
    QString m_shownText;
    QVariant m_shownContext;
    QString m_fieldText;
    std::optional<Typing> m_typing;
};

} // namespace velmora
