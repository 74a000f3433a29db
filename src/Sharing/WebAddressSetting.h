#pragma once

#include "Platform/Url.h"

#include <optional>

namespace ombrel {
namespace platform {
class DefaultsStore;
}

namespace sharing {

/// The web address a setting holds: an http or https address with a host, or none
/// (unset, unreadable or of another scheme). The services' addresses are all such settings.
std::optional<Url> webAddressSetting(platform::DefaultsStore& defaults, const char* key);

}  // namespace sharing
}  // namespace ombrel
