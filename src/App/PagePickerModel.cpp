/*
 * Lists a site node's live pages for the picker and narrows them by a typed query. The node
 * overload of `filtered` takes a fresh listing first, so both overloads apply the same rules.
 * Results are copies, and filtering leaves the listing passed in unchanged.
 */
#include "App/PagePickerModel.h"

#include "Models/SiteNode.h"
#include "Platform/UnicodeText.h"

namespace ombrel::app::page_picker {

std::vector<PagePickerEntry> entries(const SiteNode& node) {
    std::vector<PagePickerEntry> out;
    // The "Page" fallback is stored as the title, so a query such as "pag" also finds untitled
    // pages.
    for (const auto& page : node.activePages())
        out.push_back({page.id.toString(), page.id, page.title.empty() ? std::string("Page") : page.title, page.url});
    return out;
}

bool showsSearch(const SiteNode& node) { return node.activePages().size() >= kSearchFromPages; }

std::vector<PagePickerEntry> filtered(const SiteNode& node, const std::string& query) {
    return filtered(listing(node), query);
}

PagePickerListing listing(const SiteNode& node) {
    PagePickerListing out;
    out.entries = entries(node);
    out.host = node.url().host().value_or("");
    out.countText = countText(out.entries.size());
    out.showsSearch = out.entries.size() >= kSearchFromPages;
    return out;
}

std::vector<PagePickerEntry> filtered(const PagePickerListing& listing, const std::string& query) {
    auto all = listing.entries;
    // The limit is checked against the unfiltered list: with 4 pages the query is ignored, with 5
    // it applies.
    if (query.empty() || all.size() < kSearchFromPages) return all;
    const std::string needle = unicode::lowercased(query);
    std::vector<PagePickerEntry> out;
    for (auto& entry : all)
        if (unicode::lowercased(entry.title).find(needle) != std::string::npos ||
            unicode::lowercased(entry.url.path()).find(needle) != std::string::npos)
            out.push_back(std::move(entry));
    return out;
}

std::string countText(std::size_t count) { return std::to_string(count) + " pages"; }

}  // namespace ombrel::app::page_picker
