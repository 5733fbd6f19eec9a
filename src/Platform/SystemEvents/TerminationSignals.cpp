/*
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested on the event loop by way of a
 * non-blocking pipe. The constructor installs onSignal for each signal and publishes its pipe's
 * write end in g_writeFd, keeping the previous handlers and fd. The destructor restores both, so
 * nested instances unwind in reverse order. readPending drains the read end when the socket
 * notifier fires.
 */
#include "Platform/SystemEvents/TerminationSignals.h"

#include "Core/Log/Log.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

// The write end of the newest instance's pipe; -1 when none listens.
std::atomic<int> g_writeFd { -1 };

void onSignal(int number)
{
    // errno is restored because write may change it under the code the signal interrupted.
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds a request to end: this one adds nothing.
        static_cast<void>(::write(fd, &byte, 1));
    }
    errno = saved;
}

} // namespace

struct TerminationSignals::Saved
{
    struct sigaction actions[std::size(kSignals)] {};
};

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // O_NONBLOCK keeps the handler from blocking on a full pipe; O_CLOEXEC keeps the pipe out of
    // programs started with exec.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        VLOG_W(QStringLiteral("termination signals keep their default action: no pipe"));
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_saved = new Saved;
    m_previousFd = g_writeFd.exchange(m_pipe[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes most interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_saved->actions[i]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals()
{
    // No m_saved means the pipe failed and nothing was installed to undo.
    if (!m_saved)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_saved->actions[i], nullptr);
    g_writeFd.store(m_previousFd);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
    delete m_saved;
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    for (;;) {
        // Example: two queued signals give n = 2 and two emissions; the next read of the empty
        // non-blocking pipe fails and ends the loop.
        const ssize_t n = ::read(m_pipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            VLOG_I(QStringLiteral("signal %1: the program ends").arg(int(bytes[i])));
            Q_EMIT terminationRequested(int(bytes[i]));
        }
    }
}

} // namespace velmora
