#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Model files come from a hub or a mirror. Their size is checked before they are read, and their
// nesting while they are parsed: copying or printing a deeply nested value recurses, and so do the
// readers of nested steps. No model file nests anywhere near this deep.
constexpr int kMaxJsonDepth = 32;

// The text of the regular file at `path` when it holds at most `maxBytes`, read once; nothing, with
// `error` set, otherwise.
std::optional<std::string> readBoundedFile(const std::string& path, std::int64_t maxBytes,
                                           std::string* error);

// The value `text` holds; nothing, with `error` set, when it is no JSON or nests deeper than
// kMaxJsonDepth, in which case the deeper levels are never built.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, std::string* error);
