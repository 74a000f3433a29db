#pragma once

#include "Models/SettingsManager.h"
#include "Platform/Url.h"

#include <optional>
#include <string_view>

namespace ombrel {
namespace platform {
class DefaultsStore;
}

namespace sharing {

/// Where the share service's public pages live: a link is this base, "/s/" and the
/// share id. The base is a setting (the public page's share site, the "Sharing" settings'
/// address of public pages), https only; this is its value until the user sets another.
inline constexpr const char* kShareLinkBase = "https://share.ombrel.app";
inline constexpr const char* kShareLinkBaseKey = SettingsManager::kShareLinkBaseKey;

/// The base the setting names (its scheme, host and port alone), or `kShareLinkBase`
/// when it is unset or is not an https address with a host and no user name.
Url shareLinkBase(platform::DefaultsStore& defaults);
/// The same over the program's standard defaults.
Url shareLinkBase();

/// The public link of the share `id` on `base` (`id` as given: the caller checks it).
Url shareLink(const Url& base, std::string_view id);

/// Whether `url` is an https address on the host (and port) of `base`.
bool isOnShareLinkHost(const Url& url, const Url& base);

}  // namespace sharing
}  // namespace ombrel
