#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// A 128-bit identifier. Its text form is 36 characters, upper-case
/// (8F1C2A3B-…), and parsing accepts either case.
class Uuid {
public:
    /// The nil UUID (all zero).
    Uuid() = default;

    /// A fresh random (version 4) UUID.
    static Uuid random();

    /// Parses the 36-character hyphenated form, in any case. Anything else: no value.
    static std::optional<Uuid> parse(std::string_view text);

    /// Builds a UUID from its 16 bytes.
    static Uuid fromBytes(const std::array<std::uint8_t, 16>& bytes);

    /// Upper-case hyphenated text.
    std::string toString() const;

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace ombrel

template <>
struct std::hash<ombrel::Uuid> {
    std::size_t operator()(const ombrel::Uuid& id) const noexcept;
};
