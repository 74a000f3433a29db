/*
 * Holds the fixed service addresses and the rule that decides whether an address may be used.
 */
#include "Services/Translation/TranslationEndpoints.h"

#include <string>

namespace ombrel::translation {

namespace {
constexpr const char* kServiceRoot = "https://firefox.settings.services.mozilla.com/v1/";
}  // namespace

bool AddressRule::accepts(const Url& url) const {
    // The host is required first, so an https address without one is refused too.
    const auto host = url.host();
    if (!host || host->empty()) return false;
    if (url.scheme() == "https") return true;
    return allowLoopbackHttpForTesting && url.scheme() == "http" && *host == "127.0.0.1";
}

const TranslationEndpoints& TranslationEndpoints::defaults() {
    // The parse results are dereferenced unchecked, so these literals must remain parseable
    // addresses.
    static const TranslationEndpoints endpoints{
        *Url::parse(std::string(kServiceRoot) + "buckets/main/collections/translations-models/records"),
        *Url::parse(kServiceRoot)};
    return endpoints;
}

}  // namespace ombrel::translation
