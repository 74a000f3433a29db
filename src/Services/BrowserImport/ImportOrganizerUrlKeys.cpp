// When two imported links are one page, which copy stays, and the two address rules the
// import's fetches and page texts ask about.

#include "Services/BrowserImport/ImportOrganizer.h"

#include "Platform/UnicodeText.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::import_organizer {

namespace {

// Entries must be lower-case, because only the name from the query is lower-cased before the
// comparison. Their order here has no effect.
constexpr std::array<std::string_view, 9> kRedirectParameterNames = {
    "continue", "followup", "redirect_uri", "redirect_url", "returnto", "return_to", "goto", "next", "continue_url"};

/// How strongly a new link claims its page among duplicates: a bookmark over a tab, a
/// foldered link over a loose one.
int preferenceScore(const ImportedItem& item) {
    // A bookmark weighs more than any folder: foldered bookmark 3, loose bookmark 2, foldered tab
    // 1, loose tab 0.
    const bool bookmark = item.kind == ImportedItem::Kind::bookmark;
    const bool foldered = !item.folderPath.empty();
    return (bookmark ? 2 : 0) + (foldered ? 1 : 0);
}

bool isRedirectParameter(const std::string& name) {
    const std::string lower = unicode::lowercased(name);
    for (const auto candidate : kRedirectParameterNames) {
        if (lower == candidate) return true;
    }
    return false;
}

std::string withoutWwwPrefix(std::string host) {
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

}  // namespace

std::string normalizedURLKey(const Url& url) {
    std::string key = unicode::lowercased(url.withFragment(std::nullopt).absoluteString());
    if (key.ends_with('/')) key.pop_back();
    return key;
}

std::optional<std::string> normalizedImportHost(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    const auto host = url->host();
    if (!host) return std::nullopt;
    std::string lower = unicode::lowercased(*host);
    if (lower.empty()) return std::nullopt;
    return withoutWwwPrefix(std::move(lower));
}

std::optional<Url> ssoRedirectTarget(const Url& url) {
    if (!url.query()) return std::nullopt;
    for (const auto& [name, value] : url.queryItems()) {
        if (!isRedirectParameter(name)) continue;
        if (!value || value->empty()) continue;
        auto target = Url::parse(*value);
        if (!target) continue;
        const std::string scheme = target->scheme();
        if (scheme != "http" && scheme != "https") continue;
        const auto host = target->host();
        if (!host || host->empty()) continue;
        return target;
    }
    return std::nullopt;
}

// Takes two passes, because an existing page may stand after a new link with the same key; all
// existing keys must be known before a new link is judged.
std::vector<ImportedItem> dedup(const std::vector<ImportedItem>& items) {
    std::vector<ImportedItem> result;
    std::unordered_set<std::string> existingKeys;
    for (const auto& item : items) {
        if (!item.existingPageId) continue;
        existingKeys.insert(normalizedURLKey(item.url));
        result.push_back(item);
    }
    std::unordered_map<std::string, std::size_t> keptAt;  // key -> position in `kept`
    // Points into `items`, so replacing a choice costs no copy; the links are copied once at the
    // end.
    std::vector<const ImportedItem*> kept;
    for (const auto& item : items) {
        if (item.existingPageId) continue;
        std::string key = normalizedURLKey(item.url);
        if (existingKeys.contains(key)) continue;
        // `kept.size()` is the position the push below will fill, so the two must stay in step.
        const auto [it, inserted] = keptAt.try_emplace(std::move(key), kept.size());
        if (inserted) {
            kept.push_back(&item);
        } else if (preferenceScore(item) > preferenceScore(*kept[it->second])) {
            // The better copy takes over the place of the first one seen: a loose tab (0) followed
            // later by a foldered bookmark (3) leaves the bookmark at the tab's position.
            kept[it->second] = &item;
        }
    }
    result.reserve(result.size() + kept.size());
    for (const auto* item : kept) result.push_back(*item);
    return result;
}

std::string siteDomain(const Url& url) {
    const auto host = url.host();
    if (host && !host->empty()) return withoutWwwPrefix(unicode::lowercased(*host));
    // Without a host the whole address is the key, so such links share a site only when their
    // addresses match apart from letter case.
    return unicode::lowercased(url.absoluteString());
}

}  // namespace ombrel::import_organizer
