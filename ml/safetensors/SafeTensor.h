#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The element types a safetensors file may declare.
enum class SafeDtype { Bool, U8, I8, U16, I16, F16, BF16, U32, I32, F32, U64, I64, F64 };

std::optional<SafeDtype> safeDtypeFromName(std::string_view name);
std::size_t safeDtypeSize(SafeDtype dtype);

// A view of one tensor inside a mapped file; valid while the file is.
struct SafeTensor {
    SafeDtype dtype = SafeDtype::F32;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr;
    std::size_t bytes = 0;

    std::int64_t elements() const {
        std::int64_t n = 1;
        for (std::int64_t d : shape)
            n *= d;
        return n;
    }
};
