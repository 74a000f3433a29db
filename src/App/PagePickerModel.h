#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <string>
#include <vector>

namespace ombrel {
struct SiteNode;
}

namespace ombrel::app {

/// One card of the page picker: a live page of the site node.
struct PagePickerEntry {
    std::string id;  ///< the page id as text: the card's identity
    Uuid pageId;
    std::string title;  ///< "Page" when the page has none
    Url url;
    bool operator==(const PagePickerEntry&) const = default;
};

/// What the page picker shows of a site node: its live pages and the texts over them.
struct PagePickerListing {
    /// Every live page, in stored order.
    std::vector<PagePickerEntry> entries;
    /// The site's host; empty when it has none.
    std::string host;
    /// "3 pages".
    std::string countText;
    bool showsSearch = false;
    bool operator==(const PagePickerListing&) const = default;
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
/// The listing of a site node as it is now.
PagePickerListing listing(const SiteNode& node);
/// The listing's entries `query` keeps (as `filtered` on its site node).
std::vector<PagePickerEntry> filtered(const PagePickerListing& listing, const std::string& query);
/// "3 pages".
std::string countText(std::size_t count);

}  // namespace page_picker
}  // namespace ombrel::app
