#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Model files come from a hub or a mirror. Their size is checked before they are read, and their
// nesting while they are parsed: copying or printing a deeply nested value recurses, and so do the
// readers of nested steps. No model file nests anywhere near this deep.
constexpr int kMaxJsonDepth = 32;

// The text of the regular file at `path` when it holds at most `maxBytes`, read once; nothing, with
// `error` set, otherwise.
std::optional<std::string> readBoundedFile(const std::string& path, std::int64_t maxBytes,
                                           std::string* error);

// A large container of a document (a vocabulary, a list of tokens) whose members are handed over one
// by one as they are parsed, and not kept: the document's memory stays that of its small parts. The
// document holds the container empty.
struct JsonStream {
    // The object keys from the root to the container.
    std::vector<std::string> path;
    // Its type: a value of the other type there is kept in the document as it is.
    bool array = false;
    // Called where the container starts (again, where a later one of the same key replaces it).
    std::function<void()> begin;
    // Each member: its key (empty in an array) and value.
    std::function<void(std::string key, nlohmann::json value)> member;
};

// The value `text` holds; nothing, with `error` set, when it is no JSON or nests deeper than
// kMaxJsonDepth, in which case the deeper levels are never built.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, std::string* error,
                                               const std::vector<JsonStream>& streams = {});
