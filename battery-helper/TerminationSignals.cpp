/*
 * Reads SIGTERM and SIGINT from a signalfd through a socket notifier, so the callback runs in the
 * event loop and is not bound by the limits of a signal handler. The signals must already be
 * blocked, or their default action ends the process.
 */
#include "battery-helper/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

bool TerminationSignals::block() {
    const sigset_t set = terminationSet();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

TerminationSignals::TerminationSignals(std::function<void()> received, QObject* parent)
    : QObject(parent) {
    const sigset_t set = terminationSet();
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this, received = std::move(received)] {
        signalfd_siginfo info;
        // Empties the descriptor so the notifier does not fire again; several pending signals
        // become one callback.
        while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        received();
    });
}

TerminationSignals::~TerminationSignals() {
    if (m_fd >= 0)
        ::close(m_fd);
}
