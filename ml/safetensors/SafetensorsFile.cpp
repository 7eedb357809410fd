/*
 * Maps a tensor file into memory and answers lookups with pointers straight into the mapping, so
 * no tensor data is copied and it can be read only while the SafetensorsFile lives. open() maps
 * the file and calls readHeader(), which takes the header length from the first 8 bytes and
 * streams the JSON after it through HeaderReader. The reader checks each tensor when its object
 * closes and puts it straight into m_tensors; checkDisjoint() then compares the tensors with each
 * other. The first failure stops the work, leaves a message in `error` and drops the half-filled
 * object.
 */
#include "ml/safetensors/SafetensorsFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxRank = 8;
// Real files hold a few thousand tensors; each entry costs memory, so a header may not list more.
constexpr std::size_t kMaxEntries = 1u << 16;
constexpr int kMaxDepth = 32;

bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

bool multiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t* product) {
    // Dividing first avoids the very overflow it looks for: for a = 4 the limit is 2^62 − 1, so b
    // = 2^62 is refused. A zero `a` must skip the division.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return false;
    *product = a * b;
    return true;
}

// One JSON number of a shape or of the offsets: usable only as a non-negative integer.
struct Count {
    // Stays false for whatever is not a usable count, such as −1, 2.5 or a string, so that
    // readEntry() can refuse it with the tensor's name.
    bool integer = false;
    std::uint64_t value = 0;
};

// A tensor's entry as the header spells it, checked when it ends.
struct Entry {
    // A field the header leaves out stays empty, which readEntry() tells apart from a shape that
    // is present but has no dimensions.
    std::optional<std::string> dtype;
    std::optional<std::vector<Count>> shape;
    std::optional<std::vector<Count>> offsets;
};

// Checks one entry; the offsets are relative to the data section of `dataBytes` bytes.
bool readEntry(const std::string& name, const Entry& entry, const std::byte* data, std::uint64_t dataBytes,
               SafeTensor* tensor, std::string* error) {
    if (!entry.dtype || !entry.shape || !entry.offsets || entry.offsets->size() != 2)
        return fail(error, "tensor " + name + " lacks dtype, shape or data_offsets");
    const std::optional<SafeDtype> type = safeDtypeFromName(*entry.dtype);
    if (!type)
        return fail(error, "tensor " + name + " has the unknown dtype " + *entry.dtype);
    if (entry.shape->size() > kMaxRank)
        return fail(error, "tensor " + name + " has too many dimensions");
    // Starts at the element size and takes in one dimension at a time: 4-byte elements with shape
    // [2, 3] go 4, 8, 24. An empty shape leaves one element, and a 0 dimension makes the tensor
    // zero bytes long.
    std::uint64_t bytes = safeDtypeSize(*type);
    for (const Count& dim : *entry.shape) {
        if (!dim.integer)
            return fail(error, "tensor " + name + " has a negative or non-integer dimension");
        if (dim.value > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
            !multiplyChecked(bytes, dim.value, &bytes))
            return fail(error, "tensor " + name + " has a shape whose size overflows");
        tensor->shape.push_back(std::int64_t(dim.value));
    }
    for (const Count& offset : *entry.offsets) {
        if (!offset.integer)
            return fail(error, "tensor " + name + " has a negative or non-integer offset");
    }
    const std::uint64_t begin = (*entry.offsets)[0].value;
    const std::uint64_t end = (*entry.offsets)[1].value;
    // With begin ≤ end ≤ dataBytes settled, the subtraction below cannot wrap around and data +
    // begin stays within the mapping.
    if (begin > end || end > dataBytes)
        return fail(error, "tensor " + name + " lies outside the file");
    if (end - begin != bytes)
        return fail(error, "tensor " + name + " has " + std::to_string(end - begin) +
                               " bytes where its shape needs " + std::to_string(bytes));
    // The kernels read the elements in place.
    if (reinterpret_cast<std::uintptr_t>(data + begin) % safeDtypeSize(*type) != 0)
        return fail(error, "tensor " + name + " does not start at a multiple of its " +
                               std::to_string(safeDtypeSize(*type)) + "-byte elements");
    tensor->dtype = *type;
    tensor->data = data + begin;
    tensor->bytes = std::size_t(bytes);
    return true;
}

