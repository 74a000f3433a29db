/*
 * Keeps the page ids as one ordered list in the defaults and reads it anew on each call, so the
 * two functions share nothing but that stored value.
 */
#include "ViewModels/MCP/AgentPageTitles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace ombrel::agent_page_titles {

namespace {

/// The noted pages' ids, oldest first (what is no list of text counts as none).
std::vector<std::string> notedPages(const platform::DefaultsStore& defaults) {
    std::vector<std::string> ids;
    const auto value = defaults.value(kDefaultsKey);
    if (!value || !value->is_array()) return ids;
    for (const auto& id : *value)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

}  // namespace

bool holds(const Uuid& pageId, const platform::DefaultsStore& defaults) {
    const auto ids = notedPages(defaults);
    return std::find(ids.begin(), ids.end(), pageId.toString()) != ids.end();
}

void hold(const Uuid& pageId, platform::DefaultsStore& defaults) {
    auto ids = notedPages(defaults);
    const std::string id = pageId.toString();
    // Removing the id first moves a page noted again to the newest end and keeps it in the list
    // once. With 1000 others held, the list grows to 1001 and the oldest one goes.
    std::erase(ids, id);
    ids.push_back(id);
    if (ids.size() > kMaxPages)
        ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(ids.size() - kMaxPages));
    defaults.set(kDefaultsKey, ids);
}

}  // namespace ombrel::agent_page_titles
