#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace ombrel {

/// The cases of an enumeration with string raw values, in declaration order, each
/// with its raw value. Lookups compare raw values exactly (letter case included).
template <typename E, std::size_t N>
struct RawValueTable {
    std::array<std::pair<E, std::string_view>, N> entries;

    constexpr std::string_view raw(E value) const {
        for (const auto& [e, text] : entries)
            if (e == value) return text;
        return {};
    }
    constexpr std::optional<E> fromRaw(std::string_view text) const {
        for (const auto& [e, raw] : entries)
            if (raw == text) return e;
        return std::nullopt;
    }
    constexpr std::array<E, N> all() const {
        std::array<E, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = entries[i].first;
        return out;
    }
};

}  // namespace ombrel