// Reads the header's entries as the parser meets them, without building the JSON: the metadata is
// skipped, and memory grows only with the tensors kept, of which there are at most kMaxEntries.
class HeaderReader {
public:
    using Json = nlohmann::json;

    HeaderReader(const std::byte* data, std::uint64_t dataBytes, std::map<std::string, SafeTensor>* tensors)
        : m_data(data)
        , m_dataBytes(dataBytes)
        , m_tensors(tensors) {}

    // Each callback answers whether to go on: false makes sax_parse() stop and answer false
    // itself.
    bool null() { return scalar({}, nullptr); }
    bool boolean(bool) { return scalar({}, nullptr); }
    bool number_integer(Json::number_integer_t value) {
        return scalar({value >= 0, std::uint64_t(value)}, nullptr);
    }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar({true, value}, nullptr); }
    // Numbers such as 2.0, and integers too large for 64 bits, arrive here as floats and so count
    // as no integer.
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar({}, nullptr); }
    bool string(Json::string_t& value) { return scalar({}, &value); }
    bool binary(Json::binary_t&) { return scalar({}, nullptr); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& key);
    bool parse_error(std::size_t, const std::string&, const Json::exception&) {
        return failed("header is not a JSON object");
    }

    const std::string& error() const { return m_error; }

private:
    enum class Field { Dtype, Shape, Offsets, Other };

    bool open(bool object);
    bool close();
    bool scalar(Count count, const std::string* text);
    bool failed(std::string message) {
        if (m_error.empty())
            m_error = std::move(message);
        return false;
    }

    const std::byte* m_data;
    std::uint64_t m_dataBytes;
    std::map<std::string, SafeTensor>* m_tensors;
    std::string m_error;
    int m_depth = 0;
    // The depth of the value being skipped (metadata, unknown fields); 0 when none is.
    int m_skipping = 0;
    std::size_t m_entries = 0;
    bool m_metadata = false;
    std::string m_name;
    Field m_field = Field::Other;
    Entry m_entry;
};

bool HeaderReader::key(Json::string_t& key) {
    if (m_skipping)
        return true;
    if (m_depth == 1) {
        if (++m_entries > kMaxEntries)
            return failed("header has more than " + std::to_string(kMaxEntries) + " entries");
        m_metadata = key == "__metadata__";
        m_name = std::move(key);
        return true;
    }
    m_field = key == "dtype"          ? Field::Dtype
              : key == "shape"        ? Field::Shape
              : key == "data_offsets" ? Field::Offsets
                                      : Field::Other;
    // A repeated dtype whose second value is no string must not keep the first one; the entry then
    // lacks a dtype and is refused.
    if (m_field == Field::Dtype)
        m_entry.dtype.reset();
    return true;
}

// Depth 1 is the header, 2 an entry, 3 the shape or offsets, 4 and deeper something else.
bool HeaderReader::open(bool object) {
    // The depth grows even inside skipped values, so that close() can match a closing bracket to
    // the value where skipping began, and the limit holds there too.
    if (++m_depth > kMaxDepth)
        return failed("header nests deeper than " + std::to_string(kMaxDepth) + " levels");
    if (m_skipping)
        return true;
    if (m_depth == 1)
        return object || failed("header is not a JSON object");
    if (m_depth == 2 && !m_metadata) {
        if (!object)
            return failed("tensor " + m_name + " is not an object");
        // Clears what the previous tensor left, or a missing field would be taken over from it.
        m_entry = {};
        return true;
    }
    if (m_depth == 3 && !object && m_field == Field::Shape) {
        m_entry.shape.emplace();
        return true;
    }
    if (m_depth == 3 && !object && m_field == Field::Offsets) {
        m_entry.offsets.emplace();
        return true;
    }
    // A nested value inside the shape or offsets, as in [2, [3]], is recorded as a non-integer
    // element before it is skipped; otherwise the list would read as [2].
    if (m_depth == 4)
        scalar({}, nullptr);
    m_skipping = m_depth;
    return true;
}

