#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <mutex>

// The serial executor of a model holder: one worker thread runs its steps in the order given.
// Destroying it waits for the steps queued.
class ModelWorker {
public:
    ModelWorker() {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~ModelWorker() { m_pool.waitForDone(); }

    void run(std::function<void()> step) { m_pool.start(std::move(step)); }

    // Hands an answer to the context's thread; it is dropped when the context is gone by then.
    template <typename F> static void answer(QObject* context, F&& f) {
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
    }

private:
    QThreadPool m_pool;
};

// Passes a download's progress reports on until the download has ended: once close() returns no
// report goes through, so none can arrive after the operation's answer.
class ReportGate {
public:
    template <typename F> void pass(F&& report) {
        std::lock_guard lock(m_mutex);
        if (m_open)
            report();
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    bool m_open = true;
};
