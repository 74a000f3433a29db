#pragma once

#include <string_view>

struct sockaddr;

namespace ombrel::platform {

/// Whether a connection to `address` (an IPv4 or IPv6 socket address) reaches the
/// public internet: never the unspecified address, loopback, private and shared
/// ranges, link-local, documentation, benchmarking, multicast or reserved ranges,
/// IPv6 unique-local and site-local; IPv4 addresses carried in IPv6 (mapped, NAT64,
/// 6to4) are judged by the IPv4 address. Any other family is not public.
bool isPublicInternetAddress(const sockaddr* address);
/// The same for an address written as text ("93.184.216.34", "2606:2800::1"); false
/// for text that is not a numeric address.
bool isPublicInternetAddress(std::string_view numericAddress);

/// Lets tests serve "public" pages from 127.0.0.0/8. Never set by the program.
void setLoopbackCountsAsPublicForTesting(bool counts);
bool loopbackCountsAsPublicForTesting();

}  // namespace ombrel::platform
