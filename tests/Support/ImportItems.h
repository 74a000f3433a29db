/*
 * Makes imported items out of plain strings and reduces a finished plan to lists of names, so a
 * test can state its input and its expected outcome in a line each. PrintTo stands in the
 * namespace of ImportedItem, not in the test one, because GoogleTest finds it by
 * argument-dependent lookup.
 */
#pragma once

// Imported links and plan lookups for the import-planning tests.

#include "Models/ImportPlan.h"
#include "Models/ImportedItem.h"
#include "TestUrl.h"

#include <ostream>
#include <string>
#include <vector>

namespace ombrel {

/// Failures show the link's address and title, not its bytes.
inline void PrintTo(const ImportedItem& item, std::ostream* out) {
    *out << item.url.absoluteString() << " \"" << item.title << "\"";
    if (item.description) *out << " (" << *item.description << ")";
}

}  // namespace ombrel

namespace ombrel::test {

/// A bookmark filed under `folders` (outermost first).
inline ImportedItem bookmark(const std::string& address, std::vector<std::string> folders = {},
                             std::string title = "") {
    ImportedItem item;
    item.url = url(address);
    // An empty title falls back to the address, so a test that needs an item without a title must
    // clear it afterwards.
    item.title = title.empty() ? address : std::move(title);
    item.kind = ImportedItem::Kind::bookmark;
    item.folderPath = std::move(folders);
    item.browser = BrowserSource::firefox;
    return item;
}

/// An open tab.
inline ImportedItem tab(const std::string& address, std::string title = "") {
    // Starts as a bookmark without folders, which brings the same title fallback, then replaces
    // the kind and browser.
    ImportedItem item = bookmark(address, {}, std::move(title));
    item.kind = ImportedItem::Kind::tab;
    item.browser = BrowserSource::chrome;
    return item;
}

inline std::vector<std::string> planTopicNames(const ImportPlan& plan) {
    std::vector<std::string> names;
    for (const auto& t : plan.topics) names.push_back(t.name);
    return names;
}

// Box can be whatever has a `subtopics` list of named elements. Only that one level is read, in
// its own order and with duplicates kept.
template <typename Box>
std::vector<std::string> planSubtopicNames(const Box& box) {
    std::vector<std::string> names;
    for (const auto& s : box.subtopics) names.push_back(s.name);
    return names;
}

template <typename Box>
std::vector<std::string> planDomains(const Box& box) {
    std::vector<std::string> names;
    for (const auto& s : box.siteNodes) names.push_back(s.domain);
    return names;
}

}  // namespace ombrel::test
