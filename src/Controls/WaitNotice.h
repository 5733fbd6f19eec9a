#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QKeyEvent;
class QLabel;
class QTimer;

namespace velmora {

// A small window that says what the program waits for while the windows the person works in take
// no input (a quit storing the changes, a sign-out storing or sending them): a line, the changes
// it names, and a busy bar; nothing to answer. It shows once the wait has lasted kGrace (a wait
// that ends sooner shows nothing that flickers), over the window it names and kept above it, and
// goes with hide() or with its owner. A key pressed in it goes to the window it stands for: the
// window manager may keep the focus here while that window is held, and its quit key must still
// quit.
//
// Thread: GUI thread.
class WaitNotice : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kGrace { 400 };

    WaitNotice();
    ~WaitNotice() override;

    // Says `text` (and `names`, a line of its own unless empty) over `over` (may be null: the
    // screen's centre): at once when `now` or already shown, otherwise after kGrace unless
    // hidden before. Called again while shown, it changes the texts in place.
    void say(const QString &text, const QString &names, QWidget *over, bool now = false);
    // Hides it, and a showing still to come is called off.
    void stop();

    QString text() const;
    QString names() const;

    // Its width, as tall as its texts need there in every language.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showOver();

    QLabel *m_text = nullptr;
    QLabel *m_names = nullptr;
    QTimer *m_grace = nullptr;
    QPointer<QWidget> m_over;
};

} // namespace velmora
