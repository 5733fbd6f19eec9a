#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora {

// The signals that ask a program to end (SIGTERM from the desktop session's end or a service
// manager, SIGINT from a terminal, SIGHUP when the terminal goes) turned into a Qt signal on the
// GUI thread, so the program ends through its graceful quit instead of dying with what it has
// not stored yet.
//
// The handler only writes the signal's number to a pipe (all it may do); the read end is watched
// in the event loop. While an instance lives, these signals no longer end the process by
// themselves; the previous handlers come back when it goes. Instances nest (the newest hears).
//
// Thread: GUI thread.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe could not be made (the signals keep their default action).
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // One of the signals arrived; `signalNumber` is SIGTERM, SIGINT or SIGHUP.
    void terminationRequested(int signalNumber);

private:
    void readPending();

    int m_pipe[2] = { -1, -1 };
    int m_previousFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    struct Saved;
    Saved *m_saved = nullptr;
};

} // namespace velmora
