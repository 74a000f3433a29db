#pragma once

#include <string_view>

namespace ombrel {

/// The text shown while a name is still to come: a new topic's name until it is named
/// (`Branch::awaitsName`), a page's title while the page loads. A topic's row stores
/// it as the topic's name, so rows written by every version read back as a topic
/// waiting for its name.
inline constexpr const char* kPendingNameText = "Loading...";

/// Whether `text` is that placeholder rather than a name (exactly, as it is written).
inline bool isPendingName(std::string_view text) { return text == kPendingNameText; }

}  // namespace ombrel
