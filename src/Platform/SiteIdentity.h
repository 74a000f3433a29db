#pragma once

#include <string>
#include <string_view>

#include "Platform/Url.h"

/// Which website an address belongs to, on the public suffix list (libpsl): the one
/// rule behind every "base domain", "domain key" and "registrable domain" of the
/// program. "news.bbc.co.uk" and "www.bbc.co.uk" are one site ("bbc.co.uk");
/// "a.github.io" and "b.github.io" are two.
///
/// Special cases: no host gives the empty text; an IP address is its own site; the
/// pseudo-host "filesystem" of file URLs stays "filesystem"; a single-label host
/// ("localhost") and a host that is itself a public suffix stay whole.
namespace ombrel::SiteIdentity {

/// Lower-cased host without IPv6 brackets or a trailing dot.
std::string normalizedHost(std::string_view host);

/// True for IPv4 and IPv6 literals (with or without brackets).
bool isIpAddress(std::string_view host);

/// The registrable domain (base domain) of a host, lower-cased; see the special cases above.
std::string registrableDomain(std::string_view host);

/// The site key of an address: the registrable domain of its effective host
/// ("filesystem" for file URLs); empty for an address without a host.
std::string domainKey(const Url& url);

/// Whether two addresses have the same non-empty domain key.
bool isSameSite(const Url& a, const Url& b);

/// Whether two addresses share their origin: scheme, host (case and a trailing dot
/// aside) and port (http's and https's default port filled in where none is written).
/// Addresses without a host share none.
bool isSameOrigin(const Url& a, const Url& b);

/// Whether a host names a whole site: an IP address, or a name with a registrable part
/// under a suffix the public suffix list knows ("example.co" yes; "example.c", "co.uk",
/// "localhost" no).
bool isCompleteSiteHost(std::string_view host);

}  // namespace ombrel::SiteIdentity
