/*
 * Prepares a copy of a topic for sharing in two passes. `liveSanitizedBranch` drops deleted
 * records and replaces placeholder names from the bottom up: page titles first, then site nodes,
 * subtopics and the topic, each level drawing on names already settled below it.
 * `applyingSummaryResolver` then swaps or drops page addresses and leaves names alone, so naming
 * has to be done before it runs.
 */
#include "Sharing/ShareDisplayName.h"

#include "Models/PendingName.h"
#include "Platform/UnicodeText.h"
#include "Models/OmbrelDocURL.h"

#include <algorithm>
#include <array>

namespace ombrel::sharing::ShareDisplayName {

namespace {

// "Untitled" has to stay in this list because `resolve` returns it as a last resort: a name that
// found no replacement at one level is then passed over as a fallback at the next.
constexpr std::array<std::string_view, 9> kPlaceholderNames = {
    kPendingNameText, "Loading\u2026", "Topic", "New Topic", "Untitled", "Untitled Topic", "Subtopic", "New Subtopic",
    "Untitled Subtopic",
};

}  // namespace

bool isPlaceholder(std::string_view name) {
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) return true;
    for (const auto placeholder : kPlaceholderNames)
        if (trimmed == placeholder) return true;
    return false;
}

// For example, "  New Topic " with the fallbacks none, "Untitled" and " Rust " gives "Rust": the
// missing one and the placeholder are skipped, and the winner is returned trimmed.
std::string resolve(std::string_view name, const std::vector<std::optional<std::string>>& fallbacks) {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(name);
    if (!isPlaceholder(trimmed)) return trimmed;
    for (const auto& fallback : fallbacks) {
        if (!fallback) continue;
        std::string candidate = unicode::trimWhitespaceAndNewlines(*fallback);
        if (!isPlaceholder(candidate)) return candidate;
    }
    return "Untitled";
}

std::optional<std::string> displayHost(const Url& url) {
    // The program's own documents name no website ("topic-summary" is not a name).
    if (OmbrelDocURL::parse(url)) return std::nullopt;
    auto host = url.host();
    if (!host || host->empty()) return std::nullopt;
    if (host->rfind("www.", 0) == 0) return host->substr(4);
    return host;
}

namespace {

/// `resolve`, with the fallbacks worked out only for a placeholder name (most names are
/// none, and a page's fallbacks read its address twice).
template <typename Fallbacks>
std::string resolveLazily(std::string_view name, const Fallbacks& fallbacks) {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(name);
    return isPlaceholder(trimmed) ? resolve(trimmed, fallbacks()) : trimmed;
}

}  // namespace

Branch liveSanitizedBranch(const Branch& branch) {
    // One copy of the topic, its records then moved into place.
    Branch copy = branch;
    auto listed = std::move(copy.siteNodes);
    std::vector<SiteNode> nodes;
    for (auto& node : listed) {
        if (node.deletedAt) continue;
        // The pages are taken out before the node is moved, so they can be filtered one by one. A
        // moved-from vector has no promised content, hence the `clear` before live pages are
        // added.
        auto pages = std::move(node.pages);
        SiteNode kept = std::move(node);
        kept.pages.clear();
        for (auto& page : pages) {
            if (page.deletedAt) continue;
            Page live = std::move(page);
            live.title = resolveLazily(live.title, [&] {
                return std::vector<std::optional<std::string>>{displayHost(live.url), live.url.absoluteString()};
            });
            kept.pages.push_back(std::move(live));
        }
        // The pointer stays good because `kept.pages` no longer grows; it is used before `kept` is
        // moved into `nodes`. A node without live pages has no fallbacks and turns a placeholder
        // into "Untitled".
        const Page* first = kept.pages.empty() ? nullptr : &kept.pages.front();
        kept.topic = resolveLazily(kept.topic, [&] {
            return std::vector<std::optional<std::string>>{
                first ? displayHost(first->url) : std::nullopt,
                first ? std::optional<std::string>(first->title) : std::nullopt};
        });
        nodes.push_back(std::move(kept));
    }
    std::vector<Subtopic> subtopics;
    for (const auto& subtopic : branch.subtopics) {
        if (subtopic.deletedAt) continue;
        Subtopic kept = subtopic;
        std::optional<std::string> fallback;
        // The first live node of the subtopic, in list order, lends its name, which was settled in
        // the loop above. Without one the fallback stays empty.
        for (const auto& node : nodes)
            if (node.subtopicId == subtopic.id) {
                fallback = node.topic;
                break;
            }
        kept.name = resolve(subtopic.name, {fallback});
        subtopics.push_back(std::move(kept));
    }
    // The topic is named after its first site of the web (its summary, pinned first, is
    // no site of its own).
    std::vector<std::optional<std::string>> nameFallbacks(3);
    const auto named = std::find_if(nodes.begin(), nodes.end(), [](const SiteNode& node) {
        return !node.pages.empty() && !OmbrelDocURL::parse(node.pages.front().url);
    });
    // When no node qualifies, the three fallbacks stay empty and a placeholder topic name becomes
    // "Untitled". Otherwise they are tried in order: site name, page title, host.
    if (named != nodes.end()) {
        nameFallbacks[0] = named->topic;
        nameFallbacks[1] = named->pages.front().title;
        nameFallbacks[2] = displayHost(named->pages.front().url);
    }
    copy.name = resolve(branch.name, nameFallbacks);
    copy.siteNodes = std::move(nodes);
    copy.subtopics = std::move(subtopics);
    return copy;
}

Branch applyingSummaryResolver(const SummaryURLResolver& resolver, Branch branch) {
    // The topic handed over (a copy only when the caller keeps its own), its records
    // then moved into place.
    Branch copy = std::move(branch);
    auto listed = std::move(copy.siteNodes);
    copy.siteNodes.clear();
    for (auto& node : listed) {
        auto pages = std::move(node.pages);
        SiteNode kept = std::move(node);
        kept.pages.clear();
        for (auto& page : pages) {
            const auto resolved = resolver(page.url);
            if (!resolved) continue;
            // An unchanged address keeps the page whole, including its start-up and order stamps;
            // only a page that really moves loses them below.
            if (*resolved == page.url) {
                kept.pages.push_back(std::move(page));
                continue;
            }
            Page moved = std::move(page);
            moved.url = *resolved;
            moved.loadOnStartupAt.reset();
            moved.pinSortIndex.reset();
            moved.startupSortIndex.reset();
            kept.pages.push_back(std::move(moved));
        }
        // This also drops nodes that came in with no pages, which `liveSanitizedBranch` keeps.
        // Subtopics are not touched, even when their last node goes.
        if (!kept.pages.empty()) copy.siteNodes.push_back(std::move(kept));
    }
    return copy;
}

}  // namespace ombrel::sharing::ShareDisplayName
