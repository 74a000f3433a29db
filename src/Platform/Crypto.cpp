/*
 * Wraps OpenSSL's hashing, random numbers and authenticated encryption, and GLib's base64, in
 * functions over standard containers. Sealed data is one flat buffer of nonce, ciphertext and tag;
 * seal writes that layout and open takes it apart with the same two size constants, so both must
 * change together. Failures to hash a stream's start, to draw random bytes or to encrypt throw,
 * while data that cannot be opened gives a plain false.
 */
#include "Platform/Crypto.h"

#include <glib.h>

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace ombrel::crypto {

Bytes sha256(std::span<const std::uint8_t> data) {
    Bytes out(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), out.data());
    return out;
}

Bytes sha256(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha256Hex(std::string_view text) { return toHex(sha256(text)); }

// Owns the OpenSSL context, so that it is also freed when the stream's constructor throws after
// creating it.
struct Sha256Stream::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defined here because State must be a complete type where the unique_ptr deletes it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

// Finalising ends the context's use: neither update nor a second finishHex may follow.
std::string Sha256Stream::finishHex() {
    Bytes out(SHA256_DIGEST_LENGTH);
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, out.data(), &length);
    out.resize(length);
    return toHex(out);
}

std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        // The byte is mixed in before the multiplication, which is what makes this the 1a variant.
        // Stored values depend on this order and on both constants. Empty text gives the starting
        // constant.
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("random number generator failed");
    return out;
}

Bytes randomKey256() { return randomBytes(32); }

std::string toHex(std::span<const std::uint8_t> data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        // The high half comes first, so the byte 0xA7 becomes "a7".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

}  // namespace

// Five bytes of plaintext give 33 bytes: the nonce at 0, the ciphertext at 12 and the tag at 17.
// GCM ciphertext is as long as its plaintext, so the whole buffer can be sized beforehand.
Bytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    if (key.size() != 32) throw std::invalid_argument("AES-256 needs a 32-byte key");
    // Each call draws a new nonce, because using one twice under the same key breaks GCM's secrecy
    // and its authentication. The resize below keeps these bytes at the front.
    Bytes out = randomBytes(kNonceSize);
    out.resize(kNonceSize + plaintext.size() + kTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            out.data() + kNonceSize + plaintext.size()) != 1)
        throw std::runtime_error("encryption failed");
    return out;
}

bool open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed, Bytes& plaintext) {
    // The shortest acceptable input is 28 bytes, which is a sealed empty plaintext. This check
    // also keeps the subtraction below from wrapping round. A refusal here leaves the caller's
    // buffer as it was.
    if (key.size() != 32 || sealed.size() < kNonceSize + kTagSize) return false;
    const std::size_t bodySize = sealed.size() - kNonceSize - kTagSize;
    plaintext.assign(bodySize, 0);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // A copy, since OpenSSL takes the tag through a non-const pointer.
    Bytes tag(sealed.end() - kTagSize, sealed.end());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, sealed.data() + kNonceSize,
                          static_cast<int>(bodySize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + len, &len) != 1) {
        // Decryption fills the buffer before the final step compares the tag, so on a mismatch the
        // unverified bytes are dropped and do not reach the caller.
        plaintext.clear();
        return false;
    }
    return true;
}

std::string encodeBase64(std::string_view bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // GLib's decoder needs text that ends in a null character, which a string_view does not
    // promise. It also skips characters outside the alphabet, so those are refused before it runs;
    // line breaks are let through.
    const std::string input(text);
    const auto isBase64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=' || c == '\n' || c == '\r';
    };
    if (!std::all_of(input.begin(), input.end(), isBase64)) return std::nullopt;
    gsize length = 0;
    guchar* bytes = g_base64_decode(input.c_str(), &length);
    if (!bytes) return input.empty() ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // CRYPTO_memcmp looks at all bytes even after a difference, so its time does not show where
    // the first one lies.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ombrel::crypto
