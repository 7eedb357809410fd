#include "ml/safetensors/SafetensorsFile.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxRank = 8;

bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

bool multiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t* product) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return false;
    *product = a * b;
    return true;
}

// Reads one tensor entry; the offsets are relative to the data section of `dataBytes` bytes.
bool readEntry(const std::string& name, const nlohmann::json& entry, const std::byte* data,
               std::uint64_t dataBytes, SafeTensor* tensor, std::string* error) {
    if (!entry.is_object())
        return fail(error, "tensor " + name + " is not an object");
    const auto dtype = entry.find("dtype");
    const auto shape = entry.find("shape");
    const auto offsets = entry.find("data_offsets");
    if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
        offsets == entry.end() || !offsets->is_array() || offsets->size() != 2)
        return fail(error, "tensor " + name + " lacks dtype, shape or data_offsets");
    const std::optional<SafeDtype> type = safeDtypeFromName(dtype->get<std::string>());
    if (!type)
        return fail(error, "tensor " + name + " has the unknown dtype " + dtype->get<std::string>());
    if (shape->size() > kMaxRank)
        return fail(error, "tensor " + name + " has too many dimensions");
    std::uint64_t bytes = safeDtypeSize(*type);
    for (const nlohmann::json& dim : *shape) {
        if (!dim.is_number_unsigned() && !(dim.is_number_integer() && dim.get<std::int64_t>() >= 0))
            return fail(error, "tensor " + name + " has a negative or non-integer dimension");
        const std::uint64_t d = dim.get<std::uint64_t>();
        if (d > std::uint64_t(std::numeric_limits<std::int64_t>::max()) || !multiplyChecked(bytes, d, &bytes))
            return fail(error, "tensor " + name + " has a shape whose size overflows");
        tensor->shape.push_back(std::int64_t(d));
    }
    for (const nlohmann::json& offset : *offsets) {
        if (!offset.is_number_unsigned())
            return fail(error, "tensor " + name + " has a negative or non-integer offset");
    }
    const std::uint64_t begin = (*offsets)[0].get<std::uint64_t>();
    const std::uint64_t end = (*offsets)[1].get<std::uint64_t>();
    if (begin > end || end > dataBytes)
        return fail(error, "tensor " + name + " lies outside the file");
    if (end - begin != bytes)
        return fail(error, "tensor " + name + " has " + std::to_string(end - begin) +
                               " bytes where its shape needs " + std::to_string(bytes));
    tensor->dtype = *type;
    tensor->data = data + begin;
    tensor->bytes = std::size_t(bytes);
    return true;
}

} // namespace

SafetensorsFile::~SafetensorsFile() {
    if (m_map)
        ::munmap(m_map, m_size);
}

std::unique_ptr<SafetensorsFile> SafetensorsFile::open(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    std::unique_ptr<SafetensorsFile> file(new SafetensorsFile);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 8) {
        ::close(fd);
        *error = path + " is not a safetensors file";
        return nullptr;
    }
    file->m_size = std::size_t(info.st_size);
    void* map = ::mmap(nullptr, file->m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        *error = "cannot map " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    file->m_map = map;
    if (!file->readHeader(error)) {
        *error = path + ": " + *error;
        return nullptr;
    }
    return file;
}

bool SafetensorsFile::readHeader(std::string* error) {
    const auto* bytes = static_cast<const unsigned char*>(m_map);
    std::uint64_t headerBytes = 0;
    for (int i = 7; i >= 0; --i)
        headerBytes = headerBytes << 8 | bytes[i];
    if (headerBytes > kMaxHeaderBytes)
        return fail(error, "header larger than 100 MB");
    if (headerBytes > m_size - 8)
        return fail(error, "header runs past the end of the file");
    const char* text = reinterpret_cast<const char*>(bytes + 8);
    const nlohmann::json header = nlohmann::json::parse(text, text + headerBytes, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        return fail(error, "header is not a JSON object");
    const std::byte* data = static_cast<const std::byte*>(m_map) + 8 + headerBytes;
    const std::uint64_t dataBytes = m_size - 8 - headerBytes;
    for (const auto& [name, entry] : header.items()) {
        if (name == "__metadata__")
            continue;
        SafeTensor tensor;
        if (!readEntry(name, entry, data, dataBytes, &tensor, error))
            return false;
        m_tensors.emplace(name, std::move(tensor));
    }
    return true;
}

const SafeTensor* SafetensorsFile::find(const std::string& name) const {
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : &it->second;
}
