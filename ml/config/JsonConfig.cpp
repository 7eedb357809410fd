/*
 * Answers typed, bounds-checked lookups in one JSON object and records the first problem instead
 * of throwing. Lookups go through find(), which treats a null like an absent key. A failed read
 * still returns a value, so callers must check ok() before relying on what they took. A child owns
 * a copy of its object and a separate error, which its user has to check or pass up.
 */
#include "ml/config/JsonConfig.h"

#include "ml/config/JsonFile.h"

#include <cmath>

// Parentheses matter for m_object: nlohmann's json can take a braced value as a one-element array.
JsonConfig::JsonConfig(nlohmann::json object, std::string where)
    : m_object(std::move(object))
    , m_where(std::move(where)) {}

std::optional<JsonConfig> JsonConfig::load(const std::string& path, std::string* error) {
    const std::optional<std::string> text = readBoundedFile(path, kMaxFileBytes, error);
    if (!text)
        return std::nullopt;
    std::optional<nlohmann::json> object = parseBoundedJson(*text, error);
    // The parser's message names no file, so the path goes in front, as in "config.json is not
    // valid JSON". The messages of readBoundedFile() already hold it.
    if (!object) {
        *error = path + " " + *error;
        return std::nullopt;
    }
    if (!object->is_object()) {
        *error = path + " is not a JSON object";
        return std::nullopt;
    }
    return JsonConfig(std::move(*object));
}

const nlohmann::json* JsonConfig::find(const char* key) const {
    const auto it = m_object.find(key);
    return it == m_object.end() || it->is_null() ? nullptr : &*it;
}

// Builds the dotted path used in messages, such as text_config.head_dim; children extend it level
// by level.
std::string JsonConfig::name(const char* key) const {
    return m_where.empty() ? key : m_where + "." + key;
}

bool JsonConfig::has(const char* key) const {
    return find(key) != nullptr;
}

// The first message wins because later ones may only follow from it, as when a size that failed is
// used as the bound of another field.
void JsonConfig::fail(const std::string& message) {
    if (m_error.empty())
        m_error = message;
}

// A missing key gets its own message here. A present but bad one fails in the other overload, and
// either way the result is `min`.
std::int64_t JsonConfig::integer(const char* key, std::int64_t min, std::int64_t max) {
    if (!find(key)) {
        fail("the configuration lacks " + name(key));
        return min;
    }
    return integer(key, min, max, min);
}

std::int64_t JsonConfig::integer(const char* key, std::int64_t min, std::int64_t max, std::int64_t fallback) {
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    // is_number_integer() is also true for unsigned values, and one past the signed range would
    // wrap in get<std::int64_t>(): 2^64 - 1 would become -1. Comparing as unsigned first prevents
    // that, and relies on `max` not being negative.
    const bool fits = value->is_number_integer() &&
                      !(value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(max));
    if (!fits || value->get<std::int64_t>() < min || value->get<std::int64_t>() > max) {
        fail("the configuration's " + name(key) + " is not an integer from " + std::to_string(min) + " to " +
             std::to_string(max));
        return fallback;
    }
    return value->get<std::int64_t>();
}

double JsonConfig::number(const char* key, double min, double max, double fallback) {
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    // Integers are accepted as well as fractions. The finite test is needed because a NaN is
    // neither below `min` nor above `max`.
    if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < min ||
        value->get<double>() > max) {
        fail("the configuration's " + name(key) + " is not a number from " + std::to_string(min) + " to " +
             std::to_string(max));
        return fallback;
    }
    return value->get<double>();
}

bool JsonConfig::flag(const char* key, bool fallback) {
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    // Only true and false count; 0, 1 or a quoted "true" fail.
    if (!value->is_boolean()) {
        fail("the configuration's " + name(key) + " is not true or false");
        return fallback;
    }
    return value->get<bool>();
}

std::string JsonConfig::text(const char* key, const std::string& fallback) {
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    if (!value->is_string()) {
        fail("the configuration's " + name(key) + " is not a text");
        return fallback;
    }
    return value->get<std::string>();
}

std::vector<std::int64_t> JsonConfig::integers(const char* key, std::int64_t min, std::int64_t max,
                                               std::size_t maxCount) {
    const nlohmann::json* value = find(key);
    std::vector<std::int64_t> result;
    if (!value)
        return result;
    // A single number stands for a list of one (eos_token_id is written either way).
    const nlohmann::json list = value->is_array() ? *value : nlohmann::json::array({*value});
    if (list.size() > maxCount) {
        fail("the configuration's " + name(key) + " has more than " + std::to_string(maxCount) + " entries");
        return {};
    }
    // One bad entry discards the whole list, so no caller gets a partial one.
    for (const nlohmann::json& item : list) {
        if (!item.is_number_integer() || item.get<std::int64_t>() < min || item.get<std::int64_t>() > max ||
            (item.is_number_unsigned() && item.get<std::uint64_t>() > std::uint64_t(max))) {
            fail("the configuration's " + name(key) + " holds a value outside " + std::to_string(min) +
                 " to " + std::to_string(max));
            return {};
        }
        result.push_back(item.get<std::int64_t>());
    }
    return result;
}

// A value of the wrong type fails on this object, not on the child, which is then empty. Checking
// the child alone would miss it.
JsonConfig JsonConfig::child(const char* key) {
    const nlohmann::json* value = find(key);
    if (value && !value->is_object())
        fail("the configuration's " + name(key) + " is not an object");
    JsonConfig nested(value && value->is_object() ? *value : nlohmann::json::object(), name(key));
    return nested;
}
