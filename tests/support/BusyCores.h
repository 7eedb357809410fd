/*
 * Keeps at least two threads spinning, one per logical core, until the object is destroyed.
 */
#pragma once

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Every core busy while it lives.
class BusyCores {
public:
    BusyCores() {
        for (int core = 0; core < std::max(2, QThread::idealThreadCount()); ++core)
            m_load.emplace_back([this] {
                while (m_busy)
                    ;
            });
    }
    ~BusyCores() { m_busy = false; }

private:
    std::atomic<bool> m_busy = true;
    // Declared after m_busy, so the threads are joined before the flag they read is destroyed.
    std::vector<std::jthread> m_load;
};
