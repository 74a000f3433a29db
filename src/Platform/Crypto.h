#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrel::crypto {

using Bytes = std::vector<std::uint8_t>;

/// SHA-256 of the given bytes.
Bytes sha256(std::span<const std::uint8_t> data);
Bytes sha256(std::string_view text);

/// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view text);

/// SHA-256 of bytes that come in pieces (a stream too large to hold whole).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::string_view bytes);
    /// The digest of everything given, as 64 lower-case hexadecimal characters; once.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// FNV-1a, 64-bit: a fixed hash for values that outlive a run.
std::uint64_t fnv1a64(std::string_view text);

/// Cryptographically secure random bytes.
Bytes randomBytes(std::size_t count);

/// A random 256-bit key.
Bytes randomKey256();

/// Lower-case hexadecimal text of bytes.
std::string toHex(std::span<const std::uint8_t> data);

/// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string encodeBase64(std::string_view bytes);
/// Decodes base64 text; none when it is not valid base64.
std::optional<std::string> decodeBase64(std::string_view text);

/// Whether two byte strings are equal, in a time that depends on their length only
/// (different lengths are unequal at once).
bool constantTimeEquals(std::string_view a, std::string_view b);

/// AES-256-GCM. `seal` returns nonce (12 bytes) + ciphertext + tag (16 bytes);
/// `open` returns no value when the key is wrong or the data was altered.
Bytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);
bool open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed, Bytes& plaintext);

}  // namespace ombrel::crypto
