#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads values out of a model's JSON configuration, each checked against bounds before anything
// is sized by it. The first failure is kept; later reads then answer defaults, so a reader can
// take all its fields and look at `error()` once.
class JsonConfig {
public:
    // Configuration files of real models are a few KB.
    static constexpr std::int64_t kMaxFileBytes = 4 * 1024 * 1024;

    explicit JsonConfig(nlohmann::json object, std::string where = {});

    // Nothing, with `error` set, when the file is missing, too large or not a JSON object.
    static std::optional<JsonConfig> load(const std::string& path, std::string* error);

    bool has(const char* key) const;
    std::int64_t integer(const char* key, std::int64_t min, std::int64_t max);
    std::int64_t integer(const char* key, std::int64_t min, std::int64_t max, std::int64_t fallback);
    double number(const char* key, double min, double max, double fallback);
    bool flag(const char* key, bool fallback);
    std::string text(const char* key, const std::string& fallback);
    // A list of integers each within bounds, at most `maxCount` long; empty when absent.
    std::vector<std::int64_t> integers(const char* key, std::int64_t min, std::int64_t max,
                                       std::size_t maxCount);
    // A nested object; an empty one when absent.
    JsonConfig child(const char* key);

    const nlohmann::json& json() const { return m_object; }

    void fail(const std::string& message);
    const std::string& error() const { return m_error; }
    bool ok() const { return m_error.empty(); }

private:
    const nlohmann::json* find(const char* key) const;
    std::string name(const char* key) const;

    nlohmann::json m_object;
    std::string m_where;
    std::string m_error;
};
