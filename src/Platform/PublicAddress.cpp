/*
 * Decides whether an IP address belongs to the public internet by comparing it with lists of
 * special ranges. Socket addresses and text are both reduced to raw address bytes and end in the
 * same two range checks, one per family; IPv6 forms that carry an IPv4 address hand it to the IPv4
 * check. Both checks read one process-wide switch that decides how loopback is judged.
 */
#include "Platform/PublicAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace ombrel::platform {

namespace {

// Atomic because the setter and the checks may run on different threads.
std::atomic<bool> loopbackIsPublic{false};

bool isPublicIPv4(std::uint32_t a) {  // host byte order
    const auto in = [a](std::uint32_t network, int bits) {
        // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 bits gets its mask
        // separately.
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (a & mask) == network;
    };
    if (in(0x7F000000, 8)) return loopbackIsPublic.load();  // 127.0.0.0/8
    return !(in(0x00000000, 8) ||    // "this network"
             in(0x0A000000, 8) ||    // 10.0.0.0/8
             in(0x64400000, 10) ||   // 100.64.0.0/10, shared (carrier-grade NAT)
             in(0xA9FE0000, 16) ||   // 169.254.0.0/16, link-local
             in(0xAC100000, 12) ||   // 172.16.0.0/12
             in(0xC0000000, 24) ||   // 192.0.0.0/24, protocol assignments
             in(0xC0000200, 24) ||   // 192.0.2.0/24, documentation
             in(0xC0A80000, 16) ||   // 192.168.0.0/16
             in(0xC6120000, 15) ||   // 198.18.0.0/15, benchmarking
             in(0xC6336400, 24) ||   // 198.51.100.0/24, documentation
             in(0xCB007100, 24) ||   // 203.0.113.0/24, documentation
             in(0xE0000000, 4) ||    // multicast
             in(0xF0000000, 4));     // reserved, broadcast
}

// Reads four bytes in network order into a host-order number. Each is widened before its shift, so
// a first byte of 128 or more does not run into a sign bit.
std::uint32_t ipv4At(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

bool isPublicIPv6(const unsigned char* b) {
    static constexpr std::array<unsigned char, 16> kZero{};
    static constexpr std::array<unsigned char, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kZero.data(), 16) == 0) return false;
    // Must come before the IPv4-compatible test, which also matches ::1 and would refuse it
    // whatever the switch says.
    if (std::memcmp(b, kLoopback.data(), 16) == 0) return loopbackIsPublic.load();
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kMapped, 12) == 0) return isPublicIPv4(ipv4At(b + 12));
    if (std::memcmp(b, kZero.data(), 12) == 0) return false;  // IPv4-compatible (deprecated)
    static constexpr unsigned char kNat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b, kNat64, 12) == 0) return isPublicIPv4(ipv4At(b + 12));
    if (b[0] == 0x20 && b[1] == 0x02) return isPublicIPv4(ipv4At(b + 2));  // 6to4
    if ((b[0] & 0xFE) == 0xFC) return false;                               // fc00::/7, unique local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;               // fe80::/10, link-local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;               // fec0::/10, site-local
    if (b[0] == 0xFF) return false;                                        // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
    if (b[0] == 0x01 && b[1] == 0 && std::memcmp(b + 2, kZero.data(), 6) == 0) return false;  // 100::/64, discard
    return true;
}

}  // namespace

bool isPublicInternetAddress(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying into a local of the right type avoids alignment and aliasing trouble. The
        // caller's storage must be as large as the structure its family names.
        std::memcpy(&v4, address, sizeof v4);
        return isPublicIPv4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        return isPublicIPv6(v6.sin6_addr.s6_addr);
    }
    return false;
}

bool isPublicInternetAddress(std::string_view numericAddress) {
    std::string text(numericAddress);
    // Accepts the bracketed form that URLs use for IPv6. The size test keeps a lone "[" from being
    // cut, and "[]" becomes empty text, which parses as neither family.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    in_addr v4{};
    // inet_pton takes plain numeric forms and looks up no names, so a host name ends in false.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return isPublicIPv4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return isPublicIPv6(v6.s6_addr);
    return false;
}

void setLoopbackCountsAsPublicForTesting(bool counts) { loopbackIsPublic.store(counts); }

bool loopbackCountsAsPublicForTesting() { return loopbackIsPublic.load(); }

}  // namespace ombrel::platform
