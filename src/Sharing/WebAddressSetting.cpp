/*
 * Turns the text of a stored setting into a usable service address, or into nothing when it does
 * not qualify.
 */
#include "Sharing/WebAddressSetting.h"

#include "Platform/DefaultsStore.h"

namespace ombrel::sharing {

std::optional<Url> webAddressSetting(platform::DefaultsStore& defaults, const char* key) {
    const auto text = defaults.stringValue(key);
    auto url = text ? Url::parse(*text) : std::nullopt;
    // The host is tested for presence before emptiness, since an address can parse without one.
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || !url->host() || url->host()->empty())
        return std::nullopt;
    return url;
}

}  // namespace ombrel::sharing
