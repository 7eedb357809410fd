/*
 * Reads a regular file up to a size limit, and parses JSON under a nesting limit while handing
 * chosen containers out member by member. The parser sends its events to one builder, which
 * forwards them to m_builder for the document or to m_element for the streamed member being built.
 * A stack of open containers serves both the depth check and the matching of stream paths. Both
 * functions return nothing on failure and write the reason to `error`, which must not be null.
 */
#include "ml/config/JsonFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value as nlohmann's own parser does, but stops the parse at the first container past
// the depth limit, and hands the members of the streamed containers over one by one.
class DepthLimitedBuilder {
public:
    // `streams` is held by reference and m_stream points into it, so the vector must stay alive
    // and unchanged during the parse. The false turns off exceptions in the DOM builder.
    DepthLimitedBuilder(Json& root, const std::vector<JsonStream>& streams)
        : m_builder(root, false)
        , m_streams(streams) {}

    bool null() {
        return value([](DomBuilder& b) { return b.null(); });
    }
    bool boolean(bool v) {
        return value([v](DomBuilder& b) { return b.boolean(v); });
    }
    bool number_integer(Json::number_integer_t v) {
        return value([v](DomBuilder& b) { return b.number_integer(v); });
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return value([v](DomBuilder& b) { return b.number_unsigned(v); });
    }
    bool number_float(Json::number_float_t v, const Json::string_t& text) {
        return value([v, &text](DomBuilder& b) { return b.number_float(v, text); });
    }
    bool string(Json::string_t& v) {
        return value([&v](DomBuilder& b) { return b.string(v); });
    }
    bool binary(Json::binary_t& v) {
        return value([&v](DomBuilder& b) { return b.binary(v); });
    }
    bool start_object(std::size_t size) {
        return start(true, [size](DomBuilder& b) { return b.start_object(size); });
    }
    bool start_array(std::size_t size) {
        return start(false, [size](DomBuilder& b) { return b.start_array(size); });
    }
    // The key is remembered because the frame or member that needs it starts only with the next
    // event. At stream level the document is not told, since its container stays empty.
    bool key(Json::string_t& v) {
        m_key = v;
        return atStreamLevel() || builder().key(v);
    }
    bool end_object() {
        return end([](DomBuilder& b) { return b.end_object(); });
    }
    bool end_array() {
        return end([](DomBuilder& b) { return b.end_array(); });
    }
    // Returning false makes sax_parse() return false instead of throwing.
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

    bool tooDeep() const { return m_tooDeep; }

private:
    struct Frame {
        bool object;
        // The key it sits under, where its parent is an object.
        std::optional<std::string> key;
    };

    // m_element exists only while a streamed member is being built, so its presence decides where
    // events go.
    DomBuilder& builder() { return m_element ? *m_element : m_builder; }
    // Inside a streamed container, not inside one of its members.
    bool atStreamLevel() const { return m_stream && !m_element && m_frames.size() == m_streamDepth; }

    // A scalar directly inside a streamed container is a whole member, begun and finished in one
    // event.
    template <typename Event> bool value(Event event) {
        if (!atStreamLevel())
            return event(builder());
        beginMember();
        return event(*m_element) && endMember();
    }

    // The order matters. The depth is checked before anything is built, beginMember() reads the
    // enclosing container from m_frames.back() and so precedes the push, and streamHere() follows
    // it because the path match includes the new frame.
    template <typename Event> bool start(bool object, Event event) {
        m_tooDeep = m_frames.size() + 1 > std::size_t(kMaxJsonDepth);
        if (m_tooDeep)
            return false;
        if (atStreamLevel())
            beginMember();
        // Elements of an array get no key, as m_key would still hold an unrelated earlier one.
        const bool inObject = !m_frames.empty() && m_frames.back().object;
        m_frames.push_back({object, inObject ? std::optional<std::string>(m_key) : std::nullopt});
        // Streams do not nest: inside a streamed container no other path is looked up.
        if (const JsonStream* stream = m_element || m_stream ? nullptr : streamHere(object)) {
            // The document gets the container, empty; its members go to the stream.
            m_stream = stream;
            m_streamDepth = m_frames.size();
            // A key repeated in the document opens its stream again, so begin can run more than
            // once.
            if (stream->begin)
                stream->begin();
            // Closing the container here is why end() sends the document nothing when its real end
            // arrives.
            return event(m_builder) && (object ? m_builder.end_object() : m_builder.end_array());
        }
        return event(builder());
    }

    template <typename Event> bool end(Event event) {
        if (atStreamLevel()) {
            m_frames.pop_back();
            m_stream = nullptr;
            return true;
        }
        m_frames.pop_back();
        if (!event(builder()))
            return false;
        // Back at the stream's depth, the container that just closed was the member itself. Deeper
        // ones leave the member open.
        return !m_element || m_frames.size() != m_streamDepth || endMember();
    }

    // The stream whose container starts here, if any.
    const JsonStream* streamHere(bool object) const {
        for (const JsonStream& stream : m_streams) {
            // The root takes the first frame, so a path of two keys matches with three containers
            // open. `array == object` means that the kinds differ.
            if (stream.array == object || stream.path.size() + 1 != m_frames.size())
                continue;
            bool matches = true;
            for (std::size_t i = 0; i < stream.path.size() && matches; ++i)
                matches = m_frames[i].object && m_frames[i + 1].key == stream.path[i];
            if (matches)
                return &stream;
        }
        return nullptr;
    }

    void beginMember() {
        // Saved now because keys nested in the member overwrite m_key before it is complete.
        // Members of an array get an empty key.
        m_memberKey = m_frames.back().object ? m_key : std::string();
        m_member = Json();
        m_element.emplace(m_member, false);
    }

    bool endMember() {
        // The builder refers to m_member, so it goes before the member is moved out. Its absence
        // also brings atStreamLevel() back to true.
        m_element.reset();
        if (m_stream->member)
            m_stream->member(std::move(m_memberKey), std::move(m_member));
        return true;
    }

    DomBuilder m_builder;
    const std::vector<JsonStream>& m_streams;
    std::vector<Frame> m_frames;
    std::string m_key;
    bool m_tooDeep = false;
    // The streamed container being read, and the member being built.
    const JsonStream* m_stream = nullptr;
    std::size_t m_streamDepth = 0;
    std::optional<DomBuilder> m_element;
    Json m_member;
    std::string m_memberKey;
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
    // The size is used as the read length below, which only a regular file supports.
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
    // read() may return less than asked, so each round continues at `filled`; 0 means the end of
    // the file, and an interrupted call is repeated. An empty file skips the loop with `got` still
    // 0 and gives an empty text.
    while (filled < text.size() && (got = ::read(fd, text.data() + filled, text.size() - filled)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        filled += std::size_t(got);
    }
    // Taken before close(), which may change errno.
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

std::optional<Json> parseBoundedJson(std::string_view text, std::string* error,
                                     const std::vector<JsonStream>& streams) {
    Json root;
    DepthLimitedBuilder builder(root, streams);
    // Streamed members are handed over before the rest of the text is checked, so a consumer must
    // be ready to drop them when this fails.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        *error = builder.tooDeep() ? "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                                   : std::string("is not valid JSON");
        return std::nullopt;
    }
    return root;
}
