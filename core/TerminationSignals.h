#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into one call on the thread that created it, from its event loop.
// The signals are caught, not blocked, so children started later get their default handling. One
// listener per process; a second one does not listen.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> received, QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isListening() const { return m_readFd >= 0; }

private:
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
