#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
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

    // Hands an answer to the GUI thread, where the context lives; it is dropped when the context is
    // gone by then, whether it went before or after the post. The guard is taken on the GUI thread
    // when the work is asked for; other threads only carry it.
    template <typename F> static void answer(const QPointer<QObject>& context, F&& f) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, f = std::forward<F>(f)]() mutable {
                if (context)
                    f();
            },
            Qt::QueuedConnection);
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
