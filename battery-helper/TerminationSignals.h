#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the main thread. block() must run before any thread is
// started, so no other thread receives them.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static bool block();

    explicit TerminationSignals(std::function<void()> received, QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isListening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