bool HeaderReader::close() {
    const int depth = m_depth--;
    if (m_skipping) {
        // Metadata opened at depth 2 sets m_skipping to 2, so an inner object closing at depth 3
        // changes nothing and only the matching close ends the skip.
        if (depth == m_skipping)
            m_skipping = 0;
        return true;
    }
    if (depth != 2)
        return true;
    SafeTensor tensor;
    if (!readEntry(m_name, m_entry, m_data, m_dataBytes, &tensor, &m_error))
        return false;
    if (!m_tensors->emplace(m_name, std::move(tensor)).second)
        return failed("header lists the tensor " + m_name + " twice");
    return true;
}

bool HeaderReader::scalar(Count count, const std::string* text) {
    if (m_skipping || (m_depth == 1 && m_metadata))
        return true;
    if (m_depth == 0)
        return failed("header is not a JSON object");
    if (m_depth == 1)
        return failed("tensor " + m_name + " is not an object");
    if (m_depth == 2) {
        if (m_field == Field::Dtype && text)
            m_entry.dtype = *text;
        return true;
    }
    // An element of the shape or the offsets: more than a shape may hold are refused anyway.
    std::vector<Count>& list = m_field == Field::Shape ? *m_entry.shape : *m_entry.offsets;
    // Stores up to nine elements: one beyond kMaxRank is enough for readEntry() to see that the
    // list is too long, and a huge list costs no memory.
    if (list.size() <= kMaxRank)
        list.push_back(count);
    return true;
}

// Tensors may not share bytes: a write through one would change another.
bool checkDisjoint(const std::map<std::string, SafeTensor>& tensors, std::string* error) {
    std::vector<std::pair<const std::byte*, const std::string*>> starts;
    for (const auto& [name, tensor] : tensors) {
        // Empty tensors hold no bytes to share and may sit at the start of another or inside it.
        if (tensor.bytes > 0)
            starts.emplace_back(tensor.data, &name);
    }
    std::sort(starts.begin(), starts.end());
    // Once sorted by start, comparing neighbours is enough: if two ranges overlap, some adjacent
    // pair does too. Ranges 0–16 and 16–32 only touch and pass; 0–16 and 12–20 do not.
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const SafeTensor& before = tensors.at(*starts[i - 1].second);
        if (before.data + before.bytes > starts[i].first)
            return fail(error, "tensors " + *starts[i - 1].second + " and " + *starts[i].second + " overlap");
    }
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
    // At least 8 bytes are required because readHeader() reads the length from them and computes
    // the unsigned m_size − 8.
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
    // Stored only after the check: the destructor unmaps a non-null m_map, and MAP_FAILED is not
    // null.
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
    // The length is little-endian, so the loop starts at the highest byte: 10 01 00 … 00 gives
    // 0x0110 = 272.
    for (int i = 7; i >= 0; --i)
        headerBytes = headerBytes << 8 | bytes[i];
    if (headerBytes > kMaxHeaderBytes)
        return fail(error, "header larger than 100 MB");
    if (headerBytes > m_size - 8)
        return fail(error, "header runs past the end of the file");
    const char* text = reinterpret_cast<const char*>(bytes + 8);
    const std::byte* data = static_cast<const std::byte*>(m_map) + 8 + headerBytes;
    HeaderReader reader(data, m_size - 8 - headerBytes, &m_tensors);
    if (!nlohmann::json::sax_parse(text, text + headerBytes, &reader))
        return fail(error, reader.error());
    return checkDisjoint(m_tensors, error);
}

// Null when the name is absent; otherwise a pointer into m_tensors, which ends with this object.
const SafeTensor* SafetensorsFile::find(const std::string& name) const {
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : &it->second;
}
