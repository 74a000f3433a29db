#include "Platform/Uuid.h"

#include <cstring>

#include "Platform/Crypto.h"

namespace ombrel {

namespace {

/// The value of each hex digit (either case); 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> kUuidHexValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) v = 0xFF;
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return values;
}();

}  // namespace

Uuid Uuid::random() {
    Uuid id;
    const auto bytes = crypto::randomBytes(16);
    for (std::size_t i = 0; i < 16; ++i) id.bytes_[i] = bytes[i];
    id.bytes_[6] = static_cast<std::uint8_t>((id.bytes_[6] & 0x0F) | 0x40);
    id.bytes_[8] = static_cast<std::uint8_t>((id.bytes_[8] & 0x3F) | 0x80);
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // Where each byte's two digits start.
    static constexpr std::uint8_t kDigitsAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    Uuid id;
    std::uint8_t invalid = 0;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        const std::uint8_t hi = kUuidHexValues[static_cast<unsigned char>(text[kDigitsAt[byte]])];
        const std::uint8_t lo = kUuidHexValues[static_cast<unsigned char>(text[kDigitsAt[byte] + 1])];
        invalid |= static_cast<std::uint8_t>(hi | lo);
        id.bytes_[byte] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
    }
    if (invalid & 0xF0) return std::nullopt;
    return id;
}

Uuid Uuid::fromBytes(const std::array<std::uint8_t, 16>& bytes) {
    Uuid id;
    id.bytes_ = bytes;
    return id;
}

std::string Uuid::toString() const {
    std::string out(kTextLength, '\0');
    writeText(out.data());
    return out;
}

void Uuid::writeText(char* out) const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        *out++ = kHex[bytes_[i] >> 4];
        *out++ = kHex[bytes_[i] & 0x0F];
    }
}

bool Uuid::isNil() const {
    for (auto b : bytes_)
        if (b != 0) return false;
    return true;
}

}  // namespace ombrel

std::size_t std::hash<ombrel::Uuid>::operator()(const ombrel::Uuid& id) const noexcept {
    // The two halves folded and mixed (the finaliser of MurmurHash3): a few instructions
    // instead of sixteen dependent steps, stable from run to run and well spread for
    // in-memory tables also when the ids count up (as made-up ones do). The big maps'
    // position tables hash every id they look up, thousands a frame.
    std::uint64_t high = 0, low = 0;
    std::memcpy(&high, id.bytes().data(), 8);
    std::memcpy(&low, id.bytes().data() + 8, 8);
    std::uint64_t h = high ^ (low * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}
