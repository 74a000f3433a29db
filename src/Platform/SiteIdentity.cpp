#include "Platform/SiteIdentity.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "Platform/UnicodeText.h"

namespace ombrel::SiteIdentity {

namespace {

struct PslFree {
    void operator()(psl_ctx_t* ctx) const { psl_free(ctx); }
};

// The newest list on the system (the packaged list file or the one built into
// libpsl); loaded once and shared, read-only, by every thread.
const psl_ctx_t* pslContext() {
    static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
    if (latest) return latest.get();
    return psl_builtin();
}

}  // namespace

std::string normalizedHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return unicode::lowercased(host);
}

bool isIpAddress(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string text(host);
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string registrableDomain(std::string_view rawHost) {
    const std::string host = normalizedHost(rawHost);
    if (host.empty()) return host;
    if (host == "filesystem" || isIpAddress(host) || host.find('.') == std::string::npos) return host;
    const psl_ctx_t* psl = pslContext();
    if (!psl) return host;
    const char* domain = psl_registrable_domain(psl, host.c_str());
    // No registrable part: the host is itself a public suffix ("co.uk", "github.io").
    return domain ? std::string(domain) : host;
}

std::string domainKey(const Url& url) { return registrableDomain(url.effectiveHost()); }

bool isSameSite(const Url& a, const Url& b) {
    const std::string key = domainKey(a);
    return !key.empty() && key == domainKey(b);
}

namespace {

/// The port an address is reached on; none when it names none its scheme implies, or
/// one that is no port.
std::optional<int> effectivePort(const Url& url) {
    try {
        if (const auto port = url.port()) return *port;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string scheme = url.scheme();
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

}  // namespace

bool isSameOrigin(const Url& a, const Url& b) {
    const auto hostA = a.host();
    const auto hostB = b.host();
    if (!hostA || !hostB || hostA->empty()) return false;
    const auto portA = effectivePort(a);
    return a.scheme() == b.scheme() && normalizedHost(*hostA) == normalizedHost(*hostB) && portA &&
           portA == effectivePort(b);
}

bool isCompleteSiteHost(std::string_view rawHost) {
    const std::string host = normalizedHost(rawHost);
    if (isIpAddress(host)) return true;
    const auto dot = host.rfind('.');
    if (host.empty() || dot == std::string::npos || dot + 1 == host.size()) return false;
    const psl_ctx_t* psl = pslContext();
    if (!psl) return false;
    // The last label must be listed itself, not merely covered by the list's "*" rule.
    const std::string topLevel = host.substr(dot + 1);
    if (!psl_is_public_suffix2(psl, topLevel.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE)) return false;
    return psl_registrable_domain(psl, host.c_str()) != nullptr;
}

}  // namespace ombrel::SiteIdentity
