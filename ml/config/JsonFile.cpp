#include "ml/config/JsonFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

// Builds the value as nlohmann's own parser does, but stops the parse at the first container past
// the depth limit.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json& root)
        : m_builder(root, false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
    bool key(Json::string_t& value) { return m_builder.key(value); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter() {
        m_tooDeep = ++m_depth > kMaxJsonDepth;
        return !m_tooDeep;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

std::optional<std::string> readBoundedFile(const std::string& path, std::int64_t maxBytes,
                                           std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = "cannot read " + path + ": not a regular file";
        return std::nullopt;
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        *error = path + " is too large";
        return std::nullopt;
    }
    std::string text(std::size_t(info.st_size), '\0');
    std::size_t filled = 0;
    ssize_t got = 0;
    while (filled < text.size() && (got = ::read(fd, text.data() + filled, text.size() - filled)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        filled += std::size_t(got);
    }
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    if (readError) {
        *error = "cannot read " + path + ": " + std::strerror(readError);
        return std::nullopt;
    }
    // A file that shrank meanwhile is read as far as it goes; one that grew, as far as it was.
    text.resize(filled);
    return text;
}

std::optional<Json> parseBoundedJson(std::string_view text, std::string* error) {
    Json root;
    DepthLimitedBuilder builder(root);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        *error = builder.tooDeep() ? "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                                   : std::string("is not valid JSON");
        return std::nullopt;
    }
    return root;
}
