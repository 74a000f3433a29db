#pragma once

#include "Models/SiteNode.h"

#include <string>
#include <vector>

namespace ombrel::app {

/// One card of the page picker: a live page of the site node.
struct PagePickerEntry {
    std::string id;  ///< the page id as text: the card's identity
    Uuid pageId;
    std::string title;  ///< "Page" when the page has none
    Url url;
    bool operator==(const PagePickerEntry&) const = default;
};

/// What the page picker over the window lists for a site node, derived afresh on each
/// drawing from the site node as it is then.
namespace page_picker {

/// The search row shows from this many live pages on.
constexpr std::size_t kSearchFromPages = 5;

/// Every live page, in stored order; two pages of one address give two entries.
std::vector<PagePickerEntry> entries(const SiteNode& node);
bool showsSearch(const SiteNode& node);
/// The entries whose lower-cased title, or else lower-cased address path, holds the
/// lower-cased query (taken as typed, spaces included). A query is applied only while
/// the search row shows: one left over after removals took the row away, which the
/// user can no longer see or clear, filters nothing.
std::vector<PagePickerEntry> filtered(const SiteNode& node, const std::string& query);
/// "3 pages".
std::string countText(std::size_t count);

}  // namespace page_picker
}  // namespace ombrel::app
