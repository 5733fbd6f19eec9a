#pragma once

#include "Core/Database/WriteDrain.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace velmora {

class MSDCustomTextView;

// The keyboard of a text box that shows a record still being read (a task's description, a
// card's comment, while the panel opens them). Such a box does not know what it holds yet: keys
// typed into its text would be lost, and the read would then put the stored text around them.
// So while it waits the box is read-only, yet it still takes the keyboard (a click, Return in the
// field before it): keys meant for it never fall into another box. What is typed meanwhile is
// held for the record being read and shown in the box, greyed, in place of its placeholder; once
// the box shows that record it is put in, at the end of the stored text on a line of its own, as
// the person's own typing. It is written as any typing is, when the box is left, or at once when
// the keyboard left the box meanwhile or a quit asked for what is typed (a quit waits for the
// held keys and names them). The input of a chat under such a panel holds its keys the same way;
// what is put into it is sent as any message is, when the person sends it.
//
// Held keys belong to the record they were typed for. When the box turns to another record, or
// to none, before that one is read, or the record read is not the person's to change, they are
// put nowhere: an alert says so and gives their text back. So when the box's window closes
// before the read (a sign-out hands over to the sign-in window): nothing would show them again.
// A quit, whose windows stay until it ends, waits for them and names them instead (unless they
// are left at a quit, AtQuit).
//
// Owned by its box. GUI thread.
class HeldKeyboard : public QObject
{
    Q_OBJECT

public:
    // What a quit does with keys held: waits for them to be put in and written (a field of the
    // record), or leaves them as it leaves the rest of the box's text (a chat's input, whose
    // message is stored only when sent: a quit that named it would promise what it never does).
    enum class AtQuit { Waits, Leaves };

    explicit HeldKeyboard(MSDCustomTextView *box, AtQuit atQuit = AtQuit::Waits);

    // The box waits for the read of `record` (the panel's uid of it; empty: none it can name),
    // which the person knows as `what` ("the description of “…”"). `typable`: the box takes
    // typing once read, as far as the panel knows now; if not, keys typed meanwhile are dropped,
    // as a read-only box drops them. Keys held for another record are refused.
    void wait(const QString &record, const QString &what, bool typable);
    // The box shows `record` (empty: none), read-only or not as the panel set it before: keys
    // held for it are put in, those held for another are refused. Called whenever the panel
    // draws the box.
    void live(const QString &record);

    bool isWaiting() const { return m_waiting; }
    // What is typed and held for the record being read.
    const QString &held() const { return m_held; }

    // What the box shows changed without a change of its text (the held keys): its owner fits
    // its height again.
    std::function<void()> shownChanged;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The held keys after `key`; none when the key types nothing (it goes on to the box).
    std::optional<QString> heldAfter(const QKeyEvent &key) const;
    void setHeld(const QString &held);
    void putIn();
    void refuse(const char *reasonKey);

    MSDCustomTextView *m_box;
    const AtQuit m_atQuit;
    // The box's window while keys are held: its closing gives them back.
    QPointer<QWidget> m_window;
    // The box's own placeholder while keys are held, shown again once nothing is.
    QString m_placeholder;
    bool m_waiting = false;
    bool m_typable = false;
    QString m_record;
    QString m_what;
    QString m_held;
    // Holds a quit while keys are held; it names them.
    WriteDrain::Ticket m_ticket;
    // A quit (or the session's save) asked for what is typed while keys were held.
    bool m_endAtOnce = false;
};

} // namespace velmora
