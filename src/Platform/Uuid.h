#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
    static constexpr std::size_t kTextLength = 36;
    /// The same text into `out`, which holds `kTextLength` characters.
    void writeText(char* out) const;

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    /// The order of the bytes (and of the texts), compared as two numbers: maps of many
    /// ids sort and search them often.
    std::strong_ordering operator<=>(const Uuid& other) const { return words() <=> other.words(); }
    bool operator==(const Uuid&) const = default;

    /// The bytes as two numbers, most significant first.
    std::pair<std::uint64_t, std::uint64_t> words() const {
        std::uint64_t high = 0, low = 0;
        std::memcpy(&high, bytes_.data(), 8);
        std::memcpy(&low, bytes_.data() + 8, 8);
        if constexpr (std::endian::native == std::endian::little) {
            high = __builtin_bswap64(high);
            low = __builtin_bswap64(low);
        }
        return {high, low};
    }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace ombrel

template <>
struct std::hash<ombrel::Uuid> {
    std::size_t operator()(const ombrel::Uuid& id) const noexcept;
};
