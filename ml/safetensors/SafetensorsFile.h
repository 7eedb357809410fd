#pragma once

#include "ml/safetensors/SafeTensor.h"

#include <map>
#include <memory>
#include <string>

// A memory-mapped safetensors file. Opening checks the whole header against the file before any
// tensor is handed out: header at most 100 MB, every tensor's bytes inside the data section, and
// its dtype × shape equal to its byte count (no product overflows).
class SafetensorsFile {
public:
    static constexpr std::uint64_t kMaxHeaderBytes = 100u * 1000u * 1000u;

    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    // Nothing, with `error` set, when the file cannot be read or its header is not sound.
    static std::unique_ptr<SafetensorsFile> open(const std::string& path, std::string* error);

    const std::map<std::string, SafeTensor>& tensors() const { return m_tensors; }
    const SafeTensor* find(const std::string& name) const;

private:
    SafetensorsFile() = default;
    bool readHeader(std::string* error);

    void* m_map = nullptr;
    std::size_t m_size = 0;
    std::map<std::string, SafeTensor> m_tensors;
};
