/*
 * Reduces the configured share address to a bare https origin, which links are then built on and
 * incoming addresses compared with.
 */
#include "Sharing/ShareLinks.h"

#include "Platform/DefaultsStore.h"

namespace ombrel::sharing {

Url shareLinkBase(platform::DefaultsStore& defaults) {
    static const Url fallback = *Url::parse(kShareLinkBase);
    const auto text = defaults.stringValue(kShareLinkBaseKey);
    const auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url || url->scheme() != "https" || !url->host() || url->host()->empty() || url->user()) return fallback;
    const auto port = url->port();
    // Rebuilt from host and port so that a path or query in the setting is dropped: port 8443 with
    // path "/x" keeps the port alone, and "/s/" can follow directly.
    const auto base = Url::parse("https://" + *url->host() + (port ? ":" + std::to_string(*port) : std::string()));
    return base ? *base : fallback;
}

Url shareLinkBase() { return shareLinkBase(platform::DefaultsStore::standard()); }

Url shareLink(const Url& base, std::string_view id) {
    const auto link = Url::parse(base.absoluteString() + "/s/" + std::string(id));
    // An id that leaves the text unparsable gives the bare base, with no share path.
    return link ? *link : base;
}

bool isOnShareLinkHost(const Url& url, const Url& base) {
    // The host must be present first, since two absent hosts would compare equal.
    return url.scheme() == "https" && url.host() && url.host() == base.host() && url.port() == base.port();
}

}  // namespace ombrel::sharing
