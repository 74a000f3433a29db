#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ombrel {

/// The cases of an enumeration with string raw values, in declaration order, each
/// with its raw value. Lookups compare raw values exactly (letter case included).
template <typename E, std::size_t N>
struct RawValueTable {
    using Enum = E;

    std::array<std::pair<E, std::string_view>, N> entries;

    /// The raw value of `value`; "" for a value that is none of the cases.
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

/// The table of an enumeration whose cases take no values of their own (0, 1, 2, …):
/// `raw` gives each case's raw value in declaration order.
template <typename E, typename... Raw>
constexpr RawValueTable<E, sizeof...(Raw)> rawValuesInOrder(Raw... raw) {
    static_assert(std::is_enum_v<E>);
    const std::array<std::string_view, sizeof...(Raw)> texts{std::string_view(raw)...};
    RawValueTable<E, sizeof...(Raw)> table{};
    for (std::size_t i = 0; i < texts.size(); ++i) table.entries[i] = {static_cast<E>(i), texts[i]};
    return table;
}

/// `xRaw(value)` over a table: the raw value of a case ("" for none of them).
template <const auto& Table>
struct RawValueOf {
    constexpr std::string_view operator()(typename std::remove_cvref_t<decltype(Table)>::Enum value) const {
        return Table.raw(value);
    }
};

/// `xFromRaw(text)` over a table: the case whose raw value is exactly `text`, if any.
template <const auto& Table>
struct CaseFromRaw {
    constexpr auto operator()(std::string_view text) const { return Table.fromRaw(text); }
};

}  // namespace ombrel
