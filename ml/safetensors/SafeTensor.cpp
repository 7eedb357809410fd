/*
 * Translates safetensors dtype names into the enum and gives each type's element size in bytes.
 */
#include "ml/safetensors/SafeTensor.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, SafeDtype>, 13> kNames{{
    {"BOOL", SafeDtype::Bool},
    {"U8", SafeDtype::U8},
    {"I8", SafeDtype::I8},
    {"U16", SafeDtype::U16},
    {"I16", SafeDtype::I16},
    {"F16", SafeDtype::F16},
    {"BF16", SafeDtype::BF16},
    {"U32", SafeDtype::U32},
    {"I32", SafeDtype::I32},
    {"F32", SafeDtype::F32},
    {"U64", SafeDtype::U64},
    {"I64", SafeDtype::I64},
    {"F64", SafeDtype::F64},
}};

} // namespace

std::optional<SafeDtype> safeDtypeFromName(std::string_view name) {
    // The match is exact and case-sensitive: "F32" is found, "f32" yields nothing.
    for (const auto& [text, dtype] : kNames) {
        if (text == name)
            return dtype;
    }
    return std::nullopt;
}

std::size_t safeDtypeSize(SafeDtype dtype) {
    // With no default label, compilers that check enum switches can warn when a new dtype is left
    // out here.
    switch (dtype) {
    case SafeDtype::Bool:
    case SafeDtype::U8:
    case SafeDtype::I8:
        return 1;
    case SafeDtype::U16:
    case SafeDtype::I16:
    case SafeDtype::F16:
    case SafeDtype::BF16:
        return 2;
    case SafeDtype::U32:
    case SafeDtype::I32:
    case SafeDtype::F32:
        return 4;
    case SafeDtype::U64:
    case SafeDtype::I64:
    case SafeDtype::F64:
        return 8;
    }
    // Reached just for a value outside the enumerators, such as one cast from an integer; a caller
    // dividing by the size must rule out 0.
    return 0;
}
