/*
 * Recycles float vectors between calls through one mutex-guarded list, moving each out to its user
 * and back in. The limit is applied only in trim(), which setLimit() also runs.
 */
#include "ml/chat/ScratchArena.h"

#include <malloc.h>

#include <algorithm>

ScratchArena& ScratchArena::shared() {
    static ScratchArena arena;
    return arena;
}

std::vector<float> ScratchArena::take() {
    std::lock_guard lock(m_mutex);
    if (m_kept.empty())
        return {};
    std::vector<float> buffer = std::move(m_kept.back());
    m_kept.pop_back();
    // clear() drops the contents but keeps the capacity, which is the part worth reusing.
    buffer.clear();
    return buffer;
}

void ScratchArena::give(std::vector<float> buffer) {
    if (buffer.capacity() == 0)
        return;
    std::lock_guard lock(m_mutex);
    m_kept.push_back(std::move(buffer));
}

void ScratchArena::setLimit(std::size_t bytes) {
    {
        // The inner scope releases the mutex before trim() locks it again; std::mutex is not
        // recursive.
        std::lock_guard lock(m_mutex);
        m_limit = bytes;
    }
    trim();
}

void ScratchArena::trim() {
    std::lock_guard lock(m_mutex);
    std::sort(m_kept.begin(), m_kept.end(),
              [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    std::size_t kept = 0;
    for (const auto& buffer : m_kept)
        kept += buffer.capacity() * sizeof(float);
    // The sort put the largest last. With 16, 32 and 40 MB kept and a limit of 64, dropping the 40
    // leaves 48.
    while (!m_kept.empty() && kept > m_limit) {
        kept -= m_kept.back().capacity() * sizeof(float);
        m_kept.pop_back();
    }
}

void ScratchArena::clear() {
    {
        std::lock_guard lock(m_mutex);
        m_kept.clear();
        m_kept.shrink_to_fit();
    }
    ::malloc_trim(0);
}

std::size_t ScratchArena::keptBytes() const {
    std::lock_guard lock(m_mutex);
    std::size_t kept = 0;
    for (const auto& buffer : m_kept)
        kept += buffer.capacity() * sizeof(float);
    return kept;
}
