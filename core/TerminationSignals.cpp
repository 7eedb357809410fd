/*
 * A signal handler cannot run ordinary code, so it writes one byte to a pipe, and a socket
 * notifier on the read end makes the call from the event loop. The handler finds the pipe through
 * a process-wide atomic.
 */
#include "core/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the listener's pipe; -1 when nobody listens.
std::atomic<int> writeEnd{-1};
struct sigaction previous[std::size(kSignals)];

// Only async-signal-safe calls here: the byte wakes the event loop.
extern "C" void onTerminationSignal(int signal) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const int fd = writeEnd.load();
    const char byte = char(signal);
    if (fd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> received, QObject* parent)
    : QObject(parent) {
    if (writeEnd.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    writeEnd.store(m_writeFd);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);

    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this, received = std::move(received)] {
        char bytes[16];
        // Empties the non-blocking pipe, so signals that arrived together cause one call.
        while (::read(m_readFd, bytes, sizeof bytes) > 0) {
        }
        received();
    });
}

TerminationSignals::~TerminationSignals() {
    // An instance that never listened must leave the active listener's handlers alone.
    if (m_readFd < 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    writeEnd.store(-1);
    ::close(m_writeFd);
    ::close(m_readFd);
}
