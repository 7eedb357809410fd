#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// The float buffers of the chat models' calls (activations, key-value caches), kept between calls
// so that a second reply does not fault its memory in again, up to a limit in bytes. One per process.
class ScratchArena {
public:
    static ScratchArena& shared();

    // An empty buffer, with the capacity of one given back earlier when there is one.
    std::vector<float> take();
    // Keeps `buffer` for later calls.
    void give(std::vector<float> buffer);

    void setLimit(std::size_t bytes);
    // Frees kept buffers, largest first, until at most the limit is kept.
    void trim();
    // Frees every kept buffer and hands the heap's free memory back to the system.
    void clear();

    std::size_t keptBytes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<float>> m_kept;
    std::size_t m_limit = 64u * 1024u * 1024u;
};
