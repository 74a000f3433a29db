/*
 * Decides which addresses may enter an import and collects the accepted links. `add` puts a raw
 * address through `importableUrl` and either stores an item or counts it as skipped. `append`
 * joins the readings of several files into one result, and `ImportCounts::from` sums up the final
 * list.
 */
#include "Services/Import/ImportedItem.h"

#include "Platform/PublicAddress.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

void ImportReadResult::append(ImportReadResult other) {
    items.insert(items.end(), std::make_move_iterator(other.items.begin()),
                 std::make_move_iterator(other.items.end()));
    skipped += other.skipped;
    // The first problem wins, so the order of the `append` calls decides which message is kept.
    if (!problem) problem = std::move(other.problem);
    accessDenied = accessDenied || other.accessDenied;
}

void ImportReadResult::add(const std::string& address, const std::string& title, ImportedItem::Kind kind,
                           std::vector<std::string> folderPath, BrowserSource browser) {
    const auto url = importableUrl(address);
    if (!url) {
        ++skipped;
        return;
    }
    // An untitled link shows its address as it was written, not the parsed form.
    items.push_back({*url, title.empty() ? address : title, kind, std::move(folderPath), browser, {}, {}});
}

namespace {

bool isLocalName(std::string host) {
    // The cast to `unsigned char` matters because `tolower` is undefined for negative values. With
    // the trailing dots removed as well, "LocalHost." is matched too.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host == "localhost") return true;
    constexpr std::string_view kSuffix = ".localhost";
    // The size test requires something before the suffix, and the suffix starts with a dot:
    // "app.localhost" matches, "mylocalhost" does not.
    return host.size() > kSuffix.size() && host.compare(host.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

bool isNumericAddress(const std::string& host) {
    if (host.empty()) return false;
    if (host.front() == '[' || host.find(':') != std::string::npos) return true;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

}  // namespace

std::optional<Url> importableUrl(std::string_view text) {
    auto url = Url::parse(text);
    if (!url || !url->isHttpOrHttps()) return std::nullopt;
    const auto host = url->host();
    if (!host || host->empty() || isLocalName(*host)) return std::nullopt;
    if (isNumericAddress(*host)) {
        std::string bare = *host;
        // "[::1]" becomes "::1" for the address check. The returned URL keeps its brackets, since
        // only this copy is changed.
        if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
        if (!platform::isPublicInternetAddress(bare)) return std::nullopt;
    }
    return url;
}

ImportCounts ImportCounts::from(const std::vector<ImportedItem>& items, int skipped) {
    ImportCounts counts;
    // The conditional picks the counter to raise; whatever is not a bookmark counts as a tab.
    for (const auto& item : items) (item.kind == ImportedItem::Kind::bookmark ? counts.bookmarks : counts.tabs) += 1;
    counts.skipped = skipped;
    return counts;
}

}  // namespace ombrel
