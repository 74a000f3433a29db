#pragma once

#include "Platform/DefaultsStore.h"
#include "Platform/Uuid.h"

#include <cstddef>

namespace ombrel::agent_page_titles {

// The pages whose title an agent wrote (`update_page_metadata`). Such a title is kept as
// a name the user gave a topic is kept: the title the page itself reports as it loads,
// or as the map names a topic after it, no longer replaces it. Held in the defaults (the
// newest `kMaxPages`), so it holds after a restart. Main thread.

inline constexpr const char* kDefaultsKey = "mcp.agentTitledPages";
inline constexpr std::size_t kMaxPages = 1000;

/// Whether an agent wrote the page's title.
bool holds(const Uuid& pageId, const platform::DefaultsStore& defaults = platform::DefaultsStore::standard());
/// Notes that an agent wrote it (the oldest note goes beyond `kMaxPages`).
void hold(const Uuid& pageId, platform::DefaultsStore& defaults = platform::DefaultsStore::standard());

}  // namespace ombrel::agent_page_titles
