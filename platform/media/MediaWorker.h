#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>

class MediaEngine;

// The threads one owner's media jobs run on. Destroying it raises the cancel flag of every job still
// running and waits for them, so a quit in the middle of an export neither crashes nor leaves a file;
// the callbacks of those jobs never run.
class MediaWorker : public QObject {
public:
    explicit MediaWorker(MediaEngine& engine, QObject* parent = nullptr);
    ~MediaWorker() override;

    // Half as many again as cores (two at least): pictures run a libvips thread each, and a job also
    // waits, on the disk (its output is synced before it takes its name) and on its owner for the next
    // file, while another keeps the core busy. Batches of one owner may overlap.
    static int jobsAtOnce();

    MediaEngine& engine() const { return m_engine; }
    const std::atomic<bool>& cancelled() const { return m_cancelled; }

    // Runs `work` on a worker thread; the function it returns then runs on this object's thread
    // by a queued call.
    void run(std::function<std::function<void()>()> work);

private:
    MediaEngine& m_engine;
    std::atomic<bool> m_cancelled{false};
    QThreadPool m_pool;
};
